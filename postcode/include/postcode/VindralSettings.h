#pragma once
// Vindral's settings, from VINDRAL_CONFIG or
// $XDG_CONFIG_HOME/Vindral/Vindral.conf. The file is read afresh for every
// lookup, so a fix the user makes counts at the next click; start-up reads
// it once more for the contract's registration and never fails on it.

#include "desktop/Keyring.h"
#include "desktop/SettingsFile.h"
#include "soap/soap.h"

#include <memory>
#include <string>

namespace vindral {

// Names the settings file (path empty: the usual place) and the keyring that
// later reads use, reads the file and fills the address service settings
// (setAddressServiceSettings) for the start-up registration. Never throws:
// what is missing or unusable is reported by the first click that needs it.
void loadVindralSettings(const std::string& path = {}, std::shared_ptr<Keyring> keyring = secretServiceKeyring());

// One reading of the settings file, as a lookup uses it.
struct VindralSettings {
    SettingsFile file;               // the login is read from here when needed
    AddressServiceSettings address;  // where the address service is
};

// Reads the file named by the last loadVindralSettings now. Throws
// SettingsError naming the setting (or line) and the file for a value that
// cannot be used; a missing host or login is left for the step that needs it.
VindralSettings readVindralSettings();

// The address service settings that file holds; throws SettingsError for
// the first value that cannot be used.
AddressServiceSettings addressServiceSettingsFrom(const SettingsFile& file);

// The address service's login from one reading of the file. Each throws
// SettingsError naming the key and the file when it is missing or when the
// password may not be taken from the file.
std::string AddressServiceUser(const SettingsFile& file);
std::string addressServicePassword(const SettingsFile& file);

}  // namespace vindral
