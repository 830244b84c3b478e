/*
 * Composes the application's default components against fake HID devices, development keys and
 * freshly written packages, then judges them by what they do. initTestCase builds the two
 * packages, attaches the devices and composes set 0, which later functions take as the reference.
 * The registries are global and grow with each composition, so compose numbers the sets and
 * component finds a member by that number. describe turns a whole set into lines of text, so that
 * two sets can be compared. The exact registry counts hold only before a second set is composed,
 * so the order of the slots matters.
 */
#include "bvsw/bvbv3/key_issue_factories.h"
#include "keys/keyset.h"
#include "tests/support/development_keys.h"
#include "tests/support/hidapi_fake/fake_hid.h"
#include "tests/support/message_capture.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "updater/app/default_components.h"
#include "updater/core/check_results.h"
#include "updater/core/connection_mechanism_factory.h"
#include "updater/core/detector_identifier.h"
#include "updater/core/detector_locator.h"
#include "updater/core/detector_readiness_checker.h"
#include "updater/core/detector_type.h"
#include "updater/core/detector_updater.h"
#include "updater/core/detector_version_checker.h"
#include "updater/core/fennox_password_generator.h"
#include "updater/core/firmware_file_parser.h"
#include "updater/core/firmware_image_extractor.h"
#include "updater/core/firmware_version_checker.h"
#include "updater/core/registry.h"
#include "updater/core/remote_firmware_locator.h"
#include "updater/device/fennox_qsu_detector_updater.h"
#include "updater/device/torvik_detector_identifier.h"
#include "updater/link/connection_mechanism.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace fwup;
using fwup::test::BlockSecrets;
using fwup::test::FakeHid;
using fwup::test::FakeHidDevice;
using fwup::test::PackageBuilder;

namespace {

// Components one call of registerDefaultComponents appends to each registry.
constexpr int locatorsPerSet = 2;
// Both constants are also the stride by which component steps from set to set, so they must change
// together with registerDefaultComponents; a wrong value makes later sets read their neighbours'
// components.
constexpr int typedPerSet = 3;

// The two arrays run in parallel: index 0, 1 or 2 picks the detector type, the block type, the
// block's number in a package and the offset from the first key id. The expected texts below show
// the detector types as 7, 8 and 9.
const int torvikModels[] = {TORVIK_MODEL_1, TORVIK_MODEL_2, TORVIK_MODEL_3};
const char* const blockTypes[] = {"TORVCBM1", "TORVCBM2", "TORVCBM3"};

template <typename Interface>
int registered()
{
    return globalRegistry<Interface>().size();
}

// Relies on registries that keep the order of registration. With perSet 3, index 2 of set 1 is
// entry 1 * 3 + 2 = 5; interfaces with one component per set pass index 0 and perSet 1.
template <typename Interface>
QSharedPointer<Interface> component(int set, int indexInSet, int perSet)
{
    return globalRegistry<Interface>().value(set * perSet + indexInSet);
}

// Label and secret follow the block type and only the package key follows keyId, so among their
// secrets the high and low packages differ in that key alone.
BlockSecrets secretsFor(int model, int keyId)
{
    const QByteArray type = blockTypes[model];
    return {fwup::test::developmentLabel(type, 42), fwup::test::developmentSecret(type, 21),
            fwup::test::developmentPackageKey(keyId)};
}

// Gives each model its own length and contents, so an image taken from the wrong block is noticed.
// Model 1 has 700 + 13 = 713 bytes beginning with 31, and values wrap at 256: byte 37 of model 0
// is 259 & 0xFF = 3.
QByteArray imageOf(int model)
{
    QByteArray image(700 + model * 13, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + model * 31) & 0xFF);
    return image;
}

// A file that cannot be opened yields a marker text, not an empty array, so extractedBy reports a
// wrong image for it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString entryText(const FirmwareCatalogEntry& entry)
{
    return QStringLiteral("type %1 %2 v%3").arg(entry.detectorType).arg(entry.internalPath)
        .arg(formatSoftwareVersion(entry.detectorVersion));
}

// A value outside the three known ones falls through to the last line and appears as its number,
// so a failed comparison shows what the checker returned.
QString checkText(int result)
{
    switch (result) {
    case CHECK_NOT_APPLICABLE:
        return QStringLiteral("n/a");
    case CHECK_REJECTED:
        return QStringLiteral("rejected");
    case CHECK_ACCEPTED:
        return QStringLiteral("accepted");
    }
    return QStringLiteral("result %1").arg(result);
}

} // namespace

// The default composition, observed through what its components do: which devices the locators
// see, which detector types the typed components serve, which keys open which packages.
class TestDefaultComponents : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString m_highKeyPackage; // blocks of models 1-3 encrypted with keys 13, 14, 15
    QString m_lowKeyPackage;  // the same with keys 10, 11, 12
    // Number of sets composed so far, and so the index of the next one. It stays right only while
    // compose is the sole caller of registerDefaultComponents.
    int m_sets = 0;

    // Writes the blocks in model order, so block number and model index agree. The version is 2.0
    // followed by the model index, and the key id counts up from firstKeyId: with 13, block 2 has
    // version 2.0.2 and key 15.
    QString writePackage(const QString& name, int firstKeyId)
    {
        PackageBuilder builder;
        for (int model = 0; model < 3; ++model)
            builder.addFirmwareBlock(blockTypes[model], secretsFor(model, firstKeyId + model), 2, 0, quint8(model),
                                     1u << 4, imageOf(model));
        const QString path = m_folder.filePath(name);
        if (!builder.writeTo(path))
            qFatal("cannot write a test package");
        return path;
    }

    // Calls registerDefaultComponents and returns the index of the set of components it appended.
    int compose(const QUrl& url, bool highKeyIds)
    {
        registerDefaultComponents(QDir(m_folder.path()), &url, highKeyIds);
        // The old value is returned before the count goes up: the first call gives 0, the next 1,
        // as component expects for its set.
        return m_sets++;
    }

    QStringList locatedBy(int set)
    {
        QStringList lines;
        for (int i = 0; i < locatorsPerSet; ++i) {
            const auto locator = component<DetectorLocator>(set, i, locatorsPerSet);
            lines << QStringLiteral("locator %1: %2").arg(i).arg(locator->locate().join(QLatin1Char(' ')));
        }
        return lines;
    }

    QStringList parsedBy(int set, const QString& package)
    {
        QStringList lines;
        for (int i = 0; i < typedPerSet; ++i) {
            QStringList entries;
            for (const FirmwareCatalogEntry& entry : component<FirmwareFileParser>(set, i, typedPerSet)->parse(package))
                entries << entryText(entry);
            lines << QStringLiteral("parser %1: %2").arg(i).arg(entries.join(QStringLiteral(", ")));
        }
        return lines;
    }

    // Which extractor writes which block's image (correctly) from the package.
    QStringList extractedBy(int set, const QString& package)
    {
        QStringList lines;
        for (int i = 0; i < typedPerSet; ++i) {
            QStringList handled;
            // Every extractor is tried on every block, nine attempts in all, so one that also
            // opens another model's block would show in its line.
            for (int block = 0; block < 3; ++block) {
                FirmwareCatalogEntry entry;
                entry.filePath = package;
                entry.internalPath = QStringLiteral("BVBv3::%1").arg(block);
                entry.detectorType = torvikModels[block];
                const QString output = m_folder.filePath(QStringLiteral("image-%1-%2").arg(i).arg(block));
                // The same file names serve the other package and other sets too, so an image left
                // by an earlier call must go first, or it could pass for a fresh one.
                QFile::remove(output);
                const auto extractor = component<FirmwareImageExtractor>(set, i, typedPerSet);
                if (extractor->extract(entry, output))
                    handled << QStringLiteral("block %1 %2").arg(block).arg(
                        readAll(output) == imageOf(block) ? "image" : "wrong image");
            }
            lines << QStringLiteral("extractor %1: %2").arg(i).arg(handled.join(QStringLiteral(", ")));
        }
        return lines;
    }

    // Everything the set's components show of themselves, for comparing two sets.
    QStringList describe(int set)
    {
        QStringList lines = locatedBy(set);

        const auto identifier = component<DetectorIdentifier>(set, 0, 1).dynamicCast<TorvikDetectorIdentifier>();
        lines << QStringLiteral("identifier is Torvik: %1").arg(identifier ? "yes" : "no");
        if (identifier)
            lines << QStringLiteral("identifier's record file: %1").arg(identifier->detectorRecordFilePath());

        for (int i = 0; i < typedPerSet; ++i) {
            const auto locator = component<RemoteFirmwareLocator>(set, i, typedPerSet);
            QStringList accepted;
            for (int type = 0; type <= CYCLOR_MD_BL; ++type) {
                DetectorInfo detector;
                detector.detectorType = type;
                // An accepted type really starts a search, which ends about two seconds later.
                // Nothing here waits for it, which is why remoteSearchEndsAfterTwoSeconds first
                // lets such searches run out.
                if (locator->searchForUpdates(detector))
                    accepted << QString::number(type);
            }
            lines << QStringLiteral("remote locator %1 accepts %2").arg(i).arg(accepted.join(QLatin1Char(' ')));
        }

        for (int i = 0; i < typedPerSet; ++i) {
            const auto updater = component<DetectorUpdater>(set, i, typedPerSet);
            QStringList served;
            for (int type = 0; type <= CYCLOR_MD_BL; ++type) {
                DetectorInfo detector;
                detector.detectorType = type;
                // The path names no file, so an updater that serves the type is expected to refuse
                // with a warning; if it went ahead, "started" would show in its line.
                FirmwareCatalogEntry missing;
                missing.filePath = m_folder.filePath(QStringLiteral("no such image"));
                // A new capture for each type ties a warning to the type just tried; a shared one
                // would mark all later types as served.
                fwup::test::MessageCapture capture;
                // Only an updater that serves the type looks at the image file and complains.
                if (updater->performUpdate(detector, QStringLiteral("HID::0x1c6e::0x10f0::none"), missing))
                    served << QStringLiteral("started %1").arg(type);
                if (!capture.texts(QtWarningMsg).isEmpty())
                    served << QString::number(type);
            }
            lines << QStringLiteral("updater %1 serves %2").arg(i).arg(served.join(QLatin1Char(' ')));
            if (const auto qsu = updater.dynamicCast<FennoxQsuDetectorUpdater>())
                lines << QStringLiteral("product types of updater %1: bootloader %2, application %3")
                             .arg(i)
                             .arg(qsu->bootloaderProductTypeExpected())
                             .arg(qsu->applicationProductTypeExpected());
        }

        for (int i = 0; i < typedPerSet; ++i) {
            const auto detectorChecker = component<DetectorVersionChecker>(set, i, typedPerSet);
            const auto firmwareChecker = component<FirmwareVersionChecker>(set, i, typedPerSet);
            QStringList results;
            for (int type : torvikModels) {
                // One version at the limit and one just above it, for all three models, so both
                // the limit and the restriction to the checker's own model show. A result reads
                // like "7/1.6.1 accepted accepted", detector checker first, firmware checker
                // second.
                for (const SoftwareVersion& version : {SoftwareVersion{1, 6, 1}, SoftwareVersion{1, 6, 2}}) {
                    DetectorInfo detector;
                    detector.detectorType = type;
                    detector.detectorSoftwareVersion = version;
                    results << QStringLiteral("%1/%2 %3 %4").arg(type).arg(formatSoftwareVersion(version))
                                   .arg(checkText(detectorChecker->check(detector)))
                                   .arg(checkText(firmwareChecker->check(type, version)));
                }
            }
            lines << QStringLiteral("checkers %1: %2").arg(i).arg(results.join(QStringLiteral(", ")));
        }

        lines << parsedBy(set, m_highKeyPackage) << parsedBy(set, m_lowKeyPackage);
        lines << extractedBy(set, m_highKeyPackage) << extractedBy(set, m_lowKeyPackage);

        const auto passwords = component<FennoxPasswordGenerator>(set, 0, 1);
        for (quint16 productType : {quint16(78), quint16(79), quint16(80)}) {
            const std::vector<std::uint8_t> password = passwords->generate(productType);
            lines << QStringLiteral("password %1: %2").arg(productType).arg(
                QByteArray(reinterpret_cast<const char*>(password.data()), int(password.size())).toHex().constData());
        }

        const auto factory = component<ConnectionMechanismFactory>(set, 0, 1);
        for (const char* location : {"HID::0x1c6e::0x10f0::/dev/hidraw-a", "HID::0x1c6e::0x10f1::/dev/hidraw-b",
                                     "SRL::0x1c6e::0x10f0::ttyACM0::/dev/ttyACM0"}) {
            lines << QStringLiteral("factory %1: %2").arg(location).arg(factory->create(location) ? "made" : "none");
        }
        return lines;
    }

private slots:
    void initTestCase()
    {
        // The packages and expected passwords are built from development keys. A skip in
        // initTestCase skips all the test functions.
        if (!fwup::keyset::isDevelopment())
            QSKIP("the composition tests need the development key set");
        QVERIFY(m_folder.isValid());
        bvsw::bvbv3::registerKeyIssueFactories();
        m_highKeyPackage = writePackage(QStringLiteral("high.bvb"), 13);
        m_lowKeyPackage = writePackage(QStringLiteral("low.bvb"), 10);

        // Attached out of product order and mixed with a foreign product and a foreign vendor: a
        // locator that filtered on vendor or product alone would report too much, and results in
        // product order cannot come from the order of attachment.
        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1c6e, 0x10d1, "/dev/hidraw-other-product"));
        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1c6e, 0x10f1, "/dev/hidraw-b"));
        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1c6f, 0x10f0, "/dev/hidraw-other-vendor"));
        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1c6e, 0x10f0, "/dev/hidraw-a"));

        // The first set must be number 0 and have the high key ids, because later functions
        // address it by that number and expect those keys.
        QCOMPARE(compose(QUrl(), true), 0);
    }

    void cleanupTestCase() { FakeHid::reset(); }

    void oneCallFillsEveryRegistry()
    {
        // These are exact totals, so this function must stay ahead of any that composes again; Qt
        // Test runs the slots in the order of declaration.
        QCOMPARE(registered<DetectorLocator>(), 2);
        QCOMPARE(registered<DetectorIdentifier>(), 1);
        QCOMPARE(registered<RemoteFirmwareLocator>(), 3);
        QCOMPARE(registered<DetectorUpdater>(), 3);
        QCOMPARE(registered<DetectorVersionChecker>(), 3);
        QCOMPARE(registered<FirmwareVersionChecker>(), 3);
        QCOMPARE(registered<FirmwareFileParser>(), 3);
        QCOMPARE(registered<FennoxPasswordGenerator>(), 1);
        QCOMPARE(registered<FirmwareImageExtractor>(), 3);
        QCOMPARE(registered<ConnectionMechanismFactory>(), 1);
        QCOMPARE(registered<DetectorReadinessChecker>(), 0);
    }

    // The locators come in product id order and see only their own product of the maker's vendor id.
    void locatorsInProductIdOrder()
    {
        QCOMPARE(locatedBy(0), QStringList({"locator 0: HID::0x1c6e::0x10f0::/dev/hidraw-a",
                                            "locator 1: HID::0x1c6e::0x10f1::/dev/hidraw-b"}));
    }

    // Models 1, 2, 3 in registration order for every typed component; the version limit 1.6.1.
    void typedComponentsInModelOrder()
    {
        const QStringList lines = describe(0);
        // Picks lines by how they begin, so "updater" does not catch the "product types of
        // updater" lines, while "identifier" catches both of the identifier's. New wording in
        // describe must be repeated in these prefixes.
        const auto linesStartingWith = [&lines](const QString& start) {
            QStringList found;
            for (const QString& line : lines) {
                if (line.startsWith(start))
                    found << line;
            }
            return found;
        };
        QCOMPARE(linesStartingWith("identifier"),
                 QStringList({"identifier is Torvik: yes",
                              "identifier's record file: " + QDir(m_folder.path()).filePath("harrowel_index.json")}));
        QCOMPARE(linesStartingWith("remote locator"),
                 QStringList({"remote locator 0 accepts 7", "remote locator 1 accepts 8", "remote locator 2 accepts 9"}));
        QCOMPARE(linesStartingWith("updater"),
                 QStringList({"updater 0 serves 7", "updater 1 serves 8", "updater 2 serves 9"}));
        QCOMPARE(linesStartingWith("product types"),
                 QStringList({"product types of updater 0: bootloader 79, application 78",
                              "product types of updater 1: bootloader 79, application 78",
                              "product types of updater 2: bootloader 79, application 78"}));

        QStringList expectedChecks;
        for (int i = 0; i < 3; ++i) {
            QStringList results;
            for (int type : torvikModels) {
                const bool own = type == torvikModels[i];
                results << QStringLiteral("%1/1.6.1 %2").arg(type).arg(own ? "accepted accepted" : "n/a n/a")
                        << QStringLiteral("%1/1.6.2 %2").arg(type).arg(own ? "rejected rejected" : "n/a n/a");
            }
            expectedChecks << QStringLiteral("checkers %1: %2").arg(i).arg(results.join(", "));
        }
        QCOMPARE(linesStartingWith("checkers"), expectedChecks);

        QCOMPARE(linesStartingWith("password"),
                 QStringList({"password 78: " + fwup::test::developmentPassword(78).toHex(),
                              "password 79: " + fwup::test::developmentPassword(79).toHex(), "password 80: "}));
        QCOMPARE(linesStartingWith("factory"),
                 QStringList({"factory HID::0x1c6e::0x10f0::/dev/hidraw-a: made",
                              "factory HID::0x1c6e::0x10f1::/dev/hidraw-b: made",
                              "factory SRL::0x1c6e::0x10f0::ttyACM0::/dev/ttyACM0: none"}));
    }

    // qMain passes highKeyIds = true: the keys of ids 13, 14, 15 open the blocks of models 1, 2, 3,
    // each only for its own model's parser and extractor.
    void highKeyIdsOpenPackagesOfKeys13To15()
    {
        QCOMPARE(parsedBy(0, m_highKeyPackage),
                 QStringList({"parser 0: type 7 BVBv3::0 v2.0.0", "parser 1: type 8 BVBv3::1 v2.0.1",
                              "parser 2: type 9 BVBv3::2 v2.0.2"}));
        QCOMPARE(parsedBy(0, m_lowKeyPackage), QStringList({"parser 0: ", "parser 1: ", "parser 2: "}));
        QCOMPARE(extractedBy(0, m_highKeyPackage),
                 QStringList({"extractor 0: block 0 image", "extractor 1: block 1 image",
                              "extractor 2: block 2 image"}));
        QCOMPARE(extractedBy(0, m_lowKeyPackage), QStringList({"extractor 0: ", "extractor 1: ", "extractor 2: "}));
    }

    void lowKeyIdsOpenPackagesOfKeys10To12()
    {
        // Appends a further set and leaves set 0 in place, so the returned index must be used; its
        // value depends on what ran before.
        const int set = compose(QUrl(), false);
        QCOMPARE(parsedBy(set, m_lowKeyPackage),
                 QStringList({"parser 0: type 7 BVBv3::0 v2.0.0", "parser 1: type 8 BVBv3::1 v2.0.1",
                              "parser 2: type 9 BVBv3::2 v2.0.2"}));
        QCOMPARE(parsedBy(set, m_highKeyPackage), QStringList({"parser 0: ", "parser 1: ", "parser 2: "}));
        QCOMPARE(extractedBy(set, m_lowKeyPackage),
                 QStringList({"extractor 0: block 0 image", "extractor 1: block 1 image",
                              "extractor 2: block 2 image"}));
        QCOMPARE(extractedBy(set, m_highKeyPackage),
                 QStringList({"extractor 0: ", "extractor 1: ", "extractor 2: "}));
    }

    // The update-service URL is not used: every value gives a set that behaves as the first one.
    void updateUrlChangesNothing_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("empty") << QUrl(QString());
        QTest::newRow("malformed") << QUrl(QStringLiteral("http://[::1"), QUrl::TolerantMode);
        QTest::newRow("valid") << QUrl(QStringLiteral("https://updates.example.invalid/service"));
    }

    void updateUrlChangesNothing()
    {
        QFETCH(QUrl, url);
        const int before = registered<DetectorLocator>();
        const int set = compose(url, true);
        QCOMPARE(registered<DetectorLocator>(), before + locatorsPerSet);
        QCOMPARE(registered<DetectorReadinessChecker>(), 0);
        // Set 0 was composed with an empty URL and the same high key ids, so only the URL differs
        // between the two descriptions.
        QCOMPARE(describe(set), describe(0));
    }

    // The no-op locators of the composition end a search after two seconds, never sooner.
    void remoteSearchEndsAfterTwoSeconds()
    {
        const auto locator = component<RemoteFirmwareLocator>(0, 1, typedPerSet);
        QSignalSpy finished(locator.data(), &RemoteFirmwareLocator::searchFinished);
        // Searches started by earlier functions end first, late where timers are late (under
        // load, under Wine): none may be taken for this one.
        while (finished.wait(2500))
            finished.clear();
        DetectorInfo detector;
        detector.detectorType = TORVIK_MODEL_2;
        QElapsedTimer clock;
        // Started before the search, so the measured time covers the whole delay and cannot come
        // out too short.
        clock.start();
        QVERIFY(locator->searchForUpdates(detector));
        // Waits well beyond the upper limit below, so a somewhat late end is reported with its
        // measured time and not as a missing signal.
        QVERIFY(finished.wait(5000));
        QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestDefaultComponents)
#include "tst_default_components.moc"
