#pragma once

#include "tests/support/package_builder.h"

#include <QByteArray>

namespace fwup::fuzz {

// The TORVCBM1 texts and a package key of the development key set.
fwup::test::BlockSecrets torvik1Secrets();

// Packs the plain texts described by input into an encrypted package: each text is one length
// byte (times 8) followed by that many bytes; the length byte's lowest bit picks TORVCBM1 or
// TORVCBM2. With fixHeader, each text of 15 bytes or more gets format 1 and the right header CRC.
QByteArray packPlainTexts(const QByteArray& input, bool fixHeader, const fwup::test::BlockSecrets& secrets);

} // namespace fwup::fuzz
