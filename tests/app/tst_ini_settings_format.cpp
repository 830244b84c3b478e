// The application's own INI writer and reader against Qt's INI format as the oracle: what one
// writes, the other reads back as Qt reads its own files, and a save that does not reach the disk
// whole keeps the old file.
#include "tests/support/file_size_limit.h"
#include "tests/support/message_capture.h"
#include "updater/app/ini_settings_format.h"

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

} // namespace

class TestIniSettingsFormat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    int m_file = 0;

    // A fresh path each time: Qt keeps what it has read of a settings file by its path.
    QString newPath() { return m_folder.filePath(QStringLiteral("settings-%1.ini").arg(++m_file)); }

    // What Qt's INI format gives back for a value it has written itself, read from the disk.
    QVariant qtRoundTrip(const QString& key, const QVariant& value, QByteArray* written = nullptr)
    {
        const QString path = newPath();
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(key, value);
        }
        const QByteArray text = readFile(path);
        if (written)
            *written = text;
        const QString copy = newPath();
        if (!writeFile(copy, text))
            qFatal("cannot copy a settings file");
        return QSettings(copy, QSettings::IniFormat).value(key);
    }

private slots:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void values_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("plain text") << "language" << QVariant(QStringLiteral("fr"));
        QTest::newRow("path with blanks") << "last_log_file_path"
                                          << QVariant(QStringLiteral("/home/a b/.local/share/Brevant/log_0"));
        QTest::newRow("separators") << "k" << QVariant(QStringLiteral("a,b;c=d"));
        QTest::newRow("outer blanks") << "k" << QVariant(QStringLiteral("  padded "));
        QTest::newRow("quotes and backslashes") << "k" << QVariant(QStringLiteral("C:\\Users\\\"me\""));
        QTest::newRow("control characters") << "k" << QVariant(QStringLiteral("line\nnext\ttab\r\x01\x1f end"));
        QTest::newRow("zero then hex digit") << "k" << QVariant(QString::fromUtf8("a\0b1", 4));
        QTest::newRow("escape then hex digit") << "k" << QVariant(QString::fromUtf8("\x7f" "a1\xc3\xa9" "f"));
        QTest::newRow("outside ASCII") << "k" << QVariant(QString::fromUtf8("caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87"));
        QTest::newRow("at sign first") << "k" << QVariant(QStringLiteral("@ByteArray(not bytes)"));
        QTest::newRow("empty text") << "k" << QVariant(QString());
        QTest::newRow("true") << "clean_shutdown" << QVariant(true);
        QTest::newRow("false") << "clean_shutdown" << QVariant(false);
        QTest::newRow("number") << "log_file_number" << QVariant(-5);
        QTest::newRow("fraction") << "k" << QVariant(2.5);
        QTest::newRow("every byte") << "window_geometry" << QVariant(allBytes());
        QTest::newRow("empty bytes") << "k" << QVariant(QByteArray());
        QTest::newRow("list") << "k" << QVariant(QStringList{"a", "b, c", " d "});
        QTest::newRow("list of one") << "k" << QVariant(QStringList{"only"});
        QTest::newRow("empty list") << "k" << QVariant(QStringList{});
        QTest::newRow("rectangle") << "k" << QVariant(QRect(1, -2, 30, 40));
        QTest::newRow("size") << "k" << QVariant(QSize(960, 600));
        QTest::newRow("point") << "k" << QVariant(QPoint(-7, 9));
        QTest::newRow("date and time") << "k" << QVariant(QDateTime(QDate(2026, 12, 26), QTime(23, 5), Qt::UTC));
        QTest::newRow("map") << "k" << QVariant(QVariantMap{{"x", 1}, {"y", QStringLiteral("z")}});
        QTest::newRow("invalid") << "k" << QVariant();
        QTest::newRow("odd key") << "a b%c\xc3\xa9" << QVariant(QStringLiteral("v"));
        QTest::newRow("key in a group") << "window/geometry" << QVariant(QStringLiteral("v"));
        QTest::newRow("group named General") << "General/x" << QVariant(QStringLiteral("v"));
    }

    // Written by the application, the file reads in Qt's INI format as Qt's own file does, byte
    // for byte the same.
    void values()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QByteArray qtText;
        const QVariant expected = qtRoundTrip(key, value, &qtText);

        QSettings::SettingsMap map;
        map.insert(key, value);
        const QByteArray ours = fwup::encodeIniSettings(map);
        QCOMPARE(ours, qtText);
        const QString path = newPath();
        QVERIFY(writeFile(path, ours));
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(key), expected);

        // And Qt's file read by the application.
        QSettings::SettingsMap read;
        QVERIFY(fwup::decodeIniSettings(qtText, read));
        QCOMPARE(read.keys(), QStringList{key});
        QCOMPARE(read.value(key), expected);
    }

    // Files as people or other programs write them: comments, blanks, sections in any order,
    // quoted lists and escapes Qt never writes itself.
    void handWrittenFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("sameStatus");
        QTest::newRow("comments and blanks") << QByteArray("; a comment\n\n  [General]\n  a = 1 ; trailing\nb=two\n") << true;
        QTest::newRow("sections") << QByteArray("[z]\nk=1\n[General]\nk=2\n[a%20b]\nk\\sub=3\n") << true;
        QTest::newRow("quoted list") << QByteArray("[General]\nl=\"x, y\", z , \" w \"\n") << true;
        QTest::newRow("octal and short escapes") << QByteArray("[General]\ns=\\101\\102\\?\\'\\q\\x\n") << true;
        QTest::newRow("line break in quotes") << QByteArray("[General]\ns=\"one\ntwo\"\n") << true;
        QTest::newRow("continued line") << QByteArray("[General]\ns=one\\\ntwo\n") << true;
        // Qt reads the keys of such a file, but reports a format error for it.
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xef\xbb\xbf[General]\ns=caf\xc3\xa9\n") << false;
        QTest::newRow("CR LF") << QByteArray("[General]\r\nsize=@Size(3 4)\r\nbytes=@ByteArray(\\0\\x1\\xff)\r\n") << true;
        QTest::newRow("no INI") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
        QTest::newRow("unclosed section") << QByteArray("[open\nk=v\n") << true;
    }

    void handWrittenFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, sameStatus);
        const QString path = newPath();
        QVERIFY(writeFile(path, text));
        QSettings qt(path, QSettings::IniFormat);
        const QStringList keys = qt.allKeys();

        QSettings::SettingsMap read;
        const bool ok = fwup::decodeIniSettings(text, read);
        if (sameStatus)
            QCOMPARE(ok, qt.status() == QSettings::NoError);
        QStringList ourKeys = read.keys();
        QStringList qtKeys = keys;
        ourKeys.sort();
        qtKeys.sort();
        QCOMPARE(ourKeys, qtKeys);
        for (const QString& key : keys)
            QCOMPARE(read.value(key), qt.value(key));
    }

    // Several keys and groups written by the application's format, read by Qt.
    void aWholeSettingsFile()
    {
        const QString path = newPath();
        {
            QSettings settings(path, fwup::keptIniFormat());
            settings.setValue(QStringLiteral("clean_shutdown"), false);
            settings.setValue(QStringLiteral("log_file_number"), 3);
            settings.setValue(QStringLiteral("window_geometry"), allBytes());
            settings.setValue(QStringLiteral("group/inner/key"), QStringLiteral("deep"));
            settings.setValue(QStringLiteral("zeta"), QStringLiteral("last"));
        }
        QSettings qt(path, QSettings::IniFormat);
        QCOMPARE(qt.status(), QSettings::NoError);
        QCOMPARE(qt.value(QStringLiteral("clean_shutdown")).toBool(), false);
        QCOMPARE(qt.value(QStringLiteral("log_file_number")).toInt(), 3);
        QCOMPARE(qt.value(QStringLiteral("window_geometry")).toByteArray(), allBytes());
        QCOMPARE(qt.value(QStringLiteral("group/inner/key")).toString(), QStringLiteral("deep"));
        QCOMPARE(qt.value(QStringLiteral("zeta")).toString(), QStringLiteral("last"));
        QCOMPARE(qt.allKeys().size(), 5);
    }

    // On a full disk a save is refused: the old file stays as it was, a warning names the file
    // and the system's reason, and the unsaved values are written by the next save with room.
    void aFullDiskKeepsTheOldFile()
    {
        const QString path = newPath();
        QSettings settings(path, fwup::keptIniFormat());
        settings.setValue(QStringLiteral("log_file_number"), 1);
        const QString logPath = QStringLiteral("/somewhere/") + QString(300, QLatin1Char('l')) + QStringLiteral("/log_1");
        settings.setValue(QStringLiteral("last_log_file_path"), logPath);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        const QByteArray saved = readFile(path);

        fwup::test::MessageCapture capture;
        {
            // Room for the small lock file Qt takes beside the settings, not for the settings.
            fwup::test::FileSizeLimit fullDisk(200);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            settings.setValue(QStringLiteral("clean_shutdown"), true);
            settings.sync();
        }
        QCOMPARE(settings.status(), QSettings::AccessError);
        QCOMPARE(readFile(path), saved);
        const QStringList warnings = capture.texts(QtWarningMsg).filter(path);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(qt_error_string(EFBIG)), qPrintable(warnings.first()));
        QCOMPARE(QDir(m_folder.path()).entryList({QFileInfo(path).fileName() + QLatin1Char('*')}, QDir::Files),
                 QStringList{QFileInfo(path).fileName()});

        settings.sync();
        const QString copy = newPath();
        QVERIFY(QFile::copy(path, copy));
        QSettings reread(copy, QSettings::IniFormat);
        QCOMPARE(reread.value(QStringLiteral("clean_shutdown")).toBool(), true);
        QCOMPARE(reread.value(QStringLiteral("log_file_number")).toInt(), 1);
        QCOMPARE(reread.value(QStringLiteral("last_log_file_path")).toString(), logPath);
    }

    // A link that takes the settings file's place while the application runs is not written
    // through: the file behind it stays as it was.
    void aLinkIsNotWrittenThrough()
    {
#ifndef Q_OS_UNIX
        QSKIP("symbolic links are made by the test on Unix-like systems only");
#endif
        const QString path = newPath();
        const QString users = m_folder.filePath(QStringLiteral("users-own.ini"));
        QVERIFY(writeFile(users, "[General]\nmine=1\n"));
        QSettings settings(path, fwup::keptIniFormat());
        settings.setValue(QStringLiteral("log_file_number"), 1);
        settings.sync();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(users, path));

        fwup::test::MessageCapture capture;
        settings.setValue(QStringLiteral("clean_shutdown"), true);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
        QCOMPARE(readFile(users), QByteArray("[General]\nmine=1\n"));
        QVERIFY(!capture.texts(QtWarningMsg).filter(path).isEmpty());
        QCOMPARE(QDir(m_folder.path()).entryList({QStringLiteral("users-own.ini*")}, QDir::Files),
                 QStringList{QStringLiteral("users-own.ini")});
    }
};

QTEST_GUILESS_MAIN(TestIniSettingsFormat)
#include "tst_ini_settings_format.moc"
