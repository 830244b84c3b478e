#pragma once

#include <QString>

#include <memory>

namespace fwup {

// One endpoint and one frame codec, both owned; defined with the detector link.
struct ConnectionMechanism;

class ConnectionMechanismFactory
{
public:
    virtual ~ConnectionMechanismFactory() = default;
    // Null when the location is not this factory's kind.
    virtual std::unique_ptr<ConnectionMechanism> create(const QString& location) = 0;
};

} // namespace fwup
