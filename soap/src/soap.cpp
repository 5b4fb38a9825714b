#include "soap/soap.h"

#include "soapclient/HostName.h"
#include "soapclient/URL.h"

#include <utility>
#include <vector>

namespace vindral {

namespace {

AddressPortSource& portSource() {
    static AddressPortSource source;
    return source;
}

PORT_STUB(QuorviaPortTypeStub, QuorviaPortType, QUORVIA_OPERATIONS)

void requireHost(const char* key, const std::string& host, const AddressServiceSettings& settings) {
    if (host.empty()) refuseMissingSetting(key, settings.source, "No address service configured");
    checkHostSetting(key, host, settings.source);
}

const std::string& requireServiceHost(const AddressServiceSettings& settings) {
    requireHost("AddressServiceHost", settings.serviceHost, settings);
    return settings.serviceHost;
}

std::string defaultLocation(const AddressServiceSettings& settings, bool viaWsdl) {
    const std::string& host = requireServiceHost(settings);
    // The description is served by the same server as the endpoint; its URL
    // names the port only when that is not the https default.
    if (viaWsdl)
        return serviceURL("https", host, settings.servicePort == 443 ? 0 : settings.servicePort, "/address/soap?wsdl");
    return serviceURL("https", host, settings.servicePort, "/address/soap.php");
}

}  // namespace

void setAddressPortSource(AddressPortSource source) { portSource() = std::move(source); }

void registerAddressContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types,
                             const AddressServiceSettings& settings) {
    const std::string ns = addressNamespace(settings.namespaceHost);
    const std::type_index port = typeid(QuorviaPortType);

    PortInfo& info = inv.registerInterface<QuorviaPortType, QuorviaPortTypeStub>(QuorviaPortType::IID, ns, "UTF-8", {},
                                                                                 "QuorviaPortType");
    info.operations = operationTable();

    inv.registerDefaultSOAPAction(port,
                                  serviceURL("http", settings.serviceHost, 0, "/address/soap.php/%operationName%"));

    // Every operation that answers with a record calls its result "out".
    for (const OperationInfo& op : info.operations)
        if (op.result && op.result->kind == ValueKind::Record)
            inv.registerExternalParamName(port, op.name, "out_", "out");

    inv.registerHeaderClass<HeaderLogin>(port, "HeaderLogin", ns, false);
    inv.registerHeaderClass<HeaderAuthenticate>(port, "HeaderAuthenticate", ns, false);

    registerAddressTypes(types, ns);
}

std::shared_ptr<QuorviaPortType> GetAddressPort(bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
    if (const AddressPortSource& source = portSource()) return source(viaWsdl, location, proxy);
    return GetAddressPort(AddressServiceSettings{}, invRegistry(), remTypeRegistry(), viaWsdl, location, proxy);
}

std::shared_ptr<QuorviaPortType> GetAddressPort(const AddressServiceSettings& settings,
                                                const TInvokableClassRegistry& inv, const TRemotableTypeRegistry& types,
                                                bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
    const std::string where = location.empty() ? defaultLocation(settings, viaWsdl) : location;
    // Every request travels in the namespace this host names.
    requireHost("AddressNamespaceHost", settings.namespaceHost, settings);

    // A proxy made here has no other owner: should anything below fail, this
    // reference is the last one and frees it.
    std::shared_ptr<THTTPRIO> made;
    proxy = &factoryProxy(proxy, made, settings, inv, types);

    // The cast comes first, so a caller's proxy that cannot serve the port is
    // left exactly as it was.
    std::shared_ptr<QuorviaPortType> port = proxy->as<QuorviaPortType>();
    if (!port) throw InterfaceNotSupported();

    if (viaWsdl) {
        // Setting the location clears service and port: this order is fixed.
        proxy->setWSDLLocation(where);
        proxy->setService("Quorvia");
        proxy->setPort("QuorviaPort");
    } else {
        proxy->setURL(where);
    }
    return port;
}

}  // namespace vindral
