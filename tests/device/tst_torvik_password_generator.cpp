/*
 * Checks which product types the TORVIK generator has passwords for, their length, and that they
 * do not reach the log. The expected value is computed here independently, but compared only when
 * the development key set is built in; the remaining checks hold for any key set. The last test
 * goes through the registry instead of calling the generator directly.
 */
#include "tests/support/message_capture.h"
#include "updater/core/registry.h"
#include "updater/device/find_password.h"
#include "updater/device/torvik_fennox_password_generator.h"

#include "keys/keyset.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The length is passed along, so zero bytes inside a password do not cut it short.
QByteArray text(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// The development key set's password of a product type, as its documentation defines it.
QByteArray developmentPassword(int productType)
{
    const QByteArray seed = "Fennox development password " + QByteArray::number(productType);
    // SHA-256 gives 32 bytes; the first 16 make the password.
    return QCryptographicHash::hash(seed, QCryptographicHash::Sha256).left(16);
}

// Looks for the secret as hex and as raw bytes. An empty secret is contained in any text, so
// callers check the password's length first.
bool anyMessageContains(const fwup::test::MessageCapture& capture, const QByteArray& secret)
{
    for (const auto& message : capture.messages()) {
        if (message.text.toLatin1().contains(secret.toHex()) || message.text.toLatin1().contains(secret))
            return true;
    }
    return false;
}

} // namespace

class TestTorvikPasswordGenerator : public QObject
{
    Q_OBJECT

private slots:
    void torvikProductTypesHaveSixteenBytePasswords_data()
    {
        QTest::addColumn<int>("productType");
        QTest::newRow("application") << 78;
        QTest::newRow("bootloader") << 79;
    }

    void torvikProductTypesHaveSixteenBytePasswords()
    {
        QFETCH(int, productType);
        fwup::TorvikFennoxPasswordGenerator generator;
        fwup::test::MessageCapture capture;
        const Bytes password = generator.generate(quint16(productType));
        QCOMPARE(password.size(), std::size_t(16));
        // The same type has to give the same bytes again, since a login depends on both ends
        // knowing one fixed password.
        QCOMPARE(generator.generate(quint16(productType)), password);
        // With another key set the expected bytes are not known to this test, so only length,
        // repeatability and silence in the log are checked.
        if (fwup::keyset::isDevelopment())
            QCOMPARE(text(password), developmentPassword(productType));
        QVERIFY(!anyMessageContains(capture, text(password)));
    }

    void theTwoPasswordsDiffer()
    {
        fwup::TorvikFennoxPasswordGenerator generator;
        QVERIFY(generator.generate(78) != generator.generate(79));
    }

    // 77 and 80 lie directly beside the two served types and would catch a range check that is off
    // by one; 0 and 65535 are the ends of the 16-bit range.
    void otherProductTypesHaveNone_data()
    {
        QTest::addColumn<int>("productType");
        QTest::newRow("80") << 80;
        QTest::newRow("0") << 0;
        QTest::newRow("77") << 77;
        QTest::newRow("65535") << 65535;
    }

    void otherProductTypesHaveNone()
    {
        QFETCH(int, productType);
        fwup::TorvikFennoxPasswordGenerator generator;
        fwup::test::MessageCapture capture;
        QVERIFY(generator.generate(quint16(productType)).empty());
        // The full list is compared, so exactly one debug message is allowed.
        QCOMPARE(capture.texts(QtDebugMsg), QStringList{"No Password available!"});
    }

    void findPasswordThroughTheRegistry()
    {
        // The registration stays for the rest of the process. The tests above build their own
        // generator and do not depend on it.
        fwup::registerComponent<fwup::FennoxPasswordGenerator, fwup::TorvikFennoxPasswordGenerator>();
        fwup::test::MessageCapture capture;
        Bytes password;
        QVERIFY(fwup::findPassword(78, password));
        QCOMPARE(password.size(), std::size_t(16));
        // Reuses the buffer that still holds the password of 78, so a size of 16 also shows that
        // the new answer replaced it rather than being appended.
        QVERIFY(fwup::findPassword(79, password));
        QCOMPARE(password.size(), std::size_t(16));
        // Copied now because the failed search for 80 empties the buffer, and the log check below
        // needs the bytes.
        const QByteArray bootloader = text(password);
        QVERIFY(!fwup::findPassword(80, password));
        QVERIFY(password.empty());
        QVERIFY(!anyMessageContains(capture, bootloader));
    }
};

QTEST_GUILESS_MAIN(TestTorvikPasswordGenerator)
#include "tst_torvik_password_generator.moc"
