#include "updater/device/detector_record_file.h"

#include "updater/core/regular_file.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace fwup {

namespace {

const QString serialNumberKey = QStringLiteral("serialNumber");
const QString detectorTypeKey = QStringLiteral("detectorType");
const QString userVerificationCodeKey = QStringLiteral("userVerificationCode");

// The file's text ends at its first zero byte.
QByteArray recordText(QFile& file)
{
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

bool isRecordOf(const QJsonValue& element, const QString& serialNumber)
{
    const QJsonValue recorded = element.toObject().value(serialNumberKey);
    return recorded.isString() && recorded.toString() == serialNumber;
}

// Moves a record file that cannot be used out of the way, so that writing a fresh one does not
// destroy the records it holds.
bool keepRecordFileAside(const QString& recordFilePath, const char* reason)
{
    const QString asidePath = moveDamagedFileAside(recordFilePath);
    if (asidePath.isEmpty()) {
        qWarning() << "Detector record file" << recordFilePath << reason
                   << "and could not be kept aside, leaving it unchanged";
        return false;
    }
    qWarning() << "Detector record file" << recordFilePath << reason << "- kept it aside as" << asidePath;
    return true;
}

// Reads the records for an update. A missing file, or one with no text at all, holds no
// records; any other file that cannot be read or is not an array is moved aside and counts as
// empty. False only when such a file could not be moved.
bool readRecordsForUpdate(const QString& recordFilePath, QJsonArray& records)
{
    records = QJsonArray();
    if (!pathIsTaken(recordFilePath))
        return true;
    // A link is never read nor written through: it is kept aside like a damaged file.
    if (!isPlainRegularFile(recordFilePath))
        return keepRecordFileAside(recordFilePath, "is not a regular file");
    QFile file(recordFilePath);
    if (!openRegularFileForReading(file))
        return keepRecordFileAside(recordFilePath, "cannot be read");
    const QByteArray text = recordText(file);
    file.close();
    if (text.trimmed().isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isArray())
        return keepRecordFileAside(recordFilePath, "does not hold a list of records");
    records = document.array();
    return true;
}

} // namespace

QString lookupDetectorRecord(const QString& recordFilePath, const QString& serialNumber)
{
    QFile file(recordFilePath);
    if (!file.exists()) {
        qDebug() << "File" << recordFilePath << "does not exist";
        return QString();
    }
    if (!isPlainRegularFile(recordFilePath) || !openRegularFileForReading(file)) {
        qDebug() << "No read access to file " << QFileInfo(file).fileName();
        return QString();
    }
    const QJsonDocument document = QJsonDocument::fromJson(recordText(file));
    file.close();
    if (!document.isArray())
        qDebug() << "Invalid record file format";

    const QJsonArray records = document.array();
    for (const QJsonValue& element : records) {
        if (!element.isObject())
            qDebug() << "Invalid record file format";
        if (isRecordOf(element, serialNumber))
            return element.toObject().value(detectorTypeKey).toString();
    }
    return QString();
}

bool storeDetectorRecord(const QString& recordFilePath, const QString& serialNumber,
                         const QString& userVerificationCode, const QString& detectorType)
{
    QJsonArray records;
    if (!readRecordsForUpdate(recordFilePath, records))
        return false;

    bool updated = false;
    for (int index = 0; index < records.size() && !updated; ++index) {
        if (!isRecordOf(records.at(index), serialNumber))
            continue;
        QJsonObject record = records.at(index).toObject();
        record.insert(detectorTypeKey, detectorType);
        record.insert(userVerificationCodeKey, userVerificationCode);
        records.replace(index, record);
        updated = true;
    }
    if (!updated) {
        QJsonObject record;
        record.insert(serialNumberKey, serialNumber);
        record.insert(detectorTypeKey, detectorType);
        record.insert(userVerificationCodeKey, userVerificationCode);
        records.append(record);
    }

    // A failure is logged with the path and the reason; the previous file stays as it was.
    return replaceKeptFile(recordFilePath, QJsonDocument(records).toJson(QJsonDocument::Indented));
}

} // namespace fwup
