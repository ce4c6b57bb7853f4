#include "workspace/TextOrder.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

struct OrderCase {
    const char* left;
    const char* right;
    bool less;
};

TEST(TextOrder, ComparesAsUtf16CodeUnits)
{
    const OrderCase cases[] = {
        {"A", "B", true},
        {"B", "A", false},
        {"A", "A", false},
        {"", "A", true},
        {"A", "", false},
        {"AB", "ABC", true},
        {"Z", "a", true},          // ordinal: capitals first
        {"P63端口", "P64端口", true},
        {"RTC", "看门狗", true},
        // U+1F600 (a surrogate pair in UTF-16) sorts before U+FF01.
        {"\xF0\x9F\x98\x80", "\xEF\xBC\x81", true},
        {"\xEF\xBC\x81", "\xF0\x9F\x98\x80", false},
        // Two supplementary characters compare by code point.
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", true},
        // Malformed bytes still order consistently.
        {"\xFF", "\xFE", false},
        {"\xFE", "\xFF", true},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(utf16Less(c.left, c.right), c.less) << c.left << " < " << c.right;
}

} // namespace
} // namespace lumo
