// The compiled-in qt.conf on Windows: the application's resources, linked as into the executable,
// give Qt's Windows platform integration the argument "dpiawareness=0". QGuiApplication hands the
// platform plug-in these arguments from QLibraryInfo, the reader of qt.conf, so the test asks it
// under the real "windows" platform. The DPI awareness that the system then reports is printed
// too; Wine makes every process per-monitor aware before it starts, so it is not compared there.

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QtTest>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

class TestWindowsQtConf : public QObject
{
    Q_OBJECT

private slots:
    void windowsIntegrationGetsTheDpiAwarenessArgument()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
        QCOMPARE(QLibraryInfo::platformPluginArguments(QGuiApplication::platformName()),
                 QStringList{QStringLiteral("dpiawareness=0")});
    }

    void systemReportsTheProcessAwareness()
    {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        if (!shcore)
            QSKIP("no shcore.dll: the system has no per-monitor DPI awareness");
        using GetAwareness = HRESULT(WINAPI*)(HANDLE, int*);
        auto get = reinterpret_cast<GetAwareness>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetProcessDpiAwareness")));
        QVERIFY(get);
        int awareness = -1;
        QCOMPARE(get(GetCurrentProcess(), &awareness), S_OK);
        qInfo("process DPI awareness as the system reports it: %d (0 unaware, 1 system, 2 per monitor)", awareness);
        QVERIFY(awareness >= 0 && awareness <= 2);
        FreeLibrary(shcore);
    }
};

QTEST_MAIN(TestWindowsQtConf)
#include "tst_windows_qt_conf.moc"
