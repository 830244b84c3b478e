#pragma once

#include <map>
#include <stdexcept>
#include <string>

namespace bvsw::logging {

class Formatter;
class Sink;

// What createSink passes unchanged to the two factories it uses.
using FactoryArgument = std::string;

class UnknownSinkException : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

class UnknownFormatterException : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

namespace detail {

// A factory registers itself under its name while it exists; a later factory of the same name
// takes the name over.
class ManagedSinkFactory
{
public:
    virtual Sink* create(const FactoryArgument& argument) = 0;
    virtual ~ManagedSinkFactory();
    ManagedSinkFactory(const ManagedSinkFactory&) = delete;
    ManagedSinkFactory& operator=(const ManagedSinkFactory&) = delete;

protected:
    explicit ManagedSinkFactory(const std::string& name);
};

class ManagedFormatterFactory
{
public:
    virtual Formatter* create(const FactoryArgument& argument) = 0;
    virtual ~ManagedFormatterFactory();
    ManagedFormatterFactory(const ManagedFormatterFactory&) = delete;
    ManagedFormatterFactory& operator=(const ManagedFormatterFactory&) = delete;

protected:
    explicit ManagedFormatterFactory(const std::string& name);
};

} // namespace detail

std::map<std::string, detail::ManagedSinkFactory*>& sinkFactories();
std::map<std::string, detail::ManagedFormatterFactory*>& formatterFactories();

// Creates a formatter and a sink by factory name, connects them and registers the formatter.
// Both live until the process ends; the library frees them at exit. Unknown names throw before anything is created.
void createSink(const std::string& formatterName, const FactoryArgument& formatterArgument,
                const std::string& sinkName, const FactoryArgument& sinkArgument);

} // namespace bvsw::logging
