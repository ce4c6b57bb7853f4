// The disassembly pane over a small program of a class-54 chip with a
// two-word long jump, a source file for some of its lines and a missing
// include for another: the rows, the next-instruction mark, the
// breakpoint marks and F9.
#include "isa/Disassembler.h"
#include "support/TempFolder.h"
#include "ui/debug/DisassemblyPane.h"

#include <QAction>
#include <QListView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using namespace lumo;
using lumo::ui::debug::DisassemblyPane;
using lumo::ui::debug::StopView;

namespace {

// Encodes one instruction as program words. The set must have the operation in the given shape,
// since the results of both lookups are used directly.
std::vector<std::uint16_t> encoded(const isa::InstructionSet& set, isa::Op op, isa::Shape shape,
                                   std::vector<std::int32_t> operands = {})
{
    const isa::Form* form = set.find(op)->form(shape);
    const std::uint32_t code = isa::encode(*form, operands);
    // A two-word code has its first word in the upper half: 0xAAAABBBB gives 0xAAAA, then 0xBBBB.
    if (form->words == 2)
        return {static_cast<std::uint16_t>(code >> 16), static_cast<std::uint16_t>(code & 0xFFFF)};
    return {static_cast<std::uint16_t>(code)};
}

// The rows the pane's list shows, in one role.
QStringList rowTexts(DisassemblyPane& pane, int role = Qt::DisplayRole)
{
    const QAbstractItemModel* model = pane.findChild<QListView*>()->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, 0).data(role).toString();
    return texts;
}

// Marks are read from each row's accessible description, which puts them into words, so the tests
// need not compare pixels. The search is for a part of the text, as a row can carry more than one
// mark.
QList<int> rowsMarked(DisassemblyPane& pane, const QString& mark)
{
    const QStringList descriptions = rowTexts(pane, Qt::AccessibleDescriptionRole);
    QList<int> rows;
    for (int row = 0; row < descriptions.size(); ++row) {
        if (descriptions[row].contains(mark))
            rows << row;
    }
    return rows;
}

// Gives -1 when the list has no current row, as the row of an invalid index is -1.
int currentRow(DisassemblyPane& pane)
{
    return pane.findChild<QListView*>()->currentIndex().row();
}

} // namespace

// The tests share one program, built once in initTestCase and not changed afterwards; each test
// makes its own pane.
class DisassemblyPaneTest : public QObject {
    Q_OBJECT

    test::TempFolder folder_;
    // Stops and the program point to this member, so it has to live as long as they do.
    ChipRecord chip_;
    std::shared_ptr<const ProgramDatabase> program_;
    std::vector<std::uint16_t> romWords_;

    // A stop with just what this pane needs: the chip, the program and the choice of mnemonics.
    // The program pointer is the same on each call, which rowsAreBuiltOncePerProgram relies on.
    StopView stop(bool previousSet = false) const
    {
        StopView view;
        view.chip = &chip_;
        view.program = program_;
        view.previousInstructionSet = previousSet;
        return view;
    }

private slots:
    void initTestCase()
    {
        chip_.Name = "TEST54";
        chip_.Class = 54;
        chip_.SubClass = 1;
        // Counted in words, and equal to what the code below fills; the image's ninth word lies
        // beyond it.
        chip_.RomSize = 8;
        const isa::InstructionSet& set = *isa::instructionSet(chip_.Class, chip_.SubClass);
        using isa::Op;
        using isa::Shape;
        // 0 sleep, 1 mov a,@0x12, 2-3 ljmp 0x0005, 4 clear watchdog, 5-7 nop;
        // then one option word, which is not code.
        for (const auto& words : {encoded(set, Op::sleep, Shape::none), encoded(set, Op::move, Shape::accImm, {0x12}),
                                  encoded(set, Op::longJump, Shape::address, {5}),
                                  encoded(set, Op::clearWatchdog, Shape::none), encoded(set, Op::noOperation, Shape::none),
                                  encoded(set, Op::noOperation, Shape::none),
                                  encoded(set, Op::noOperation, Shape::none)})
            romWords_.insert(romWords_.end(), words.begin(), words.end());
        // Seven instructions make eight words, because the long jump takes two. The addresses and
        // row numbers in the later tables rest on this.
        QCOMPARE(romWords_.size(), std::size_t{8});

        ProgramDatabase program;
        program.valid = true;
        program.chip = &chip_;
        // The image stores each word low byte first.
        for (const std::uint16_t word : romWords_) {
            program.image.push_back(static_cast<std::uint8_t>(word & 0xFF));
            program.image.push_back(static_cast<std::uint8_t>(word >> 8));
        }
        // The option word 0x1234, also low byte first. It makes the image longer than the program
        // memory, and no row may appear for it.
        program.image.insert(program.image.end(), {0x34, 0x12});
        // The source mixes a tab, leading spaces and a CRLF line end, none of which may reach the
        // rows. gone.inc is named but not written, so its row can show only the file name and line
        // number. In addressLines, each pair is an index into these files and a line counted from
        // 1.
        program.files = {folder_.write("main.asm", "; a test\n"
                                                   "start:  sleep\r\n"
                                                   "\tmov a,@0x12\n"
                                                   "        ljmp done\n")
                             .string(),
                         (folder_ / "gone.inc").string()};
        // Address 4 has no line; the include's line 7 gave two words.
        program.addressLines = {{0, 2}, {0, 3}, {0, 4}, {0, 4}, {}, {1, 7}, {1, 7}, {}};
        program_ = std::make_shared<const ProgramDatabase>(std::move(program));
    }

    // Every instruction row is the disassembler's line at its address; the
    // source rows stand above the first instruction of their line.
    void rowsShowSourceAboveItsCode_data()
    {
        QTest::addColumn<bool>("previousSet");
        QTest::newRow("current mnemonics") << false;
        QTest::newRow("previous mnemonics") << true;
    }

    void rowsShowSourceAboveItsCode()
    {
        QFETCH(bool, previousSet);
        DisassemblyPane pane;
        pane.setProgram(stop(previousSet));

        const isa::InstructionSet& set = *isa::instructionSet(chip_.Class, chip_.SubClass);
        const std::vector<isa::DisassembledLine> lines = isa::disassemble(set, romWords_, previousSet);
        // Eight words but seven lines: address 3 is the second word of the jump and gets no line
        // of its own.
        QCOMPARE(lines.size(), std::size_t{7});
        // Address, the words in a column wide enough for two, the text.
        const auto instruction = [&](std::size_t at) {
            // The words are padded on the right to nine characters, the width of two four-digit
            // words and a space, so the texts line up after one word or two.
            const isa::DisassembledLine& line = lines[at];
            QStringList words;
            for (const std::uint16_t word : line.words)
                words << QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0')).toUpper();
            return QStringLiteral("%1  %2  %3")
                .arg(line.address, 4, 16, QLatin1Char('0'))
                .arg(words.join(QLatin1Char(' ')), -9)
                .arg(QString::fromStdString(line.text));
        };
        // The later tables count rows by this list: the instructions at addresses 0, 1, 2, 4, 5, 6
        // and 7 are rows 1, 3, 5, 6, 8, 9 and 10, and rows 0, 2, 4 and 7 are source lines. Address
        // 4 has no source row, and the include's line stands once above its two instructions.
        const QStringList expected{
            QStringLiteral("main.asm:2  start:  sleep"), instruction(0),
            QStringLiteral("main.asm:3  mov a,@0x12"),   instruction(1),
            QStringLiteral("main.asm:4  ljmp done"),     instruction(2),
            instruction(3),
            QStringLiteral("gone.inc:7"),                instruction(4),
            instruction(5),
            instruction(6),
        };
        QCOMPARE(rowTexts(pane), expected);
    }

    // The window gives the pane the stop's program at every stop; only a
    // new build or another mnemonic set builds the rows again, so the
    // user's row stays.
    void rowsAreBuiltOncePerProgram_data()
    {
        QTest::addColumn<bool>("newBuild");
        QTest::addColumn<bool>("previousSet");
        QTest::addColumn<int>("currentRow");

        // Row 5 stays current if the rows are kept; -1 shows that they were built again, which
        // drops the current row.
        QTest::newRow("same program") << false << false << 5;
        QTest::newRow("new build") << true << false << -1;
        QTest::newRow("other mnemonic set") << false << true << -1;
    }

    void rowsAreBuiltOncePerProgram()
    {
        QFETCH(bool, newBuild);
        QFETCH(bool, previousSet);
        QFETCH(int, currentRow);

        DisassemblyPane pane;
        pane.setProgram(stop());
        auto* list = pane.findChild<QListView*>();
        list->setCurrentIndex(list->model()->index(5, 0));

        StopView next = stop(previousSet);
        // The copy has the same content at another address, so a new build is told by the program
        // object, not by comparing what is in it.
        if (newBuild)
            next.program = std::make_shared<const ProgramDatabase>(*program_);
        pane.setProgram(next);
        // The local variable hides the helper of the same name, hence the leading colons.
        QCOMPARE(::currentRow(pane), currentRow);
    }

    void pcMarksItsRow_data()
    {
        QTest::addColumn<QList<int>>("pcs");
        QTest::addColumn<QList<int>>("markedRows");
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<quint32>("currentAddress");

        // The program counters are set one after another, and the columns describe the state after
        // the last. PC 3 is inside the long jump, so row 5 is marked and the current address is 2,
        // where the jump starts. PC 200 matches no row: the mark disappears, but the current row
        // stays where PC 0 put it.
        QTest::newRow("first instruction, under its source") << QList<int>{0} << QList<int>{1} << 1 << quint32{0};
        QTest::newRow("second word of a long jump") << QList<int>{3} << QList<int>{5} << 5 << quint32{2};
        QTest::newRow("the mark moves on") << QList<int>{0, 6} << QList<int>{9} << 9 << quint32{6};
        QTest::newRow("outside the program memory") << QList<int>{0, 200} << QList<int>{} << 1 << quint32{0};
    }

    void pcMarksItsRow()
    {
        QFETCH(QList<int>, pcs);
        QFETCH(QList<int>, markedRows);
        QFETCH(int, currentRow);
        QFETCH(quint32, currentAddress);

        DisassemblyPane pane;
        pane.setProgram(stop());
        for (const int pc : pcs)
            pane.setPc(static_cast<quint16>(pc));

        QCOMPARE(rowsMarked(pane, QStringLiteral("next instruction")), markedRows);
        QCOMPARE(::currentRow(pane), currentRow);
        QCOMPARE(pane.currentAddress(), std::optional<quint32>{currentAddress});
    }

    void breakpointsMarkTheirRows_data()
    {
        QTest::addColumn<QList<quint32>>("addresses");
        QTest::addColumn<bool>("newBuild");
        QTest::addColumn<QList<int>>("markedRows");

        // Address 3 marks the jump that contains it, row 5. Address 7 is the last program word,
        // row 10, while 300 has no row and is passed over.
        QTest::newRow("instructions") << QList<quint32>{0, 4} << false << QList<int>{1, 6};
        QTest::newRow("second word of a long jump") << QList<quint32>{3} << false << QList<int>{5};
        QTest::newRow("none left") << QList<quint32>{} << false << QList<int>{};
        QTest::newRow("outside the program memory") << QList<quint32>{7, 300} << false << QList<int>{10};
        QTest::newRow("kept across a new build") << QList<quint32>{0, 4} << true << QList<int>{1, 6};
    }

    void breakpointsMarkTheirRows()
    {
        QFETCH(QList<quint32>, addresses);
        QFETCH(bool, newBuild);
        QFETCH(QList<int>, markedRows);

        DisassemblyPane pane;
        pane.setProgram(stop());
        // The set replaces the one before.
        pane.setBreakpoints({5});
        // Address 5 is row 8, which is in none of the expected lists, so a mark left over from the
        // first set would fail each case.
        pane.setBreakpoints(QSet<quint32>(addresses.begin(), addresses.end()));
        if (newBuild) {
            StopView rebuilt = stop();
            // The rows are built anew for this program, so the pane has to remember the
            // breakpoints and mark them again without another setBreakpoints.
            rebuilt.program = std::make_shared<const ProgramDatabase>(*program_);
            pane.setProgram(rebuilt);
        }
        QCOMPARE(rowsMarked(pane, QStringLiteral("breakpoint")), markedRows);
    }

    // F9 asks for the breakpoint of the current row, ahead of a window
    // shortcut on the same key.
    void f9TogglesTheCurrentRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<quint32>("address");

        // Row 6 is the instruction at 4, which has no source line. Row 9 is the second instruction
        // of the include's line and must give its own address, 6, not the line's first. Row 7 is
        // that source line itself and stands for the code below it, address 5.
        QTest::newRow("instruction row") << 6 << quint32{4};
        QTest::newRow("second instruction of a line") << 9 << quint32{6};
        QTest::newRow("source row takes the code under it") << 7 << quint32{5};
    }

    void f9TogglesTheCurrentRow()
    {
        QFETCH(int, row);
        QFETCH(quint32, address);

        QWidget window;
        QAction windowToggle(&window);
        // Qt tries shortcuts before a key press reaches the focused widget, unless the widget
        // claims the key first. This action would take F9 if the pane did not claim it.
        windowToggle.setShortcut(Qt::Key_F9);
        window.addAction(&windowToggle);
        QSignalSpy windowToggled(&windowToggle, &QAction::triggered);
        // Declared after the window, so it is destroyed first and the window does not delete it as
        // a child.
        DisassemblyPane pane(&window);
        pane.setProgram(stop());
        window.show();
        // The shortcut of a window that is not showing cannot fire, and the zero count at the end
        // would then prove nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* list = pane.findChild<QListView*>();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(row, 0));

        QSignalSpy requested(&pane, &DisassemblyPane::toggleBreakpointRequested);
        QTest::keyClick(list, Qt::Key_F9);
        // Exactly one request: a second for the same key press would toggle the breakpoint back.
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().value<quint32>(), address);
        QCOMPARE(windowToggled.count(), 0);
    }
};

QTEST_MAIN(DisassemblyPaneTest)
#include "DisassemblyPaneTest.moc"
