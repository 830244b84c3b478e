/*
 * Encrypts known plain text with the test helpers, reads it back through DecryptDataSource and
 * compares bytes, end state, exceptions and logged errors. decrypterOver() connects input, key and
 * response generator; reset() must then run before the first read, and again before reading the
 * data anew. readAll() drains the source, while failureOf() turns a thrown error into text that
 * can be compared. Where a test also checks the log, a LogEntryCapture is created before the calls
 * that are expected to fail.
 */
#include "bvsw/bvbv3/auth_response_generator.h"
#include "bvsw/bvbv3/decrypt_data_source.h"
#include "tests/support/bvbv3/bytes_data_source.h"
#include "tests/support/bvbv3/log_entry_capture.h"
#include "tests/support/bvbv3/test_response_generator.h"
#include "tests/support/package_builder.h"

#include <QtTest>

#include <stdexcept>

using namespace bvsw::bvbv3;
using fwup::test::BlockSecrets;
using fwup::test::BytesDataSource;
using fwup::test::LogEntryCapture;
using fwup::test::TestResponseGenerator;

namespace {

// Encryption and decryption both use this one set, so a round trip can only succeed if label,
// secret and key agree on both sides.
const BlockSecrets secrets{"label of the test key issue", "secret of the test", QByteArray(32, char(0x3C))};

// Different seeds shift the sequence, so data from different tests can be told apart. For seed 1,
// byte 0 is 101 and byte 20 is (260 + 101) & 0xFF = 105. The values repeat after 256 bytes.
QByteArray pattern(int length, int seed)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 13 + seed * 101) & 0xFF);
    return data;
}

// The source is returned without a reset, so the caller decides when the header is read and can
// catch a failure there. piece limits how many bytes the input hands out per read; the default
// sets no practical limit.
std::shared_ptr<DecryptDataSource> decrypterOver(const QByteArray& stored, uint32_t piece = 0xFFFFFFFFu)
{
    auto source = std::make_shared<DecryptDataSource>();
    source->setInputSource(std::make_shared<BytesDataSource>(stored, piece));
    source->setKey(reinterpret_cast<const uint8_t*>(secrets.key.constData()));
    source->registerResponseGenerator(std::make_shared<TestResponseGenerator>(secrets.label, secrets.secret));
    return source;
}

// A short read is not taken as the end; only a read of 0 bytes with atEnd() true finishes. A read
// of 0 before the end returns "stalled", so a source that makes no progress fails the comparison
// instead of looping forever.
QByteArray readAll(DecryptDataSource& source, uint32_t piece = 4096)
{
    QByteArray plain;
    QByteArray buffer(int(piece), '\0');
    for (;;) {
        const uint32_t n = source.read(reinterpret_cast<uint8_t*>(buffer.data()), piece);
        plain.append(buffer.constData(), int(n));
        if (n == 0 && source.atEnd())
            break;
        if (n == 0)
            return "stalled";
    }
    return plain;
}

// An empty result means that nothing was thrown. Only std::runtime_error and its subclasses are
// caught; another exception type passes through to the test.
QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// The plain units of one unit whose byte 31 is the given pad count.
QByteArray unitWithPad(quint8 pad)
{
    // Only the last byte is set. The bytes before it keep the pattern and do not repeat the count
    // as in PKCS#7 padding, so the accepted rows of padding() also show that the last byte alone
    // decides.
    QByteArray unit = pattern(32, 7);
    unit[31] = static_cast<char>(pad);
    return unit;
}

} // namespace

class TestDecryptDataSource : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("length");
        // The lengths lie around the 32-byte unit, and 9000 is larger than the 4096-byte buffer of
        // readAll(), so it takes several reads.
        for (int length : {0, 1, 14, 15, 31, 32, 33, 63, 64, 1000, 9000})
            QTest::newRow(qPrintable(QString::number(length))) << length;
    }

    void roundTrip()
    {
        QFETCH(int, length);
        const QByteArray plain = pattern(length, length);
        const QByteArray stored = fwup::test::encryptBlockData(plain, secrets);
        QCOMPARE(stored.size() % 32, 0);

        auto source = decrypterOver(stored);
        source->reset();
        QCOMPARE(readAll(*source), plain);
        QVERIFY(source->atEnd());
        // No bytes are asked for, so nothing may be written through this pointer, which leads to a
        // string literal.
        QCOMPARE(source->read(reinterpret_cast<uint8_t*>(const_cast<char*>("x")), 0), 0u);

        // Again after a second reset, then byte by byte.
        source->reset();
        QCOMPARE(readAll(*source), plain);
        source->reset();
        QCOMPARE(readAll(*source, 1), plain);
        source->reset();
        // Reads of 33 bytes do not line up with the 32-byte units, so what is left of one unit has
        // to be joined with the start of the next.
        QCOMPARE(readAll(*source, 33), plain);

        // An input that hands out 7 bytes per read gives the same plain text.
        auto trickling = decrypterOver(stored, 7);
        trickling->reset();
        QCOMPARE(readAll(*trickling), plain);
        // The hint stays 0 even after the data has been read completely, so callers cannot take it
        // as the plain length.
        QCOMPARE(source->sizeHint(), 0u);
    }

    void endTestWhileLastUnitIsHandedOut()
    {
        // 40 bytes fill one unit and 8 bytes of the next; the other 24 are padding and must not be
        // handed out. After 39 bytes one is left, so atEnd() is still false, and a request for 10
        // returns just that one.
        const QByteArray plain = pattern(40, 1);
        auto source = decrypterOver(fwup::test::encryptBlockData(plain, secrets));
        source->reset();
        uint8_t buffer[64];
        QCOMPARE(source->read(buffer, 39), 39u);
        QVERIFY(!source->atEnd());
        QCOMPARE(source->read(buffer, 10), 1u);
        QVERIFY(source->atEnd());
        QCOMPARE(source->read(buffer, 10), 0u);
    }

    void wrongKeyGivesOtherBytes()
    {
        const QByteArray plain = pattern(100, 2);
        QByteArray units = fwup::test::paddedPlainText(plain);
        const QByteArray stored = fwup::test::encryptUnits(units, secrets);
        auto source = std::make_shared<DecryptDataSource>();
        source->setInputSource(std::make_shared<BytesDataSource>(stored));
        const QByteArray otherKey(32, char(0x3D));
        source->setKey(reinterpret_cast<const uint8_t*>(otherKey.constData()));
        source->registerResponseGenerator(std::make_shared<TestResponseGenerator>(secrets.label, secrets.secret));
        source->reset();
        // Only the first unit is read. Under a wrong key the last unit decrypts to arbitrary
        // bytes, and its pad count could then raise the padding error instead.
        uint8_t buffer[32];
        QCOMPARE(source->read(buffer, 32), 32u);
        QVERIFY(QByteArray(reinterpret_cast<const char*>(buffer), 32) != plain.left(32));
    }

    void exactlyTheCryptoHeader()
    {
        // With no unit after the header there is no pad count to check, so this is an empty plain
        // text and not an error.
        auto source = decrypterOver(fwup::test::cryptoHeader(5));
        source->reset();
        uint8_t buffer[8];
        QCOMPARE(source->read(buffer, 8), 0u);
        QVERIFY(source->atEnd());
    }

    void padding_data()
    {
        QTest::addColumn<int>("pad");
        QTest::addColumn<int>("plainLength");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("entry");
        // A count of 0 removes nothing, 32 removes the whole last unit, and 33 is the first value
        // refused. The log entry has the count directly after its question mark.
        QTest::newRow("0") << 0 << 32 << QString() << QString();
        QTest::newRow("1") << 1 << 31 << QString() << QString();
        QTest::newRow("32") << 32 << 0 << QString() << QString();
        QTest::newRow("33") << 33 << 0 << "Invalid padding length."
                            << "Invalid padding length - corrupt data source?33";
        QTest::newRow("200") << 200 << 0 << "Invalid padding length."
                             << "Invalid padding length - corrupt data source?200";
    }

    void padding()
    {
        QFETCH(int, pad);
        QFETCH(int, plainLength);
        QFETCH(QString, error);
        QFETCH(QString, entry);
        // A full unit before the padded one.
        const QByteArray units = pattern(32, 3) + unitWithPad(quint8(pad));
        auto source = decrypterOver(fwup::test::encryptUnits(units, secrets));
        LogEntryCapture capture;
        source->reset();
        QByteArray plain;
        // plain is assigned only if readAll() returns, so it stays empty when the padding is
        // refused.
        const QString failure = failureOf([&] { plain = readAll(*source); });
        QCOMPARE(failure, error);
        if (error.isEmpty()) {
            QCOMPARE(plain, units.left(32 + plainLength));
            QVERIFY(capture.texts(bvsw::logging::EROR).isEmpty());
        } else {
            QCOMPARE(capture.texts(bvsw::logging::EROR), QStringList{entry});
        }
    }

    void brokenInputs_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("entry");
        // The header and the padded units make this a multiple of 32 bytes, so one byte more
        // leaves a remainder of 1 and one byte less a remainder of 31.
        const QByteArray good = fwup::test::encryptBlockData(pattern(64, 4), secrets);
        QTest::newRow("127 bytes") << fwup::test::cryptoHeader().left(127) << "Unable to read crypto header block."
                                   << "Unable to read crypto header block from input source.";
        QTest::newRow("empty") << QByteArray() << "Unable to read crypto header block."
                               << "Unable to read crypto header block from input source.";
        // The header takes 128 bytes; of the 48 that follow, 32 make a full unit and 16 remain,
        // which is the number in the log entry.
        QTest::newRow("128 + 48") << fwup::test::encryptUnits(pattern(48, 5), secrets)
                                  << "Input source not a multiple of 32 bytes."
                                  << "Invalid input source - must be multiple of 32 bytes: 16";
        QTest::newRow("one byte too many") << good + "x" << "Input source not a multiple of 32 bytes."
                                           << "Invalid input source - must be multiple of 32 bytes: 1";
        QTest::newRow("one byte too few") << good.left(good.size() - 1) << "Input source not a multiple of 32 bytes."
                                          << "Invalid input source - must be multiple of 32 bytes: 31";
    }

    void brokenInputs()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, error);
        QFETCH(QString, entry);
        // With 5 bytes per read neither the header nor a unit arrives in one piece, yet error and
        // remainder must be the same as with large reads. Short reads have to be collected before
        // the length is judged.
        for (uint32_t piece : {0xFFFFFFFFu, 5u}) {
            auto source = decrypterOver(stored, piece);
            LogEntryCapture capture;
            // Both calls are inside the action, so a row need not say whether reset() or reading
            // reports the error.
            const QString failure = failureOf([&] {
                source->reset();
                readAll(*source);
            });
            QCOMPARE(failure, error);
            QCOMPARE(capture.texts(bvsw::logging::EROR), QStringList{entry});
        }
    }

    void stallingInput()
    {
        // An input that makes no progress must not hang reset(): it gives up after five reads with
        // the same error as a header that is too short. No key is set, because the failure comes
        // before any unit is decrypted.
        auto input = std::make_shared<BytesDataSource>(fwup::test::cryptoHeader(), 0xFFFFFFFFu, true);
        DecryptDataSource source;
        source.setInputSource(input);
        source.registerResponseGenerator(std::make_shared<TestResponseGenerator>(secrets.label, secrets.secret));
        LogEntryCapture capture;
        QCOMPARE(failureOf([&] { source.reset(); }), QString("Unable to read crypto header block."));
        QCOMPARE(input->readCalls, 5);
    }

    void missingPieces()
    {
        DecryptDataSource empty;
        LogEntryCapture capture;
        // A missing input only throws, from finish() as well as from reset(), and logs nothing. A
        // missing generator both throws and logs, with different wording in the two texts.
        QCOMPARE(failureOf([&] { empty.reset(); }), QString("No input source configured."));
        QCOMPARE(failureOf([&] { empty.finish(); }), QString("No input source configured."));
        QVERIFY(capture.entries.empty());

        DecryptDataSource noGenerator;
        noGenerator.setInputSource(std::make_shared<BytesDataSource>(fwup::test::encryptBlockData("abc", secrets)));
        QCOMPARE(failureOf([&] { noGenerator.reset(); }), QString("No ResponseGenerator present."));
        QCOMPARE(capture.texts(bvsw::logging::EROR), QStringList{"No response generator present."});
    }

    void generatorRegistration()
    {
        const QByteArray plain = pattern(50, 6);
        auto input = std::make_shared<BytesDataSource>(fwup::test::encryptBlockData(plain, secrets));
        DecryptDataSource source;
        source.setInputSource(input);
        source.setKey(reinterpret_cast<const uint8_t*>(secrets.key.constData()));
        // Only one generator can be registered at a time. Registering a second or removing one
        // that is not registered returns false, logs an error and leaves the first in place.
        auto first = std::make_shared<TestResponseGenerator>(secrets.label, secrets.secret);
        auto second = std::make_shared<TestResponseGenerator>("another label", "another secret");
        LogEntryCapture capture;
        QVERIFY(source.registerResponseGenerator(first));
        QVERIFY(!source.registerResponseGenerator(second));
        QCOMPARE(capture.texts(bvsw::logging::EROR), QStringList{"AuthResponseGenerator already registered."});
        QVERIFY(!source.unregisterResponseGenerator(second));
        QCOMPARE(capture.texts(bvsw::logging::EROR).last(), QString("AuthResponseGenerator mis-match"));

        // The first generator stayed: it answers every reset.
        source.reset();
        QCOMPARE(readAll(source), plain);
        // One reset has run so far, so the registered generator was asked once; the refused one
        // must not have been asked at all.
        QCOMPARE(first->calls, 1);
        QCOMPARE(second->calls, 0);
        source.finish();
        QCOMPARE(input->finishCalls, 1);

        // Removing the registered generator leaves the source without one, so the next reset()
        // fails, and the place is free for the generator refused earlier.
        QVERIFY(source.unregisterResponseGenerator(first));
        QCOMPARE(failureOf([&] { source.reset(); }), QString("No ResponseGenerator present."));
        QVERIFY(source.registerResponseGenerator(second));
    }
};

QTEST_APPLESS_MAIN(TestDecryptDataSource)
#include "tst_decrypt_data_source.moc"
