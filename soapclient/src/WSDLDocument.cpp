/*
 * Parses a service description once, keeps the tree, and answers lookups of a port's address and
 * SOAP actions from it. The constructor refuses documents that are not WSDL definitions, so
 * findPort() can start from a checked root element. Elements are matched by namespace and local
 * name, whatever prefixes the document uses. Two static helpers, independent of any parsed
 * document, tell local files from other locations and read them.
 */
#include "WSDLDocument.h"

#include "XMLNamespaces.h"
#include "XMLResponseParser.h"
#include "XMLWellFormed.h"
#include "soapclient/ASCIIText.h"
#include "soapclient/Exceptions.h"
#include "soapclient/FileText.h"
#include "soapclient/URL.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vindral {

namespace {

constexpr std::string_view kWSDLNs = "http://schemas.xmlsoap.org/wsdl/";
constexpr std::string_view kSOAPBindingNs = "http://schemas.xmlsoap.org/wsdl/soap/";

// The local name is compared first, as it is cheap; finding the namespace may mean walking up the
// tree.
bool isElement(const XMLNamespaces& ns, pugi::xml_node node, std::string_view uri, std::string_view local) {
    return node.type() == pugi::node_element && xmlLocalName(node.name()) == local && ns.elementNamespace(node) == uri;
}

// The first element child of parent that is uri:local and whose name
// attribute is name (any name when null).
pugi::xml_node findChild(const XMLNamespaces& ns, pugi::xml_node parent, std::string_view uri, std::string_view local,
                         const std::string* name = nullptr) {
    // pugixml returns an empty string for a missing attribute and no children for a null node, so
    // neither needs a check here.
    for (pugi::xml_node child : parent.children())
        if (isElement(ns, child, uri, local) && (!name || *name == child.attribute("name").value())) return child;
    return {};
}

std::string quoted(std::string_view s) {
    std::string text;
    text.reserve(s.size() + 2);
    text += '"';
    text += s;
    text += '"';
    return text;
}

// The digit's value, or -1 when c is not a hexadecimal digit, which the caller uses to tell a real
// escape from a plain "%".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Does not return, so callers go on without an else. The location is masked here because it comes
// straight from the caller.
[[noreturn]] void unreadable(const std::string& location, const std::string& why) {
    throw ESOAPHTTPException("Service description " + maskedURL(location) + " cannot be read: " + why);
}

}  // namespace

struct WSDLDocument::Impl {
    std::string location;  // as messages show it, its password masked
    // The document's nodes point into these.
    std::string text;
    std::string converted;
    // Declared after the two buffers, so it is destroyed before the text its nodes point into.
    pugi::xml_document doc;
    // A handle into doc, not an owner; set last in the constructor, once the root has been
    // checked.
    pugi::xml_node definitions;

    [[noreturn]] void fail(const std::string& what) const {
        throw ESOAPDomConvertError("Service description " + location + ": " + what);
    }
};

WSDLDocument::WSDLDocument(std::string_view text, std::string location) : impl_(std::make_unique<Impl>()) {
    // Masked before anything can fail, so that each message below can use it as it stands.
    impl_->location = maskedURL(location);
    // A copy, since the tree refers to the text for as long as this object lives and the caller's
    // view may end sooner.
    impl_->text = text;
    XMLCheck check;
    try {
        check = parseXML(impl_->text, impl_->converted, impl_->doc);
    } catch (const EDOMParseError& e) {
        // Thrown again as the same type, so callers catch it as before, now with the location in
        // the message.
        throw EDOMParseError("Service description " + impl_->location + ": " + e.what());
    }
    // pugixml itself never expands or loads anything, but a description
    // that declares entities is refused outright.
    if (check.status == XMLCheck::Status::DocumentType) impl_->fail("a document type declaration is not allowed");
    // Has to come before the root is examined: without a document element there is no name to
    // report.
    if (check.status == XMLCheck::Status::NoDocumentElement) impl_->fail("no document element");

    const XMLNamespaces ns;
    const pugi::xml_node root = impl_->doc.document_element();
    if (!isElement(ns, root, kWSDLNs, "definitions"))
        impl_->fail("WSDL definitions expected, " + quoted(xmlLocalName(root.name())) + " in namespace " +
                    quoted(ns.elementNamespace(root)) + " found");
    impl_->definitions = root;
}

// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
WSDLDocument::~WSDLDocument() = default;

// Goes from service to port to address, then from the port's binding attribute to the binding and
// its operations. The result holds copies, so it may outlive the document.
WSDLPortInfo WSDLDocument::findPort(const std::string& service, const std::string& port) const {
    const Impl& d = *impl_;
    // A resolver per lookup: the document stays free of mutable state.
    const XMLNamespaces ns;
    const pugi::xml_node serviceNode = findChild(ns, d.definitions, kWSDLNs, "service", &service);
    if (!serviceNode) d.fail("no service " + quoted(service));
    const pugi::xml_node portNode = findChild(ns, serviceNode, kWSDLNs, "port", &port);
    if (!portNode) d.fail("service " + quoted(service) + " has no port " + quoted(port));

    WSDLPortInfo info;
    const pugi::xml_node address = findChild(ns, portNode, kSOAPBindingNs, "address");
    // Reading an attribute of a null node is allowed in pugixml and gives a null attribute. A
    // missing element, a missing attribute and an empty value thus end in the same error.
    const pugi::xml_attribute location = address.attribute("location");
    if (!address || !location || !*location.value())
        d.fail("port " + quoted(port) + " of service " + quoted(service) + " has no SOAP address");
    info.address = location.value();

    // The binding is a QName: its prefix is resolved where the port states it
    // and must name the namespace the definitions declare as their target.
    const std::string_view bindingRef = portNode.attribute("binding").value();
    const auto bindingName = ns.resolveValue(portNode, bindingRef);
    const std::string_view targetNs = d.definitions.attribute("targetNamespace").value();
    pugi::xml_node binding;
    // With xmlns:tns="urn:x" and the target namespace "urn:x", binding="tns:B" looks for the
    // binding named "B". An unbound prefix or another namespace leaves binding null, which is
    // reported below.
    if (bindingName && bindingName->ns == targetNs) {
        const std::string local(bindingName->local);
        binding = findChild(ns, d.definitions, kWSDLNs, "binding", &local);
    }
    if (!binding) d.fail("binding " + quoted(bindingRef) + " of port " + quoted(port) + " not found");

    for (pugi::xml_node op : binding.children()) {
        if (!isElement(ns, op, kWSDLNs, "operation")) continue;
        const std::string name = op.attribute("name").value();
        const bool known = std::any_of(info.actions.begin(), info.actions.end(),
                                       [&](const auto& entry) { return entry.first == name; });
        if (known) continue;  // an overloaded name keeps its first action
        const pugi::xml_node soapOp = findChild(ns, op, kSOAPBindingNs, "operation");
        // Without a soap:operation soapOp is null, and its attribute reads as the empty string.
        info.actions.emplace_back(name, soapOp.attribute("soapAction").value());
    }
    return info;
}

bool WSDLDocument::isLocalFile(const std::string& location) {
    return istartsWith(location, "file:") || location.find("://") == std::string::npos;
}

std::string WSDLDocument::readLocalFile(const std::string& location) {
    // A plain path is used exactly as written; %-escapes are decoded for file: URLs alone, so a
    // "%" in a plain file name keeps its meaning.
    std::string path = location;
    if (istartsWith(location, "file:")) {
        std::string_view rest = std::string_view(location).substr(5);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            const auto slash = rest.find('/');
            const std::string_view host = rest.substr(0, slash);
            const bool thisHost = host.empty() || iequals(host, "localhost");
            if (!thisHost) unreadable(location, "only files on this host can be read");
            // With a host but no slash after it, nothing is left, and the empty path is refused
            // below.
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        }
        path.clear();
        for (std::size_t i = 0; i < rest.size(); ++i) {
            // Anything but "%" with two hexadecimal digits after it is copied unchanged, so "%zz"
            // or a "%" at the end stays. "%20" gives 2 * 16 + 0 = 32, a space.
            if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
                path.push_back(char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
                // Skips the two digits; the loop's own step skips the "%".
                i += 2;
            } else {
                path.push_back(rest[i]);
            }
        }
    }
    if (path.empty()) unreadable(location, "no file named");

    FileText file = readFileText(path);
    // The system's text for the error number when there is one, otherwise the reader's own
    // description of the problem.
    if (!file.ok()) unreadable(location, file.error ? std::strerror(file.error) : file.problem);
    return std::move(file.text);
}

}  // namespace vindral
