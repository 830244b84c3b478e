// Resource 666 through the Windows resource functions of the running module: programs built with
// a package, an empty resource, a text file and no resource at all import what they carry at
// start-up (resource_import_probe), and the one with a package ends with the catalogue that the
// "firmware" folder gives for the same file.

#include "keys/keyset.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

const QString parseLine = QStringLiteral("D: Successfully read and wrote firmware resource to temp file. Attempting parse.");
const QString indexName = QStringLiteral("firmware_file_catalog.json");

// One run of a probe with its own catalogue and temporary folder.
struct ProbeRun
{
    QTemporaryDir catalog;
    QTemporaryDir temporary;
    int exitCode = -1;
    QStringList lines;

    bool run(const QString& program, const QStringList& extraArguments = {})
    {
        if (!catalog.isValid() || !temporary.isValid())
            return false;
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMP"), QDir::toNativeSeparators(temporary.path()));
        environment.insert(QStringLiteral("TEMP"), QDir::toNativeSeparators(temporary.path()));
        probe.setProcessEnvironment(environment);
        probe.start(program, QStringList{catalog.path()} + extraArguments);
        if (!probe.waitForFinished(60000))
            return false;
        exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
        lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
        return true;
    }
};

} // namespace

class TestWindowsResource : public QObject
{
    Q_OBJECT

private slots:
    void importsWhatTheExecutableCarries_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<bool>("parsed");
        // The one warning the import gives, or none.
        QTest::addColumn<QString>("warning");

        QTest::newRow("package") << QStringLiteral(PROBE_WITH_PACKAGE) << parseLine << true << QString();
        QTest::newRow("no resource") << QStringLiteral(PROBE_WITHOUT_RESOURCE)
                                     << QStringLiteral("D: Firmware resource not present") << false << QString();
        QTest::newRow("empty resource") << QStringLiteral(PROBE_WITH_EMPTY_RESOURCE)
                                        << QStringLiteral("D: Failed to load resource") << false << QString();
        QTest::newRow("not a package") << QStringLiteral(PROBE_WITH_TEXT) << parseLine << true
                                       << QStringLiteral("W: No firmware found in package file ");
    }

    void importsWhatTheExecutableCarries()
    {
        QFETCH(QString, program);
        QFETCH(QString, statusLine);
        QFETCH(bool, parsed);
        QFETCH(QString, warning);
        if (!fwup::keyset::isDevelopment())
            QSKIP("the carried package is written with the development key set");

        ProbeRun probe;
        QVERIFY(probe.run(program));
        QCOMPARE(probe.exitCode, 0);
        // The temporary file would have been made where the check below looks.
        QCOMPARE(QDir::cleanPath(probe.lines.value(0).section(QStringLiteral(": "), 1)),
                 QDir::cleanPath(probe.temporary.path()));
        QVERIFY2(probe.lines.contains(statusLine), qPrintable(probe.lines.join('\n')));
        QCOMPARE(probe.lines.contains(parseLine), parsed);
        QStringList warnings;
        for (const QString& line : probe.lines) {
            if (line.startsWith(QLatin1String("W: ")) || line.startsWith(QLatin1String("C: ")))
                warnings << line;
        }
        if (warning.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        } else {
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
        }
        QCOMPARE(entriesOf(probe.temporary.path()), QStringList());

        const QStringList catalogued = entriesOf(probe.catalog.path());
        const bool isPackage = program == QLatin1String(PROBE_WITH_PACKAGE);
        if (isPackage) {
            const QByteArray package = readFile(QStringLiteral(CARRIED_PACKAGE));
            const QString copy = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex());
            QCOMPARE(catalogued, QStringList({copy, indexName}));
            QCOMPARE(readFile(probe.catalog.filePath(copy)), package);
        } else {
            // Nothing recognised: no copy, and an index without entries if any.
            QVERIFY2(catalogued.isEmpty() || catalogued == QStringList{indexName}, qPrintable(catalogued.join(' ')));
            QVERIFY(!readFile(probe.catalog.filePath(indexName)).contains("firmwareMd5Checksum"));
        }
    }

    // The road of the "firmware" folder, in the same kind of process, over the file the program
    // carries: the same files in the catalogue and the same index.
    void carriedPackageIsCataloguedAsTheFirmwareFolderWould()
    {
        if (!fwup::keyset::isDevelopment())
            QSKIP("the carried package is written with the development key set");
        ProbeRun carried;
        QVERIFY(carried.run(QStringLiteral(PROBE_WITH_PACKAGE)));
        QCOMPARE(carried.exitCode, 0);

        QTemporaryDir firmware;
        QVERIFY(firmware.isValid());
        QVERIFY(QFile::copy(QStringLiteral(CARRIED_PACKAGE), firmware.filePath(QStringLiteral("package.bvb"))));
        ProbeRun scanned;
        QVERIFY(scanned.run(QStringLiteral(PROBE_WITHOUT_RESOURCE), {QStringLiteral("--folder"), firmware.path()}));
        QCOMPARE(scanned.exitCode, 0);

        QCOMPARE(entriesOf(carried.catalog.path()), entriesOf(scanned.catalog.path()));
        const QJsonDocument carriedIndex = QJsonDocument::fromJson(readFile(carried.catalog.filePath(indexName)));
        const QJsonDocument scannedIndex = QJsonDocument::fromJson(readFile(scanned.catalog.filePath(indexName)));
        QVERIFY(!scannedIndex.isNull());
        QCOMPARE(carriedIndex, scannedIndex);
        // Both models of the package are in it.
        QVERIFY2(scannedIndex.toJson().contains("harrowel44") && scannedIndex.toJson().contains("harrowel54"),
                 scannedIndex.toJson().constData());
    }
};

QTEST_GUILESS_MAIN(TestWindowsResource)
#include "tst_windows_resource.moc"
