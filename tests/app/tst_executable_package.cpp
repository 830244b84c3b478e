/*
 * Checks the firmware package carried at the end of the program file: how it is read, how the
 * build tool puts it there, and how it gets into the firmware catalogue. The layout is program,
 * package, then a trailer of sixteen bytes with a magic text and the package length. Reader and
 * build tool work on real files made from programBytes, packageBytes and trailer. The import runs
 * with ScriptedPackage in place of the reader and with CheckingParser, which records what it finds
 * in the temporary file.
 */
#include "tests/support/fake_components.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_files.h"
#include "updater/app/appended_executable_package.h"
#include "updater/app/shipped_packages.h"
#include "updater/core/registry.h"
#include "updater/workflow/filesystem_firmware_catalog.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using fwup::AppendedExecutablePackage;
using fwup::ExecutablePackage;
using Status = fwup::ExecutablePackage::Status;

// Lets QTest carry a Status in a data column and QFETCH read it back; the macro has to stand at
// global scope.
Q_DECLARE_METATYPE(fwup::ExecutablePackage::Status)

namespace {

// The trailer as the format describes it: eight magic characters, then the length as eight
// little-endian bytes.
QByteArray trailer(quint64 length, const QByteArray& magic = "FWUPPKG1")
{
    QByteArray bytes = magic;
    // Takes the lowest byte first on each round: 5000 is 0x1388, so the bytes are 88 13 and then
    // six zeros.
    for (int i = 0; i < 8; ++i) {
        bytes.append(char(length & 0xFF));
        length >>= 8;
    }
    return bytes;
}

QByteArray programBytes()
{
    // The literal is split after \x7f because the E that follows is a hex digit and would become
    // part of the escape. With the 3000 filler bytes the program has 3021 bytes.
    QByteArray bytes("\x7f" "ELF pretend program ", 21);
    bytes.append(QByteArray(3000, '\x90'));
    return bytes;
}

QByteArray packageBytes(char seed = 'p')
{
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.append(char((i * 13 + seed) & 0xFF));
    return bytes;
}

QByteArray asBytes(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// Answers with a fixed status and bytes, as the executable's resource would.
class ScriptedPackage : public ExecutablePackage
{
public:
    ScriptedPackage(Status status, const QByteArray& bytes) : m_status(status), m_bytes(bytes) {}

    // Leaves the caller's bytes alone unless the status is LOADED, the same rule that
    // readsTheAppendedPackage checks on the real reader.
    Status load(std::vector<std::uint8_t>& bytes) override
    {
        if (m_status == Status::LOADED)
            bytes.assign(m_bytes.cbegin(), m_bytes.cend());
        return m_status;
    }

private:
    Status m_status;
    QByteArray m_bytes;
};

// Notes, while it parses, whether the file it is given holds the expected bytes.
class CheckingParser : public fwup::test::FakeFirmwareFileParser
{
public:
    // Reads the file during the call, since it is gone once the import is over. An unreadable file
    // is noted with a marker, so it differs from an empty one.
    QVector<fwup::FirmwareCatalogEntry> parse(const QString& packagePath) override
    {
        QFile file(packagePath);
        contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        return FakeFirmwareFileParser::parse(packagePath);
    }

    QList<QByteArray> contents;
};

} // namespace

class TestExecutablePackage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_folder.filePath(name);
        if (!fwup::test::writeFile(path, bytes))
            qFatal("cannot write a test file");
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void readsTheAppendedPackage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QByteArray>("package");

        const QByteArray program = programBytes();
        const QByteArray package = packageBytes();
        const auto size = quint64(package.size());

        QTest::newRow("appended") << program + package + trailer(size) << Status::LOADED << package;
        QTest::newRow("package is the whole file") << package + trailer(size) << Status::LOADED << package;
        QTest::newRow("one byte") << program + "x" + trailer(1) << Status::LOADED << QByteArray("x");
        QTest::newRow("no trailer") << program << Status::NOT_PRESENT << QByteArray();
        QTest::newRow("empty file") << QByteArray() << Status::NOT_PRESENT << QByteArray();
        QTest::newRow("shorter than a trailer") << QByteArray("FWUPPKG1") << Status::NOT_PRESENT << QByteArray();
        QTest::newRow("damaged magic") << program + package + trailer(size, "FWUPPKG2") << Status::NOT_PRESENT
                                       << QByteArray();
        // Twelve bytes keep the magic but only half the length, so the last sixteen bytes of the
        // file begin four bytes before the magic.
        QTest::newRow("trailer cut short") << program + package + trailer(size).left(12) << Status::NOT_PRESENT
                                           << QByteArray();
        // A trailer with the right magic but a length of zero counts as no package, not as a
        // failure.
        QTest::newRow("zero length") << program + trailer(0) << Status::NOT_PRESENT << QByteArray();
        // Just 5000 bytes stand before the trailer, and 5001 are asked for. From here on the magic
        // is right and the length impossible, which is a failed load and not an absent package.
        QTest::newRow("length one past the file")
            << package + trailer(size + 1) << Status::LOAD_FAILED << QByteArray();
        QTest::newRow("length beyond any file")
            << program + package + trailer(quint64(1) << 62) << Status::LOAD_FAILED << QByteArray();
        // All bits set reads as -1 in a signed 64-bit number, so this row covers a length that
        // turns negative in signed arithmetic.
        QTest::newRow("largest length") << program + trailer(~quint64(0)) << Status::LOAD_FAILED << QByteArray();
    }

    void readsTheAppendedPackage()
    {
        QFETCH(QByteArray, file);
        QFETCH(Status, status);
        QFETCH(QByteArray, package);

        AppendedExecutablePackage reader(write(QStringLiteral("program"), file));
        // Filled beforehand, so that the else branch below can tell untouched bytes from cleared
        // ones.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        QCOMPARE(reader.load(bytes), status);
        if (status == Status::LOADED)
            QCOMPARE(asBytes(bytes), package);
        else
            QCOMPARE(asBytes(bytes), QByteArray("\x01\x02\x03")); // untouched
    }

    void missingExecutableFailsToLoad()
    {
        // A file that does not exist is a failed load; NOT_PRESENT is the answer for a readable
        // file without a package.
        AppendedExecutablePackage reader(m_folder.filePath(QStringLiteral("no such program")));
        std::vector<std::uint8_t> bytes;
        QCOMPARE(reader.load(bytes), Status::LOAD_FAILED);
    }

    // The build tool writes what the reader reads, and never appends twice.
    void appenderWritesWhatTheReaderReads()
    {
        const QString program = write(QStringLiteral("built program"), programBytes());
        const QString package = write(QStringLiteral("package.bvb"), packageBytes('q'));

        QCOMPARE(QProcess::execute(QStringLiteral(APPENDER_PATH), {program, package}), 0);
        QFile file(program);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), programBytes() + packageBytes('q') + trailer(quint64(packageBytes('q').size())));
        file.close();

        // The second run must refuse and leave the file at 3021 + 5000 + 16 = 8037 bytes. The file
        // was closed before and is opened again to see what that run left.
        QVERIFY(QProcess::execute(QStringLiteral(APPENDER_PATH), {program, package}) != 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), qint64(programBytes().size() + packageBytes('q').size() + 16));
    }

    // Each road of the import: what it logs, whether the parsers see the package, and that no
    // temporary file stays behind.
    void importsThroughATemporaryFile_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("debugLine");
        QTest::addColumn<bool>("catalogued");

        const QString parsing = QStringLiteral("Successfully read and wrote firmware resource to temp file. Attempting parse.");
        QTest::newRow("package") << Status::LOADED << packageBytes() << parsing << true;
        // The debug line is the same as for a real package, because it is logged before the
        // parsers judge the contents.
        QTest::newRow("not a package") << Status::LOADED << QByteArray("no package") << parsing
                                       << false;
        QTest::newRow("not present") << Status::NOT_PRESENT << QByteArray()
                                     << QStringLiteral("Firmware resource not present") << false;
        QTest::newRow("load failed") << Status::LOAD_FAILED << QByteArray()
                                     << QStringLiteral("Failed to load resource") << false;
    }

    void importsThroughATemporaryFile()
    {
        QFETCH(Status, status);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, debugLine);
        QFETCH(bool, catalogued);

        QTemporaryDir catalogFolder;
        QTemporaryDir temporaryFolder;
        QVERIFY(catalogFolder.isValid() && temporaryFolder.isValid());
        // On Unix Qt takes its temporary folder from TMPDIR; pointing it to an empty folder makes
        // any file left behind visible below.
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporaryFolder.path()));

        fwup::test::RegistryReset reset;
        auto parser = QSharedPointer<CheckingParser>::create();
        fwup::FirmwareCatalogEntry entry;
        entry.detectorType = fwup::TORVIK_MODEL_1;
        entry.internalPath = QStringLiteral("BVBv3::0");
        parser->addPackage(packageBytes(), {entry});
        fwup::addToRegistry<fwup::FirmwareFileParser>(parser);

        {
            fwup::FilesystemFirmwareCatalog catalog(QDir(catalogFolder.path()));
            ScriptedPackage package(status, bytes);
            fwup::test::MessageCapture capture;
            fwup::importExecutablePackage(package, catalog);

            // The status line comes first; only a loaded package goes on to the parsers.
            const QStringList lines = capture.texts(QtDebugMsg);
            QCOMPARE(lines.value(0), debugLine);
            if (status != Status::LOADED)
                QCOMPARE(lines.size(), 1);
            QCOMPARE(catalog.findFirmware(fwup::TORVIK_MODEL_1, 0, 0, 0).size(), catalogued ? 1 : 0);
        }
        qputenv("TMPDIR", savedTmp);

        // Even bytes that are no package reach the parser, once and unchanged; with the other
        // statuses it is not called.
        QCOMPARE(parser->contents, status == Status::LOADED ? QList<QByteArray>{bytes} : QList<QByteArray>{});
        // Hidden is included so that a temporary file with a leading dot would be listed too.
        QCOMPARE(QDir(temporaryFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        // The catalogue names its copy by the MD5 of the contents in hex, so the expected file
        // name is worked out from the bytes.
        const QString copy = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        QCOMPARE(QFile::exists(catalogFolder.filePath(copy)), catalogued);
    }
};

QTEST_GUILESS_MAIN(TestExecutablePackage)
#include "tst_executable_package.moc"
