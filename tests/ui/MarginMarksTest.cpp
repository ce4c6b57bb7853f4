// The editor's margin marks at the screen's pixel ratio (the test runs at
// 1, 1.5 and 2 through QT_SCALE_FACTOR): each mark is drawn on its own
// line, at its size in points, from pixels of that ratio.
#include "ui/SourceEditor.h"

#include <QImage>
#include <QtTest>

using namespace lumo;

// The icons are compiled into the window's library.
static void registerIcons()
{
    Q_INIT_RESOURCE(icons);
}

class MarginMarksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerIcons(); }

    void marksSitOnTheirLines()
    {
        ui::SourceEditor editor;
        QString text;
        for (int line = 1; line <= 12; ++line)
            text += QStringLiteral("            nop\n");
        editor.setText(text);
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const qreal ratio = editor.devicePixelRatioF();
        const QString expectedRatio = qEnvironmentVariable("EXPECTED_RATIO", QStringLiteral("1"));
        QCOMPARE(ratio, expectedRatio.toDouble());

        const struct {
            int row;
            void (ui::SourceEditor::*mark)(int);
            bool (*colour)(QRgb);
        } cases[] = {
            // The breakpoint's red disc, the bookmark's amber flag.
            {3, &ui::SourceEditor::toggleBreakpoint, [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 110 && qBlue(c) < 110; }},
            {8, &ui::SourceEditor::toggleBookmark, [](QRgb c) { return qRed(c) > 180 && qGreen(c) > 120 && qBlue(c) < 90; }},
        };
        for (const auto& c : cases) {
            (editor.*c.mark)(c.row);
            QApplication::processEvents();
            const QImage picture = editor.viewport()->grab().toImage();
            // The symbol margin follows the line numbers.
            const int left = editor.marginWidth(0);
            const int right = left + editor.marginWidth(1);
            int top = picture.height();
            int bottom = -1;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = qRound(left * ratio); x < qRound(right * ratio); ++x) {
                    if (c.colour(picture.pixel(x, y))) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            QVERIFY2(bottom >= 0, qPrintable(QStringLiteral("no mark on row %1").arg(c.row)));
            const long start = editor.positionFromLineIndex(c.row - 1, 0);
            const int lineTop = static_cast<int>(editor.SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, start));
            const int lineHeight = static_cast<int>(editor.SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, c.row - 1));
            const double middle = (top + bottom) / 2.0 / ratio;
            QVERIFY2(middle > lineTop && middle < lineTop + lineHeight,
                     qPrintable(QStringLiteral("row %1: mark %2-%3, line %4+%5")
                                    .arg(c.row).arg(top / ratio).arg(bottom / ratio).arg(lineTop).arg(lineHeight)));
            // Drawn at its size in points: about 14, never twice that.
            const double height = (bottom - top + 1) / ratio;
            QVERIFY2(height >= 6 && height <= 15, qPrintable(QString::number(height)));
        }
    }
};

QTEST_MAIN(MarginMarksTest)
#include "MarginMarksTest.moc"
