#include "updater/workflow/filesystem_firmware_catalog.h"

#include "updater/core/firmware_file_parser.h"
#include "updater/core/registry.h"
#include "updater/core/regular_file.h"
#include "updater/core/software_version.h"

#include <QCryptographicHash>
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
#include <QSet>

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
    const QString asidePath = moveDamagedFileAside(indexPath);
    if (asidePath.isEmpty()) {
        qWarning() << "Failed to keep unreadable firmware catalog index aside:" << indexPath;
        return false;
    }
    qWarning() << "Firmware catalog index could not be read, kept it aside as" << asidePath;
    return true;
}

// A hardware version of an index entry that a quint8 cannot hold would match another one.
bool hasHardwareVersionsInRange(const QJsonObject& object)
{
    for (const QString& key : {gprHardwareKey, mdHardwareKey, podHardwareKey}) {
        const QJsonValue value = object.value(key);
        if (value.isDouble() && (value.toDouble() < 0 || value.toDouble() > 255))
            return false;
    }
    return true;
}

// The six values that make an entry's identity within its detector type, as one text.
QString identityText(const SoftwareVersion& detector, const SoftwareVersion& pod, const SoftwareVersion& gpr,
                     int md, int podHardware, int gprHardware)
{
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(formatSoftwareVersion(detector), formatSoftwareVersion(pod), formatSoftwareVersion(gpr))
        .arg(md)
        .arg(podHardware)
        .arg(gprHardware);
}

} // namespace

struct FilesystemFirmwareCatalog::Private
{
    QDir directory;
    QString indexPath;
    QJsonObject index;
    // Set when a damaged index could not be moved aside; it is then never overwritten.
    bool indexProtected = false;
    // Set while the index in memory differs from the one last read or saved.
    bool unsaved = false;
    // Version texts of the index already parsed; texts that give 0.0.0 are parsed again each
    // time, so that the parser's messages about them stay as they are.
    QHash<QString, SoftwareVersion> versions;

    // Per detector type key, the position of the entry of each identity, built on the first
    // update of the type and kept up to date, so that an update needs no walk over the entries.
    QHash<QString, QHash<QString, int>> positions;

    // The import under way: the digests of the packages hashed in it (each is hashed once per
    // import) and the entries of the detector types it has changed, taken out of the index so
    // that changing them copies nothing; they go back when it ends.
    bool importing = false;
    QHash<QString, QString> importDigests;
    QHash<QString, QJsonArray> importEntries;

    // Digests whose copies were found intact, and those found missing or damaged, since the load.
    QSet<QString> intactCopies;
    QSet<QString> brokenCopies;

    SoftwareVersion versionOf(const QJsonObject& object, const QString& key);
    bool hasIntactCopy(const QString& digest);
    void dropEntriesOf(const QString& digest);
    bool copyPackage(const QString& sourcePath, const QString& catalogPath, const QString& digest);
    QString identityOf(const QJsonObject& object);
    void load();
    bool digestOf(QFile& package, QString& digest);
    bool add(const FirmwareCatalogEntry& entry);
    void updateIndex(const FirmwareCatalogEntry& entry, const QString& digest);
    QJsonArray& entriesForUpdate(const QString& key, const QJsonObject& object);
    QHash<QString, int>& positionsOf(const QString& key, QJsonArray& entries);
    void endImport();
    bool saveManifest();
    bool saveIfUnsaved();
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

QString FilesystemFirmwareCatalog::Private::identityOf(const QJsonObject& object)
{
    return identityText(versionOf(object, detectorVersionKey), versionOf(object, podVersionKey),
                        versionOf(object, gprVersionKey), object.value(mdHardwareKey).toInt(),
                        object.value(podHardwareKey).toInt(), object.value(gprHardwareKey).toInt());
}

// A copy is used only while it is a regular file of its own whose content has the digest that
// names it; a damaged, swapped or linked copy is kept aside, so that it is never used again.
bool FilesystemFirmwareCatalog::Private::hasIntactCopy(const QString& digest)
{
    if (intactCopies.contains(digest))
        return true;
    if (brokenCopies.contains(digest))
        return false;
    const QString path = directory.filePath(digest);
    QString reason;
    if (!pathIsTaken(path)) {
        reason = QStringLiteral("missing");
    } else if (!isPlainRegularFile(path)) {
        reason = QStringLiteral("not a regular file");
    } else {
        QFile copy(path);
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (!openRegularFileForReading(copy) || !hash.addData(&copy))
            reason = QStringLiteral("unreadable");
        else if (QString::fromLatin1(hash.result().toHex()) != digest)
            reason = QStringLiteral("its content does not have the digest that names it");
    }
    if (reason.isEmpty()) {
        intactCopies.insert(digest);
        return true;
    }
    brokenCopies.insert(digest);
    qWarning() << "Firmware catalog copy" << path << "is" << reason;
    if (pathIsTaken(path)) {
        const QString asidePath = moveDamagedFileAside(path);
        if (asidePath.isEmpty())
            qWarning() << "Failed to keep the firmware catalog copy aside:" << path;
        else
            qWarning() << "Kept the firmware catalog copy aside as" << asidePath;
    }
    return false;
}

// Removes every entry that names the copy of the digest from the index.
void FilesystemFirmwareCatalog::Private::dropEntriesOf(const QString& digest)
{
    for (auto member = index.begin(); member != index.end(); ++member) {
        if (!member.value().isArray())
            continue;
        QJsonArray entries = member.value().toArray();
        for (int position = entries.size() - 1; position >= 0; --position) {
            if (entries.at(position).toObject().value(checksumKey).toString() == digest) {
                qWarning() << "Dropped from the firmware catalog:" << entries.at(position).toObject();
                entries.removeAt(position);
            }
        }
        member.value() = entries;
        positions.remove(member.key());
    }
}

// Copies the package into the catalogue as a complete, synced file whose content has the digest
// that names it, or leaves nothing there.
bool FilesystemFirmwareCatalog::Private::copyPackage(const QString& sourcePath, const QString& catalogPath,
                                                     const QString& digest)
{
    QFile source(sourcePath);
    if (!openRegularFileForReading(source)) {
        qWarning() << "Faield to copy" << sourcePath << "to" << catalogPath << "-" << source.errorString();
        return false;
    }
    QSaveFile copy(catalogPath);
    if (!openKeptFileForWriting(copy)) {
        qWarning() << "Faield to copy" << sourcePath << "to" << catalogPath;
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!source.atEnd()) {
        const QByteArray piece = source.read(64 * 1024);
        if (piece.isEmpty()) {
            copy.cancelWriting();
            qWarning() << "Faield to copy" << sourcePath << "to" << catalogPath << "-" << source.errorString();
            return false;
        }
        if (!writeKeptFile(copy, piece)) {
            qWarning() << "Faield to copy" << sourcePath << "to" << catalogPath;
            return false;
        }
        hash.addData(piece);
    }
    // The package may have changed since it was hashed; the copy must be what its name says.
    if (QString::fromLatin1(hash.result().toHex()) != digest) {
        copy.cancelWriting();
        qWarning() << "Faield to copy" << sourcePath << "to" << catalogPath << "-"
                   << QStringLiteral("the package changed while it was copied");
        return false;
    }
    if (!commitKeptFile(copy)) {
        qWarning() << "Faield to copy" << sourcePath << "to" << catalogPath;
        return false;
    }
    intactCopies.insert(digest);
    brokenCopies.remove(digest);
    return true;
}

void FilesystemFirmwareCatalog::Private::load()
{
    if (!QDir().mkpath(directory.absolutePath())) {
        qWarning() << "Failed to create firmware catalog at" << directory.absolutePath();
        return;
    }
    QFile file(indexPath);
    if (!pathIsTaken(indexPath))
        return;

    QJsonParseError error{};
    QJsonDocument document;
    // A link at the index path is never read nor written through: it is kept aside like a
    // damaged index.
    if (isPlainRegularFile(indexPath) && openRegularFileForReading(file))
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
                qWarning() << "Invalid checksum in catalogue entry" << element;
                entries.removeAt(position);
            } else if (!hasHardwareVersionsInRange(element.toObject())) {
                qWarning() << "Invalid hardware version in catalogue entry" << element;
                entries.removeAt(position);
            } else if (!hasIntactCopy(checksum)) {
                qWarning() << "No file for" << element.toObject();
                entries.removeAt(position);
            } else {
                ++position;
                continue;
            }
            unsaved = true;
        }
        if (member.value() != QJsonValue(entries)) {
            unsaved = true;
            member.value() = entries;
        }
    }
}

bool FilesystemFirmwareCatalog::Private::digestOf(QFile& package, QString& digest)
{
    // Hashed on every import: neither size nor modification time tells that the contents are the same.
    const QString path = QFileInfo(package).absoluteFilePath();
    const auto known = importDigests.constFind(path);
    if (known != importDigests.constEnd()) {
        digest = *known;
        return true;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&package))
        return false;
    digest = QString::fromLatin1(hash.result().toHex());
    importDigests.insert(path, digest);
    return true;
}

bool FilesystemFirmwareCatalog::Private::add(const FirmwareCatalogEntry& entry)
{
    qDebug("addOrUpdateFirmware");
    const QString& path = entry.filePath;
    if (!QFile::exists(path)) {
        qWarning() << "Cannot add non-existant file" << path << "to catalog";
        return false;
    }
    QFile package(path);
    if (!openRegularFileForReading(package)) {
        qWarning() << "Failed to open" << path << "-"
                 << (package.error() != QFileDevice::NoError ? package.errorString()
                                                             : QStringLiteral("not a readable regular file"));
        return false;
    }
    QString digest;
    if (!digestOf(package, digest)) {
        qWarning() << "Failed to hash" << path;
        return false;
    }
    package.close();

    // A copy already there is kept only when it is intact; a damaged one is kept aside and
    // replaced by a new copy.
    const QString catalogPath = directory.filePath(digest);
    brokenCopies.remove(digest);
    if (!(pathIsTaken(catalogPath) && hasIntactCopy(digest)) && !copyPackage(path, catalogPath, digest))
        return false;

    updateIndex(entry, digest);
    if (entry.detectorType == YARL) {
        FirmwareCatalogEntry controlBox = entry;
        controlBox.detectorType = YARL_CB_NO_APP;
        controlBox.compatiblePodHardwareVersion = 0;
        controlBox.compatibleGprHardwareVersion = 0;
        updateIndex(controlBox, digest);

        FirmwareCatalogEntry userInterface = entry;
        userInterface.detectorType = YARL_UIM_NO_APP;
        userInterface.compatibleGprHardwareVersion = 0;
        updateIndex(userInterface, digest);
    }
    return true;
}

// The entries of a detector type for the import, taken out of the index on first use with the
// repairs of a member that is missing or no array.
QJsonArray& FilesystemFirmwareCatalog::Private::entriesForUpdate(const QString& key, const QJsonObject& object)
{
    auto found = importEntries.find(key);
    if (found != importEntries.end())
        return *found;
    QJsonArray taken;
    if (!index.contains(key)) {
        qDebug("added entry");
        taken = QJsonArray{object};
        positions.remove(key);
        unsaved = true;
    } else if (!index.value(key).isArray()) {
        qDebug() << "Catalog entries for" << key << "is not an array. Repairing.";
        taken = QJsonArray{object};
        positions.remove(key);
        unsaved = true;
    } else {
        taken = index.value(key).toArray();
    }
    // The index no longer shares the array, so that changing it copies nothing.
    index.insert(key, QJsonValue());
    return *importEntries.insert(key, taken);
}

QHash<QString, int>& FilesystemFirmwareCatalog::Private::positionsOf(const QString& key, QJsonArray& entries)
{
    auto found = positions.find(key);
    if (found != positions.end())
        return *found;
    // The load leaves only objects in the arrays and updates put only objects in, so this
    // repair is a safeguard.
    for (int position = entries.size() - 1; position >= 0; --position) {
        if (!entries.at(position).isObject()) {
            qDebug("Found bad entry in catalogue during update. Removing");
            entries.removeAt(position);
            unsaved = true;
        }
    }
    QHash<QString, int> known;
    for (int position = 0; position < entries.size(); ++position) {
        const QJsonValue element = entries.at(position);
        // Where two entries share an identity, the first one is the entry of that identity.
        const QString identity = identityOf(element.toObject());
        if (!known.contains(identity))
            known.insert(identity, position);
    }
    return *positions.insert(key, known);
}

void FilesystemFirmwareCatalog::Private::updateIndex(const FirmwareCatalogEntry& entry, const QString& digest)
{
    const QJsonObject object = entryObject(entry, digest);
    const QString key = detectorTypeJsonKey(entry.detectorType);
    QJsonArray& entries = entriesForUpdate(key, object);
    QHash<QString, int>& known = positionsOf(key, entries);
    const QString identity =
        identityText(entry.detectorVersion, entry.podVersion, entry.gprVersion, entry.compatibleMdHardwareVersion,
                     entry.compatiblePodHardwareVersion, entry.compatibleGprHardwareVersion);
    const auto position = known.constFind(identity);
    if (position != known.constEnd()) {
        qDebug() << entryLine("Updating", key, entry);
        // An entry that stands in the index as it is changes nothing to save.
        if (entries.at(*position) != QJsonValue(object)) {
            entries.replace(*position, object);
            unsaved = true;
        }
    } else {
        qDebug() << entryLine("Appending", key, entry);
        known.insert(identity, entries.size());
        entries.append(object);
        unsaved = true;
    }
}

void FilesystemFirmwareCatalog::Private::endImport()
{
    for (auto type = importEntries.begin(); type != importEntries.end(); ++type)
        index.insert(type.key(), *type);
    importEntries.clear();
    importDigests.clear();
    importing = false;
}

bool FilesystemFirmwareCatalog::Private::saveManifest()
{
    if (indexProtected) {
        qWarning() << "Not overwriting the unreadable firmware catalog index" << indexPath;
        return false;
    }
    // Written to a new file that replaces the old index only when complete and on the disk.
    QSaveFile file(indexPath);
    if (!openKeptFileForWriting(file)) {
        qWarning() << "Failed to open manifest for saving:" << file.errorString();
        return false;
    }
    const QByteArray data = QJsonDocument(index).toJson(QJsonDocument::Indented);
    if (!writeKeptFile(file, data) || !commitKeptFile(file)) {
        qWarning("Failed to write manifest");
        return false;
    }
    unsaved = false;
    return true;
}

bool FilesystemFirmwareCatalog::Private::saveIfUnsaved()
{
    return !unsaved || saveManifest();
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
    PackageImport import(*this);
    return import.add(entry) && import.finish();
}

bool FilesystemFirmwareCatalog::addPackageFirmware(const QVector<FirmwareCatalogEntry>& entries)
{
    PackageImport import(*this);
    for (const FirmwareCatalogEntry& entry : entries) {
        if (!import.add(entry)) {
            import.finish();
            return false;
        }
    }
    return import.finish();
}

FilesystemFirmwareCatalog::PackageImport::PackageImport(FilesystemFirmwareCatalog& catalog)
    : m_catalog(catalog.d->importing ? nullptr : &catalog)
{
    if (m_catalog)
        m_catalog->d->importing = true;
    else
        qWarning("A firmware catalog import was started inside another one");
}

FilesystemFirmwareCatalog::PackageImport::~PackageImport()
{
    finish();
}

bool FilesystemFirmwareCatalog::PackageImport::add(const FirmwareCatalogEntry& entry)
{
    if (!m_catalog)
        return false;
    const bool added = m_catalog->d->add(entry);
    m_changed = m_changed || added;
    return added;
}

bool FilesystemFirmwareCatalog::PackageImport::finish()
{
    if (!m_catalog)
        return m_saved;
    m_catalog->d->endImport();
    m_saved = m_changed && m_catalog->d->saveIfUnsaved();
    m_catalog = nullptr;
    return m_saved;
}

bool FilesystemFirmwareCatalog::confirmFirmware(const FirmwareCatalogEntry& entry)
{
    const QFileInfo copy(entry.filePath);
    const QString digest = copy.fileName();
    if (QDir(copy.absolutePath()) != QDir(d->directory.absolutePath()) || !isMd5Text(digest)) {
        qWarning() << "Not a firmware catalog copy:" << entry.filePath;
        return false;
    }
    // Hashed again: the copy may have changed since the load.
    d->intactCopies.remove(digest);
    if (d->hasIntactCopy(digest))
        return true;
    d->dropEntriesOf(digest);
    d->saveManifest();
    return false;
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
    FilesystemFirmwareCatalog::PackageImport import(catalog);
    const auto parsers = globalRegistry<FirmwareFileParser>();
    bool found = false;
    for (const auto& parser : parsers) {
        const auto entries = parser->parse(packagePath);
        found = found || !entries.isEmpty();
        for (const auto& entry : entries)
            import.add(entry);
    }
    // The parsers tell why at debug level only; a refused package is worth a line in the log.
    if (!found)
        qWarning() << "No firmware found in package file" << packagePath;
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
