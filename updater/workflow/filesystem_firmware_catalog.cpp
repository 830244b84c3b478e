#include "updater/workflow/filesystem_firmware_catalog.h"

#include "updater/core/firmware_file_parser.h"
#include "updater/core/registry.h"
#include "updater/core/software_version.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>

namespace fwup {

QString detectorTypeJsonKey(int type)
{
    switch (type) {
    case YARL_CB_NO_APP: return QStringLiteral("tarn1CbNoApp");
    case YARL_UIM_NO_APP: return QStringLiteral("tarn1UimNoApp");
    case CYCLOR_MD_BL: return QStringLiteral("kv9NoApp");
    default: break;
    }
    if (type <= NONE || type > CYCLOR_MD_BL) {
        qWarning("Handled request for JSON key for a sentinel / placeholder detector type");
        return QStringLiteral("_");
    }
    // The other types have the same key in the catalogue as in the detector record file.
    return detectorTypeKey(type);
}

namespace {

const QString indexFileName = QStringLiteral("firmware_file_catalog.json");

const QString gprHardwareKey = QStringLiteral("compatibleGprHardwareVersion");
const QString mdHardwareKey = QStringLiteral("compatibleMdHardwareVersion");
const QString podHardwareKey = QStringLiteral("compatiblePodHardwareVersion");
const QString detectorVersionKey = QStringLiteral("detectorVersion");
const QString checksumKey = QStringLiteral("firmwareMd5Checksum");
const QString gprVersionKey = QStringLiteral("gprVersion");
const QString internalPathKey = QStringLiteral("internalPath");
const QString podVersionKey = QStringLiteral("podVersion");

// The checksum becomes a file name, so only the exact form of an MD5 text is accepted.
bool isMd5Text(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QJsonObject entryObject(const FirmwareCatalogEntry& entry, const QString& digest)
{
    QJsonObject object;
    object.insert(gprHardwareKey, entry.compatibleGprHardwareVersion);
    object.insert(mdHardwareKey, entry.compatibleMdHardwareVersion);
    object.insert(podHardwareKey, entry.compatiblePodHardwareVersion);
    object.insert(detectorVersionKey, formatSoftwareVersion(entry.detectorVersion));
    object.insert(checksumKey, digest);
    object.insert(gprVersionKey, formatSoftwareVersion(entry.gprVersion));
    object.insert(internalPathKey, entry.internalPath);
    object.insert(podVersionKey, formatSoftwareVersion(entry.podVersion));
    return object;
}

QString entryLine(const char* action, const QString& key, const FirmwareCatalogEntry& entry)
{
    return QStringLiteral("%1 catalogue entry for %2 - HW: %3, PodHw: %4, GprHw: %5, DetSw: %6, PodSw: %7")
        .arg(QLatin1String(action), key)
        .arg(entry.compatibleMdHardwareVersion)
        .arg(entry.compatiblePodHardwareVersion)
        .arg(entry.compatibleGprHardwareVersion)
        .arg(formatSoftwareVersion(entry.detectorVersion), formatSoftwareVersion(entry.podVersion));
}

// Moves a damaged index out of the way so that the next save does not destroy its records.
bool keepIndexAside(const QString& indexPath)
{
    QString asidePath = indexPath + QStringLiteral(".damaged");
    for (int n = 1; QFile::exists(asidePath); ++n)
        asidePath = indexPath + QStringLiteral(".damaged-%1").arg(n);
    if (!QFile::rename(indexPath, asidePath)) {
        qWarning() << "Failed to keep unreadable firmware catalog index aside:" << indexPath;
        return false;
    }
    qWarning() << "Firmware catalog index could not be read, kept it aside as" << asidePath;
    return true;
}

struct CachedDigest
{
    qint64 size = -1;
    QDateTime modified;
    QString digest;
};

} // namespace

struct FilesystemFirmwareCatalog::Private
{
    QDir directory;
    QString indexPath;
    QJsonObject index;
    // Set when a damaged index could not be moved aside; it is then never overwritten.
    bool indexProtected = false;
    // Digests of the package files hashed in this run, so that a package with many entries is
    // read once.
    QHash<QString, CachedDigest> digests;
    // Version texts of the index already parsed; texts that give 0.0.0 are parsed again each
    // time, so that the parser's messages about them stay as they are.
    QHash<QString, SoftwareVersion> versions;

    SoftwareVersion versionOf(const QJsonObject& object, const QString& key);
    bool hasIdentityOf(const QJsonObject& object, const FirmwareCatalogEntry& entry);
    void load();
    bool digestOf(QFile& package, QString& digest);
    void updateIndex(const FirmwareCatalogEntry& entry, const QString& digest);
    bool saveManifest();
};

SoftwareVersion FilesystemFirmwareCatalog::Private::versionOf(const QJsonObject& object, const QString& key)
{
    const QString text = object.value(key).toString();
    const auto known = versions.constFind(text);
    if (known != versions.constEnd())
        return *known;
    const SoftwareVersion version = parseSoftwareVersion(text);
    if (version != SoftwareVersion())
        versions.insert(text, version);
    return version;
}

bool FilesystemFirmwareCatalog::Private::hasIdentityOf(const QJsonObject& object, const FirmwareCatalogEntry& entry)
{
    return versionOf(object, detectorVersionKey) == entry.detectorVersion
        && versionOf(object, podVersionKey) == entry.podVersion
        && versionOf(object, gprVersionKey) == entry.gprVersion
        && object.value(mdHardwareKey).toInt() == entry.compatibleMdHardwareVersion
        && object.value(podHardwareKey).toInt() == entry.compatiblePodHardwareVersion
        && object.value(gprHardwareKey).toInt() == entry.compatibleGprHardwareVersion;
}

void FilesystemFirmwareCatalog::Private::load()
{
    if (!QDir().mkpath(directory.absolutePath())) {
        qWarning() << "Failed to create firmware catalog at" << directory.absolutePath();
        return;
    }
    QFile file(indexPath);
    if (!file.exists())
        return;

    QJsonParseError error{};
    QJsonDocument document;
    if (file.open(QIODevice::ReadOnly))
        document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (!document.isObject()) {
        indexProtected = !keepIndexAside(indexPath);
        return;
    }
    index = document.object();

    for (auto member = index.begin(); member != index.end(); ++member) {
        QJsonArray entries = member.value().toArray();
        for (int position = 0; position < entries.size();) {
            const QJsonValue element = entries.at(position);
            const QString checksum = element.toObject().value(checksumKey).toString();
            if (!isMd5Text(checksum)) {
                qDebug() << "Invalid checksum in catalogue entry" << element;
                entries.removeAt(position);
            } else if (!QFile::exists(directory.filePath(checksum))) {
                qDebug() << "No file for" << element.toObject();
                entries.removeAt(position);
            } else {
                ++position;
            }
        }
        member.value() = entries;
    }
}

bool FilesystemFirmwareCatalog::Private::digestOf(QFile& package, QString& digest)
{
    const QFileInfo info(package);
    const QString path = info.absoluteFilePath();
    const auto cached = digests.constFind(path);
    if (cached != digests.constEnd() && cached->size == info.size() && cached->modified == info.lastModified()) {
        digest = cached->digest;
        return true;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&package))
        return false;
    digest = QString::fromLatin1(hash.result().toHex());
    digests.insert(path, CachedDigest{info.size(), info.lastModified(), digest});
    return true;
}

void FilesystemFirmwareCatalog::Private::updateIndex(const FirmwareCatalogEntry& entry, const QString& digest)
{
    const QJsonObject object = entryObject(entry, digest);
    const QString key = detectorTypeJsonKey(entry.detectorType);
    if (!index.contains(key)) {
        qDebug("added entry");
        index.insert(key, QJsonArray{object});
    }
    if (!index.value(key).isArray()) {
        qDebug() << "Catalog entries for" << key << "is not an array. Repairing.";
        index.insert(key, QJsonArray{object});
    }

    QJsonArray entries = index.value(key).toArray();
    QList<int> badPositions;
    bool updated = false;
    for (int position = 0; position < entries.size(); ++position) {
        const QJsonValue element = entries.at(position);
        if (!element.isObject()) {
            qDebug("Found bad entry in catalogue during update. Removing");
            badPositions.append(position);
            continue;
        }
        if (hasIdentityOf(element.toObject(), entry)) {
            qDebug() << entryLine("Updating", key, entry);
            entries.replace(position, object);
            updated = true;
            break;
        }
    }
    if (!updated) {
        qDebug() << entryLine("Appending", key, entry);
        entries.append(object);
    }
    for (int i = badPositions.size() - 1; i >= 0; --i)
        entries.removeAt(badPositions.at(i));
    index.insert(key, entries);
}

bool FilesystemFirmwareCatalog::Private::saveManifest()
{
    if (indexProtected) {
        qWarning() << "Not overwriting the unreadable firmware catalog index" << indexPath;
        return false;
    }
    // Written to a new file that replaces the old index only when complete.
    QSaveFile file(indexPath);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "Failed to open manifest for saving:" << file.errorString();
        return false;
    }
    const QByteArray data = QJsonDocument(index).toJson(QJsonDocument::Indented);
    if (file.write(data) != data.size() || !file.commit()) {
        qWarning("Failed to write manifest");
        return false;
    }
    return true;
}

FilesystemFirmwareCatalog::FilesystemFirmwareCatalog(const QDir& directory) : d(new Private)
{
    d->directory = directory;
    d->indexPath = directory.filePath(indexFileName);
    d->load();
}

FilesystemFirmwareCatalog::~FilesystemFirmwareCatalog()
{
    d->saveManifest();
}

bool FilesystemFirmwareCatalog::addOrUpdateFirmware(const FirmwareCatalogEntry& entry)
{
    qDebug("addOrUpdateFirmware");
    const QString& path = entry.filePath;
    if (!QFile::exists(path)) {
        qDebug() << "Cannot add non-existant file" << path << "to catalog";
        return false;
    }
    QFile package(path);
    if (!package.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed to open" << path << "-" << package.errorString();
        return false;
    }
    QString digest;
    if (!d->digestOf(package, digest)) {
        qWarning() << "Failed to hash" << path;
        return false;
    }
    package.close();

    const QString catalogPath = d->directory.filePath(digest);
    if (!QFile::exists(catalogPath) && !QFile::copy(path, catalogPath)) {
        qDebug() << "Faield to copy" << path << "to" << catalogPath;
        return false;
    }

    d->updateIndex(entry, digest);
    if (entry.detectorType == YARL) {
        FirmwareCatalogEntry controlBox = entry;
        controlBox.detectorType = YARL_CB_NO_APP;
        controlBox.compatiblePodHardwareVersion = 0;
        controlBox.compatibleGprHardwareVersion = 0;
        d->updateIndex(controlBox, digest);

        FirmwareCatalogEntry userInterface = entry;
        userInterface.detectorType = YARL_UIM_NO_APP;
        userInterface.compatibleGprHardwareVersion = 0;
        d->updateIndex(userInterface, digest);
    }
    return d->saveManifest();
}

QVector<FirmwareCatalogEntry> FilesystemFirmwareCatalog::findFirmware(int detectorType, quint8 gprHardwareVersion,
                                                                      quint8 podHardwareVersion,
                                                                      quint8 mdHardwareVersion)
{
    QVector<FirmwareCatalogEntry> result;
    const QJsonValue member = d->index.value(detectorTypeJsonKey(detectorType));
    if (!member.isArray())
        return result;

    const QJsonArray entries = member.toArray();
    for (const QJsonValue& element : entries) {
        if (!element.isObject()) {
            qDebug("Found non-object in firmware list");
            continue;
        }
        const QJsonObject object = element.toObject();
        const int md = object.value(mdHardwareKey).toInt();
        const int pod = object.value(podHardwareKey).toInt();
        const int gpr = object.value(gprHardwareKey).toInt();
        if (quint8(md) != mdHardwareVersion || quint8(pod) != podHardwareVersion || quint8(gpr) != gprHardwareVersion)
            continue;
        FirmwareCatalogEntry entry;
        entry.filePath = d->directory.filePath(object.value(checksumKey).toString());
        entry.detectorType = detectorType;
        entry.podVersion = d->versionOf(object, podVersionKey);
        entry.detectorVersion = d->versionOf(object, detectorVersionKey);
        entry.gprVersion = d->versionOf(object, gprVersionKey);
        entry.compatibleMdHardwareVersion = quint8(md);
        entry.compatiblePodHardwareVersion = quint8(pod);
        entry.compatibleGprHardwareVersion = quint8(gpr);
        entry.internalPath = object.value(internalPathKey).toString();
        result.append(entry);
    }
    return result;
}

void addPackageFileToCatalog(const QString& packagePath, FilesystemFirmwareCatalog& catalog)
{
    const auto parsers = globalRegistry<FirmwareFileParser>();
    for (const auto& parser : parsers) {
        const auto entries = parser->parse(packagePath);
        for (const auto& entry : entries)
            catalog.addOrUpdateFirmware(entry);
    }
}

void scanBundledFirmware(const QString& directory, FilesystemFirmwareCatalog& catalog)
{
    qDebug() << "Looking for 'bundled' firmware in" << directory;
    QDirIterator iterator(directory, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        const QString path = iterator.next();
        if (!iterator.fileInfo().isFile())
            continue;
        qDebug() << "Attempting to parse" << path << "for firmware";
        addPackageFileToCatalog(path, catalog);
    }
}

} // namespace fwup
