#include "postcode/VindralSettings.h"

#include "desktop/TransportSettingsReader.h"
#include "soap/AddressContract.h"

#include <utility>

namespace vindral {

ProgramContext vindralContext() {
    ProgramContext context = desktopContext("Vindral", "VINDRAL_CONFIG");
    context.endpointSettings = {"AddressServiceHost", "AddressServicePort"};
    return context;
}

AddressServiceSettings addressServiceSettingsFrom(const SettingsFile& f) {
    AddressServiceSettings s;
    s.serviceHost = f.value("AddressServiceHost");
    s.namespaceHost = f.value("AddressNamespaceHost");
    s.servicePort = f.integer("AddressServicePort", 443, 1, 65535);
    readTransportSettings(f, s);
    s.source = f.path();
    return s;
}

VindralSettings readVindralSettings(const ProgramContext& context) {
    SettingsFile file = readSettings(context);
    // Taken out before the return moves file away; the other way round it would be read from a
    // moved-from object.
    AddressServiceSettings address = addressServiceSettingsFrom(file);
    return {std::move(file), std::move(address)};
}

VindralSettings clickSettings(const ProgramContext& context) {
    VindralSettings settings = readVindralSettings(context);
    if (!settings.file.exists()) settings.file.require("AddressServiceHost");
    return settings;
}

std::shared_ptr<QuorviaPortType> clickAddressPort(ProgramContext& context, const VindralSettings& settings,
                                                  bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
    std::shared_ptr<const AddressContract> contract = keptAddressContract(context.addressContract, settings.address);
    const TInvokableClassRegistry& inv = contract->inv();
    const TRemotableTypeRegistry& types = contract->types();
    std::shared_ptr<THTTPRIO> made;
    if (!proxy) {
        made = newProxy(context, settings.address, inv, types);
        proxy = made.get();
    }
    std::shared_ptr<QuorviaPortType> port = GetAddressPort(settings.address, inv, types, viaWsdl, location, proxy);
    // A proxy refers to the registries it was made over: the port and every
    // interface cast from it share one owner that holds the contract as
    // well, released after the port.
    struct Kept {
        std::shared_ptr<const AddressContract> contract;
        std::shared_ptr<QuorviaPortType> port;
    };
    auto kept = std::make_shared<Kept>(Kept{std::move(contract), port});
    return std::shared_ptr<QuorviaPortType>(kept, port.get());
}

AddressPortSource vindralAddressPorts(ProgramContext& context) {
    return [&context](bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
        return clickAddressPort(context, clickSettings(context), viaWsdl, location, proxy);
    };
}

std::string AddressServiceUser(const SettingsFile& file) { return file.require("AddressServiceUser"); }

std::string addressServicePassword(const SettingsFile& file) { return file.password("AddressServicePassword"); }

}  // namespace vindral
