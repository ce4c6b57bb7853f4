// The project commands as the user drives them, with the real build driver
// and a scripted user.
#include "builder/BuildDriver.h"
#include "support/RecordingPrompt.h"
#include "support/TempFolder.h"
#include "workspace/ProjectCommands.h"
#include "workspace/ProjectSheet.h"
#include "workspace/ProjectState.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

using test::readFile;
using test::TempFolder;
using Texts = std::vector<std::string>;

// Stands in for the editor's open documents: it counts the calls and keeps the opened paths in
// order, so tests can check what a command did to the editor without any windows.
struct RecordingDocuments : DocumentSet {
    int closes = 0;
    int timeClears = 0;
    std::vector<std::string> opened;
    // The one path that openDocument refuses. A refused path is not recorded in opened.
    std::string failOn;
    void closeAllDocuments() override { ++closes; }
    void clearModificationTimes() override { ++timeClears; }
    bool openDocument(const std::string& path) override
    {
        if (path == failOn)
            return false;
        opened.push_back(path);
        return true;
    }
};

// Joins the real build driver and workspace to a scripted user. Tests queue answers, file choices
// and a sheet script in prompt, run a command, and then look at the workspace, the saved file and
// the recorded calls.
struct CommandsFixture : ::testing::Test {
    TempFolder temp;
    test::RecordingPrompt prompt;
    test::RecordingFrameSink frame;
    RecordingDocuments documents;
    BuildDriver driver;
    ProjectWorkspace workspace;
    // Declared last because it is given references to the members above, which must be built
    // before it and destroyed after it. It is constructed before the constructor body below fills
    // in the workspace.
    ProjectCommands commands{workspace, driver, prompt, &documents};

    CommandsFixture()
    {
        workspace.installFolder = (test::binFolder()).string();
        // Loads the catalogue from the folder set on the line before, so that order matters.
        workspace.catalogue.load(workspace.installFolder);
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &driver;
        workspace.documents = &documents;
    }

    // The user picks `path` in the New Project dialog and `chip` on the sheet.
    void scriptNew(const std::string& path, int filterIndex, const std::string& chip)
    {
        // The filter index counts from 1 and selects the language: 1 is an assembly project, 2 a C
        // project.
        prompt.fileChoices.push_back(FileChoice{path, filterIndex});
        // The script runs later, inside newProject, when the parameters of scriptNew are gone;
        // chip is therefore captured by value.
        prompt.sheetScript = [this, chip](ProjectSheet& sheet) {
            sheet.selectItem(chip);
            return sheet.pressOk(prompt);
        };
    }

    std::string create(const std::string& chip = "LU4101", int filterIndex = 1)
    {
        const std::string path = (temp / "proj" / "proj.mpj").string();
        // The folder must exist beforehand, as newProject reports a failed save when it is
        // missing.
        std::filesystem::create_directories(temp / "proj");
        scriptNew(path, filterIndex, chip);
        // ASSERT_TRUE cannot be used here, because it returns without a value and this function
        // returns the path.
        EXPECT_TRUE(commands.newProject());
        return path;
    }
};

TEST_F(CommandsFixture, NewProjectCreatesSavesAndPublishes)
{
    std::filesystem::create_directories(temp / "proj");
    // The name is picked without an extension; the checks below expect newProject to add .mpj.
    scriptNew((temp / "proj" / "proj").string(), 1, "LU5201");
    // Shows that the script really ran; its expectations would otherwise be skipped without a
    // failure.
    bool sheetChecked = false;
    // Keeps the script made by scriptNew, so that the new one can check the sheet first and then
    // let the old one choose the chip.
    auto pick = prompt.sheetScript;
    prompt.sheetScript = [&](ProjectSheet& sheet) {
        EXPECT_STREQ(ProjectSheet::caption, "选择MCU型号");
        EXPECT_TRUE(sheet.showsDevicePage());
        EXPECT_EQ(sheet.activePage, ProjectSheet::Page::Device);
        sheetChecked = true;
        return pick(sheet);
    };
    EXPECT_TRUE(commands.newProject());
    EXPECT_TRUE(sheetChecked);

    ASSERT_EQ(prompt.dialogs.size(), 1u);
    EXPECT_EQ(prompt.dialogs[0].title, "Create Project");
    ASSERT_EQ(prompt.dialogs[0].filters.size(), 2u);
    EXPECT_EQ(prompt.dialogs[0].filters[0].description, "IDE Projects(asm) (*.mpj)");
    EXPECT_EQ(prompt.dialogs[0].filters[1].description, "IDE Projects(c) (*.mpj)");

    EXPECT_EQ(workspace.isOpen, 1);
    EXPECT_EQ(workspace.name, "proj");
    EXPECT_EQ(workspace.filePath, (temp / "proj" / "proj.mpj").string());
    EXPECT_EQ(workspace.folder, (temp / "proj").string());
    EXPECT_EQ(workspace.language, languageAssembly);
    EXPECT_EQ(workspace.currentChip->Name, "LU5201");
    // The option page filled in the chip's defaults.
    EXPECT_EQ(workspace.optionValues.size(), workspace.currentChip->Options.size());
    EXPECT_TRUE(std::filesystem::is_directory(temp / "proj" / "obj"));
    EXPECT_NE(readFile(workspace.filePath).find("<Chip>LU5201</Chip>"), std::string::npos);
    EXPECT_EQ(ProjectState::current(), (ProjectStateValues{52, 1, 0, 1}));
    EXPECT_EQ(frame.calls().back(), test::RecordingFrameSink::Call::projectChanged);
    EXPECT_EQ(mainWindowTitle("Lumo", workspace), "Lumo - " + workspace.folder);
    EXPECT_EQ(documents.timeClears, 1);
    EXPECT_NE(driver.assembler, nullptr);
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(CommandsFixture, NewProjectWhileOneIsOpenAsksFirst)
{
    const std::string first = create();
    prompt.answers = {false};
    // Answering no still gives true: the command ends with a project open, namely the first one,
    // and shows no further dialog.
    EXPECT_TRUE(commands.newProject());
    EXPECT_EQ(prompt.questions, (Texts{"是否关闭当前工程？"}));
    EXPECT_EQ(workspace.isOpen, 1);
    EXPECT_EQ(workspace.filePath, first);

    // Yes, then cancelling the file dialog: the old project is closed anyway.
    prompt.answers = {true};
    // No file choice is queued, which the scripted prompt treats as a cancelled dialog. The close
    // has already happened by then and is not undone.
    EXPECT_FALSE(commands.newProject());
    EXPECT_EQ(workspace.isOpen, 0);
    EXPECT_EQ(mainWindowTitle("Lumo", workspace), "Lumo");
}

TEST_F(CommandsFixture, CancelledSheetLeavesNoProject)
{
    prompt.fileChoices.push_back(FileChoice{(temp / "x.mpj").string(), 1});
    // No sheet script is set, so the sheet counts as cancelled. The project file is written only
    // after the sheet is accepted, hence no x.mpj.
    EXPECT_FALSE(commands.newProject());
    EXPECT_EQ(prompt.sheetsShown, 1);
    EXPECT_EQ(workspace.isOpen, 0);
    EXPECT_FALSE(std::filesystem::exists(temp / "x.mpj"));
}

TEST_F(CommandsFixture, OkWithoutAChipKeepsTheSheetOpen)
{
    prompt.fileChoices.push_back(FileChoice{(temp / "x.mpj").string(), 1});
    int presses = 0;
    prompt.sheetScript = [&](ProjectSheet& sheet) {
        // Moves away from the device page first, so that the check after the refused OK proves
        // that the sheet switched back to it.
        sheet.activePage = ProjectSheet::Page::Option;
        sheet.selectItem(std::string("LU41 Series")); // a type, not a model
        EXPECT_FALSE(sheet.pressOk(prompt));
        ++presses;
        EXPECT_EQ(sheet.activePage, ProjectSheet::Page::Device);
        sheet.selectItem(std::string("LU4102"));
        ++presses;
        return sheet.pressOk(prompt);
    };
    EXPECT_TRUE(commands.newProject());
    // Both presses happen within one showing of the sheet: the refused OK leaves it open for a
    // second choice.
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(prompt.messageTexts(), (Texts{"请选择MCU型号"}));
    EXPECT_EQ(workspace.currentChip->Name, "LU4102");
}

TEST_F(CommandsFixture, CProjectStoresItsLanguageAndOffersOnlyCChips)
{
    prompt.fileChoices.push_back(FileChoice{(temp / "c.mpj").string(), 2});
    prompt.sheetScript = [&](ProjectSheet& sheet) {
        // The chooser is a tree of chip types with their models below. For a C project each model
        // offered must have Kvcc set to 1 in the catalogue.
        for (const ChooserItem& type : sheet.devicePage().root().children) {
            for (const ChooserItem& model : type.children)
                EXPECT_EQ(workspace.catalogue.find(model.text)->Kvcc, 1) << model.text;
        }
        sheet.selectItem(std::string("LU5501"));
        return sheet.pressOk(prompt);
    };
    EXPECT_TRUE(commands.newProject());
    EXPECT_NE(readFile(temp / "c.mpj").find("<FilterIndex>2</FilterIndex>"), std::string::npos);
}

TEST_F(CommandsFixture, UnwritableProjectFileIsReported)
{
    // newProject does not create missing parent folders, so saving to this path fails.
    scriptNew((temp / "no" / "such" / "folder" / "x.mpj").string(), 1, "LU4101");
    commands.newProject();
    EXPECT_EQ(prompt.messages, (std::vector<test::RecordingPrompt::Shown>{{"保存工程文件失败", MessageIcon::Error}}));
    // A project whose file could not be written is not left open in memory.
    EXPECT_EQ(workspace.isOpen, 0);
}

TEST_F(CommandsFixture, OpenProjectOpensItsSourcesLastToFirst)
{
    const std::string path = create();
    // These files need not exist, since the recording document set only notes their paths. They
    // must be saved before the project is closed, because openProject reads the list back from the
    // file.
    workspace.sourceFiles = {"/a.asm", "/b.asm", "/c.asm"};
    workspace.save();
    commands.closeProject();
    EXPECT_EQ(workspace.isOpen, 0);

    // Opening runs from last to first, so /a.asm is tried last. Its refusal neither fails the
    // command nor closes the project.
    documents.failOn = "/a.asm";
    prompt.fileChoices.push_back(FileChoice{path, 1});
    EXPECT_TRUE(commands.openProject());
    EXPECT_EQ(prompt.dialogs.back().filters.front().description, "Lumo Project File (*.mpj)");
    EXPECT_EQ(documents.opened, (Texts{"/c.asm", "/b.asm"}));
    EXPECT_EQ(workspace.isOpen, 1);
    EXPECT_EQ(mainWindowTitle("Lumo", workspace), "Lumo - " + workspace.folder);

    EXPECT_FALSE(commands.openProject()); // cancelled dialog
}

TEST_F(CommandsFixture, OpenProjectReportsLoadErrors)
{
    // The XML is well formed but names a chip that the catalogue lacks, so loading fails on the
    // chip and no project is left open.
    const auto bad = temp.write("bad.mpj", "<Project><Name>b</Name><Path>/b</Path><Chip>NOPE</Chip></Project>");
    prompt.fileChoices.push_back(FileChoice{bad.string(), 1});
    EXPECT_FALSE(commands.openProject());
    EXPECT_EQ(prompt.messageTexts(), (Texts{"Unsupport chip"}));
    EXPECT_EQ(workspace.isOpen, 0);
}

TEST_F(CommandsFixture, DroppedFiles)
{
    const std::string path = create();
    commands.closeProject();
    EXPECT_FALSE(commands.dropFiles({(temp / "notes.txt").string()}));
    EXPECT_EQ(workspace.isOpen, 0);
    const auto other = temp.write("other.mpj", "not xml");
    // Only the first file is taken. Reading other.mpj would have failed with a message, and the
    // check below finds none.
    EXPECT_TRUE(commands.dropFiles({path, other.string()}));
    EXPECT_EQ(workspace.filePath, path);
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(CommandsFixture, EditOptionsOkStoresAndCancelKeeps)
{
    create("LU5201");
    prompt.sheetScript = [&](ProjectSheet& sheet) {
        // When options are edited the chip is already fixed, so the sheet comes without its device
        // page.
        EXPECT_FALSE(sheet.showsDevicePage());
        sheet.optionPage().valueChanged("振荡模式", "LXT模式");
        return sheet.pressOk(prompt);
    };
    EXPECT_TRUE(commands.editOptions());
    EXPECT_EQ(workspace.optionValues.at("振荡模式"), "LXT模式");
    // Changing one option leaves the others at the chip's defaults.
    EXPECT_EQ(workspace.optionValues.at("RTC"), "禁止");
    EXPECT_NE(readFile(workspace.filePath).find("value=\"LXT模式\""), std::string::npos);

    prompt.sheetScript = [&](ProjectSheet& sheet) {
        sheet.optionPage().valueChanged("振荡模式", "IRC_4M");
        // A script that returns false stands for Cancel. The change made on the page must then not
        // reach the workspace.
        return false;
    };
    EXPECT_FALSE(commands.editOptions());
    EXPECT_EQ(workspace.optionValues.at("振荡模式"), "LXT模式");

    // A choice that cannot be stored: the window's message, and the
    // choices stay as the file has them.
    const std::filesystem::path saving = workspace.filePath + ".saving";
    // Saving goes through a file of this name beside the project file. A directory in its place
    // makes the save fail while the project file itself stays intact.
    std::filesystem::create_directory(saving);
    prompt.sheetScript = [&](ProjectSheet& sheet) {
        sheet.optionPage().valueChanged("振荡模式", "IRC_4M");
        return sheet.pressOk(prompt);
    };
    EXPECT_FALSE(commands.editOptions());
    EXPECT_EQ(prompt.messageTexts().back(), "保存工程文件失败");
    // The failed save also takes back the choice in memory, so workspace and file still agree.
    EXPECT_EQ(workspace.optionValues.at("振荡模式"), "LXT模式");
    EXPECT_NE(readFile(workspace.filePath).find("value=\"LXT模式\""), std::string::npos);
    std::filesystem::remove(saving);

    commands.closeProject();
    // Without an open project there is nothing to edit, and the command returns false.
    EXPECT_FALSE(commands.editOptions());
}

TEST_F(CommandsFixture, FileCommands)
{
    create();
    // The same path is chosen twice on purpose: adding does not filter duplicates, and both
    // entries are kept.
    prompt.fileChoices = {FileChoice{"/x/a.asm", 1}, FileChoice{"/x/a.asm", 1}};
    EXPECT_TRUE(commands.addSourceFile());
    EXPECT_TRUE(commands.addSourceFile());
    EXPECT_EQ(workspace.sourceFiles, (Texts{"/x/a.asm", "/x/a.asm"}));
    EXPECT_EQ(prompt.dialogs.back().initialName, "*.asm");
    EXPECT_EQ(prompt.dialogs.back().filters[1].description, "IDE Source File (*.c)");

    // Header commands act only in C projects: no dialog here.
    const std::size_t dialogs = prompt.dialogs.size();
    // The dialog count is compared as well, because false alone could also mean that a dialog was
    // shown and cancelled.
    EXPECT_FALSE(commands.addHeaderFile());
    EXPECT_EQ(prompt.dialogs.size(), dialogs);

    // Selections that are not source files remove nothing, even though index 0 would be a valid
    // entry in the list.
    EXPECT_FALSE(commands.removeSourceFile({TreeSelection::Kind::Root, 0}));
    EXPECT_FALSE(commands.removeSourceFile({TreeSelection::Kind::Other, 0}));
    EXPECT_EQ(workspace.sourceFiles.size(), 2u);
    EXPECT_TRUE(commands.removeSourceFile({TreeSelection::Kind::SourceFile, 1}));
    EXPECT_EQ(workspace.sourceFiles, (Texts{"/x/a.asm"}));
    // The removal is written to the project file at once: no second File element follows the
    // first.
    EXPECT_EQ(readFile(workspace.filePath).find("<File>/x/a.asm</File>\n    <File>"), std::string::npos);
}

TEST_F(CommandsFixture, HeaderCommandsInACProject)
{
    // Filter index 2 makes this a C project, which the header commands require.
    create("LU5201", 2);
    prompt.fileChoices = {FileChoice{"/x/io.h", 2}};
    EXPECT_TRUE(commands.addHeaderFile());
    EXPECT_EQ(prompt.dialogs.back().initialName, "*.h");
    EXPECT_EQ(workspace.headerFiles, (Texts{"/x/io.h"}));
    // The index refers to the list of header files, not to the sources.
    EXPECT_TRUE(commands.removeHeaderFile({TreeSelection::Kind::HeaderFile, 0}));
    EXPECT_TRUE(workspace.headerFiles.empty());
}

// Works without the fixture because it needs the test catalogue, which holds a chip whose class
// has no assembler. No main window or document set is given, so the commands must cope without
// both.
TEST(ProjectCommandsNoAssembler, ChipClassWithoutAssemblerClosesTheProject)
{
    TempFolder temp;
    test::RecordingPrompt prompt;
    BuildDriver driver;
    ProjectWorkspace workspace;
    workspace.installFolder = (test::testDataFolder() / "builder/data/install").string();
    workspace.catalogue.load(workspace.installFolder);
    workspace.prompt = &prompt;
    workspace.builder = &driver;
    ProjectCommands commands(workspace, driver, prompt);
    prompt.fileChoices.push_back(FileChoice{(temp / "odd.mpj").string(), 1});
    prompt.sheetScript = [&](ProjectSheet& sheet) {
        sheet.selectItem(std::string("ODD"));
        return sheet.pressOk(prompt);
    };
    // The chip can be chosen on the sheet, and the failure comes only when an assembler is wanted
    // for it. The user then gets one message and the new project is closed again.
    EXPECT_FALSE(commands.newProject());
    EXPECT_EQ(prompt.messageTexts(), (Texts{"当前编译器不支持此MCU类型"}));
    EXPECT_EQ(workspace.isOpen, 0);
}

} // namespace
} // namespace lumo
