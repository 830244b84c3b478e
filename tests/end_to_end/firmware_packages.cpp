/*
 * Builds encrypted firmware packages from the development key set and puts them where the
 * application under test finds them. A PackageBuilder collects one block per requested firmware,
 * and shipping writes the result into a freshly emptied folder, which has to happen before
 * start-up looks there.
 */
#include "tests/end_to_end/firmware_packages.h"

#include "tests/support/development_keys.h"
#include "tests/support/package_builder.h"

#include <QCoreApplication>
#include <QDir>

namespace fwup::test {

namespace {

// The start-up composition asks for the package keys 13, 14 and 15 for the three models.
constexpr int firstPackageKeyId = 13;

// The package key follows the model: model 3 takes key 13 + 3 - 1 = 15. A block type that
// keyIssues does not list yields default-constructed secrets, not an error.
BlockSecrets secretsOf(const QByteArray& blockType, int model)
{
    for (const KeyIssue& issue : keyIssues) {
        if (blockType == issue.blockTypeId)
            return {developmentLabel(blockType, issue.labelLength), developmentSecret(blockType, issue.secretLength),
                    developmentPackageKey(firstPackageKeyId + model - 1)};
    }
    return {};
}

} // namespace

bool writeFirmwarePackage(const QString& path, const QVector<PackagedFirmware>& firmware)
{
    PackageBuilder builder;
    builder.setBuildDescription("end-to-end test package");
    for (const PackagedFirmware& block : firmware) {
        const QByteArray blockType = "TORVCBM" + QByteArray::number(block.model);
        // The hardware version becomes a bit mask: version 2 gives 1u << 2 = 4. Model 3 is named
        // "HRW 54".
        builder.addFirmwareBlock(blockType, secretsOf(blockType, block.model), block.version.major,
                                 block.version.minor, block.version.patch, 1u << block.hardwareVersion, block.image,
                                 "HRW " + QByteArray::number(24 + 10 * block.model));
    }
    return builder.writeTo(path);
}

QString shippedFirmwareFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/firmware");
}

bool shipFirmwarePackage(const QString& name, const QVector<PackagedFirmware>& firmware)
{
    QDir folder(shippedFirmwareFolder());
    // Clearing the folder first keeps packages of an earlier test out of the next run.
    if (folder.exists() && !folder.removeRecursively())
        return false;
    if (!folder.mkpath(QStringLiteral(".")))
        return false;
    return writeFirmwarePackage(folder.filePath(name), firmware);
}

} // namespace fwup::test
