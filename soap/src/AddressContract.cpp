#include "soap/AddressContract.h"

namespace vindral {

AddressContract::AddressContract(const AddressServiceSettings& settings)
    : namespaceHost_(settings.namespaceHost), serviceHost_(settings.serviceHost) {
    registerAddressContract(inv_, types_, settings);
}

bool AddressContract::registeredFor(const AddressServiceSettings& settings) const {
    return settings.namespaceHost == namespaceHost_ && settings.serviceHost == serviceHost_;
}

std::shared_ptr<const AddressContract> keptAddressContract(std::shared_ptr<const AddressContract>& kept,
                                                           const AddressServiceSettings& settings) {
    if (!kept || !kept->registeredFor(settings)) kept = std::make_shared<const AddressContract>(settings);
    return kept;
}

}  // namespace vindral
