/*
 * Exercises the XML document and element handles on strings and on disk, then the file-replacing
 * write that must leave either the new file or the old one. Parsing tests stay in memory, while
 * each test that touches the disk makes its own TempFolder, so no test depends on files from
 * another. Elements act as handles that may be empty, and the tests rely on empty ones answering
 * quietly instead of failing. Two of the replacement tests force a failure by putting a folder
 * where a file has to go, then check what is left behind.
 */
#include "support/TempFolder.h"
#include "xml/AtomicFile.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

namespace lumo::xml {
namespace {

using test::readFile;
using test::TempFolder;

// The root and Name carry the p: prefix and Chip does not, yet the same plain names find both
// kinds of child.
TEST(XmlDocument, FindsChildrenByLocalNameAndReadsTextAndAttributes)
{
    Document document;
    ASSERT_TRUE(document.parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<p:Project xmlns:p="urn:x">
  <p:Name> demo </p:Name>
  <Chip>LU4101</Chip>
  <FileList><File>a.asm</File><!-- note --><Other>b.asm</Other></FileList>
  <Option name="看门狗" value="禁止"/>
  <Mixed>one<b>two</b>three</Mixed>
</p:Project>)"));
    // Text comes back untrimmed, as the spaces around demo show. A missing child is an empty
    // handle whose text and attributes are empty strings, so lookups can be chained without a
    // check at each step.
    const Element root = document.root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.name(), "p:Project");
    EXPECT_EQ(root.localName(), "Project");
    EXPECT_EQ(root.child("Name").text(), " demo ");
    EXPECT_EQ(root.child("Chip").text(), "LU4101");
    EXPECT_FALSE(root.child("Missing"));
    EXPECT_EQ(root.child("Missing").text(), "");
    EXPECT_EQ(root.child("Missing").child("Deeper").attribute("x"), "");

    // Only elements count as children: the comment between File and Other is skipped, which leaves
    // two.
    const std::vector<Element> files = root.child("FileList").children();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].text(), "a.asm");
    EXPECT_EQ(files[1].text(), "b.asm");

    const Element option = root.child("Option");
    EXPECT_EQ(option.attribute("name"), "看门狗");
    EXPECT_EQ(option.attribute("value"), "禁止");
    EXPECT_TRUE(option.hasAttribute("value"));
    EXPECT_FALSE(option.hasAttribute("default"));
    // Text joins the element's own pieces and leaves out what nested elements hold, so "two"
    // inside b is missing.
    EXPECT_EQ(root.child("Mixed").text(), "onethree");
}

TEST(XmlDocument, RejectsTextThatIsNotWellFormed)
{
    // The cases include blank input, text with no element, tags left open, two roots side by side
    // and an attribute with no quoted value.
    const char* cases[] = {"", "   ", "plain text", "<a><b></a>", "<a>", "<a/><b/>", "<?xml version=\"1.0\"?><a attr=></a>"};
    for (const char* text : cases) {
        Document document;
        EXPECT_FALSE(document.parse(text)) << text;
        // A failed parse must leave no partial tree that a caller could walk by mistake.
        EXPECT_FALSE(document.root()) << text;
    }
}

// What cannot be read is a failure to load, never an exception: a
// folder, a missing file.
TEST(XmlDocument, FoldersAndMissingFilesDoNotLoad)
{
    TempFolder temp;
    std::filesystem::create_directory(temp / "folder.mpj");
    // The string starts out filled so that the check below proves a failed read empties it instead
    // of leaving old bytes.
    std::string bytes = "left over";
    EXPECT_FALSE(readFileBytes(temp / "folder.mpj", bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(readFileBytes(temp / "missing.mpj", bytes));
    Document document;
    EXPECT_FALSE(document.load(temp / "folder.mpj"));
    EXPECT_TRUE(readFileBytes(temp.write("a.xml", "<a/>"), bytes));
    EXPECT_EQ(bytes, "<a/>");
}

TEST(XmlDocument, DeclarationOrCommentAloneParsesWithoutRoot)
{
    // Success here means only that the text is well formed. Callers that need content have to test
    // root() as well as the result of parse().
    for (const char* text : {"<?xml version=\"1.0\"?>", "<!-- nothing here -->"}) {
        Document document;
        EXPECT_TRUE(document.parse(text)) << text;
        EXPECT_FALSE(document.root()) << text;
    }
}

TEST(XmlDocument, CreatedDocumentSavesIndentedUtf8WithDeclaration)
{
    Document document;
    Element root = document.create("Project");
    // Text and attribute values are passed in raw. Escaping happens on output, so escaping them
    // beforehand would double it.
    root.appendTextChild("Name", "工程 & <one>");
    Element list = root.appendChild("FileList");
    list.appendTextChild("File", "/a/b.asm");
    Element option = root.appendChild("Options").appendChild("Option");
    option.setAttribute("name", "振荡模式");
    option.setAttribute("value", "IRC_4M \"x\"");

    // The exact string fixes the file format: two spaces per level, text-only elements on one
    // line, a space before the closing slash and a final newline.
    EXPECT_EQ(document.toString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Project>\n"
              "  <Name>工程 &amp; &lt;one&gt;</Name>\n"
              "  <FileList>\n"
              "    <File>/a/b.asm</File>\n"
              "  </FileList>\n"
              "  <Options>\n"
              "    <Option name=\"振荡模式\" value=\"IRC_4M &quot;x&quot;\" />\n"
              "  </Options>\n"
              "</Project>\n");

    // Loading the saved file back shows that the escapes are undone and the Chinese text survives
    // the trip.
    TempFolder folder;
    ASSERT_TRUE(document.save(folder / "p.mpj"));
    Document reread;
    ASSERT_TRUE(reread.load(folder / "p.mpj"));
    EXPECT_EQ(reread.root().child("Name").text(), "工程 & <one>");
    EXPECT_EQ(reread.root().child("Options").child("Option").attribute("value"), "IRC_4M \"x\"");
}

TEST(XmlDocument, SetTextReplacesTheOldText)
{
    Document document;
    Element root = document.create("A");
    Element name = root.appendTextChild("Name", "old");
    name.setText("new");
    EXPECT_EQ(name.text(), "new");
    name.setText("");
    EXPECT_EQ(name.text(), "");
    // A default-constructed element refers to no node. Setters on it do nothing, and appending to
    // it yields another empty element.
    Element none;
    none.setText("ignored");
    none.setAttribute("a", "b");
    EXPECT_FALSE(none.appendChild("X"));
}

TEST(XmlDocument, LoadFailsForMissingFile)
{
    TempFolder folder;
    Document document;
    EXPECT_FALSE(document.load(folder / "absent.xml"));
}

TEST(AtomicFile, ReplacesTheOldFileAndLeavesNoTemporary)
{
    TempFolder folder;
    const auto file = folder.write("p.mpj", "old content");
    ASSERT_TRUE(writeFileReplacing(file, "new content"));
    EXPECT_EQ(readFile(file), "new content");
    EXPECT_FALSE(std::filesystem::exists(savingPathFor(file)));
}

TEST(AtomicFile, FailedWriteKeepsTheOldFile)
{
    TempFolder folder;
    const auto file = folder.write("p.mpj", "old content");
    // A folder where the temporary file should go makes the write fail.
    std::filesystem::create_directory(savingPathFor(file));
    EXPECT_FALSE(writeFileReplacing(file, "new content"));
    EXPECT_EQ(readFile(file), "old content");
}

TEST(AtomicFile, FailedRenameKeepsTheOldFileAndRemovesTheTemporary)
{
    TempFolder folder;
    // A non-empty folder in the file's place cannot be replaced by a file.
    const auto target = folder / "p.mpj";
    folder.write("p.mpj/inside.txt", "kept");
    // The temporary's path is free this time, so the write gets as far as the rename and the
    // cleanup after it is what the last check covers.
    EXPECT_FALSE(writeFileReplacing(target, "new content"));
    EXPECT_EQ(readFile(target / "inside.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(savingPathFor(target)));
}

TEST(AtomicFile, MissingFolderFails)
{
    TempFolder folder;
    // Missing parent folders are reported as a failure, not created on the way.
    EXPECT_FALSE(writeFileReplacing(folder / "no" / "such" / "p.mpj", "x"));
}

} // namespace
} // namespace lumo::xml
