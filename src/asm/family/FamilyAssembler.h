#pragma once

#include "asm/common/AssemblerRegistry.h"

namespace lumo::assembler::family {

// Registers the contexts of the four family assemblers (chip classes 52 to
// 55), in this order.
void registerQzw410(AssemblerRegistry& registry);
void registerPv3610(AssemblerRegistry& registry);
void registerPv3720(AssemblerRegistry& registry);
void registerQz5501(AssemblerRegistry& registry);

} // namespace lumo::assembler::family
