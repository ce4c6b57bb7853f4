/*
 * Feeds short Intel HEX texts to the reader and checks the ROM image that comes out. Record
 * addresses count bytes while the image is checked in little-endian words, so byte address 6 is
 * word 3. The image has the size of the chip's ROM from the start, and places that no record
 * writes keep the fill value. Beside the image, the reader reports the number of used words and,
 * for data outside the ROM, a problem text. The last test covers the rule that picks a
 * one-kiloword image from the chip and a word count.
 */
#include "builder/HexImage.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// romSize counts words, so 1024 gives an image of 2048 bytes.
ChipRecord chip(std::int32_t chipClass, std::int32_t subClass, std::int32_t romSize, std::int32_t width = 14)
{
    ChipRecord record;
    record.Name = "CHIP";
    record.Class = chipClass;
    record.SubClass = subClass;
    record.RomSize = romSize;
    record.InstructionWidth = width;
    return record;
}

std::uint16_t wordAt(const HexImage& image, std::size_t word)
{
    return image.file.wordAt(word);
}

TEST(HexImage, DataRecordsBecomeLittleEndianWords)
{
    HexImage image;
    // The first record puts bytes 00 28 01 30 at byte 0, giving 0x2800 and 0x3001. The second
    // starts at byte 6, which is word 3, and leaves word 2 as a gap.
    ASSERT_TRUE(readIntelHex(":0400000000280130A3\n:02000600FF3FC0\n:00000001FF\n", chip(52, 1, 1024), image));
    ASSERT_EQ(image.file.bytes().size(), 2048u);
    EXPECT_EQ(wordAt(image, 0), 0x2800);
    EXPECT_EQ(wordAt(image, 1), 0x3001);
    EXPECT_EQ(wordAt(image, 2), 0x3FFF); // fill
    EXPECT_EQ(wordAt(image, 3), 0x3FFF); // written as 0x3FFF
    EXPECT_EQ(wordAt(image, 1023), 0x3FFF);
    // The last record ends at byte 6 + 2 = 8, so four words are used, the gap included.
    EXPECT_EQ(image.usedWords, 4u);
}

TEST(HexImage, ClassFiftyFiveImagesAreFilledWithZero)
{
    HexImage image;
    ASSERT_TRUE(readIntelHex(":00000001FF\n", chip(55, 1, 4096, 16), image));
    EXPECT_EQ(image.file.bytes().size(), 8192u);
    EXPECT_EQ(wordAt(image, 17), 0x0000);
    EXPECT_EQ(image.usedWords, 0u);
}

TEST(HexImage, DataEndingAtByte07FEUsesFourHundredWords)
{
    HexImage image;
    ASSERT_TRUE(readIntelHex(":0207FE00AB1235\n:00000001FF\n", chip(52, 7, 2048), image));
    // The record ends at byte 0x7FE + 2 = 0x800, which is 0x400 words.
    EXPECT_EQ(image.usedWords, 0x400u);
    EXPECT_EQ(wordAt(image, 0x3FF), 0x12AB);
}

TEST(HexImage, AddressRecordsAreNotData)
{
    // Types 2, 3, 4 and 5 carry addresses; none of their bytes land at word 0.
    HexImage image;
    ASSERT_TRUE(readIntelHex(":020000040000FA\n:0400000300001234B3\n:04000005000000CD2A\n:020000020000FC\n"
                             ":02000200341288\n:00000001FF\n",
                             chip(52, 1, 1024), image));
    EXPECT_EQ(wordAt(image, 0), 0x3FFF);
    EXPECT_EQ(wordAt(image, 1), 0x1234);
    EXPECT_EQ(image.usedWords, 2u);
}

TEST(HexImage, ExtendedAddressesMoveTheRecordsThatFollow)
{
    HexImage image;
    // Segment 0x0010 moves byte address 0 to byte 0x100, word 0x80.
    ASSERT_TRUE(readIntelHex(":020000020010EC\n:020000007856D0\n:00000001FF\n", chip(52, 1, 1024), image));
    EXPECT_EQ(wordAt(image, 0x80), 0x5678);
    EXPECT_EQ(wordAt(image, 0), 0x3FFF);
    // An upper linear address puts the data far beyond the ROM: refused.
    EXPECT_FALSE(readIntelHex(":020000040001F9\n:020000007856D0\n:00000001FF\n", chip(52, 1, 1024), image));
    // Upper address 1 stands for byte 0x10000, or word 0x8000, while the ROM ends at word 0x400.
    EXPECT_NE(image.problem.find("beyond the chip's ROM"), std::string::npos);
}

TEST(HexImage, DataBeyondTheRomIsRefusedAndNothingIsWrittenOutsideTheImage)
{
    HexImage image;
    // Four bytes from byte 0x7FE: the first two fill word 0x3FF, the last one of the ROM, and the
    // next two would land in word 0x400.
    EXPECT_FALSE(readIntelHex(":0407FE0001000200F2\n:00000001FF\n", chip(52, 1, 1024), image));
    EXPECT_EQ(image.problem, "The HEX file holds data at word 0x400, beyond the chip's ROM of 0x400 words!\n");
    EXPECT_EQ(image.file.bytes().size(), 2048u);
    EXPECT_EQ(wordAt(image, 0x3FF), 0x0001);
}

TEST(HexImage, MalformedLinesFailTheConversion)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"0400000000280130A3\n", false},      // no colon
        {":04000000002801\n", false},         // ends before its data
        {":0400\n", false},                   // ends inside the header
        {":00000001FF\n", true},
        {"\n", false},                        // an empty line
        {":02000000ZZ12EC\n", true},          // a piece without digits reads 0
        {":02000000341288", true},            // unterminated: not read at all
        {":00000001FF\ngarbage\n", true},     // nothing is read after the end record
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        HexImage image;
        EXPECT_EQ(readIntelHex(item.text, chip(52, 1, 1024), image), item.ok);
    }
    HexImage image;
    ASSERT_TRUE(readIntelHex(":02000000ZZ12EC\n", chip(52, 1, 1024), image));
    // ZZ reads as 0 and becomes the low byte, 12 the high byte.
    EXPECT_EQ(wordAt(image, 0), 0x1200);
    ASSERT_TRUE(readIntelHex(":00000001FF\n:02000000341288", chip(52, 1, 1024), image));
    // The image is reused from the read above, which used one word, so zero also shows that each
    // read starts its count afresh.
    EXPECT_EQ(image.usedWords, 0u);
}

TEST(HexImage, AnOddLastByteFillsTheLowHalfOfItsWord)
{
    HexImage image;
    ASSERT_TRUE(readIntelHex(":03000000112233A7\n:00000001FF\n", chip(52, 1, 1024), image));
    EXPECT_EQ(wordAt(image, 0), 0x2211);
    // Only the low byte 0x33 is written; the high byte 0x3F is left from the fill word 0x3FFF.
    // Three bytes therefore count as two words.
    EXPECT_EQ(wordAt(image, 1), 0x3F33);
    EXPECT_EQ(image.usedWords, 2u);
}

TEST(HexImage, UsedCountFollowsTheLastRecordRead)
{
    HexImage image;
    ASSERT_TRUE(readIntelHex(":02001000341284\n:02000000341294\n:00000001FF\n", chip(52, 1, 1024), image));
    // The first record ends at word 9 and the second at word 1. The count is taken from the later
    // record, not from the highest address.
    EXPECT_EQ(image.usedWords, 1u);
}

TEST(HexImage, TheOneKiloWordRule)
{
    // The limit is inclusive: 1024 words still qualify and 1025 do not. Sub-class 10 qualifies
    // too, while sub-class 8 and class 53 do not, however few words they use.
    EXPECT_TRUE(writesOneKiloWordImage(chip(52, 7, 2048), 1024));
    EXPECT_FALSE(writesOneKiloWordImage(chip(52, 7, 2048), 1025));
    EXPECT_TRUE(writesOneKiloWordImage(chip(52, 10, 1024), 0));
    EXPECT_FALSE(writesOneKiloWordImage(chip(52, 8, 2048), 10));
    EXPECT_FALSE(writesOneKiloWordImage(chip(53, 7, 2048), 10));
}

} // namespace
} // namespace lumo
