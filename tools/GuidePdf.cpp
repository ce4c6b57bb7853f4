// Renders the user guide (Markdown) into the PDF that the Help menu opens.
//   lumo_guide_pdf GUIDE.md OUTPUT.pdf
#include <QFile>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QFileInfo>
#include <QUrl>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>

// Loads the Markdown into a text document, swaps in each picture with a size that fits the page,
// and prints the result. It returns 2 for a wrong command line and 1 when the guide or a picture
// cannot be read.
int main(int argc, char* argv[])
{
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first. The offscreen plugin lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumo_guide_pdf GUIDE.md OUTPUT.pdf\n");
        return 2;
    }
    QFile guide(QString::fromLocal8Bit(argv[1]));
    if (!guide.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "lumo_guide_pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument document;
    QFont font(QStringLiteral("Noto Sans CJK SC"), 10);
    // The list replaces the single family given above. Characters missing from the first font are
    // looked for in the next ones, which is how Chinese text gets its glyphs.
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("table { border-collapse: collapse; } th, td { padding: 3px; }"));
    // Pictures are named relative to the guide's folder; wider ones are
    // drawn at the page's width.
    const QFileInfo source(QString::fromLocal8Bit(argv[1]));
    // The trailing slash marks the path as a folder. Without it a relative name would resolve
    // against the parent folder.
    document.setBaseUrl(QUrl::fromLocalFile(source.absolutePath() + QLatin1Char('/')));
    document.setMarkdown(QString::fromUtf8(guide.readAll()));
    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setTitle(QStringLiteral("QZIDE使用说明"));
    writer.setCreator(QStringLiteral("Lumo"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // A4 is 210 mm wide, so these margins leave 174 mm, about 493 points. The text width below is
    // read from this layout, so size and margins must be set before it.
    writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    writer.setResolution(300);
    // The pictures at full resolution, each drawn no wider than the text
    // (the page's printable width in points, less the document's margin).
    const qreal textWidth = writer.pageLayout().paintRect(QPageLayout::Point).width() - 2 * document.documentMargin();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment part = fragment.fragment();
            if (!part.charFormat().isImageFormat())
                continue;
            QTextImageFormat picture = part.charFormat().toImageFormat();
            const QUrl name(picture.name());
            const QImage image(source.absolutePath() + QLatin1Char('/') + name.toString());
            // An unreadable picture ends the run before anything is printed, so no guide comes out
            // with a gap in it.
            if (image.isNull()) {
                std::fprintf(stderr, "lumo_guide_pdf: cannot read the picture %s\n", qPrintable(name.toString()));
                return 1;
            }
            // Registered under the very name the document uses, so the layout finds this image for
            // that name.
            document.addResource(QTextDocument::ImageResource, name, image);
            // With a text width of 485, a picture 1600 pixels wide at ratio 1 is drawn 485 wide,
            // and one of 300 keeps its 300. The height follows from the pixel proportions, so 1600
            // by 800 becomes 485 by 242.5.
            const qreal width = std::min<qreal>(image.width() / image.devicePixelRatio(), textWidth);
            picture.setWidth(width);
            picture.setHeight(width * image.height() / image.width());
            // The format applies to a selection, so the cursor is first placed at the fragment's
            // start and then moved to its end with the anchor kept.
            QTextCursor cursor(&document);
            cursor.setPosition(part.position());
            cursor.setPosition(part.position() + part.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
    }

    document.print(&writer);
    return 0;
}
