#pragma once

#include <chrono>
#include <thread>

namespace lumo::test {

// Polls `condition` until it holds; false once `limit` has passed. The limit
// is generous on purpose: a loaded machine (a sanitizer build, parallel
// tests) may take long, and CTest's time-out, not this, bounds a hung test.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace lumo::test
