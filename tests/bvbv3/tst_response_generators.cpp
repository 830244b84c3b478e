/*
 * Checks that a fixed-secret generator answers a challenge with the SHA-256 digest of label,
 * challenge and secret, and that a registry maps block ids to generator factories. Expected
 * digests are computed separately with QCryptographicHash over the concatenated bytes. Insertion
 * and ordering are tried on local registries, while the last two tests use the process-wide one,
 * which gains its first test entry during static initialisation. That entry stays registered, so
 * it is part of the size expected after the key issue factories are added.
 */
#include "bvsw/bvbv3/auth_response_generator_registry.h"
#include "bvsw/bvbv3/fixed_secret_auth_response_generator.h"
#include "bvsw/bvbv3/key_issue_factories.h"
#include "keys/keyset.h"
#include "tests/support/development_keys.h"

#include <QCryptographicHash>
#include <QtTest>

#include <random>

using namespace bvsw::bvbv3;

namespace {

using fwup::test::KeyIssue;
using fwup::test::keyIssues;

// Takes one draw per byte and keeps its low eight bits. The callers seed the engine with
// constants, and std::mt19937 has a sequence fixed by the standard, so a failing row fails again
// with the same bytes.
QByteArray randomBytes(int count, std::mt19937& random)
{
    QByteArray bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The length is passed explicitly because a digest may contain zero bytes, at which a plain C
// string conversion would stop.
QByteArray bytesOf(const std::array<uint8_t, 32>& response)
{
    return QByteArray(reinterpret_cast<const char*>(response.data()), int(response.size()));
}

QByteArray expectedResponse(const QByteArray& label, const QByteArray& challenge, const QByteArray& secret)
{
    return QCryptographicHash::hash(label + challenge + secret, QCryptographicHash::Sha256);
}

// The generator receives a bare pointer without a length, so the caller must supply a full
// challenge; each one in these tests is 32 bytes long.
QByteArray respond(AuthResponseGenerator& generator, const QByteArray& challenge)
{
    return bytesOf(generator.generate(reinterpret_cast<const uint8_t*>(challenge.constData())));
}

// Constant-initialised, so it is already zero when the dynamic initialiser below registers the
// lambda that increments it.
int earlyFactoryCalls = 0;

// Registered from this unit's static initialisation, whatever the order of the units.
const bool registeredEarly = authResponseGeneratorRegistry().add(BlockTypeId("EARLYID1"), [] {
    ++earlyFactoryCalls;
    return std::make_shared<FixedSecretAuthResponseGenerator>("early", "");
});

// Passes the text as raw bytes without a length, so it must provide all eight bytes of an id. This
// form also takes ids that are not plain ASCII.
BlockTypeId idOf(const char* text)
{
    return BlockTypeId(reinterpret_cast<const uint8_t*>(text));
}

} // namespace

class TestResponseGenerators : public QObject
{
    Q_OBJECT

private slots:
    void responseIsTheDigestOfLabelChallengeAndSecret_data()
    {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("secret");
        std::mt19937 random(7);
        // With the 32-byte challenge the input is 42 + 32 + 21 = 95 bytes, so it runs over the
        // 64-byte block of SHA-256.
        QTest::newRow("key issue lengths") << QByteArray(42, 'L') << QByteArray(21, 'S');
        QTest::newRow("empty texts") << QByteArray() << QByteArray();
        // The explicit lengths keep the embedded zeros, and toStdString() in the test keeps them
        // too. Code that treated label or secret as a C string would hash "a" and nothing here,
        // and the digest would differ.
        QTest::newRow("zero bytes inside") << QByteArray("a\0b", 3) << QByteArray("\0\0", 2);
        QTest::newRow("long random texts") << randomBytes(200, random) << randomBytes(63, random);
        // Label and challenge make 32 + 32 = 64 bytes, exactly one SHA-256 block, so the single
        // secret byte begins the second block.
        QTest::newRow("label fills a block") << randomBytes(32, random) << randomBytes(1, random);
    }

    void responseIsTheDigestOfLabelChallengeAndSecret()
    {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, secret);
        FixedSecretAuthResponseGenerator generator(label.toStdString(), secret.toStdString());
        std::mt19937 random(11);
        for (int round = 0; round < 20; ++round) {
            const QByteArray challenge = randomBytes(32, random);
            QCOMPARE(respond(generator, challenge), expectedResponse(label, challenge, secret));
            // The same challenge is asked again on the same object: hash state left over from the
            // first answer would change the second.
            QCOMPARE(respond(generator, challenge), expectedResponse(label, challenge, secret));
        }
    }

    void registryKeepsTheFirstFactory()
    {
        AuthResponseGeneratorRegistry registry;
        int firstCalls = 0, secondCalls = 0;
        // Captures the counters by reference, so that the calls made through the registry's stored
        // factory are counted in the test's own variables.
        const AuthResponseGeneratorFactory first = [&] {
            ++firstCalls;
            return std::make_shared<FixedSecretAuthResponseGenerator>("first", "");
        };
        const AuthResponseGeneratorFactory second = [&] {
            ++secondCalls;
            return std::make_shared<FixedSecretAuthResponseGenerator>("second", "");
        };
        QVERIFY(registry.add(BlockTypeId("TORVCBM1"), first));
        // A duplicate id is refused with false and must not replace the stored factory. The call
        // counts below prove the latter: the entry found runs the first factory once and the
        // second not at all.
        QVERIFY(!registry.add(BlockTypeId("TORVCBM1"), second));
        QCOMPARE(registry.size(), std::size_t(1));

        const auto found = registry.find(BlockTypeId("TORVCBM1"));
        QVERIFY(found != registry.end());
        QVERIFY(found->second() != nullptr);
        QCOMPARE(firstCalls, 1);
        QCOMPARE(secondCalls, 0);
    }

    void idsCompareAllEightBytesUnsigned()
    {
        AuthResponseGeneratorRegistry registry;
        // Yields a null generator, which does no harm because this test looks at the ids and never
        // calls a factory.
        const AuthResponseGeneratorFactory factory = [] { return std::shared_ptr<AuthResponseGenerator>(); };
        QVERIFY(registry.add(BlockTypeId("TORVCBM1"), factory));
        QVERIFY(registry.add(BlockTypeId("TORVCBM2"), factory));
        // The hex escape ends at O, which is not a hex digit, so the literal is the byte 0xFF
        // followed by seven characters.
        QVERIFY(registry.add(idOf("\xffORVCBM1"), factory));
        QVERIFY(registry.add(BlockTypeId("AORVCBM1"), factory));
        QCOMPARE(registry.size(), std::size_t(4));
        QVERIFY(registry.find(BlockTypeId("TORVCBM3")) == registry.end());
        QVERIFY(registry.find(BlockTypeId("TORVCBM ")) == registry.end());

        QStringList order;
        for (const auto& entry : registry)
            order << QString::fromLatin1(entry.first.text().c_str(), 8);
        // Iteration follows unsigned byte order: 'A' is 0x41, 'T' is 0x54 and 0xFF comes last.
        // Compared as signed chars, 0xFF would be -1 and sort first. The two ids starting with T
        // differ only in their eighth byte.
        QCOMPARE(order, QStringList({"AORVCBM1", "TORVCBM1", "TORVCBM2", QString::fromLatin1("\xffORVCBM1", 8)}));
    }

    void registryIsReadyForStaticInitialisers()
    {
        QVERIFY(registeredEarly);
        const auto found = authResponseGeneratorRegistry().find(BlockTypeId("EARLYID1"));
        QVERIFY(found != authResponseGeneratorRegistry().end());
        // Runs the factory for the first time. A count of exactly 1 afterwards also shows that
        // registering it did not call it.
        found->second();
        QCOMPARE(earlyFactoryCalls, 1);
    }

    void keyIssueFactoriesAreRegisteredInOrder()
    {
        registerKeyIssueFactories();
        AuthResponseGeneratorRegistry& registry = authResponseGeneratorRegistry();
        QCOMPARE(registry.size(), std::size_t(16)); // with the one registered early

        // Registering again changes nothing.
        registerKeyIssueFactories();
        QCOMPARE(registry.size(), std::size_t(16));

        std::mt19937 random(5);
        const QByteArray challenge = randomBytes(32, random);
        for (const KeyIssue& issue : keyIssues) {
            const auto found = registry.find(idOf(issue.blockTypeId));
            QVERIFY2(found != registry.end(), issue.blockTypeId);
            const std::shared_ptr<AuthResponseGenerator> one = found->second();
            const std::shared_ptr<AuthResponseGenerator> two = found->second();
            QVERIFY(one && two);
            // Each factory call must make a new generator, so callers share no object, yet both
            // must answer one challenge identically.
            QVERIFY(one != two);
            QCOMPARE(respond(*one, challenge), respond(*two, challenge));
            // The exact label and secret can be rebuilt from the id and the two lengths for the
            // development keys. With another key set the test is limited to agreement between
            // generators.
            if (fwup::keyset::isDevelopment()) {
                const QByteArray label = fwup::test::developmentLabel(issue.blockTypeId, issue.labelLength);
                const QByteArray secret = fwup::test::developmentSecret(issue.blockTypeId, issue.secretLength);
                QCOMPARE(respond(*one, challenge), expectedResponse(label, challenge, secret));
            }
        }
        // The lookup reaches each key issue's own factory.
        QCOMPARE(respond(*registry.at(BlockTypeId("CYCLSC01"))(), challenge), respond(*keyIssueFactory15(), challenge));
        // Different responses for different key issues are asserted for the development keys
        // alone, as nothing here fixes the labels and secrets of another set.
        if (fwup::keyset::isDevelopment()) {
            const QByteArray first = respond(*registry.at(BlockTypeId("TORVCBM1"))(), challenge);
            QVERIFY(first != respond(*registry.at(BlockTypeId("TORVCBM2"))(), challenge));
            QVERIFY(first != respond(*keyIssueFactory15(), challenge));
        }
    }
};

QTEST_GUILESS_MAIN(TestResponseGenerators)
#include "tst_response_generators.moc"
