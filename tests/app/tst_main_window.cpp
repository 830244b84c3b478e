#include "tests/app/window_world.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_files.h"
#include "updater/app/firmware_selection.h"
#include "updater/app/languages.h"
#include "updater/core/registry.h"
#include "tests/support/platform_skips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif
#include <sys/types.h>

#include <functional>

using fwup::SoftwareVersion;
using fwup::test::Machine;
using fwup::test::version;
using fwup::test::WindowWorld;
using namespace fwup::test;

namespace {

using Script = std::function<void(WindowWorld&)>;

// A wrong object name yields a telling text in the failed comparison instead of a null pointer
// access.
QString labelText(const WindowWorld& world, const char* name)
{
    const auto* label = world.child<QLabel>(name);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

// Closes the first modal dialog or pop-up menu that opens and notes what it was and when.
class ModalWatcher : public QObject
{
public:
    // Polling starts at once, so the watcher has to exist before the click under test: that click
    // returns only when the menu or dialog has closed, and until then only timers and events run.
    // The predicate is asked at the moment of opening and defaults to "no tick is running".
    explicit ModalWatcher(std::function<bool()> duringTick = [] { return false; }) : m_duringTick(std::move(duringTick))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::look);
        m_timer.start();
    }

    // Chooses this entry when a menu opens; none closes it without a choice.
    QString chooseMenuEntry;
    // Set for a dialog alone; it stays empty when a menu opened.
    QString dialogTitle;
    // One "text/data" string per entry, for example "Français/fr".
    QStringList menuEntries;
    bool opened = false;
    bool openedDuringTick = false;

private:
    void look()
    {
        // The timer is never stopped. This latch makes the watcher act once and leaves later
        // pop-ups to another watcher, as languageMenu() needs with two of them alive.
        if (opened)
            return;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            note();
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                menuEntries.append(action->text() + QLatin1Char('/') + action->data().toString());
                // The entry must carry an icon as well as the right data. An entry without its
                // flag is not chosen, and the test then fails for want of a request.
                if (action->data().toString() == chooseMenuEntry && !action->icon().isNull())
                    chosen = action;
            }
            if (chosen) {
                // Choosing by key press goes through the menu's own handling, so the menu closes
                // and reports the entry as it would for a user.
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
        } else if (QWidget* modal = QApplication::activeModalWidget()) {
            note();
            // Read before close(), which ends the dialog's event loop; its owner may destroy it
            // after that.
            dialogTitle = modal->windowTitle();
            modal->close();
        }
    }
    void note()
    {
        opened = true;
        // Sampled while the menu or dialog is open, because the tick in question may be over by
        // the time the test looks.
        openedDuringTick = m_duringTick();
    }

    std::function<bool()> m_duringTick;
    QTimer m_timer;
};

void sendDrop(QWidget* window, const QList<QUrl>& urls)
{
    // The data ends with this call. A window that puts off handling the drop must have taken the
    // addresses out of the event before it returns.
    QMimeData data;
    data.setUrls(urls);
    // The cast below is for access: event() is protected in QWidget but public in QObject, and
    // being virtual it still reaches the window's handler.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window: the application's dispatch of a drop expects a drag in progress.
    static_cast<QObject*>(window)->event(&drop);
}

bool dragAccepted(QWidget* window, QMimeData* data)
{
    // A drag-enter event starts out ignored, so an accepted one was accepted by the window.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    return enter.isAccepted();
}

// Detector at 1.2.0 and 1.3.0 in the catalogue: one real update, already on the machine, so
// choosing it needs no download. The world is filled before open() so that the first search finds
// both.
void reachAwait(WindowWorld& world)
{
    world.attach().detectorSoftwareVersion = version(1, 2, 0);
    world.catalogue(version(1, 3, 0));
    world.open();
    world.reachChoice();
}

void reachInstalling(WindowWorld& world)
{
    reachAwait(world);
    // The choice only enters the extracting state; the tick that follows does the extraction and
    // starts the installation.
    world.machine->selectLatestFirmware();
    world.machine->tick();
}

// Records the drop and press handling that happens while an identification is running.
class BusyIdentifier : public fwup::DetectorIdentifier
{
public:
    bool identify(const QString&, fwup::DetectorInfo&) override
    {
        // A tick started from the event loop below would enter this method again and raise depth
        // to 2. maxDepth keeps that visible after the calls have returned.
        ++depth;
        maxDepth = qMax(maxDepth, depth);
        if (depth == 1 && duringIdentification) {
            // Taken out and cleared before it runs, so that neither a nested call nor a later tick
            // repeats it. The test also watches for the empty function to learn that the action
            // has started.
            auto action = std::move(duringIdentification);
            duringIdentification = nullptr;
            action();
            // Identification lets the event loop run for a while; the window's timer would tick twice meanwhile.
            QTest::qWait(250);
            // Read while identification is still running, so 0 here means that a drop has waited.
            addedDuringIdentification = addedSoFar();
        }
        --depth;
        // Nothing is ever identified, so the workflow gets no further than this step.
        return false;
    }

    std::function<void()> duringIdentification;
    // Must be set before duringIdentification: it is called whenever that action has run, and
    // calling an empty std::function throws.
    std::function<int()> addedSoFar;
    int depth = 0;
    int maxDepth = 0;
    // -1 means "never sampled", which keeps a run without any action apart from one in which
    // nothing was added.
    int addedDuringIdentification = -1;
};

// A parser that notes what it was asked to parse and opens nothing.
class RecordingParser : public fwup::FirmwareFileParser
{
public:
    // The empty result stands for a file without firmware. The recorded paths tell which drops
    // were turned away before parsing.
    QVector<fwup::FirmwareCatalogEntry> parse(const QString& path) override
    {
        parsed.append(path);
        return {};
    }
    QStringList parsed;
};

} // namespace

// The macro has to stand at global scope. It lets QtTest keep these types in its data tables, for
// addColumn() and QFETCH.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(fwup::SoftwareVersion)

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Sizes are formatted with the default locale, so the expected texts hold only when it is
        // fixed.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationName(QStringLiteral("Brevant Update Utility"));
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Brevant Update Utility"));
    }

    // The widgets the code and the style sheet find by name, on their pages, with their texts and style properties.
    void formWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        // Index within the stacked widget; -1 marks widgets that belong to the window and not to
        // one of its pages.
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");

        const QString warning = QStringLiteral("<html><img src=':/Warning-19.png'></html> Please use the latest Brevant "
                                               "Update Utility to ensure successful installation");
        const QString service = QStringLiteral(
            "The update has not been installed.<br/>\nTry again, or contact a <a "
            "href=\"https://www.brevant.invalid/customer-care/service-support\"><span style=\"color:#E1251B;\">Brevant "
            "service centre</span></a> for assistance.");
        // style: background colour, text colour, m(inor text), f(ake button), h(and cursor), separated by blanks.
        const struct
        {
            const char* name;
            const char* kind;
            int page;
            // The text as the form holds it before any state has filled it in, so %1 and the
            // sample 10% are expected to be there still. It is compared for labels, push buttons
            // and the first entry of a combo box; for the other kinds the column is left empty and
            // not checked.
            QString text;
            // "- red m" reads as no background colour, red text, minor text, no fake button, arrow
            // cursor. "- - " has an empty third part and stands for a widget without any of these.
            const char* style;
        } rows[] = {
            {"labelConnectADetectorToCheckForUpdates", "QLabel", 0, "Connect a detector to check for updates", "- - "},
            {"labelMultipleDetectorsConnected", "QLabel", 1,
             "Multiple detectors connected.\n\nConnect one detector only to check for updates.", "- - "},
            {"labelDetectorIdentifiedCheckingForUpdates", "QLabel", 2, "%1 identified.\n\nChecking for updates...",
             "- - "},
            {"actIndCheckingForUpdates", "fwup::ActivityIndicator", 2, "", "- - "},
            {"labelDetectorIsUpToDate", "QLabel", 3, "Your detector is up to date.\n", "- - "},
            {"upToDatePageCurrentVersionLabel", "QLabel", 3, "Current software version: %1", "- red m"},
            {"upToDatePageQuitButton", "QPushButton", 3, "QUIT", "bileGold - h"},
            {"labelUpdatesAvailableForDetector", "QLabel", 4, "Updates are available for your detector.", "- - "},
            {"updatesAvailPageNewVersionLabel", "QLabel", 4, "New software version: %1", "- - m"},
            {"updatesAvailPageCurrentVersionLabel", "QLabel", 4, "Current software version: %1", "- red m"},
            {"updatesAvailPageInvalidVersionWarningLabel", "QLabel", 4,
             "Ensure coil is connected and batteries are charged", "- red m"},
            {"upgradeAvailablePageReadinessStatusLabel", "QLabel", 4, "", "- - "},
            {"updatesAvailPageInstallButton", "QPushButton", 4, "INSTALL", "bileGold - h"},
            {"updatesAvailPageQuitButton", "QPushButton", 4, "QUIT", "midGrey - h"},
            {"updatesAvailPageVersionWarningLabel", "QLabel", 4, warning, "- red m"},
            {"labelUpdatesAvailableForDetector_2", "QLabel", 5, "Updates are available for your detector.", "- - "},
            {"dlAvailPageNewVersionLabel", "QLabel", 5, "New software version: %1", "- - m"},
            {"dlAvailPageCurrentVersionLabel", "QLabel", 5, "Current software version: %1", "- red m"},
            {"dlAvailPageDlAndInstallButtonLabel", "QLabel", 5, "<b>DOWNLOAD AND INSTALL</b> (50MB)", "bileGold - fh"},
            {"dlAvailPageQuitButton", "QPushButton", 5, "QUIT", "midGrey - h"},
            {"labelRestoreAPreviousUpdateVersion", "QLabel", 6, "Restore a previous update version.", "- - "},
            {"restorePageCurrentVersionLabel", "QLabel", 6, "Current software version: %1", "- red m"},
            {"restorePageComboBox", "QComboBox", 6, "123 453-7-8-8 | July 2018", "- - "},
            {"restorePageReadinessStatusLabel", "QLabel", 6, "", "- - "},
            {"restorePageGoButtonLabel", "QLabel", 6, "<b>DOWNLOAD AND INSTALL</b>", "bileGold - fh"},
            {"restorePageCancelButton", "QPushButton", 6, "CANCEL", "midGrey - h"},
            {"restorePageVersionWarningLabel", "QLabel", 6, warning, "- red m"},
            {"labelDownloading", "QLabel", 7, "Downloading...", "- - "},
            {"downloadPageProgressLabel", "QLabel", 7, "Download progress (10%)", "- - m"},
            {"downloadPageProgressBar", "QProgressBar", 7, "", "- - "},
            {"labelPreparingToUpdate", "QLabel", 8, "Preparing to install...", "- - "},
            {"actIndExtracting", "fwup::ActivityIndicator", 8, "", "- - "},
            {"labelInstallingDoNotDisconnect", "QLabel", 9,
             "Installing...\n\nDo not disconnect or turn off your detector.", "- - "},
            {"installPageActInd", "fwup::ActivityIndicator", 9, "", "- - "},
            {"installPageProgressContainer", "QWidget", 9, "", "- - "},
            {"installPageProgressLabel", "QLabel", 9, "Installation progress (10%)", "- - m"},
            {"installPageProgressBar", "QProgressBar", 9, "", "- - "},
            {"labelInstallationComplete", "QLabel", 10,
             "Installation complete.\n\nYour detector can now be disconnected.", "- - "},
            {"installCompletePageQuitButton", "QPushButton", 10, "QUIT", "bileGold - h"},
            {"labelInstallationFailed", "QLabel", 11, "Installation failed.", "- - "},
            {"labelnstallFailedContactServiceCentre", "QLabel", 11, service, "- - m"},
            {"installFailedQuitButton", "QPushButton", 11, "QUIT", "midGrey - h"},
            {"installFailedTryAgainButton", "QPushButton", 11, "TRY AGAIN", "bileGold - h"},
            {"harrowelLogoLabel", "QLabel", -1, "", "- - "},
            {"brevantLogoLabel", "QLabel", -1, "", "- - "},
            {"aboutButtonLabel", "QLabel", -1, "", "- - h"},
            {"languageLabel", "QLabel", -1, "asd ", "- - "},
            {"moreOptionsButtonLabel", "QLabel", -1, "", "- - h"},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.name << row.kind << row.page << row.text << row.style;
    }

    void formWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, page);
        QFETCH(QString, text);
        QFETCH(QString, style);

        WindowWorld world;
        world.open();
        auto* widget = world.window->findChild<QWidget*>(name);
        QVERIFY(widget);
        // Compares the exact class, so a promoted widget that has fallen back to its base class is
        // noticed.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        const auto* pages = world.child<QStackedWidget>("stackedWidget");
        // Stays -1 when no page contains the widget, matching the -1 in the table.
        int onPage = -1;
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->widget(i)->isAncestorOf(widget))
                onPage = i;
        }
        QCOMPARE(onPage, page);
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), text);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            QCOMPARE(button->text(), text);
        else if (auto* list = qobject_cast<QComboBox*>(widget))
            QCOMPARE(list->itemText(0), text);

        const QStringList parts = style.split(QLatin1Char(' '));
        // A property that was never set reads as an empty string, the same as the "-" of the
        // table.
        const QString background = parts.value(0) == QLatin1String("-") ? QString() : parts.value(0);
        const QString colour = parts.value(1) == QLatin1String("-") ? QString() : parts.value(1);
        QCOMPARE(widget->property("bvswBgColour").toString(), background);
        QCOMPARE(widget->property("bvswColour").toString(), colour);
        QCOMPARE(widget->property("bvswMinorText").toBool(), parts.value(2).contains(QLatin1Char('m')));
        QCOMPARE(widget->property("bvswFakeButton").toBool(), parts.value(2).contains(QLatin1Char('f')));
        // Widgets without their own cursor report the arrow, so a missing "h" also checks that no
        // hand was set.
        QCOMPARE(widget->cursor().shape(),
                 parts.value(2).contains(QLatin1Char('h')) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void formPagesAndWindow()
    {
        WindowWorld world;
        world.open();
        // The order is fixed because pages are addressed by index too: other tests set index 9 for
        // the installing page and expect 11 for the failed one.
        const QStringList order = {"pagePleaseConnect", "pageMultiDetected", "pageIdentified", "pageDetectorUpToDate",
                                   "pageUpdatesAvailable", "pageDownloadUpdateAvailable",
                                   "pageRestoreAPreviousVersion", "pageDownloading", "pageExtracting",
                                   "pageInstalling", "pageInstallationComplete", "pageInstallationFailed"};
        const auto* pages = world.child<QStackedWidget>("stackedWidget");
        QStringList names;
        for (int i = 0; i < pages->count(); ++i)
            names.append(pages->widget(i)->objectName());
        QCOMPARE(names, order);
        QCOMPARE(world.window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(world.window->size(), QSize(960, 600));
        // Equal minimum and maximum sizes make the window fixed in size.
        QCOMPARE(world.window->minimumSize(), QSize(960, 600));
        QCOMPARE(world.window->maximumSize(), QSize(960, 600));
        QCOMPARE(world.window->locale().language(), QLocale::English);
        QVERIFY(world.window->acceptDrops());
        auto* root = world.child<QFrame>("root");
        QVERIFY(root->styleSheet().contains(QLatin1String("border-image: url(:/BVE-Updater-BG-50pct.png)")));
        QVERIFY(world.child<QComboBox>("restorePageComboBox")->view()->alternatingRowColors());
        // The sample entries of the form. They must be gone once the restore page has been filled,
        // which restoreFromUpToDate() checks.
        QCOMPARE(world.child<QComboBox>("restorePageComboBox")->count(), 4);
        QVERIFY(world.child<QLabel>("labelnstallFailedContactServiceCentre")->openExternalLinks());
        const auto* bar = world.child<QProgressBar>("installPageProgressBar");
        QCOMPARE(bar->value(), 24);
        QVERIFY(!bar->isTextVisible());
        QVERIFY(!world.child<QLabel>("harrowelLogoLabel")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!world.child<QLabel>("moreOptionsButtonLabel")->pixmap(Qt::ReturnByValue).isNull());
        // A language change leaves the pictures of the logo labels in place.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(world.window.get(), &change);
        // A QLabel holds either a text or a picture, and setting even an empty text drops the
        // picture. Re-translating the form must therefore leave these labels alone.
        QVERIFY(!world.child<QLabel>("harrowelLogoLabel")->pixmap(Qt::ReturnByValue).isNull());
    }

    void pageOfEveryState_data()
    {
        // The scripts are only stored here; each runs in its own world when its row is tested.
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("moreOptions");

        QTest::newRow("searching") << Script([](WindowWorld& w) { w.open(); }) << int(Machine::SEARCHING_FOR_DETECTOR)
                                   << "pagePleaseConnect" << false;
        // Two detectors at different locations; a single tick is enough to find both.
        QTest::newRow("multiple") << Script([](WindowWorld& w) {
            w.attach(fwup::TORVIK_MODEL_2, QStringLiteral("HID::one"));
            w.attach(fwup::TORVIK_MODEL_2, QStringLiteral("HID::two"));
            w.open();
            w.machine->tick();
        }) << int(Machine::MULTIPLE_DETECTORS_FOUND) << "pageMultiDetected" << false;
        // One tick identifies the detector and stops at the search for updates. Rows that call
        // reachChoice() go on to the result of that search.
        QTest::newRow("checking for updates") << Script([](WindowWorld& w) {
            w.attach();
            w.offerDownload(fwup::TORVIK_MODEL_2, version(1, 0, 0), 10);
            w.open();
            w.machine->tick();
        }) << int(Machine::SEARCHING_FOR_UPDATES) << "pageIdentified" << false;
        // A detector with nothing in the catalogue and no download on offer ends in a state of its
        // own, not in the choice.
        QTest::newRow("no updates") << Script([](WindowWorld& w) {
            w.attach();
            w.open();
            w.reachChoice();
        }) << int(Machine::NO_UPDATES_AVAILABLE) << "pageDetectorUpToDate" << true;
        QTest::newRow("choice") << Script(reachAwait) << int(Machine::AWAIT_FIRMWARE_SELECTION)
                                << "pageUpdatesAvailable" << true;
        // The state is the same as in the row before. The page differs because the newest firmware
        // would have to be downloaded first.
        QTest::newRow("download choice") << Script([](WindowWorld& w) {
            w.attach();
            w.offerDownload(fwup::TORVIK_MODEL_2, version(1, 5, 0), 3500000);
            w.open();
            w.reachChoice();
        }) << int(Machine::AWAIT_FIRMWARE_SELECTION) << "pageDownloadUpdateAvailable" << true;
        QTest::newRow("downloading") << Script([](WindowWorld& w) {
            w.attach();
            w.offerDownload(fwup::TORVIK_MODEL_2, version(1, 5, 0), 3500000);
            w.open();
            w.reachChoice();
            w.machine->selectLatestFirmware();
        }) << int(Machine::DOWNLOADING_FIRMWARE) << "pageDownloading" << false;
        // No tick after the choice: the next one would extract and go on to the installation.
        QTest::newRow("extracting") << Script([](WindowWorld& w) {
            reachAwait(w);
            w.machine->selectLatestFirmware();
        }) << int(Machine::EXTRACTING_FIRMWARE) << "pageExtracting" << false;
        QTest::newRow("installing") << Script(reachInstalling) << int(Machine::INSTALLING_FIRMWARE) << "pageInstalling"
                                    << false;
        // An incomplete update is carried on in a separate state, but the user keeps seeing the
        // installing page.
        QTest::newRow("continuing") << Script([](WindowWorld& w) {
            reachInstalling(w);
            w.updater->finish(fwup::STATUS_INCOMPLETE);
        }) << int(Machine::CONTINUING_INCOMPLETE_UPDATE) << "pageInstalling" << false;
        QTest::newRow("succeeded") << Script([](WindowWorld& w) {
            reachInstalling(w);
            w.updater->finish(fwup::STATUS_COMPLETE);
        }) << int(Machine::SUCCEEDED) << "pageInstallationComplete" << false;
        QTest::newRow("failed") << Script([](WindowWorld& w) {
            reachInstalling(w);
            w.updater->finish(fwup::STATUS_FAILED);
        }) << int(Machine::FAILED) << "pageInstallationFailed" << false;
    }

    void pageOfEveryState()
    {
        QFETCH(Script, script);
        QFETCH(int, state);
        QFETCH(QString, page);
        QFETCH(bool, moreOptions);

        WindowWorld world;
        script(world);
        QCOMPARE(int(world.machine->state()), state);
        QCOMPARE(world.page(), page);
        QCOMPARE(world.shown("moreOptionsButtonLabel"), moreOptions);

        // Shown again as after a language change: the same page.
        world.window->showState(world.machine->state(), false);
        // showState() must be repeatable without changing the page, since the window calls for it
        // again after a language change.
        QCOMPARE(world.page(), page);
        // The idle state changes nothing.
        world.window->showState(Machine::IDLE, true);
        QCOMPARE(world.page(), page);
        QCOMPARE(world.shown("moreOptionsButtonLabel"), moreOptions);
    }

    // The window's own timer drives the workflow, once every 100 ms.
    void timerDrivesTheWorkflow()
    {
        WindowWorld world;
        world.open();
        QElapsedTimer clock;
        clock.start();
        // QTRY_VERIFY looks at its condition at intervals, so the time noted next can lie a little
        // after the real first call.
        QTRY_VERIFY(world.locator->calls >= 1);
        const qint64 first = clock.elapsed();
        QTRY_VERIFY(world.locator->calls >= 3);
        // Two intervals of 100 ms, less the up to 50 ms by which the first call may have been noticed late.
        QVERIFY2(clock.elapsed() - first >= 150, qPrintable(QString::number(clock.elapsed() - first)));
        // And not slower: ten more intervals well within the time of three slow ones.
        QTRY_VERIFY_WITH_TIMEOUT(world.locator->calls >= 13, 5000);
        // From the first call to the thirteenth are twelve intervals, 1.2 s at 100 ms. The limit
        // of 3 s leaves room for a busy machine and still catches a timer several times too slow.
        QVERIFY2(clock.elapsed() - first <= 3000, qPrintable(QString::number(clock.elapsed() - first)));

        // Attached while the timer is already running and without any tick() by hand, so the
        // search must notice it on a later round.
        world.attach().detectorSoftwareVersion = version(1, 0, 0);
        world.catalogue(version(1, 1, 0));
        QTRY_COMPARE(world.page(), QStringLiteral("pageUpdatesAvailable"));
        QCOMPARE(world.machine->state(), Machine::AWAIT_FIRMWARE_SELECTION);
    }

    void identifiedPageNamesTheDetector()
    {
        WindowWorld world;
        world.attach().displayName = QStringLiteral("HARROWEL 54");
        // The download on offer is what the search has to look into, so that one tick leaves the
        // window on the identified page.
        world.offerDownload(fwup::TORVIK_MODEL_2, version(1, 0, 0), 10);
        world.open();
        world.machine->tick();
        QCOMPARE(labelText(world, "labelDetectorIdentifiedCheckingForUpdates"),
                 QStringLiteral("HARROWEL 54 identified.\n\nChecking for updates..."));
        // A language change sets the form's text and then the name again.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(world.window.get(), &change);
        QCOMPARE(labelText(world, "labelDetectorIdentifiedCheckingForUpdates"),
                 QStringLiteral("HARROWEL 54 identified.\n\nChecking for updates..."));
    }

    void progressDisplays()
    {
        WindowWorld world;
        world.attach();
        world.offerDownload(fwup::TORVIK_MODEL_2, version(1, 5, 0), 3500000);
        world.open();
        world.reachChoice();
        world.machine->selectLatestFirmware();
        // Entering the download sets 0%, replacing the form's sample of 10%.
        QCOMPARE(labelText(world, "downloadPageProgressLabel"), QStringLiteral("Download progress (0%)"));
        // The downloader exists only from the choice on, so this comes after
        // selectLatestFirmware().
        world.remote->lastDownloader->progress(37);
        QCOMPARE(labelText(world, "downloadPageProgressLabel"), QStringLiteral("Download progress (37%)"));
        QCOMPARE(world.child<QProgressBar>("downloadPageProgressBar")->value(), 37);
        // After a language change the last known percentage, not 0.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(world.window.get(), &change);
        QCOMPARE(labelText(world, "downloadPageProgressLabel"), QStringLiteral("Download progress (37%)"));

        // A second world, because the first one is in the middle of a download.
        WindowWorld installing;
        reachInstalling(installing);
        QVERIFY(installing.shown("installPageActInd"));
        // Until the updater reports a usable percentage, the activity indicator stands in for the
        // bar.
        QVERIFY(!installing.shown("installPageProgressContainer"));
        // The first argument says whether the percentage means something. With true the bar and
        // its label replace the indicator.
        installing.updater->progress(true, 42);
        QVERIFY(!installing.shown("installPageActInd"));
        QVERIFY(installing.shown("installPageProgressContainer"));
        QCOMPARE(labelText(installing, "installPageProgressLabel"), QStringLiteral("Installation progress (42%)"));
        QCOMPARE(installing.child<QProgressBar>("installPageProgressBar")->value(), 42);
        QCoreApplication::sendEvent(installing.window.get(), &change);
        QCOMPARE(labelText(installing, "installPageProgressLabel"), QStringLiteral("Installation progress (42%)"));
        QVERIFY(installing.shown("installPageProgressContainer"));
        // The display goes back to the indicator although a number, 50, is passed: the flag
        // decides, not the value.
        installing.updater->progress(false, 50);
        QVERIFY(installing.shown("installPageActInd"));
        QVERIFY(!installing.shown("installPageProgressContainer"));
    }

    void closeIsRefusedWhileInstalling_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("closes");

        QTest::newRow("searching") << Script([](WindowWorld& w) { w.open(); }) << true;
        QTest::newRow("choice") << Script(reachAwait) << true;
        // Closing is still allowed while extracting; the refusal starts with the installation
        // itself.
        QTest::newRow("extracting") << Script([](WindowWorld& w) {
            reachAwait(w);
            w.machine->selectLatestFirmware();
        }) << true;
        QTest::newRow("installing") << Script(reachInstalling) << false;
        // Carrying on an incomplete update counts as installing, so the window must not close here
        // either.
        QTest::newRow("continuing") << Script([](WindowWorld& w) {
            reachInstalling(w);
            w.updater->finish(fwup::STATUS_INCOMPLETE);
        }) << false;
        // Screenshot mode shows other pages while an installation runs.
        QTest::newRow("installing, other page shown") << Script([](WindowWorld& w) {
            reachInstalling(w);
            // The refusal has to follow the state of the workflow and not the visible page. This
            // row shows page 0 during an installation; the row after the next one shows the
            // installing page with no installation running.
            w.child<QStackedWidget>("stackedWidget")->setCurrentIndex(0);
        }) << false;
        QTest::newRow("installing page shown, not installing") << Script([](WindowWorld& w) {
            w.open();
            w.child<QStackedWidget>("stackedWidget")->setCurrentIndex(9);
        }) << true;
        QTest::newRow("failed") << Script([](WindowWorld& w) {
            reachInstalling(w);
            w.updater->finish(fwup::STATUS_FAILED);
        }) << true;
    }

    void closeIsRefusedWhileInstalling()
    {
        QFETCH(Script, script);
        QFETCH(bool, closes);
        WindowWorld world;
        script(world);
        // close() returns false when the window ignores its close event, and the window must then
        // still be visible.
        QCOMPARE(world.window->close(), closes);
        QCOMPARE(world.window->isVisible(), !closes);
    }

    void quitButtonsClose_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("button");
        QTest::newRow("up to date") << Script([](WindowWorld& w) {
            w.attach();
            w.open();
            w.reachChoice();
        }) << "upToDatePageQuitButton";
        QTest::newRow("updates") << Script(reachAwait) << "updatesAvailPageQuitButton";
        QTest::newRow("failed") << Script([](WindowWorld& w) {
            reachInstalling(w);
            w.updater->finish(fwup::STATUS_FAILED);
        }) << "installFailedQuitButton";
        QTest::newRow("complete") << Script([](WindowWorld& w) {
            reachInstalling(w);
            w.updater->finish(fwup::STATUS_COMPLETE);
        }) << "installCompletePageQuitButton";
    }

    void quitButtonsClose()
    {
        QFETCH(Script, script);
        QFETCH(QString, button);
        WindowWorld world;
        script(world);
        // Checked before the click, so that the hidden window below is known to be the button's
        // work.
        QVERIFY(world.window->isVisible());
        QTest::mouseClick(world.window->findChild<QPushButton*>(button), Qt::LeftButton);
        QVERIFY(!world.window->isVisible());
    }

    void tryAgainSearchesAgain()
    {
        WindowWorld world;
        reachInstalling(world);
        world.updater->finish(fwup::STATUS_FAILED);
        // The click itself starts the search over; no tick is needed for the state to change.
        QTest::mouseClick(world.child<QPushButton>("installFailedTryAgainButton"), Qt::LeftButton);
        QCOMPARE(world.machine->state(), Machine::SEARCHING_FOR_DETECTOR);
        QCOMPARE(world.page(), QStringLiteral("pagePleaseConnect"));
    }

    void dragEnter_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");

        const Script connectPage = [](WindowWorld& w) { w.open(); };
        const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/package.bvb"));
        const QUrl remote(QStringLiteral("https://example.invalid/package.bvb"));
        QTest::newRow("local file, connect page") << connectPage << QList<QUrl>{local} << true;
        QTest::newRow("web address, connect page") << connectPage << QList<QUrl>{remote} << false;
        // One local file among the addresses is enough, wherever it stands in the list.
        QTest::newRow("web address then local file") << connectPage << QList<QUrl>{remote, local} << true;
        // An empty list makes the test send a plain text instead, holding what looks like a path.
        // Text alone is not accepted.
        QTest::newRow("no addresses") << connectPage << QList<QUrl>{} << false;
        // Local files are refused as soon as the window has left the connect page, even while it
        // merely waits for a choice.
        QTest::newRow("local file, choice") << Script(reachAwait) << QList<QUrl>{local} << false;
        QTest::newRow("local file, installing") << Script(reachInstalling) << QList<QUrl>{local} << false;
        QTest::newRow("local file, multiple") << Script([](WindowWorld& w) {
            w.attach(fwup::TORVIK_MODEL_2, QStringLiteral("HID::one"));
            w.attach(fwup::TORVIK_MODEL_2, QStringLiteral("HID::two"));
            w.open();
            w.machine->tick();
        }) << QList<QUrl>{local} << false;
    }

    void dragEnter()
    {
        QFETCH(Script, script);
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        WindowWorld world;
        script(world);
        QMimeData data;
        // setUrls() with an empty list would not show how other content is treated, so a text
        // takes its place.
        if (urls.isEmpty())
            data.setText(QStringLiteral("/tmp/package.bvb"));
        else
            data.setUrls(urls);
        QCOMPARE(dragAccepted(world.window.get(), &data), accepted);
    }

    void dropAddsTheFirmwareOfAPackage_data()
    {
        QTest::addColumn<Script>("script");
        QTest::newRow("connect page") << Script([](WindowWorld& w) { w.open(); });
        // A drop that arrives in another state is still parsed.
        QTest::newRow("choice") << Script(reachAwait);
    }

    void dropAddsTheFirmwareOfAPackage()
    {
        QFETCH(Script, script);
        QTemporaryDir folder;
        const QString package = folder.filePath(QStringLiteral("package.bvb"));
        // The file must really exist, because a dropped path is checked for being a regular file.
        QVERIFY(writeFile(package, "package bytes"));
        fwup::FirmwareCatalogEntry entry;
        entry.detectorType = fwup::TORVIK_MODEL_3;
        entry.detectorVersion = version(2, 0, 1);
        WindowWorld world;
        // The parser recognises packages by their contents. The same entry twice makes two
        // additions that should arrive together.
        world.parser->addPackage("package bytes", {entry, entry});
        script(world);
        const QString page = world.page();
        // The script may already have put firmware into the catalogue, so the checks below count
        // from here and not from zero.
        const int before = world.catalog.added.size();
        const int importsBefore = world.catalog.packageImports.size();
        const int singleAddsBefore = world.catalog.singleAdds;

        // The second address is not local. It must be passed over without keeping the first one
        // from being handled.
        sendDrop(world.window.get(), {QUrl::fromLocalFile(package), QUrl(QStringLiteral("https://example.invalid/x"))});
        QCOMPARE(world.catalog.added.size(), before + 2);
        // Both entries in one import.
        QCOMPARE(world.catalog.packageImports.size(), importsBefore + 1);
        QCOMPARE(world.catalog.packageImports.last().size(), 2);
        // An unchanged count shows that the two entries did not go in one by one.
        QCOMPARE(world.catalog.singleAdds, singleAddsBefore);
        // The entry was built without a path; it has to have been filled in with the package's on
        // the way to the catalogue.
        QCOMPARE(world.catalog.added.last().filePath, package);
        QCOMPARE(world.catalog.added.last().detectorVersion, version(2, 0, 1));
        QCOMPARE(world.parser->parsed, QStringList{package});
        QCOMPARE(world.page(), page);
    }

    void dropThatYieldsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        // The beginning of the warning; the path that follows is checked on its own.
        QTest::addColumn<QString>("warning");
        QTest::newRow("no package") << "file" << "No firmware found in dropped file";
        QTest::newRow("missing") << "missing" << "Dropped path is not a regular file";
        QTest::newRow("folder") << "folder" << "Dropped path is not a regular file";
        // Opening a pipe that has no writer can block, and /dev/zero never ends. Both have to be
        // recognised by their file type before anything is read.
        QTest::newRow("pipe") << "fifo" << "Dropped path is not a regular file";
        QTest::newRow("device") << "device" << "Dropped path is not a regular file";
    }

    void dropThatYieldsNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, warning);
        QTemporaryDir folder;
        // For the "missing" row nothing is created here, so the path leads nowhere.
        QString path = folder.filePath(QStringLiteral("dropped"));
        if (kind == QLatin1String("file"))
            QVERIFY(writeFile(path, "not a package"));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("dropped")));
        else if (kind == QLatin1String("fifo"))
#ifdef Q_OS_WIN
            QSKIP(fwup::test::kNoFifo);
#else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        else if (kind == QLatin1String("device"))
            path = QStringLiteral("/dev/zero");

        WindowWorld world;
        // The world's registrations are replaced before open(), to put in a parser that records
        // its calls. clearAll() removes the locator and the identifier too, so they are registered
        // again.
        fwup::test::RegistryReset::clearAll();
        auto parser = QSharedPointer<RecordingParser>::create();
        // The cast registers the object under its interface, the type by which it is looked up.
        fwup::addToRegistry(world.locator.staticCast<fwup::DetectorLocator>());
        fwup::addToRegistry(world.identifier.staticCast<fwup::DetectorIdentifier>());
        fwup::addToRegistry(parser.staticCast<fwup::FirmwareFileParser>());
        world.open();

        MessageCapture capture;
        sendDrop(world.window.get(), {QUrl::fromLocalFile(path)});
        QVERIFY(world.catalog.added.isEmpty());
        // Only the ordinary file may reach the parser; for the other kinds the list stays empty.
        QCOMPARE(parser->parsed, kind == QLatin1String("file") ? QStringList{path} : QStringList{});
        const QStringList warnings = capture.texts(QtWarningMsg);
        // Exactly one warning per drop, naming the path, so that the user's file can be found from
        // the log.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains(path), qPrintable(warnings.first()));
        QCOMPARE(world.page(), QStringLiteral("pagePleaseConnect"));
    }

    // Identification keeps the event loop running inside a tick; what the user does meanwhile waits for the tick
    // to end, and no second tick starts.
    void handlersWaitForTheRunningTick_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("drop") << "drop";
        QTest::newRow("about") << "about";
        QTest::newRow("language menu") << "language";
    }

    void handlersWaitForTheRunningTick()
    {
        QFETCH(QString, action);
        QTemporaryDir folder;
        const QString package = folder.filePath(QStringLiteral("package.bvb"));
        QVERIFY(writeFile(package, "package bytes"));

        WindowWorld world;
        fwup::test::RegistryReset::clearAll();
        auto identifier = QSharedPointer<BusyIdentifier>::create();
        auto parser = QSharedPointer<FakeFirmwareFileParser>::create();
        parser->addPackage("package bytes", {fwup::FirmwareCatalogEntry()});
        // A location to visit makes the tick call identify(), which then keeps the event loop
        // running.
        world.locator->locations = QStringList{QStringLiteral("HID::busy")};
        fwup::addToRegistry(world.locator.staticCast<fwup::DetectorLocator>());
        fwup::addToRegistry(identifier.staticCast<fwup::DetectorIdentifier>());
        fwup::addToRegistry(parser.staticCast<fwup::FirmwareFileParser>());
        world.open();
        // The language label is hidden until a language has been added, and a user could not click
        // it.
        world.window->addLanguage(QStringLiteral("en"), QStringLiteral("English"), QPixmap(16, 16));

        // depth is above 0 for as long as identify() is running, which makes it the sign of a
        // running tick.
        ModalWatcher watcher([&identifier] { return identifier->depth > 0; });
        identifier->addedSoFar = [&world] { return int(world.catalog.added.size()); };
        // Runs inside identify(). A handler that acted at once would open its dialog, or add the
        // firmware, in the middle of the tick; the watcher and the identifier would both note it.
        identifier->duringIdentification = [&] {
            if (action == QLatin1String("drop"))
                sendDrop(world.window.get(), {QUrl::fromLocalFile(package)});
            else if (action == QLatin1String("about"))
                QTest::mouseClick(world.child<QLabel>("aboutButtonLabel"), Qt::LeftButton);
            else
                QTest::mouseClick(world.child<QLabel>("languageLabel"), Qt::LeftButton);
        };
        // The window's own timer starts the tick.
        QTRY_VERIFY(!identifier->duringIdentification);
        // The function is emptied before the 250 ms wait inside identify() begins, so the end of
        // that call has to be awaited separately.
        QTRY_COMPARE(identifier->depth, 0);
        QCOMPARE(identifier->maxDepth, 1);
        if (action == QLatin1String("drop")) {
            // The drop came during identification and nothing had been added by its end; the check
            // after it shows that the drop was put off and not lost.
            QCOMPARE(identifier->addedDuringIdentification, 0);
            QTRY_COMPARE(world.catalog.added.size(), 1);
        } else {
            QTRY_VERIFY(watcher.opened);
            QVERIFY(!watcher.openedDuringTick);
        }
    }

    void aboutDialogTitle_data()
    {
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("title");
        // An empty name means that no translator is installed and the source text is shown.
        QTest::newRow("English") << "" << "About Brevant Update Utility";
        QTest::newRow("French") << "brevant-update-utility_fr" << "À propos de Brevant Update Utility";
    }

    void aboutDialogTitle()
    {
        QFETCH(QString, translation);
        QFETCH(QString, title);
        QTranslator translator;
        if (!translation.isEmpty()) {
            QVERIFY(translator.load(translation, QStringLiteral(":/translations")));
            QCoreApplication::installTranslator(&translator);
        }
        WindowWorld world;
        world.open();
        ModalWatcher watcher;
        // Blocks inside the dialog until the watcher closes it, so the title is known when the
        // call returns.
        QTest::mouseClick(world.child<QLabel>("aboutButtonLabel"), Qt::LeftButton);
        // Taken out before the checks, since a failing one returns early. In the English row
        // nothing was installed and this has no effect.
        QCoreApplication::removeTranslator(&translator);
        QVERIFY(watcher.opened);
        QCOMPARE(watcher.dialogTitle, title);
    }

    void languageMenu()
    {
        WindowWorld world;
        world.open();
        // Without languages to choose from the label stays hidden; adding them shows it.
        QVERIFY(!world.shown("languageLabel"));
        addLanguagesTo(world.window.get());
        QVERIFY(world.shown("languageLabel"));
        QCOMPARE(world.child<QLabel>("languageLabel")->size(), QSize(36, 24));

        QSignalSpy requests(world.window.get(), &fwup::MainWindow::languageChangeRequested);
        ModalWatcher watcher;
        // Chosen by the entry's code and not by its text, which is in the language's own script.
        watcher.chooseMenuEntry = QStringLiteral("fr");
        QTest::mouseClick(world.child<QLabel>("languageLabel"), Qt::LeftButton);
        QVERIFY(watcher.opened);
        // The entries keep the order of the language table and name each language in that
        // language.
        QCOMPARE(watcher.menuEntries,
                 QStringList({QStringLiteral("English/en"), QStringLiteral("عربي/ar"), QStringLiteral("Español/es"),
                              QStringLiteral("Français/fr"), QStringLiteral("Русский/ru"), QStringLiteral("中文/zh")}));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().first().toString(), QStringLiteral("fr"));

        // Closed without a choice: no request.
        ModalWatcher cancelled;
        // The first watcher is still polling but has acted already, so the new one, which has no
        // entry to choose, closes this menu.
        QTest::mouseClick(world.child<QLabel>("languageLabel"), Qt::LeftButton);
        QVERIFY(cancelled.opened);
        QCOMPARE(requests.size(), 1);
    }

    // The page chosen for the latest firmware on offer, with its version texts.
    void firmwareChoice_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("offered");

        // The scripts capture this helper by value, because they run after this function has
        // returned. It changes the detector that attach() has put into the world, so it must be
        // called before the window searches.
        const auto detector = [](WindowWorld& w, SoftwareVersion sw, SoftwareVersion pod = {}, quint8 podHardware = 0,
                                 SoftwareVersion gpr = {}) -> fwup::DetectorInfo& {
            auto& info = w.attach();
            info.detectorSoftwareVersion = sw;
            info.podSoftwareVersion = pod;
            info.podHardwareVersion = podHardware;
            info.gprSoftwareVersion = gpr;
            return info;
        };
        QTest::newRow("same version") << Script([=](WindowWorld& w) {
            detector(w, version(1, 2, 0));
            w.catalogue(version(1, 2, 0));
        }) << "pageDetectorUpToDate" << "Current software version: 1.2.0" << "";
        // The newest entry is offered, whatever the order of cataloguing: 1.1.0 is added last here
        // and 1.3.0 still wins.
        QTest::newRow("newer in catalogue") << Script([=](WindowWorld& w) {
            detector(w, version(1, 2, 0));
            w.catalogue(version(1, 3, 0));
            w.catalogue(version(1, 1, 0));
        }) << "pageUpdatesAvailable" << "Current software version: 1.2.0" << "New software version: 1.3.0";
        // The minor number counts before the patch number, so 1.4.0 is newer than 1.3.9 and
        // nothing is offered.
        QTest::newRow("detector newer") << Script([=](WindowWorld& w) {
            detector(w, version(1, 4, 0));
            w.catalogue(version(1, 3, 9));
        }) << "pageDetectorUpToDate" << "Current software version: 1.4.0" << "";
        QTest::newRow("patch newer") << Script([=](WindowWorld& w) {
            detector(w, version(1, 3, 1));
            w.catalogue(version(1, 3, 2));
        }) << "pageUpdatesAvailable" << "Current software version: 1.3.1" << "New software version: 1.3.2";
        // The detector software is equal on both sides. The Pod version alone, 2.0.0 against
        // 2.1.0, makes the firmware an update, and it is appended to both texts after a dash.
        QTest::newRow("pod older") << Script([=](WindowWorld& w) {
            detector(w, version(1, 3, 0), version(2, 0, 0), 1);
            w.catalogue(version(1, 3, 0), version(2, 1, 0));
        }) << "pageUpdatesAvailable" << "Current software version: 1.3.0-2.0.0" << "New software version: 1.3.0-2.1.0";
        // A Pod hardware number other than 0 brings the Pod part into the text even when its
        // version is unknown, as 0.0.0. The firmware has no Pod version, so its own text keeps a
        // single part.
        QTest::newRow("pod hardware without pod version") << Script([=](WindowWorld& w) {
            detector(w, version(1, 2, 0), {}, 3);
            w.catalogue(version(1, 3, 0));
        }) << "pageUpdatesAvailable" << "Current software version: 1.2.0-0.0.0" << "New software version: 1.3.0";
        // Without a Pod its part is left out of the text, so the GPR version follows the detector
        // version directly.
        QTest::newRow("gpr older") << Script([=](WindowWorld& w) {
            detector(w, version(1, 3, 0), {}, 0, version(1, 0, 0));
            w.catalogue(version(1, 3, 0), {}, version(1, 1, 0));
        }) << "pageUpdatesAvailable" << "Current software version: 1.3.0-1.0.0" << "New software version: 1.3.0-1.1.0";
        QTest::newRow("pod and gpr") << Script([=](WindowWorld& w) {
            detector(w, version(1, 2, 0), version(2, 0, 0), 1, version(1, 0, 0));
            w.catalogue(version(1, 3, 0), version(2, 0, 0), version(1, 0, 0));
        }) << "pageUpdatesAvailable" << "Current software version: 1.2.0-2.0.0-1.0.0"
           << "New software version: 1.3.0-2.0.0-1.0.0";
        // The counterpart of the row above it: with all three parts equal there is no update.
        QTest::newRow("up to date with pod and gpr") << Script([=](WindowWorld& w) {
            detector(w, version(1, 3, 0), version(2, 0, 0), 1, version(1, 0, 0));
            w.catalogue(version(1, 3, 0), version(2, 0, 0), version(1, 0, 0));
        }) << "pageDetectorUpToDate" << "Current software version: 1.3.0-2.0.0-1.0.0" << "";
        // Each part is compared on its own: a newer detector version does not hide an older Pod version.
        QTest::newRow("detector newer, pod older") << Script([=](WindowWorld& w) {
            detector(w, version(1, 4, 0), version(1, 0, 0), 1);
            w.catalogue(version(1, 3, 0), version(2, 0, 0));
        }) << "pageUpdatesAvailable" << "Current software version: 1.4.0-1.0.0" << "New software version: 1.3.0-2.0.0";
        QTest::newRow("download") << Script([=](WindowWorld& w) {
            detector(w, version(1, 2, 0));
            w.offerDownload(fwup::TORVIK_MODEL_2, version(1, 3, 0), 3500000);
        }) << "pageDownloadUpdateAvailable" << "Current software version: 1.2.0" << "New software version: 1.3.0";
        // The download would be newer than the detector too, but 1.4.0 is at hand and newer than
        // 1.3.0, so nothing needs downloading.
        QTest::newRow("catalogued newer than download") << Script([=](WindowWorld& w) {
            detector(w, version(1, 2, 0));
            w.catalogue(version(1, 4, 0));
            w.offerDownload(fwup::TORVIK_MODEL_2, version(1, 3, 0), 3500000);
        }) << "pageUpdatesAvailable" << "Current software version: 1.2.0" << "New software version: 1.4.0";
        // The zero version means that the detector reports none; the current-version label is then
        // hidden, which the empty text stands for. The size of 0 also covers the button text
        // without a size.
        QTest::newRow("download, no version") << Script([=](WindowWorld& w) {
            detector(w, version(0, 0, 0));
            w.offerDownload(fwup::TORVIK_MODEL_2, version(1, 3, 0), 0);
        }) << "pageDownloadUpdateAvailable" << "" << "New software version: 1.3.0";
        QTest::newRow("no version") << Script([=](WindowWorld& w) {
            detector(w, version(0, 0, 0));
            w.catalogue(version(1, 3, 0));
        }) << "pageUpdatesAvailable" << "" << "New software version: 1.3.0";
    }

    void firmwareChoice()
    {
        QFETCH(Script, script);
        QFETCH(QString, page);
        QFETCH(QString, current);
        QFETCH(QString, offered);

        WindowWorld world;
        script(world);
        world.open();
        world.reachChoice();
        // This state holds for the up-to-date rows as well, because the catalogue has entries to
        // choose from. Which page appears is then decided by comparing versions.
        QCOMPARE(world.machine->state(), Machine::AWAIT_FIRMWARE_SELECTION);
        QCOMPARE(world.page(), page);
        QVERIFY(world.shown("moreOptionsButtonLabel"));
        const char* currentLabel = page == QLatin1String("pageDetectorUpToDate") ? "upToDatePageCurrentVersionLabel"
            : page == QLatin1String("pageUpdatesAvailable")                      ? "updatesAvailPageCurrentVersionLabel"
                                                                                 : "dlAvailPageCurrentVersionLabel";
        // An empty text in the table means a hidden label. Its contents do not matter then and are
        // not compared.
        QCOMPARE(world.shown(currentLabel), !current.isEmpty());
        if (!current.isEmpty())
            QCOMPARE(labelText(world, currentLabel), current);
        if (page == QLatin1String("pageUpdatesAvailable")) {
            QCOMPARE(labelText(world, "updatesAvailPageNewVersionLabel"), offered);
            QVERIFY(world.shown("updatesAvailPageInstallButton"));
            QVERIFY(!world.shown("updatesAvailPageVersionWarningLabel"));
            QVERIFY(!world.shown("upgradeAvailablePageReadinessStatusLabel"));
            // The detector of the product family that reports no version gets the invalid-version hint.
            QCOMPARE(world.shown("updatesAvailPageInvalidVersionWarningLabel"), current.isEmpty());
        } else if (page == QLatin1String("pageDownloadUpdateAvailable")) {
            QCOMPARE(labelText(world, "dlAvailPageNewVersionLabel"), offered);
            // The leading :: picks the application's function; without it the test slot of the
            // same name would be found. The format itself is covered by that slot, so the two
            // texts need only agree here.
            QCOMPARE(labelText(world, "dlAvailPageDlAndInstallButtonLabel"),
                     ::downloadAndInstallText(world.remote->offer->size));
        }
    }

    void invalidVersionHintOnlyForTheProductFamily_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hint");
        QTest::newRow("model 1") << int(fwup::TORVIK_MODEL_1) << true;
        QTest::newRow("model 3") << int(fwup::TORVIK_MODEL_3) << true;
        QTest::newRow("other platform") << int(fwup::YARL) << false;
        QTest::newRow("vol") << int(fwup::VOL) << false;
    }

    void invalidVersionHintOnlyForTheProductFamily()
    {
        QFETCH(int, type);
        QFETCH(bool, hint);
        WindowWorld world;
        // No version is set on the attached detector, which is the condition for the hint.
        world.attach(type);
        world.catalogue(version(1, 3, 0));
        world.open();
        world.reachChoice();
        QCOMPARE(world.page(), QStringLiteral("pageUpdatesAvailable"));
        QVERIFY(!world.shown("updatesAvailPageCurrentVersionLabel"));
        QCOMPARE(world.shown("updatesAvailPageInvalidVersionWarningLabel"), hint);
    }

    void versionWarning_data()
    {
        // The versions that each checker turns down; an empty list accepts all.
        QTest::addColumn<QVector<SoftwareVersion>>("rejectedDetector");
        QTest::addColumn<QVector<SoftwareVersion>>("rejectedFirmware");
        QTest::addColumn<bool>("warning");
        QTest::newRow("both acceptable") << QVector<SoftwareVersion>{} << QVector<SoftwareVersion>{} << false;
        QTest::newRow("detector rejected") << QVector<SoftwareVersion>{version(1, 2, 0)} << QVector<SoftwareVersion>{}
                                           << true;
        QTest::newRow("firmware rejected") << QVector<SoftwareVersion>{} << QVector<SoftwareVersion>{version(1, 3, 0)}
                                           << true;
        // Only the version on offer is judged. The latest is 1.3.0, so a rejected 1.1.0 in the
        // catalogue gives no warning.
        QTest::newRow("older firmware rejected")
            << QVector<SoftwareVersion>{} << QVector<SoftwareVersion>{version(1, 1, 0)} << false;
    }

    void versionWarning()
    {
        QFETCH(QVector<SoftwareVersion>, rejectedDetector);
        QFETCH(QVector<SoftwareVersion>, rejectedFirmware);
        QFETCH(bool, warning);
        WindowWorld world;
        world.detectorChecker->versions = rejectedDetector;
        world.firmwareChecker->versions = rejectedFirmware;
        world.attach().detectorSoftwareVersion = version(1, 2, 0);
        world.catalogue(version(1, 1, 0));
        world.catalogue(version(1, 3, 0));
        world.open();
        world.reachChoice();
        QCOMPARE(world.page(), QStringLiteral("pageUpdatesAvailable"));
        QCOMPARE(world.shown("updatesAvailPageVersionWarningLabel"), warning);
        // The install button stays usable.
        QVERIFY(world.shown("updatesAvailPageInstallButton"));
        // The warning informs without blocking: the same click starts the extraction whether it is
        // shown or not.
        QTest::mouseClick(world.child<QPushButton>("updatesAvailPageInstallButton"), Qt::LeftButton);
        QCOMPARE(world.machine->state(), Machine::EXTRACTING_FIRMWARE);
        QCOMPARE(world.page(), QStringLiteral("pageExtracting"));
    }

    void readinessHidesInstall()
    {
        WindowWorld world;
        world.open();
        // Calls the page directly, so the readiness value is tested without a checker. 3 stands
        // for a low battery, as the text below shows.
        world.window->showUpdatesAvailablePage(QStringLiteral("1.2.0"), QStringLiteral("1.3.0"), true, 3, true);
        QCOMPARE(world.page(), QStringLiteral("pageUpdatesAvailable"));
        QVERIFY(!world.shown("updatesAvailPageInstallButton"));
        QVERIFY(world.shown("upgradeAvailablePageReadinessStatusLabel"));
        QCOMPARE(labelText(world, "upgradeAvailablePageReadinessStatusLabel"),
                 QStringLiteral("Battery Low. Please charge your detector then retry."));
        QCOMPARE(labelText(world, "updatesAvailPageCurrentVersionLabel"),
                 QStringLiteral("Current software version: 1.2.0"));
        QCOMPARE(labelText(world, "updatesAvailPageNewVersionLabel"), QStringLiteral("New software version: 1.3.0"));

        // The same window again, now with 1, the failed check: the text has to be replaced and the
        // button has to stay hidden.
        world.window->showUpdatesAvailablePage(QStringLiteral("1.2.0"), QStringLiteral("1.3.0"), true, 1, true);
        QVERIFY(!world.shown("updatesAvailPageInstallButton"));
        QCOMPARE(labelText(world, "upgradeAvailablePageReadinessStatusLabel"),
                 QStringLiteral("Battery Status Check Failed. Restart the detector then retry."));

        // Readiness 0 must undo what the earlier calls hid: the button comes back and the status
        // text goes.
        world.window->showUpdatesAvailablePage(QStringLiteral("1.2.0"), QStringLiteral("1.3.0"), true, 0, true);
        QVERIFY(world.shown("updatesAvailPageInstallButton"));
        QVERIFY(!world.shown("upgradeAvailablePageReadinessStatusLabel"));
    }

    void readinessFromTheChecker_data()
    {
        QTest::addColumn<int>("readiness");
        QTest::addColumn<QString>("text");
        QTest::newRow("battery low") << 3 << "Battery Low. Please charge your detector then retry.";
        QTest::newRow("check failed") << 1 << "Battery Status Check Failed. Restart the detector then retry.";
    }

    void readinessFromTheChecker()
    {
        QFETCH(int, readiness);
        QFETCH(QString, text);
        WindowWorld world;
        // Registers a checker for this detector type that reports the row's value, before open(),
        // so that it is there when the page asks for it.
        fwup::registerComponent<fwup::DetectorReadinessChecker, FakeReadinessChecker>(int(fwup::TORVIK_MODEL_2),
                                                                                     readiness);
        world.attach().detectorSoftwareVersion = version(1, 0, 0);
        world.catalogue(version(1, 3, 0));
        // An older entry beside the update, so that the restore list has more than one firmware in
        // it.
        world.catalogue(version(0, 9, 0));
        world.open();
        world.reachChoice();
        QVERIFY(!world.shown("updatesAvailPageInstallButton"));
        QVERIFY(world.shown("upgradeAvailablePageReadinessStatusLabel"));
        QCOMPARE(labelText(world, "upgradeAvailablePageReadinessStatusLabel"), text);
        // The restore page hides its go label too.
        QTest::mouseClick(world.child<QLabel>("moreOptionsButtonLabel"), Qt::LeftButton);
        QCOMPARE(world.page(), QStringLiteral("pageRestoreAPreviousVersion"));
        // The detector's condition blocks older firmware as much as the latest, so neither page
        // offers a way to start.
        QVERIFY(!world.shown("restorePageGoButtonLabel"));
        QCOMPARE(labelText(world, "restorePageReadinessStatusLabel"), text);
        QVERIFY(world.shown("restorePageReadinessStatusLabel"));
        // A language change shows the page again the same way.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(world.window.get(), &change);
        QVERIFY(!world.shown("restorePageGoButtonLabel"));
        QCOMPARE(labelText(world, "restorePageReadinessStatusLabel"), text);
    }

    void downloadAndInstallText_data()
    {
        QTest::addColumn<QLocale>("locale");
        // The text depends on the default locale, which is set per row.
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("text");
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QLocale german(QLocale::German, QLocale::Germany);
        const QString noSize = QStringLiteral("<b>DOWNLOAD AND INSTALL</b>");
        QTest::newRow("zero") << english << 0 << noSize;
        // Zero and negative sizes both count as unknown and leave the size out altogether.
        QTest::newRow("unknown") << english << -1 << noSize;
        QTest::newRow("3.5 MB") << english << 3500000 << "<b>DOWNLOAD AND INSTALL</b> (3.50MB)";
        // Megabytes of 1,000,000 bytes with two decimals: 1,234,567,890 bytes are 1,234.56789 MB,
        // rounded to 1,234.57.
        QTest::newRow("1.2 GB") << english << 1234567890 << "<b>DOWNLOAD AND INSTALL</b> (1,234.57MB)";
        // A positive size is shown even when it rounds to 0.00.
        QTest::newRow("one byte") << english << 1 << "<b>DOWNLOAD AND INSTALL</b> (0.00MB)";
        // German exchanges the two separators, which the next row shows with both of them in one
        // number.
        QTest::newRow("3.5 MB, German") << german << 3500000 << "<b>DOWNLOAD AND INSTALL</b> (3,50MB)";
        QTest::newRow("1.2 GB, German") << german << 1234567890 << "<b>DOWNLOAD AND INSTALL</b> (1.234,57MB)";
    }

    void downloadAndInstallText()
    {
        QFETCH(QLocale, locale);
        QFETCH(int, bytes);
        QFETCH(QString, text);
        // A default-constructed QLocale is a copy of the current default, kept to be put back
        // below.
        const QLocale saved;
        QLocale::setDefault(locale);
        const QString result = ::downloadAndInstallText(bytes);
        // Put back before the comparison, because a failing one returns at once and would leave
        // German in force for the later tests.
        QLocale::setDefault(saved);
        QCOMPARE(result, text);
    }

    void restoreList_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("go");
        QTest::addColumn<bool>("warning");

        // The list leaves out what is installed and sorts the rest upwards: 1.0.0, 1.3.0 and 1.1.0
        // in the catalogue become 1.0.0 and 1.1.0.
        QTest::newRow("installed version left out") << Script([](WindowWorld& w) {
            w.attach().detectorSoftwareVersion = version(1, 3, 0);
            w.catalogue(version(1, 0, 0));
            w.catalogue(version(1, 3, 0));
            w.catalogue(version(1, 1, 0));
        }) << QStringList{"1.0.0", "1.1.0"} << "<b>INSTALL</b>" << false;
        // In the list a missing Pod version is written as 0.0.0 when a GPR version follows, so
        // that the third part keeps its place. With no GPR version, as in 1.1.0-2.0.0, the text
        // simply ends earlier.
        QTest::newRow("pod and gpr versions") << Script([](WindowWorld& w) {
            auto& info = w.attach();
            info.detectorSoftwareVersion = version(1, 3, 0);
            info.podSoftwareVersion = version(1, 0, 0);
            w.catalogue(version(1, 2, 0), version(2, 0, 0), version(1, 0, 0));
            w.catalogue(version(1, 1, 0), version(2, 0, 0));
            w.catalogue(version(1, 0, 0), {}, version(1, 0, 0));
            // Same detector version, other Pod version: not the installed firmware.
            w.catalogue(version(1, 3, 0), version(2, 0, 0));
        }) << QStringList{"1.0.0-0.0.0-1.0.0", "1.1.0-2.0.0", "1.2.0-2.0.0-1.0.0", "1.3.0-2.0.0"} << "<b>INSTALL</b>"
           << false;
        // The last entry is preselected. It is the download here, so the go label names the
        // download and its size and not a plain installation.
        QTest::newRow("download selected") << Script([](WindowWorld& w) {
            w.attach().detectorSoftwareVersion = version(1, 2, 0);
            w.catalogue(version(1, 0, 0));
            w.offerDownload(fwup::TORVIK_MODEL_2, version(1, 4, 0), 3500000);
        }) << QStringList{"1.0.0", "1.4.0"} << "<b>DOWNLOAD AND INSTALL</b> (3.50MB)" << false;
        // One rejected entry is enough for the warning, even though the preselected one, 1.1.0, is
        // acceptable.
        QTest::newRow("one rejected") << Script([](WindowWorld& w) {
            w.attach().detectorSoftwareVersion = version(1, 2, 0);
            w.catalogue(version(1, 0, 0));
            w.catalogue(version(1, 1, 0));
            w.firmwareChecker->versions = {version(1, 0, 0)};
        }) << QStringList{"1.0.0", "1.1.0"} << "<b>INSTALL</b>" << true;
        // The detector's own version can bring up the warning with nothing wrong in the list.
        QTest::newRow("detector rejected") << Script([](WindowWorld& w) {
            w.attach().detectorSoftwareVersion = version(1, 2, 0);
            w.catalogue(version(1, 0, 0));
            w.detectorChecker->versions = {version(1, 2, 0)};
        }) << QStringList{"1.0.0"} << "<b>INSTALL</b>" << true;
        // The page can be opened with an empty list. The label then says plain "install", as
        // nothing is selected that needs a download.
        QTest::newRow("nothing on offer") << Script([](WindowWorld& w) {
            w.attach().detectorSoftwareVersion = version(1, 2, 0);
        }) << QStringList{} << "<b>INSTALL</b>" << false;
    }

    void restoreList()
    {
        QFETCH(Script, script);
        QFETCH(QStringList, items);
        QFETCH(QString, go);
        QFETCH(bool, warning);

        WindowWorld world;
        script(world);
        world.open();
        world.reachChoice();
        QTest::mouseClick(world.child<QLabel>("moreOptionsButtonLabel"), Qt::LeftButton);
        QCOMPARE(world.page(), QStringLiteral("pageRestoreAPreviousVersion"));
        QVERIFY(!world.shown("moreOptionsButtonLabel"));

        const auto* list = world.child<QComboBox>("restorePageComboBox");
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown.append(list->itemText(i));
        QCOMPARE(shown, items);
        // The newest entry is selected. For an empty list this gives -1, which is Qt's index for
        // "no selection".
        QCOMPARE(list->currentIndex(), items.size() - 1);
        QCOMPARE(labelText(world, "restorePageGoButtonLabel"), go);
        QVERIFY(world.shown("restorePageGoButtonLabel"));
        QCOMPARE(world.shown("restorePageVersionWarningLabel"), warning);

        // Cancel gives the normal choice back.
        QTest::mouseClick(world.child<QPushButton>("restorePageCancelButton"), Qt::LeftButton);
        // Which page returns depends on the row, so only leaving the restore page is required.
        QVERIFY(world.page() != QLatin1String("pageRestoreAPreviousVersion"));
        QVERIFY(world.shown("moreOptionsButtonLabel"));

        // A language change puts the form's texts back and shows the state again: while the choice is
        // awaited, the same list with the go label of the chosen entry; with nothing on offer, the state's
        // own page.
        QTest::mouseClick(world.child<QLabel>("moreOptionsButtonLabel"), Qt::LeftButton);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(world.window.get(), &change);
        // This is the row with nothing on offer. No choice is awaited there, so restore mode does
        // not survive the language change and the checks on the list do not apply.
        if (world.machine->state() == Machine::NO_UPDATES_AVAILABLE) {
            QCOMPARE(world.page(), QStringLiteral("pageDetectorUpToDate"));
            return;
        }
        QCOMPARE(world.page(), QStringLiteral("pageRestoreAPreviousVersion"));
        // The list must be rebuilt and not added to, or its length would double.
        QCOMPARE(list->count(), items.size());
        QCOMPARE(list->currentIndex(), items.size() - 1);
        QCOMPARE(labelText(world, "restorePageGoButtonLabel"), go);
        QVERIFY(world.shown("restorePageGoButtonLabel"));
    }

    void restoreGoInstallsTheChosenFirmware()
    {
        WindowWorld world;
        world.attach().detectorSoftwareVersion = version(1, 3, 0);
        world.catalogue(version(1, 0, 0));
        // The Pod version lets the test see that the chosen entry as a whole reaches the extractor
        // and not just its detector version.
        world.catalogue(version(1, 1, 0), version(2, 0, 0));
        world.catalogue(version(1, 4, 0));
        world.open();
        world.reachChoice();
        QCOMPARE(world.page(), QStringLiteral("pageUpdatesAvailable"));
        QTest::mouseClick(world.child<QLabel>("moreOptionsButtonLabel"), Qt::LeftButton);
        auto* list = world.child<QComboBox>("restorePageComboBox");
        // The list is 1.0.0, 1.1.0-2.0.0, 1.4.0 with the last one preselected; index 1 is neither
        // the oldest nor the latest, so a wrong choice would show.
        list->setCurrentIndex(1);
        QCOMPARE(list->currentText(), QStringLiteral("1.1.0-2.0.0"));
        QTest::mouseClick(world.child<QLabel>("restorePageGoButtonLabel"), Qt::LeftButton);
        QCOMPARE(world.machine->state(), Machine::EXTRACTING_FIRMWARE);
        // Extraction happens in the tick after the choice, so the extractor has been asked for
        // nothing before it.
        world.machine->tick();
        QCOMPARE(world.extractor->asked.size(), 1);
        QCOMPARE(world.extractor->asked.first().detectorVersion, version(1, 1, 0));
        QCOMPARE(world.extractor->asked.first().podVersion, version(2, 0, 0));
        QCOMPARE(world.page(), QStringLiteral("pageInstalling"));
    }

    void restoreFromUpToDate()
    {
        WindowWorld world;
        world.attach().detectorSoftwareVersion = version(1, 2, 0);
        world.open();
        world.reachChoice();
        QCOMPARE(world.machine->state(), Machine::NO_UPDATES_AVAILABLE);
        auto* list = world.child<QComboBox>("restorePageComboBox");
        // The form's sample entries are still in the list, since no state has filled the restore
        // page yet. Opening the page has to clear them.
        QCOMPARE(list->count(), 4);
        QTest::mouseClick(world.child<QLabel>("moreOptionsButtonLabel"), Qt::LeftButton);
        QCOMPARE(world.page(), QStringLiteral("pageRestoreAPreviousVersion"));
        QCOMPARE(list->count(), 0);
        QCOMPARE(labelText(world, "restorePageGoButtonLabel"), QStringLiteral("<b>INSTALL</b>"));
        QCOMPARE(labelText(world, "restorePageCurrentVersionLabel"), QStringLiteral("Current software version: 1.2.0"));
        {
            // The scope limits the capture to this click, so that other messages cannot get into
            // the comparison.
            MessageCapture capture;
            QTest::mouseClick(world.child<QLabel>("restorePageGoButtonLabel"), Qt::LeftButton);
            QCOMPARE(capture.texts(QtWarningMsg), QStringList{"Combo box variant data is not of expected type"});
        }
        // With no entry selected the click is refused with a warning and the workflow stays where
        // it was.
        QCOMPARE(world.machine->state(), Machine::NO_UPDATES_AVAILABLE);
        QTest::mouseClick(world.child<QPushButton>("restorePageCancelButton"), Qt::LeftButton);
        QCOMPARE(world.page(), QStringLiteral("pageDetectorUpToDate"));
        // A second visit finds the list empty already and still shows its go label right.
        QTest::mouseClick(world.child<QLabel>("moreOptionsButtonLabel"), Qt::LeftButton);
        // Clearing a list that is already empty does not change its index, so the label text
        // cannot depend on that signal alone.
        QCOMPARE(labelText(world, "restorePageGoButtonLabel"), QStringLiteral("<b>INSTALL</b>"));
    }

    void restorePageVersion_data()
    {
        QTest::addColumn<SoftwareVersion>("sw");
        QTest::addColumn<SoftwareVersion>("pod");
        QTest::addColumn<int>("podHardware");
        QTest::addColumn<SoftwareVersion>("gpr");
        QTest::addColumn<int>("gprHardware");
        QTest::addColumn<QString>("text");
        const SoftwareVersion none;
        QTest::newRow("no versions") << none << none << 0 << none << 0 << "";
        // Hardware alone is not enough: without any version the label is hidden.
        QTest::newRow("pod hardware only") << none << none << 2 << none << 0 << "";
        QTest::newRow("detector") << version(1, 2, 0) << none << 0 << none << 0 << "1.2.0";
        QTest::newRow("pod hardware") << version(1, 2, 0) << none << 2 << none << 0 << "1.2.0-0.0.0";
        // The GPR version counts only when GPR hardware is reported; the next row differs in that
        // number alone and shows both parts.
        QTest::newRow("gpr without gpr hardware") << version(1, 2, 0) << none << 0 << version(3, 0, 0) << 0 << "1.2.0";
        QTest::newRow("gpr") << version(1, 2, 0) << none << 0 << version(3, 0, 0) << 1 << "1.2.0-3.0.0";
        // The detector part is kept as 0.0.0, so the GPR version cannot be read as the detector's.
        QTest::newRow("gpr only") << none << none << 0 << version(3, 0, 0) << 1 << "0.0.0-3.0.0";
        QTest::newRow("all") << version(1, 2, 0) << version(2, 0, 0) << 1 << version(3, 0, 0) << 1
                             << "1.2.0-2.0.0-3.0.0";
    }

    void restorePageVersion()
    {
        QFETCH(SoftwareVersion, sw);
        QFETCH(SoftwareVersion, pod);
        QFETCH(int, podHardware);
        QFETCH(SoftwareVersion, gpr);
        QFETCH(int, gprHardware);
        QFETCH(QString, text);
        WindowWorld world;
        world.open();
        // Built by hand and given to the page directly, so combinations can be tested that the
        // workflow need not produce.
        fwup::DetectorInfo detector;
        detector.detectorSoftwareVersion = sw;
        detector.podSoftwareVersion = pod;
        detector.podHardwareVersion = quint8(podHardware);
        detector.gprSoftwareVersion = gpr;
        detector.gprHardwareVersion = quint8(gprHardware);
        world.window->showRestorePage(detector, true);
        QCOMPARE(world.shown("restorePageCurrentVersionLabel"), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(labelText(world, "restorePageCurrentVersionLabel"), "Current software version: " + text);
    }

    // In screenshot mode every language change fills the pages with the sample values: a download of
    // 3,500,000 bytes and 20 % progress.
    void screenshotSamples()
    {
        WindowWorld world;
        world.open();
        const QString download = QStringLiteral("<b>DOWNLOAD AND INSTALL</b> (3.50MB)");
        // Outside screenshot mode a language change fills in nothing.
        QEvent change(QEvent::LanguageChange);
        // Sent once before the mode is on, to show that the sample values come from the mode and
        // not from the form.
        QCoreApplication::sendEvent(world.window.get(), &change);
        QVERIFY(labelText(world, "restorePageGoButtonLabel") != download);
        QVERIFY(labelText(world, "downloadPageProgressLabel") != QStringLiteral("Download progress (20%)"));

        world.window->setScreenshotMode(true);
        // Switching the mode on is not what fills the pages; the language change after it does, so
        // the order of these two matters.
        QCoreApplication::sendEvent(world.window.get(), &change);
        QCOMPARE(labelText(world, "dlAvailPageDlAndInstallButtonLabel"), download);
        // The restore page shows the download text as well, although its list holds no download
        // here.
        QCOMPARE(labelText(world, "restorePageGoButtonLabel"), download);
        QCOMPARE(labelText(world, "downloadPageProgressLabel"), QStringLiteral("Download progress (20%)"));
        QCOMPARE(world.child<QProgressBar>("downloadPageProgressBar")->value(), 20);
        QCOMPARE(labelText(world, "installPageProgressLabel"), QStringLiteral("Installation progress (20%)"));
        QCOMPARE(world.child<QProgressBar>("installPageProgressBar")->value(), 20);
        // Determinate: the bar is shown, not the activity indicator.
        QVERIFY(world.shown("installPageProgressContainer"));
        QVERIFY(!world.shown("installPageActInd"));
    }

    void enteringTheChoiceLeavesRestoreMode()
    {
        WindowWorld world;
        world.attach().detectorSoftwareVersion = version(1, 2, 0);
        world.catalogue(version(1, 0, 0));
        world.catalogue(version(1, 3, 0));
        // The extraction is refused, which leads from the restore page to the failed state without
        // an installation in between.
        world.extractor->accepts = false;
        world.open();
        world.reachChoice();
        QTest::mouseClick(world.child<QLabel>("moreOptionsButtonLabel"), Qt::LeftButton);
        QTest::mouseClick(world.child<QLabel>("restorePageGoButtonLabel"), Qt::LeftButton);
        world.machine->tick();
        QCOMPARE(world.machine->state(), Machine::FAILED);
        // Trying again starts a new search; with firmware at hand and no download to look for, one
        // tick reaches the choice again.
        QTest::mouseClick(world.child<QPushButton>("installFailedTryAgainButton"), Qt::LeftButton);
        world.machine->tick();
        QCOMPARE(world.machine->state(), Machine::AWAIT_FIRMWARE_SELECTION);
        // Restore mode was on when the installation was started. Had it lasted, the restore page
        // would be shown here instead of the update.
        QCOMPARE(world.page(), QStringLiteral("pageUpdatesAvailable"));
    }

    void downloadLabelInstallsTheLatest()
    {
        WindowWorld world;
        world.attach().detectorSoftwareVersion = version(1, 2, 0);
        world.offerDownload(fwup::TORVIK_MODEL_2, version(1, 3, 0), 3500000);
        world.open();
        world.reachChoice();
        QCOMPARE(world.page(), QStringLiteral("pageDownloadUpdateAvailable"));
        // The button is a label, so this also checks that clicks on it are picked up.
        QTest::mouseClick(world.child<QLabel>("dlAvailPageDlAndInstallButtonLabel"), Qt::LeftButton);
        QCOMPARE(world.machine->state(), Machine::DOWNLOADING_FIRMWARE);
        // Exactly one start: a click handled twice would begin the download twice.
        QCOMPARE(world.remote->lastDownloader->starts, 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
