/*
 * Records an HTTP exchange as readable text. begin() empties the buffers and switches libcurl's
 * debug callback on or off, onDebug() sorts what libcurl reports into those buffers while the
 * transfer runs, and end() joins them with the handle's timings into one record for the trace.
 * begin() has to come before each transfer, or the previous one's data would run into the next
 * record. While hooked_ is set, the handle holds this object's address, so the object must not
 * move.
 */
#include "ExchangeCapture.h"

#include "soapclient/ASCIIText.h"
#include "soapclient/URL.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace vindral {

namespace {

// A body larger than this is traced in part: the trace is for reading.
constexpr std::size_t kMaxTracedBody = std::size_t(1) << 20;

// Header lines whose values are credentials.
std::string maskedHeaders(std::string_view head) {
    std::string out;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        // The line keeps its line feed, so head shrinks on every pass and the loop ends; a last
        // line without one is taken whole.
        std::string_view line = head.substr(0, end == std::string_view::npos ? head.size() : end + 1);
        head.remove_prefix(line.size());
        if (istartsWith(line, "Authorization:") || istartsWith(line, "Proxy-Authorization:")) {
            // Only the name survives, the scheme goes too: "Authorization: Basic abc" becomes
            // "Authorization: ***".
            out += line.substr(0, line.find(':') + 1);
            out += " ***\r\n";
        } else {
            out += line;
        }
    }
    return out;
}

std::string now() {
    const auto t = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    // What is left below a full second: 1700000000123 ms gives 123, printed as ".123".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    char full[64];
    std::snprintf(full, sizeof full, "%s.%03d UTC", text, int(ms));
    return full;
}

// libcurl counts these times in microseconds from the start of the transfer, so they add up along
// the way and are not the length of each step. 12345 is shown as "12.3 ms".
std::string milliseconds(CURL* handle, CURLINFO info) {
    curl_off_t us = 0;
    curl().easyGetinfo(handle, info, &us);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", double(us) / 1000.0);
    return text;
}

std::string proxyLine(const ProxyInUse& proxy) {
    switch (proxy.source) {
        case ProxySource::None: return "none";
        case ProxySource::Variable: return proxy.url + " (from the variable " + proxy.variable + ")";
        case ProxySource::Desktop: return proxy.url + " (from the desktop's proxy settings)";
    }
    return "none";
}

}  // namespace

void ExchangeCapture::begin(CURL* handle, ExchangeTrace* trace) {
    trace_ = trace;
    tls_.clear();
    requestHead_.clear();
    requestBody_.clear();
    responseHead_.clear();
    responseBody_.clear();
    dropped_ = 0;
    // The options stay on the handle between transfers, so they are set only when tracing starts
    // or stops.
    if (trace && !hooked_) {
        curl().easySetopt(handle, CURLOPT_DEBUGFUNCTION, &ExchangeCapture::onDebug);
        curl().easySetopt(handle, CURLOPT_DEBUGDATA, this);
        curl().easySetopt(handle, CURLOPT_VERBOSE, 1L);
        hooked_ = true;
    } else if (!trace && hooked_) {
        curl().easySetopt(handle, CURLOPT_VERBOSE, 0L);
        curl().easySetopt(handle, CURLOPT_DEBUGFUNCTION, nullptr);
        hooked_ = false;
    }
}

void ExchangeCapture::addBounded(std::string& to, const char* data, std::size_t size) {
    // The limit holds for each body by itself, while dropped_ counts both. With 1048000 bytes
    // held, 576 fit: of 1000 more, 576 are kept and 424 counted as dropped.
    const std::size_t room = to.size() < kMaxTracedBody ? kMaxTracedBody - to.size() : 0;
    to.append(data, std::min(room, size));
    dropped_ += size - std::min(room, size);
}

int ExchangeCapture::onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
    auto* c = static_cast<ExchangeCapture*>(self);
    if (!c->trace_) return 0;
    // Nothing may cross libcurl; a record short of memory is a shorter record.
    try {
        switch (type) {
            case CURLINFO_TEXT: {
                const std::string_view text(data, size);
                constexpr std::string_view kTLS = "SSL connection using ";
                if (text.starts_with(kTLS)) {
                    c->tls_.assign(text.substr(kTLS.size()));
                    while (!c->tls_.empty() && (c->tls_.back() == '\n' || c->tls_.back() == '\r')) c->tls_.pop_back();
                }
                break;
            }
            // Appended, since one transfer may send several requests, as in an authentication
            // round.
            case CURLINFO_HEADER_OUT: c->requestHead_.append(data, size); break;
            case CURLINFO_DATA_OUT: c->addBounded(c->requestBody_, data, size); break;
            case CURLINFO_HEADER_IN: c->responseHead_.append(data, size); break;
            case CURLINFO_DATA_IN: c->addBounded(c->responseBody_, data, size); break;
            default: break;
        }
    } catch (...) {
    }
    return 0;
}

void ExchangeCapture::end(CURL* handle, const std::string& url, const ProxyInUse& proxy, const std::string& failure) {
    if (!trace_) return;
    long connects = 0;
    long status = 0;
    curl().easyGetinfo(handle, CURLINFO_NUM_CONNECTS, &connects);
    curl().easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    std::string r = "==== " + now() + " " + maskedURL(url) + "\n";
    r += "Proxy: " + proxyLine(proxy) + "\n";
    // Without a new connection, a request that went out must have used a kept one; no request head
    // means that nothing was sent.
    r += std::string("Connection: ") + (connects > 0 ? "new" : requestHead_.empty() ? "none" : "reused") + "\n";
    // A kept connection makes no new handshake, so libcurl names no cipher for it.
    r += "TLS: " + (tls_.empty() ? std::string(connects > 0 ? "none" : "as before on this connection") : tls_) + "\n";
    r += "Times: name lookup " + milliseconds(handle, CURLINFO_NAMELOOKUP_TIME_T) + ", connect " +
         milliseconds(handle, CURLINFO_CONNECT_TIME_T) + ", TLS " + milliseconds(handle, CURLINFO_APPCONNECT_TIME_T) +
         ", first byte " + milliseconds(handle, CURLINFO_STARTTRANSFER_TIME_T) + ", total " +
         milliseconds(handle, CURLINFO_TOTAL_TIME_T) + "\n";
    // A failure hides the status, even if an answer had begun to arrive.
    r += "Result: " + (failure.empty() ? "HTTP " + std::to_string(status) : "failed: " + failure) + "\n";
    r += "--- request\n" + maskedHeaders(requestHead_) + requestBody_ + "\n";
    r += "--- response\n" + maskedHeaders(responseHead_) + responseBody_ + "\n";
    if (dropped_) r += "(" + std::to_string(dropped_) + " more bytes of the bodies are not traced)\n";
    trace_->add(std::move(r));
}

}  // namespace vindral
