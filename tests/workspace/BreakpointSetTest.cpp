// The project's breakpoint list: the order breakpoints were set in (which
// decides who gets a chip's few breakpoint registers), a file's lines set
// anew by an editor or a client, and the watcher told only of changes.
#include "workspace/BreakpointSet.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumo {
namespace {

std::vector<std::string> describe(const BreakpointSet& set)
{
    std::vector<std::string> out;
    for (const BreakpointRecord& record : set.records())
        out.push_back(record.file.empty() ? "@" + std::to_string(record.address)
                                          : record.file + ":" + std::to_string(record.line));
    return out;
}

TEST(BreakpointSet, EditsKeepTheOrderBreakpointsWereSetIn)
{
    using Edit = std::function<void(BreakpointSet&)>;
    const struct {
        const char* name;
        std::vector<Edit> edits;
        std::vector<std::string> expected;
    } cases[] = {
        {"toggles append and take away",
         {[](BreakpointSet& s) { s.toggle("a", 3); }, [](BreakpointSet& s) { s.toggle("b", 1); },
          [](BreakpointSet& s) { s.toggle("a", 2); }, [](BreakpointSet& s) { s.toggle("b", 1); }},
         {"a:3", "a:2"}},
        {"a file's lines anew keep the lines kept in their place and add the new ones last",
         {[](BreakpointSet& s) { s.toggle("a", 3); }, [](BreakpointSet& s) { s.toggle("b", 1); },
          [](BreakpointSet& s) { s.toggle("a", 5); }, [](BreakpointSet& s) { s.setLines("a", {9, 5, 5}); }},
         {"b:1", "a:5", "a:9"}},
        {"no lines take a file's breakpoints away, the others stay",
         {[](BreakpointSet& s) { s.replace({{"a", 1, 0}, {"", 0, 0x20}, {"b", 2, 0}}); },
          [](BreakpointSet& s) { s.setLines("a", {}); }},
         {"@32", "b:2"}},
        {"clear", {[](BreakpointSet& s) { s.toggle("a", 1); }, [](BreakpointSet& s) { s.clear(); }}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BreakpointSet set;
        for (const Edit& edit : c.edits)
            edit(set);
        EXPECT_EQ(describe(set), c.expected);
    }
}

TEST(BreakpointSet, LinesOfAFileAreSortedAndAnAddressBelongsToNoFile)
{
    BreakpointSet set;
    set.replace({{"a", 7, 0}, {"", 0, 0x30}, {"a", 2, 0}, {"b", 4, 0}});
    EXPECT_EQ(set.lines("a"), (std::vector<int>{2, 7}));
    EXPECT_TRUE(set.lines("").empty());
    EXPECT_TRUE(set.contains("b", 4));
    EXPECT_FALSE(set.contains("b", 5));
    EXPECT_EQ(set.size(), 4u);
}

TEST(BreakpointSet, TheWatcherIsToldOfChangesOnly)
{
    BreakpointSet set;
    int told = 0;
    set.onChanged([&] {
        ++told;
        // The watcher reads the list again: it is told without the lock.
        (void)set.records();
    });
    EXPECT_TRUE(set.toggle("a", 1));
    EXPECT_EQ(told, 1);
    // A line set by hand is not resolved yet.
    EXPECT_EQ(set.records().front().address, unresolvedAddress);
    set.setLines("a", {1});
    set.replace({{"a", 1, unresolvedAddress}});
    set.clear();
    EXPECT_EQ(told, 2);
    set.clear();
    EXPECT_EQ(told, 2);
    // A record that differs only by its resolved address is a change (the
    // disassembly's marks follow the addresses).
    set.replace({{"a", 1, 0}});
    set.replace({{"a", 1, 0x12}});
    EXPECT_EQ(told, 4);
}

TEST(BreakpointSet, IsChangedFromSeveralThreads)
{
    BreakpointSet set;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&set, t] {
            for (int line = 1; line <= 200; ++line)
                set.toggle("f" + std::to_string(t), line);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(set.size(), 800u);
    EXPECT_EQ(set.lines("f2").size(), 200u);
}

} // namespace
} // namespace lumo
