// The Registers, Variables and Watch panes at stops, offscreen: their rows,
// values drawn red after the stop that changed them and black after one that
// did not, in-place edits, and names dragged from one pane and dropped on a
// watch list.
#include "ui/debug/RegistersPane.h"
#include "ui/debug/VariablesPane.h"
#include "ui/debug/WatchPane.h"

#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using namespace lumo;
using lumo::ui::debug::RegistersPane;
using lumo::ui::debug::StopView;
using lumo::ui::debug::VariablesPane;
using lumo::ui::debug::WatchPane;

namespace {

const QColor red(255, 0, 0);
const QColor black(0, 0, 0);
constexpr int valueColumn = 1;

// Four registers whose catalogue order is not their name order; the last
// lies beyond the 256 bytes of RAM.
ChipRecord testChip()
{
    // Each register has its name, address, catalogue position and named bits. CY is bit 0 and ZR
    // bit 2, so a FLAGS byte of 0x04 sets ZR alone.
    ChipRecord chip;
    chip.Name = "T1";
    chip.RamSize = 256;
    chip.Registers["FLAGS"] = {"FLAGS", 0x03, 0, {{"CY", 0}, {"ZR", 2}}};
    chip.Registers["TIMER"] = {"TIMER", 0x01, 1, {}};
    chip.Registers["ACC"] = {"ACC", 0x05, 2, {}};
    chip.Registers["FAR"] = {"FAR", 0x180, 3, {}};
    return chip;
}

// An assembly program whose symbol "flags" is not the register FLAGS.
std::shared_ptr<const ProgramDatabase> assemblyProgram()
{
    auto program = std::make_shared<ProgramDatabase>();
    program->valid = true;
    // The middle number is the address. Tests put different bytes at 0x03 (the register FLAGS) and
    // 0x10 (this symbol), so the value shown tells which of the two was read.
    program->symbols["flags"] = ProgramSymbol{0, 0x10, 0};
    program->symbols["count"] = ProgramSymbol{0, 0x20, 0};
    return program;
}

// Each variable has its name, size in bytes and address. "_stack" differs from the others in its
// last field, and variableValuesAtStops expects no row for it.
std::shared_ptr<const ProgramDatabase> cProgram()
{
    auto program = std::make_shared<ProgramDatabase>();
    program->valid = true;
    program->cProgram = true;
    program->cVariables["counter"] = {"counter", 2, 0x20, true};
    program->cVariables["flag"] = {"flag", 1, 0x22, true};
    program->cVariables["_stack"] = {"_stack", 1, 0x30, false};
    return program;
}

// Builds a stop by hand: 256 zero bytes of RAM with the given bytes set. Addresses must be below
// 256, and the chip must outlive the view, which keeps a pointer to it.
StopView stopAt(const ChipRecord& chip, std::shared_ptr<const ProgramDatabase> program,
                const std::vector<std::pair<std::size_t, std::uint8_t>>& bytes)
{
    StopView view;
    view.chip = &chip;
    view.program = std::move(program);
    view.ram.assign(256, 0);
    for (const auto& [address, value] : bytes)
        view.ram[address] = value;
    return view;
}

// Names of one level only: the top-level rows without a parent, otherwise the parent's direct
// children.
QStringList rowNames(const QTreeWidget& tree, const QTreeWidgetItem* parent = nullptr)
{
    QStringList names;
    const int count = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < count; ++i)
        names.append((parent ? parent->child(i) : tree.topLevelItem(i))->text(0));
    return names;
}

// Item views make their in-place editors children of the viewport, so a null result means that no
// cell is being edited.
QLineEdit* openEditor(const QTreeWidget& tree)
{
    return tree.viewport()->findChild<QLineEdit*>();
}

// Types `text` into a cell's in-place editor and presses Enter, as a user does.
void typeInto(QTreeWidget& tree, QTreeWidgetItem* row, int column, const QString& text)
{
    tree.editItem(row, column);
    QLineEdit* editor = openEditor(tree);
    QVERIFY(editor != nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view deletes a closed editor from the event loop, not at once. Waiting here keeps the
    // next openEditor call from finding the old one.
    QTRY_VERIFY(openEditor(tree) == nullptr);
}

// Drags data over a watch list and, when the list takes it as a copy,
// drops it there. False when the list turned the drag down.
bool dragOnto(WatchPane& watch, const QMimeData& data)
{
    // Both actions are offered so that the list has to choose the copy itself; a move could make
    // the source pane drop its row.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    // Scroll areas receive their drag and drop events through the viewport, so the events are sent
    // there rather than to the pane.
    QApplication::sendEvent(watch.viewport(), &enter);
    if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction)
        return false;
    QDropEvent drop(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(watch.viewport(), &drop);
    return true;
}

} // namespace

// Each test builds its own panes and feeds them hand-made stops, so none depends on what another
// left behind. The chip is shared and constant, and the stops point to it.
class DebugReportPanesTest : public QObject {
    Q_OBJECT

    const ChipRecord chip_ = testChip();

private slots:
    void registerRowsFollowTheCatalogue()
    {
        RegistersPane pane;
        pane.rebuild(chip_);
        // The core's accumulator and PC, then the catalogue's registers.
        QCOMPARE(rowNames(pane), QStringList({"A", "PC", "FLAGS", "TIMER", "ACC", "FAR"}));
        QTreeWidgetItem* flags = pane.topLevelItem(2);
        QCOMPARE(rowNames(pane, flags), QStringList({"CY", "ZR"}));
        // Row 5 is FAR. Before the first stop a bit row also reads "00"; after a stop it shows a
        // single digit.
        for (const QTreeWidgetItem* row : {pane.topLevelItem(5), flags, flags->child(0), flags->child(1)})
            QCOMPARE(row->text(valueColumn), QString("00"));
    }

    // The accumulator where the emulator reports it, "--" where not; the
    // PC with the digits the program's last address needs. Neither row is
    // edited.
    void theCoreRowsShowTheAccumulatorAndTheWholePc()
    {
        RegistersPane pane;
        pane.rebuild(chip_);
        pane.show();
        // The PC's digits: as many as the program's last word address needs.
        const struct {
            std::size_t words;
            std::uint16_t pc;
            const char* text;
        } pcs[] = {{0x800, 0x405, "405"}, {0x800, 0x005, "005"}, {0x2000, 0x405, "0405"}, {0x100, 0x05, "05"}};
        StopView stop = stopAt(chip_, assemblyProgram(), {});
        for (const auto& c : pcs) {
            auto program = std::make_shared<ProgramDatabase>(*assemblyProgram());
            // An image has two bytes per word. 0x800 words end at address 0x7FF, three digits, so
            // PC 5 reads "005"; 0x2000 words end at 0x1FFF and need four; 0x100 words end at 0xFF
            // and need two.
            program->image.assign(2 * c.words, 0);
            stop.program = program;
            stop.pc = c.pc;
            pane.refresh(stop);
            QCOMPARE(pane.topLevelItem(1)->text(valueColumn), QString(c.text));
        }
        QCOMPARE(pane.topLevelItem(0)->text(valueColumn), QString("--"));
        // Going from "--" to a value counts as a change, so the cell is expected in red.
        stop.accumulator = 0x3C;
        pane.refresh(stop);
        QCOMPARE(pane.topLevelItem(0)->text(valueColumn), QString("3C"));
        QCOMPARE(pane.topLevelItem(0)->foreground(valueColumn).color(), red);
        // Qt prints this warning when asked to edit a cell that is not editable. The expectation
        // works both ways: the test also fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        pane.editItem(pane.topLevelItem(0), valueColumn);
        QVERIFY(openEditor(pane) == nullptr);
    }

    void registerValuesAtStops()
    {
        // One pane goes through these stops in order, so each colour depends on the row before.
        // 0x04 to 0x05 sets CY and leaves ZR alone: FLAGS and CY turn red, ZR black. The repeated
        // 0x05 turns all three black. At the first stop CY is red although the bit is 0, as its
        // cell goes from "00" to "0".
        const struct {
            std::uint8_t flags;
            const char* flagsText;
            bool flagsRed;
            const char* carryText;
            bool carryRed;
            const char* zeroText;
            bool zeroRed;
        } stops[] = {
            {0x04, "04", true, "0", true, "1", true},
            {0x05, "05", true, "1", true, "1", false},
            {0x05, "05", false, "1", false, "1", false},
        };
        RegistersPane pane;
        pane.rebuild(chip_);
        QTreeWidgetItem* flags = pane.topLevelItem(2);
        for (const auto& stop : stops) {
            // 0x80: FAR's address cut to a byte.
            pane.refresh(stopAt(chip_, assemblyProgram(), {{0x03, stop.flags}, {0x80, 0x77}}));
            QCOMPARE(flags->text(valueColumn), QString(stop.flagsText));
            QCOMPARE(flags->foreground(valueColumn).color(), stop.flagsRed ? red : black);
            QCOMPARE(flags->child(0)->text(valueColumn), QString(stop.carryText));
            QCOMPARE(flags->child(0)->foreground(valueColumn).color(), stop.carryRed ? red : black);
            QCOMPARE(flags->child(1)->text(valueColumn), QString(stop.zeroText));
            QCOMPARE(flags->child(1)->foreground(valueColumn).color(), stop.zeroRed ? red : black);
            // Unchanged, and beyond the RAM copy.
            QCOMPARE(pane.topLevelItem(3)->foreground(valueColumn).color(), black);
            // FAR lies at 0x180. If its address were cut to 0x80, the 0x77 placed there would show
            // up here.
            QCOMPARE(pane.topLevelItem(5)->text(valueColumn), QString("00"));
        }
    }

    void editingARegisterValueAsksForTheWrite()
    {
        RegistersPane pane;
        pane.rebuild(chip_);
        pane.show();
        // The pane does not write to the chip itself; it reports the register's name and the typed
        // text through this signal.
        QSignalSpy edited(&pane, &RegistersPane::registerEdited);
        QTreeWidgetItem* flags = pane.topLevelItem(2);

        // Started on the Name cell, the edit still opens the value.
        typeInto(pane, flags, 0, "1FF");
        // The text is passed on as typed, even though 1FF does not fit a byte. The cell goes back
        // to "00", since a new value appears only with a later refresh.
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0), QVariantList({"FLAGS", "1FF"}));
        QCOMPARE(flags->text(0), QString("FLAGS"));
        QCOMPARE(flags->text(valueColumn), QString("00"));

        // Bit rows refuse editing; a bit changes through its register's value.
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        pane.editItem(flags->child(0), valueColumn);
        QVERIFY(openEditor(pane) == nullptr);
    }

    void variableValuesAtStops()
    {
        // The first stop draws both values red, even a flag of 00, because the cells were empty
        // before it. After that a cell is red only where its own value differs from the previous
        // stop: 00 to 01 reddens flag and leaves counter black.
        const struct {
            std::uint8_t flag;
            const char* flagText;
            bool flagRed;
            bool counterRed;
        } stops[] = {
            {0x00, "00", true, true},
            {0x00, "00", false, false},
            {0x01, "01", true, false},
        };
        VariablesPane pane;
        pane.rebuild(*cProgram());
        // The rows are the two ordinary variables; "_stack" is left out.
        QCOMPARE(rowNames(pane), QStringList({"counter", "flag"}));
        QCOMPARE(pane.topLevelItem(0)->text(valueColumn), QString());
        for (const auto& stop : stops) {
            // counter takes two bytes, low byte first: 0x34 at 0x20 and 0x12 at 0x21 read as 1234.
            pane.refresh(stopAt(chip_, cProgram(), {{0x20, 0x34}, {0x21, 0x12}, {0x22, stop.flag}}));
            QCOMPARE(pane.topLevelItem(0)->text(valueColumn), QString("1234"));
            QCOMPARE(pane.topLevelItem(0)->foreground(valueColumn).color(), stop.counterRed ? red : black);
            QCOMPARE(pane.topLevelItem(1)->text(valueColumn), QString(stop.flagText));
            QCOMPARE(pane.topLevelItem(1)->foreground(valueColumn).color(), stop.flagRed ? red : black);
        }
    }

    void addingFillsThePlaceholder()
    {
        WatchPane watch;
        // A watch list ends in a blank row for typing a new name. It is there even when the list
        // is empty, and names() does not count it.
        QCOMPARE(watch.topLevelItemCount(), 1);
        watch.addWatch("ACC");
        QCOMPARE(watch.names(), QStringList({"ACC"}));
        QCOMPARE(watch.topLevelItemCount(), 2);
        QCOMPARE(watch.topLevelItem(1)->text(0), QString());
        // No stop yet: nothing to show.
        QCOMPARE(watch.topLevelItem(0)->text(valueColumn), QString());
    }

    void deleteKeyRemovesEntries_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("first entry") << 0 << QStringList({"TIMER"});
        QTest::newRow("last entry") << 1 << QStringList({"ACC"});
        // With two entries, row 2 is the blank last row, and Delete leaves it in place.
        QTest::newRow("placeholder") << 2 << QStringList({"ACC", "TIMER"});
    }

    void deleteKeyRemovesEntries()
    {
        QFETCH(int, row);
        QFETCH(QStringList, names);
        WatchPane watch;
        watch.addWatch("ACC");
        watch.addWatch("TIMER");
        watch.setCurrentItem(watch.topLevelItem(row));
        QTest::keyClick(&watch, Qt::Key_Delete);
        QCOMPARE(watch.names(), names);
        // One row more than there are names: the placeholder must survive every deletion.
        QCOMPARE(watch.topLevelItemCount(), names.size() + 1);
    }

    // The list holds ACC in row 0 and the placeholder in row 1. An empty value means that the
    // edited row's value is not checked; "07" is the byte at TIMER's address, 0x01.
    void nameEdits_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("value");
        QTest::newRow("emptied entry goes") << 0 << "" << QStringList() << QString();
        QTest::newRow("emptied placeholder stays") << 1 << "" << QStringList({"ACC"}) << QString();
        QTest::newRow("named placeholder") << 1 << "TIMER" << QStringList({"ACC", "TIMER"}) << "07";
        QTest::newRow("renamed entry") << 0 << "TIMER" << QStringList({"TIMER"}) << "07";
    }

    void nameEdits()
    {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        QFETCH(QString, value);
        WatchPane watch;
        watch.show();
        // The stop comes before the entries, so a name added or changed later has to take its
        // value from the stop the pane remembers, without another evaluate.
        watch.evaluate(stopAt(chip_, assemblyProgram(), {{0x05, 0x42}, {0x01, 0x07}}));
        watch.addWatch("ACC");

        typeInto(watch, watch.topLevelItem(row), 0, typed);
        QCOMPARE(watch.names(), names);
        QCOMPARE(watch.topLevelItemCount(), names.size() + 1);
        // The index after the last name is the placeholder, which must be blank again even when it
        // has just been given a name.
        QCOMPARE(watch.topLevelItem(names.size())->text(0), QString());
        if (!value.isEmpty()) {
            QCOMPARE(watch.topLevelItem(row)->text(valueColumn), value);
            // A value shown for the first time under a name counts as changed.
            QCOMPARE(watch.topLevelItem(row)->foreground(valueColumn).color(), red);
        }
    }

    // Names are tried as a register, then as a symbol, then as a hexadecimal address. FLAGS gives
    // 05 from the register at 0x03, not 99 from the symbol "flags" at 0x10. "Count" finds "count"
    // in spite of its capital. 1FF is a valid number but past the 256 bytes, so it ends as
    // unknown, while FAR is a known register without a byte to show, so its cell stays empty.
    void watchValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("register before symbol") << "FLAGS" << "05";
        QTest::newRow("symbol") << "Count" << "33";
        QTest::newRow("hexadecimal address") << "1A" << "77";
        QTest::newRow("address beyond RAM") << "1FF" << "Unknown symbols";
        QTest::newRow("unknown name") << "nothing" << "Unknown symbols";
        QTest::newRow("register beyond RAM keeps its cell") << "FAR" << "";
    }

    void watchValues()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        const StopView stop = stopAt(chip_, assemblyProgram(), {{0x03, 0x05}, {0x10, 0x99}, {0x20, 0x33}, {0x1A, 0x77}});
        WatchPane watch;
        watch.evaluate(stop);
        watch.addWatch(name);
        QTreeWidgetItem* row = watch.topLevelItem(0);
        QCOMPARE(row->text(valueColumn), value);
        // The first result is red, the "Unknown symbols" text included; an empty cell has nothing
        // to mark.
        QCOMPARE(row->foreground(valueColumn).color(), value.isEmpty() ? black : red);
        // Evaluating the same stop again changes no value, so the red must go. The row pointer is
        // used again afterwards, which requires evaluate to update rows in place rather than
        // rebuild them.
        watch.evaluate(stop);
        QCOMPARE(row->text(valueColumn), value);
        QCOMPARE(row->foreground(valueColumn).color(), black);
    }

    void valueEditsAskForTheWrite()
    {
        WatchPane watch;
        watch.show();
        watch.evaluate(stopAt(chip_, assemblyProgram(), {{0x05, 0x42}}));
        watch.addWatch("ACC");
        QSignalSpy edited(&watch, &WatchPane::valueEdited);

        // As in the registers pane, the typed text goes out unchecked and the cell keeps the
        // stop's value, 42.
        typeInto(watch, watch.topLevelItem(0), valueColumn, "ABC");
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0), QVariantList({"ACC", "ABC"}));
        QCOMPARE(watch.topLevelItem(0)->text(valueColumn), QString("42"));

        // The placeholder's Value cell names a new entry instead.
        typeInto(watch, watch.topLevelItem(1), valueColumn, "TIMER");
        // Still one signal: text typed into the placeholder is a name, not a value to write.
        QCOMPARE(edited.count(), 1);
        QCOMPARE(watch.names(), QStringList({"ACC", "TIMER"}));
    }

    void draggedNamesBecomeWatches()
    {
        const StopView stop = stopAt(chip_, assemblyProgram(), {{0x03, 0x05}, {0x20, 0x33}});
        RegistersPane registers;
        registers.rebuild(chip_);
        registers.refresh(stop);
        VariablesPane variables;
        variables.rebuild(*cProgram());
        WatchPane watch;
        // Evaluated before the drops, so that a dropped name shows its value at once.
        watch.evaluate(stop);

        // mimeData hands over a new object that the caller must delete, hence the unique_ptr. A
        // bit is dragged under its own name, without its register's.
        const std::unique_ptr<QMimeData> bitName(registers.mimeData({registers.topLevelItem(2)->child(1)}));
        QCOMPARE(bitName->text(), QString("ZR"));
        const std::unique_ptr<QMimeData> variableName(variables.mimeData({variables.topLevelItem(0)}));
        QCOMPARE(variableName->text(), QString("counter"));

        const std::unique_ptr<QMimeData> registerName(registers.mimeData({registers.topLevelItem(2)}));
        QVERIFY(dragOnto(watch, *registerName));
        QCOMPARE(watch.names(), QStringList({"FLAGS"}));
        // Both panes read the same byte of the same stop, so their texts must agree: 05.
        QCOMPARE(watch.topLevelItem(0)->text(valueColumn), registers.topLevelItem(2)->text(valueColumn));

        // An editor's selection, with the spaces around it.
        QMimeData selection;
        // The surrounding blanks must be trimmed, or the name would match no symbol and the entry
        // would not read "count".
        selection.setText("  count \n");
        QVERIFY(dragOnto(watch, selection));
        QCOMPARE(watch.names(), QStringList({"FLAGS", "count"}));
        QCOMPARE(watch.topLevelItem(1)->text(valueColumn), QString("33"));

        // Files are the window's to open.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile("/tmp/a.asm")});
        // The drag has to be refused on entering, so that it stays available to the window around
        // the pane.
        QVERIFY(!dragOnto(watch, files));
        QCOMPARE(watch.names().size(), 2);
    }
};

// Supplies a main with a QApplication, which widgets need, and runs the private slots; a slot
// ending in _data fills the table for its namesake. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(DebugReportPanesTest)
#include "DebugReportPanesTest.moc"
