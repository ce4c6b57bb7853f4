/*
 * Feeds CDebugInfo a linker listing and a section dump as text and checks the tables it builds
 * from them. readListing fills the line and address tables and pairs sections with variable names;
 * readDump then uses those names as keys for the sections' addresses and sizes. read() does both
 * from a project's files and puts the result into the workspace. Further tests cover input at the
 * edges, such as overlong lines and a listing that breaks off.
 */
#include "builder/CDebugInfo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// The shape of the linker listing: source lines behind a blank address
// column, instruction lines as addr:/inc:.
const char* const listing = R"(gplink listing
                                           ;	.file	"/P/MAIN.C"
addr:000000 inc:0000     nop                      	nop
                                           ; global definitions
                                           UD_main_0	udata
                                           _count	res	1
                                           UD_main_1	udata
                                           _total	res	2
                                           ; absolute symbol definitions
                                           UD_abs_main_0040	udata_ovr	0x0040
                                           _flags
                                           	res	1
                                           ; compiler-defined variables
                                           UDL_main_0	udata
                                           r0x1003	res	1
                                           ; initialized data
                                           IDD_main_0	idata
                                           sharebank udata_ovr 0x0070
                                           _main:	;Function start
                                           ;	.line	8; "/P/MAIN.C"	for (i = 0; i < 10; i++) {
addr:0000d2 inc:1283     bcf     0x03, 0x5        	BANKSEL	r0x1003
addr:0000d3 inc:01ac     clrf    0x2c             	CLRF	r0x1003
                                           ;	.line	9; "/P/MAIN.C"	count = add(count, i);
addr:0000d4 inc:082c     movf    0x2c, 0x0        	MOVF	r0x1003,W
                                           ;	.line	8; "/P/MAIN.C"	for (i = 0; i < 10; i++) {
addr:0000e0 inc:0aac     incf    0x2c, 0x1        	INCF	r0x1003,F
                                           ;	.file	"/P/UTIL.C"
addr:000100 inc:3400     retlw   0x00
                                           _add:	;Function start
                                           ;	.line	3; "/P/UTIL.C"	return a + b;
addr:00010f inc:07ff     addwf   0x7f, 0x1
)";

// Sizes are decimal and addresses hexadecimal. Two sections are there to be left out: IDD_main_0,
// which the listing ties to no variable, and UD_main_1, which lacks its address line.
const char* const dump = R"(Section Header
Name                    sharebank
Address                 0x70
Size of Section         16

Section Header
Name                    UD_main_0
Address                 0x31
Size of Section         1

Section Header
Name                    UD_abs_main_0040
Address                 0x40
Size of Section         1

Section Header
Name                    UDL_main_0
Address                 0x2c
Size of Section         3

Section Header
Name                    IDD_main_0
Address                 0x2f
Size of Section         2

Section Header
Name                    UD_main_1
Size of Section         2
)";

TEST(CDebugInfo, LineMarkersMapLinesToCodeAndBack)
{
    CDebugInfo info;
    info.readListing(listing);
    // One entry for each .file marker, keyed by the path without its quotes, whereas fileText of a
    // record keeps them.
    ASSERT_EQ(info.cFileLines.size(), 2u);
    const auto& main = info.cFileLines.at("/P/MAIN.C");
    ASSERT_EQ(main.size(), 2u);
    const CLineRecord& loop = *main.at(8);
    EXPECT_EQ(loop.line, 8);
    EXPECT_EQ(loop.fileText, "\"/P/MAIN.C\"");
    // The tab that separates the path from the source text in the marker stays part of the text.
    EXPECT_EQ(loop.sourceText, "\tfor (i = 0; i < 10; i++) {");
    EXPECT_EQ(loop.function, "_main");
    // The second marker for line 8 adds its code to the first record.
    ASSERT_EQ(loop.code.size(), 3u);
    EXPECT_EQ(loop.code[0].address, 0xD2u);
    EXPECT_EQ(loop.code[0].instructionWord, 0x1283u);
    EXPECT_EQ(loop.code[0].text, "bcf     0x03, 0x5        \tBANKSEL\tr0x1003");
    EXPECT_EQ(loop.code[2].address, 0xE0u);
    EXPECT_EQ(main.at(9)->code.size(), 1u);

    // Addresses point to the record of the marker they followed.
    EXPECT_EQ(info.cAddressLines.at(0xD2), &loop);
    EXPECT_EQ(info.cAddressLines.at(0xD4), main.at(9));
    EXPECT_NE(info.cAddressLines.at(0xE0), &loop);
    EXPECT_EQ(info.cAddressLines.at(0xE0)->line, 8);
    // Instructions before the first marker of a file are not recorded.
    EXPECT_EQ(info.cAddressLines.count(0), 0u);
    EXPECT_EQ(info.cAddressLines.count(0x100), 0u);
    EXPECT_EQ(info.cFileLines.at("/P/UTIL.C").at(3)->function, "_add");
    // The five are 0xD2, 0xD3, 0xD4, 0xE0 and 0x10F.
    EXPECT_EQ(info.cAddressLines.size(), 5u);
}

TEST(CDebugInfo, SectionsNameTheirVariables)
{
    CDebugInfo info;
    info.readListing(listing);
    // User variables lose the leading underscore of their symbol, and flags is found although its
    // name stands on the line after its section. Compiler sections map to themselves.
    EXPECT_EQ(info.sectionVariables,
              (std::map<std::string, std::string>{{"UD_main_0", "count"},
                                                  {"UD_main_1", "total"},
                                                  {"UD_abs_main_0040", "flags"},
                                                  {"UDL_main_0", "UDL_main_0"},
                                                  {"sharebank", "sharebank"}}));

    // Must run on the object that has read the listing, because the section names are turned into
    // variable names through sectionVariables.
    const CDataSectionMap sections = info.readDump(dump);
    // Of the dump's six sections, count, flags, UDL_main_0 and sharebank remain.
    ASSERT_EQ(sections.size(), 4u);
    const CDataSection& count = sections.at("count");
    EXPECT_EQ(count.name, "UD_main_0");
    EXPECT_EQ(count.size, 1);
    EXPECT_EQ(count.address, 0x31);
    EXPECT_TRUE(count.isUserVariable);
    EXPECT_EQ(sections.at("flags").address, 0x40);
    // Compiler sections under their own name.
    EXPECT_FALSE(sections.at("UDL_main_0").isUserVariable);
    EXPECT_EQ(sections.at("UDL_main_0").size, 3);
    EXPECT_FALSE(sections.at("sharebank").isUserVariable);
    // IDD_main_0 was named by no section comment; UD_main_1 has no address line.
    EXPECT_EQ(sections.count("total"), 0u);
}

TEST(CDebugInfo, LongLinesAreReadInPieces)
{
    // A line longer than 1023 bytes continues as a piece of its own: a
    // marker cut in two by the piece boundary is no marker.
    const std::string cutMarker = std::string(1020, ' ') + ";\t.line\t4; \"/P/MAIN.C\"\tx = 1;\n";
    CDebugInfo info;
    info.readListing(";\t.file\t\"/P/MAIN.C\"\n" + cutMarker + "addr:000004 inc:0001 nop\n");
    EXPECT_TRUE(info.cFileLines.at("/P/MAIN.C").empty());
    EXPECT_TRUE(info.cAddressLines.empty());
    // One byte later the marker lies whole in the second piece.
    info.readListing(";\t.file\t\"/P/MAIN.C\"\n " + cutMarker + "addr:000004 inc:0001 nop\n");
    EXPECT_EQ(info.cFileLines.at("/P/MAIN.C").at(4)->code.size(), 1u);

    TextPieces pieces(std::string(1500, 'a') + "\r\nb");
    EXPECT_EQ(pieces.next()->size(), 1023u);
    // 1500 - 1023 leaves 477 letters. The carriage return is dropped and the line feed kept.
    EXPECT_EQ(*pieces.next(), std::string(477, 'a') + "\n");
    // A last line without a line feed is still delivered; after it next() returns an empty value.
    EXPECT_EQ(*pieces.next(), "b");
    EXPECT_FALSE(pieces.next());
}

TEST(CDebugInfo, AbsoluteSectionAtTheEndOfTheListing)
{
    CDebugInfo info;
    // The name of an absolute section is expected on the line after it. Here the text ends first,
    // so no pair is stored.
    info.readListing("; absolute symbol definitions\nUD_abs_x_0040\tudata_ovr\t0x0040\n");
    EXPECT_TRUE(info.sectionVariables.empty());
}

TEST(CDebugInfo, ReadingNeedsBothFiles)
{
    test::TempFolder temp;
    ProjectWorkspace workspace;
    // An entry from an earlier build, used to tell a failed read from a successful one.
    workspace.cVariables["kept"] = CDataSection{"UD_kept", 1, 0x20, true};
    CDebugInfo info;
    EXPECT_FALSE(info.read(temp.path().string(), "proj", workspace));
    temp.write("proj.lst", listing);
    EXPECT_FALSE(info.read(temp.path().string(), "proj", workspace));
    // Both failed reads, one without files and one with the listing alone, must leave the
    // workspace's variables untouched.
    EXPECT_EQ(workspace.cVariables.size(), 1u);
    EXPECT_EQ(workspace.cVariables.count("kept"), 1u);
    temp.write("proj.cofv", dump);
    EXPECT_TRUE(info.read(temp.path().string(), "proj", workspace));
    // A successful read replaces the old variables rather than adding to them: the four sections
    // from the dump are there and "kept" is gone.
    EXPECT_EQ(workspace.cVariables.size(), 4u);
    EXPECT_EQ(workspace.cVariables.count("kept"), 0u);
}

} // namespace
} // namespace lumo
