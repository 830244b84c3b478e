#pragma once

#include <QDir>
#include <QLockFile>

#include <memory>

namespace fwup {

// One running instance per data directory: takes the lock file "instance.lock" there, or gives
// null and says why in a warning (otherInstanceRunning when another instance holds it). A lock
// left by an instance that crashed names a process that is gone and is taken over, as is one
// that names no process and that no running instance holds (left empty by a crash or power cut
// while it was made); a live instance's lock never goes stale with age.
std::unique_ptr<QLockFile> lockDataDirectory(const QDir& dataDirectory, bool& otherInstanceRunning);

} // namespace fwup
