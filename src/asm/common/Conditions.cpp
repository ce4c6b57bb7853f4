#include "asm/common/Conditions.h"

namespace lumo::assembler {

void openCondition(AssemblerContext& context, bool condition)
{
    if (context.inActiveRegion())
        context.conditionStack.push_back({ConditionState::firstBranch, condition});
    else
        context.conditionStack.push_back({ConditionState::settled, false});
}

bool enterElse(AssemblerContext& context)
{
    if (context.conditionStack.empty())
        return false;
    ConditionFrame& top = context.conditionStack.back();
    if (top.state != ConditionState::settled) {
        top.state = ConditionState::elseBranch;
        top.active = !top.active;
    }
    return true;
}

ElseIfStep enterElseIf(AssemblerContext& context)
{
    if (context.conditionStack.empty())
        return ElseIfStep::noOpenBlock;
    ConditionFrame& top = context.conditionStack.back();
    if (top.state == ConditionState::settled)
        return ElseIfStep::done;
    if (top.active) {
        top = {ConditionState::settled, false};
        return ElseIfStep::done;
    }
    return ElseIfStep::evaluate;
}

void decideElseIf(AssemblerContext& context, bool condition)
{
    if (!context.conditionStack.empty())
        context.conditionStack.back().active = condition;
}

void closeCondition(AssemblerContext& context)
{
    if (!context.conditionStack.empty())
        context.conditionStack.pop_back();
}

} // namespace lumo::assembler
