// vox_iconrender SOURCE_DIR OUTPUT_DIR QRC_FILE NAME.svg...
//
// Renders each SVG picture NAME.svg of SOURCE_DIR at the pixel size its
// width and height give into OUTPUT_DIR/NAME.png and, for every picture
// outside the cursors/ folder, at twice that size into NAME@2x.png (rich
// texts name that file on screens of device pixel ratio 2). Writes a resource
// list that puts every PNG under the ":/UI" prefix by its name. Fails, naming
// the file, on a picture that does not parse, has no size or cannot be written.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool render(const QString &svgPath, const QString &pngPath, int scale)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "vox_iconrender: %s is not a valid SVG picture\n", qPrintable(svgPath));
        return false;
    }
    const QSize size = renderer.defaultSize() * scale;
    if (size.isEmpty() || size.width() > 1024 || size.height() > 1024) {
        std::fprintf(stderr, "vox_iconrender: %s has no usable size\n", qPrintable(svgPath));
        return false;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    if (!image.convertToFormat(QImage::Format_ARGB32).save(pngPath, "PNG")) {
        std::fprintf(stderr, "vox_iconrender: cannot write %s\n", qPrintable(pngPath));
        return false;
    }
    return true;
}

QString xmlEscaped(QString s) { return s.toHtmlEscaped(); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: vox_iconrender SOURCE_DIR OUTPUT_DIR QRC_FILE NAME.svg...\n");
        return 2;
    }
    const QDir source(args.at(1));
    const QDir output(args.at(2));
    QString qrc = QStringLiteral("<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/UI\">\n");
    for (int i = 4; i < args.size(); ++i) {
        const QString name = args.at(i);
        if (!name.endsWith(QLatin1String(".svg"))) {
            std::fprintf(stderr, "vox_iconrender: %s is not an .svg file\n", qPrintable(name));
            return 1;
        }
        const QString stem = name.left(name.size() - 4);
        const bool cursor = stem.startsWith(QLatin1String("cursors/"));
        for (int scale : {1, 2}) {
            if (scale == 2 && cursor)
                continue;
            const QString alias = stem + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            const QString png = output.filePath(alias);
            if (!render(source.filePath(name), png, scale))
                return 1;
            qrc += QStringLiteral("  <file alias=\"%1\">%2</file>\n").arg(xmlEscaped(alias), xmlEscaped(png));
        }
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    QSaveFile file(args.at(3));
    if (!file.open(QIODevice::WriteOnly) || file.write(qrc.toUtf8()) < 0 || !file.flush() || !file.commit()) {
        std::fprintf(stderr, "vox_iconrender: cannot write %s\n", qPrintable(args.at(3)));
        return 1;
    }
    return 0;
}
