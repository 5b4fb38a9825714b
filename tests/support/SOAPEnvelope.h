#pragma once
// SOAP 1.1 envelopes for tests: the replies fake servers send and the
// requests sent to peers, in the shapes real servers and clients write them.
// Every test that needs an envelope builds it here, so they differ only in
// what their service declares.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vindral {

inline constexpr std::string_view kSOAPEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSOAPEncNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view kXSDNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXSINs = "http://www.w3.org/2001/XMLSchema-instance";

struct SOAPEnvelope {
    std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    bool lineAfterDeclaration = false;
    // Declared as ns1 right after SOAP-ENV when not empty.
    std::string serviceNs{};
    // Declared after xsd, xsi and SOAP-ENC, in order: {prefix, namespace}.
    std::vector<std::pair<std::string, std::string>> moreNamespaces{};
    // Where SOAP-ENV:encodingStyle stands, if anywhere.
    bool encodingStyleOnEnvelope = false;
    bool encodingStyleOnBody = false;
    // The Header's content; no Header when empty.
    std::string header{};

    // The declaration and the Envelope's start tag.
    std::string open() const {
        std::string out(declaration);
        if (lineAfterDeclaration) out += '\n';
        out += "<SOAP-ENV:Envelope";
        auto declare = [&](std::string_view prefix, std::string_view ns) {
            out.append(" xmlns:").append(prefix).append("=\"").append(ns).append("\"");
        };
        declare("SOAP-ENV", kSOAPEnvNs);
        if (!serviceNs.empty()) declare("ns1", serviceNs);
        declare("xsd", kXSDNs);
        declare("xsi", kXSINs);
        declare("SOAP-ENC", kSOAPEncNs);
        for (const auto& [prefix, ns] : moreNamespaces) declare(prefix, ns);
        if (encodingStyleOnEnvelope) out.append(" SOAP-ENV:encodingStyle=\"").append(kSOAPEncNs).append("\"");
        return out + ">";
    }

    static constexpr std::string_view kClose = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

    // The whole envelope, body as the Body's content.
    std::string operator()(std::string_view body) const {
        std::string out = open();
        if (!header.empty()) out.append("<SOAP-ENV:Header>").append(header).append("</SOAP-ENV:Header>");
        out += "<SOAP-ENV:Body";
        if (encodingStyleOnBody) out.append(" SOAP-ENV:encodingStyle=\"").append(kSOAPEncNs).append("\"");
        return out.append(">").append(body).append(kClose);
    }
};

}  // namespace vindral
