#include "support/TempFolder.h"
#include "workspace/ChipChooserModel.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

struct ChooserFixture : ::testing::Test {
    ProjectWorkspace workspace;
    OptionValueMap workingValues;
    int rebuilds = 0;

    ChooserFixture() { workspace.catalogue.load(test::testDataFolder() / "workspace/data/catalogue"); }

    ChipChooserModel chooser()
    {
        ChipChooserModel model(workspace, workingValues, [this] { ++rebuilds; });
        model.buildTree();
        return model;
    }
};

// The tree as "type: model model" lines.
std::vector<std::string> outline(const ChooserItem& root)
{
    std::vector<std::string> lines;
    for (const ChooserItem& type : root.children) {
        std::string line = type.text + ":";
        for (const ChooserItem& model : type.children)
            line += " " + model.text;
        lines.push_back(line);
    }
    return lines;
}

TEST_F(ChooserFixture, TreeListsTypesAndModelsInOrder)
{
    workspace.language = languageAssembly;
    const ChipChooserModel model = chooser();
    const ChooserItem& root = model.root();
    EXPECT_EQ(root.text, "MCU");
    EXPECT_EQ(root.image, 0);
    EXPECT_TRUE(root.expanded);
    EXPECT_EQ(outline(root), (std::vector<std::string>{"T1: DELTA GAMMA", "T2: ALPHA", "T3: EPSILON"}));
    EXPECT_EQ(root.children[0].image, 0);
    EXPECT_TRUE(root.children[0].expanded);
    EXPECT_EQ(root.children[0].children[0].image, 1);
}

TEST_F(ChooserFixture, CProjectOffersOnlyCModelsButKeepsEveryType)
{
    workspace.language = languageC;
    const ChipChooserModel model = chooser();
    EXPECT_EQ(outline(model.root()), (std::vector<std::string>{"T1: DELTA", "T2: ALPHA", "T3:"}));
}

TEST_F(ChooserFixture, SelectingAModelFillsDefaultsAndDescription)
{
    ChipChooserModel model = chooser();
    workingValues["stale"] = "x";
    model.selectionChanged(&model.root().children[0].children[0]); // DELTA
    ASSERT_NE(model.selectedRecord(), nullptr);
    EXPECT_EQ(model.selectedRecord()->Name, "DELTA");
    EXPECT_EQ(workingValues, (OptionValueMap{{"RTC", "使能"}}));
    EXPECT_EQ(model.description(), "Delta part");
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(ChooserFixture, SelectingTheProjectsChipStartsFromItsStoredValues)
{
    workspace.currentChip = workspace.catalogue.find("DELTA");
    workspace.optionValues = {{"RTC", "禁止"}, {"Gone", "kept"}};
    ChipChooserModel model = chooser();
    EXPECT_EQ(model.selectedRecord(), workspace.currentChip);
    model.selectionChanged(std::string("DELTA"));
    EXPECT_EQ(workingValues, workspace.optionValues);
}

TEST_F(ChooserFixture, TypeItemOrNoSelectionClearsEverything)
{
    ChipChooserModel model = chooser();
    model.selectionChanged(std::string("DELTA"));
    ASSERT_FALSE(model.description().empty());

    model.selectionChanged(&model.root().children[1]); // type T2
    EXPECT_EQ(model.selectedRecord(), nullptr);
    EXPECT_TRUE(workingValues.empty());
    EXPECT_EQ(model.description(), "");
    EXPECT_EQ(rebuilds, 2);

    model.selectionChanged(std::string("DELTA"));
    model.selectionChanged(nullptr);
    EXPECT_EQ(model.selectedRecord(), nullptr);
    EXPECT_TRUE(workingValues.empty());
    EXPECT_EQ(rebuilds, 3); // no rebuild when nothing is selected
}

TEST_F(ChooserFixture, OkSetsTheChipOnlyWhenTheProjectHasNone)
{
    ChipChooserModel model = chooser();
    model.selectionChanged(std::string("GAMMA"));
    model.accept(workspace);
    ASSERT_NE(workspace.currentChip, nullptr);
    EXPECT_EQ(workspace.currentChip->Name, "GAMMA");

    ChipChooserModel second = chooser();
    second.selectionChanged(std::string("ALPHA"));
    second.accept(workspace);
    EXPECT_EQ(workspace.currentChip->Name, "GAMMA");
}

TEST_F(ChooserFixture, OkOnATypeItemLeavesTheProjectWithoutChip)
{
    ChipChooserModel model = chooser();
    model.selectionChanged(std::string("T1"));
    model.accept(workspace);
    EXPECT_EQ(workspace.currentChip, nullptr);
    EXPECT_EQ(model.selectedRecord(), nullptr);
}

} // namespace
} // namespace lumo
