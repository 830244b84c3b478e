/*
 * Qt Test suite that checks how the updater picks, loads and stores its interface language, and
 * how the main window's pages read and fit in each one. A single translator is installed in the
 * application before the first test, and the tests load languages into it through the
 * application's own functions. Settings and translator are emptied before each test, and the tests
 * that need a window open their own. Loading a language only posts the events that re-translate
 * the widgets, so the tests call settle() before they read widget texts. The page helpers look
 * only at the current page of the stacked widget, so callers select a page first.
 */
#include "tests/app/window_world.h"
#include "tests/support/file_writes.h"
#include "tests/support/message_capture.h"
#include "tests/support/interface/interface_support.h"
#include "tests/support/temporary_home.h"
#include "updater/app/firmware_selection.h"
#include "updater/app/languages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

using namespace fwup::test;

namespace {

// English comes first because everyVisibleTextIsTranslated() uses it as the baseline and skips it
// with mid(1). A language added to the table has to be added here too, or the tests that loop over
// the codes pass it by.
const QStringList codes = {"en", "ar", "es", "fr", "ru", "zh"};

// Hands out the language-change events a load has posted, as the event loop would.
void settle()
{
    // The null receiver takes in events for all objects, while the type filter leaves other events
    // queued. Several passes are made because the application answers its own language change by
    // posting one to each top-level window, so handling one event can queue the next.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

// What the user reads on the current page: the texts of the shown labels and buttons, by object name.
QMap<QString, QString> visibleTexts(const WindowWorld& world)
{
    // The map keeps its keys sorted, so the key lists of two languages can be compared directly
    // whatever order the widgets are found in. Widgets sharing a name share one entry, and the
    // last one found wins.
    QMap<QString, QString> texts;
    QWidget* page = world.child<QStackedWidget>("stackedWidget")->currentWidget();
    for (QLabel* label : page->findChildren<QLabel*>()) {
        // Visibility is asked relative to the window, so the answer doesn't depend on the window
        // itself being on screen. Labels without text, such as those that hold a picture, have
        // nothing to translate and are left out.
        if (label->isVisibleTo(world.window.get()) && !label->text().isEmpty() && !label->objectName().isEmpty())
            texts.insert(label->objectName(), label->text());
    }
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        // Unlike labels, buttons are taken even when their text is empty. Such a button would read
        // the same in every language and so fail the translation test.
        if (button->isVisibleTo(world.window.get()))
            texts.insert(button->objectName(), button->text());
    }
    return texts;
}

// Texts cut off or drawn over each other on the current page, and widgets outside it.
QStringList layoutFaults(const WindowWorld& world, const QString& where)
{
    // A changed text only posts a layout request, so positions and sizes are stale until it is
    // delivered. Laying out an inner widget can make its parent ask for a new layout in turn,
    // hence the repeated passes.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList faults;
    QWidget* page = world.child<QStackedWidget>("stackedWidget")->currentWidget();
    QVector<QWidget*> shown;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        // Only named labels, buttons and the combo boxes with this name prefix are measured. Plain
        // containers are left out, since they rightly enclose other widgets.
        if (!widget->isVisibleTo(page) || widget->objectName().isEmpty()
            || !(qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)
                 || widget->objectName().startsWith(QLatin1String("restorePageComboBox"))))
            continue;
        const QString name = where + QLatin1Char(' ') + widget->objectName();
        // Widgets can sit in different containers, so each area is converted to page coordinates
        // before it is compared with the page or with another widget.
        const QRect area(widget->mapTo(page, QPoint(0, 0)), widget->size());
        if (!page->rect().contains(area))
            faults.append(name + QStringLiteral(" leaves the page"));
        auto* label = qobject_cast<QLabel*>(widget);
        // A wrapping label is judged first by the height its text needs at the present width: one
        // 200 wide and 40 high whose text needs 60 is cut off. If it passes, it goes on to the
        // size hint check that applies to the other widgets.
        if (label && label->wordWrap() && label->heightForWidth(label->width()) > label->height())
            faults.append(name + QStringLiteral(" cut off"));
        else if (widget->sizeHint().width() > widget->width() || widget->minimumSizeHint().height() > widget->height())
            faults.append(name + QStringLiteral(" cut off"));
        // Comparing with earlier widgets only reports each pair once. A widget inside another is
        // no overlap, and neither are neighbours that merely touch: an area starting at x 0 with
        // width 100 ends at 99, so one starting at 100 doesn't intersect it.
        for (QWidget* other : qAsConst(shown)) {
            const QRect otherArea(other->mapTo(page, QPoint(0, 0)), other->size());
            if (area.intersects(otherArea) && !other->isAncestorOf(widget) && !widget->isAncestorOf(other))
                faults.append(name + QStringLiteral(" overlaps ") + other->objectName());
        }
        shown.append(widget);
    }
    return faults;
}

// Reads through a new settings object each time, which sees what other objects in the process have
// set. A missing key and a stored empty text both come back as an empty string.
QString storedLanguage()
{
    return QSettings().value(QStringLiteral("language")).toString();
}

} // namespace

// Qt Test calls the private slots itself. A slot whose name ends in _data fills the rows for the
// slot it is named after, which then runs once per row, with init() before each run.
class TestLanguages : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before everything else. Organization, application name, path and default format
    // together decide which file a plain QSettings() opens, so they must be set before the first
    // one is created. Otherwise the tests would clear and write the settings of the user running
    // them. The translator is installed while still empty, so later loads into it take effect
    // without installing it again.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Brevant Update Utility"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.path());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::installTranslator(&m_translator);
    }

    void init()
    {
        // Both resets are needed because the settings file and the translator outlive a single
        // test. Loading discards what the translator held before, whatever comes of the load, so
        // no test starts in the language of the previous one.
        QSettings().clear();
        m_translator.load(QString());
    }

    // Compares codes, native names and their order in one go, as entries like "fr=Français". A
    // language added, removed or moved in the table fails here first.
    void table()
    {
        QStringList listed;
        for (const Translation& entry : languageTable())
            listed.append(QLatin1String(entry.code) + QLatin1Char('=') + QString::fromUtf8(entry.nativeName));
        QCOMPARE(listed, QStringList({QStringLiteral("en=English"), QStringLiteral("ar=عربي"),
                                      QStringLiteral("es=Español"), QStringLiteral("fr=Français"),
                                      QStringLiteral("ru=Русский"), QStringLiteral("zh=中文")}));
    }

    // An invalid QVariant stands for nothing stored. A stored value is returned as it is, even
    // when it is not a known code, and the system list is then not consulted. Without one, the
    // first system language with a known code wins: de-DE, ru-RU, fr-FR gives ru, because de is
    // unknown and ru comes before fr. If none is known, the result is en.
    void startupChoice_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("code");
        QTest::newRow("stored French, English system") << QVariant("fr") << QStringList{"en-US"} << "fr";
        QTest::newRow("stored unknown") << QVariant("de") << QStringList{"es-ES"} << "de";
        QTest::newRow("stored in capitals") << QVariant("EN") << QStringList{"fr-FR"} << "EN";
        QTest::newRow("stored empty") << QVariant("") << QStringList{"fr-FR"} << "";
        QTest::newRow("first known system language") << QVariant() << QStringList{"pt-BR", "es-ES"} << "es";
        QTest::newRow("script and region") << QVariant() << QStringList{"zh-Hans-CN"} << "zh";
        QTest::newRow("case-sensitive") << QVariant() << QStringList{"En-GB"} << "en";
        QTest::newRow("order of preference") << QVariant() << QStringList{"de-DE", "ru-RU", "fr-FR"} << "ru";
        QTest::newRow("bare code") << QVariant() << QStringList{"ar"} << "ar";
        QTest::newRow("nothing known") << QVariant() << QStringList{"de-DE", "ja-JP"} << "en";
        QTest::newRow("no system languages") << QVariant() << QStringList{} << "en";
    }

    void startupChoice()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, system);
        QFETCH(QString, code);
        QCOMPARE(startupLanguageCode(stored, system), code);
    }

    void everyLanguageLoads_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("applicationName");
        QTest::newRow("en") << "en" << "Brevant Update Utility";
        QTest::newRow("ar") << "ar" << "أداة تحديث Brevant";
        QTest::newRow("es") << "es" << "";
        QTest::newRow("fr") << "fr" << "Utilitaire de mise à jour Brevant";
        QTest::newRow("ru") << "ru" << "";
        QTest::newRow("zh") << "zh" << "Brevant 更新工具";
    }

    void everyLanguageLoads()
    {
        QFETCH(QString, code);
        QFETCH(QString, applicationName);
        WindowWorld world;
        world.open();
        // Capturing starts after the window is open, so that only warnings from the load itself
        // count.
        MessageCapture capture;
        loadLanguage(code, &m_translator, world.window.get());
        QVERIFY(capture.texts(QtWarningMsg).isEmpty());
        QVERIFY(!m_translator.isEmpty());
        QCOMPARE(storedLanguage(), code);
        const QString name = QCoreApplication::translate("Application Name", "Brevant Update Utility");
        // A row that gives no expected name skips the exact comparison. Outside English the name
        // must still differ from the source text, which is what translate() returns when it finds
        // no translation.
        if (!applicationName.isEmpty())
            QCOMPARE(name, applicationName);
        if (code != QLatin1String("en"))
            QVERIFY(name != QLatin1String("Brevant Update Utility"));
        // Checked before any posted event is delivered, so the load itself must have set the title
        // and the display name.
        QCOMPARE(world.window->windowTitle(), name);
        QCOMPARE(QGuiApplication::applicationDisplayName(), name);
        // The window's re-translation that follows keeps the title.
        settle();
        QCOMPARE(world.window->windowTitle(), name);
        // The by-value overload returns the pixmap itself rather than a pointer. Pixmaps have no
        // equality comparison, so both flags are compared as images.
        const QPixmap flag = world.child<QLabel>("languageLabel")->pixmap(Qt::ReturnByValue);
        QCOMPARE(flag.toImage(), QPixmap(QStringLiteral(":/lang_flags/%1.png").arg(code)).toImage());
    }

    // The settings file is written when the stored language changes, and not when it stays.
    void languageIsStoredOnlyWhenItChanges_data()
    {
        // The writes column is the number of times the settings file may be written during one
        // load. In the last row the code is not in the table, so the load ignores it and the
        // stored value stays as it was.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("writes");
        QTest::newRow("first choice") << QVariant() << "en" << 1;
        QTest::newRow("same as stored") << QVariant("fr") << "fr" << 0;
        QTest::newRow("another one") << QVariant("fr") << "es" << 1;
        QTest::newRow("outside the table") << QVariant("EN") << "EN" << 0;
    }

    void languageIsStoredOnlyWhenItChanges()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, code);
        QFETCH(int, writes);
        WindowWorld world;
        world.open();
        {
            // The inner scope matters: the settings object writes its changes to disk when it is
            // destroyed, which must happen before the watch starts or it would be counted. The
            // unrelated key gives it something to write even in the row with no stored language.
            QSettings settings;
            settings.setValue(QStringLiteral("unrelated"), 1);
            if (stored.isValid())
                settings.setValue(QStringLiteral("language"), stored);
        }
        const QFileInfo settingsFile(QSettings().fileName());
        FileWrites watch(settingsFile.absolutePath());
        if (!watch.isWatching())
            QSKIP(qPrintable(watch.reason()));
        loadLanguage(code, &m_translator, world.window.get());
        QCOMPARE(watch.of(settingsFile.fileName()), writes);
        QCOMPARE(storedLanguage(), code);
    }

    void codesOutsideTheTableChangeNothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("German") << "de";
        QTest::newRow("capitals") << "EN";
        QTest::newRow("region") << "fr-FR";
        QTest::newRow("empty") << "";
        QTest::newRow("path") << "../fr";
    }

    void codesOutsideTheTableChangeNothing()
    {
        QFETCH(QString, code);
        WindowWorld world;
        world.open();
        // French is loaded first so that there is a language, a title and a stored value for the
        // rejected code to disturb. The capture starts afterwards, and then a message of any level
        // fails the test.
        loadLanguage(QStringLiteral("fr"), &m_translator, world.window.get());
        const QString title = world.window->windowTitle();
        MessageCapture capture;
        loadLanguage(code, &m_translator, world.window.get());
        QVERIFY(capture.messages().empty());
        QCOMPARE(storedLanguage(), QStringLiteral("fr"));
        QCOMPARE(world.window->windowTitle(), title);
        // The two checks work together: the application still gets its text from this translator,
        // and that text is not the English source, so the French translations are still loaded.
        QCOMPARE(QCoreApplication::translate("MainWindow", "QUIT"), m_translator.translate("MainWindow", "QUIT"));
        QVERIFY(QCoreApplication::translate("MainWindow", "QUIT") != QLatin1String("QUIT"));
    }

    void missingTranslationFile()
    {
        WindowWorld world;
        world.open();
        loadLanguage(QStringLiteral("fr"), &m_translator, world.window.get());
        settle();
        const QString title = world.window->windowTitle();
        QCOMPARE(world.child<QAbstractButton>("installFailedQuitButton")->text(), QStringLiteral("QUITTER"));

        MessageCapture capture;
        // Unregistering the compiled-in resource makes the translation file impossible to find. It
        // is registered again straight after the load, before any check, because a failed check
        // returns from the function and would leave the later tests without languages.
        Q_CLEANUP_RESOURCE(languages);
        loadLanguage(QStringLiteral("es"), &m_translator, world.window.get());
        Q_INIT_RESOURCE(languages);
        QCOMPARE(capture.texts(QtWarningMsg),
                 QStringList{"Failed to load translations for \"es\" - Were translations generated?"});
        // After a failed load the translator is empty, yet the stored language and the window
        // title are still the French ones. Only the widget texts change, once the posted events
        // are delivered.
        QVERIFY(m_translator.isEmpty());
        QCOMPARE(storedLanguage(), QStringLiteral("fr"));
        QCOMPARE(world.window->windowTitle(), title);
        // The texts fall back to English.
        settle();
        QCOMPARE(world.child<QAbstractButton>("installFailedQuitButton")->text(), QStringLiteral("QUIT"));
    }

    // An unknown stored code leaves the window in English and is not overwritten: with de stored,
    // the button reads QUIT and the settings still hold de afterwards.
    void startupLoadsTheStoredLanguage_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("quit");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("French") << QVariant("fr") << "QUITTER" << "fr";
        QTest::newRow("unknown") << QVariant("de") << "QUIT" << "de";
        QTest::newRow("capitals") << QVariant("EN") << "QUIT" << "EN";
    }

    void startupLoadsTheStoredLanguage()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, quit);
        QFETCH(QString, storedAfter);
        QSettings().setValue(QStringLiteral("language"), stored);
        WindowWorld world;
        world.open();
        loadStartupLanguage(&m_translator, world.window.get());
        settle();
        QCOMPARE(world.child<QAbstractButton>("installFailedQuitButton")->text(), quit);
        QCOMPARE(storedLanguage(), storedAfter);
    }

    // On every page, every text the user can see changes when another language is loaded.
    void everyVisibleTextIsTranslated()
    {
        WindowWorld world;
        world.open();
        world.window->setScreenshotMode(true);
        auto* pages = world.child<QStackedWidget>("stackedWidget");

        // Holds one map per page, at the page's index, so that english[i] is the baseline for page
        // i in the loops below.
        QVector<QMap<QString, QString>> english;
        loadLanguage(QStringLiteral("en"), &m_translator, world.window.get());
        settle();
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            english.append(visibleTexts(world));
            // A page without any visible text would pass the later comparison without testing
            // anything, so it is refused here.
            QVERIFY2(!english.last().isEmpty(), qPrintable(pages->widget(i)->objectName()));
        }
        for (const QString& code : codes.mid(1)) {
            loadLanguage(code, &m_translator, world.window.get());
            settle();
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                const auto translated = visibleTexts(world);
                // The same widgets must show text in both languages. This also protects the next
                // loop, where looking up a missing name would give an empty string that differs
                // from every translation.
                QCOMPARE(translated.keys(), english[i].keys());
                for (auto it = translated.cbegin(); it != translated.cend(); ++it) {
                    QVERIFY2(it.value() != english[i].value(it.key()),
                             qPrintable(code + QLatin1Char(' ') + it.key() + QStringLiteral(": ") + it.value()));
                }
            }
        }
    }

    // Every page in every language, and the firmware choice with everything it can show at once, fits the window.
    void nothingClippedOrOverlapping()
    {
        WindowWorld world;
        world.open();
        world.window->setScreenshotMode(true);
        addLanguagesTo(world.window.get());
        auto* pages = world.child<QStackedWidget>("stackedWidget");
        // Faults are gathered over all languages and pages and reported together at the end, so
        // one run shows everything that needs attention. Each starts with its language and page or
        // state, as in "fr readiness 3", followed by the widget name.
        QStringList faults;
        for (const QString& code : codes) {
            loadLanguage(code, &m_translator, world.window.get());
            settle();
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                faults += layoutFaults(world, code + QLatin1Char(' ') + pages->currentWidget()->objectName());
            }
            // Two-digit numbers in all nine places make a text of 26 characters, used for both
            // version arguments to strain the width of the page.
            const QString longest = QStringLiteral("10.20.30-40.50.60-70.80.90");
            for (int readiness : {0, 1, 3}) {
                world.window->showUpdatesAvailablePage(longest, longest, false, readiness, true);
                faults += layoutFaults(world, code + QStringLiteral(" readiness %1").arg(readiness));
                if (readiness == 3)
                    savePictureIfAsked(*world.window, QStringLiteral("crowded_updates_%1").arg(code));
            }
            world.window->showUpdatesAvailablePage(fwup::zeroVersionText(), longest, false, 3, true);
            faults += layoutFaults(world, code + QStringLiteral(" no version"));
            world.window->showDownloadAvailablePage(longest, longest, 1234567890);
            faults += layoutFaults(world, code + QStringLiteral(" download"));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void languageMenuChoiceLoads()
    {
        WindowWorld world;
        world.open();
        // The window is also the context object, so the connection ends with it and the captured
        // references are not used after that. The handler runs directly inside the emit, so the
        // language is already loaded when the next line starts.
        QObject::connect(world.window.get(), &fwup::MainWindow::languageChangeRequested, world.window.get(),
                         [&](const QString& code) { loadLanguage(code, &m_translator, world.window.get()); });
        emit world.window->languageChangeRequested(QStringLiteral("ru"));
        settle();
        QCOMPARE(storedLanguage(), QStringLiteral("ru"));
        QCOMPARE(world.child<QAbstractButton>("installFailedTryAgainButton")->text(),
                 m_translator.translate("MainWindow", "TRY AGAIN"));
    }

    void screenshotRun()
    {
        QTemporaryDir folder;
        // The pictures are expected in the current directory, so the test moves into a temporary
        // folder for the run and goes back once the run has ended.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        // Arabic and Chinese need fonts of the system beside the application's own.
#ifdef Q_OS_WIN
        if (QFontDatabase().families(QFontDatabase::Arabic).isEmpty())
            QSKIP("Qt's offscreen platform on Windows reads only the fonts of QT_QPA_FONTDIR; the "
                  "executable's screenshot run on Windows' own platform covers this");
#endif
        QVERIFY2(!QFontDatabase().families(QFontDatabase::Arabic).isEmpty(), "no font for Arabic installed");
        QVERIFY2(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(), "no font for Chinese installed");
        WindowWorld world;
        world.open();
        addLanguagesTo(world.window.get());
        startScreenshotRun(world.window.get(), &m_translator);
        QDir output(folder.path());
        // The run goes on while the event loop turns, which this macro keeps doing for up to 60
        // seconds. Six languages with 12 pages each make 72 pictures.
        QTRY_COMPARE_WITH_TIMEOUT(output.entryList(QDir::Files).size(), 72, 60000);
        // Nothing more follows the last language.
        QTest::qWait(200);
        QDir::setCurrent(previous);

        QCOMPARE(output.entryList(QDir::Files).size(), 72);
        // For a person to look at: FWUP_UI_PICTURE_DIR=/tmp/pictures ctest -R tst_languages
        const QString keep = qEnvironmentVariable("FWUP_UI_PICTURE_DIR");
        if (!keep.isEmpty() && QDir().mkpath(keep)) {
            for (const QString& name : output.entryList(QDir::Files)) {
                // QFile::copy() refuses to overwrite, so a picture left from an earlier run has to
                // be removed first.
                QFile::remove(keep + QLatin1Char('/') + name);
                QVERIFY(QFile::copy(output.filePath(name), keep + QLatin1Char('/') + name));
            }
        }
        QCOMPARE(storedLanguage(), QStringLiteral("zh"));
        QMap<QString, QImage> pictures;
        for (const QString& code : codes) {
            for (int page = 0; page < 12; ++page) {
                // The page number is padded to two digits, so page 3 in French is tqo_fr_03.png.
                const QString name = QStringLiteral("tqo_%1_%2.png").arg(code).arg(page, 2, 10, QLatin1Char('0'));
                const QImage picture(output.filePath(name));
                QVERIFY2(!picture.isNull(), qPrintable(name));
                QCOMPARE(picture.size(), QSize(960, 600));
                // One common pixel format lets the comparisons below depend on the colours alone.
                pictures.insert(name, picture.convertToFormat(QImage::Format_RGB32));
            }
        }
        for (const QString& code : codes) {
            for (int a = 0; a < 12; ++a) {
                const QImage first = pictures.value(QStringLiteral("tqo_%1_%2.png").arg(code).arg(a, 2, 10, QLatin1Char('0')));
                // Starting at a + 1 compares each pair of pages once, 66 pairs per language. Two
                // equal pictures would mean that a page was taken twice or not switched in time.
                for (int b = a + 1; b < 12; ++b) {
                    const QImage second =
                        pictures.value(QStringLiteral("tqo_%1_%2.png").arg(code).arg(b, 2, 10, QLatin1Char('0')));
                    QVERIFY2(first != second, qPrintable(QStringLiteral("%1: pages %2 and %3").arg(code).arg(a).arg(b)));
                }
                // English takes part in the page-against-page check above but can't be compared
                // with itself. For the others, a picture equal to the English one means the page
                // was not re-translated before it was taken.
                if (code == QLatin1String("en"))
                    continue;
                const QImage english = pictures.value(QStringLiteral("tqo_en_%1.png").arg(a, 2, 10, QLatin1Char('0')));
                QVERIFY2(first != english, qPrintable(QStringLiteral("%1: page %2 as in English").arg(code).arg(a)));
            }
        }
        // The window stays on the last page, in the last language.
        QCOMPARE(world.child<QStackedWidget>("stackedWidget")->currentIndex(), 11);
        // Every page shows sample values, never a bare placeholder.
        for (const QLabel* label : world.window->findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(QLatin1String("%1")), qPrintable(label->objectName()));
        // An empty label would also be free of placeholders, so one label is checked for its
        // actual sample text.
        QVERIFY(world.child<QLabel>("labelDetectorIdentifiedCheckingForUpdates")->text().contains(QLatin1String("HARROWEL")));
    }

private:
    // Lives as long as the test object, because the settings file of every test lies in it. As the
    // first member it is destroyed last.
    TemporaryHome m_home;
    // The application keeps only a pointer to the installed translator and doesn't own it, so it
    // is a member rather than a local of initTestCase().
    QTranslator m_translator;
};

// The macro supplies main() with the application object that the widgets need. The moc output is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestLanguages)
#include "tst_languages.moc"
