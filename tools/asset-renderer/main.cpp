// Renders one SVG picture to a PNG of a given pixel size at build time.
//
// Usage: fwup-asset-renderer [--font FONT_FILE]... SOURCE.svg WIDTH HEIGHT TARGET.png
//
// The picture keeps its aspect ratio: it is scaled to cover the whole target and centred, so a source whose shape
// differs from the target loses equal strips at two opposite edges. Fonts given with --font are registered before
// rendering, so texts in the picture are set in them whatever the machine has installed.

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>

namespace {

int fail(const QString& message)
{
    QTextStream(stderr) << "fwup-asset-renderer: " << message << '\n';
    return 1;
}

QRectF coveringBounds(const QSizeF& source, const QSize& target)
{
    const qreal scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF scaled = source * scale;
    return QRectF(QPointF((target.width() - scaled.width()) / 2, (target.height() - scaled.height()) / 2), scaled);
}

} // namespace

int main(int argc, char** argv)
{
    // Rendering needs a GUI application for the fonts, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    QStringList arguments = application.arguments().mid(1);
    while (arguments.size() >= 2 && arguments.first() == QLatin1String("--font")) {
        const QString fontFile = arguments.at(1);
        if (QFontDatabase::addApplicationFont(fontFile) < 0)
            return fail(QStringLiteral("cannot load the font %1").arg(fontFile));
        arguments = arguments.mid(2);
    }
    if (arguments.size() != 4)
        return fail(QStringLiteral("usage: fwup-asset-renderer [--font FONT_FILE]... SOURCE.svg WIDTH HEIGHT TARGET.png"));

    const QString& source = arguments.at(0);
    bool widthOk = false;
    bool heightOk = false;
    const QSize size(arguments.at(1).toInt(&widthOk), arguments.at(2).toInt(&heightOk));
    const QString& target = arguments.at(3);
    if (!widthOk || !heightOk || size.width() <= 0 || size.height() <= 0)
        return fail(QStringLiteral("bad pixel size %1 x %2").arg(arguments.at(1), arguments.at(2)));

    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return fail(QStringLiteral("cannot read the picture %1").arg(source));
    const QSizeF viewBox = renderer.viewBoxF().size();
    if (viewBox.isEmpty())
        return fail(QStringLiteral("the picture %1 has no size").arg(source));

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, coveringBounds(viewBox, size));
    }
    if (!image.save(target, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}
