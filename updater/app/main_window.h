/*
 * Presents the firmware update to the user: the window is built on a state machine and a
 * catalogue, takes workflow states through showState and onStateChanged, and takes progress as
 * plain percentages. A language choice leaves it as a signal carrying a code. The form and the
 * private data sit behind pointers to forward-declared classes, so a change to either does not
 * recompile the files that include this header.
 */
#pragma once

#include "updater/core/detector_info.h"
#include "updater/core/firmware_catalog.h"
#include "updater/workflow/firmware_update_state_machine.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

// Declared outside the namespace because the form class is a global name; inside fwup this would
// declare a different class.
class Ui_MainWindow;

namespace fwup {

class MainWindowPrivate;

// The application's only window: one page per workflow state, driven by a 100 ms tick of the
// state machine. Everything it shows is read from the state machine when a state is shown.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    using State = FirmwareUpdateStateMachine::State;

    MainWindow(FirmwareUpdateStateMachine* stateMachine, FirmwareCatalog* catalog, QWidget* parent = nullptr);
    // Defined out of line, since both classes behind the pointers below are incomplete here.
    ~MainWindow() override;

    void setScreenshotMode(bool enabled);
    void addLanguage(const QString& code, const QString& name, const QPixmap& flag);
    void setLanguageIcon(const QPixmap& flag);

    void showState(State state, bool entered);
    void onStateChanged(State state);
    void setDownloadProgress(int percent);
    // The parameters match those of DetectorUpdater::updateProgress.
    void setInstallProgress(bool determinate, int percent);
    void showLanguageMenu();
    void showAboutDialog();

    void showConnectPage();
    void showMultipleDetectorsPage();
    void showIdentifiedPage(const QString& name);
    void showDownloadingPage(bool entered);
    void showExtractingPage();
    void showInstallingPage(bool entered);
    void showSucceededPage();
    void showFailedPage();

    void showFirmwareSelection(bool entered);
    void showUpToDatePage();
    void showUpdatesAvailablePage(const QString& currentText, const QString& newText, bool acceptable, int readiness,
                                  bool productFamilyModel);
    void showDownloadAvailablePage(const QString& currentText, const QString& newText, int downloadSize);
    void showRestorePage(const DetectorInfo& detector, bool entered);
    void onRestoreSelectionChanged(int index);
    void onRestoreGo();

    void enterRestoreMode();
    void leaveRestoreMode();
    void installLatest();

signals:
    void languageChangeRequested(QString langCode);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Returning true stops the event from reaching the watched object.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Qt delivers a drop only if the drag was accepted on entry.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showPage(QWidget* page, bool moreOptionsShown);
    void connectButtons();
    void addDroppedFile(const QString& path);

    Ui_MainWindow* ui;
    MainWindowPrivate* d;
};

} // namespace fwup
