#pragma once
// Vindral's settings, from VINDRAL_CONFIG or
// $XDG_CONFIG_HOME/Vindral/Vindral.conf. The file is read afresh for every
// lookup, so a fix the user makes counts at the next click; start-up reads
// it once more for the contract's registration and never fails on it.

#include "desktop/TKeyring.h"
#include "desktop/TSettingsFile.h"
#include "soap/soap.h"

#include <memory>
#include <string>

// Names the settings file (path empty: the usual place) and the keyring that
// later reads use, reads the file and fills the address service settings
// (SetAddressServiceSettings) for the start-up registration. Never throws:
// what is missing or unusable is reported by the first click that needs it.
void LoadVindralSettings(const std::string& path = {},
                         std::shared_ptr<IKeyring> keyring = SecretServiceKeyring());

// One reading of the settings file, as a lookup uses it.
struct TVindralSettings {
    TSettingsFile file;               // the login is read from here when needed
    TAddressServiceSettings address;  // where the address service is
};

// Reads the file named by the last LoadVindralSettings now. Throws
// ESettingsError naming the setting (or line) and the file for a value that
// cannot be used; a missing host or login is left for the step that needs it.
TVindralSettings ReadVindralSettings();

// The address service settings that file holds; throws ESettingsError for
// the first value that cannot be used.
TAddressServiceSettings AddressServiceSettingsFrom(const TSettingsFile& file);

// The address service's login from one reading of the file. Each throws
// ESettingsError naming the key and the file when it is missing or when the
// password may not be taken from the file.
std::string AddressServiceUser(const TSettingsFile& file);
std::string AddressServicePassword(const TSettingsFile& file);
