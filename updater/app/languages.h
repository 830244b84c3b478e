#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

class QTranslator;

namespace fwup {
class MainWindow;
}

// One interface language: its two-letter code and its name in that language (UTF-8).
struct Translation
{
    const char* code;
    const char* nativeName;
};

// The offered languages, in the order the language menu lists them.
const std::array<Translation, 6>& languageTable();

// The code to load at start-up: the stored "language" setting whatever it holds, else the first
// preferred system language whose first two characters are a code of the table, else "en".
QString startupLanguageCode(const QVariant& storedLanguage, const QStringList& preferredLanguages);

// Loads the translation of a code of the table; any other code changes nothing.
void loadLanguage(const QString& code, QTranslator* translator, fwup::MainWindow* window);

// Offers every language of the table in the window's language menu.
void addLanguagesTo(fwup::MainWindow* window);

// Start-up: loads the language of the settings or of the system.
void loadStartupLanguage(QTranslator* translator, fwup::MainWindow* window);

// Saves the pictures of one language, then moves on to the next one.
void screenshotStep(fwup::MainWindow* window, QTranslator* translator, const Translation* entry);

// The screenshot run of "--ss-for-marketing": every page in every language, from the event loop.
void startScreenshotRun(fwup::MainWindow* window, QTranslator* translator);

namespace fwup {

// Saves every page of the window as "tqo_<code>_<page>.png" in the current directory.
void takePageScreenshots(const char* languageCode, MainWindow* window);

} // namespace fwup
