/*
 * Keeps one settings path and one keyring for the whole process. LoadVindralSettings stores both
 * and makes the start-up read; ReadVindralSettings opens the file again with the stored pair at
 * each call. Both get the address settings through AddressServiceSettingsFrom, so the same checks
 * apply.
 */
#include "postcode/VindralSettings.h"

#include "desktop/TransportSettings.h"
#include "soapclient/Exceptions.h"

#include <utility>

namespace {

struct TSource {
    std::string path = TSettingsFile::DefaultPath("Vindral", "VINDRAL_CONFIG");
    std::shared_ptr<IKeyring> keyring;
};

TSource& source() {
    static TSource s;
    return s;
}

}  // namespace

TAddressServiceSettings AddressServiceSettingsFrom(const TSettingsFile& f) {
    TAddressServiceSettings s;
    s.serviceHost = f.value("AddressServiceHost");
    s.namespaceHost = f.value("AddressNamespaceHost");
    s.servicePort = f.integer("AddressServicePort", 443, 1, 65535);
    ReadTransportSettings(f, s);
    return s;
}

void LoadVindralSettings(const std::string& path, std::shared_ptr<IKeyring> keyring) {
    TSource& s = source();
    s.path = path.empty() ? TSettingsFile::DefaultPath("Vindral", "VINDRAL_CONFIG") : path;
    s.keyring = std::move(keyring);
    // Assigned only when the whole read succeeds; after an ESettingsError it holds its defaults
    // and the path.
    TAddressServiceSettings address;
    try {
        // This read takes no login, so it gets no keyring.
        address = AddressServiceSettingsFrom(TSettingsFile("Vindral", s.path, nullptr));
    } catch (const ESettingsError&) {
        // The window opens all the same; each lookup reads the file again and
        // reports what is wrong then.
        address.source = s.path;
    }
    SetAddressServiceSettings(std::move(address));
}

TVindralSettings ReadVindralSettings() {
    TSettingsFile file("Vindral", source().path, source().keyring);
    // Must come before the return, which moves file away.
    TAddressServiceSettings address = AddressServiceSettingsFrom(file);
    return {std::move(file), std::move(address)};
}

std::string AddressServiceUser(const TSettingsFile& file) { return file.require("AddressServiceUser"); }

std::string AddressServicePassword(const TSettingsFile& file) { return file.password("AddressServicePassword"); }
