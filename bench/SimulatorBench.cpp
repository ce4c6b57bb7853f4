// The core simulators: a tight loop and a mixed program (calls, skips,
// indirect access, table reads) on each emulated core, with breakpoint
// checks on, in simulated instructions per second.
#include "isa/InstructionSet.h"
#include "sim/Core.h"

#include <benchmark/benchmark.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace {

using lumo::isa::Op;
using lumo::isa::Shape;

struct Program {
    const lumo::isa::InstructionSet& set;
    std::vector<std::uint16_t> words = std::vector<std::uint16_t>(lumo::sim::Core::programWords, 0);
    std::uint16_t entry = 0;

    void put(std::size_t address, Op op, Shape shape, std::int32_t x = 0, std::int32_t y = 0)
    {
        const lumo::isa::Operation* operation = set.find(op);
        const lumo::isa::Form* form = operation != nullptr ? operation->form(shape) : nullptr;
        if (form == nullptr)
            throw std::logic_error("no such form");
        const std::int32_t operands[2] = {x, y};
        words[address] = static_cast<std::uint16_t>(lumo::isa::encode(*form, operands));
    }
};

struct Case {
    std::int32_t coreClass;
    std::int32_t subClass;
};
constexpr Case cores[] = {{41, 2}, {52, 1}, {53, 1}, {55, 1}};

// Starts timer 0 at 1:2 (its overflow every 512 cycles sets its flag; no
// interrupt is enabled), from `at` on; returns the next address.
std::size_t startTimer(Program& program, const Case& c, std::size_t at)
{
    if (c.coreClass == 41) {
        program.put(at++, Op::move, Shape::accImm, 0xF0); // T0EN, T0PS 7
        program.put(at++, Op::move, Shape::regAcc, 0xD8);
    } else if (c.coreClass == 55) {
        program.put(at++, Op::move, Shape::accImm, 0x00);
        program.put(at++, Op::move, Shape::regAcc, 0x10);
    } else {
        program.put(at++, Op::move, Shape::accImm, 0x00);
        program.put(at++, Op::writeControl, Shape::none);
    }
    return at;
}

Program tightLoop(const Case& c)
{
    Program program{*lumo::isa::instructionSet(c.coreClass, c.subClass)};
    const std::size_t loop = startTimer(program, c, 0);
    if (c.coreClass == 41)
        program.put(loop, Op::incrementToAccumulatorSkipZero, Shape::reg, 0x20);
    else
        program.put(loop, Op::increment, Shape::reg, 0x20);
    program.put(loop + 1, Op::jump, Shape::address, static_cast<std::int32_t>(loop));
    return program;
}

Program mixedProgram(const Case& c)
{
    Program p{*lumo::isa::instructionSet(c.coreClass, c.subClass)};
    const bool sn = c.coreClass == 41;
    const std::uint16_t pointer = sn ? 0x83 : 0x04;
    const std::uint16_t indirect = sn ? 0x80 : 0x00;
    p.put(0, Op::move, Shape::accImm, 0x30);
    p.put(1, Op::move, Shape::regAcc, pointer);
    p.put(2, Op::call, Shape::address, 16);
    p.put(3, sn ? Op::decrementSkipZero : Op::decrementSkipZero, Shape::reg, 0x21);
    p.put(4, Op::jump, Shape::address, 0);
    p.put(5, Op::jump, Shape::address, 0);
    p.put(16, Op::move, Shape::accReg, indirect);
    p.put(17, Op::add, Shape::accImm, 1);
    p.put(18, Op::move, Shape::regAcc, indirect);
    p.put(19, Op::call, Shape::address, 32);
    p.put(20, Op::returnFromCall, Shape::none);
    // A table: a read of program memory where the core has one, then a
    // computed jump into a row of returns.
    std::size_t at = 32;
    if (sn) {
        p.put(at++, Op::moveFromCode, Shape::none);
    } else if (c.coreClass == 55) {
        p.put(at++, Op::tableRead, Shape::reg, 0x22);
    }
    p.put(at++, Op::move, Shape::accImm, 1);
    if (sn) {
        p.put(at++, Op::returnFromCall, Shape::none);
    } else {
        p.put(at++, Op::add, Shape::regAcc, 0x02);
        p.put(at++, Op::returnWithLiteral, Shape::literal, 1);
        p.put(at++, Op::returnWithLiteral, Shape::literal, 2);
    }
    // The timer is started first, then the loop at 0 runs.
    p.entry = 48;
    p.put(startTimer(p, c, 48), Op::jump, Shape::address, 0);
    return p;
}

void runProgram(benchmark::State& state, const Program& program, const Case& c)
{
    std::array<std::uint8_t, 1024> ram{};
    lumo::sim::Core core(*lumo::sim::coreModel(c.coreClass, c.subClass), ram);
    core.writeWords(0, program.words);
    core.setPc(program.entry);
    // Breakpoints are checked on every instruction; this one is never reached.
    core.setBreakpoint(0x800, true);
    constexpr std::uint64_t budget = 1'000'000;
    for (auto _ : state) {
        if (core.run(budget) != lumo::sim::StopReason::budget)
            state.SkipWithError("the program stopped");
    }
    state.SetLabel(std::to_string(c.coreClass) + "." + std::to_string(c.subClass));
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(budget), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TightLoop(benchmark::State& state)
{
    const Case& c = cores[static_cast<std::size_t>(state.range(0))];
    runProgram(state, tightLoop(c), c);
}

void BM_MixedProgram(benchmark::State& state)
{
    const Case& c = cores[static_cast<std::size_t>(state.range(0))];
    runProgram(state, mixedProgram(c), c);
}

} // namespace

BENCHMARK(BM_TightLoop)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedProgram)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
