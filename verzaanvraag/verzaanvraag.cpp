/*
 * Holds the client side of the application port: the stub behind its operations, the store for
 * default settings, the building of addresses, the registration and the two forms of
 * GetApplicationPort. The contract is registered once, after which GetApplicationPort binds a port
 * to a new or borrowed proxy and gives that proxy its address. Stub methods, their indexes and the
 * operation table all expand from one list, which keeps them in step.
 */
#include "verzaanvraag/verzaanvraag.h"

#include "soapclient/Exceptions.h"
#include "soapclient/HostName.h"

#include <utility>

namespace {

// Inherits the constructors of TInvokableStub and adds no state of its own; being final, it is not
// meant as a base.
class verzaanvraagObjStub final : public verzaanvraagObj, public TInvokableStub {
public:
    using TInvokableStub::TInvokableStub;

private:
    // Numbers the operations in list order, from 0 for getberichten to 5 for gettariefgroep,
    // matching their places in operationTable().
    enum Op : std::size_t { VERZAANVRAAG_OPERATIONS(PORT_OPERATION_INDEX) };

public:
    VERZAANVRAAG_OPERATIONS(PORT_STUB_METHOD)
};

std::vector<TOperationInfo> operationTable() { return {VERZAANVRAAG_OPERATIONS(PORT_OPERATION_INFO)}; }

// Built on first use, so it is ready even for a caller that runs during static initialisation.
// Nothing locks it: set it before other threads read it.
TApplicationServiceSettings& settingsStore() {
    static TApplicationServiceSettings s;
    return s;
}

[[noreturn]] void missingSetting(const char* key, const TApplicationServiceSettings& settings) {
    std::string message = std::string("The setting ") + key + " is missing";
    if (!settings.source.empty()) message += " in " + settings.source;
    throw ESettingsError(message);
}

}  // namespace

// Replaces the whole record, so a reference obtained earlier from ApplicationServiceSettings()
// shows the new values.
void SetApplicationServiceSettings(TApplicationServiceSettings settings) { settingsStore() = std::move(settings); }
const TApplicationServiceSettings& ApplicationServiceSettings() { return settingsStore(); }

std::string ApplicationServiceEndpoint(const TApplicationServiceSettings& settings) {
    if (settings.serviceHost.empty()) missingSetting("ApplicationServiceHost", settings);
    CheckHostSetting("ApplicationServiceHost", settings.serviceHost, settings.source);
    // Works on a copy because the settings are const: "::1" becomes "[::1]", while a host that
    // already starts with '[' stays as it is.
    std::string host = settings.serviceHost;
    // An IPv6 literal needs its brackets inside a URL.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(settings.servicePort) + "/wsa/wsa1";
}

std::string ApplicationWsdlLocation(const TApplicationServiceSettings& settings) {
    if (settings.wsdlPath.empty()) missingSetting("ApplicationWsdlPath", settings);
    std::string location = settings.wsdlPath;
    // "wsdl" and "wsdl/" both lead to "wsdl/verzaanvraag.wsdl".
    if (location.back() != '/') location += '/';
    return location + "verzaanvraag.wsdl";
}

void RegisterApplicationContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types) {
    TPortInfo& port =
        inv.registerInterface<verzaanvraagObj, verzaanvraagObjStub>(verzaanvraagObj::IID, ApplicationNamespace, "UTF-8");
    port.operations = operationTable();
    // Registered though empty: the action is "", never namespace#operation.
    inv.registerDefaultSOAPAction(typeid(verzaanvraagObj), "");
    RegisterApplicationTypes(types);
}

std::shared_ptr<verzaanvraagObj> GetApplicationPort(bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
    return GetApplicationPort(ApplicationServiceSettings(), InvRegistry(), RemTypeRegistry(), viaWsdl, location, proxy);
}

std::shared_ptr<verzaanvraagObj> GetApplicationPort(const TApplicationServiceSettings& settings,
                                                    const TInvokableClassRegistry& inv,
                                                    const TRemotableTypeRegistry& types, bool viaWsdl,
                                                    const std::string& location, THTTPRIO* proxy) {
    std::string address = location;
    if (address.empty())
        address = viaWsdl ? ApplicationWsdlLocation(settings) : ApplicationServiceEndpoint(settings);

    // A proxy made here has no owner but the port: should anything below
    // throw, the last reference goes with the exception and frees it.
    std::shared_ptr<THTTPRIO> created;
    if (!proxy) {
        created = THTTPRIO::create(inv, types);
        // Only a proxy made here takes the transport settings; a borrowed one keeps its own.
        ApplyTransportSettings(settings, created->transportOptions());
        proxy = created.get();
    }

    std::shared_ptr<verzaanvraagObj> port = proxy->as<verzaanvraagObj>();
    // The address is set only now that the port is bound; the proxy uses
    // whatever it holds when a call is made.
    if (viaWsdl) {
        proxy->setWSDLLocation(address);
        proxy->setService("verzaanvraagService");
        proxy->setPort("verzaanvraagObj");
    } else {
        // On a borrowed proxy this also redirects ports bound to it earlier, since they share its
        // address.
        proxy->setURL(address);
    }
    return port;
}
