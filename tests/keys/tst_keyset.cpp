/*
 * Checks the key set compiled into the program, the CMake script that turns a key-set file into
 * source, and the generator that makes such a file. The run-time tests pick bytes out of a table
 * by a list of positions and compare them with the development values. The script tests change one
 * thing in a copy of the development key set and watch the exit code, the output and the result
 * file. The generator tests go from plain secrets to a key set and read it back with the same
 * gathering step.
 */
#include "keys/keyset.h"
#include "tests/support/development_keys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <set>

using Mutation = std::function<void(QList<QByteArray>&)>;
// QTest stores table values by meta type, so a std::function can be a data column only once it is
// declared here.
Q_DECLARE_METATYPE(Mutation)

namespace {

using fwup::test::KeyIssue;
using fwup::test::keyIssues;

// This QByteArray constructor copies the bytes, so a test may overwrite parts of the result
// without touching the compiled-in block.
QByteArray keyBlock()
{
    return QByteArray(reinterpret_cast<const char*>(fwup::keyset::keyBlock()), fwup::keyset::KEY_BLOCK_SIZE);
}

// The positions are one flat array with KEY_LENGTH entries for each key: row 13 starts at entry 13
// * KEY_LENGTH. The id must be that of an existing row.
const std::uint16_t* row(int keyId)
{
    return fwup::keyset::keyPositions() + keyId * fwup::keyset::KEY_LENGTH;
}

// Puts a scattered value together again by taking the bytes in the order of the positions: 7, 2, 9
// gives table[7], table[2], table[9]. There must be at least count positions, each inside the
// table.
QByteArray gather(const QByteArray& table, const std::uint16_t* positions, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += table.at(positions[i]);
    return bytes;
}

// Runs a program; answers its exit code (-1 when it did not finish) and what it printed.
int run(const QString& program, const QStringList& arguments, QString* printed = nullptr)
{
    QProcess process;
    // Errors usually go to stderr; merging the channels puts them into printed too, where the
    // tests look for messages and for leaked secrets.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot be started also ends here, because waitForFinished then returns false.
    // printed keeps its old content in that case.
    if (!process.waitForFinished(60000))
        return -1;
    if (printed)
        *printed = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

#ifdef FWUP_BUILD_MACHINE_CMAKE_IS_FOREIGN
constexpr char kForeignCMake[] = "the key-set script runs in the build machine's CMake, which this platform's programs cannot start";
#endif

int runKeySetScript(const QString& keySet, const QString& output, QString* printed)
{
    // CMake applies -D definitions to a script only when they stand before -P, so the order of the
    // arguments matters.
    return run(FWUP_CMAKE_COMMAND, {"-DKEYSET=" + keySet, "-DOUTPUT=" + output, "-P", FWUP_KEYSET_SCRIPT}, printed);
}

// Answers the first match, or -1 for none. Callers end the start with a space so that "response 1
// " does not also find response 10.
int indexOfLine(const QList<QByteArray>& lines, const QByteArray& start)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(start))
            return i;
    }
    return -1;
}

// Words count from 0 with the keyword as word 0, so in a response line word 1 is the number and
// word 2 the block type. Both the line and the word must exist.
void replaceWord(QList<QByteArray>& lines, const QByteArray& start, int word, const QByteArray& value)
{
    const int index = indexOfLine(lines, start);
    QList<QByteArray> words = lines[index].split(' ');
    words[word] = value;
    lines[index] = words.join(' ');
}

} // namespace

class TestKeySet : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and each data row, and a skip here skips the
    // test. The choice hangs on the function's name: a test that compares with development values
    // needs "Published" or "LieAt" in its name, or it will fail under another key set.
    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        const bool developmentValues = test.contains("Published") || test.contains("LieAt");
        if (developmentValues && !fwup::keyset::isDevelopment())
            QSKIP("the build's key set is not the development key set");
    }

    void responseTextsHaveTheirLengthsAndPublishedValues()
    {
        QCOMPARE(QByteArray(fwup::keyset::name()), QByteArray("development"));
        for (int issue = 1; issue <= 15; ++issue) {
            // Issues count from 1 but the array from 0: issue 1 is keyIssues[0] and issue 15 is
            // keyIssues[14].
            const KeyIssue& expected = keyIssues[issue - 1];
            const QByteArray label = QByteArray::fromStdString(fwup::keyset::keyIssueLabel(issue));
            const QByteArray secret = QByteArray::fromStdString(fwup::keyset::keyIssueSecret(issue));
            QCOMPARE(label, fwup::test::developmentLabel(expected.blockTypeId, expected.labelLength));
            QCOMPARE(secret, fwup::test::developmentSecret(expected.blockTypeId, expected.secretLength));
            QCOMPARE(label.size(), expected.labelLength);
            QCOMPARE(secret.size(), expected.secretLength);
        }
        // 0 and 16 are the nearest numbers outside 1 to 15; they must give an empty text rather
        // than read past the table.
        QVERIFY(fwup::keyset::keyIssueLabel(0).empty());
        QVERIFY(fwup::keyset::keyIssueSecret(16).empty());
    }

    void packageKeysLieAtTheirPositions()
    {
        const QByteArray block = keyBlock();
        for (int keyId = 10; keyId <= 15; ++keyId)
            QCOMPARE(gather(block, row(keyId), 32), fwup::test::developmentPackageKey(keyId));
        // Guards the comparisons above: if the helper gave the same key for every id, mixed-up
        // rows would go unnoticed.
        QVERIFY(fwup::test::developmentPackageKey(10) != fwup::test::developmentPackageKey(11));
    }

    // The digest row holds the SHA-256 of the check key followed by the whole block. A digest
    // cannot cover its own bytes, so its 32 positions count as zero while hashing.
    void blockPassesTheIntegrityTest()
    {
        const int checkId = fwup::keyset::checkKeyId();
        const int digestId = fwup::keyset::digestKeyId();
        QVERIFY(checkId != digestId);

        QByteArray block = keyBlock();
        const QByteArray checkKey = gather(block, row(checkId), 32);
        // Must be read before the loop below clears these positions; afterwards it would be 32
        // zero bytes.
        const QByteArray expected = gather(block, row(digestId), 32);
        for (int i = 0; i < 32; ++i)
            block[row(digestId)[i]] = '\0';
        QCOMPARE(QCryptographicHash::hash(checkKey + block, QCryptographicHash::Sha256), expected);

        // The generator keeps the rows that matter on positions of their own.
        if (!fwup::keyset::isDevelopment())
            return;
        // A set drops duplicates, so eight rows of 32 positions reach 256 entries only if no two
        // of them share a position. On a shared position one byte of the block would have to serve
        // two keys.
        std::set<std::uint16_t> positions;
        for (int keyId : {10, 11, 12, 13, 14, 15, checkId, digestId}) {
            for (int i = 0; i < 32; ++i)
                positions.insert(row(keyId)[i]);
        }
        QCOMPARE(positions.size(), std::size_t(8 * 32));
        // The set is sorted, so its last element is the highest position and one comparison covers
        // them all.
        QVERIFY(*positions.rbegin() < fwup::keyset::KEY_BLOCK_SIZE);
    }

    void passwordsLieAtTheirPositions()
    {
        for (quint16 productType : {78, 79}) {
            const QByteArray table(reinterpret_cast<const char*>(fwup::keyset::passwordTable(productType)),
                                   fwup::keyset::PASSWORD_TABLE_SIZE);
            // The scheme is that of the package keys, except that each product type has a table of
            // its own and a password takes 16 positions.
            QCOMPARE(gather(table, fwup::keyset::passwordPositions(productType), 16),
                     fwup::test::developmentPassword(productType));
        }
        QVERIFY(fwup::test::developmentPassword(78) != fwup::test::developmentPassword(79));
        // A product type without a password is answered with a null pointer. The casts are needed
        // because QCOMPARE wants the same type on both sides.
        QCOMPARE(fwup::keyset::passwordTable(80), static_cast<const std::uint8_t*>(nullptr));
        QCOMPARE(fwup::keyset::passwordPositions(0), static_cast<const std::uint16_t*>(nullptr));
    }

    void buildRefusesMalformedKeySets_data()
    {
        // The lambdas below are wrapped in Mutation because QTest compares the type of each value
        // with that of its column, and a bare lambda has a type of its own.
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<QString>("message"); // empty: the key set is accepted

        QTest::newRow("unchanged") << Mutation([](QList<QByteArray>&) {}) << QString();
        QTest::newRow("upper-case hex") << Mutation([](QList<QByteArray>& lines) {
            const int index = indexOfLine(lines, "key-block ");
            // toUpper() also changes the keyword, so that is put back; only the hex digits stay in
            // upper case.
            lines[index] = lines[index].toUpper().replace("KEY-BLOCK", "key-block");
        }) << QString();
        QTest::newRow("missing response") << Mutation([](QList<QByteArray>& lines) {
            lines.removeAt(indexOfLine(lines, "response 7 "));
        }) << "response 7 is missing";
        QTest::newRow("short label") << Mutation([](QList<QByteArray>& lines) {
            const int index = indexOfLine(lines, "response 1 ");
            QList<QByteArray> words = lines[index].split(' ');
            // Two hex digits are one byte, so the label shrinks from 42 to 41 bytes and still has
            // an even number of digits.
            words[3].chop(2);
            lines[index] = words.join(' ');
        }) << "response 1 needs a label of 42 and a secret of 21 bytes";
        QTest::newRow("odd hex digits") << Mutation([](QList<QByteArray>& lines) {
            const int index = indexOfLine(lines, "response 9 ");
            QList<QByteArray> words = lines[index].split(' ');
            // The 18-byte secret has 36 digits; a 37th leaves half a byte over.
            words[4].append('0');
            lines[index] = words.join(' ');
        }) << "response 9 needs a label of 32 and a secret of 18 bytes";
        QTest::newRow("block type out of order") << Mutation([](QList<QByteArray>& lines) {
            replaceWord(lines, "response 2 ", 2, "TORVCBM3");
        }) << "response 2 must be for TORVCBM2";
        QTest::newRow("short key block") << Mutation([](QList<QByteArray>& lines) {
            // Removes just the first such line; what is left can no longer add up to the full
            // size.
            lines.removeAt(indexOfLine(lines, "key-block "));
        }) << "the key block must hold 32768 bytes";
        QTest::newRow("short password table") << Mutation([](QList<QByteArray>& lines) {
            lines.removeAt(indexOfLine(lines, "password-table 79 "));
        }) << "the password table of 79 must hold 32768 bytes";
        QTest::newRow("password position out of range") << Mutation([](QList<QByteArray>& lines) {
            // Positions count from 0, so 32767 is the last valid one and 32768 the first outside
            // the table.
            replaceWord(lines, "password-positions 78 ", 2, "32768");
        }) << "a position of the password positions of 78 is out of range";
        QTest::newRow("fifteen password positions") << Mutation([](QList<QByteArray>& lines) {
            const int index = indexOfLine(lines, "password-positions 79 ");
            // Cutting at the last space drops the sixteenth position and leaves the others as they
            // are.
            lines[index] = lines[index].left(lines[index].lastIndexOf(' '));
        }) << "the password positions of 79 needs 16 positions";
        QTest::newRow("missing key row") << Mutation([](QList<QByteArray>& lines) {
            lines.removeAt(indexOfLine(lines, "key-positions 5 "));
        }) << "key position row 5 is missing";
        QTest::newRow("check row is digest row") << Mutation([](QList<QByteArray>& lines) {
            replaceWord(lines, "digest-key-id ", 1, QByteArray::number(fwup::keyset::checkKeyId()));
        }) << "check-key-id and digest-key-id must be two different rows 0 to 31";
        QTest::newRow("unknown line") << Mutation([](QList<QByteArray>& lines) {
            // Index 5 counts from 0, while the message counts lines from 1 and therefore says 6.
            lines.insert(5, "keyblock 00");
        }) << "line 6: not understood";
        QTest::newRow("other format") << Mutation([](QList<QByteArray>& lines) {
            replaceWord(lines, "format ", 1, "2");
        }) << "format 1 expected";
    }

    void buildRefusesMalformedKeySets()
    {
        QFETCH(Mutation, mutation);
        QFETCH(QString, message);
#ifdef FWUP_BUILD_MACHINE_CMAKE_IS_FOREIGN
        QSKIP(kForeignCMake);
#endif

        QFile original(FWUP_DEVELOPMENT_KEYSET);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // Splitting and joining at the newline loses nothing, so the "unchanged" row hands the
        // script the very bytes of the original.
        QList<QByteArray> lines = original.readAll().split('\n');
        mutation(lines);

        QTemporaryDir folder;
        QFile keySet(folder.filePath("test.keyset"));
        QVERIFY(keySet.open(QIODevice::WriteOnly));
        keySet.write(lines.join('\n'));
        // Closing flushes Qt's write buffer; the script is another process and might otherwise see
        // an incomplete file.
        keySet.close();

        const QString output = folder.filePath("keyset_data.cpp");
        QString printed;
        const int exitCode = runKeySetScript(keySet.fileName(), output, &printed);

        if (message.isEmpty()) {
            QCOMPARE(exitCode, 0);
            QVERIFY(QFile::exists(output));
        } else {
            // Not merely different from 0: run() answers -1 for a crash, a timeout or a failed
            // start, and none of these counts as a refusal.
            QVERIFY(exitCode > 0);
            // simplified() turns line breaks and runs of blanks into single spaces, so a message
            // that CMake wraps is still found.
            QVERIFY2(printed.simplified().contains(message), qPrintable(printed));
            QVERIFY(!QFile::exists(output));
        }
        // Nothing of the secrets is printed.
        QVERIFY(!printed.contains(fwup::test::developmentLabel("TORVCBM1", 42).toHex()));
        // The beginning of a value is enough to notice it in the output: 8 hex digits are 4 bytes
        // of the key here, and the next check uses 8 bytes of the block.
        QVERIFY(!printed.contains(QByteArray(fwup::test::developmentPackageKey(13).toHex().left(8))));
        QVERIFY(!printed.contains(keyBlock().left(8).toHex()));
    }

    // The file is parsed by hand because the fwup::keyset functions answer for the compiled-in key
    // set, not for a file made during the test.
    void generatorMakesAKeySetFromPlainSecrets()
    {
        QTemporaryDir folder;
        const QByteArray key13 = QCryptographicHash::hash("another key", QCryptographicHash::Sha256);
        const QByteArray password79 = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        QByteArray secrets = "name acceptance\npackage-key 13 " + key13.toHex() + "\n";
        secrets += "device-password 78 " + fwup::test::developmentPassword(78).toHex() + "\n";
        secrets += "device-password 79 " + password79.toHex() + "\n";
        // Filler texts of the required lengths will do, since this test does not look at the
        // response values again.
        for (const KeyIssue& issue : keyIssues) {
            secrets += QByteArray("response ") + issue.blockTypeId + " "
                + QByteArray(issue.labelLength, 'L').toHex() + " " + QByteArray(issue.secretLength, 'S').toHex() + "\n";
        }
        QFile secretsFile(folder.filePath("secrets.txt"));
        QVERIFY(secretsFile.open(QIODevice::WriteOnly));
        secretsFile.write(secrets);
        secretsFile.close();

        const QString keySet = folder.filePath("acceptance.keyset");
        QString printed;
        QCOMPARE(run(FWUP_KEYSET_GENERATOR, {"--secrets", secretsFile.fileName(), keySet}, &printed), 0);
        QVERIFY(printed.isEmpty());
#ifndef FWUP_BUILD_MACHINE_CMAKE_IS_FOREIGN
        // The build accepts the new key set.
        QCOMPARE(runKeySetScript(keySet, folder.filePath("keyset_data.cpp"), &printed), 0);
#endif

        // Read the new key set back with the format's rules.
        QFile file(keySet);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray block, table79;
        QMap<int, QVector<std::uint16_t>> rows;
        QVector<std::uint16_t> positions79;
        int checkId = -1, digestId = -1;
        const QByteArray content = file.readAll();
        QVERIFY(content.contains("name acceptance\n"));
        QVERIFY(!content.contains("DEVELOPMENT"));
        // A newline at the end gives an empty last line. Splitting that still yields one empty
        // word, so words[0] exists for each line.
        for (const QByteArray& line : content.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words[0] == "key-block")
                block += QByteArray::fromHex(words[1]);
            else if (words[0] == "password-table" && words[1] == "79")
                table79 += QByteArray::fromHex(words[2]);
            else if (words[0] == "check-key-id")
                checkId = words[1].toInt();
            else if (words[0] == "digest-key-id")
                digestId = words[1].toInt();
            else if (words[0] == "key-positions" || (words[0] == "password-positions" && words[1] == "79")) {
                // rows[...] creates an empty vector when an id first appears, so the size of the
                // map is the number of different rows.
                QVector<std::uint16_t>& target = words[0] == "key-positions" ? rows[words[1].toInt()] : positions79;
                for (int i = 2; i < words.size(); ++i)
                    target.append(static_cast<std::uint16_t>(words[i].toUInt()));
            }
        }
        QCOMPARE(block.size(), 32768);
        // Has to come before the lookups below: asking the map for a missing id would add a row
        // and so change the count.
        QCOMPARE(rows.size(), 32);
        QCOMPARE(gather(block, rows[13].constData(), 32), key13);
        QCOMPARE(gather(table79, positions79.constData(), 16), password79);
        const QByteArray checkKey = gather(block, rows[checkId].constData(), 32);
        const QByteArray digest = gather(block, rows[digestId].constData(), 32);
        // Repeats the clearing from the integrity test, again after both keys have been gathered.
        for (std::uint16_t position : rows[digestId])
            block[position] = '\0';
        QCOMPARE(QCryptographicHash::hash(checkKey + block, QCryptographicHash::Sha256), digest);
    }

    // A name and one package key are not enough. The generator has to say what is missing, keep
    // the given key out of its output and leave no key-set file behind.
    void generatorRefusesIncompleteSecrets()
    {
        QTemporaryDir folder;
        QFile secretsFile(folder.filePath("secrets.txt"));
        QVERIFY(secretsFile.open(QIODevice::WriteOnly));
        secretsFile.write("name partial\npackage-key 13 " + QByteArray(32, 'k').toHex() + "\n");
        secretsFile.close();
        const QString keySet = folder.filePath("partial.keyset");
        QString printed;
        QCOMPARE(run(FWUP_KEYSET_GENERATOR, {"--secrets", secretsFile.fileName(), keySet}, &printed), 1);
        QVERIFY(printed.contains("no response texts for TORVCBM1"));
        QVERIFY(!printed.contains(QByteArray(32, 'k').toHex()));
        QVERIFY(!QFile::exists(keySet));
    }
};

// Nothing here needs a window, so a QCoreApplication is enough. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKeySet)
#include "tst_keyset.moc"
