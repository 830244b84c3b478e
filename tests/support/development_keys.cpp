#include "tests/support/development_keys.h"

#include <QCryptographicHash>

namespace fwup::test {

namespace {

QByteArray sha256(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

QByteArray repeatedTo(const QByteArray& pattern, int length)
{
    QByteArray text;
    while (text.size() < length)
        text += pattern;
    return text.left(length);
}

} // namespace

QByteArray developmentPackageKey(int keyId)
{
    return sha256("BVBv3 development package key " + QByteArray::number(keyId));
}

QByteArray developmentPassword(quint16 productType)
{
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
