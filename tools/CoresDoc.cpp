// Prints the instruction tables of the emulated cores as the Markdown that
// docs/cores.md holds under "The tables":
//   build/bin/lumo_cores_doc
#include "isa/TableText.h"

#include <cstdio>

int main()
{
    struct Table {
        int coreClass;
        int subClass;
        const char* title;
    };
    const Table tables[] = {
        {41, 1, "Class 41 (every sub-class)"},
        {52, 1, "Class 52, full table (every sub-class but 10)"},
        {52, 10, "Class 52, reduced table (sub-class 10)"},
        {53, 1, "Class 53, extended table (sub-class 1)"},
        {53, 2, "Class 53, basic table (sub-class 2)"},
        {54, 1, "Class 54, with long jumps (sub-class 1)"},
        {54, 2, "Class 54, without long jumps (sub-class 2)"},
        {55, 1, "Class 55"},
    };
    for (const Table& table : tables) {
        std::printf("### %s\n\n%s\n", table.title,
                    lumo::isa::rowsMarkdown(*lumo::isa::instructionSet(table.coreClass, table.subClass)).c_str());
    }
    return 0;
}
