#include "desktop/FailureAdvice.h"

#include "soapclient/Exceptions.h"
#include "soapclient/TransportFailure.h"

#include <ctime>

namespace vindral {

namespace {

struct Advice {
    const TransportFailure& f;
    std::string hostKey;
    std::string portKey;
    std::string file;

    std::string inFile() const { return " in " + file; }

    std::string endpointKeys() const { return hostKey + " and " + portKey + inFile(); }

    std::string where() const { return f.host + " port " + std::to_string(f.port); }

    std::string proxySource() const {
        if (f.proxy.source == ProxySource::Variable)
            return "the environment variable " + f.proxy.variable + " names it";
        return "the desktop's proxy settings name it";
    }

    std::string proxyFix() const {
        if (f.proxy.source == ProxySource::Variable)
            return "Check that variable, or unset it to reach the service directly (NO_PROXY='*' ignores every "
                   "proxy).";
        return "Check the desktop's network proxy settings, or set NO_PROXY='*' for this program to reach the "
               "service directly.";
    }

    // Said under every failure that went through a proxy.
    std::string viaProxy() const {
        if (!f.proxy.used()) return {};
        return "\nThe call went through the proxy " + f.proxy.shown + ": " + proxySource() + ".";
    }

    std::string certificate() const {
        const CertificateFacts& c = f.certificate;
        if (!c.known()) return {};
        std::string text = "\nThe server's certificate: subject " + c.subject + "; issuer " + c.issuer +
                           "; SHA-256 fingerprint " + c.sha256 + ".";
        return text;
    }

    std::string names() const {
        std::string list;
        for (const std::string& n : f.certificate.names) list += (list.empty() ? "" : ", ") + n;
        return list.empty() ? f.certificate.subject : list;
    }

    static std::string clock() {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        ::gmtime_r(&now, &tm);
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
        return text;
    }

    std::string seconds(const char* key) const {
        return std::to_string(f.limit) + (f.limit == 1 ? " second" : " seconds") + " (" + key + inFile() + ")";
    }

    std::string status() const {
        const int s = f.status;
        if (s == 404)
            return "The server has nothing at the service's path (404): " + endpointKeys() +
                   " may name another web server than the service.";
        if (s == 401 || s == 403)
            return "The server refused access (" + std::to_string(s) +
                   "): the service does not accept this program's requests from here; ask its administrator.";
        if (s == 407) {
            if (!f.proxy.used()) return "A proxy on the way wants a user name and password (407).";
            return "The proxy " + f.proxy.shown + " wants a user name and password (407); " + proxySource() + ". " +
                   proxyFix();
        }
        if (s >= 300 && s < 400)
            return "The server sends the request elsewhere (" + std::to_string(s) +
                   "), which this program does not follow: check " + endpointKeys() +
                   " (a port for http where https is expected, or the other way round).";
        if (s == 502 || s == 503 || s == 504)
            return "The server, or a gateway in front of it, cannot serve the request now (" + std::to_string(s) +
                   "); try again later, or tell the service's administrator.";
        if (s >= 500) return "The server failed (" + std::to_string(s) + "); tell the service's administrator.";
        return "The server refused the request (" + std::to_string(s) + "); check " + endpointKeys() + ".";
    }

    std::string text() const {
        switch (f.kind) {
            case FailureKind::NameNotResolved:
                if (f.atProxy)
                    return "The proxy's name in " + f.proxy.shown + " cannot be found; " + proxySource() + ". " +
                           proxyFix();
                return "The name " + f.host + " cannot be found: check " + hostKey + inFile() +
                       ", and this machine's network and name service.";
            case FailureKind::Refused:
                if (f.atProxy) {
                    std::string what = f.status ? "would not open a connection to the service (it answered " +
                                                      std::to_string(f.status) + ")"
                                                : "refused the connection";
                    return "The proxy " + f.proxy.shown + " " + what + "; " + proxySource() + ". " + proxyFix();
                }
                return "Nothing accepts connections at " + where() + ": check " + endpointKeys() +
                       ", and that the service runs there.";
            case FailureKind::ConnectTimeout:
                if (f.atProxy)
                    return "The proxy " + f.proxy.shown + " did not answer within " + seconds("ConnectTimeoutSeconds") +
                           "; " + proxySource() + ". " + proxyFix();
                return where() + " did not answer within " + seconds("ConnectTimeoutSeconds") + ": check " +
                       endpointKeys() + ", and any firewall on the way.";
            case FailureKind::UntrustedCertificate:
                return "The server's certificate is not signed by an authority this program trusts" +
                       (f.certificate.verifyError.empty() ? std::string() : " (" + f.certificate.verifyError + ")") +
                       "." + certificate() +
                       "\nCheck the fingerprint with the service's administrator. If it is theirs, name the PEM "
                       "file of the authority that signed it in CACertificates" +
                       inFile() + ", or add that authority to the system's store.";
            case FailureKind::NameMismatch:
                return "The server's certificate is for " + names() + ", not for " + f.host + ": check " + hostKey +
                       inFile() + "; it must be a name the certificate holds." + certificate();
            case FailureKind::CertificateExpired:
            case FailureKind::CertificateNotYetValid:
                return "The server's certificate is valid from " + f.certificate.notBefore + " to " +
                       f.certificate.notAfter + "; this machine's clock says " + clock() + ". " +
                       (f.kind == FailureKind::CertificateExpired
                            ? "The service's administrator must renew it, unless the clock is wrong."
                            : "Check this machine's clock and time zone.") +
                       certificate();
            case FailureKind::OldTLS:
                return "The server at " + where() +
                       " speaks only a TLS version older than 1.2, which this program does not accept: the "
                       "service's administrator must enable TLS 1.2 or later.";
            case FailureKind::TLSOther:
                return "The secure connection to " + where() + " failed: check " + endpointKeys() +
                       " (a port for http where https is expected?).";
            case FailureKind::Stalled: return "The server stopped sending for " + seconds("StallTimeoutSeconds") + ".";
            case FailureKind::CallTimeout:
                return "The server did not finish its answer within " + seconds("CallTimeoutSeconds") + ".";
            case FailureKind::TooLarge: return "The answer is larger than MaxResponseMegabytes" + inFile() + " allows.";
            case FailureKind::ConnectionBroken:
                return "The connection to " + where() + " broke off during the exchange; try again, and check " +
                       endpointKeys() + ".";
            case FailureKind::HTTPStatus: return status();
            case FailureKind::NotXML:
                return "The answer is not a SOAP message: " +
                       (f.contentType.empty() ? std::string("it")
                                              : "its Content-Type is " + f.contentType + " and it") +
                       " starts with \"" + f.bodyStart + "\". " + endpointKeys() +
                       " may name a web server that is not the service.";
            case FailureKind::Other: break;
        }
        return "Check " + endpointKeys() + ".";
    }
};

}  // namespace

std::string failureAdvice(const std::exception& e, const EndpointSettingNames& names, const std::string& settingsPath) {
    const TransportFailure* failure = nullptr;
    if (const auto* http = dynamic_cast<const ESOAPHTTPException*>(&e)) failure = http->failure();
    if (const auto* parse = dynamic_cast<const EDOMParseError*>(&e)) failure = parse->failure();
    if (!failure) return {};
    const Advice advice{*failure, names.host.empty() ? "the service's host setting" : names.host,
                        names.port.empty() ? "the service's port setting" : names.port,
                        settingsPath.empty() ? "the settings file" : settingsPath};
    std::string text = advice.text();
    // A proxy that failed is named above; any other that was on the way here.
    if (!advice.f.atProxy) text += advice.viaProxy();
    return text;
}

}  // namespace vindral
