#pragma once

#include <QDir>
#include <QUrl>

namespace fwup {

// Creates the default components of the three Torvik models and appends each to the registry of
// its interface. Called once at start-up; a second call would register a second set.
// updateServerUrl is not used: the default composition contacts no server. highKeyIds chooses
// the package keys 13, 14, 15 (true) or 10, 11, 12 (false) for the three models.
void registerDefaultComponents(const QDir& dataDirectory, const QUrl* updateServerUrl, bool highKeyIds);

// Empties every component registry. Run before the application object goes, so that no registered
// component still holds timers or other objects that need it.
void releaseRegisteredComponents();

} // namespace fwup
