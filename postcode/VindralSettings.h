#pragma once
// Vindral's settings: read once at start-up from VINDRAL_CONFIG or
// $XDG_CONFIG_HOME/Vindral/Vindral.conf. The address service's place goes
// into the address contract's settings; the login is read when a lookup
// needs it, so a missing one fails that click, not the start.

#include "desktop/TKeyring.h"
#include "desktop/TSettingsFile.h"

#include <memory>
#include <string>

// Reads Vindral's settings file (path empty: the usual place) and fills the
// address service settings (SetAddressServiceSettings). Never throws: what
// is missing or unusable is reported by the first click that needs it.
void LoadVindralSettings(const std::string& path = {},
                         std::shared_ptr<IKeyring> keyring = SecretServiceKeyring());

// The settings file loaded last (an empty one at the usual place before any
// load).
const TSettingsFile& VindralSettings();

// The address service's login. Each throws ESettingsError naming the key and
// the file when it is missing, when the password may not be taken from the
// file, or when another setting of the file was unusable at load.
std::string AddressServiceUser();
std::string AddressServicePassword();
