/*
 * Turns a failed HTTP call into a structured record: what kind of failure, at which host and port,
 * through which proxy, and the limit or status that goes with it. The three describe functions
 * start from base(), which fills in the address and proxy, then add what their case knows. A
 * library failure is sorted by libcurl's result code together with the flags of the watch and the
 * certificate check. proxyInUse() works out the proxy beforehand from the desktop's routes or the
 * environment, and its result is handed to the describe functions.
 */
#include "soapclient/TransportFailure.h"

#include "FailureDescription.h"
#include "soapclient/ASCIIText.h"
#include "soapclient/URL.h"
#include "soapclient/UTF8Text.h"

#include <cstdlib>
#include <string_view>

namespace vindral {

namespace {

// An environment variable's value, with one set to the empty string treated as unset, so that
// callers go on to the next name.
const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The scheme is lower-cased; the host stays as the URL writes it, brackets of an IPv6 address
// included. The port stays 0 for a URL without a scheme.
struct Endpoint {
    std::string scheme;
    std::string host;
    int port = 0;
};

Endpoint endpointOf(std::string_view url) {
    Endpoint e;
    const URLSplit split = splitURL(url);
    if (split.scheme.empty()) return e;
    e.scheme = asciiLowered(std::string(split.scheme));
    e.host = std::string(split.host);
    e.port = e.scheme == "https" ? 443 : 80;
    const std::string_view port = split.port;
    // A port that is not all digits leaves the scheme's default in place. At most five digits
    // reach atoi, so the number cannot overflow an int.
    if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos)
        e.port = std::atoi(std::string(port).c_str());
    return e;
}

// no_proxy as libcurl reads it: "*", or names and domains separated by
// commas or blanks, a leading dot optional.
bool exempt(const std::string& host) {
    // The lower-case name wins; the upper-case one is read when the first is unset or empty.
    const char* list = variable("no_proxy");
    if (!list) list = variable("NO_PROXY");
    if (!list) return false;
    std::string bare = asciiLowered(host);
    // The list is compared with the bare address, so "[::1]" becomes "::1".
    if (bare.size() > 2 && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
    std::string_view rest = list;
    while (!rest.empty()) {
        // Either separator ends an entry, so "a, b" yields an empty entry between comma and blank,
        // which is skipped. At the last entry end is npos: substr takes all that is left and rest
        // becomes empty, which ends the loop.
        const std::size_t end = rest.find_first_of(", ");
        std::string entry = asciiLowered(std::string(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry.front() == '.') entry.erase(0, 1);
        if (bare == entry || (bare.size() > entry.size() && bare.ends_with("." + entry))) return true;
    }
    return false;
}

// "host:port" of a proxy URL as a variable holds it ("http://u:p@h:3128/",
// or "h:3128" without a scheme). Without a port libcurl takes 1080, or 443
// for an HTTPS proxy.
std::string shownProxy(std::string_view proxy) {
    std::string text(proxy);
    if (text.find("://") == std::string::npos) text = "http://" + text;
    Endpoint e = endpointOf(text);
    // endpointOf() has filled in 80 for a missing port, which is the default for a server and not
    // for a proxy.
    if (splitURL(text).port.empty()) e.port = e.scheme == "https" ? 443 : 1080;
    return e.host + ":" + std::to_string(e.port);
}

// Ignores case in text alone; part must be given in lower case.
bool contains(const std::string& text, std::string_view part) {
    return asciiLowered(text).find(part) != std::string::npos;
}

// Makes text from the server fit for a message: a run of control characters becomes one space, and
// none is put at the start. Dropped control characters still count towards maxChars, so the scan
// is bounded even when they are all there is.
std::string printable(std::string_view text, std::size_t maxChars) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < maxChars; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            ++chars;
            continue;
        }
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so the limit is in characters. The
        // loop can therefore stop right after a lead byte, which is why the end is trimmed below.
        if ((c & 0xC0) != 0x80) ++chars;
        out += char(c);
    }
    // Not ending inside a UTF-8 sequence.
    out.resize(utf8Cut(out, out.size()));
    return out;
}

// The part common to all failures. The URL is stored with its password masked; the kind is left
// for the caller to set.
std::shared_ptr<TransportFailure> base(const std::string& url, const ProxyInUse& proxy) {
    auto f = std::make_shared<TransportFailure>();
    f->url = maskedURL(url);
    const Endpoint e = endpointOf(url);
    f->host = e.host;
    f->port = e.port;
    f->proxy = proxy;
    return f;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks its text; the return
// after it covers values outside the enumeration.
const char* failureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::Other: return "failure";
        case FailureKind::NameNotResolved: return "name not resolved";
        case FailureKind::Refused: return "connection refused";
        case FailureKind::ConnectTimeout: return "connect time-out";
        case FailureKind::UntrustedCertificate: return "untrusted certificate";
        case FailureKind::NameMismatch: return "certificate for another name";
        case FailureKind::CertificateExpired: return "certificate expired";
        case FailureKind::CertificateNotYetValid: return "certificate not yet valid";
        case FailureKind::OldTLS: return "old TLS version";
        case FailureKind::TLSOther: return "TLS handshake failed";
        case FailureKind::Stalled: return "server stalled";
        case FailureKind::CallTimeout: return "call time-out";
        case FailureKind::TooLarge: return "answer too large";
        case FailureKind::ConnectionBroken: return "connection broken";
        case FailureKind::HTTPStatus: return "HTTP status";
        case FailureKind::NotXML: return "answer not XML";
    }
    return "failure";
}

ProxyInUse proxyInUse(const ProxyRoutes& routes, const std::string& url) {
    ProxyInUse p;
    // Once there are desktop routes they decide alone: an empty shownProxy() means a direct
    // connection, and the environment is not consulted.
    if (!routes.routes().empty()) {
        const std::string& shown = routes.shownProxy();
        if (shown.empty()) return p;
        p.source = ProxySource::Desktop;
        p.shown = shown;
        const char* curlURL = routes.curlProxy();
        p.url = maskedURL(curlURL ? curlURL : "");
        return p;
    }
    const Endpoint e = endpointOf(url);
    if (exempt(e.host)) return p;
    // For schemes other than https the second slot stays null, and the loop below skips it.
    const char* names[3] = {};
    if (e.scheme == "https") {
        names[0] = "https_proxy";
        names[1] = "HTTPS_PROXY";
    } else {
        names[0] = "http_proxy";  // libcurl ignores HTTP_PROXY
    }
    // The scheme's own variable goes before the general one, and the first that is not empty wins.
    // With https_proxy unset and HTTPS_PROXY and all_proxy both set, HTTPS_PROXY is reported.
    for (const char* name : {names[0], names[1], "all_proxy", "ALL_PROXY"}) {
        if (!name) continue;
        if (const char* value = variable(name)) {
            p.source = ProxySource::Variable;
            p.variable = name;
            p.url = maskedURL(value);
            p.shown = shownProxy(value);
            return p;
        }
    }
    return p;
}

// Begins with a space so that it can be appended to a message as it is; a direct connection adds
// nothing.
std::string proxyInMessage(const ProxyInUse& proxy) {
    return proxy.used() ? " (proxy " + proxy.shown + ")" : std::string();
}

// The order of the tests matters, as one result code can have several causes. Our own limits come
// first, then name and connection failures, then the proxy's refusal, and the general codes last.
// A code that no branch names keeps the kind that base() left.
std::shared_ptr<const TransportFailure> describeLibraryFailure(const FailedTransfer& t) {
    std::shared_ptr<TransportFailure> f = base(t.url, t.proxy);
    f->libraryText = t.libraryText;
    long connectCode = 0;
    curl_off_t connected = 0;
    curl().easyGetinfo(t.handle, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl().easyGetinfo(t.handle, CURLINFO_CONNECT_TIME_T, &connected);
    const bool proxied = t.proxy.used();
    const long verifyError = t.peer ? t.peer->verifyError : 0;
    if (t.peer) f->certificate = t.peer->facts;

    // Shared by the two result codes that can carry a certificate error. Any OpenSSL verify error
    // without a case of its own counts as an untrusted certificate.
    auto certificateKind = [&] {
        switch (verifyError) {
            case kCertificateNotYetValid: return FailureKind::CertificateNotYetValid;
            case kCertificateHasExpired: return FailureKind::CertificateExpired;
            case kHostnameMismatch:
            case 0: return FailureKind::NameMismatch;  // OpenSSL agreed; libcurl's own name check did not
            default: return FailureKind::UntrustedCertificate;
        }
    };

    if (t.tooLarge || t.rc == CURLE_FILESIZE_EXCEEDED) {
        f->kind = FailureKind::TooLarge;
        // The unit of limit follows the kind: bytes here, seconds for the stall and time-out
        // kinds.
        f->limit = long(t.maxBytes);
    } else if (t.stalled && t.rc == CURLE_ABORTED_BY_CALLBACK) {
        // A stall and an overdue call both end with the same abort code, so the flag tells them
        // apart; the flag without that code does not count.
        f->kind = FailureKind::Stalled;
        f->limit = t.stallSeconds;
    } else if (t.overdue && t.rc == CURLE_ABORTED_BY_CALLBACK) {
        f->kind = FailureKind::CallTimeout;
        f->limit = t.callSeconds;
    } else if (t.rc == CURLE_COULDNT_RESOLVE_HOST) {
        f->kind = FailureKind::NameNotResolved;
    } else if (t.rc == CURLE_COULDNT_RESOLVE_PROXY) {
        f->kind = FailureKind::NameNotResolved;
        f->atProxy = true;
    } else if (t.rc == CURLE_COULDNT_CONNECT) {
        f->kind = FailureKind::Refused;
        // Through a proxy the connection attempted is the one to the proxy, so the refusal is the
        // proxy's and not the server's.
        f->atProxy = proxied;
    } else if (connectCode >= 300 || t.rc == CURLE_PROXY) {
        // The proxy answered, but would not open the tunnel.
        f->kind = FailureKind::Refused;
        // Tested before the receive errors further down, because libcurl may report a refused
        // CONNECT as one of those. A proxy answering 403 gives Refused with status 403.
        f->atProxy = true;
        f->status = int(connectCode);
    } else if (t.rc == CURLE_OPERATION_TIMEDOUT) {
        // One code covers both time-outs. A connect time of zero is read as no connection having
        // been made yet, so the connect limit is the one reported.
        if (connected == 0) {
            f->kind = FailureKind::ConnectTimeout;
            f->limit = t.connectSeconds;
            f->atProxy = proxied;
        } else {
            f->kind = FailureKind::CallTimeout;
            f->limit = t.callSeconds;
        }
    } else if (t.rc == CURLE_PEER_FAILED_VERIFICATION) {
        f->kind = certificateKind();
    } else if (t.rc == CURLE_SSL_CONNECT_ERROR) {
        // A recorded verify error is more exact than the library's wording, so the text is
        // searched for protocol version trouble when there is none.
        if (verifyError)
            f->kind = certificateKind();
        else if (contains(t.libraryText, "unsupported protocol") || contains(t.libraryText, "protocol version") ||
                 contains(t.libraryText, "no protocols available"))
            f->kind = FailureKind::OldTLS;
        else
            f->kind = FailureKind::TLSOther;
    } else if (t.rc == CURLE_RECV_ERROR || t.rc == CURLE_SEND_ERROR || t.rc == CURLE_GOT_NOTHING ||
               t.rc == CURLE_PARTIAL_FILE) {
        f->kind = FailureKind::ConnectionBroken;
    }
    return f;
}

std::shared_ptr<const TransportFailure> describeStatus(const std::string& url, const ProxyInUse& proxy, int status) {
    std::shared_ptr<TransportFailure> f = base(url, proxy);
    f->kind = FailureKind::HTTPStatus;
    f->status = status;
    // 407 is a proxy's demand for authentication; any other status is taken as the server's own
    // answer.
    f->atProxy = status == 407;
    return f;
}

std::shared_ptr<const TransportFailure> describeNotXML(const std::string& url, const ProxyInUse& proxy,
                                                       const std::string& contentType, const std::string& body) {
    std::shared_ptr<TransportFailure> f = base(url, proxy);
    f->kind = FailureKind::NotXML;
    // Both texts come from the server, so they are shortened and freed of control characters
    // before they are kept.
    f->contentType = printable(contentType, 100);
    f->bodyStart = printable(body, TransportFailure::kBodyStartChars);
    return f;
}

}  // namespace vindral
