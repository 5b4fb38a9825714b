#pragma once
// The address contract as a program keeps it from one click to the next:
// registered over the hosts one reading of the settings names, and kept for
// as long as the settings name the same hosts.

#include "soap/soap.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <memory>
#include <string>

namespace vindral {

class AddressContract {
public:
    // Registers the contract over settings' namespace and service hosts
    // (registerAddressContract).
    explicit AddressContract(const AddressServiceSettings& settings);
    AddressContract(const AddressContract&) = delete;
    AddressContract& operator=(const AddressContract&) = delete;

    // True when a registration over settings would be this one: they name
    // the same namespace host and service host. The other settings (port,
    // certificates, time-outs) shape no registration.
    bool registeredFor(const AddressServiceSettings& settings) const;

    const TInvokableClassRegistry& inv() const { return inv_; }
    const TRemotableTypeRegistry& types() const { return types_; }

private:
    std::string namespaceHost_, serviceHost_;
    TInvokableClassRegistry inv_;
    TRemotableTypeRegistry types_;
};

// The contract for settings: kept when it was registered for them, else a
// new one over them, which kept then holds. A proxy made over a contract
// refers to its registries: hold the returned reference while it lives.
std::shared_ptr<const AddressContract> keptAddressContract(std::shared_ptr<const AddressContract>& kept,
                                                           const AddressServiceSettings& settings);

}  // namespace vindral
