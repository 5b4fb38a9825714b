#include "soapclient/HTTPTransport.h"

#include "Challenges.h"
#include "ConnectionPoolImpl.h"
#include "CurlLibrary.h"
#include "ExchangeCapture.h"
#include "FailureDescription.h"
#include "PeerCertificate.h"
#include "ResponseHeaders.h"
#include "TransferWatch.h"
#include "TrustOptions.h"

#include "soapclient/ASCIIText.h"
#include "soapclient/Exceptions.h"
#include "soapclient/URL.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

namespace vindral {

namespace {

// A fixed product token; the services do not look at it.
constexpr const char* kUserAgent = "soapclient/1.0";

std::string quoted(const std::string& action) { return "\"" + action + "\""; }

// What libcurl waits for a connection when told no time of its own.
constexpr std::chrono::seconds kLibcurlConnectTimeout{300};

// The transfer did not reach its proxy (or, direct, its server): the next
// desktop route may serve. A time-out counts only while still connecting.
bool routeNotReached(CURL* handle, CURLcode rc) {
    if (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT || rc == CURLE_PROXY) return true;
    curl_off_t connected = 0;
    curl().easyGetinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
    return rc == CURLE_OPERATION_TIMEDOUT && connected == 0;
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
    ResponseHeaders headersRead;
    TransferWatch watch;
    // No exception may cross libcurl: a callback's is kept for perform().
    std::exception_ptr callbackError;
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
        curl().easySetopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.transport.connectTimeout.count()));
        watch.apply(handle, o.transport);
        // A plain http call needs no trust: a CA file gone missing fails
        // only the calls that would read it.
        if (secure) trust.apply(handle, o.transport.caFile);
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
        headersRead.reset();
        errorBuffer[0] = '\0';
        callbackError = nullptr;
        watch.begin();
        const CURLcode rc = pool(options).impl().perform(handle);
        if (callbackError) std::rethrow_exception(callbackError);
        if (rc == CURLE_OK && !headersRead.complete) {
            std::snprintf(errorBuffer, sizeof errorBuffer, "%s",
                          "The server closed the connection before the end of its response headers");
            return CURLE_RECV_ERROR;
        }
        return rc;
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
        if (std::string limit = watch.endedBy(rc); !limit.empty()) return limit;
        std::string text = errorBuffer[0] ? errorBuffer : curl().easyStrerror(rc);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    std::shared_ptr<const TransportFailure> describe(CURLcode rc, const std::string& url, const ProxyInUse& proxy,
                                                     const std::string& text) const {
        const TransportSettings& limits = watch.limits();
        return describeLibraryFailure({handle, rc, url, proxy, peer.get(), watch.stalled(), watch.overdue(),
                                       watch.tooLarge(), static_cast<long>(limits.connectTimeout.count()),
                                       static_cast<long>(limits.stallTimeout.count()),
                                       static_cast<long>(limits.callTimeout.count()), limits.maxResponseBytes, text});
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (!impl->watch.admits(impl->response.size(), size * count)) return 0;
        try {
            impl->response.append(data, size * count);
        } catch (...) {
            impl->callbackError = std::current_exception();
            return 0;
        }
        return size * count;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* impl = static_cast<Impl*>(self);
        return impl->watch.ends(impl->handle, dlnow + ulnow) ? 1 : 0;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        try {
            impl->headersRead.read(std::string_view(data, size * count));
        } catch (...) {
            impl->callbackError = std::current_exception();
            return 0;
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
        const std::chrono::seconds connect =
            options.transport.connectTimeout.count() > 0 ? options.transport.connectTimeout : kLibcurlConnectTimeout;
        try {
            d.routes = lookUpRoutes(url, options.proxyLookup, d.pool(options), connect);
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
        CURLcode rc = CURLE_OK;
        try {
            rc = d.perform(options);
        } catch (const EAbort&) {
            // What went out before the user gave up is what a support desk
            // asks about first.
            if (options.trace) d.capture.end(h, url, proxyInUse(routes, url), "abandoned by the user");
            throw;
        }
        if (options.trace)
            d.capture.end(h, url, proxyInUse(routes, url), rc == CURLE_OK ? std::string() : d.errorText(rc));
        // A proxy that refuses to open a tunnel without credentials fails the
        // transfer, but is a challenge like any other 407.
        if (rc != CURLE_OK && options.interactiveHandler && connectStatus(h) == 407) {
            const InteractiveAnswer answer =
                options.interactiveHandler(challengeOf(h, 407, url, d.headersRead, routes), options);
            if (answer == InteractiveAnswer::Cancel) throw EAbort();
            if (answer == InteractiveAnswer::Retry) continue;
        }
        if (rc != CURLE_OK && routeNotReached(h, rc) && routes.next()) continue;
        if (rc != CURLE_OK) {
            const ProxyInUse proxy = proxyInUse(routes, url);
            const std::string text = d.errorText(rc);
            std::string message = text + proxyInMessage(proxy) + " - URL:" + url;
            if (soapAction) message += " - SOAPAction:" + action;
            throw ESOAPHTTPException(message, 0, d.describe(rc, url, proxy, text));
        }
        status = d.status();
        if ((status == 401 || status == 407) && options.interactiveHandler) {
            const InteractiveAnswer answer =
                options.interactiveHandler(challengeOf(h, int(status), url, d.headersRead, routes), options);
            if (answer == InteractiveAnswer::Cancel) throw EAbort();
            if (answer == InteractiveAnswer::Retry) continue;
        }
        break;
    }

    // A 500 carries a SOAP fault and is read like a success. An empty reason
    // phrase is still a phrase: the status fails the call all the same.
    if (status >= 300 && status != 500) {
        // A 407 is the proxy's, whichever source named it.
        const ProxyInUse proxy = proxyInUse(routes, url);
        throw ESOAPHTTPException(d.headersRead.reason + " (" + std::to_string(status) + ")" +
                                     (status == 407 ? proxyInMessage(proxy) : "") + " - '" + url + "'",
                                 int(status), describeStatus(url, proxy, int(status)));
    }

    const std::string type = d.contentType();
    if (soapAction && (iequals(type, "text/plain") || iequals(type, "text/html")))
        throw ESOAPHTTPException(
            "Received content of invalid Content-Type setting: " + type + " - SOAP expects \"text/xml\"", 0,
            describeNotXML(url, proxyInUse(routes, url), type, d.response));

    guard.done = true;
    return std::move(d.response);
}

}  // namespace vindral
