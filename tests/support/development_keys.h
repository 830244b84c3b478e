#pragma once

#include <QByteArray>

// The published secrets of the development key set (keys/README.md), computed here from their
// rules so that tests do not take them from the code they check. Builds with another key set
// (FWUP_KEYSET) do not match them; fwup::keyset::isDevelopment() tells.
namespace fwup::test {

struct KeyIssue
{
    const char* blockTypeId;
    int labelLength;
    int secretLength;
};

// The fifteen key issues of the response generators in registration order, with the lengths of
// their label and secret texts.
extern const KeyIssue keyIssues[15];

// The 32-byte package key of key id 10 to 15.
QByteArray developmentPackageKey(int keyId);
// The 16-byte login password of product type 78 or 79.
QByteArray developmentPassword(quint16 productType);
// The label and secret texts of the response generator of a block type id ("TORVCBM1" ...),
// given the lengths the key issue fixes.
QByteArray developmentLabel(const QByteArray& blockTypeId, int length);
QByteArray developmentSecret(const QByteArray& blockTypeId, int length);

} // namespace fwup::test
