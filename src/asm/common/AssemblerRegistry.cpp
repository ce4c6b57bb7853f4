#include "asm/common/AssemblerRegistry.h"

namespace lumo::assembler {

void AssemblerRegistry::registerAll(const std::vector<Registration>& registrations)
{
    contexts_.clear();
    for (const Registration& registration : registrations)
        registration(*this);
}

void AssemblerRegistry::add(AssemblerContext context)
{
    contexts_.push_back(std::make_unique<AssemblerContext>(std::move(context)));
}

AssemblerContext* AssemblerRegistry::find(std::int32_t chipClass)
{
    for (const auto& context : contexts_) {
        if (context->key == chipClass)
            return context.get();
    }
    return nullptr;
}

bool AssemblerRegistry::run(AssemblerContext& context, const std::string& projectName,
                            const std::string& projectFolder, const std::vector<std::string>& sources,
                            const std::vector<std::string>& includeDirs)
{
    context.name = projectName;
    context.folder = projectFolder;
    if (!context.operations.initialise(context))
        return false;
    bool result = context.operations.assembleFiles(context, sources, includeDirs);
    if (result)
        result = context.operations.resolve(context);
    if (result) {
        // Nothing is written for a build stopped before its output.
        result = context.errors.empty() && !context.stopRequested();
        if (result)
            result = context.operations.writeOutput(context);
    }
    context.operations.finish(context);
    return result;
}

} // namespace lumo::assembler
