#include "verzaanvraag/verzaanvraag.h"

#include "soapclient/Exceptions.h"
#include "soapclient/HostName.h"
#include "soapclient/URL.h"

#include <utility>

namespace vindral {

namespace {

// Generates the stub class from the same operation list that declares the port's pure methods, so
// a change to the list reaches both.
PORT_STUB(verzaanvraagObjStub, verzaanvraagObj, VERZAANVRAAG_OPERATIONS)

ApplicationPortSource& portSource() {
    static ApplicationPortSource source;
    return source;
}

}  // namespace

void setApplicationPortSource(ApplicationPortSource source) { portSource() = std::move(source); }

std::string applicationServiceEndpoint(const ApplicationServiceSettings& settings) {
    if (settings.serviceHost.empty()) refuseMissingSetting("ApplicationServiceHost", settings.source);
    checkHostSetting("ApplicationServiceHost", settings.serviceHost, settings.source);
    return serviceURL("http", settings.serviceHost, settings.servicePort, "/wsa/wsa1");
}

std::string applicationWSDLLocation(const ApplicationServiceSettings& settings) {
    if (settings.wsdlPath.empty()) refuseMissingSetting("ApplicationWsdlPath", settings.source);
    std::string location = settings.wsdlPath;
    if (location.back() != '/') location += '/';
    return location + "verzaanvraag.wsdl";
}

void registerApplicationContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types) {
    // Has to stay a reference: filling in the operations of a copy would leave the registered
    // entry without them.
    PortInfo& port = inv.registerInterface<verzaanvraagObj, verzaanvraagObjStub>(verzaanvraagObj::IID,
                                                                                 kApplicationNamespace, "UTF-8");
    port.operations = operationTable();
    // Registered though empty: the action is "", never namespace#operation.
    inv.registerDefaultSOAPAction(typeid(verzaanvraagObj), "");
    registerApplicationTypes(types);
}

std::shared_ptr<verzaanvraagObj> GetApplicationPort(bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
    if (const ApplicationPortSource& source = portSource()) return source(viaWsdl, location, proxy);
    return GetApplicationPort(ApplicationServiceSettings{}, invRegistry(), remTypeRegistry(), viaWsdl, location, proxy);
}

std::shared_ptr<verzaanvraagObj> GetApplicationPort(const ApplicationServiceSettings& settings,
                                                    const TInvokableClassRegistry& inv,
                                                    const TRemotableTypeRegistry& types, bool viaWsdl,
                                                    const std::string& location, THTTPRIO* proxy) {
    std::string address = location;
    if (address.empty()) address = viaWsdl ? applicationWSDLLocation(settings) : applicationServiceEndpoint(settings);

    // A proxy made here has no owner but the port: should anything below
    // throw, the last reference goes with the exception and frees it.
    std::shared_ptr<THTTPRIO> created;
    proxy = &factoryProxy(proxy, created, settings, inv, types);

    std::shared_ptr<verzaanvraagObj> port = proxy->as<verzaanvraagObj>();
    // The address is set only now that the port is bound; the proxy uses
    // whatever it holds when a call is made.
    if (viaWsdl) {
        proxy->setWSDLLocation(address);
        proxy->setService("verzaanvraagService");
        proxy->setPort("verzaanvraagObj");
    } else {
        proxy->setURL(address);
    }
    return port;
}

}  // namespace vindral
