#include "postcode/VindralSettings.h"

#include "desktop/TransportSettingsReader.h"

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
    AddressServiceSettings address = addressServiceSettingsFrom(file);
    return {std::move(file), std::move(address)};
}

std::string AddressServiceUser(const SettingsFile& file) { return file.require("AddressServiceUser"); }

std::string addressServicePassword(const SettingsFile& file) { return file.password("AddressServicePassword"); }

}  // namespace vindral
