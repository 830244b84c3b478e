/*
 * Shows the update workflow as pages of one window and turns clicks, label presses and dropped
 * files into calls on the state machine and the firmware catalog. A timer drives the machine's
 * tick, and the machine's signals come back through direct connections to onStateChanged and
 * showState, which fill a page and make it current. Button clicks, label presses and drops pass
 * through whenIdle, which holds them back while a tick is running. The restoreMode flag decides
 * whether the firmware selection shows the restore page, and a language change redraws the present
 * state without treating it as newly entered.
 */
#include "updater/app/main_window.h"

#include "ui_mainwindow.h"
#include "updater/app/about_dialog.h"
#include "updater/app/firmware_selection.h"
#include "updater/core/detector_type.h"
#include "updater/core/firmware_file_parser.h"
#include "updater/core/registry.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <functional>
#include <utility>

namespace fwup {

namespace {

const QString backgroundImagePath = QStringLiteral(":/BVE-Updater-BG-50pct.png");

const char* const applicationFonts[] = {
    ":/PT_Sans-Web-Regular.ttf", ":/PT_Sans-Web-Italic.ttf", ":/PT_Sans-Web-Bold.ttf",
    ":/PT_Sans-Web-BoldItalic.ttf", ":/PTM55FT.ttf",
};

// The style sheet is ASCII text; anything after a zero byte is not part of it.
QString applicationStyleSheet()
{
    QFile file(QStringLiteral(":/style_sheet.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray content = file.readAll();
    const int end = content.indexOf('\0');
    if (end >= 0)
        content.truncate(end);
    QString sheet = QString::fromLatin1(content);
    // QString::arg warns when the text has no place marker, so a sheet without "%1" is left as it
    // is.
    if (sheet.contains(QLatin1String("%1")))
        sheet = sheet.arg(backgroundImagePath);
    return sheet;
}

bool isProductFamilyModel(int detectorType)
{
    return detectorType == TORVIK_MODEL_1 || detectorType == TORVIK_MODEL_2 || detectorType == TORVIK_MODEL_3;
}

bool isInstalling(FirmwareUpdateStateMachine::State state)
{
    return state == FirmwareUpdateStateMachine::INSTALLING_FIRMWARE
        || state == FirmwareUpdateStateMachine::CONTINUING_INCOMPLETE_UPDATE;
}

} // namespace

// One row of the language menu; the code travels as the menu action's data and is what the window
// reports when the row is chosen.
struct LanguageEntry
{
    QPixmap flag;
    QString name;
    QString code;
};

// The window's records and its tick guard. The state machine and the catalog are not deleted here
// and must outlive the window, whose event handlers use them.
class MainWindowPrivate
{
public:
    MainWindowPrivate(MainWindow* window, FirmwareUpdateStateMachine* machine, FirmwareCatalog* catalog)
        : stateMachine(machine), firmwareCatalog(catalog), q(window)
    {
        // Ten ticks a second at most; the window's constructor starts the timer once the state
        // machine can report to it.
        tickTimer.setInterval(100);
    }

    // Identification inside a tick keeps the event loop running, so presses and drops can arrive
    // while the state machine is in the middle of a scan. Such a handler waits until the tick is
    // over; ticks are never nested.
    void runTick()
    {
        // The timer can fire again while tick() runs the event loop; such a timeout is skipped,
        // not queued.
        if (tickRunning)
            return;
        tickRunning = true;
        stateMachine->tick();
        tickRunning = false;
        if (!deferredActions.isEmpty())
            QTimer::singleShot(0, q, [this] { runDeferredActions(); });
    }

    // The action may run after the caller has returned, so it must capture by value whatever
    // belongs to the caller or its event.
    void whenIdle(std::function<void()> action)
    {
        if (tickRunning)
            deferredActions.append(std::move(action));
        else
            action();
    }

    // Runs from the event loop rather than from the tick's own timer handler, so that a dialog an
    // action opens does not hold up the ticks.
    void runDeferredActions()
    {
        // The zero timer may fire inside the event loop of a later tick. The actions then stay in
        // the list, and that tick schedules them again when it ends.
        if (tickRunning)
            return;
        // The list is emptied before the first action runs. An action may open a dialog whose
        // event loop runs further ticks, and actions deferred then go into the fresh list instead
        // of changing the one being walked.
        const auto actions = std::exchange(deferredActions, {});
        for (const auto& action : actions)
            action();
    }

    FirmwareUpdateStateMachine* stateMachine;
    FirmwareCatalog* firmwareCatalog;
    QTimer tickTimer;
    QVector<LanguageEntry> languages;
    // Kept after the search for updates is over, so that a language change can rebuild the
    // sentence around the name.
    QString identifiedDisplayName;
    // Set by the "more options" label; cleared by the restore page's cancel button and whenever
    // the selection state is newly entered.
    bool restoreMode = false;
    bool screenshotMode = false;

    bool tickRunning = false;
    QVector<std::function<void()>> deferredActions;

private:
    MainWindow* q;
};

MainWindow::MainWindow(FirmwareUpdateStateMachine* stateMachine, FirmwareCatalog* catalog, QWidget* parent)
    : QWidget(parent), ui(new Ui_MainWindow), d(new MainWindowPrivate(this, stateMachine, catalog))
{
    connect(&d->tickTimer, &QTimer::timeout, this, [this] { d->runTick(); }, Qt::DirectConnection);

    for (const char* font : applicationFonts)
        QFontDatabase::addApplicationFont(QString::fromLatin1(font));

    ui->setupUi(this);
    ui->restorePageComboBox->view()->setAlternatingRowColors(true);
    setAcceptDrops(true);

    // Stays hidden until addLanguage supplies something to choose from.
    ui->languageLabel->hide();
    ui->languageLabel->setFixedSize(36, 24);
    ui->languageLabel->setScaledContents(true);

    // These labels serve as buttons. A QLabel has no clicked signal, so eventFilter picks up their
    // mouse presses.
    for (QLabel* label : {ui->moreOptionsButtonLabel, ui->aboutButtonLabel, ui->dlAvailPageDlAndInstallButtonLabel,
                          ui->restorePageGoButtonLabel, ui->languageLabel})
        label->installEventFilter(this);

    // Connected before startSearch, so that a state change made during that call already selects a
    // page; the handler needs the widgets, which setupUi has created by now.
    connect(stateMachine, &FirmwareUpdateStateMachine::stateChanged, this, &MainWindow::onStateChanged,
            Qt::DirectConnection);

    stateMachine->startSearch();
    // A timeout needs a running event loop, so the progress connections below are in place before
    // the first tick.
    d->tickTimer.start();

    ui->root->setStyleSheet(applicationStyleSheet());

    connect(stateMachine, &FirmwareUpdateStateMachine::downloadProgress, this, &MainWindow::setDownloadProgress,
            Qt::DirectConnection);
    connect(stateMachine, &FirmwareUpdateStateMachine::installProgress, this, &MainWindow::setInstallProgress,
            Qt::DirectConnection);
    connectButtons();
}

MainWindow::~MainWindow()
{
    d->tickTimer.stop();
    // The widgets outlive this body; none of them may reach the window once its records are gone.
    disconnect(ui->restorePageComboBox, nullptr, this, nullptr);
    delete d;
    // Frees only the structure of pointers; the widgets are children of the window and go with its
    // base class.
    delete ui;
}

void MainWindow::connectButtons()
{
    // Gives a button its action by way of whenIdle, so that a click during a scan takes effect
    // once the tick is over.
    const auto onClick = [this](QPushButton* button, std::function<void()> action) {
        connect(button, &QPushButton::clicked, this, [this, action] { d->whenIdle(action); }, Qt::DirectConnection);
    };
    const auto closeWindow = [this] { close(); };
    onClick(ui->upToDatePageQuitButton, closeWindow);
    onClick(ui->updatesAvailPageQuitButton, closeWindow);
    onClick(ui->dlAvailPageQuitButton, closeWindow);
    onClick(ui->installCompletePageQuitButton, closeWindow);
    onClick(ui->installFailedQuitButton, closeWindow);
    onClick(ui->updatesAvailPageInstallButton, [this] { d->stateMachine->selectLatestFirmware(); });
    onClick(ui->restorePageCancelButton, [this] {
        // Cleared before the call below, which reads the flag to choose the page.
        d->restoreMode = false;
        showFirmwareSelection(true);
    });
    onClick(ui->installFailedTryAgainButton, [this] { d->stateMachine->startSearch(); });

    connect(ui->restorePageComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::onRestoreSelectionChanged, Qt::DirectConnection);
}

void MainWindow::setScreenshotMode(bool enabled)
{
    d->screenshotMode = enabled;
}

void MainWindow::addLanguage(const QString& code, const QString& name, const QPixmap& flag)
{
    d->languages.append(LanguageEntry{flag, name, code});
    ui->languageLabel->show();
}

void MainWindow::setLanguageIcon(const QPixmap& flag)
{
    ui->languageLabel->setPixmap(flag);
}

void MainWindow::onStateChanged(State state)
{
    qDebug() << "Entered state:" << qUtf8Printable(FirmwareUpdateStateMachine::stateDisplayName(state));
    showState(state, true);
}

// Shows the page of a state. With entered true the state has just begun and its page starts
// afresh; with false the same state is redrawn, as after a language change, and progress and the
// restore selection are kept.
void MainWindow::showState(State state, bool entered)
{
    switch (state) {
    case FirmwareUpdateStateMachine::IDLE:
        // The page shown before stays.
        break;
    case FirmwareUpdateStateMachine::SEARCHING_FOR_DETECTOR:
        showConnectPage();
        break;
    case FirmwareUpdateStateMachine::MULTIPLE_DETECTORS_FOUND:
        showMultipleDetectorsPage();
        break;
    case FirmwareUpdateStateMachine::SEARCHING_FOR_UPDATES:
        d->identifiedDisplayName = d->stateMachine->detectorInfo().displayName;
        showIdentifiedPage(d->identifiedDisplayName);
        break;
    case FirmwareUpdateStateMachine::NO_UPDATES_AVAILABLE:
        showUpToDatePage();
        break;
    case FirmwareUpdateStateMachine::AWAIT_FIRMWARE_SELECTION:
        // A new selection begins on the ordinary page, while a redraw leaves the user on the
        // restore page.
        if (entered)
            d->restoreMode = false;
        showFirmwareSelection(entered);
        break;
    case FirmwareUpdateStateMachine::DOWNLOADING_FIRMWARE:
        showDownloadingPage(entered);
        break;
    case FirmwareUpdateStateMachine::EXTRACTING_FIRMWARE:
        showExtractingPage();
        break;
    case FirmwareUpdateStateMachine::INSTALLING_FIRMWARE:
    case FirmwareUpdateStateMachine::CONTINUING_INCOMPLETE_UPDATE:
        showInstallingPage(entered);
        break;
    case FirmwareUpdateStateMachine::SUCCEEDED:
        showSucceededPage();
        break;
    case FirmwareUpdateStateMachine::FAILED:
        showFailedPage();
        break;
    }
}

// The "more options" label lies outside the single pages' own handling, so each caller states
// whether it is shown; the pages that offer the way to the restore list pass true.
void MainWindow::showPage(QWidget* page, bool moreOptionsShown)
{
    ui->stackedWidget->setCurrentWidget(page);
    ui->moreOptionsButtonLabel->setVisible(moreOptionsShown);
}

void MainWindow::showConnectPage()
{
    showPage(ui->pagePleaseConnect, false);
}

void MainWindow::showMultipleDetectorsPage()
{
    showPage(ui->pageMultiDetected, false);
}

void MainWindow::showIdentifiedPage(const QString& name)
{
    ui->labelDetectorIdentifiedCheckingForUpdates->setText(identifiedText(name));
    showPage(ui->pageIdentified, false);
}

void MainWindow::showDownloadingPage(bool entered)
{
    // A new download starts at 0 whatever figure the machine still holds; a redraw takes the
    // machine's current percentage.
    setDownloadProgress(entered ? 0 : d->stateMachine->downloadPercent());
    showPage(ui->pageDownloading, false);
}

void MainWindow::showExtractingPage()
{
    showPage(ui->pageExtracting, false);
}

void MainWindow::showInstallingPage(bool entered)
{
    if (entered)
        setInstallProgress(false, -1);
    else
        setInstallProgress(d->stateMachine->installDeterminate(), d->stateMachine->installPercent());
    showPage(ui->pageInstalling, false);
}

void MainWindow::showSucceededPage()
{
    showPage(ui->pageInstallationComplete, false);
}

void MainWindow::showFailedPage()
{
    showPage(ui->pageInstallationFailed, false);
}

void MainWindow::setDownloadProgress(int percent)
{
    ui->downloadPageProgressLabel->setText(tr("Download progress (%1%)").arg(percent));
    ui->downloadPageProgressBar->setValue(percent);
}

void MainWindow::setInstallProgress(bool determinate, int percent)
{
    // The progress bar and the activity indicator exclude each other, so both branches set both. A
    // determinate 35 gives "Installation progress (35%)" and hides the indicator.
    if (!determinate) {
        ui->installPageProgressContainer->hide();
        ui->installPageActInd->show();
        return;
    }
    ui->installPageProgressLabel->setText(tr("Installation progress (%1%)").arg(percent));
    ui->installPageProgressBar->setValue(percent);
    ui->installPageProgressContainer->show();
    ui->installPageActInd->hide();
}

// Restore mode takes precedence and leaves the choice of page to no one else. Otherwise
// chooseFirmwarePage compares the detector with the latest firmware and supplies the texts for the
// page it picks.
void MainWindow::showFirmwareSelection(bool entered)
{
    const DetectorInfo& detector = d->stateMachine->detectorInfo();
    if (d->restoreMode) {
        showRestorePage(detector, entered);
        return;
    }
    const AvailableFirmware latest = d->stateMachine->latestAvailableFirmware();
    // Both checks feed the version warning of the updates page alone; one failed check is enough
    // to show it, but does not hide the install button.
    const bool detectorAcceptable = FirmwareUpdateStateMachine::isDetectorVersionAcceptable(detector);
    const bool firmwareAcceptable = d->stateMachine->isFirmwareVersionAcceptable(latest.detectorVersion);

    const FirmwareChoice choice = chooseFirmwarePage(detector, latest);
    switch (choice.page) {
    case FirmwareChoice::UP_TO_DATE:
        showUpToDatePage();
        break;
    case FirmwareChoice::DOWNLOAD_AVAILABLE:
        showDownloadAvailablePage(choice.currentText, choice.newText, latest.downloadSize);
        break;
    case FirmwareChoice::UPDATES_AVAILABLE:
        showUpdatesAvailablePage(choice.currentText, choice.newText, detectorAcceptable && firmwareAcceptable,
                                 d->stateMachine->readinessResult(), isProductFamilyModel(detector.detectorType));
        break;
    }
}

void MainWindow::showUpToDatePage()
{
    ui->upToDatePageCurrentVersionLabel->setText(
        tr("Current software version: %1").arg(upToDateVersionText(d->stateMachine->detectorInfo())));
    showPage(ui->pageDetectorUpToDate, true);
}

void MainWindow::showUpdatesAvailablePage(const QString& currentText, const QString& newText, bool acceptable,
                                          int readiness, bool productFamilyModel)
{
    // A zero version is not printed as a current version. The invalid-version warning takes its
    // place, but only for the models isProductFamilyModel accepts. Both labels are set either way,
    // because the page is reused and would otherwise keep what an earlier call left.
    if (currentText == zeroVersionText()) {
        ui->updatesAvailPageCurrentVersionLabel->hide();
        ui->updatesAvailPageInvalidVersionWarningLabel->setVisible(productFamilyModel);
    } else {
        ui->updatesAvailPageCurrentVersionLabel->setText(tr("Current software version: %1").arg(currentText));
        ui->updatesAvailPageCurrentVersionLabel->show();
        ui->updatesAvailPageInvalidVersionWarningLabel->hide();
    }
    ui->updatesAvailPageVersionWarningLabel->setVisible(!acceptable);
    ui->updatesAvailPageNewVersionLabel->setText(tr("New software version: %1").arg(newText));

    QLabel* readinessLabel = ui->upgradeAvailablePageReadinessStatusLabel;
    // Two readiness results hide the install button and explain why; with any other value the
    // button is shown again, which undoes an earlier hiding.
    if (readiness == READINESS_BATTERY_LOW) {
        readinessLabel->setText(tr("Battery Low. Please charge your detector then retry."));
        readinessLabel->show();
        ui->updatesAvailPageInstallButton->hide();
    } else if (readiness == READINESS_CHECK_FAILED) {
        readinessLabel->setText(tr("Battery Status Check Failed. Restart the detector then retry."));
        readinessLabel->show();
        ui->updatesAvailPageInstallButton->hide();
    } else {
        readinessLabel->hide();
        ui->updatesAvailPageInstallButton->show();
    }
    showPage(ui->pageUpdatesAvailable, true);
}

void MainWindow::showDownloadAvailablePage(const QString& currentText, const QString& newText, int downloadSize)
{
    if (currentText == zeroVersionText()) {
        ui->dlAvailPageCurrentVersionLabel->hide();
    } else {
        ui->dlAvailPageCurrentVersionLabel->setText(tr("Current software version: %1").arg(currentText));
        ui->dlAvailPageCurrentVersionLabel->show();
    }
    ui->dlAvailPageNewVersionLabel->setText(tr("New software version: %1").arg(newText));
    ui->dlAvailPageDlAndInstallButtonLabel->setText(downloadAndInstallText(downloadSize));
    showPage(ui->pageDownloadUpdateAvailable, true);
}

// Entered true rebuilds the list and picks an entry; false refreshes only the texts and the
// readiness display, so that a language change does not lose the user's selection.
void MainWindow::showRestorePage(const DetectorInfo& detector, bool entered)
{
    const QString currentText = restorePageVersionText(detector);
    if (currentText.isEmpty()) {
        ui->restorePageCurrentVersionLabel->hide();
    } else {
        ui->restorePageCurrentVersionLabel->setText(tr("Current software version: %1").arg(currentText));
        ui->restorePageCurrentVersionLabel->show();
    }
    const bool detectorAcceptable = FirmwareUpdateStateMachine::isDetectorVersionAcceptable(detector);

    QComboBox* list = ui->restorePageComboBox;
    if (entered) {
        // Clearing and filling can change the current index and so call onRestoreSelectionChanged
        // in between; the call after this block sets the final text.
        list->clear();
        bool allAcceptable = true;
        for (const AvailableFirmware& firmware : restoreCandidates(d->stateMachine->availableFirmware(), detector)) {
            list->addItem(restoreItemText(firmware), QVariant::fromValue(firmware));
            // Once one entry has failed, the rest are added without being checked.
            if (allAcceptable)
                allAcceptable = d->stateMachine->isFirmwareVersionAcceptable(firmware.detectorVersion);
        }
        // The last candidate is preselected: three entries give index 2. An empty list gives -1,
        // which means no selection.
        list->setCurrentIndex(list->count() - 1);
        // The warning covers the whole list, not the selected entry: one firmware that is not
        // acceptable, or the detector's own version, brings it up. An empty list counts as
        // acceptable.
        ui->restorePageVersionWarningLabel->setVisible(!(detectorAcceptable && allAcceptable));
    }
    // Also after a rebuild: a list that was empty before reports no change of its index.
    onRestoreSelectionChanged(list->currentIndex());
    showPage(ui->pageRestoreAPreviousVersion, false);
}

void MainWindow::onRestoreSelectionChanged(int index)
{
    // For index -1 the data is invalid and fails the conversion below, so the text stays the plain
    // "INSTALL".
    const QVariant data = ui->restorePageComboBox->itemData(index);
    QString goText = tr("<b>INSTALL</b>");
    if (data.canConvert<AvailableFirmware>()) {
        const AvailableFirmware firmware = data.value<AvailableFirmware>();
        if (firmware.downloadRequired)
            goText = downloadAndInstallText(firmware.downloadSize);
    }

    QLabel* readinessLabel = ui->restorePageReadinessStatusLabel;
    const int readiness = d->stateMachine->readinessResult();
    // Readiness belongs to the detector, not to the chosen firmware, so it is read again on each
    // selection change and can hide the button for every entry.
    if (readiness == READINESS_BATTERY_LOW) {
        readinessLabel->setText(tr("Battery Low. Please charge your detector then retry."));
        readinessLabel->show();
        ui->restorePageGoButtonLabel->hide();
    } else if (readiness == READINESS_CHECK_FAILED) {
        readinessLabel->setText(tr("Battery Status Check Failed. Restart the detector then retry."));
        readinessLabel->show();
        ui->restorePageGoButtonLabel->hide();
    } else {
        readinessLabel->hide();
        ui->restorePageGoButtonLabel->show();
        ui->restorePageGoButtonLabel->setText(goText);
    }
}

void MainWindow::onRestoreGo()
{
    const QVariant data = ui->restorePageComboBox->currentData();
    // Also the way out for an empty list, whose current data is invalid.
    if (!data.canConvert<AvailableFirmware>()) {
        qWarning("Combo box variant data is not of expected type");
        return;
    }
    const AvailableFirmware firmware = data.value<AvailableFirmware>();
    // The three versions together name the firmware to the state machine; the list's own copy is
    // not passed on.
    d->stateMachine->selectFirmware(firmware.detectorVersion, firmware.podVersion, firmware.gprVersion);
}

void MainWindow::enterRestoreMode()
{
    // Set before the call, which would otherwise show the ordinary page. Passing true makes the
    // list be built anew from the firmware available now.
    d->restoreMode = true;
    showFirmwareSelection(true);
}

void MainWindow::leaveRestoreMode()
{
    d->restoreMode = false;
    showFirmwareSelection(true);
}

void MainWindow::installLatest()
{
    d->stateMachine->selectLatestFirmware();
}

void MainWindow::showLanguageMenu()
{
    // Built for each opening from the recorded languages, in the order they were added.
    QMenu menu(ui->root);
    for (const LanguageEntry& language : qAsConst(d->languages)) {
        QAction* action = menu.addAction(QIcon(language.flag), language.name);
        action->setData(language.code);
    }
    const QPoint corner = ui->languageLabel->mapToGlobal(QPoint(ui->languageLabel->width(), 0));
    // exec runs its own event loop, so ticks go on while the menu is open. It returns null when
    // the menu is dismissed, and then no change is requested.
    const QAction* chosen = menu.exec(corner);
    if (chosen)
        emit languageChangeRequested(chosen->data().toString());
}

void MainWindow::showAboutDialog()
{
    AboutDialog dialog(this);
    // Uses the display name set by loadLanguage, so the title follows the interface language.
    dialog.setWindowTitle(tr("About %1").arg(QGuiApplication::applicationDisplayName()));
    dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Judged by the workflow, not by the page: screenshot mode shows other pages meanwhile.
    if (isInstalling(d->stateMachine->state()))
        event->ignore();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // This puts back the designed texts, placeholders included, so the page texts have to be
    // filled in again afterwards.
    ui->retranslateUi(this);
    showState(d->stateMachine->state(), false);
    // Done in any state, since showState fills this label only while updates are being searched
    // for.
    ui->labelDetectorIdentifiedCheckingForUpdates->setText(identifiedText(d->identifiedDisplayName));
    // Comes last: the samples replace some texts that the calls above have just set and fill
    // placeholders they have left.
    if (d->screenshotMode)
        fillScreenshotSamples();
}

// The pages that no workflow state has filled yet show sample values, so that no picture shows a bare
// placeholder.
void MainWindow::fillScreenshotSamples()
{
    const QString sample = downloadAndInstallText(3500000);
    ui->dlAvailPageDlAndInstallButtonLabel->setText(sample);
    ui->restorePageGoButtonLabel->setText(sample);
    setDownloadProgress(20);
    setInstallProgress(true, 20);

    ui->labelDetectorIdentifiedCheckingForUpdates->setText(identifiedText(detectorTypeDisplayName(TORVIK_MODEL_3)));
    // Labels that a shown state has filled already keep their text.
    const auto fill = [](QLabel* label, const QString& version) {
        // A remaining "%1" marks a label that is still unfilled: "Current software version: %1"
        // becomes "Current software version: 1.6.1", while a label with a real version has no
        // marker and is left alone.
        if (label->text().contains(QLatin1String("%1")))
            label->setText(label->text().arg(version));
    };
    for (QLabel* label : {ui->upToDatePageCurrentVersionLabel, ui->updatesAvailPageCurrentVersionLabel,
                          ui->dlAvailPageCurrentVersionLabel, ui->restorePageCurrentVersionLabel})
        fill(label, QStringLiteral("1.6.1"));
    for (QLabel* label : {ui->updatesAvailPageNewVersionLabel, ui->dlAvailPageNewVersionLabel})
        fill(label, QStringLiteral("1.7.0"));
}

// Returning true ends the handling of a press on one of the five labels. Other events and other
// objects return false and take their normal course. The mouse button is not examined, so any of
// them works.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    if (watched == ui->aboutButtonLabel)
        d->whenIdle([this] { showAboutDialog(); });
    else if (watched == ui->moreOptionsButtonLabel)
        d->whenIdle([this] { enterRestoreMode(); });
    else if (watched == ui->dlAvailPageDlAndInstallButtonLabel)
        d->whenIdle([this] { d->stateMachine->selectLatestFirmware(); });
    else if (watched == ui->restorePageGoButtonLabel)
        d->whenIdle([this] { onRestoreGo(); });
    else if (watched == ui->languageLabel)
        d->whenIdle([this] { showLanguageMenu(); });
    else
        return false;
    return true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that is not accepted here leads to no drop on the window, so files are taken only
    // while a detector is being searched for.
    if (d->stateMachine->state() != FirmwareUpdateStateMachine::SEARCHING_FOR_DETECTOR)
        return;
    for (const QUrl& url : event->mimeData()->urls()) {
        // One local file is enough to accept the drag; dropEvent leaves out the other addresses.
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    // The paths are captured by value because the event is gone by the time a deferred import
    // runs.
    d->whenIdle([this, paths] {
        for (const QString& path : paths)
            addDroppedFile(path);
    });
}

// Only a regular file is opened: a folder, device or pipe could block the window.
void MainWindow::addDroppedFile(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        qWarning() << "Dropped path is not a regular file, ignoring it:" << path;
        return;
    }
    QVector<FirmwareCatalogEntry> entries;
    const auto parsers = globalRegistry<FirmwareFileParser>();
    // Every registered parser is given the file and the results are joined. An empty result means
    // that none of them found firmware in it.
    for (const auto& parser : parsers)
        entries += parser->parse(path);
    if (entries.isEmpty()) {
        qWarning() << "No firmware found in dropped file" << path;
        return;
    }
    // One import: the package is hashed and the index saved once, however many entries it holds.
    d->firmwareCatalog->addPackageFirmware(entries);
}

} // namespace fwup
