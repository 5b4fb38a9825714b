#pragma once
// What the service test program reads from its settings file.

#include "desktop/SettingsFile.h"
#include "verzaanvraag/verzaanvraag.h"

#include <string>

namespace vindral {

struct QuilletSettings {
    ApplicationServiceSettings application;
    std::string serviceId;  // TestServiceId, sent as pcServiceId
    std::string password;   // TestPassword, sent as pcWachtwoord; never shown
};

// Reads the settings of a click. ApplicationServiceHost is required;
// TestServiceId defaults to "ZarnDealer", TestPassword (keyring first, then a
// private file) to empty, ApplicationServicePort to 8080. Throws
// SettingsError naming the key and the file.
QuilletSettings readQuilletSettings(const SettingsFile& file);

}  // namespace vindral
