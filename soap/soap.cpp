#include "soap/soap.h"

namespace {
TAddressServiceSettings& settingsStore() {
    static TAddressServiceSettings s;
    return s;
}
}  // namespace

void SetAddressServiceSettings(TAddressServiceSettings settings) { settingsStore() = std::move(settings); }
const TAddressServiceSettings& AddressServiceSettings() { return settingsStore(); }

void RegisterAddressContract(TInvokableClassRegistry&, TRemotableTypeRegistry& types,
                             const TAddressServiceSettings& settings) {
    // The port's own registrations come first; they arrive with the port.
    RegisterAddressTypes(types, AddressNamespace(settings.namespaceHost));
}
