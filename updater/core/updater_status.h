#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace fwup {

// Result of a detector updater, carried by DetectorUpdater::finished.
enum UpdaterStatus : quint8 {
    STATUS_COMPLETE = 0,
    // The detector, identified by a guess, is another model: find it again and go on.
    STATUS_INCOMPLETE = 1,
    STATUS_FAILED = 2,
};

} // namespace fwup

Q_DECLARE_METATYPE(fwup::UpdaterStatus)
