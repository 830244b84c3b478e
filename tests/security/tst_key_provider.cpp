/*
 * Builds random key blocks with position tables and checks that a key provider over them hands out
 * the right keys while block and table agree, and zero keys once one of them was changed.
 * KeyMaterial assembles the material and reads the expected keys by itself. A provider made by its
 * defragmenter() holds pointers to that material, so the material has to outlive it. Validity
 * comes from initialise(), which the tests call before they ask for keys. The last test turns to
 * the program's shared provider instead and compares its package keys for the development key set.
 */
#include "bvsw/security/gastellon_obfuscated_key_provider.h"
#include "keys/keyset.h"
#include "tests/support/development_keys.h"
#include "tests/support/message_capture.h"

#include <QCryptographicHash>
#include <QtTest>

#include <random>
#include <set>
#include <vector>

using Defragmenter = bvsw::security::FixedMemoryBlockKeyDefragmenter<32, fwup::ObfuscatedKeyId>;

namespace {

// Random positions are taken modulo this size, so they run from 0 to 32767. The first position out
// of the block, 32768, still fits the 16-bit table entries.
constexpr int BLOCK_SIZE = 32768;
constexpr int CHECK_ID = 3;
constexpr int DIGEST_ID = 27;

// A consistent key block and table made here: random block and positions, the digest of the
// check key and the block (digest bytes as zero) placed at the digest row.
struct KeyMaterial
{
    QByteArray block;
    // Holds 32 rows of 32 positions, one row after the other: byte i of the key in a row is
    // block[table[row * 32 + i]].
    std::vector<std::uint16_t> table;

    explicit KeyMaterial(unsigned seed)
    {
        // The same seed gives the same material in every run, so a failure can be repeated.
        std::mt19937 random(seed);
        block.resize(BLOCK_SIZE);
        for (char& byte : block)
            byte = static_cast<char>(random() & 0xFF);
        std::set<std::uint16_t> digestPositions;
        for (int row = 0; row < 32; ++row) {
            for (int i = 0; i < 32; ++i) {
                std::uint16_t position = static_cast<std::uint16_t>(random() % BLOCK_SIZE);
                // The digest row needs 32 different positions. With one used twice, sealDigest()
                // would write two digest bytes to the same place and the row could no longer give
                // back the digest.
                if (row == DIGEST_ID) {
                    while (!digestPositions.insert(position).second)
                        position = static_cast<std::uint16_t>(random() % BLOCK_SIZE);
                }
                table.push_back(position);
            }
        }
        // Moves the other rows off the digest positions. sealDigest() writes there last, so a
        // check key sharing such a byte would change after it had been hashed.
        for (int row = 0; row < 32; ++row) {
            if (row == DIGEST_ID)
                continue;
            for (int i = 0; i < 32; ++i) {
                while (digestPositions.count(table[row * 32 + i]) != 0)
                    table[row * 32 + i] = static_cast<std::uint16_t>(random() % BLOCK_SIZE);
            }
        }
        // Rows 13 and 14 share a block byte.
        table[14 * 32 + 5] = table[13 * 32 + 9];
        // Has to come last: the digest covers the whole block and is placed through the finished
        // table.
        sealDigest();
    }

    QByteArray key(int row) const
    {
        QByteArray bytes;
        for (int i = 0; i < 32; ++i)
            bytes += block.at(table[row * 32 + i]);
        return bytes;
    }

    // A digest cannot cover its own bytes, so they are zeroed in a copy before hashing. The check
    // key goes in front of that copy. Sealing again gives the same digest, as the old one is
    // blanked out first.
    void sealDigest()
    {
        QByteArray hashed = block;
        for (int i = 0; i < 32; ++i)
            hashed[table[DIGEST_ID * 32 + i]] = '\0';
        const QByteArray digest = QCryptographicHash::hash(key(CHECK_ID) + hashed, QCryptographicHash::Sha256);
        for (int i = 0; i < 32; ++i)
            block[table[DIGEST_ID * 32 + i]] = digest[i];
    }

    // Passes the addresses of the block and table, not copies made here. Replacing either storage
    // would leave the provider with stale pointers.
    Defragmenter defragmenter() const
    {
        return Defragmenter(reinterpret_cast<const std::uint8_t*>(block.constData()), BLOCK_SIZE, table.data(),
                            static_cast<fwup::ObfuscatedKeyId>(CHECK_ID), static_cast<fwup::ObfuscatedKeyId>(DIGEST_ID));
    }
};

// Flipping the same bits twice restores the byte, which initialiseTestsAgain() relies on. The
// block must not be shared with another QByteArray, since writing would then move it to new
// storage.
void flip(QByteArray& block, int position, int bits)
{
    block[position] = static_cast<char>(block.at(position) ^ bits);
}

using Key = std::array<std::uint8_t, 32>;

QByteArray bytesOf(const Key& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), 32);
}

const QByteArray zeroKey(32, '\0');

// The whole text is compared, with everything in front of the key id, so a change to any part of
// the logged line has to be made here too.
QString warningFor(int id)
{
    return QString("W|bvsw/security/fixed_memory_block_key_defragmenter:88|Providing Empty Key Id: %1").arg(id);
}

enum class Change { BlockByte, CheckKeyByte, DigestByte, PackageKeyByte, CheckRowPosition, DigestRowPosition,
                    PositionOutOfBlock, LastPositionOutOfBlock };

} // namespace

// QTest needs the type registered to carry it in a data column, and the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(Change)

class TestKeyProvider : public QObject
{
    Q_OBJECT

private slots:
    void consistentMaterialGivesItsKeys()
    {
        const KeyMaterial material(1);
        Defragmenter provider = material.defragmenter();
        QVERIFY(!provider.isValid()); // not tested yet
        provider.initialise();
        QVERIFY(provider.isValid());

        // Started after initialise(), so that only messages from getKey() count.
        fwup::test::MessageCapture capture;
        for (int row = 0; row < 32; ++row)
            QCOMPARE(bytesOf(provider.getKey(static_cast<fwup::ObfuscatedKeyId>(row))), material.key(row));
        QCOMPARE(provider.getKey(fwup::PACKAGE_KEY_13), provider.getKey(fwup::PACKAGE_KEY_13));
        QCOMPARE(material.key(13).at(9), material.key(14).at(5));
        // One shared block byte must not make the two keys equal.
        QVERIFY(material.key(13) != material.key(14));
        // Ids outside the table are empty keys, without a warning: the block is sound.
        QCOMPARE(bytesOf(provider.getKey(static_cast<fwup::ObfuscatedKeyId>(32))), zeroKey);
        QCOMPARE(bytesOf(provider.getKey(static_cast<fwup::ObfuscatedKeyId>(-1))), zeroKey);
        QVERIFY(capture.messages().empty());
    }

    void anyChangeMakesItInvalid_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("a block byte") << Change::BlockByte;
        QTest::newRow("a byte of the check key") << Change::CheckKeyByte;
        QTest::newRow("a byte of the digest") << Change::DigestByte;
        QTest::newRow("a byte of a package key") << Change::PackageKeyByte;
        QTest::newRow("a position of the check row") << Change::CheckRowPosition;
        QTest::newRow("a position of the digest row") << Change::DigestRowPosition;
        QTest::newRow("a position of 32768 in an unused row") << Change::PositionOutOfBlock;
        QTest::newRow("the last position at 65535") << Change::LastPositionOutOfBlock;
    }

    void anyChangeMakesItInvalid()
    {
        QFETCH(Change, change);
        KeyMaterial material(2);
        // Stays usable through the switch because table entries are overwritten but never added,
        // so the vector keeps its storage.
        const std::uint16_t* table = material.table.data();
        switch (change) {
        case Change::BlockByte: {
            // A byte that no row of interest uses.
            std::set<std::uint16_t> used(material.table.begin(), material.table.end());
            // The table has 1024 entries, so a free position turns up at 1024 at the latest.
            int position = 0;
            while (used.count(position) != 0)
                ++position;
            flip(material.block, position, 0x01);
            break;
        }
        case Change::CheckKeyByte:
            // Entry 3 * 32 + 31 = 127 is the last byte of the check key.
            flip(material.block, table[CHECK_ID * 32 + 31], 0x80);
            break;
        case Change::DigestByte:
            flip(material.block, table[DIGEST_ID * 32], 0x10);
            break;
        case Change::PackageKeyByte:
            flip(material.block, table[13 * 32 + 2], 0x04);
            break;
        case Change::CheckRowPosition:
            // The modulo keeps the moved position inside the block (32767 becomes 0), so the
            // digest has to catch the change and not the range check.
            material.table[CHECK_ID * 32 + 7] = static_cast<std::uint16_t>((table[CHECK_ID * 32 + 7] + 1) % BLOCK_SIZE);
            break;
        case Change::DigestRowPosition:
            material.table[DIGEST_ID * 32 + 7] = static_cast<std::uint16_t>((table[DIGEST_ID * 32 + 7] + 1) % BLOCK_SIZE);
            break;
        case Change::PositionOutOfBlock:
            // One past the last position, in a row that is neither check nor digest row: the range
            // test has to cover the whole table.
            material.table[5 * 32 + 3] = 32768;
            break;
        case Change::LastPositionOutOfBlock:
            material.table.back() = 65535;
            break;
        }
        Defragmenter provider = material.defragmenter();
        provider.initialise();
        QVERIFY(!provider.isValid());

        fwup::test::MessageCapture capture;
        QCOMPARE(bytesOf(provider.getKey(fwup::PACKAGE_KEY_13)), zeroKey);
        QCOMPARE(bytesOf(provider.getKey(static_cast<fwup::ObfuscatedKeyId>(0))), zeroKey);
        QCOMPARE(capture.texts(QtWarningMsg), QStringList({warningFor(13), warningFor(0)}));
        // Together with the line above this shows that nothing but the two warnings was logged.
        QCOMPARE(capture.messages().size(), std::size_t(2));
    }

    void initialiseTestsAgain()
    {
        KeyMaterial material(3);
        Defragmenter provider = material.defragmenter();
        provider.initialise();
        QVERIFY(provider.isValid());
        // The provider reads this same storage, so the change reaches it without making a new
        // provider.
        flip(material.block, material.table[CHECK_ID * 32], 0x55);
        QVERIFY(provider.isValid()); // tested once, then read-only
        provider.initialise();
        QVERIFY(!provider.isValid());
        flip(material.block, material.table[CHECK_ID * 32], 0x55);
        provider.initialise();
        QVERIFY(provider.isValid());
        provider.finalise();
        QVERIFY(provider.isValid());
    }

    void digestReadAsItStandsNeverMatches()
    {
        // Hashing the block with the digest bytes in place (the test as first written) fails for
        // the material the provider accepts.
        const KeyMaterial material(4);
        const QByteArray digest = QCryptographicHash::hash(material.key(CHECK_ID) + material.block,
                                                           QCryptographicHash::Sha256);
        QVERIFY(digest != material.key(DIGEST_ID));
        Defragmenter provider = material.defragmenter();
        provider.initialise();
        QVERIFY(provider.isValid());
    }

    void developmentKeySetGivesItsPackageKeys()
    {
        fwup::GastellonObfuscatedKeyProvider& provider = fwup::obfuscatedKeyProvider();
        QCOMPARE(&fwup::obfuscatedKeyProvider(), &provider);
        // Checked before the skip below, so validity is required of every key set.
        QVERIFY(provider.isValid());
        if (!fwup::keyset::isDevelopment())
            QSKIP("the package keys are known for the development key set only");
        fwup::test::MessageCapture capture;
        for (int id = 10; id <= 15; ++id)
            QCOMPARE(bytesOf(provider.getKey(static_cast<fwup::ObfuscatedKeyId>(id))),
                     fwup::test::developmentPackageKey(id));
        QVERIFY(capture.messages().empty());
    }
};

QTEST_GUILESS_MAIN(TestKeyProvider)
#include "tst_key_provider.moc"
