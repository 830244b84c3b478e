#pragma once

#include "updater/core/connection_mechanism_factory.h"

namespace fwup {

// Turns an "SRL" location into an open serial-port endpoint with the frame codec that the
// product id speaks.
class SerialConnectionMechanismFactory : public ConnectionMechanismFactory
{
public:
    std::unique_ptr<ConnectionMechanism> create(const QString& location) override;
};

} // namespace fwup
