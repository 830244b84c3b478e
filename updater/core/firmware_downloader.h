/*
 * Base for downloads of one firmware image: the versions and expected size can be queried, start()
 * begins the transfer, and signals report progress and the outcome. The target file name is kept
 * here, so subclasses read it through targetFileName().
 */
#pragma once

#include "updater/core/software_version.h"

#include <QObject>
#include <QString>

namespace fwup {

class FirmwareDownloader : public QObject
{
    Q_OBJECT
public:
    explicit FirmwareDownloader(QObject* parent = nullptr) : QObject(parent) {}

    virtual fwup::SoftwareVersion detectorVersion() const = 0;
    virtual fwup::SoftwareVersion gprVersion() const = 0;
    virtual fwup::SoftwareVersion podVersion() const = 0;
    virtual int expectedTransferSize() const = 0;
    virtual void start() = 0;

    // The file that start() writes; set before start().
    void setTargetFileName(const QString& fileName) { m_targetFileName = fileName; }
    QString targetFileName() const { return m_targetFileName; }

signals:
    void downloadProgress(int percent);
    // Carries only success or failure; a receiver takes the path from targetFileName().
    void finished(bool success);

private:
    QString m_targetFileName;
};

} // namespace fwup
