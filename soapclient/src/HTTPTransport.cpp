#include "soapclient/HTTPTransport.h"

#include "ConnectionPoolImpl.h"
#include "CurlLibrary.h"
#include "ExchangeCapture.h"
#include "FailureDescription.h"
#include "PeerCertificate.h"
#include "TrustOptions.h"

#include "soapclient/ASCIIText.h"
#include "soapclient/Exceptions.h"
#include "soapclient/URL.h"
#include "soapclient/UTF8Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace vindral {

namespace {

// A fixed product token; the services do not look at it.
constexpr const char* kUserAgent = "soapclient/1.0";

std::string quoted(const std::string& action) { return "\"" + action + "\""; }

// What libcurl waits for a connection when told no time of its own.
constexpr long kLibcurlConnectTimeoutSeconds = 300;

std::string secondsText(long seconds) { return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"); }

// "1 MB" when the limit is whole megabytes, else its bytes.
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMB = std::size_t(1) << 20;
    if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
    return std::to_string(bytes) + " bytes";
}

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A realm is shown to the user: cut to a bounded size on a character
// boundary, with control characters made harmless.
std::string boundedRealm(std::string realm) {
    for (char& c : realm)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (realm.size() <= HTTPChallenge::kMaxRealmBytes) return realm;
    realm.resize(utf8Cut(realm, HTTPChallenge::kMaxRealmBytes - 3));
    return realm + "...";
}

// The realm parameter of the first challenge in an authenticate header value
// that has one ("Negotiate, Basic realm=\"x\""); quoted values are skipped
// whole, so a realm= inside another parameter's value does not count.
std::optional<std::string> realmOf(std::string_view v) {
    std::size_t i = 0;
    auto skipSpace = [&](std::size_t& j) {
        while (j < v.size() && (v[j] == ' ' || v[j] == '\t')) ++j;
    };
    while (i < v.size()) {
        const std::size_t start = i;
        while (i < v.size() && isTokenChar(v[i])) ++i;
        const std::string_view name = v.substr(start, i - start);
        std::size_t j = i;
        skipSpace(j);
        if (name.empty() || j >= v.size() || v[j] != '=') {
            if (i == start) ++i;
            continue;
        }
        ++j;
        skipSpace(j);
        std::string value;
        // Bounded while read: a header line may be long.
        auto add = [&](char c) {
            if (value.size() <= HTTPChallenge::kMaxRealmBytes) value += c;
        };
        if (j < v.size() && v[j] == '"') {
            for (++j; j < v.size() && v[j] != '"'; ++j) {
                if (v[j] == '\\' && j + 1 < v.size()) ++j;
                add(v[j]);
            }
            if (j < v.size()) ++j;
        } else {
            while (j < v.size() && isTokenChar(v[j])) add(v[j++]);
        }
        if (iequals(name, "realm")) return boundedRealm(std::move(value));
        i = j;
    }
    return std::nullopt;
}

// host[:port] of an http(s) URL.
std::string authorityOf(const std::string& url) {
    const URLSplit split = splitURL(url);
    std::string authority(split.host);
    if (!split.port.empty()) authority += ":" + std::string(split.port);
    return authority;
}

// ---- desktop proxies ----------------------------------------------------

// The transfer did not reach its proxy (or, direct, its server): the next
// route may serve. A time-out counts only while still connecting.
bool unreachable(CURL* handle, CURLcode rc) {
    if (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT || rc == CURLE_PROXY) return true;
    curl_off_t connected = 0;
    curl().easyGetinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
    return rc == CURLE_OPERATION_TIMEDOUT && connected == 0;
}

// A proxy's challenge names the proxy as the settings do, not the address
// that a name resolved to.
HTTPChallenge proxyNamed(HTTPChallenge challenge, const ProxyRoutes& routes) {
    if (!routes.shownProxy().empty()) challenge.host = routes.shownProxy();
    return challenge;
}

}  // namespace

// The easy handle together with what libcurl writes into while a request
// runs; all of it lives and dies together. Connections live in the pool.
struct HTTPTransport::Impl {
    CURL* handle = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;

    // Of the current exchange.
    std::string response;
    std::string reason;  // reason phrase of the last status line
    // Whether the last response's header block ended with its blank line:
    // libcurl takes a connection closed within the headers for a complete
    // response.
    bool headersComplete = false;
    // Realms of the last response's WWW-Authenticate / Proxy-Authenticate.
    std::optional<std::string> serverRealm;
    std::optional<std::string> proxyRealm;
    std::exception_ptr callbackError;
    // Stall watch: bytes moved so far and when that last changed.
    long stallSeconds = 0;
    curl_off_t lastBytes = 0;
    std::chrono::steady_clock::time_point lastMove;
    bool stalled = false;
    bool overdue = false;
    long callSeconds = 0;
    std::chrono::steady_clock::time_point started;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    // The proxies asked for routesURL, and the one that serves.
    std::optional<ProxyRoutes> routes;
    std::string routesURL;
    // What the open handle's connections trust.
    TrustOptions trust;
    // For calls whose options name no pool.
    std::shared_ptr<ConnectionPool> ownConnections;
    // The certificate of the transfer's handshake, and the trace's bytes.
    std::shared_ptr<PeerCertificate> peer = std::make_shared<PeerCertificate>();
    std::weak_ptr<PeerCertificate> peerRef = peer;
    ExchangeCapture capture;

    ~Impl() { close(); }

    void close() {
        if (handle) curl().easyCleanup(handle);
        handle = nullptr;
        trust.reset();
        routes.reset();
        if (headers) curl().slistFreeAll(headers);
        headers = nullptr;
    }

    CURL* open() {
        if (handle) return handle;
        handle = curl().easyInit();
        if (!handle) throw ESOAPHTTPException("libcurl cannot create a connection handle");
        curl().easySetopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        curl().easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl().easySetopt(handle, CURLOPT_USERAGENT, kUserAgent);
        curl().easySetopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl().easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl().easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl().easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        // Our own floor, whatever the system's OpenSSL policy allows.
        curl().easySetopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // A user name in the URL would go out as Basic credentials; such URLs
        // are refused before this, and libcurl refuses them too.
        curl().easySetopt(handle, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
        curl().easySetopt(handle, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl().easySetopt(handle, CURLOPT_WRITEDATA, this);
        curl().easySetopt(handle, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl().easySetopt(handle, CURLOPT_HEADERDATA, this);
        curl().easySetopt(handle, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl().easySetopt(handle, CURLOPT_XFERINFODATA, this);
        curl().easySetopt(handle, CURLOPT_NOPROGRESS, 0L);
        watchPeerCertificate(handle, &peerRef);
        capture = ExchangeCapture();
        return handle;
    }

    // Per-call settings: the options may have changed since the last call.
    // secure: an https URL, the only kind that reads the CA file.
    void apply(const HTTPTransportOptions& o, bool secure) {
        curl().easySetopt(handle, CURLOPT_CONNECTTIMEOUT, o.connectTimeoutSeconds);
        stallSeconds = o.stallTimeoutSeconds;
        callSeconds = o.callTimeoutSeconds;
        // onProgress ends an overdue call; libcurl's own deadline, a little
        // later, is the backstop should progress never be reported.
        curl().easySetopt(handle, CURLOPT_TIMEOUT_MS, callSeconds > 0 ? callSeconds * 1000L + 2000L : 0L);
        maxBytes = o.maxResponseBytes;
        // An announced length over the limit fails before any byte is read;
        // onBody catches a body that does not announce one.
        curl().easySetopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                          maxBytes ? static_cast<curl_off_t>(maxBytes) : curl_off_t(0));
        // A plain http call needs no trust: a CA file gone missing fails
        // only the calls that would read it.
        if (secure) trust.apply(handle, o.caFile);
        // Credentials only when an interactive handler has supplied them.
        const bool server = !o.userName.empty();
        curl().easySetopt(handle, CURLOPT_USERNAME, server ? o.userName.c_str() : nullptr);
        curl().easySetopt(handle, CURLOPT_PASSWORD, server ? o.password.c_str() : nullptr);
        curl().easySetopt(handle, CURLOPT_HTTPAUTH, server ? CURLAUTH_ANY : CURLAUTH_BASIC);
        const bool proxy = !o.proxyUserName.empty();
        curl().easySetopt(handle, CURLOPT_PROXYUSERNAME, proxy ? o.proxyUserName.c_str() : nullptr);
        curl().easySetopt(handle, CURLOPT_PROXYPASSWORD, proxy ? o.proxyPassword.c_str() : nullptr);
        curl().easySetopt(handle, CURLOPT_PROXYAUTH, proxy ? CURLAUTH_ANY : CURLAUTH_BASIC);
    }

    void setHeaders(std::initializer_list<std::string> lines) {
        if (headers) curl().slistFreeAll(headers);
        headers = nullptr;
        for (const std::string& line : lines) {
            curl_slist* next = curl().slistAppend(headers, line.c_str());
            if (!next) throw std::bad_alloc();
            headers = next;
        }
        curl().easySetopt(handle, CURLOPT_HTTPHEADER, headers);
    }

    // The pool that options name, or this transport's own.
    ConnectionPool& pool(const HTTPTransportOptions& options) {
        if (options.connections) return *options.connections;
        if (!ownConnections) ownConnections = std::make_shared<ConnectionPool>();
        return *ownConnections;
    }

    // Runs one request on the pool that options name; returns libcurl's
    // result.
    CURLcode perform(const HTTPTransportOptions& options) {
        response.clear();
        reason.clear();
        headersComplete = false;
        serverRealm.reset();
        proxyRealm.reset();
        errorBuffer[0] = '\0';
        callbackError = nullptr;
        lastBytes = 0;
        lastMove = std::chrono::steady_clock::now();
        stalled = false;
        tooLarge = false;
        overdue = false;
        started = std::chrono::steady_clock::now();
        const CURLcode rc = pool(options).impl().perform(handle);
        if (callbackError) std::rethrow_exception(callbackError);
        if (rc == CURLE_OK && !headersComplete) {
            std::snprintf(errorBuffer, sizeof errorBuffer, "%s",
                          "The server closed the connection before the end of its response headers");
            return CURLE_RECV_ERROR;
        }
        return rc;
    }

    // Who asked for credentials, and in which realm.
    HTTPChallenge challenge(int statusCode, const std::string& url) const {
        HTTPChallenge c{statusCode, url, {}, {}};
        if (statusCode == 401) {
            c.host = authorityOf(url);
            c.realm = serverRealm.value_or(std::string());
        } else {
            char* ip = nullptr;
            long port = 0;
            curl().easyGetinfo(handle, CURLINFO_PRIMARY_IP, &ip);
            curl().easyGetinfo(handle, CURLINFO_PRIMARY_PORT, &port);
            if (ip && *ip) {
                c.host = bracketedHost(ip);
                if (port > 0) {
                    c.host += ':';
                    c.host += std::to_string(port);
                }
            }
            c.realm = proxyRealm.value_or(std::string());
        }
        return c;
    }

    // The proxy's answer to a tunnel request; 0 without one.
    long connectStatus() const {
        long code = 0;
        curl().easyGetinfo(handle, CURLINFO_HTTP_CONNECTCODE, &code);
        return code;
    }

    long status() const {
        long code = 0;
        curl().easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    std::string contentType() const {
        char* type = nullptr;
        curl().easyGetinfo(handle, CURLINFO_CONTENT_TYPE, &type);
        return type ? type : "";
    }

    // libcurl's own text for rc, without trailing line breaks; the limits
    // that this transport sets are told in plain words.
    std::string errorText(CURLcode rc) const {
        if (tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            return "The response is larger than the limit of " + sizeText(maxBytes);
        if (stalled && rc == CURLE_ABORTED_BY_CALLBACK) return stallText();
        if ((overdue && rc == CURLE_ABORTED_BY_CALLBACK) ||
            (rc == CURLE_OPERATION_TIMEDOUT && callSeconds > 0 &&
             std::chrono::steady_clock::now() - started >= std::chrono::seconds(callSeconds)))
            return "The server did not complete its response within " + secondsText(callSeconds);
        std::string text = errorBuffer[0] ? errorBuffer : curl().easyStrerror(rc);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    std::shared_ptr<const TransportFailure> describe(CURLcode rc, const std::string& url, const ProxyInUse& proxy,
                                                     const std::string& text, const HTTPTransportOptions& o) const {
        return describeLibraryFailure({handle, rc, url, proxy, peer.get(), stalled, overdue, tooLarge,
                                       o.connectTimeoutSeconds, stallSeconds, callSeconds, maxBytes, text});
    }

    std::string stallText() const {
        return "The server stopped sending: nothing arrived for " + secondsText(stallSeconds);
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (impl->maxBytes && size * count > impl->maxBytes - impl->response.size()) {
            impl->tooLarge = true;
            return 0;
        }
        try {
            impl->response.append(data, size * count);
        } catch (...) {
            // No exception may cross libcurl; perform() rethrows it.
            impl->callbackError = std::current_exception();
            return 0;
        }
        return size * count;
    }

    // Ends the transfer once no byte has moved for the stall time. The clock
    // starts when the connection is ready; connecting has its own time-out.
    static int onProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* impl = static_cast<Impl*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (impl->callSeconds > 0 && now - impl->started >= std::chrono::seconds(impl->callSeconds)) {
            impl->overdue = true;
            return 1;
        }
        curl_off_t ready = 0;
        curl().easyGetinfo(impl->handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
        if (ready == 0 || dlnow + ulnow != impl->lastBytes) {
            impl->lastBytes = dlnow + ulnow;
            impl->lastMove = now;
            return 0;
        }
        if (impl->stallSeconds > 0 && now - impl->lastMove >= std::chrono::seconds(impl->stallSeconds)) {
            impl->stalled = true;
            return 1;
        }
        return 0;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        std::string_view line(data, size * count);
        // Every status line (an interim 100, an authentication round) starts a
        // new response; the phrase of the last one counts.
        if (line == "\r\n" || line == "\n") {
            impl->headersComplete = true;
        } else if (line.starts_with("HTTP/")) {
            impl->headersComplete = false;
            impl->reason.clear();
            impl->serverRealm.reset();
            impl->proxyRealm.reset();
            const std::size_t codeStart = line.find(' ');
            if (codeStart != std::string_view::npos) {
                const std::size_t phraseStart = line.find(' ', codeStart + 1);
                if (phraseStart != std::string_view::npos) {
                    std::string_view phrase = line.substr(phraseStart + 1);
                    while (!phrase.empty() && (phrase.back() == '\n' || phrase.back() == '\r')) phrase.remove_suffix(1);
                    try {
                        impl->reason.assign(phrase);
                    } catch (...) {
                        impl->callbackError = std::current_exception();
                        return 0;
                    }
                }
            }
        } else if (istartsWith(line, "WWW-Authenticate:") || istartsWith(line, "Proxy-Authenticate:")) {
            std::optional<std::string>& realm = istartsWith(line, "WWW-") ? impl->serverRealm : impl->proxyRealm;
            if (!realm) {
                try {
                    realm = realmOf(line.substr(line.find(':') + 1));
                } catch (...) {
                    impl->callbackError = std::current_exception();
                    return 0;
                }
            }
        }
        return size * count;
    }
};

void refuseCredentialsInURL(const std::string& url) {
    if (hasCredentials(url))
        throw ESOAPHTTPException("Invalid url '" + maskedURL(url) +
                                 "' - a user name or password in the URL is not accepted");
}

HTTPTransport::HTTPTransport() : impl_(std::make_unique<Impl>()) {}
HTTPTransport::~HTTPTransport() = default;

void HTTPTransport::close() { impl_->close(); }

std::string HTTPTransport::post(const std::string& url, const std::string& soapAction, const std::string& body,
                                HTTPTransportOptions& options) {
    return exchange(url, &soapAction, body, options);
}

std::string HTTPTransport::get(const std::string& url, HTTPTransportOptions& options) {
    return exchange(url, nullptr, {}, options);
}

std::string HTTPTransport::exchange(const std::string& url, const std::string* soapAction, const std::string& body,
                                    HTTPTransportOptions& options) {
    refuseCredentialsInURL(url);
    Impl& d = *impl_;
    // After any failure the next call starts from a new handle; a connection
    // that broke is closed by libcurl and not used again.
    struct CloseOnFailure {
        Impl& d;
        bool done = false;
        ~CloseOnFailure() {
            if (!done) d.close();
        }
    } guard{d};

    CURL* h = d.open();
    curl().easySetopt(h, CURLOPT_URL, url.c_str());
    const std::string action = soapAction ? quoted(*soapAction) : std::string();
    if (soapAction) {
        curl().easySetopt(h, CURLOPT_POST, 1L);
        curl().easySetopt(h, CURLOPT_POSTFIELDS, body.data());
        curl().easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // Empty values take out libcurl's own Expect and Accept lines.
        d.setHeaders({"SOAPAction: " + action, "Content-Type: text/xml", "Expect:", "Accept:"});
    } else {
        curl().easySetopt(h, CURLOPT_HTTPGET, 1L);
        d.setHeaders({"Accept:"});
    }

    // Desktop proxies: the routes this transfer may take, in order. Asked
    // once per URL for the life of this transport (one click's calls), not
    // for every call: an automatic configuration's answer takes a while. The
    // lookup waits as a transfer does, and is part of connecting.
    if (!d.routes || d.routesURL != url) {
        d.routes.reset();
        const long connectSeconds =
            options.connectTimeoutSeconds > 0 ? options.connectTimeoutSeconds : kLibcurlConnectTimeoutSeconds;
        try {
            d.routes = lookUpRoutes(url, options.proxyLookup, d.pool(options), std::chrono::seconds(connectSeconds));
        } catch (const ProxyLookupTimeout& e) {
            std::string message = e.what() + std::string(" - URL:") + url;
            if (soapAction) message += " - SOAPAction:" + action;
            throw ESOAPHTTPException(message);
        }
        d.routesURL = url;
    }
    ProxyRoutes& routes = *d.routes;

    long status = 0;
    for (;;) {
        d.apply(options, istartsWith(url, "https:"));
        curl().easySetopt(h, CURLOPT_PROXY, routes.curlProxy());
        *d.peer = PeerCertificate{};
        d.capture.begin(h, options.trace.get());
        const CURLcode rc = d.perform(options);
        if (options.trace)
            d.capture.end(h, url, proxyInUse(routes, url), rc == CURLE_OK ? std::string() : d.errorText(rc));
        // A proxy that refuses to open a tunnel without credentials fails the
        // transfer, but is a challenge like any other 407.
        if (rc != CURLE_OK && options.interactiveHandler && d.connectStatus() == 407) {
            const InteractiveAnswer answer =
                options.interactiveHandler(proxyNamed(d.challenge(407, url), routes), options);
            if (answer == InteractiveAnswer::Cancel) throw EAbort();
            if (answer == InteractiveAnswer::Retry) continue;
        }
        if (rc != CURLE_OK && unreachable(h, rc) && routes.next()) continue;
        if (rc != CURLE_OK) {
            const ProxyInUse proxy = proxyInUse(routes, url);
            const std::string text = d.errorText(rc);
            std::string message = text + proxyInMessage(proxy) + " - URL:" + url;
            if (soapAction) message += " - SOAPAction:" + action;
            throw ESOAPHTTPException(message, 0, d.describe(rc, url, proxy, text, options));
        }
        status = d.status();
        if ((status == 401 || status == 407) && options.interactiveHandler) {
            HTTPChallenge challenge = d.challenge(int(status), url);
            if (status == 407) challenge = proxyNamed(std::move(challenge), routes);
            const InteractiveAnswer answer = options.interactiveHandler(challenge, options);
            if (answer == InteractiveAnswer::Cancel) throw EAbort();
            if (answer == InteractiveAnswer::Retry) continue;
        }
        break;
    }

    // A 500 carries a SOAP fault and is read like a success. An empty reason
    // phrase is still a phrase: the status fails the call all the same.
    if (status >= 300 && status != 500)
        throw ESOAPHTTPException(d.reason + " (" + std::to_string(status) + ")" +
                                     (status == 407 ? routes.inMessage() : "") + " - '" + url + "'",
                                 int(status), describeStatus(url, proxyInUse(routes, url), int(status)));

    const std::string type = d.contentType();
    if (soapAction && (iequals(type, "text/plain") || iequals(type, "text/html")))
        throw ESOAPHTTPException(
            "Received content of invalid Content-Type setting: " + type + " - SOAP expects \"text/xml\"", 0,
            describeNotXML(url, proxyInUse(routes, url), type, d.response));

    guard.done = true;
    return std::move(d.response);
}

}  // namespace vindral
