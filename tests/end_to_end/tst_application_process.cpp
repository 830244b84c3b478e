#include "tests/support/temporary_home.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

#ifndef Q_OS_WIN
#include <csignal>
#endif

#ifdef FWUP_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifdef FWUP_HAVE_X11
// A private X server for one test, on a display number it picks itself.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x1024x24")});
        m_server.start();
        if (!m_server.waitForStarted(5000))
            return;
        QByteArray number;
        while (!number.endsWith('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (!number.trimmed().isEmpty())
            m_name = ':' + number.trimmed();
        if (!m_name.isEmpty())
            m_display = XOpenDisplay(m_name.constData());
    }

    ~VirtualDisplay()
    {
        if (m_display)
            XCloseDisplay(m_display);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    bool isValid() const { return m_display != nullptr; }
    QByteArray name() const { return m_name; }

    // The top-level window of the process, 0 until it is shown.
    Window windowOf(qint64 pid)
    {
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            XWindowAttributes attributes;
            if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &value) == Success && value) {
                if (items == 1 && *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid)
                    && XGetWindowAttributes(m_display, children[i], &attributes)
                    && attributes.map_state == IsViewable)
                    found = children[i];
                XFree(value);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    // What a window manager sends when the user presses the close button of the title bar.
    void requestClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

private:
    QProcess m_server;
    QByteArray m_name;
    Display* m_display = nullptr;
};
#endif

} // namespace

// The executable itself as a process, started plainly in a temporary home and current folder,
// ended by closing its window through the platform (an X server of its own), or by SIGTERM where
// no X server can be started.
class TestApplicationProcess : public QObject
{
    Q_OBJECT

private slots:
    void aPlainRunEndsByClosingItsWindow()
    {
        fwup::test::TemporaryHome home;
        QTemporaryDir folder;
        QVERIFY(home.isValid() && folder.isValid());

        QProcess application;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        application.setWorkingDirectory(folder.path());
        application.setProgram(QStringLiteral(APPLICATION_PATH));
        bool closeThroughThePlatform = false;
#ifdef Q_OS_WIN
        // On Windows' own platform QProcess::terminate() posts WM_CLOSE to the process's
        // windows, as closing them does.
        closeThroughThePlatform = true;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
#endif
#ifdef FWUP_HAVE_X11
        VirtualDisplay display;
        closeThroughThePlatform = display.isValid();
        if (closeThroughThePlatform) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
            // In a sanitized build: the X11 platform's allocations are reached through libraries
            // without frame pointers, and only the slow unwinder finds the frames that the
            // suppressions of the platform name.
            if (environment.contains(QStringLiteral("LSAN_OPTIONS")))
                environment.insert(QStringLiteral("LSAN_OPTIONS"),
                                   environment.value(QStringLiteral("LSAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
        }
#endif
        application.setProcessEnvironment(environment);
        application.start();
        QVERIFY(application.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(home.settingsFilePath()).contains("clean_shutdown=false"), 15000);

        if (closeThroughThePlatform) {
#ifdef Q_OS_WIN
            qInfo("closing the window by WM_CLOSE");
            // Searching for a detector: the window closes at once.
            QVERIFY(!application.waitForFinished(500));
            application.terminate();
            QVERIFY(application.waitForFinished(15000));
            QCOMPARE(application.exitStatus(), QProcess::NormalExit);
            QVERIFY2(application.exitCode() == 0, application.readAllStandardError().right(4000).constData());
#endif
#ifdef FWUP_HAVE_X11
            qInfo("closing the window through the X server %s", display.name().constData());
            Window window = 0;
            QTRY_VERIFY_WITH_TIMEOUT((window = display.windowOf(application.processId())) != 0, 15000);
            // Searching for a detector: the window closes at once.
            QVERIFY(!application.waitForFinished(500));
            display.requestClose(window);
            QVERIFY(application.waitForFinished(15000));
            QCOMPARE(application.exitStatus(), QProcess::NormalExit);
            QVERIFY2(application.exitCode() == 0, application.readAllStandardError().right(4000).constData());
#endif
        } else {
            qInfo("no X server: ending the run by SIGTERM");
            QVERIFY(!application.waitForFinished(500));
#ifndef Q_OS_WIN
            ::kill(pid_t(application.processId()), SIGTERM);
#endif
            QVERIFY(application.waitForFinished(15000));
        }

        const QString data = home.applicationDataPath();
        QSettings settings(home.settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value("log_file_number").toInt(), 0);
        QCOMPARE(settings.value("last_log_file_path").toString(), data + "/log_0");
        QVERIFY(QFile::exists(data + "/log_0"));
        QVERIFY(QFileInfo(data + "/catalog").isDir());
        // A run that ends through its event loop says so; a terminated one does not.
        QCOMPARE(settings.value("clean_shutdown").toBool(), closeThroughThePlatform);
        QCOMPARE(settings.contains("window_geometry"), closeThroughThePlatform);
        QCOMPARE(settings.value("language").toString(), QString("en"));
        const QByteArray log = readFile(data + "/log_0");
        QVERIFY2(!log.contains("] W - ") && !log.contains("] C - ") && !log.contains("] F - "), log.constData());
        QVERIFY(!QFile::exists(data + "/last_crash.log"));
        // Nothing is written into the current folder outside the screenshot mode.
        QVERIFY(QDir(folder.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestApplicationProcess)
#include "tst_application_process.moc"
