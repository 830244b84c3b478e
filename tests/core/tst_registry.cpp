/*
 * Tests the process-wide component registries, one for each interface type, and the list of
 * start-up initialisers. The tests share that global state and depend on Qt Test running them in
 * the order of declaration. The first fills the locator registry, the second takes a copy of it
 * and clears it, and the third expects it to be empty. Initialisers stay registered for the rest
 * of the process.
 */
#include "updater/core/detector_locator.h"
#include "updater/core/detector_version_checker.h"
#include "updater/core/registry.h"

#include <QtTest>

#include <stdexcept>

namespace {

class NamedLocator : public fwup::DetectorLocator
{
public:
    explicit NamedLocator(const QString& name) : m_name(name) {}
    QStringList locate() override { return {m_name}; }

private:
    QString m_name;
};

class AcceptingChecker : public fwup::DetectorVersionChecker
{
public:
    int check(const fwup::DetectorInfo&) override { return fwup::CHECK_ACCEPTED; }
};


QStringList locateAll(const QVector<QSharedPointer<fwup::DetectorLocator>>& registry)
{
    QStringList result;
    for (const auto& locator : registry)
        result += locator->locate();
    return result;
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void componentsKeepRegistrationOrderAndAreListedOnce()
    {
        // Held by reference, so the additions made below through other functions show up here. It
        // must start empty, which requires this test to run before any other that registers
        // locators.
        auto& registry = fwup::globalRegistry<fwup::DetectorLocator>();
        QVERIFY(registry.isEmpty());

        const auto first = fwup::registerComponent<fwup::DetectorLocator, NamedLocator>(QStringLiteral("HID::a"));
        const auto second = fwup::registerComponent<fwup::DetectorLocator, NamedLocator>(QStringLiteral("HID::b"));
        // Neither a component that is already listed nor a null pointer is added, so the size
        // stays at 2.
        fwup::addToRegistry(first.staticCast<fwup::DetectorLocator>());
        fwup::addToRegistry(QSharedPointer<fwup::DetectorLocator>());

        QCOMPARE(registry.size(), 2);
        QCOMPARE(registry.at(0).data(), first.data());
        QCOMPARE(registry.at(1).data(), second.data());
        QCOMPARE(locateAll(registry), (QStringList{"HID::a", "HID::b"}));
    }

    void aCopyOutlivesAChangeOfTheRegistry()
    {
        auto& registry = fwup::globalRegistry<fwup::DetectorLocator>();
        // Plain auto drops the reference and makes a real copy of the vector, with its own shared
        // pointers to the locators.
        const auto copy = registry;
        // A weak pointer does not keep the locator alive, so if it is still valid after clear(),
        // the copy must be holding the object.
        QWeakPointer<fwup::DetectorLocator> watched = registry.first();

        registry.clear();
        QVERIFY(!watched.isNull());
        QCOMPARE(locateAll(copy), (QStringList{"HID::a", "HID::b"}));
        QVERIFY(fwup::globalRegistry<fwup::DetectorLocator>().isEmpty());
    }

    void registriesAreKeptApartByInterface()
    {
        QVERIFY(fwup::globalRegistry<fwup::DetectorVersionChecker>().isEmpty());
        const auto checker = fwup::registerComponent<fwup::DetectorVersionChecker, AcceptingChecker>();
        QCOMPARE(fwup::globalRegistry<fwup::DetectorVersionChecker>().size(), 1);
        QCOMPARE(fwup::globalRegistry<fwup::DetectorVersionChecker>().first()->check({}), int(fwup::CHECK_ACCEPTED));
        // AcceptingChecker has no Q_OBJECT, so its meta-object is the one inherited from the
        // interface and reports the interface's class name.
        QCOMPARE(checker->metaObject()->className(), "fwup::DetectorVersionChecker");
        QVERIFY(fwup::globalRegistry<fwup::DetectorLocator>().isEmpty());
    }

    // Kept last: the initialiser list cannot be emptied again.
    void initialisersRunInOrderWithTheConfiguration()
    {
        fwup::forEachInitialiser(nullptr); // nothing registered: nothing called, nothing thrown

        static QStringList calls; // outlives the test: the list keeps the initialisers
        fwup::registerInitialiser([](const fwup::ApplicationConfiguration& configuration) {
            calls << QStringLiteral("first:%1").arg(configuration.dataDirectory.path());
        });
        fwup::registerInitialiser([](const fwup::ApplicationConfiguration& configuration) {
            // The flag is formatted as a number, so true appears as "second:1" below.
            calls << QStringLiteral("second:%1").arg(configuration.highKeyIds);
        });

        fwup::ApplicationConfiguration configuration;
        configuration.dataDirectory = QDir(QStringLiteral("/data"));
        configuration.highKeyIds = true;
        fwup::forEachInitialiser([&configuration](const fwup::Initialiser& initialiser) { initialiser(configuration); });
        QCOMPARE(calls, (QStringList{"first:/data", "second:1"}));

        // The same call was harmless above with an empty list. Now there are initialisers to
        // visit, so the empty function is really invoked and throws.
        QVERIFY_EXCEPTION_THROWN(fwup::forEachInitialiser(nullptr), std::bad_function_call);

        // An empty initialiser is accepted at registration and fails when it is invoked. It comes
        // third, so the two before it have already run when the exception leaves the loop, which
        // is why two calls are recorded.
        fwup::registerInitialiser(fwup::Initialiser());
        calls.clear();
        QVERIFY_EXCEPTION_THROWN(
            fwup::forEachInitialiser([&configuration](const fwup::Initialiser& initialiser) { initialiser(configuration); }),
            std::bad_function_call);
        QCOMPARE(calls.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
