// The memory panes' hex view driven by keys and mouse, offscreen: what a
// screen reader reads of its rows, the place it keeps across refreshes,
// typing, Enter, the read-only ROM view and the capacity cut.
#include "ui/debug/HexView.h"

#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <utility>

using lumo::ui::debug::HexView;

namespace {

// Gives the byte at each index the value of that index, so a byte that has moved shows up in a
// comparison. The cast keeps the low eight bits: index 255 holds 0xFF and index 256 starts again
// at 0x00.
QByteArray counting(int length)
{
    QByteArray bytes(length, '\0');
    for (int index = 0; index < length; ++index)
        bytes[index] = static_cast<char>(index);
    return bytes;
}

// Reads the view the way a screen reader does, through its accessible Value text, one row of the
// pane per line. The interface pointer is used unchecked, so the view must have an accessible
// interface.
QStringList accessibleRows(HexView& view)
{
    return QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Value).split(QLatin1Char('\n'));
}

using Selection = std::pair<int, int>;

} // namespace

// Qt Test runs each slot once for every row its `_data` partner adds. The slots build a new
// HexView each time, so no caret, selection or capacity carries over from one row to the next.
class HexViewTest : public QObject {
    Q_OBJECT

private slots:
    void rowsReadAsText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("firstAddress");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("description");

        // The 8 + 5 + 3 bytes make two full rows, the second at 0x10 + 8 = 0x18. In the text
        // column 0x22 to 0x77 print as themselves, while 0x00, 0x11, 0x7F, 0x80 and 0xFF become
        // dots.
        QTest::newRow("RAM window from 0x10")
            << QByteArray::fromHex("0011223344556677") + QByteArray("Hello") + QByteArray::fromHex("7F80FF")
            << quint32{0x10}
            << QStringList{QStringLiteral("0010: 00 11 22 33 44 55 66 77  ..\"3DUfw"),
                           QStringLiteral("0018: 48 65 6C 6C 6F 7F 80 FF  Hello...")}
            << QStringLiteral("16 bytes from 0x0010, caret at 0x0010");
        // The last row lacks four bytes at three characters each, so 12 spaces of padding and the
        // usual two of separation give the 14 that put its text under the text of the row above.
        QTest::newRow("short last row keeps the ASCII column")
            << QByteArray("0123456789AB") << quint32{0}
            << QStringList{QStringLiteral("0000: 30 31 32 33 34 35 36 37  01234567"),
                           QStringLiteral("0008: 38 39 41 42") + QString(14, QLatin1Char(' ')) + QStringLiteral("89AB")}
            << QStringLiteral("12 bytes from 0x0000, caret at 0x0000");
        // The second row starts at 0xFFF8 + 8 = 0x10000, which needs five digits, so the first row
        // is padded to five as well. The description still writes its addresses with four.
        QTest::newRow("addresses past 0xFFFF widen the column")
            << QByteArray(16, '\x20') << quint32{0xFFF8}
            << QStringList{QStringLiteral("0FFF8: 20 20 20 20 20 20 20 20          "),
                           QStringLiteral("10000: 20 20 20 20 20 20 20 20          ")}
            << QStringLiteral("16 bytes from 0xFFF8, caret at 0xFFF8");
    }

    void rowsReadAsText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, firstAddress);
        QFETCH(QStringList, rows);
        QFETCH(QString, description);

        HexView view;
        view.setAccessibleName(QStringLiteral("RAM B0"));
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setData(bytes, firstAddress);

        QCOMPARE(accessibleRows(view), rows);
        // Qt owns the interface, so the test must not delete it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("RAM B0"));
        QCOMPARE(accessible->text(QAccessible::Description), description);
    }

    // A refresh at a stop replaces the bytes; the user's place stays,
    // moved back only where the new data is shorter.
    void refreshKeepsThePlace_data()
    {
        QTest::addColumn<int>("newLength");
        QTest::addColumn<int>("scroll");
        // A pair holds the index of the first selected byte and the number of bytes. With a count
        // of 0 nothing is selected and the index is the caret's.
        QTest::addColumn<Selection>("selection");

        QTest::newRow("same length") << 256 << 10 << Selection{18, 3};
        QTest::newRow("shorter, place still inside") << 128 << 10 << Selection{18, 3};
        // 24 bytes fill three rows, which leaves nothing to scroll, but bytes 18 to 20 still exist
        // and stay selected.
        QTest::newRow("shorter than the scroll position") << 24 << 0 << Selection{18, 3};
        // The last index is now 19, so of bytes 18 to 20 two remain.
        QTest::newRow("ends inside the selection") << 20 << 0 << Selection{18, 2};
        // None of the selected bytes is left: the selection collapses to a caret on the last byte,
        // 7.
        QTest::newRow("ends before the selection") << 8 << 0 << Selection{7, 0};
    }

    void refreshKeepsThePlace()
    {
        QFETCH(int, newLength);
        QFETCH(int, scroll);
        QFETCH(Selection, selection);

        HexView view;
        view.resize(400, 90);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setData(QByteArray(256, '\0'), 0x10);
        // Bytes 18..20 selected, then the rows scrolled away from them.
        QTest::keyClick(&view, Qt::Key_Down);
        // The caret goes 0, 8, 16 by rows, then 17, 18 by bytes. The shifted moves that follow
        // extend the selection from there.
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Right);
        for (int step = 0; step < 3; ++step)
            QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        // The 128-byte case has 16 rows and expects to stay at row 10, which is possible only if
        // at most 16 - 10 = 6 rows make a page. A font that fits more rows would otherwise look
        // like a lost scroll position.
        QVERIFY2(view.verticalScrollBar()->pageStep() <= 6, "the view must show fewer rows than the case scrolls");
        // The scroll bar counts rows. Row 10 leaves the selection in row 2 out of sight, so a
        // refresh that scrolled back to the caret would be noticed.
        view.verticalScrollBar()->setValue(10);

        view.setData(counting(newLength), 0x10);

        QCOMPARE(view.verticalScrollBar()->value(), scroll);
        QCOMPARE(view.selection(), selection);
        // The accessible text starts at the top visible row, not at the start of the data:
        // scrolled by 10 it begins at 0x10 + 10 * 8 = 0x60, read as "0060:".
        QVERIFY(accessibleRows(view).first().startsWith(QStringLiteral("%1:").arg(0x10 + scroll * 8, 4, 16, QLatin1Char('0')).toUpper()));
    }

    void keysMoveAndSelect_data()
    {
        QTest::addColumn<QTestEventList>("keys");
        QTest::addColumn<Selection>("selection");

        QTestEventList right3;
        for (int step = 0; step < 3; ++step)
            right3.addKeyClick(Qt::Key_Right);
        // Takes the list by value and returns the longer copy, so `right3` can begin several cases
        // without collecting their keys.
        const auto with = [](QTestEventList keys, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            keys.addKeyClick(key, modifiers);
            return keys;
        };

        QTest::newRow("right") << with({}, Qt::Key_Right) << Selection{1, 0};
        QTest::newRow("down a row") << with({}, Qt::Key_Down) << Selection{8, 0};
        QTest::newRow("left at the start stays") << with({}, Qt::Key_Left) << Selection{0, 0};
        QTest::newRow("end of the row") << with({}, Qt::Key_End) << Selection{7, 0};
        // Three right and one down reach byte 11, whose row begins at 8.
        QTest::newRow("home of the row") << with(with(right3, Qt::Key_Down), Qt::Key_Home) << Selection{8, 0};
        QTest::newRow("end of the data") << with({}, Qt::Key_End, Qt::ControlModifier) << Selection{63, 0};
        QTest::newRow("down past the end stays on the last byte")
            << with(with({}, Qt::Key_End, Qt::ControlModifier), Qt::Key_Down) << Selection{63, 0};
        // The first shifted step already takes byte 0, so two steps select two bytes. The
        // selection runs between the places before bytes: from 3, one shifted step left takes byte
        // 2 and not byte 3.
        QTest::newRow("shift+right selects")
            << with(with({}, Qt::Key_Right, Qt::ShiftModifier), Qt::Key_Right, Qt::ShiftModifier) << Selection{0, 2};
        QTest::newRow("shift+left selects backwards")
            << with(right3, Qt::Key_Left, Qt::ShiftModifier) << Selection{2, 1};
        // Plain End stops on byte 7, but a shifted End has to go to the place after it, or the
        // row's last byte would be left out.
        QTest::newRow("shift+end takes the row's last byte") << with({}, Qt::Key_End, Qt::ShiftModifier)
                                                            << Selection{0, 8};
        // From byte 3 to the end of 64 bytes is 64 - 3 = 61.
        QTest::newRow("shift+ctrl+end selects to the end")
            << with(right3, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier) << Selection{3, 61};
        // The shifted step moves the caret from 3 to 4, and Down goes on from the caret, not from
        // the selection's start: 4 + 8 = 12.
        QTest::newRow("a plain move drops the selection")
            << with(with(right3, Qt::Key_Right, Qt::ShiftModifier), Qt::Key_Down) << Selection{12, 0};
    }

    void keysMoveAndSelect()
    {
        QFETCH(QTestEventList, keys);
        QFETCH(Selection, selection);

        HexView view;
        view.setData(counting(64), 0);
        keys.simulate(&view);
        QCOMPARE(view.selection(), selection);
    }

    void mouseSelects_data()
    {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("released");
        QTest::addColumn<Selection>("selection");

        // A release of -1 stands for a click: the button comes up on the pressed byte with no move
        // between.
        QTest::newRow("click places the caret") << 11 << -1 << Selection{11, 0};
        // A drag takes the bytes at both ends, 13 - 2 + 1 = 12, and gives the same pair in either
        // direction.
        QTest::newRow("drag forward") << 2 << 13 << Selection{2, 12};
        QTest::newRow("drag backward") << 13 << 2 << Selection{2, 12};
        // Press and release match those of a click. The move event between them is what turns a
        // bare caret into one selected byte.
        QTest::newRow("drag within one byte") << 5 << 5 << Selection{5, 1};
    }

    void mouseSelects()
    {
        QFETCH(int, pressed);
        QFETCH(int, released);
        QFETCH(Selection, selection);

        HexView view;
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setData(counting(64), 0);
        // Checks that `byteAt` undoes `byteRect` before the mouse is used, so that a layout error
        // is not taken for a selection error.
        QCOMPARE(view.byteAt(view.byteRect(pressed).center()), pressed);

        // In a scroll area the viewport receives the mouse events, and the byte rectangles are
        // used as positions in it.
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, view.byteRect(pressed).center());
        if (released >= 0) {
            QTest::mouseMove(view.viewport(), view.byteRect(released).center());
            QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.byteRect(released).center());
        } else {
            QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.byteRect(pressed).center());
        }
        QCOMPARE(view.selection(), selection);
    }

    void typingEditsBytes_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QTestEventList>("keys");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("caret");

        const auto typed = [](const QString& text, QTestEventList keys = {}) {
            keys.addKeyClicks(text);
            return keys;
        };
        QTestEventList toLastByte;
        toLastByte.addKeyClick(Qt::Key_End, Qt::ControlModifier);

        // Each digit replaces one nibble, the high one first: 12 becomes A2, then A5, and only
        // then does the caret move on.
        QTest::newRow("two digits fill a byte and move on") << false << typed("a5") << QByteArray::fromHex("A5345678") << 1;
        QTest::newRow("one digit fills the high nibble") << false << typed("C") << QByteArray::fromHex("C2345678") << 0;
        // After FF the third digit goes to the high nibble of the next byte, so 34 becomes 04 and
        // the caret waits there for the low one.
        QTest::newRow("the next byte continues") << false << typed("ff0") << QByteArray::fromHex("FF045678") << 1;
        // The z between the two nines does not disturb the half-typed byte: 12 becomes 92, then
        // 99.
        QTest::newRow("other letters are ignored") << false << typed("g9z9") << QByteArray::fromHex("99345678") << 1;
        // With no byte to move on to, the caret stays at 3 and the next pair starts again at the
        // high nibble, so 02 overwrites the 01 just typed.
        QTest::newRow("the last byte keeps the caret")
            << false << typed("0102", toLastByte) << QByteArray::fromHex("12345602") << 3;
        QTest::newRow("read-only view ignores typing") << true << typed("a5") << QByteArray::fromHex("12345678") << 0;
    }

    void typingEditsBytes()
    {
        QFETCH(bool, readOnly);
        QFETCH(QTestEventList, keys);
        QFETCH(QByteArray, bytes);
        QFETCH(int, caret);

        HexView view;
        view.setReadOnly(readOnly);
        view.setData(QByteArray::fromHex("12345678"), 0x10);
        keys.simulate(&view);
        QCOMPARE(view.data(), bytes);
        QCOMPARE(view.caretIndex(), caret);
        // Typing overwrites and does not insert, so the length holds in all the cases.
        QCOMPARE(view.dataLength(), 4);
    }

    void enterCommitsTheView_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("commits");

        QTest::newRow("return") << false << int{Qt::Key_Return} << 1;
        QTest::newRow("keypad enter") << false << int{Qt::Key_Enter} << 1;
        QTest::newRow("read-only view") << true << int{Qt::Key_Return} << 0;
    }

    void enterCommitsTheView()
    {
        QFETCH(bool, readOnly);
        QFETCH(int, key);
        QFETCH(int, commits);

        HexView view;
        view.setReadOnly(readOnly);
        view.setData(QByteArray(256, '\0'), 0);
        // The spy records from its creation, so it also sees what typing emits. The count of
        // exactly 1 below shows that the digits alone commit nothing.
        QSignalSpy committed(&view, &HexView::committed);
        QTest::keyClicks(&view, QStringLiteral("7e"));
        QTest::keyClick(&view, static_cast<Qt::Key>(key));

        QCOMPARE(committed.count(), commits);
        if (commits > 0) {
            QByteArray expected(256, '\0');
            expected[0] = '\x7E';
            // The signal carries the whole data, all 256 bytes, and not just the edited one.
            QCOMPARE(committed.first().first().toByteArray(), expected);
        }
    }

    void capacityCutsTheData_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("given");
        QTest::addColumn<bool>("capacitySetLater");
        QTest::addColumn<int>("held");

        QTest::newRow("RAM window within capacity") << 256 << 48 << false << 48;
        QTest::newRow("RAM cut at 256") << 256 << 300 << false << 256;
        QTest::newRow("ROM cut at 2048") << 2048 << 4096 << false << 2048;
        // Lowering the capacity must itself cut the data already held, without another `setData`.
        QTest::newRow("capacity lowered after the data") << 256 << 2048 << true << 256;
    }

    void capacityCutsTheData()
    {
        QFETCH(int, capacity);
        QFETCH(int, given);
        QFETCH(bool, capacitySetLater);
        QFETCH(int, held);

        HexView view;
        // For the later case 4096 leaves room for all 2048 bytes, so the cut can come only from
        // the second `setCapacity`.
        view.setCapacity(capacitySetLater ? 4096 : capacity);
        view.setData(counting(given), 0);
        if (capacitySetLater)
            view.setCapacity(capacity);
        QCOMPARE(view.dataLength(), held);
        // The bytes kept are those from the start, and the tail is dropped.
        QCOMPARE(view.data(), counting(given).left(held));
    }
};

// Supplies `main` with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(HexViewTest)
#include "HexViewTest.moc"
