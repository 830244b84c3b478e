#pragma once

#include <QString>

namespace fwup {

// The detector record file ("harrowel_index.json") remembers, per serial number, the model seen
// the last time a detector ran its application, so that a detector in its bootloader can still be
// given the firmware of its model.

// The "detectorType" text recorded for the serial number; empty when there is none or the file
// cannot be used.
QString lookupDetectorRecord(const QString& recordFilePath, const QString& serialNumber);

// Inserts or updates the record of the serial number and rewrites the file. An existing file that
// cannot be read or does not hold a JSON array is renamed aside (".damaged", ".damaged-1", ...)
// with a warning, so that the models of the detectors it knows are never lost, and a fresh file
// is written. False when such a file could not be renamed (it is then left as it is), and when
// the write fails.
bool storeDetectorRecord(const QString& recordFilePath, const QString& serialNumber,
                         const QString& userVerificationCode, const QString& detectorType);

} // namespace fwup
