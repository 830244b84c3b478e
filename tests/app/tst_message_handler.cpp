/*
 * Checks the exact bytes that fwup::messageHandler writes to the two files behind fwup::logFile()
 * and fwup::stdoutFile(). Both are shared by the whole process, so init() points them at files in
 * a temporary folder before each test or data row, and cleanup() closes them again. The tests call
 * the handler directly, then read the files back by path and compare them with literal lines.
 */
#include "tests/support/message_capture.h"
#include "updater/app/message_handler.h"

#include <QtTest>

namespace {

// The log file is open in text mode, so its lines end as the platform's text files do ("\r\n"
// on Windows); standard output is binary and keeps "\n".
QByteArray asLogFileLines(QByteArray lines)
{
#ifdef Q_OS_WIN
    // Expects bare "\n" line ends on input: a "\r\n" already there would become "\r\r\n".
    lines.replace("\n", "\r\n");
#endif
    return lines;
}

} // namespace

class TestMessageHandler : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    QString path(const char* name) const { return m_folder.filePath(QLatin1String(name)); }

    // Reads through a second handle without text mode, so "\r\n" stays visible to the comparison.
    // The marker keeps a file that cannot be opened apart from an empty one, which is the expected
    // result of the "debug dropped" row.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "<unreadable>";
        return file.readAll();
    }

private slots:
    void init()
    {
        // The file has to be closed before it gets a new name, as it may still be open. Truncating
        // gives each row an empty file although the paths are reused.
        fwup::logFile().close();
        fwup::logFile().setFileName(path("log"));
        QVERIFY(fwup::logFile().open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        fwup::stdoutFile().close();
        fwup::stdoutFile().setFileName(path("stdout"));
        QVERIFY(fwup::stdoutFile().open(QIODevice::WriteOnly | QIODevice::Truncate));
    }

    void cleanup()
    {
        fwup::logFile().close();
        fwup::stdoutFile().close();
    }

    void lines_data()
    {
        // The level is a plain int, so a row can also carry a value outside the enum, such as 17.
        // Values in a row must follow this column order and these types.
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("info without context") << int(QtInfoMsg) << QByteArray() << 0 << "Ready"
                                              << QByteArray("   Loc: [:0] I - Ready\n");
        QTest::newRow("warning with context") << int(QtWarningMsg) << QByteArray("main") << 42 << "Careful"
                                              << QByteArray("   Loc: [main:42] W - Careful\n");
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray() << 0 << "Broken"
                                  << QByteArray("   Loc: [:0] C - Broken\n");
        QTest::newRow("latin-1 kept") << int(QtInfoMsg) << QByteArray() << 0 << QString::fromUtf8("caf\u00e9")
                                      << QByteArray("   Loc: [:0] I - caf\xe9\n");
        QTest::newRow("beyond latin-1") << int(QtInfoMsg) << QByteArray() << 0 << QString::fromUtf8("5 \u20ac")
                                        << QByteArray("   Loc: [:0] I - 5 ?\n");
        QTest::newRow("beyond U+FFFF") << int(QtInfoMsg) << QByteArray() << 0 << QString::fromUtf8("a \U0001F600 b")
                                       << QByteArray("   Loc: [:0] I - a ? b\n");
        QTest::newRow("two beyond U+FFFF") << int(QtInfoMsg) << QByteArray() << 0
                                           << QString::fromUtf8("\U0001F600\U00010348")
                                           << QByteArray("   Loc: [:0] I - ??\n");
        QTest::newRow("lone surrogate") << int(QtInfoMsg) << QByteArray() << 0 << QString(QChar(0xD800))
                                        << QByteArray("   Loc: [:0] I - ?\n");
        // The file name arrives as UTF-8 and leaves as Latin-1: the bytes c3 a9 become e9, and c3
        // a0 become e0.
        QTest::newRow("utf-8 file name") << int(QtInfoMsg) << QByteArray("d\xc3\xa9j\xc3\xa0.cpp") << 7 << "x"
                                         << QByteArray("   Loc: [d\xe9j\xe0.cpp:7] I - x\n");
        QTest::newRow("empty message") << int(QtInfoMsg) << QByteArray() << 0 << ""
                                       << QByteArray("   Loc: [:0] I - \n");
        // A level without a letter leaves its place empty, hence the two spaces before the dash.
        QTest::newRow("unknown level") << 17 << QByteArray() << 0 << "odd" << QByteArray("   Loc: [:0]  - odd\n");
        QTest::newRow("debug dropped") << int(QtDebugMsg) << QByteArray("main") << 1 << "noise" << QByteArray();
    }

    void lines()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);

        // The context keeps the bare pointer, so "file" must outlive the handler call. An empty
        // name is passed as null, which has to print as nothing before the colon.
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), line, nullptr, "default");
        fwup::messageHandler(QtMsgType(type), context, text);

        // Flushed at once: readable before the files are closed.
        QCOMPARE(contents(path("log")), asLogFileLines(expected));
        QCOMPARE(contents(path("stdout")), expected);
    }

    void linesFollowEachOther()
    {
        const QMessageLogContext none;
        fwup::messageHandler(QtInfoMsg, none, QStringLiteral("one"));
        fwup::messageHandler(QtDebugMsg, none, QStringLiteral("hidden"));
        fwup::messageHandler(QtWarningMsg, none, QStringLiteral("two"));
        QCOMPARE(contents(path("log")), asLogFileLines("   Loc: [:0] I - one\n   Loc: [:0] W - two\n"));
    }

    // The handler must skip a closed log quietly: the line still reaches standard output, and no
    // Qt warning about writing to a closed device may be raised.
    void anUnopenedLogStillReachesStandardOutput()
    {
        fwup::logFile().close();
        // Qt's own warnings about the closed file would come here.
        fwup::test::MessageCapture capture;
        fwup::messageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("alone"));
        fwup::messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("again"));
        QCOMPARE(contents(path("stdout")), QByteArray("   Loc: [:0] I - alone\n   Loc: [:0] W - again\n"));
        QVERIFY2(capture.messages().empty(), qPrintable(capture.texts(QtWarningMsg).join(QLatin1Char('\n'))));
    }

    void linesFromSeveralThreadsDoNotInterleave()
    {
        // Both threads write the same text, so their order doesn't matter and any mixed line
        // differs from the expected one. The lambda holds "text" by reference, which is sound
        // because both threads are waited for before it goes out of scope.
        const QString text(200, QLatin1Char('x'));
        auto writeMany = [&text] {
            for (int i = 0; i < 200; ++i)
                fwup::messageHandler(QtInfoMsg, QMessageLogContext(), text);
        };
        std::unique_ptr<QThread> a(QThread::create(writeMany));
        std::unique_ptr<QThread> b(QThread::create(writeMany));
        a->start();
        b->start();
        a->wait();
        b->wait();

        // Splitting removes only "\n", so on Windows each piece still ends in "\r". Chopping one
        // byte off the expected line leaves the same ending.
        const QList<QByteArray> written = contents(path("log")).split('\n');
        QCOMPARE(written.size(), 401); // 400 lines and the empty text after the last line end
        const QByteArray expected = asLogFileLines("   Loc: [:0] I - " + text.toLatin1() + "\n").chopped(1);
        for (int i = 0; i < 400; ++i)
            QCOMPARE(written.at(i), expected);
    }
};

QTEST_GUILESS_MAIN(TestMessageHandler)
#include "tst_message_handler.moc"
