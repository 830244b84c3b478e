/*
 * Runs the application inside the test process and lets a test operate it through its window. The
 * constructor starts the run and hooks recorders to the workflow and the page stack; the wait
 * methods then turn the event loop, which lets the application move on between the checks. Input
 * goes in as Qt events, and results are read back from widgets, the recorded lists and the log
 * file.
 */
#include "tests/end_to_end/running_application.h"

#include "updater/app/message_handler.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace fwup::test {

RunningApplication::RunningApplication()
{
    // Static storage, because Qt needs the argument array for as long as the application object
    // lives, which is beyond this constructor.
    static char program[] = "brevant-update-utility";
    static char* arguments[] = {program, nullptr};
    m_run = std::make_unique<ApplicationRun>(1, arguments);

    // The window has started the search already; no tick has run yet.
    FirmwareUpdateStateMachine* workflow = &m_run->stateMachine();
    // The state reached during start-up was signalled before the connection below exists, so it is
    // recorded by hand.
    m_states.append(workflow->state());
    QObject::connect(workflow, &FirmwareUpdateStateMachine::stateChanged, workflow,
                     [this](State state) { m_states.append(state); });
    QObject::connect(workflow, &FirmwareUpdateStateMachine::installProgress, workflow,
                     [this](bool determinate, int percent) {
                         // Indeterminate reports carry no usable percentage and are left out of
                         // the list.
                         if (determinate)
                             m_installProgress.append(percent);
                     });
    auto* pages = window().findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    m_pages.append(page());
    QObject::connect(pages, &QStackedWidget::currentChanged, &window(), [this] {
        // Consecutive repeats are dropped, but a return to an earlier page counts: A, B, B, A is
        // recorded as A, B, A.
        if (m_pages.isEmpty() || m_pages.last() != page())
            m_pages.append(page());
    });
}

RunningApplication::~RunningApplication()
{
    window().hide();
    // The run's own end: its event loop returns (here at once) and records the clean end.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    // quit() has no effect before a loop runs, so the zero timer above delivers it from inside
    // this exec().
    m_run->exec();
    // Reset by hand while the recording lists still exist: m_run is declared before them, so by
    // default it would be destroyed after them, and a late signal would append to a dead list.
    m_run.reset();
    logFile().flush();
}

bool RunningApplication::waitForState(State state, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Polls about every 10 ms, so a state that is entered and left between two polls goes
    // unnoticed here; states() still holds it. If the state already matches, the event loop does
    // not run at all.
    while (this->state() != state && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return this->state() == state;
}

QString RunningApplication::page() const
{
    const auto* pages = m_run->window().findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
}

bool RunningApplication::waitForPage(const QString& page, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (this->page() != page && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return this->page() == page;
}

QWidget* RunningApplication::widget(const QString& name) const
{
    QWidget* found = m_run->window().findChild<QWidget*>(name);
    // A misspelt name aborts the test program, which is why callers use the returned pointer
    // unchecked.
    if (!found)
        qFatal("the window has no widget %s", qPrintable(name));
    return found;
}

void RunningApplication::press(const QString& name)
{
    QTest::mouseClick(widget(name), Qt::LeftButton);
}

QString RunningApplication::text(const QString& label) const
{
    // A widget that exists but is not a QLabel gives an empty string.
    const auto* shown = qobject_cast<QLabel*>(widget(label));
    return shown ? shown->text() : QString();
}

bool RunningApplication::isShown(const QString& name) const
{
    // isVisible() also depends on the parents, so a widget on a page that is not current counts as
    // not shown.
    return widget(name)->isVisible();
}

bool RunningApplication::drop(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &enter);
    // A drag event starts out ignored, so it is accepted here only if a handler took it.
    if (!enter.isAccepted())
        return false;
    // QWidget makes event() protected while QObject has it public, hence the cast; the virtual
    // call still reaches the window's own handler. Delivery is synchronous, so the mime data on
    // the stack outlives its use.
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window: the application's dispatch of a drop expects a drag in progress.
    static_cast<QObject*>(&window())->event(&dropped);
    return true;
}

bool RunningApplication::close()
{
    return window().close();
}

QStringList RunningApplication::logLines() const
{
    // The file is read back through a second handle, which sees only what has been flushed.
    logFile().flush();
    // A text file: its lines end in "\r\n" on Windows.
    QString text = QString::fromLatin1(fileContents(logFilePath()));
    text.remove(QLatin1Char('\r'));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList logMessages(const QStringList& lines, char level)
{
    const QString marker = QStringLiteral("] %1 - ").arg(QLatin1Char(level));
    QStringList messages;
    for (const QString& line : lines) {
        const int at = line.indexOf(marker);
        // For level 'W', "x] W - disk full" matches at 1, and skipping the 6 marker characters
        // leaves "disk full". Lines without the marker are skipped.
        if (at >= 0)
            messages.append(line.mid(at + marker.size()));
    }
    return messages;
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace fwup::test
