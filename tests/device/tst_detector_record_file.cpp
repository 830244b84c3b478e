/*
 * Tests the JSON file that maps a detector's serial number to its type, in normal use and when the
 * file is damaged, is no file at all or cannot be written. A test starts without a record file,
 * prepares the path, calls the lookup or the store, and compares raw bytes, parsed JSON and
 * captured messages. What stands at the path but is no record list is moved to a ".damaged" name
 * before a new list is written, and where it cannot be moved the store fails. The folder is shared
 * by the tests, so each one clears away the additional entries it causes.
 */
#include "tests/support/file_size_limit.h"
#include "tests/support/message_capture.h"
#include "updater/device/detector_record_file.h"
#include "tests/support/platform_skips.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// Both contain letters, which matchIsCaseSensitive() relies on: upper case has to give a different
// text.
const QString serialA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString serialB = QStringLiteral("fedcba9876543210fedcba9876543210");

// Gives an empty array for an empty file and for one that cannot be opened, so an empty result
// does not prove that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// JSON written with single quotes in the test, for readability.
QByteArray quoted(const char* text)
{
    // Every single quote is replaced, so the text passed in cannot contain an apostrophe of its
    // own.
    return QByteArray(text).replace('\'', '"');
}

// A failing check returns from this helper only: the test is marked as failed, but its function
// runs on. The file is closed, and so flushed, when the helper ends, which lets the caller read it
// at once.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestDetectorRecordFile : public QObject
{
    Q_OBJECT

private:
    // Created once for all tests; init() clears only the record file in it.
    QTemporaryDir m_folder;
    QString m_path;

private slots:
    void init()
    {
        QVERIFY(m_folder.isValid());
        m_path = m_folder.filePath(QStringLiteral("harrowel_index.json"));
        // Ignores the result, as there is usually nothing to remove. Names such as ".damaged" are
        // not touched here, and one left behind would shift the number that a later test expects.
        QFile::remove(m_path);
    }

    void lookupWithoutFileIsEmpty()
    {
        fwup::test::MessageCapture capture;
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QString());
        // A missing file is the normal state before the first store, so it is reported at debug
        // level and not as a warning.
        QVERIFY(capture.contains(QtDebugMsg, QStringLiteral("File \"%1\" does not exist").arg(m_path)));
    }

    void storeCreatesTheFileInItsExactLayout()
    {
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("4294967295"),
                                          QStringLiteral("harrowel44")));
        // Compared byte for byte to fix the layout: four spaces per level, keys in alphabetical
        // order as QJsonObject keeps them, and a line break at the end. The verification code is
        // stored as a string, not as a JSON number.
        const QByteArray expected = "[\n"
                                    "    {\n"
                                    "        \"detectorType\": \"harrowel44\",\n"
                                    "        \"serialNumber\": \"0123456789abcdef0123456789abcdef\",\n"
                                    "        \"userVerificationCode\": \"4294967295\"\n"
                                    "    }\n"
                                    "]\n";
        QCOMPARE(readAll(m_path), expected);
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel44"));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialB), QString());
    }

    void updateKeepsPositionAndOtherKeys()
    {
        // The record to change stands in the middle, so removing it and appending a new one would
        // be noticed. Its additional "note" key must survive, because a store changes only the
        // values it was given.
        writeAll(m_path, quoted("[\n"
        "            {'serialNumber': 'fedcba9876543210fedcba9876543210', 'detectorType': 'harrowel34',\n"
        "             'userVerificationCode': '1'},\n"
        "            {'serialNumber': '0123456789abcdef0123456789abcdef', 'detectorType': 'harrowel44',\n"
        "             'userVerificationCode': '2', 'note': 'kept'},\n"
        "            {'serialNumber': '00000000000000000000000000000000', 'detectorType': 'harrowel54',\n"
        "             'userVerificationCode': '3'}\n"
        "        ]"));
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("77"),
                                          QStringLiteral("speculativeHarrowel54")));

        const QJsonArray records = QJsonDocument::fromJson(readAll(m_path)).array();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).toObject().value("serialNumber").toString(), serialB);
        QCOMPARE(records.at(0).toObject().value("detectorType").toString(), QStringLiteral("harrowel34"));
        const QJsonObject updated = records.at(1).toObject();
        QCOMPARE(updated.value("serialNumber").toString(), serialA);
        QCOMPARE(updated.value("detectorType").toString(), QStringLiteral("speculativeHarrowel54"));
        QCOMPARE(updated.value("userVerificationCode").toString(), QStringLiteral("77"));
        QCOMPARE(updated.value("note").toString(), QStringLiteral("kept"));
        QCOMPARE(records.at(2).toObject().value("detectorType").toString(), QStringLiteral("harrowel54"));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("speculativeHarrowel54"));
    }

    void aNewSerialNumberIsAppended()
    {
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel34")));
        QVERIFY(fwup::storeDetectorRecord(m_path, serialB, QStringLiteral("2"), QStringLiteral("harrowel54")));
        const QJsonArray records = QJsonDocument::fromJson(readAll(m_path)).array();
        QCOMPARE(records.size(), 2);
        // New records go to the end, so the earlier one keeps its place.
        QCOMPARE(records.at(1).toObject().value("serialNumber").toString(), serialB);
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel34"));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialB), QStringLiteral("harrowel54"));
    }

    void matchIsCaseSensitive()
    {
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel34")));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA.toUpper()), QString());
        // Storing the upper-case form makes a second record instead of changing the first.
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA.toUpper(), QStringLiteral("1"),
                                          QStringLiteral("harrowel54")));
        QCOMPARE(QJsonDocument::fromJson(readAll(m_path)).array().size(), 2);
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel34"));
    }

    void anElementThatIsNoObjectIsSkippedAndKept()
    {
        // An element of the wrong kind does not make the whole file damaged: the record after it
        // is still found.
        writeAll(m_path, quoted("[42, {'serialNumber': '0123456789abcdef0123456789abcdef',\n"
        "                                  'detectorType': 'harrowel44', 'userVerificationCode': '5'}]"));
        {
            fwup::test::MessageCapture capture;
            QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel44"));
            // One message for the one bad element, not one for each record.
            QCOMPARE(capture.texts(QtDebugMsg).count(QStringLiteral("Invalid record file format")), 1);
        }
        QVERIFY(fwup::storeDetectorRecord(m_path, serialB, QStringLiteral("6"), QStringLiteral("harrowel34")));
        const QJsonArray records = QJsonDocument::fromJson(readAll(m_path)).array();
        // The 42, the old record and the new one; the element that was skipped in reading is
        // written back in its place.
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).toInt(), 42);
    }

    void aRecordWithoutSerialNumberNeverMatches()
    {
        // A missing key reads as a null string in Qt's JSON classes. A plain comparison would
        // match the null serial number asked for here and return "harrowel44", so absence has to
        // be told apart.
        writeAll(m_path, quoted("[{'detectorType': 'harrowel44'}]"));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, QString()), QString());
    }

    void textEndsAtTheFirstZeroByte()
    {
        QByteArray bytes = quoted("[{'serialNumber': '0123456789abcdef0123456789abcdef', 'detectorType': 'harrowel34'}]");
        // Only what stands before the zero byte counts, so the file still parses. The rest is not
        // carried over: once the store has rewritten the file, it is gone.
        bytes.append('\0');
        bytes.append("garbage that is not JSON");
        writeAll(m_path, bytes);
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel34"));
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel44"));
        QVERIFY(!readAll(m_path).contains("garbage"));
    }

    void anEmptyFileHoldsNoRecords()
    {
        // Zero bytes are no valid JSON, yet such a file is taken as a list without records.
        writeAll(m_path, QByteArray());
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QString());
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel44"));
    }

    void aDamagedFileIsKeptAside_data()
    {
        // Three ways to be no record list: an object at the top level, text cut off in the middle
        // of a string, and a bare number.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("object instead of array") << quoted("{'serialNumber': 'x'}");
        QTest::newRow("broken JSON") << quoted("[{'serialNumber': '0123456789abcdef0123");
        QTest::newRow("a number") << QByteArray("17");
    }

    void aDamagedFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        writeAll(m_path, content);
        fwup::test::MessageCapture capture;
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QString());
        QVERIFY(capture.contains(QtDebugMsg, QStringLiteral("Invalid record file format")));
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));
        // The old bytes must be kept whole under the new name, not repaired or merged into the new
        // list.
        QCOMPARE(readAll(m_path + QStringLiteral(".damaged")), content);
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel44"));
        // The lookup and the store together give one warning, and it has to say where the old file
        // went.
        QCOMPARE(capture.texts(QtWarningMsg).size(), 1);
        QVERIFY(capture.texts(QtWarningMsg).first().contains(m_path + QStringLiteral(".damaged")));
        QFile::remove(m_path + QStringLiteral(".damaged"));
    }

    // Names are tried in the order .damaged, .damaged-1, .damaged-2. The first two are taken, so
    // "third" goes to the last one and neither earlier file is overwritten.
    void laterDamagedFilesTakeTheNextFreeName()
    {
        writeAll(m_path + QStringLiteral(".damaged"), "first");
        writeAll(m_path + QStringLiteral(".damaged-1"), "second");
        writeAll(m_path, "third");
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));
        QCOMPARE(readAll(m_path + QStringLiteral(".damaged")), QByteArray("first"));
        QCOMPARE(readAll(m_path + QStringLiteral(".damaged-1")), QByteArray("second"));
        QCOMPARE(readAll(m_path + QStringLiteral(".damaged-2")), QByteArray("third"));
        for (const char* ending : {".damaged", ".damaged-1", ".damaged-2"})
            QFile::remove(m_path + QLatin1String(ending));
    }

    void somethingThatIsNoFileIsKeptAside_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("folder") << false;
        QTest::newRow("FIFO") << true;
    }

    void somethingThatIsNoFileIsKeptAside()
    {
        // The preprocessor leaves exactly one statement between if and else on each platform. A
        // second one would detach the else, as there are no braces.
        QFETCH(bool, fifo);
        // Neither can be read as a file, even by root; opening a FIFO for reading would wait for a writer.
        if (fifo)
#ifdef Q_OS_WIN
            QSKIP(fwup::test::kNoFifo);
#else
            QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
#endif
        else
            QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("harrowel_index.json")));
        fwup::test::MessageCapture capture;
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QString());
        // The text is matched as it is logged, with two blanks and with the file name alone
        // instead of the full path.
        QVERIFY(capture.contains(QtDebugMsg, QStringLiteral("No read access to file  \"harrowel_index.json\"")));
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel44"));
        const QFileInfo kept(m_path + QStringLiteral(".damaged"));
        // A FIFO must exist under the new name and still be no regular file; a folder must still
        // be a folder. Both are moved as they are.
        QVERIFY(fifo ? !kept.isFile() && kept.exists() : kept.isDir());
        QCOMPARE(capture.texts(QtWarningMsg).size(), 1);
        // QFile::remove() does not delete folders, so the two kinds need different calls.
        if (fifo)
            QVERIFY(QFile::remove(kept.filePath()));
        else
            QVERIFY(QDir(m_folder.path()).rmdir(kept.fileName()));
    }

    // A name of 250 characters fits the usual limit of 255, but the eight of ".damaged" would
    // bring it to 258.
    void aDamagedFileThatCannotBeMovedIsLeftAsItIs()
    {
        // No room in the name for the ".damaged" ending: the rename fails, even for root.
        const QString path = m_folder.filePath(QString(250, QLatin1Char('r')));
        writeAll(path, "17");
        fwup::test::MessageCapture capture;
        // Since the old content cannot be set aside, failing is the only way to keep it; the new
        // record is not stored.
        QVERIFY(!fwup::storeDetectorRecord(path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));
        QCOMPARE(readAll(path), QByteArray("17"));
        QCOMPARE(capture.texts(QtWarningMsg).size(), 1);
        QVERIFY(QFile::remove(path));
    }

    void aLinkIsNeverWrittenThrough_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to the user's file") << false;
        QTest::newRow("dangling link") << true;
    }

    void aLinkIsNeverWrittenThrough()
    {
#ifndef Q_OS_UNIX
        QSKIP("symbolic links are made by the test on Unix-like systems only");
#endif
        QFETCH(bool, dangling);
        const QString userFile = m_folder.filePath(QStringLiteral("users-own.json"));
        // The folder is shared by both rows, and the dangling one depends on this file being
        // absent.
        QFile::remove(userFile);
        // A file of the user's that even holds a record list of the right form.
        const QByteArray userContent = quoted("[{'serialNumber': 'fedcba9876543210fedcba9876543210', 'detectorType': 'harrowel34'}]");
        if (!dangling)
            writeAll(userFile, userContent);
        // On Unix this makes a symbolic link, and it works whether or not the target exists.
        QVERIFY(QFile::link(userFile, m_path));

        fwup::test::MessageCapture capture;
        // The user's file does hold a record for this serial number, so an empty result shows that
        // reading does not go through the link either.
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialB), QString());
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));

        // In the dangling row this checks that the store has not created the target.
        QCOMPARE(QFile::exists(userFile), !dangling);
        if (!dangling)
            QCOMPARE(readAll(userFile), userContent);
        const QFileInfo kept(m_path + QStringLiteral(".damaged"));
        // The link itself is what was moved; its target stays where it is.
        QVERIFY(kept.isSymLink());
        QVERIFY(!capture.texts(QtWarningMsg).filter(kept.filePath()).isEmpty());
        QVERIFY(!QFileInfo(m_path).isSymLink());
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel44"));
        // The new list starts empty: the record in the user's file was not taken over.
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialB), QString());
        QVERIFY(QFile::remove(kept.filePath()));
        QFile::remove(userFile);
    }

    void aFullDiskKeepsTheRecords_data()
    {
        // One row makes the list longer, the other changes values and leaves the length as it is.
        // Both need more room than the limit allows.
        QTest::addColumn<QString>("serialNumber");
        QTest::newRow("new record") << serialB;
        QTest::newRow("updated record") << serialA;
    }

    void aFullDiskKeepsTheRecords()
    {
        QFETCH(QString, serialNumber);
        QVERIFY(fwup::storeDetectorRecord(m_path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));
        // One record takes 150 bytes in the layout checked further up, so the limit of half that
        // size is 75.
        const QByteArray saved = readAll(m_path);
        // Starts after the first store, so that only the failing one can add messages.
        fwup::test::MessageCapture capture;
        {
            // Less room than the records need.
            fwup::test::FileSizeLimit fullDisk(saved.size() / 2);
            // Where no limit can be set, the store would succeed and the test could show nothing.
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            QVERIFY(!fwup::storeDetectorRecord(m_path, serialNumber, QStringLiteral("7"), QStringLiteral("harrowel34")));
        }
        // The limit ended with the block. The old list must be there in full, so a failed write
        // may not have truncated it.
        QCOMPARE(readAll(m_path), saved);
        const QStringList warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(m_path));
        // EFBIG is the error for writing past a process's file size limit. The warning has to pass
        // on the system's reason, and it is printed if the check fails.
        QVERIFY2(warnings.first().contains(qt_error_string(EFBIG)), qPrintable(warnings.first()));
        // No half-written helper file may remain. This also fails if an earlier test has left a
        // file in the shared folder.
        QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("harrowel_index.json")});
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialA), QStringLiteral("harrowel44"));
        // With room again, the record is stored.
        QVERIFY(fwup::storeDetectorRecord(m_path, serialNumber, QStringLiteral("7"), QStringLiteral("harrowel34")));
        QCOMPARE(fwup::lookupDetectorRecord(m_path, serialNumber), QStringLiteral("harrowel34"));
    }

    void aFailedWriteIsReported()
    {
        // The parent folder does not exist, and the store neither creates it nor fails silently.
        const QString path = m_folder.filePath(QStringLiteral("missing-folder/harrowel_index.json"));
        fwup::test::MessageCapture capture;
        QVERIFY(!fwup::storeDetectorRecord(path, serialA, QStringLiteral("1"), QStringLiteral("harrowel44")));
        QCOMPARE(capture.texts(QtWarningMsg).size(), 1);
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestDetectorRecordFile)
#include "tst_detector_record_file.moc"
