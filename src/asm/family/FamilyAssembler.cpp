// The family assemblers' contexts. Their registry entries exist so that
// projects for these chips open; building with them is not available in this
// version and says so in the build output.
#include "asm/family/FamilyAssembler.h"

namespace lumo::assembler::family {

namespace {

bool initialise(AssemblerContext& context)
{
    clearBuildState(context);
    context.messages.clear();
    context.image.clear();
    context.imageSize = 0;
    return true;
}

bool finish(AssemblerContext& context)
{
    context.openFiles.clear();
    return true;
}

bool assembleFiles(AssemblerContext& context, const std::vector<std::string>&, const std::vector<std::string>&)
{
    addMessage(context, format("The assembler for MCU class %d is not available in this version, stop compile !!!\n",
                               context.key));
    return false;
}

bool resolve(AssemblerContext&) { return true; }
bool writeOutput(AssemblerContext&) { return false; }

void registerFamily(AssemblerRegistry& registry, std::int32_t chipClass)
{
    AssemblerContext context;
    context.key = chipClass;
    context.operations = {initialise, finish, assembleFiles, resolve, writeOutput};
    registry.add(std::move(context));
}

} // namespace

void registerQzw410(AssemblerRegistry& registry) { registerFamily(registry, 52); }
void registerPv3610(AssemblerRegistry& registry) { registerFamily(registry, 53); }
void registerPv3720(AssemblerRegistry& registry) { registerFamily(registry, 54); }
void registerQz5501(AssemblerRegistry& registry) { registerFamily(registry, 55); }

} // namespace lumo::assembler::family
