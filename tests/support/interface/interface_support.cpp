/*
 * Gives widget tests the application's fonts and style sheet from the Qt resources, renders
 * widgets to images and searches those images for a colour. Pictures saved for a person go through
 * renderWidget() too, so they show the same rendering that the pixel checks examine.
 */
#include "tests/support/interface/interface_support.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace fwup::test {

bool registerInterfaceFonts()
{
    const char* const fonts[] = {":/PT_Sans-Web-Regular.ttf", ":/PT_Sans-Web-Italic.ttf", ":/PT_Sans-Web-Bold.ttf",
                                 ":/PT_Sans-Web-BoldItalic.ttf", ":/PTM55FT.ttf"};
    bool registered = true;
    // The call stands before the &&, so one font that fails does not keep the later ones from
    // being registered.
    for (const char* font : fonts)
        registered = QFontDatabase::addApplicationFont(QString::fromLatin1(font)) >= 0 && registered;
    return registered;
}

QString applicationStyleSheet()
{
    QFile file(QStringLiteral(":/style_sheet.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The text ends at the first zero byte, or at the end of the file when there is none.
    const QByteArray bytes = file.readAll();
    return QString::fromLatin1(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))))
        .arg(QStringLiteral(":/BVE-Updater-BG-50pct.png"));
}

QImage renderWidget(QWidget& widget)
{
    widget.ensurePolished();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool savePictureIfAsked(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("FWUP_UI_PICTURE_DIR");
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    return renderWidget(widget).save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

bool containsColour(const QImage& image, const QColor& colour, int tolerance)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The limit is inclusive and alpha is ignored: with tolerance 8, a red of 100 matches
            // 92 to 108.
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance
                && std::abs(pixel.blue() - colour.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

} // namespace fwup::test
