// What the application registers during static initialisation, before qMain runs. Linked into
// the executable as an object library, so the linker cannot drop it.

#include "bvsw/bvbv3/key_issue_factories.h"
#include "updater/app/default_components.h"
#include "updater/app/message_handler.h"
#include "updater/core/application_configuration.h"
#include "updater/core/registry.h"

namespace {

// The one start-up initialiser: the default composition.
void initialiseDefaultComponents(const fwup::ApplicationConfiguration& configuration)
{
    fwup::registerDefaultComponents(configuration.dataDirectory, &configuration.updateServerUrl,
                                    configuration.highKeyIds);
}

struct StaticRegistrations
{
    StaticRegistrations()
    {
        // The log outputs exist before anything can log through the message handler.
        fwup::logFile();
        fwup::stdoutFile();
        bvsw::bvbv3::registerKeyIssueFactories();
        fwup::registerInitialiser(initialiseDefaultComponents);
    }
};

const StaticRegistrations registrations;

} // namespace
