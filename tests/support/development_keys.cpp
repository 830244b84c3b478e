/*
 * Derives keys, passwords and texts of the development key set from fixed phrases: the first two
 * by hashing a phrase with its number, the texts by repeating a phrase to the wanted length.
 */
#include "tests/support/development_keys.h"

#include <QCryptographicHash>

namespace fwup::test {

namespace {

QByteArray sha256(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// Appends whole patterns and cuts the excess: "ABC" to length 7 gives "ABCABCA". The pattern must
// not be empty, or the loop would not end.
QByteArray repeatedTo(const QByteArray& pattern, int length)
{
    QByteArray text;
    while (text.size() < length)
        text += pattern;
    return text.left(length);
}

} // namespace

const KeyIssue keyIssues[15] = {
    {"TORVCBM1", 42, 21}, {"TORVCBM2", 42, 21}, {"TORVCBM3", 42, 21}, {"NIMBCBM1", 44, 21},
    {"NIMBCBM2", 44, 21}, {"VOLCBSW1", 39, 21}, {"VOLPODSW", 31, 21}, {"YARLCB01", 40, 21},
    {"YARLUIM1", 32, 18}, {"YARLGSYS", 39, 18}, {"YARLGPRS", 32, 18}, {"YARLGPRD", 32, 18},
    {"YARLGPRF", 32, 18}, {"CYCLMD01", 46, 21}, {"CYCLSC01", 49, 21},
};

QByteArray developmentPackageKey(int keyId)
{
    return sha256("BVBv3 development package key " + QByteArray::number(keyId));
}

QByteArray developmentPassword(quint16 productType)
{
    // Takes the first half of the 32-byte hash.
    return sha256("Fennox development password " + QByteArray::number(productType)).left(16);
}

QByteArray developmentLabel(const QByteArray& blockTypeId, int length)
{
    return repeatedTo("DEVELOPMENT LABEL " + blockTypeId + " ", length);
}

QByteArray developmentSecret(const QByteArray& blockTypeId, int length)
{
    return repeatedTo(blockTypeId + " development secret ", length);
}

} // namespace fwup::test
