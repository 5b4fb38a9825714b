/*
 * Puts together what a desktop program needs to reach its server: where its settings live, the
 * keyring for its passwords, and proxies that share the context's connections and credentials.
 */
#include "desktop/ProgramContext.h"

namespace vindral {

ProgramContext desktopContext(const std::string& program, const char* envVar) {
    ProgramContext context;
    context.program = program;
    context.settingsPath = SettingsFile::defaultPath(program, envVar);
    context.keyring = secretServiceKeyring();
    return context;
}

SettingsFile readSettings(const ProgramContext& context) {
    return SettingsFile(context.program, context.settingsPath, context.keyring);
}

std::shared_ptr<THTTPRIO> newProxy(ProgramContext& context, const TransportSettings& settings,
                                   const TInvokableClassRegistry& portRegistry,
                                   const TRemotableTypeRegistry& typeRegistry) {
    std::shared_ptr<THTTPRIO> proxy = THTTPRIO::create(portRegistry, typeRegistry);
    HTTPTransportOptions& options = proxy->transportOptions();
    applyTransportSettings(settings, options);
    options.connections = context.connections;
    // The handler keeps a reference to the context, not a copy, so the context must stay alive and
    // in place for as long as the proxy may meet a challenge.
    options.interactiveHandler = [&context](const HTTPChallenge& challenge, HTTPTransportOptions& asked) {
        return context.credentials.answer(challenge, asked, context.credentialsPrompt);
    };
    return proxy;
}

}  // namespace vindral
