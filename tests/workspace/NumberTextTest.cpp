#include "workspace/NumberText.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

struct IntegerCase {
    const char* text;
    std::int32_t expected;
};

TEST(NumberText, DecimalReadsLikeTheCLibrary)
{
    const IntegerCase cases[] = {
        {"4096", 4096},   {" 4096", 4096},  {"\n\t 12", 12},   {"0x20", 0},          {"0x1000", 0},
        {"12abc", 12},    {"-5", -5},       {"+7", 7},         {"", 0},              {"abc", 0},
        {"- 5", 0},       {"007", 7},       {"1 2", 1},        {"99999999999", 2147483647},
        {"-99999999999", -2147483648LL},    {"2147483647", 2147483647},              {"3.9", 3},
    };
    for (const IntegerCase& c : cases)
        EXPECT_EQ(readDecimal(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NumberText, HexadecimalAcceptsAnOptionalPrefix)
{
    const IntegerCase cases[] = {
        {"3F", 63}, {"3f", 63},   {"0x3F", 63}, {"0X3f", 63}, {" 80", 128}, {"", 0},
        {"zz", 0},  {"0x", 0},    {"10G", 16},  {"0xG", 0},   {"FFFF", 65535}, {"-1", -1},
    };
    for (const IntegerCase& c : cases)
        EXPECT_EQ(readHexadecimal(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NumberText, FloatingPointIsSinglePrecision)
{
    EXPECT_EQ(readSinglePrecision("3.3"), static_cast<double>(3.3f));
    EXPECT_NE(readSinglePrecision("3.3"), 3.3);
    EXPECT_EQ(readSinglePrecision(" 5"), 5.0);
    EXPECT_EQ(readSinglePrecision("+8.5V"), 8.5);
    EXPECT_EQ(readSinglePrecision("-1.25"), -1.25);
    EXPECT_EQ(readSinglePrecision(""), 0.0);
    EXPECT_EQ(readSinglePrecision("five"), 0.0);
    EXPECT_EQ(readSinglePrecision("1e1"), 10.0);
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

TEST(NumberText, HexadecimalFieldsReadLikeLongIntoThirtyTwoBits)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"FFFFFFFF", -1}, {"80", 0x80}, {"0x86", 0x86}, {"7FFFFFFF", 0x7FFFFFFF}, {"80000000", INT32_MIN},
        {"1FFFFFFFF", -1}, {"FFFFFFFFFFFFFFFFFF", -1}, {"-1", -1}, {"zz", 0}, {" 1A", 0x1A},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(readHexadecimalField(text), value) << text;
}

} // namespace
} // namespace lumo
