#pragma once
// The remote-interface proxy: implements one registered port over HTTP(S) for
// one endpoint (or for the endpoint that a service description names).
//
// Lifetime: a proxy made with THTTPRIO::create() has no owner and lives as
// long as port or header references to it exist. A proxy that a caller owns
// (on the stack, in a unique_ptr) is freed by its owner only; its port
// references must not outlive it.

#include "soapclient/HTTPTransport.h"
#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vindral {

struct URLParts {
    std::string scheme;  // "http" or "https"
    std::string host;
    int port = 0;      // explicit or the scheme's default
    std::string path;  // with the query, "/" when the URL has none
};

using InteractiveHandler = std::function<InteractiveAnswer(const HTTPChallenge&, HTTPTransportOptions&)>;

// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class THTTPRIO : public std::enable_shared_from_this<THTTPRIO> {
public:
    explicit THTTPRIO(const TInvokableClassRegistry& portRegistry = invRegistry(),
                      const TRemotableTypeRegistry& typeRegistry = remTypeRegistry());
    ~THTTPRIO();
    THTTPRIO(const THTTPRIO&) = delete;
    THTTPRIO& operator=(const THTTPRIO&) = delete;

    // A proxy without owner: freed when the last reference is released.
    static std::shared_ptr<THTTPRIO> create(const TInvokableClassRegistry& portRegistry = invRegistry(),
                                            const TRemotableTypeRegistry& typeRegistry = remTypeRegistry());

    // The interface cast: the port Port implemented by this proxy. The first
    // cast binds the proxy to that port; a later cast to another port, or to a
    // port that is not registered, throws InterfaceNotSupported.
    template <class Port>
    std::shared_ptr<Port> as() {
        return std::dynamic_pointer_cast<Port>(bindPort(typeid(Port)));
    }
    // The port this proxy is bound to, or nullptr before the first cast.
    const PortInfo* boundPort() const { return port_; }

    // Endpoint mode. Takes the URL apart; a scheme other than http or https,
    // or a user name or password in the URL, throws ESOAPHTTPException. Clears any service-description location and
    // starts the next call on a new handle.
    void setURL(const std::string& url);
    const std::string& url() const { return url_; }
    const URLParts& urlParts() const { return urlParts_; }

    // Service-description mode. Setting the location clears the service and
    // port names and the URL; the document is read at the first call.
    void setWSDLLocation(const std::string& location);
    void setService(const std::string& service) { service_ = service; }
    void setPort(const std::string& port) { portName_ = port; }
    const std::string& wsdlLocation() const { return wsdlLocation_; }
    const std::string& service() const { return service_; }
    const std::string& port() const { return portName_; }

    HTTPTransportOptions& transportOptions() { return options_; }

    // Header lists (see SOAPHeaders).
    void sendHeader(TSOAPHeader* header);
    const std::vector<TSOAPHeader*>& outboundHeaders() const { return outbound_; }
    const std::vector<std::unique_ptr<TSOAPHeader>>& inboundHeaders() const { return inbound_; }

    // One remote call of operations[operation] of the bound port: writes the
    // request, exchanges it, reads the response into result and the output
    // arguments. result.slot is null for an operation without a result.
    void invoke(std::size_t operation, std::span<const ArgRef> args, ArgRef result);

    // The SOAP action of op as the header will carry it (unquoted).
    std::string soapAction(const OperationInfo& op) const;

private:
    std::shared_ptr<IInvokable> bindPort(std::type_index port);
    std::shared_ptr<THTTPRIO> selfRef();
    void resolveServiceDescription();

    const TInvokableClassRegistry& invRegistry_;
    const TRemotableTypeRegistry& typeRegistry_;
    const PortInfo* port_ = nullptr;

    std::string url_;
    URLParts urlParts_;
    std::string wsdlLocation_, service_, portName_;
    // Filled from the service description at the first call in that mode.
    bool wsdlResolved_ = false;
    std::string wsdlEndpoint_;
    std::vector<std::pair<std::string, std::string>> wsdlActions_;  // operation -> action

    HTTPTransportOptions options_;
    std::unique_ptr<HTTPTransport> transport_;
    std::vector<TSOAPHeader*> outbound_;
    std::vector<std::unique_ptr<TSOAPHeader>> inbound_;
};

// The proxy that a port factory configures, by one rule for every factory:
// the caller's proxy as the caller set it up (its transport options are its
// own), or, when proxy is null, a new proxy without owner over the given
// registries that takes settings as its transport options; made then holds
// it, so that it is freed should the factory fail.
THTTPRIO& factoryProxy(THTTPRIO* proxy, std::shared_ptr<THTTPRIO>& made, const TransportSettings& settings,
                       const TInvokableClassRegistry& portRegistry, const TRemotableTypeRegistry& typeRegistry);

// Takes url apart; throws ESOAPHTTPException
// "Invalid url '%s' - only supports 'http' and 'https' schemes" (%s being
// maskedURL(url)), or the refusal of refuseCredentialsInURL for a URL that
// holds credentials.
URLParts parseURL(const std::string& url);

}  // namespace vindral
