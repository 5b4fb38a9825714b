#include "postcode/VindralSettings.h"

#include "desktop/TransportSettings.h"
#include "soapclient/Exceptions.h"

#include <utility>

namespace vindral {

namespace {

struct Source {
    std::string path = SettingsFile::defaultPath("Vindral", "VINDRAL_CONFIG");
    std::shared_ptr<Keyring> keyring;
};

Source& source() {
    static Source s;
    return s;
}

}  // namespace

AddressServiceSettings addressServiceSettingsFrom(const SettingsFile& f) {
    AddressServiceSettings s;
    s.serviceHost = f.value("AddressServiceHost");
    s.namespaceHost = f.value("AddressNamespaceHost");
    s.servicePort = f.integer("AddressServicePort", 443, 1, 65535);
    readTransportSettings(f, s);
    return s;
}

void loadVindralSettings(const std::string& path, std::shared_ptr<Keyring> keyring) {
    Source& s = source();
    s.path = path.empty() ? SettingsFile::defaultPath("Vindral", "VINDRAL_CONFIG") : path;
    s.keyring = std::move(keyring);
    AddressServiceSettings address;
    try {
        address = addressServiceSettingsFrom(SettingsFile("Vindral", s.path, nullptr));
    } catch (const SettingsError&) {
        // The window opens all the same; each lookup reads the file again and
        // reports what is wrong then.
        address.source = s.path;
    }
    setAddressServiceSettings(std::move(address));
}

VindralSettings readVindralSettings() {
    SettingsFile file("Vindral", source().path, source().keyring);
    AddressServiceSettings address = addressServiceSettingsFrom(file);
    return {std::move(file), std::move(address)};
}

std::string AddressServiceUser(const SettingsFile& file) { return file.require("AddressServiceUser"); }

std::string addressServicePassword(const SettingsFile& file) { return file.password("AddressServicePassword"); }

}  // namespace vindral
