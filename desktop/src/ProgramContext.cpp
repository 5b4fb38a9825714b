#include "desktop/ProgramContext.h"

namespace vindral {

ProgramContext desktopContext(const std::string& program, const char* envVar) {
    ProgramContext context;
    context.program = program;
    context.settingsPath = SettingsFile::defaultPath(program, envVar);
    context.keyring = secretServiceKeyring();
    std::string traceVariable;
    for (const char c : program) traceVariable += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    context.trace = ExchangeTrace::fromEnvironment((traceVariable + "_TRACE").c_str());
    return context;
}

void traceSecret(const ProgramContext& context, const std::string& value, std::size_t keepLast) {
    if (context.trace) context.trace->addSecret(value, keepLast);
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
    options.proxyLookup = context.proxyLookup;
    options.trace = context.trace;
    options.interactiveHandler = [&context](const HTTPChallenge& challenge, HTTPTransportOptions& asked) {
        return context.credentials.answer(challenge, asked, context.credentialsPrompt);
    };
    return proxy;
}

}  // namespace vindral
