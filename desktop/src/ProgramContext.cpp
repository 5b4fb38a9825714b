#include "desktop/ProgramContext.h"

#include "desktop/RunningProgram.h"
#include "soapclient/TransportLibrary.h"

namespace vindral {

ProgramContext desktopContext(const std::string& program, const char* envVar) {
    ProgramContext context;
    context.program = program;
    context.settingsPath = SettingsFile::defaultPath(program, envVar);
    context.keyring = secretServiceKeyring(context.connections);
    context.proxies = gioProxies();
    std::string traceVariable;
    for (const char c : program) traceVariable += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    context.trace = ExchangeTrace::fromEnvironment((traceVariable + "_TRACE").c_str());
    return context;
}

void traceSecret(const ProgramContext& context, const std::string& value, std::size_t keepLast) {
    if (context.trace) context.trace->addSecret(value, keepLast);
}

void prepareOnceShown(QWidget& window, ProgramContext& context) {
    // After the icon, which the title bar shows.
    constexpr int kDelayMs = 200;
    afterFirstExpose(window, kDelayMs, [proxies = context.proxies] {
        // libcurl and its TLS stack, some milliseconds of loading that a
        // first click would wait for, here on this thread: one that loads
        // them elsewhere could still run the TLS library's initialisation
        // while a closed window's exit runs its clean-up. Before the
        // resolver's own loading starts, which would hold the loader.
        loadTransportLibrary();
        if (proxies) proxies->prepare();
    });
}

SettingsFile readSettings(const ProgramContext& context) {
    return SettingsFile(context.program, context.settingsPath, context.keyring);
}

std::shared_ptr<THTTPRIO> newProxy(ProgramContext& context, const TransportSettings& settings,
                                   const TInvokableClassRegistry& portRegistry,
                                   const TRemotableTypeRegistry& typeRegistry) {
    std::shared_ptr<THTTPRIO> proxy = THTTPRIO::create(portRegistry, typeRegistry);
    HTTPTransportOptions& options = proxy->transportOptions();
    options.transport = settings;
    options.connections = context.connections;
    options.proxyLookup = proxyLookupOf(context.proxies);
    options.trace = context.trace;
    options.interactiveHandler = [&context](const HTTPChallenge& challenge, HTTPTransportOptions& asked) {
        return context.credentials.answer(challenge, asked, context.credentialsPrompt);
    };
    return proxy;
}

}  // namespace vindral
