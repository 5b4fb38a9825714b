#pragma once
// What one running program keeps from one click to the next, built once by
// main() and handed to its window. A test builds its own: nothing here is
// process-wide, so two contexts never share credentials, connections,
// registrations or error boxes.

#include "desktop/CredentialsDialog.h"
#include "desktop/ErrorBox.h"
#include "desktop/Keyring.h"
#include "desktop/SettingsFile.h"
#include "soapclient/ConnectionPool.h"
#include "soapclient/THTTPRIO.h"
#include "soapclient/TransportSettings.h"

#include <memory>
#include <string>

namespace vindral {

class AddressContract;

// Every member has a default, so a test names only what it sets:
// ProgramContext{.program = "Vindral", .settingsPath = path}.
struct ProgramContext {
    // Names the keyring entries and appears in the fixes that settings
    // errors suggest ("Vindral", "Quillet").
    std::string program{};
    // The settings file, read afresh at every click.
    std::string settingsPath{};
    // The address contract over the hosts the last lookup's settings named,
    // kept until a click's settings name others (soap/AddressContract.h);
    // null until the first lookup.
    std::shared_ptr<const AddressContract> addressContract{};
    // Asked for passwords before the settings file; nullptr: no keyring.
    std::shared_ptr<Keyring> keyring{};
    // Asks for credentials when a server or proxy wants them; empty: the
    // modal dialog.
    CredentialsPrompt credentialsPrompt{};
    // What was given there, for this run only.
    RememberedCredentials credentials{};
    // Where error boxes go; empty: the modal message box.
    ErrorBoxSink errorBox{};
    // The connections, TLS sessions and DNS answers that the clicks share;
    // used from the window's thread only.
    std::shared_ptr<ConnectionPool> connections = std::make_shared<ConnectionPool>();
};

// The context of program as it runs on the desktop: the settings file that
// the environment variable envVar names, else the usual place
// (SettingsFile::defaultPath), the Secret Service keyring, and the modal
// dialog and error box.
ProgramContext desktopContext(const std::string& program, const char* envVar);

// One reading of the context's settings file, as a click uses it.
SettingsFile readSettings(const ProgramContext& context);

// A proxy without owner for one click's calls: the transport as settings
// describe it, the context's connections, and its credentials prompt for a
// 401 or 407. The proxy refers to context, which must outlive it.
std::shared_ptr<THTTPRIO> newProxy(ProgramContext& context, const TransportSettings& settings,
                                   const TInvokableClassRegistry& portRegistry = invRegistry(),
                                   const TRemotableTypeRegistry& typeRegistry = remTypeRegistry());

}  // namespace vindral
