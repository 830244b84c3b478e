#include "updater/app/languages.h"

#include "updater/app/application_environment.h"
#include "updater/app/main_window.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QPixmap>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QTranslator>

namespace {

// The first entry has to stay "en": startScreenshotRun loads "en" but hands the first entry to the
// first step, which names the pictures after it.
const std::array<Translation, 6> table = {{
    {"en", "English"},
    {"ar", "عربي"},
    {"es", "Español"},
    {"fr", "Français"},
    {"ru", "Русский"},
    {"zh", "中文"},
}};

const QString languageKey = QStringLiteral("language");

bool isTableCode(const QString& code)
{
    for (const Translation& entry : table) {
        if (code == QLatin1String(entry.code))
            return true;
    }
    return false;
}

// Written only when it changes, so that a start in the language of the last run writes nothing.
void storeLanguage(const QString& code)
{
    QSettings settings;
    if (!settings.contains(languageKey) || settings.value(languageKey).toString() != code) {
        settings.setValue(languageKey, code);
        fwup::saveSettings(settings);
    }
}

QPixmap flagOf(const QString& code)
{
    return QPixmap(QStringLiteral(":/lang_flags/%1.png").arg(code));
}

// A translator loaded into an installed translator announces the change through posted events
// (to the application, which passes them on to each window). Handing them out here makes the
// pictures show the new language whatever the event loop has done meanwhile.
void deliverLanguageChange()
{
    // The application comes first, because handling its event posts one for each window, which the
    // second call then hands out.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::LanguageChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

// Text changes ask the layouts to redo themselves later; the pictures need them done now.
void deliverLayoutRequests()
{
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

const std::array<Translation, 6>& languageTable()
{
    return table;
}

// With nothing stored, {"de-DE", "fr-CA"} gives "fr": "de" is not in the table, so the next entry
// is tried. A stored code is not checked here; loadLanguage turns away one that is not in the
// table.
QString startupLanguageCode(const QVariant& storedLanguage, const QStringList& preferredLanguages)
{
    if (storedLanguage.isValid())
        return storedLanguage.toString();
    for (const QString& language : preferredLanguages) {
        const QString code = language.left(2);
        if (isTableCode(code))
            return code;
    }
    return QStringLiteral("en");
}

void loadLanguage(const QString& code, QTranslator* translator, fwup::MainWindow* window)
{
    if (!isTableCode(code))
        return;
    if (!translator->load(QStringLiteral("brevant-update-utility_") + code, QStringLiteral(":/translations"))) {
        qWarning() << "Failed to load translations for" << code << "- Were translations generated?";
        return;
    }
    // Reached only after a successful load, so a code whose translation fails to load is not
    // stored. The name is looked up after the load too, so that it can come from the new texts.
    storeLanguage(code);
    const QString name = QCoreApplication::translate("Application Name", "Brevant Update Utility");
    QGuiApplication::setApplicationDisplayName(name);
    window->setWindowTitle(name);
    window->setLanguageIcon(flagOf(code));
}

void addLanguagesTo(fwup::MainWindow* window)
{
    for (const Translation& entry : table)
        window->addLanguage(QLatin1String(entry.code), QString::fromUtf8(entry.nativeName), flagOf(entry.code));
}

void loadStartupLanguage(QTranslator* translator, fwup::MainWindow* window)
{
    const QVariant stored = QSettings().value(languageKey);
    loadLanguage(startupLanguageCode(stored, QLocale::system().uiLanguages()), translator, window);
}

void screenshotStep(fwup::MainWindow* window, QTranslator* translator, const Translation* entry)
{
    deliverLanguageChange();
    fwup::takePageScreenshots(entry->code, window);
    // The entry must point into the table itself, since the end is recognised by comparing
    // addresses.
    const Translation* next = entry + 1;
    if (next == table.data() + table.size())
        return;
    loadLanguage(QLatin1String(next->code), translator, window);
    // With the window as context, a pending step is dropped when the window is destroyed.
    QTimer::singleShot(0, window, [window, translator, next] { screenshotStep(window, translator, next); });
}

void startScreenshotRun(fwup::MainWindow* window, QTranslator* translator)
{
    window->setScreenshotMode(true);
    loadLanguage(QStringLiteral("en"), translator, window);
    QTimer::singleShot(0, window, [window, translator] { screenshotStep(window, translator, table.data()); });
}

namespace fwup {

void takePageScreenshots(const char* languageCode, MainWindow* window)
{
    auto* pages = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    if (!pages)
        return;
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        deliverLayoutRequests();
        QPixmap picture(window->size());
        window->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        // Page 3 in English becomes "tqo_en_03.png".
        picture.save(QDir::currentPath()
                         + QStringLiteral("/tqo_%1_%2.png").arg(QLatin1String(languageCode)).arg(i, 2, 10, QLatin1Char('0')),
                     "PNG");
    }
}

} // namespace fwup
