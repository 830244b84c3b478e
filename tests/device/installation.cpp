/*
 * Runs one firmware update inside a test and gathers what the updater signals. The signals are
 * connected before performUpdate(), so none is missed, and the event loop then turns until the end
 * or the time limit.
 */
#include "tests/device/installation.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace fwup::test {

QByteArray randomImage(int size)
{
    QByteArray image(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char& byte : image)
        byte = char(generator.bounded(256));
    return image;
}

InstallationResult runInstallation(DetectorUpdater& updater, const DetectorInfo& detector, const QString& location,
                                   const FirmwareCatalogEntry& firmware, int limitMs)
{
    qRegisterMetaType<UpdaterStatus>();
    InstallationResult result;
    QSignalSpy finished(&updater, &DetectorUpdater::finished);
    QElapsedTimer clock;
    qint64 transferStart = -1;
    qint64 transferEnd = -1;
    // The lambda refers to locals of this function, so both ways out have to disconnect it.
    const QMetaObject::Connection progress = QObject::connect(&updater, &DetectorUpdater::updateProgress, &updater, [&](bool determinate, int percent) {
        result.progress.append({determinate, percent});
        if (transferStart < 0)
            transferStart = clock.elapsed();
        transferEnd = clock.elapsed();
    });
    clock.start();
    result.started = updater.performUpdate(detector, location, firmware);
    if (!result.started) {
        QObject::disconnect(progress);
        return result;
    }
    while (finished.isEmpty() && clock.elapsed() < limitMs)
        QTest::qWait(2);
    result.elapsedMs = clock.elapsed();
    // Without a progress report both marks stay at -1 and the time is 0.
    result.transferMs = transferStart < 0 ? 0 : transferEnd - transferStart;
    QTest::qWait(50);
    QObject::disconnect(progress);
    result.finishedSignals = finished.size();
    // After a timeout there is no signal to read, and the status stays STATUS_FAILED.
    if (!finished.isEmpty())
        result.status = finished.first().first().value<UpdaterStatus>();
    return result;
}

} // namespace fwup::test
