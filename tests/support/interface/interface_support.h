#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace fwup::test {

// Registers the five compiled-in fonts as the main window does; false when one of them cannot be registered.
bool registerInterfaceFonts();

// The application style sheet with its placeholder filled with the background picture, as the main window sets it
// on its root frame.
QString applicationStyleSheet();

// Renders the widget (polishing it first) into an image.
QImage renderWidget(QWidget& widget);

// Writes the widget's picture to "<folder>/<name>.png" when FWUP_UI_PICTURE_DIR names a folder, so that a person
// can look at what the tests render; does nothing otherwise. Returns false only when a picture could not be written.
bool savePictureIfAsked(QWidget& widget, const QString& name);

// Whether some pixel of the image is within tolerance of the colour in each channel.
bool containsColour(const QImage& image, const QColor& colour, int tolerance = 8);

} // namespace fwup::test
