// Files that users and other tools really produce: catalogue files in a
// legacy encoding, hostile and malformed XML, text that is not UTF-8 in
// JSON, a project without sources.
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::TempFolder;

// Re-encodes the text with one iconv call: iconv moves target forward and counts outLeft down as
// it writes, so the length of the result follows from what is left. The encoding has to be a name
// that iconv knows.
std::string convert(const std::string& utf8, const char* encoding)
{
    iconv_t converter = iconv_open(encoding, "UTF-8");
    // Nothing grows this buffer, so it must hold the whole result from the start. Four bytes for
    // each input byte is more than the encodings here take: an ASCII character becomes 2 bytes in
    // UTF-16, a three-byte Chinese character 2 bytes in GBK.
    std::string out(utf8.size() * 4 + 16, '\0');
    // iconv takes a pointer to non-const input although it only reads the text, hence the cast.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* target = out.data();
    std::size_t outLeft = out.size();
    iconv(converter, &in, &inLeft, &target, &outLeft);
    iconv_close(converter);
    // Cuts off the unused tail: 10 input bytes get a buffer of 56, and if 36 are left over the
    // result is 20 bytes long.
    out.resize(out.size() - outLeft);
    return out;
}

// An install folder of its own: a copy of lumo, the option rules, and a
// catalogue of the files a test writes.
struct Install {
    TempFolder folder;
    // The program is copied and config starts empty: the copy reads the catalogue beside itself,
    // so it knows just the chips a test writes there. The option rules are only linked, so they
    // are the same ones the built program uses.
    Install()
    {
        fs::copy_file(test::binFolder() / "lumo", folder / "lumo");
        fs::create_directory_symlink(test::binFolder() / "optioncode", folder / "optioncode");
        fs::create_directories(folder / "config");
    }
    ProcessResult lumo(const std::vector<std::string>& arguments) const
    {
        return test::runProcess(folder / "lumo", arguments);
    }
};

// Read from the built program's own config folder, not from an Install, whose config holds nothing
// until a test writes to it.
std::string catalogueText(const std::string& chip)
{
    return test::readFile(test::binFolder() / "config" / (chip + ".xml"));
}

// A catalogue file re-encoded, with the declaration saying so.
std::string reencoded(const std::string& utf8, const char* encoding, const char* declared, bool byteOrderMark = false)
{
    std::string text = utf8;
    const std::string declaration = "encoding=\"UTF-8\"";
    // The declaration is changed before the conversion, so that it is re-encoded with the rest.
    // The text must contain encoding="UTF-8" in just this form: otherwise find gives npos and
    // replace throws std::out_of_range.
    text.replace(text.find(declaration), declaration.size(), std::string("encoding=\"") + declared + "\"");
    std::string bytes = convert(text, encoding);
    // With the byte order in the encoding's name iconv writes no mark, yet a file declared as
    // plain UTF-16 needs one to tell its order. The std::string makes this compare text, not
    // pointers.
    if (byteOrderMark && std::string(encoding) == "UTF-16LE")
        bytes = std::string("\xFF\xFE") + bytes;
    if (byteOrderMark && std::string(encoding) == "UTF-16BE")
        bytes = std::string("\xFE\xFF") + bytes;
    return bytes;
}

// Each re-encoded catalogue must lead to the same option words as the UTF-8 one. The choice is set
// by its Chinese name, so a wrongly decoded name would not be found.
TEST(LegacyCatalogue, EncodedFilesReadAsTheirDeclarationSays)
{
    const std::string original = catalogueText("LU5201");
    // The option words of the same choice with the UTF-8 catalogue.
    TempFolder reference;
    const std::string referenceProject = (reference / "r.mpj").string();
    ASSERT_EQ(test::runProcess(test::binFolder() / "lumo", {"new", referenceProject, "--chip", "LU5201", "--set", "看门狗=使能"})
                  .exitCode,
              0);
    const auto expectedWords = nlohmann::json::parse(
        test::runProcess(test::binFolder() / "lumo", {"options", referenceProject, "--json"}).out)["optionWords"];
    // Guards the comparison in the loop: the opposite choice has to give other words, or equal
    // words there would prove nothing.
    ASSERT_NE(expectedWords, nlohmann::json::parse(test::runProcess(test::binFolder() / "lumo",
                                                                    {"options", referenceProject, "--set", "看门狗=禁止", "--json"})
                                                       .out)["optionWords"]);
    const struct {
        const char* encoding;
        const char* declared;
        bool byteOrderMark;
    } cases[] = {
        {"GB2312", "GB2312", false}, {"GBK", "GBK", false},         {"GB18030", "GB18030", false},
        {"UTF-16LE", "UTF-16", true}, {"UTF-16BE", "UTF-16", true},
    };
    for (const auto& c : cases) {
        // A new install for each case, so that config holds exactly one file and the list exactly
        // one chip.
        Install install;
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before lumo reads it. Binary mode keeps the encoded bytes as they are.
        std::ofstream(install.folder / "config" / "LU5201.xml", std::ios::binary)
            << reencoded(original, c.encoding, c.declared, c.byteOrderMark);
        const ProcessResult chips = install.lumo({"chips", "--json"});
        ASSERT_EQ(chips.exitCode, 0) << c.encoding << chips.err;
        const auto list = nlohmann::json::parse(chips.out);
        ASSERT_EQ(list.size(), 1u) << c.encoding;
        EXPECT_EQ(list[0]["Name"], "LU5201") << c.encoding;
        const auto watchdog = std::find_if(list[0]["Options"].begin(), list[0]["Options"].end(),
                                           [](const auto& option) { return option["name"] == "看门狗"; });
        ASSERT_NE(watchdog, list[0]["Options"].end()) << c.encoding;

        // The option names match the option rules: the words are right.
        TempFolder project;
        const std::string mpj = (project / "p.mpj").string();
        ASSERT_EQ(install.lumo({"new", mpj, "--chip", "LU5201", "--set", "看门狗=使能"}).exitCode, 0) << c.encoding;
        const ProcessResult options = install.lumo({"options", mpj, "--json"});
        ASSERT_EQ(options.exitCode, 0) << c.encoding;
        EXPECT_EQ(nlohmann::json::parse(options.out)["optionWords"], expectedWords) << c.encoding;
        // The project is written in UTF-8.
        EXPECT_NE(test::readFile(mpj).find("看门狗"), std::string::npos) << c.encoding;
    }
}

TEST(LegacyCatalogue, Windows1252TextIsDecoded)
{
    Install install;
    // The byte E9 is é in windows-1252, but followed by an r it is not valid UTF-8, so a reader
    // that ignored the declaration could not get the expected text. The escape ends by itself, as
    // r is no hex digit.
    std::ofstream(install.folder / "config" / "LU4101.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<LU4101><Name>LU4101</Name><Class>41</Class>"
           "<SubClass>1</SubClass><Type>LU41 S\xE9rie</Type><RomSize>2048</RomSize></LU4101>\n";
    const ProcessResult chips = install.lumo({"chips", "--json"});
    ASSERT_EQ(chips.exitCode, 0) << chips.err;
    EXPECT_EQ(nlohmann::json::parse(chips.out)[0]["Type"], "LU41 Série");
}

// Each file is refused: the catalogue skips it, a project says it cannot be
// opened and the file stays as it was.
TEST(HostileXml, EveryMalformedOrHostileFileIsRefused)
{
    // The file holds a valid chip name: a reader that followed the external entity would end up
    // with a usable project, and the checks for a refusal would fail.
    TempFolder secrets;
    const fs::path secret = secrets.write("secret.txt", "LU5201");
    const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Well-formed and complete by itself, so that what is wrong in a case comes from what is put
    // around it.
    const std::string body = "<Name>p</Name><Chip>LU5201</Chip>";
    std::string laughs = prolog + "<!DOCTYPE Project [\n<!ENTITY a \"lolololololololololo\">\n";
    // Ten levels, b to k, each naming the one before it ten times: b stands for 10 copies of a, c
    // for 100, and k for 10 to the power of 10.
    for (char level = 'b'; level <= 'k'; ++level) {
        laughs += std::string("<!ENTITY ") + level + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string("&") + static_cast<char>(level - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<Project><Name>&k;</Name><Chip>LU5201</Chip></Project>\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"junk after the root", prolog + "<Project>" + body + "</Project>junk"},
        {"bare ampersand", prolog + "<Project>" + body + "<Type>A & B</Type></Project>"},
        {"undefined entity", prolog + "<Project>" + body + "<Type>&foo;</Type></Project>"},
        {"duplicate attribute", prolog + "<Project a=\"1\" a=\"2\">" + body + "</Project>"},
        {"mismatched tags", prolog + "<Project>" + body + "</Projekt>"},
        {"second root", prolog + "<Project>" + body + "</Project><Project/>"},
        {"external entity", prolog + "<!DOCTYPE Project [<!ENTITY chip SYSTEM \"file://" + secret.string() +
                                "\">]>\n<Project><Name>p</Name><Chip>&chip;</Chip></Project>"},
        {"billion laughs", laughs},
    };
    Install install;
    for (const auto& c : cases) {
        // As a catalogue file: skipped.
        const std::string catalogueFile = (install.folder / "config" / "LU5201.xml").string();
        std::string chipText = c.text;
        const auto rename = [&](const std::string& from, const std::string& to) {
            // The search goes on after the inserted text, so a replacement is not searched again.
            for (std::size_t at = chipText.find(from); at != std::string::npos; at = chipText.find(from, at + to.size()))
                chipText.replace(at, from.size(), to);
        };
        // In a catalogue file the root element bears the chip's name. The misspelt end tag Projekt
        // does not match and stays, so that case keeps its mismatch.
        rename("Project", "LU5201");
        std::ofstream(catalogueFile, std::ios::binary) << chipText;
        // Refused without expanding anything: CTest's time-out, not a wall
        // clock here, catches a reader that would take forever.
        const ProcessResult chips = install.lumo({"chips"});
        // A bad catalogue file does not make the command fail; the chip is just missing from the
        // list.
        EXPECT_EQ(chips.exitCode, 0) << c.name;
        EXPECT_EQ(chips.out, "") << c.name;

        // As a project file: refused, untouched.
        TempFolder project;
        const fs::path mpj = project.write("p.mpj", c.text);
        // Run with the built program, whose catalogue has LU5201, so the refusal comes from the
        // XML and not from an unknown chip.
        const ProcessResult shown = test::runProcess(test::binFolder() / "lumo", {"show", mpj.string()});
        EXPECT_EQ(shown.exitCode, 2) << c.name;
        EXPECT_NE(shown.err.find("message: Failed to open project file"), std::string::npos) << c.name << shown.err;
        EXPECT_EQ(test::readFile(mpj), c.text) << c.name;
    }
}

// The counterpart of the refusals: a DOCTYPE with a harmless entity is accepted, so a reader that
// turned down every DOCTYPE would fail here.
TEST(HostileXml, InternalEntitiesAreExpanded)
{
    TempFolder project;
    const fs::path mpj = project.write(
        "p.mpj", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Project [<!ENTITY chip \"LU5201\">]>\n"
                 "<Project><Name>p</Name><Path>" + project.path().string() + "</Path><Chip>&chip;</Chip></Project>\n");
    const ProcessResult shown = test::runProcess(test::binFolder() / "lumo", {"show", mpj.string(), "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["Chip"], "LU5201");
}

TEST(LegacyText, NamesThatAreNotUtf8)
{
    // A project in a folder named in a legacy encoding (GBK bytes of 工程):
    // the JSON shows replacement characters, the saved file stays UTF-8 and
    // opens again.
    TempFolder temp;
    // B9 cannot start a UTF-8 character, so the folder's name is not valid UTF-8.
    const fs::path folder = temp / "\xB9\xA4\xB3\xCC";
    const std::string mpj = (folder / "p.mpj").string();
    ASSERT_EQ(test::runProcess(test::binFolder() / "lumo", {"new", mpj, "--chip", "LU5201"}).exitCode, 0);
    const ProcessResult shown = test::runProcess(test::binFolder() / "lumo", {"show", mpj, "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // EF BF BD is the replacement character U+FFFD in UTF-8.
    EXPECT_NE(nlohmann::json::parse(shown.out)["folder"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(test::readFile(mpj).find("<Path>" + temp.path().string() + "/\xEF\xBF\xBD"), std::string::npos);

    // A source file so named cannot be kept in the project: refused.
    const std::string legacyName = (folder / "\xB9\xA4.asm").string();
    // The file really exists, so the refusal is about its name and not about a missing file.
    std::ofstream(legacyName) << " nop\n";
    const ProcessResult added = test::runProcess(test::binFolder() / "lumo", {"add", mpj, legacyName});
    EXPECT_EQ(added.exitCode, 2);
    EXPECT_NE(added.err.find("not UTF-8"), std::string::npos) << added.err;
}

TEST(LegacyText, BuildWithoutSourcesRefuses)
{
    TempFolder project;
    const std::string mpj = (project / "p.mpj").string();
    ASSERT_EQ(test::runProcess(test::binFolder() / "lumo", {"new", mpj, "--chip", "LU5201"}).exitCode, 0);
    const std::string before = test::readFile(mpj);
    const ProcessResult built = test::runProcess(test::binFolder() / "lumo", {"build", mpj});
    EXPECT_EQ(built.exitCode, 1);
    EXPECT_NE(built.err.find("message: The project has no source files"), std::string::npos) << built.err;
    EXPECT_EQ(test::readFile(mpj), before);
    // The build stops before it leaves a listing behind.
    EXPECT_FALSE(fs::exists(project / "p.lst"));
}

} // namespace
} // namespace lumo
