#include "THTTPTransport.h"

#include "AsciiText.h"
#include "Exceptions.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

// A fixed product token; the services do not look at it.
constexpr const char* kUserAgent = "soapclient/1.0";

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw ESOAPHTTPException("libcurl cannot be initialised");
    });
}

std::string quoted(const std::string& action) { return "\"" + action + "\""; }

// The trust anchors that count beside an extra CA file: the system's
// directory, as libcurl was built to use it.
std::string systemCAPath(CURL* h) {
    char* path = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CAPATH, &path) == CURLE_OK && path && *path) return path;
    return "/etc/ssl/certs";
}

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A realm is shown to the user: cut to a bounded size on a character
// boundary, with control characters made harmless.
std::string boundedRealm(std::string realm) {
    for (char& c : realm)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (realm.size() <= THTTPChallenge::kMaxRealmBytes) return realm;
    std::size_t cut = THTTPChallenge::kMaxRealmBytes - 3;
    while (cut > 0 && (static_cast<unsigned char>(realm[cut]) & 0xC0) == 0x80) --cut;
    realm.resize(cut);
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
            if (value.size() <= THTTPChallenge::kMaxRealmBytes) value += c;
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
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return authority;
}

}  // namespace

// The easy handle (and with it the kept-alive connection) together with what
// libcurl writes into while a request runs; all of it lives and dies together.
struct THTTPTransport::Impl {
    CURL* handle = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;

    // Of the current exchange.
    std::string response;
    std::string reason;  // reason phrase of the last status line
    // Realms of the last response's WWW-Authenticate / Proxy-Authenticate.
    std::optional<std::string> serverRealm;
    std::optional<std::string> proxyRealm;
    std::exception_ptr callbackError;
    // Stall watch: bytes moved so far and when that last changed.
    long stallSeconds = 0;
    curl_off_t lastBytes = 0;
    std::chrono::steady_clock::time_point lastMove;
    bool stalled = false;

    ~Impl() { close(); }

    void close() {
        if (handle) curl_easy_cleanup(handle);
        handle = nullptr;
        if (headers) curl_slist_free_all(headers);
        headers = nullptr;
    }

    CURL* open() {
        if (handle) return handle;
        initCurlOnce();
        handle = curl_easy_init();
        if (!handle) throw ESOAPHTTPException("libcurl cannot create a connection handle");
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        return handle;
    }

    // Per-call settings: the options may have changed since the last call.
    void apply(const THTTPTransportOptions& o) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, o.connectTimeoutSeconds);
        // libcurl's own check catches a peer that trickles; it averages over
        // a window that still holds the request's bytes, so a silent peer is
        // caught by onProgress instead.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, o.stallTimeoutSeconds);
        stallSeconds = o.stallTimeoutSeconds;
        if (o.caFile.empty()) {
            // Back to libcurl's built-in trust store.
            curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        } else {
            // The file replaces the built-in bundle, so the system directory is
            // named as well to keep its anchors trusted.
            const std::string capath = systemCAPath(handle);
            curl_easy_setopt(handle, CURLOPT_CAINFO, o.caFile.c_str());
            curl_easy_setopt(handle, CURLOPT_CAPATH, capath.c_str());
        }
        // Credentials only when an interactive handler has supplied them.
        const bool server = !o.userName.empty();
        curl_easy_setopt(handle, CURLOPT_USERNAME, server ? o.userName.c_str() : nullptr);
        curl_easy_setopt(handle, CURLOPT_PASSWORD, server ? o.password.c_str() : nullptr);
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, server ? CURLAUTH_ANY : CURLAUTH_BASIC);
        const bool proxy = !o.proxyUserName.empty();
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy ? o.proxyUserName.c_str() : nullptr);
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy ? o.proxyPassword.c_str() : nullptr);
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, proxy ? CURLAUTH_ANY : CURLAUTH_BASIC);
    }

    void setHeaders(std::initializer_list<std::string> lines) {
        if (headers) curl_slist_free_all(headers);
        headers = nullptr;
        for (const std::string& line : lines) {
            curl_slist* next = curl_slist_append(headers, line.c_str());
            if (!next) throw std::bad_alloc();
            headers = next;
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    }

    // Runs one request; returns libcurl's result.
    CURLcode perform() {
        response.clear();
        reason.clear();
        serverRealm.reset();
        proxyRealm.reset();
        errorBuffer[0] = '\0';
        callbackError = nullptr;
        lastBytes = 0;
        lastMove = std::chrono::steady_clock::now();
        stalled = false;
        const CURLcode rc = curl_easy_perform(handle);
        if (callbackError) std::rethrow_exception(callbackError);
        return rc;
    }

    // Who asked for credentials, and in which realm.
    THTTPChallenge challenge(int statusCode, const std::string& url) const {
        THTTPChallenge c{statusCode, url, {}, {}};
        if (statusCode == 401) {
            c.host = authorityOf(url);
            c.realm = serverRealm.value_or(std::string());
        } else {
            char* ip = nullptr;
            long port = 0;
            curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &ip);
            curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &port);
            if (ip && *ip) {
                const std::string address = ip;
                c.host = address.find(':') == std::string::npos ? address : "[" + address + "]";
                if (port > 0) c.host += ":" + std::to_string(port);
            }
            c.realm = proxyRealm.value_or(std::string());
        }
        return c;
    }

    // The proxy's answer to a tunnel request; 0 without one.
    long connectStatus() const {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &code);
        return code;
    }

    long status() const {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    std::string contentType() const {
        char* type = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
        return type ? type : "";
    }

    // libcurl's own text for rc, without trailing line breaks.
    std::string errorText(CURLcode rc) const {
        if (stalled && rc == CURLE_ABORTED_BY_CALLBACK)
            return "Operation timed out: no data transferred in " + std::to_string(stallSeconds) + " seconds";
        std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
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
        curl_off_t ready = 0;
        curl_easy_getinfo(impl->handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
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
        if (line.starts_with("HTTP/")) {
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
            std::optional<std::string>& realm =
                istartsWith(line, "WWW-") ? impl->serverRealm : impl->proxyRealm;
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

THTTPTransport::THTTPTransport() : impl_(std::make_unique<Impl>()) {}
THTTPTransport::~THTTPTransport() = default;

void THTTPTransport::close() { impl_->close(); }

std::string THTTPTransport::post(const std::string& url, const std::string& soapAction, const std::string& body,
                                 THTTPTransportOptions& options) {
    return exchange(url, &soapAction, body, options);
}

std::string THTTPTransport::get(const std::string& url, THTTPTransportOptions& options) {
    return exchange(url, nullptr, {}, options);
}

std::string THTTPTransport::exchange(const std::string& url, const std::string* soapAction, const std::string& body,
                                     THTTPTransportOptions& options) {
    Impl& d = *impl_;
    // Any failure leaves no connection behind: the next call connects anew.
    struct CloseOnFailure {
        Impl& d;
        bool done = false;
        ~CloseOnFailure() {
            if (!done) d.close();
        }
    } guard{d};

    CURL* h = d.open();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const std::string action = soapAction ? quoted(*soapAction) : std::string();
    if (soapAction) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // Empty values take out libcurl's own Expect and Accept lines.
        d.setHeaders({"SOAPAction: " + action, "Content-Type: text/xml", "Expect:", "Accept:"});
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        d.setHeaders({"Accept:"});
    }

    long status = 0;
    for (;;) {
        d.apply(options);
        const CURLcode rc = d.perform();
        // A proxy that refuses to open a tunnel without credentials fails the
        // transfer, but is a challenge like any other 407.
        if (rc != CURLE_OK && options.interactiveHandler && d.connectStatus() == 407) {
            const TInteractiveAnswer answer = options.interactiveHandler(d.challenge(407, url), options);
            if (answer == TInteractiveAnswer::Cancel) throw EAbort();
            if (answer == TInteractiveAnswer::Retry) continue;
        }
        if (rc != CURLE_OK) {
            std::string message = d.errorText(rc) + " - URL:" + url;
            if (soapAction) message += " - SOAPAction:" + action;
            throw ESOAPHTTPException(message);
        }
        status = d.status();
        if ((status == 401 || status == 407) && options.interactiveHandler) {
            const TInteractiveAnswer answer = options.interactiveHandler(d.challenge(int(status), url), options);
            if (answer == TInteractiveAnswer::Cancel) throw EAbort();
            if (answer == TInteractiveAnswer::Retry) continue;
        }
        break;
    }

    // A 500 carries a SOAP fault and is read like a success. Without a
    // readable reason phrase the body is read on as well.
    if (status >= 300 && status != 500 && !d.reason.empty())
        throw ESOAPHTTPException(d.reason + " (" + std::to_string(status) + ") - '" + url + "'", int(status));

    const std::string type = d.contentType();
    if (soapAction && (iequals(type, "text/plain") || iequals(type, "text/html")))
        throw ESOAPHTTPException("Received content of invalid Content-Type setting: " + type +
                                 " - SOAP expects \"text/xml\"");

    guard.done = true;
    return std::move(d.response);
}
