#include "postcode/VindralSettings.h"

#include "desktop/TransportSettings.h"
#include "soap/soap.h"
#include "soapclient/Exceptions.h"

#include <optional>
#include <utility>

namespace {

struct TLoaded {
    TSettingsFile file;
    // The first unusable setting found at load, raised by the first lookup.
    std::optional<std::string> problem;
};

TLoaded& loaded() {
    static TLoaded l{TSettingsFile("Vindral", TSettingsFile::DefaultPath("Vindral", "VINDRAL_CONFIG"), nullptr),
                     std::nullopt};
    return l;
}

void throwLoadProblem() {
    if (const auto& problem = loaded().problem) throw ESettingsError(*problem);
}

}  // namespace

void LoadVindralSettings(const std::string& path, std::shared_ptr<IKeyring> keyring) {
    TLoaded& l = loaded();
    l.file = TSettingsFile("Vindral", path.empty() ? TSettingsFile::DefaultPath("Vindral", "VINDRAL_CONFIG") : path,
                           std::move(keyring));
    l.problem.reset();

    const TSettingsFile& f = l.file;
    TAddressServiceSettings s;
    s.source = f.path();
    // Each setting on its own, so one bad value does not hide the others.
    auto read = [&](auto&& get) {
        try {
            get();
        } catch (const ESettingsError& e) {
            if (!l.problem) l.problem = e.what();
        }
    };
    read([&] { s.serviceHost = f.value("AddressServiceHost"); });
    read([&] { s.namespaceHost = f.value("AddressNamespaceHost"); });
    read([&] { s.servicePort = f.integer("AddressServicePort", 443, 1, 65535); });
    read([&] { s.caFile = ReadCACertificates(f); });
    read([&] { s.connectTimeoutSeconds = f.integer("ConnectTimeoutSeconds", 30, 1, 3600); });
    read([&] { s.stallTimeoutSeconds = f.integer("StallTimeoutSeconds", 60, 1, 3600); });
    read([&] { s.callTimeoutSeconds = f.integer("CallTimeoutSeconds", 300, 1, 86400); });
    read([&] { s.maxResponseMegabytes = f.integer("MaxResponseMegabytes", 100, 1, 4096); });
    SetAddressServiceSettings(std::move(s));
}

const TSettingsFile& VindralSettings() { return loaded().file; }

std::string AddressServiceUser() {
    throwLoadProblem();
    return loaded().file.require("AddressServiceUser");
}

std::string AddressServicePassword() {
    throwLoadProblem();
    return loaded().file.password("AddressServicePassword");
}
