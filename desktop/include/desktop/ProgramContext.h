#pragma once
// What one running program keeps from one click to the next, built once by
// main() and handed to its window. A test builds its own: nothing here is
// process-wide, so two contexts never share credentials, connections,
// registrations or error boxes.

#include "desktop/CredentialsDialog.h"
#include "desktop/DesktopProxies.h"
#include "desktop/ErrorBox.h"
#include "desktop/FailureAdvice.h"
#include "desktop/Keyring.h"
#include "desktop/SettingsFile.h"
#include "soapclient/ConnectionPool.h"
#include "soapclient/ExchangeTrace.h"
#include "soapclient/ProxyResolver.h"
#include "soapclient/THTTPRIO.h"
#include "soapclient/TransportSettings.h"

#include <memory>
#include <string>

class QWidget;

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
    // Asked for a call's proxies when no proxy variable names them;
    // nullptr: direct.
    std::shared_ptr<DesktopProxies> proxies{};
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
    // The settings that name the service's endpoint, for the advice under
    // a failure ("AddressServiceHost", ...); empty: described in general.
    EndpointSettingNames endpointSettings{};
    // The trace of every exchange (VINDRAL_TRACE); nullptr: none.
    std::shared_ptr<ExchangeTrace> trace{};
};

// Tells the trace, if any, a secret of this click that it must mask.
void traceSecret(const ProgramContext& context, const std::string& value, std::size_t keepLast = 0);

// The context of program as it runs on the desktop: the settings file that
// the environment variable envVar names, else the usual place
// (SettingsFile::defaultPath), the Secret Service keyring, GIO's proxy
// resolver, the modal dialog and error box, and the trace that
// <PROGRAM>_TRACE names.
ProgramContext desktopContext(const std::string& program, const char* envVar);

// Readies what the context's clicks will need (the transport's library, the
// proxy resolver) once window has been painted for the first time, without
// holding up that paint or the program's end.
void prepareOnceShown(QWidget& window, ProgramContext& context);

// One reading of the context's settings file, as a click uses it.
SettingsFile readSettings(const ProgramContext& context);

// A proxy without owner for one click's calls: the transport as settings
// describe it, the context's connections, and its credentials prompt for a
// 401 or 407. The proxy refers to context, which must outlive it.
std::shared_ptr<THTTPRIO> newProxy(ProgramContext& context, const TransportSettings& settings,
                                   const TInvokableClassRegistry& portRegistry = invRegistry(),
                                   const TRemotableTypeRegistry& typeRegistry = remTypeRegistry());

}  // namespace vindral
