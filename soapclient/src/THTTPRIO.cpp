#include "soapclient/THTTPRIO.h"

#include "FailureDescription.h"
#include "RequestWriter.h"
#include "ResponseReader.h"
#include "WSDLDocument.h"
#include "soapclient/ASCIIText.h"
#include "soapclient/Exceptions.h"
#include "soapclient/URL.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vindral {

namespace {

[[noreturn]] void invalidURL(const std::string& url) {
    // Masked whatever the scheme: a refused ftp:// URL shows its password too.
    throw ESOAPHTTPException("Invalid url '" + maskedURL(url) + "' - only supports 'http' and 'https' schemes");
}

}  // namespace

URLParts parseURL(const std::string& url) {
    const URLSplit split = splitURL(url);
    if (!split.plainSlashes) invalidURL(url);
    URLParts parts;
    parts.scheme = asciiLowered(std::string(split.scheme));
    if (parts.scheme != "http" && parts.scheme != "https") invalidURL(url);
    refuseCredentialsInURL(url);

    // [IPv6]:port, the brackets kept
    if (split.host.starts_with('[') && !split.host.ends_with(']')) invalidURL(url);
    parts.host = split.host;
    if (parts.host.empty()) invalidURL(url);

    parts.port = parts.scheme == "https" ? 443 : 80;
    if (const std::string_view portText = split.port; !portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit)) invalidURL(url);
        parts.port = std::stoi(std::string(portText));
        if (parts.port < 1 || parts.port > 65535) invalidURL(url);
    }

    // The fragment is never sent; a path that does not start at the root gets
    // its slash in front, appended rather than inserted.
    if (split.path.empty() || split.path.front() != '/') parts.path = '/';
    parts.path += split.path;
    return parts;
}

THTTPRIO::THTTPRIO(const TInvokableClassRegistry& portRegistry, const TRemotableTypeRegistry& typeRegistry)
    : invRegistry_(portRegistry), typeRegistry_(typeRegistry) {}

THTTPRIO::~THTTPRIO() = default;

std::shared_ptr<THTTPRIO> THTTPRIO::create(const TInvokableClassRegistry& portRegistry,
                                           const TRemotableTypeRegistry& typeRegistry) {
    return std::make_shared<THTTPRIO>(portRegistry, typeRegistry);
}

// When no shared_ptr owns this object, the pointer returned does not track its lifetime, so the
// object must outlive the stubs made from it. Under shared ownership, as after create, the stub's
// reference shares in that ownership instead.
std::shared_ptr<THTTPRIO> THTTPRIO::selfRef() {
    if (auto self = weak_from_this().lock()) return self;
    // Owned by the caller: port references must not keep it alive, nor free it.
    return std::shared_ptr<THTTPRIO>(std::shared_ptr<THTTPRIO>(), this);
}

std::shared_ptr<IInvokable> THTTPRIO::bindPort(std::type_index port) {
    const PortInfo* info = invRegistry_.find(port);
    // One object serves one port: binding the same port again yields another stub, while a
    // different port is refused as if it were unregistered.
    if (!info || (port_ && port_ != info)) throw InterfaceNotSupported();
    port_ = info;
    return info->makeStub(selfRef());
}

void THTTPRIO::setURL(const std::string& url) {
    // Parsed before any member changes, so a refused URL leaves the previous endpoint and
    // description settings as they were.
    urlParts_ = parseURL(url);
    url_ = url;
    // An empty wsdlLocation_ is what tells invoke and soapAction to use the plain URL and the
    // registered actions.
    wsdlLocation_.clear();
    service_.clear();
    portName_.clear();
    wsdlResolved_ = false;
    if (transport_) transport_->close();
}

// Accepts the location unchecked; a bad one shows up in the next invoke, when
// resolveServiceDescription reads it. The service and port names are cleared here, so they have to
// be set after the location.
void THTTPRIO::setWSDLLocation(const std::string& location) {
    wsdlLocation_ = location;
    service_.clear();
    portName_.clear();
    url_.clear();
    urlParts_ = {};
    wsdlResolved_ = false;
    if (transport_) transport_->close();
}

void THTTPRIO::sendHeader(TSOAPHeader* header) {
    // Only the pointer is queued, so the header must stay alive until invoke has written it and
    // emptied the list. Null is ignored, and the same object is queued once.
    if (header && std::find(outbound_.begin(), outbound_.end(), header) == outbound_.end()) outbound_.push_back(header);
}

// With a service description, its action wins even when empty, and an operation it does not list
// gets an empty action rather than the registered default. Otherwise the default applies with its
// first "%operationName%" replaced, and without a default the action is namespace, "#" and name:
// "urn:calc" and "Add" give "urn:calc#Add".
std::string THTTPRIO::soapAction(const OperationInfo& op) const {
    if (!wsdlLocation_.empty()) {
        for (const auto& [name, action] : wsdlActions_)
            if (name == op.name) return action;
        return {};
    }
    if (port_->hasDefaultSOAPAction) {
        std::string action = port_->defaultSOAPAction;
        static const std::string placeholder = "%operationName%";
        if (auto at = action.find(placeholder); at != std::string::npos)
            action.replace(at, placeholder.size(), op.name);
        return action;
    }
    return port_->ns + "#" + op.name;
}

void THTTPRIO::invoke(std::size_t operation, std::span<const ArgRef> args, ArgRef result) {
    if (!port_) throw InterfaceNotSupported();
    const OperationInfo& op = port_->operations.at(operation);
    // A stub whose signature disagrees with the operation table would read or
    // write the wrong memory: refuse before touching anything.
    bool matches = args.size() == op.params.size() && result.type == op.result;
    for (std::size_t i = 0; matches && i < args.size(); ++i) matches = args[i].type == op.params[i].type;
    if (!matches) throw std::logic_error("stub of " + op.name + " does not match its operation table");

    inbound_.clear();

    std::string response;
    try {
        if (!wsdlLocation_.empty() && !wsdlResolved_) resolveServiceDescription();
        const std::string& endpoint = wsdlLocation_.empty() ? url_ : wsdlEndpoint_;
        const std::string request = writeSOAPRequest(typeRegistry_, *port_, op, args, outbound_);
        if (!transport_) transport_ = std::make_unique<HTTPTransport>();
        response = transport_->post(endpoint, soapAction(op), request, options_);
    } catch (...) {
        // A header travels with exactly one request, whatever became of it.
        outbound_.clear();
        throw;
    }
    outbound_.clear();
    try {
        readSOAPResponseInPlace(typeRegistry_, *port_, op, response, args, result, inbound_);
    } catch (const EDOMParseError& e) {
        // The same error, with the answer's first characters for the window.
        throw EDOMParseError(e.what(), describeNotXML(wsdlLocation_.empty() ? url_ : wsdlEndpoint_, {}, {}, response));
    }
}

// Fetches the description from disk or over HTTP and looks up the port. The members are assigned
// after the last step that checks the answer, so a missing port or an unusable address leaves
// wsdlResolved_ false.
void THTTPRIO::resolveServiceDescription() {
    std::string text;
    if (WSDLDocument::isLocalFile(wsdlLocation_)) {
        text = WSDLDocument::readLocalFile(wsdlLocation_);
    } else {
        parseURL(wsdlLocation_);  // http and https only
        if (!transport_) transport_ = std::make_unique<HTTPTransport>();
        text = transport_->get(wsdlLocation_, options_);
    }
    WSDLPortInfo found = WSDLDocument(text, wsdlLocation_).findPort(service_, portName_);
    parseURL(found.address);  // the endpoint must be one the transport can post to
    // Only a complete answer is kept: after a failure the next call reads again.
    wsdlEndpoint_ = std::move(found.address);
    wsdlActions_ = std::move(found.actions);
    wsdlResolved_ = true;
}

THTTPRIO& factoryProxy(THTTPRIO* proxy, std::shared_ptr<THTTPRIO>& made, const TransportSettings& settings,
                       const TInvokableClassRegistry& portRegistry, const TRemotableTypeRegistry& typeRegistry) {
    if (proxy) return *proxy;
    made = THTTPRIO::create(portRegistry, typeRegistry);
    made->transportOptions().transport = settings;
    return *made;
}

// Headers are held by the THTTPRIO, not by the stub: stubs bound to the same object share both
// lists, and a header sent through one goes out with the next call made through another.
void InvokableStub::send(TSOAPHeader* header) { rio_->sendHeader(header); }

const std::vector<std::unique_ptr<TSOAPHeader>>& InvokableStub::received() const { return rio_->inboundHeaders(); }

void InvokableStub::invoke(std::size_t operation, std::span<const ArgRef> args, ArgRef result) {
    rio_->invoke(operation, args, result);
}

}  // namespace vindral
