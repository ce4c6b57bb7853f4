#pragma once

#include "asm/common/AssemblerContext.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumo::assembler {

// The built-in assemblers, one context each, keyed by the chip class they
// serve. Filled once at start-up; the contexts live as long as the registry.
class AssemblerRegistry {
public:
    using Registration = std::function<void(AssemblerRegistry&)>;

    // Empties the list and runs each registration routine in order.
    void registerAll(const std::vector<Registration>& registrations);
    void add(AssemblerContext context);

    // The first context whose key equals the chip class, or none.
    AssemblerContext* find(std::int32_t chipClass);

    std::size_t size() const { return contexts_.size(); }
    const AssemblerContext& at(std::size_t index) const { return *contexts_[index]; }

    // One build: initialise, pass 1, pass 2, output when error-free, finish.
    static bool run(AssemblerContext& context, const std::string& projectName, const std::string& projectFolder,
                    const std::vector<std::string>& sources, const std::vector<std::string>& includeDirs);

private:
    std::vector<std::unique_ptr<AssemblerContext>> contexts_;
};

} // namespace lumo::assembler
