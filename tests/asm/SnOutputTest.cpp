// The listing, the image file, the report and the debugger's tables.
#include "SnHarness.h"

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using Errors = std::vector<std::string>;

TEST(SnListing, LineFormats)
{
    SnBuild build;
    ASSERT_TRUE(build.run("start: mov a, #1\n"
                          "x equ 0x80\n"
                          "y = 3\n"
                          "z equ_r 4\n"
                          "  org 0x10\n"
                          "tbl db 1,2,3,4,5\n"
                          "  dw 0x1234\n"
                          "  dd 7\n"
                          ".data\n"
                          "buf ds 2\n"
                          ".code\n"
                          "; comment\n"
                          "\n"
                          "  ret\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(build.listing(),
              "     1  000000   2D01(1)  start: mov a, #1\n"
              "     2  E 00000080         x equ 0x80\n"
              "     3  E 00000003         y = 3\n"
              "     4  000001             z equ_r 4\n"
              "     5  000010               org 0x10\n"
              "     6  000010   0201(1)  tbl db 1,2,3,4,5\n"
              "     7  000011   0403(1)  \n"
              "     8  000012   0005(1)  \n"
              "     9  000013   1234(1)    dw 0x1234\n"
              "    10  000014               dd 7\n"
              "    11  000014             .data\n"
              "    12  0000 D             buf ds 2\n"
              "    13  000014             .code\n"
              "    14  000014             ; comment\n"
              "    15  000014             \n"
              "    16  000014   0E00(2)    ret\n"
              "\n");
}

TEST(SnListing, CycleSuffixes)
{
    SnBuild build;
    ASSERT_TRUE(build.run("  incms 0x10\n  call 0\n"));
    const std::string listing = build.listing();
    EXPECT_NE(listing.find("000000   1610(1+S)    incms 0x10\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("000001   C000(2)    call 0\n"), std::string::npos) << listing;
}

TEST(SnListing, ErrorKeepsTheOldListingAndImage)
{
    SnBuild build;
    ASSERT_TRUE(build.run("  nop\n"));
    const std::string listing = build.listing();
    const std::string image = build.xbin();
    EXPECT_FALSE(build.run("  nop\n  bogus\n"));
    EXPECT_EQ(build.listing(), listing);
    EXPECT_EQ(build.xbin(), image);
    // The context's image was cleared by the new build.
    EXPECT_EQ(build.imageWords(1)[0], 0);
    EXPECT_TRUE(build.context().messages.empty());
}

TEST(SnImage, FileLengthAndUsageReport)
{
    SnBuild build(snChip(2, 0x1000, 3));
    build.context().optionWords = {0x1FFF, 0x2, 0xABCD};
    std::string source;
    for (int i = 0; i < 16; ++i)
        source += "  nop\n";
    ASSERT_TRUE(build.run(source));
    EXPECT_EQ(build.xbin().size(), 8198u);
    EXPECT_EQ(build.context().imageSize, 8198);
    EXPECT_EQ(build.context().codeWordCount, 16);
    EXPECT_EQ(build.context().messages,
              (std::vector<std::string>{"Chip has maximum program ROM size : 0x1000 \n",
                                        "The program has used size : 0x10 [0%] \n",
                                        "The program remain free size : 0xFF0 [100%] for use\n",
                                        "The file checksum is :0x0", ", Option Code :0x1FFF 0x2 0xABCD"}));
}

TEST(SnImage, SubClass1HasTheLongerFilledFile)
{
    SnBuild build(snChip(1, 0x800, 3));
    ASSERT_TRUE(build.run("  dw 0x1234\n  org 0x7FE\n  mov a, #1\n"));
    const std::string file = build.xbin();
    ASSERT_EQ(file.size(), 2u * (0x800 + 3) + 2048);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 0x34);
    EXPECT_EQ(static_cast<unsigned char>(file[1]), 0x12);
    EXPECT_EQ(file[2041], '\0');
    for (std::size_t i = 2042; i < 2 * 0x7FE; ++i)
        ASSERT_EQ(static_cast<unsigned char>(file[i]), 0xFF) << i;
    EXPECT_EQ(static_cast<unsigned char>(file[2 * 0x7FE]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(file[2 * 0x7FE + 1]), 0x2D);
    // The checksum covers everything but the option region.
    std::uint32_t sum = 0;
    const std::size_t words = (file.size() - 2 * 3) / 2;
    for (std::size_t i = 0; i < words; ++i)
        sum += static_cast<unsigned char>(file[2 * i]) | (static_cast<unsigned char>(file[2 * i + 1]) << 8);
    EXPECT_EQ(build.context().messages[3], assembler::format("The file checksum is :0x%X", sum & 0xFFFF));
    // Data words do not count as used code.
    EXPECT_EQ(build.context().codeWordCount, 1);
}

TEST(SnImage, ChecksumOfASingleWord)
{
    SnBuild build(snChip(2, 0x1000, 3));
    ASSERT_TRUE(build.run("  dw 0x1234\n"));
    EXPECT_EQ(build.context().messages[3], "The file checksum is :0x1234");
    EXPECT_EQ(build.context().checksum & 0xFFFF, 0x1234u);
}

TEST(SnImage, SubClass3ShowsFourOptionWords)
{
    SnBuild build(snChip(3, 0x1000, 4));
    build.context().optionWords = {1, 2};
    ASSERT_TRUE(build.run("  nop\n"));
    EXPECT_EQ(build.context().messages.back(), ", Option Code :0x1 0x2 0x0 0x0");
}

TEST(SnImage, DebuggerTables)
{
    SnBuild build;
    build.files["inc.asm"] = "  ret\n";
    ASSERT_TRUE(build.run("  nop\n\n  mov a, #1\n  include inc.asm\nm macro\n  nop\n  endm\n  m\n"));
    const auto& context = build.context();
    ASSERT_NE(context.addressLines.find(1), nullptr);
    EXPECT_EQ(context.addressLines.find(1)->lineNumber, 3);
    EXPECT_EQ(context.addressLines.find(2)->fileIndex, 1);
    EXPECT_EQ(context.addressLines.find(4), nullptr);
    const auto& mainTable = context.fileLineAddresses.at((build.folder() / "main.asm").string());
    ASSERT_NE(mainTable.find(3), nullptr);
    EXPECT_EQ(*mainTable.find(1), 0);
    EXPECT_EQ(*mainTable.find(3), 1);
    EXPECT_EQ(*mainTable.find(6), 3); // the macro body line
    EXPECT_EQ(mainTable.find(2), nullptr);
    EXPECT_EQ(*context.fileLineAddresses.at((build.folder() / "inc.asm").string()).find(1), 2);
}

TEST(SnImage, UnopenableSourceStopsThePass)
{
    SnBuild build;
    build.files["main.asm"] = "  nop\n";
    EXPECT_FALSE(build.run(std::vector<std::string>{(build.folder() / "missing.asm").string(),
                                                    (build.folder() / "main.asm").string()}));
    EXPECT_TRUE(build.errors().empty());
    EXPECT_EQ(build.context().messages,
              (std::vector<std::string>{"Open file " + (build.folder() / "missing.asm").string() +
                                        " failed, stop compile !!!"}));
}

TEST(SnImage, ErrorsInEveryFileAndPassAreCollected)
{
    SnBuild build;
    build.files["second.asm"] = "  bogus\n  jmp nowhere\n";
    build.files["main.asm"] = "  mov a\n";
    EXPECT_FALSE(build.run(std::vector<std::string>{(build.folder() / "main.asm").string(),
                                                    (build.folder() / "second.asm").string()}));
    // Pass 1 errors of both files, then the pass 2 errors.
    EXPECT_EQ(build.errors(), (Errors{"1: Unknown Command !!!", "1: Syntax error happen !!!",
                                      "2: \"nowhere\" is Undefine !!!"}));
    EXPECT_FALSE(std::filesystem::exists(build.folder() / "main.xbin"));
    EXPECT_FALSE(std::filesystem::exists(build.folder() / "main.lst"));
}

} // namespace
} // namespace lumo::test
