#pragma once
// The proxy behind a port that a factory returned, for tests that look at
// how the factory configured it.

#include "soapclient/THTTPRIO.h"

#include <memory>
#include <stdexcept>

namespace vindral {

template <class Port>
THTTPRIO& proxyOf(const std::shared_ptr<Port>& port) {
    auto stub = std::dynamic_pointer_cast<InvokableStub>(port);
    if (!stub) throw std::logic_error("port is not a stub");
    return stub->rio();
}

}  // namespace vindral
