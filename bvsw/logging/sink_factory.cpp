/*
 * Keeps two process-wide tables that map names to factories and builds sinks and formatters
 * through them. Constructing a factory enters it in its table, and destroying it takes it out
 * again, so the tables hold plain pointers and own nothing. createSink needs both factories
 * registered before it is called; it then hands the connected pair to a static store. Nothing here
 * takes a lock.
 */
#include "bvsw/logging/sink_factory.h"

#include "bvsw/logging/formatter.h"

#include <memory>
#include <vector>

namespace bvsw::logging {

namespace {

// Removes the first entry (in name order) that points to the factory.
template <typename Factory>
void removeFactory(std::map<std::string, Factory*>& factories, const Factory* factory)
{
    // The search goes by pointer because a name may have been taken over. If A and then B register
    // as "x", the table holds only B: destroying A finds nothing and leaves B in place, while
    // destroying B removes "x" without bringing A back.
    for (auto entry = factories.begin(); entry != factories.end(); ++entry) {
        if (entry->second == factory) {
            factories.erase(entry);
            return;
        }
    }
}

// Owns what createSink made, so that it goes at process exit: the formatters first, then the sinks.
struct CreatedObjects
{
    // Members are destroyed in reverse order of declaration. The sinks must stay declared first,
    // since the formatters were given plain pointers to them.
    std::vector<std::unique_ptr<Sink>> sinks;
    std::vector<std::unique_ptr<Formatter>> formatters;
};

CreatedObjects& createdObjects()
{
    static CreatedObjects objects;
    return objects;
}

} // namespace

std::map<std::string, detail::ManagedSinkFactory*>& sinkFactories()
{
    // Built on the first call, so a factory that is a static object in another source file can
    // register whatever the initialisation order.
    static std::map<std::string, detail::ManagedSinkFactory*> factories;
    return factories;
}

std::map<std::string, detail::ManagedFormatterFactory*>& formatterFactories()
{
    static std::map<std::string, detail::ManagedFormatterFactory*> factories;
    return factories;
}

namespace detail {

ManagedSinkFactory::ManagedSinkFactory(const std::string& name)
{
    sinkFactories()[name] = this;
}

ManagedSinkFactory::~ManagedSinkFactory()
{
    removeFactory(sinkFactories(), this);
}

ManagedFormatterFactory::ManagedFormatterFactory(const std::string& name)
{
    formatterFactories()[name] = this;
}

ManagedFormatterFactory::~ManagedFormatterFactory()
{
    removeFactory(formatterFactories(), this);
}

} // namespace detail

void createSink(const std::string& formatterName, const FactoryArgument& formatterArgument,
                const std::string& sinkName, const FactoryArgument& sinkArgument)
{
    const auto formatterFactory = formatterFactories().find(formatterName);
    if (formatterFactory == formatterFactories().end())
        throw UnknownFormatterException(formatterName);
    const auto sinkFactory = sinkFactories().find(sinkName);
    if (sinkFactory == sinkFactories().end())
        throw UnknownSinkException(sinkName);

    // Until the store takes them over, the unique_ptrs hold both objects, so the formatter is
    // freed if making the sink throws.
    std::unique_ptr<Formatter> formatter(formatterFactory->second->create(formatterArgument));
    std::unique_ptr<Sink> sink(sinkFactory->second->create(sinkArgument));
    formatter->addSink(sink.get());
    // Registering first makes the formatter registry outlive the objects kept below.
    registerFormatter(formatter.get());
    createdObjects().sinks.push_back(std::move(sink));
    createdObjects().formatters.push_back(std::move(formatter));
}

} // namespace bvsw::logging
