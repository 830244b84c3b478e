// Writes the seed corpus of fuzz_package into the folder given as its argument.
#include "tests/fuzz/fuzz_inputs.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QString>

#include <cstdio>

namespace {

// Puts the mode byte in front of the body; fuzz_package takes it off again and uses its two lowest
// bits.
bool writeSeed(const QString& folder, const QString& name, char mode, const QByteArray& body)
{
    return fwup::test::writeFile(folder + "/" + name, QByteArray(1, mode) + body);
}

// A repeatable pattern: each byte is the low eight bits of seven times its index, so index 37
// gives 259 - 256 = 3.
QByteArray image(int length)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<char>(i * 7);
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const fwup::test::BlockSecrets secrets = fwup::fuzz::torvik1Secrets();

    using fwup::test::PackageBuilder;
    const QByteArray empty = PackageBuilder().build();
    // These bodies are stored without encryption, and they include an empty block and a type name
    // of one character.
    const QByteArray plainBlocks =
        PackageBuilder().addBlock("TORVCBM1", "abc").addBlock("TORVCBM2", QByteArray()).addBlock("X", image(300)).build();
    const QByteArray firmware = PackageBuilder()
                                    .addFirmwareBlock("TORVCBM1", secrets, 1, 2, 3, 0x0A, image(700))
                                    .addFirmwareBlock("TORVCBM2", secrets, 2, 0, 0, 0x04, image(40))
                                    .addFirmwareBlock("TORVCBM1", secrets, 3, 0, 1, 0x80000001u, QByteArray())
                                    .build();
    // In the form packPlainTexts reads: 12 announces 96 bytes, the 15-byte header plus 81, and is
    // even, so it picks TORVCBM1. 3 announces 24 bytes and is odd, so it picks TORVCBM2. The
    // second text has no header of its own; mode 3 writes one over its first 15 bytes.
    const QByteArray plainTexts = QByteArray(1, char(12)) + fwup::test::qsuMetadataHeader(1, 2, 3, 6) + image(81)
        + QByteArray(1, char(3)) + image(24);

    // The first failed write stops the chain. The same firmware package serves modes 0 and 1, and
    // the same plain texts serve modes 2 and 3.
    bool ok = writeSeed(folder, "empty-package", 0, empty) && writeSeed(folder, "plain-blocks", 0, plainBlocks)
        && writeSeed(folder, "firmware", 0, firmware) && writeSeed(folder, "firmware-files", 1, firmware)
        && writeSeed(folder, "plain-texts", 2, plainTexts) && writeSeed(folder, "fixed-plain-texts", 3, plainTexts);
    return ok ? 0 : 1;
}
