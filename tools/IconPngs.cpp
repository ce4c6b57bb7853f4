// Renders the application icon at the hicolor theme's sizes.
//   lumo_icon_pngs ICON.svg OUTPUT_FOLDER
// writes OUTPUT_FOLDER/SIZExSIZE/apps/NAME.png for each size, NAME being the
// icon file's name without its extension.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: lumo_icon_pngs ICON.svg OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).completeBaseName();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // The SVG image plugin draws the picture at the size asked for.
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "lumo_icon_pngs: cannot read %s: %s\n", argv[1], qPrintable(reader.errorString()));
            return 1;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        QDir().mkpath(folder);
        if (!image.save(folder + '/' + name + ".png")) {
            std::fprintf(stderr, "lumo_icon_pngs: cannot write in %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
