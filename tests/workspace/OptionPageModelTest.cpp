#include "support/TempFolder.h"
#include "workspace/OptionPageModel.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

struct OptionPageFixture : ::testing::Test {
    ProjectWorkspace workspace;

    OptionPageFixture() { workspace.catalogue.load(test::testDataFolder().parent_path() / "resources"); }

    OptionPageModel pageFor(const std::string& chip)
    {
        workspace.currentChip = workspace.catalogue.find(chip);
        EXPECT_NE(workspace.currentChip, nullptr) << chip;
        OptionPageModel page(workspace);
        page.initialise();
        return page;
    }

    static std::string value(const OptionPageModel& page, const std::string& option)
    {
        for (const OptionRow& row : page.rows()) {
            if (row.option == option)
                return row.value;
        }
        return "<no row>";
    }
};

TEST_F(OptionPageFixture, RowsShowEveryOptionAtItsDefault)
{
    const OptionPageModel page = pageFor("LU5201");
    const ChipRecord& chip = *workspace.currentChip;
    ASSERT_EQ(page.rows().size(), chip.Options.size());
    auto option = chip.Options.begin();
    for (const OptionRow& row : page.rows()) {
        EXPECT_EQ(row.option, option->first);
        EXPECT_EQ(row.value, option->second.defaultChoice);
        EXPECT_FALSE(row.freeText);
        // Pick list in catalogue order.
        ASSERT_EQ(row.allowedValues.size(), option->second.choices.size());
        for (std::size_t i = 0; i < row.allowedValues.size(); ++i)
            EXPECT_EQ(option->second.choices.at(row.allowedValues[i]).position, static_cast<int>(i));
        ++option;
    }
}

TEST_F(OptionPageFixture, OscillatorOnCrystalTurnsRtcOff52_1)
{
    OptionPageModel page = pageFor("LU5201");
    page.valueChanged("RTC", "使能");
    EXPECT_EQ(value(page, "RTC"), "使能");
    for (const char* crystal : {"LXT模式", "HXT模式"}) {
        page.valueChanged("RTC", "使能");
        page.valueChanged("振荡模式", crystal);
        EXPECT_EQ(value(page, "RTC"), "禁止") << crystal;
    }
    page.valueChanged("振荡模式", "IRC_4M");
    page.valueChanged("RTC", "使能");
    EXPECT_EQ(value(page, "RTC"), "使能");
    // Any later change re-applies the rule while a crystal is chosen.
    page.valueChanged("振荡模式", "LXT模式");
    page.valueChanged("RTC", "使能");
    EXPECT_EQ(value(page, "RTC"), "禁止");
}

TEST_F(OptionPageFixture, LowVoltageResetAndDetection53_1)
{
    OptionPageModel page = pageFor("LU5301");
    std::string voltage;
    for (const auto& [name, choice] : workspace.currentChip->Options.at("低压复位").choices) {
        if (name != "禁止")
            voltage = name;
    }
    page.valueChanged("低压复位", voltage);
    EXPECT_EQ(value(page, "低压检测复位 LVDR"), "作为低压检测LVD");

    std::string other;
    for (const auto& [name, choice] : workspace.currentChip->Options.at("低压检测复位 LVDR").choices) {
        if (name != "作为低压检测LVD")
            other = name;
    }
    ASSERT_FALSE(other.empty());
    page.valueChanged("低压检测复位 LVDR", other);
    EXPECT_EQ(value(page, "低压复位"), "禁止");
}

TEST_F(OptionPageFixture, OscillatorTurnsRtcClockOff53_2)
{
    OptionPageModel page = pageFor("LU5302");
    for (const char* mode : {"HXT模式", "LXT模式", "ERC模式"}) {
        page.valueChanged("RTC 时钟", "使能");
        page.valueChanged("振荡模式", mode);
        EXPECT_EQ(value(page, "RTC 时钟"), "禁止") << mode;
    }
}

TEST_F(OptionPageFixture, DependentSettingsBelongToTheirChipClass)
{
    // A 52.2 chip has the same option names, but no such rule.
    OptionPageModel page = pageFor("LU5202");
    page.valueChanged("RTC", "使能");
    page.valueChanged("振荡模式", "LXT模式");
    EXPECT_EQ(value(page, "RTC"), "使能");
}

TEST_F(OptionPageFixture, StoredValuesShowAndForeignOnesStayHidden)
{
    workspace.optionValues = {{"看门狗", "禁止"}, {"Gone option", "kept"}};
    OptionPageModel page = pageFor("LU5201");
    EXPECT_EQ(value(page, "看门狗"), "禁止");
    EXPECT_EQ(value(page, "Gone option"), "<no row>");
    page.accept(workspace);
    EXPECT_EQ(workspace.optionValues.at("Gone option"), "kept");
    EXPECT_EQ(workspace.optionValues.size(), workspace.currentChip->Options.size() + 1);
}

TEST_F(OptionPageFixture, ReopeningShowsWhatOkStoredAndCancelKept)
{
    OptionPageModel page = pageFor("LU5201");
    page.valueChanged("看门狗", "禁止");
    page.accept(workspace);
    OptionPageModel again(workspace);
    again.initialise();
    EXPECT_EQ(value(again, "看门狗"), "禁止");
    again.valueChanged("看门狗", "使能"); // cancelled: never accepted
    OptionPageModel third(workspace);
    third.initialise();
    EXPECT_EQ(value(third, "看门狗"), "禁止");
}

TEST_F(OptionPageFixture, ValueOptionsTakeFreeText)
{
    ProjectWorkspace fixture;
    fixture.catalogue.load(test::testDataFolder() / "workspace/data/catalogue");
    fixture.currentChip = fixture.catalogue.find("ALPHA");
    OptionPageModel page(fixture);
    page.initialise();
    page.focusedRow = 0;
    page.valueChanged("Note", "anything at all");
    EXPECT_EQ(page.focusedRow, 0);
    const OptionRow& note = page.rows()[0];
    EXPECT_EQ(note.option, "Note");
    EXPECT_TRUE(note.freeText);
    EXPECT_TRUE(note.allowedValues.empty());
    EXPECT_EQ(note.value, "anything at all");
}

TEST_F(OptionPageFixture, NoChipNoRows)
{
    OptionPageModel page(workspace);
    page.initialise();
    EXPECT_TRUE(page.rows().empty());
    page.setCandidateChip(workspace.catalogue.find("LU4101"));
    page.buildGrid();
    EXPECT_EQ(page.rows().size(), workspace.catalogue.find("LU4101")->Options.size());
}

} // namespace
} // namespace lumo
