#pragma once
// Vindral's settings, from the file its context names (VINDRAL_CONFIG or
// $XDG_CONFIG_HOME/Vindral/Vindral.conf). The file is read afresh for every
// lookup, so a fix the user makes counts at the next click.

#include "desktop/ProgramContext.h"
#include "desktop/SettingsFile.h"
#include "soap/soap.h"

#include <memory>
#include <string>

namespace vindral {

// Vindral's context on the desktop.
ProgramContext vindralContext();

// One reading of the settings file, as a lookup uses it.
struct VindralSettings {
    SettingsFile file;               // the login is read from here when needed
    AddressServiceSettings address;  // where the address service is
};

// Reads the file that context names now. Throws SettingsError naming the
// setting (or line) and the file for a value that cannot be used; a missing
// host or login is left for the step that needs it.
VindralSettings readVindralSettings(const ProgramContext& context);

// The settings of a click: readVindralSettings, except that without a
// settings file nothing else can be right, so its absence is what the click
// says (SettingsError).
VindralSettings clickSettings(const ProgramContext& context);

// The address port as a click makes it (GetAddressPort's arguments): over
// the context's contract for the settings' hosts (registered anew when a host
// changed since the last click) and, without a proxy of the caller's, on a
// new proxy of the context's (newProxy). The port keeps that contract's
// registries alive for as long as it lives; context must outlive it.
std::shared_ptr<QuorviaPortType> clickAddressPort(ProgramContext& context, const VindralSettings& settings,
                                                  bool viaWsdl, const std::string& location, THTTPRIO* proxy);

// What main() hands to setAddressPortSource: GetAddressPort without
// settings then reads the settings and makes its port as a click does.
AddressPortSource vindralAddressPorts(ProgramContext& context);

// The address service settings that file holds; throws SettingsError for
// the first value that cannot be used.
AddressServiceSettings addressServiceSettingsFrom(const SettingsFile& file);

// The address service's login from one reading of the file. Each throws
// SettingsError naming the key and the file when it is missing or when the
// password may not be taken from the file.
// NOLINTNEXTLINE(readability-identifier-naming): named as its setting
std::string AddressServiceUser(const SettingsFile& file);
std::string addressServicePassword(const SettingsFile& file);

}  // namespace vindral
