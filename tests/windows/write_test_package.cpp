// Writes the firmware package that a test program carries as its resource 666: two firmware
// blocks of the development key set, for two detector models.
// Usage: write_test_package OUTPUT_FILE

#include "tests/support/development_keys.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_test_package OUTPUT_FILE\n");
        return 2;
    }
    using namespace fwup::test;
    const BlockSecrets model2{developmentLabel("TORVCBM2", 42), developmentSecret("TORVCBM2", 21),
                              developmentPackageKey(14)};
    const BlockSecrets model3{developmentLabel("TORVCBM3", 42), developmentSecret("TORVCBM3", 21),
                              developmentPackageKey(15)};
    const QByteArray package = PackageBuilder()
                                   .addFirmwareBlock("TORVCBM2", model2, 3, 0, 1, 1u << 2, QByteArray(3000, 'i'))
                                   .addFirmwareBlock("TORVCBM3", model3, 3, 1, 0, 1u << 3, QByteArray(2000, 'j'))
                                   .build();
    return writeFile(QString::fromLocal8Bit(argv[1]), package) ? 0 : 1;
}
