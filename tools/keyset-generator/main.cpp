// Writes a key set file (format in keys/README.md).
//
//   fwup-keyset-generator --development OUTPUT
//       the development key set: fixed, published development secrets and fixed filler,
//       the same file on every run;
//   fwup-keyset-generator --secrets SECRETS OUTPUT
//       a key set from a file of plain secrets, with fresh random filler and positions.
//
// Nothing secret is printed.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Size in bytes of the key block and of each password table. Positions into them are kept as
// 16-bit numbers, so a size above 65536 would not fit the casts.
constexpr int BLOCK_SIZE = 32768;
constexpr int KEY_ROWS = 32;
constexpr int KEY_LENGTH = 32;
constexpr int PASSWORD_LENGTH = 16;
// The check key and the digest use rows of the same 32-row table as the package keys, so both ids
// must stay below KEY_ROWS and outside 10 to 15, or writeKeySet would put two things into one row.
constexpr int CHECK_KEY_ID = 30;
constexpr int DIGEST_KEY_ID = 31;
constexpr int FIRST_PACKAGE_KEY_ID = 10;
constexpr int LAST_PACKAGE_KEY_ID = 15;
const std::array<std::uint16_t, 2> PRODUCT_TYPES = {78, 79};

struct KeyIssue
{
    const char* blockTypeId;
    int labelLength;
    int secretLength;
};

// The fifteen key issues in registration order, with the lengths of their texts.
const KeyIssue KEY_ISSUES[15] = {
    {"TORVCBM1", 42, 21}, {"TORVCBM2", 42, 21}, {"TORVCBM3", 42, 21}, {"NIMBCBM1", 44, 21},
    {"NIMBCBM2", 44, 21}, {"VOLCBSW1", 39, 21}, {"VOLPODSW", 31, 21}, {"YARLCB01", 40, 21},
    {"YARLUIM1", 32, 18}, {"YARLGSYS", 39, 18}, {"YARLGPRS", 32, 18}, {"YARLGPRD", 32, 18},
    {"YARLGPRF", 32, 18}, {"CYCLMD01", 46, 21}, {"CYCLSC01", 49, 21},
};

// What writeKeySet embeds. labels and secrets run parallel to KEY_ISSUES: index 0 holds the texts
// of TORVCBM1. A package key may be missing and is then replaced by filler, but both passwords
// must be present.
struct Secrets
{
    QByteArray name;
    std::map<int, QByteArray> packageKeys;            // id -> 32 bytes
    std::map<std::uint16_t, QByteArray> passwords;    // product type -> 16 bytes
    std::array<QByteArray, 15> labels;
    std::array<QByteArray, 15> secrets;
};

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Repeats the pattern until it is long enough, then cuts it. The 27-byte pattern "DEVELOPMENT
// LABEL TORVCBM1 " for a length of 42 grows to 54 bytes and loses the last 12. An empty pattern
// with a positive length would loop forever.
QByteArray repeatedTo(const QByteArray& pattern, int length)
{
    QByteArray text;
    while (text.size() < length)
        text += pattern;
    return text.left(length);
}

// The development secrets; keys/README.md states the same rules.
Secrets developmentSecrets()
{
    Secrets secrets;
    secrets.name = "development";
    for (int id = FIRST_PACKAGE_KEY_ID; id <= LAST_PACKAGE_KEY_ID; ++id)
        secrets.packageKeys[id] = sha256("BVBv3 development package key " + QByteArray::number(id));
    for (std::uint16_t productType : PRODUCT_TYPES)
        secrets.passwords[productType] = sha256("Fennox development password " + QByteArray::number(productType)).left(PASSWORD_LENGTH);
    for (int issue = 0; issue < 15; ++issue) {
        const QByteArray id(KEY_ISSUES[issue].blockTypeId);
        secrets.labels[issue] = repeatedTo("DEVELOPMENT LABEL " + id + " ", KEY_ISSUES[issue].labelLength);
        secrets.secrets[issue] = repeatedTo(id + " development secret ", KEY_ISSUES[issue].secretLength);
    }
    return secrets;
}

bool fail(const char* text)
{
    std::fprintf(stderr, "fwup-keyset-generator: %s\n", text);
    return false;
}

// Fills secrets line by line, then checks completeness. Where a keyword repeats for the same id,
// product type or issue, the later line wins. On false, secrets may be partly filled and must not
// be used.
bool readSecrets(const QString& path, Secrets& secrets)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail("cannot read the secrets file");
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QList<QByteArray> words = file.readLine().simplified().split(' ');
        if (words.isEmpty() || words[0].isEmpty() || words[0].startsWith('#'))
            continue;
        bool ok = false;
        const QByteArray& keyword = words[0];
        if (keyword == "name" && words.size() == 2) {
            secrets.name = words[1];
        } else if (keyword == "package-key" && words.size() == 3) {
            const int id = words[1].toInt(&ok);
            // fromHex skips characters that are not hex digits and reports no error, so the test
            // below relies on the decoded length.
            const QByteArray key = QByteArray::fromHex(words[2]);
            if (!ok || id < FIRST_PACKAGE_KEY_ID || id > LAST_PACKAGE_KEY_ID || key.size() != KEY_LENGTH)
                return fail(qPrintable(QString("secrets line %1: bad package key").arg(lineNumber)));
            secrets.packageKeys[id] = key;
        } else if (keyword == "device-password" && words.size() == 3) {
            const int productType = words[1].toInt(&ok);
            const QByteArray password = QByteArray::fromHex(words[2]);
            // The two literals repeat PRODUCT_TYPES; a type added there must be added here too, or
            // its line is refused while the closing check demands it. Testing the int first keeps
            // the cast to 16 bits from changing the value.
            if (!ok || (productType != 78 && productType != 79) || password.size() != PASSWORD_LENGTH)
                return fail(qPrintable(QString("secrets line %1: bad device password").arg(lineNumber)));
            secrets.passwords[static_cast<std::uint16_t>(productType)] = password;
        } else if (keyword == "response" && words.size() == 4) {
            int issue = -1;
            for (int index = 0; index < 15; ++index) {
                if (words[1] == KEY_ISSUES[index].blockTypeId)
                    issue = index;
            }
            const QByteArray label = QByteArray::fromHex(words[2]);
            const QByteArray secret = QByteArray::fromHex(words[3]);
            if (issue < 0 || label.size() != KEY_ISSUES[issue].labelLength
                || secret.size() != KEY_ISSUES[issue].secretLength)
                return fail(qPrintable(QString("secrets line %1: bad response texts").arg(lineNumber)));
            secrets.labels[issue] = label;
            secrets.secrets[issue] = secret;
        } else {
            return fail(qPrintable(QString("secrets line %1: not understood").arg(lineNumber)));
        }
    }
    if (secrets.name.isEmpty())
        return fail("the secrets file names no key set");
    for (int issue = 0; issue < 15; ++issue) {
        // Label and secret are stored together and the expected lengths are above zero, so an
        // empty label means that the issue had no line.
        if (secrets.labels[issue].isEmpty())
            return fail(qPrintable(QString("no response texts for %1").arg(KEY_ISSUES[issue].blockTypeId)));
    }
    for (std::uint16_t productType : PRODUCT_TYPES) {
        if (secrets.passwords.count(productType) == 0)
            return fail(qPrintable(QString("no device password for product type %1").arg(productType)));
    }
    return true;
}

// Draws filler and positions from the caller's generator, which must outlive this object. Each
// draw advances the shared state, so the order and number of calls decide the output: adding,
// removing or reordering one changes the development key set.
class Filler
{
public:
    explicit Filler(std::mt19937& random) : m_random(random) {}

    // Only the raw engine output is used: it is the same on every platform.
    std::uint32_t below(std::uint32_t limit) { return static_cast<std::uint32_t>(m_random() % limit); }

    QByteArray bytes(int count)
    {
        QByteArray data(count, '\0');
        for (char& byte : data)
            byte = static_cast<char>(m_random() & 0xFF);
        return data;
    }

    // Distinct positions in [0, limit) that are not in taken; adds them to taken.
    std::vector<std::uint16_t> distinctPositions(int count, std::uint32_t limit, std::set<std::uint16_t>& taken)
    {
        std::vector<std::uint16_t> positions;
        // Draws again when a position is taken. The loop ends only if at least count positions
        // below limit are still free; the key block needs 8 rows of 32, or 256 of 32768.
        while (static_cast<int>(positions.size()) < count) {
            const auto position = static_cast<std::uint16_t>(below(limit));
            if (taken.insert(position).second)
                positions.push_back(position);
        }
        return positions;
    }

private:
    std::mt19937& m_random;
};

void writeHexLines(QTextStream& out, const char* keyword, const QByteArray& data)
{
    for (int offset = 0; offset < data.size(); offset += 64)
        out << keyword << ' ' << data.mid(offset, 64).toHex() << '\n';
}

void writePositions(QTextStream& out, const char* keyword, int row, const std::vector<std::uint16_t>& positions)
{
    out << keyword << ' ' << row;
    for (std::uint16_t position : positions)
        out << ' ' << position;
    out << '\n';
}

// Builds the key block in memory, digest last, then writes the text file, drawing each password
// table just before it is written. Needs an entry for both product types in secrets.passwords,
// since at() throws on a missing one.
bool writeKeySet(const QString& path, const Secrets& secrets, std::mt19937& random)
{
    Filler filler(random);

    // Key block: the package keys, the check key and the digest at distinct positions; the
    // other rows point anywhere.
    QByteArray block = filler.bytes(BLOCK_SIZE);
    // Shared by the guarded rows, so that storing one key cannot overwrite a byte of another, of
    // the check key or of the digest.
    std::set<std::uint16_t> taken;
    std::vector<std::vector<std::uint16_t>> rows(KEY_ROWS);
    for (int row = 0; row < KEY_ROWS; ++row) {
        const bool guarded = (row >= FIRST_PACKAGE_KEY_ID && row <= LAST_PACKAGE_KEY_ID) || row == CHECK_KEY_ID
                             || row == DIGEST_KEY_ID;
        if (guarded) {
            rows[row] = filler.distinctPositions(KEY_LENGTH, BLOCK_SIZE, taken);
        } else {
            // These rows may repeat positions or hit bytes of guarded rows; nothing is written
            // through them.
            for (int i = 0; i < KEY_LENGTH; ++i)
                rows[row].push_back(static_cast<std::uint16_t>(filler.below(BLOCK_SIZE)));
        }
    }
    for (int id = FIRST_PACKAGE_KEY_ID; id <= LAST_PACKAGE_KEY_ID; ++id) {
        const auto given = secrets.packageKeys.find(id);
        // An id without a given key gets 32 random bytes instead; readSecrets does not demand all
        // six.
        const QByteArray key = given != secrets.packageKeys.end() ? given->second : filler.bytes(KEY_LENGTH);
        for (int i = 0; i < KEY_LENGTH; ++i)
            block[rows[id][i]] = key[i];
    }
    // The check key is not supplied: it is the filler that lies at the positions of row 30, taken
    // in row order.
    QByteArray checkKey;
    for (std::uint16_t position : rows[CHECK_KEY_ID])
        checkKey += block[position];
    // The digest cannot cover its own bytes, so they count as zero in a copy of the block. The
    // same positions have to be zeroed to compute it again.
    QByteArray hashed = block;
    for (std::uint16_t position : rows[DIGEST_KEY_ID])
        hashed[position] = '\0';
    // Hashes 32 + 32768 bytes, check key first. The package keys must be in the block by now,
    // since a later change to it would no longer match the digest.
    const QByteArray digest = sha256(checkKey + hashed);
    for (int i = 0; i < KEY_LENGTH; ++i)
        block[rows[DIGEST_KEY_ID][i]] = digest[i];

    // QSaveFile writes to a temporary file and replaces the target in commit(), so an error on the
    // way leaves an earlier key set at the path intact.
    QSaveFile file(path);
    // Binary: a key set ends its lines in "\n" whichever system made it, since it travels between build machines.
    if (!file.open(QIODevice::WriteOnly))
        return fail("cannot write the key set");
    QTextStream out(&file);
    out << "# Key set of the Brevant Update Utility (format: keys/README.md).\n";
    // Decided by the name, so a secrets file that names its set "development" gets this line too.
    if (secrets.name == "development")
        out << "# DEVELOPMENT DATA: published test secrets, for builds that are not shipped.\n";
    out << "format 1\n";
    out << "name " << secrets.name << '\n';
    for (int issue = 0; issue < 15; ++issue) {
        out << "response " << issue + 1 << ' ' << KEY_ISSUES[issue].blockTypeId << ' '
            << secrets.labels[issue].toHex() << ' ' << secrets.secrets[issue].toHex() << '\n';
    }
    out << "check-key-id " << CHECK_KEY_ID << '\n';
    out << "digest-key-id " << DIGEST_KEY_ID << '\n';
    for (int row = 0; row < KEY_ROWS; ++row)
        writePositions(out, "key-positions", row, rows[row]);
    writeHexLines(out, "key-block", block);

    for (std::uint16_t productType : PRODUCT_TYPES) {
        QByteArray table = filler.bytes(BLOCK_SIZE);
        // A new set for each table, because positions need to differ only within one table.
        std::set<std::uint16_t> used;
        const std::vector<std::uint16_t> positions = filler.distinctPositions(PASSWORD_LENGTH, BLOCK_SIZE, used);
        const QByteArray& password = secrets.passwords.at(productType);
        for (int i = 0; i < PASSWORD_LENGTH; ++i)
            table[positions[i]] = password[i];
        writePositions(out, "password-positions", productType, positions);
        const QByteArray keyword = "password-table " + QByteArray::number(productType);
        writeHexLines(out, keyword.constData(), table);
    }
    // The stream buffers text, so it is emptied into the file before its status is tested and the
    // file is committed; otherwise the end could be missing.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit())
        return fail("cannot write the key set");
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: fwup-keyset-generator --development OUTPUT\n"
                         "       fwup-keyset-generator --secrets SECRETS OUTPUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--development") {
        std::mt19937 random(20261221u); // fixed: the development key set is reproducible
        return writeKeySet(QString::fromStdString(arguments[1]), developmentSecrets(), random) ? 0 : 1;
    }
    if (arguments.size() == 3 && arguments[0] == "--secrets") {
        Secrets secrets;
        if (!readSecrets(QString::fromStdString(arguments[1]), secrets))
            return 1;
        std::random_device device;
        // Eight values go into the seed; a single 32-bit one would allow no more than 2^32
        // different sequences.
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        std::mt19937 random(seed);
        return writeKeySet(QString::fromStdString(arguments[2]), secrets, random) ? 0 : 1;
    }
    return usage();
}
