/*
 * Turns raw fuzzer bytes into an encrypted package and supplies the development secrets for it, so
 * that mutated input still gets past decryption.
 */
#include "tests/fuzz/fuzz_inputs.h"

#include "tests/support/development_keys.h"

namespace fwup::fuzz {

fwup::test::BlockSecrets torvik1Secrets()
{
    return {fwup::test::developmentLabel("TORVCBM1", 42), fwup::test::developmentSecret("TORVCBM1", 21),
            fwup::test::developmentPackageKey(10)};
}

QByteArray packPlainTexts(const QByteArray& input, bool fixHeader, const fwup::test::BlockSecrets& secrets)
{
    fwup::test::PackageBuilder builder;
    int position = 0;
    for (int blocks = 0; blocks < 4 && position < input.size(); ++blocks) {
        const auto lengthByte = static_cast<quint8>(input.at(position));
        // The length is capped at what follows the length byte: 12 asks for 96 bytes, but with
        // only 50 bytes left, length byte included, the text gets 49. A length of 0 still adds a
        // block, with an empty text.
        const int length = qMin(int(lengthByte) * 8, input.size() - position - 1);
        QByteArray plain = input.mid(position + 1, length);
        position += 1 + length;
        if (fixHeader && plain.size() >= 15) {
            const QByteArray header = fwup::test::qsuMetadataHeader(quint8(plain.at(4)), quint8(plain.at(5)),
                                                                    quint8(plain.at(6)), fwup::test::wordAt(plain, 7));
            plain.replace(0, 15, header);
        }
        builder.addBlock((lengthByte & 1) ? "TORVCBM2" : "TORVCBM1", fwup::test::encryptBlockData(plain, secrets));
    }
    return builder.build();
}

} // namespace fwup::fuzz
