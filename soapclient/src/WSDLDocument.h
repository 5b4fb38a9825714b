#pragma once
// What a proxy in service-description mode takes from a WSDL 1.1 document:
// the SOAP address of one port of one service, and the SOAP action of each
// operation of that port's binding.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vindral {

struct WSDLPortInfo {
    std::string address;  // the port's soap:address location, as written
    // Operation name -> soapAction of the binding, in the binding's order; an
    // operation without soap:operation has the empty action.
    std::vector<std::pair<std::string, std::string>> actions;
};

class WSDLDocument {
public:
    // Parses text (the document found at location, which only names it in
    // messages), its encoding taken from the document itself. Throws
    // EDOMParseError, as for a response, when the text is not well-formed XML
    // or its encoding is unknown; ESOAPDomConvertError when it carries a
    // document type declaration (refused: nothing is expanded or loaded), has
    // no document element or is not a WSDL 1.1 definitions document.
    WSDLDocument(std::string_view text, std::string location);
    ~WSDLDocument();
    WSDLDocument(const WSDLDocument&) = delete;
    WSDLDocument& operator=(const WSDLDocument&) = delete;

    // The port named port of the service named service (names compared
    // exactly). Throws ESOAPDomConvertError naming what is missing: the
    // service, the port, its SOAP 1.1 address, or the binding it refers to.
    WSDLPortInfo findPort(const std::string& service, const std::string& port) const;

    // True when location names a local file: a path, or a file: URL.
    static bool isLocalFile(const std::string& location);
    // The bytes of the local file that location names (a path, or a file: URL
    // on this host with %-escapes). Throws ESOAPHTTPException when it cannot
    // be read.
    static std::string readLocalFile(const std::string& location);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vindral
