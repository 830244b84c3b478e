#pragma once

#include "bvsw/protocol/codec.h"
#include "bvsw/protocol/endpoint.h"
#include "updater/core/connection_mechanism_factory.h"

#include <memory>

namespace fwup {

// The transport and frame codec of one device connection. Destruction deletes the codec,
// then the endpoint (which closes the device).
struct ConnectionMechanism
{
    std::unique_ptr<bvsw::fennox::Endpoint> endpoint;
    std::unique_ptr<bvsw::fennox::Codec> codec;
};

} // namespace fwup
