#include "ConnectionPoolImpl.h"

#include "TrustOptions.h"
#include "soapclient/Exceptions.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace vindral {

namespace {

// How often the hook runs while a call waits: often enough that a window
// repaints and Escape acts without a visible delay. By the clock, not after
// every wake-up: an answer that comes in a few wake-ups within that time
// costs the window nothing.
constexpr std::chrono::milliseconds kHookInterval{10};

// Without a hook nothing needs to run between waits; libcurl's own time-outs
// and the progress callback still fire on time.
constexpr int kQuietWaitMs = 1000;

// One go of a transfer, as the check before each of its requests saw it.
struct Attempt {
    KeptSockets& sockets;
    int fd = -1;           // the socket its last request went out on
    bool kept = false;     // that socket had carried a request before
    bool refused = false;  // a kept connection was not clean
};

// libcurl's call once a connection is ready for a request, kept or new. A
// kept one that is not clean is refused; libcurl then closes it.
int beforeRequest(void* data, char* remoteIP, char* localIP, int remotePort, int localPort) {
    auto& a = *static_cast<Attempt*>(data);
    a.fd = a.sockets.find(localIP, localPort, remoteIP, remotePort);
    // A new connection is not checked: a TLS server's session tickets may
    // still wait there, and no answer can.
    a.kept = a.fd >= 0 && a.sockets.carried(a.fd);
    if (a.kept && KeptSockets::waiting(a.fd)) {
        a.refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    if (a.fd >= 0) a.sockets.markCarrying(a.fd);
    return CURL_PREREQFUNC_OK;
}

// The connection broke before any byte of an answer came back: the server
// closed or reset it as the request arrived, and cannot have answered it.
bool lostBeforeAnswer(CURL* handle, CURLcode rc) {
    if (rc != CURLE_SEND_ERROR && rc != CURLE_RECV_ERROR && rc != CURLE_GOT_NOTHING) return false;
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    curl().easyGetinfo(handle, CURLINFO_HEADER_SIZE, &headerBytes);
    curl().easyGetinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    return headerBytes == 0 && bodyBytes == 0;
}

// Kept connections refused before a call gives up; each takes one away.
constexpr int kMaxRefusals = 2;

}  // namespace

ConnectionPool::ConnectionPool() : impl_(std::make_unique<Impl>()) {}
ConnectionPool::~ConnectionPool() = default;

ConnectionPool::WaitHook ConnectionPool::setWaitHook(WaitHook hook) {
    return std::exchange(impl_->waitHook, std::move(hook));
}

void ConnectionPool::wait(const WaitStep& step) { impl_->wait(step); }

void ConnectionPool::Impl::wait(const WaitStep& step) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point due = Clock::now() + kHookInterval;
    for (;;) {
        // A copy: the hook may set another hook while it runs.
        const WaitHook hook = waitHook;
        int waitMs = kQuietWaitMs;
        if (hook) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            waitMs = int(std::clamp(left, std::chrono::milliseconds(0), kHookInterval).count());
        }
        if (step(waitMs)) return;
        if (hook && Clock::now() >= due) {
            hook();
            due = Clock::now() + kHookInterval;
        }
    }
}

void ConnectionPool::closeIdleConnections() {
    // The connections live in the share and the multi handle; the next
    // transfer makes new ones. Not while a transfer runs on them.
    if (impl_->active == 0) impl_->close();
}

ConnectionPool::Impl::~Impl() { close(); }

void ConnectionPool::Impl::close() {
    if (!multi && !share) return;
    const CurlLibrary& c = curl();
    if (multi) c.multiCleanup(multi);
    if (share) c.shareCleanup(share);
    multi = nullptr;
    share = nullptr;
}

void ConnectionPool::Impl::open() {
    if (multi) return;
    const CurlLibrary& c = curl();
    share = c.shareInit();
    multi = c.multiInit();
    if (!share || !multi) {
        close();
        throw ESOAPHTTPException("libcurl cannot create a connection pool");
    }
    // One thread uses a pool, so the share needs no locks.
    c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CURLcode ConnectionPool::Impl::perform(CURL* handle) {
    const CurlLibrary& c = curl();
    // Connections and TLS sessions verified against another system store
    // vouch for nothing now. Not while a transfer runs on them.
    if (active == 0) {
        const SystemStoreStamp store = systemStoreStamp(handle);
        if (systemStore && *systemStore != store) close();
        systemStore = store;
    }
    sockets.attach(handle);
    struct Restore {
        CURL* handle;
        ~Restore() {
            const CurlLibrary& c = curl();
            c.easySetopt(handle, CURLOPT_PREREQFUNCTION, nullptr);
            c.easySetopt(handle, CURLOPT_PREREQDATA, nullptr);
            c.easySetopt(handle, CURLOPT_FRESH_CONNECT, 0L);
            c.easySetopt(handle, CURLOPT_FORBID_REUSE, 0L);
        }
    } restore{handle};
    c.easySetopt(handle, CURLOPT_PREREQFUNCTION, &beforeRequest);
    int refusals = 0;
    bool resent = false;
    for (;;) {
        Attempt attempt{sockets};
        c.easySetopt(handle, CURLOPT_PREREQDATA, &attempt);
        const CURLcode rc = transfer(handle);
        if (attempt.refused && refusals < kMaxRefusals) {
            // Again on a new connection, which is clean. Only libcurl's own
            // next request on it (an authentication round) can find it
            // otherwise; then each request takes a new one.
            ++refusals;
            c.easySetopt(handle, CURLOPT_FRESH_CONNECT, 1L);
            if (refusals == kMaxRefusals) c.easySetopt(handle, CURLOPT_FORBID_REUSE, 1L);
            continue;
        }
        if (rc == CURLE_OK) {
            // Bytes already there after a whole answer: never used again.
            if (attempt.fd >= 0 && sockets.known(attempt.fd) && KeptSockets::waiting(attempt.fd))
                KeptSockets::end(attempt.fd);
            return rc;
        }
        // libcurl sends such a request again by itself, but not in every
        // case; a request that failed on a new connection is not sent again.
        if (!resent && attempt.kept && lostBeforeAnswer(handle, rc)) {
            resent = true;
            c.easySetopt(handle, CURLOPT_FRESH_CONNECT, 1L);
            continue;
        }
        return rc;
    }
}

CURLcode ConnectionPool::Impl::transfer(CURL* handle) {
    open();
    const CurlLibrary& c = curl();
    c.easySetopt(handle, CURLOPT_SHARE, share);
    if (const CURLMcode mc = c.multiAddHandle(multi, handle); mc != CURLM_OK) {
        c.easySetopt(handle, CURLOPT_SHARE, nullptr);
        throw ESOAPHTTPException(std::string("libcurl cannot start the transfer: ") + c.multiStrerror(mc));
    }
    ++active;
    // However the wait ends, the handle leaves the pool: removed before its
    // end, the transfer is abandoned and its connection closed.
    struct Release {
        Impl& d;
        CURL* handle;
        ~Release() {
            const CurlLibrary& c = curl();
            c.multiRemoveHandle(d.multi, handle);
            c.easySetopt(handle, CURLOPT_SHARE, nullptr);
            d.finished.erase(handle);
            --d.active;
        }
    } release{*this, handle};

    const auto step = [&](int waitMs) {
        int running = 0;
        if (const CURLMcode mc = c.multiPerform(multi, &running); mc != CURLM_OK)
            throw ESOAPHTTPException(std::string("libcurl failed: ") + c.multiStrerror(mc));
        int left = 0;
        while (CURLMsg* msg = c.multiInfoRead(multi, &left))
            if (msg->msg == CURLMSG_DONE) finished[msg->easy_handle] = msg->data.result;
        if (finished.count(handle)) return true;
        c.multiPoll(multi, nullptr, 0, waitMs, nullptr);
        return false;
    };
    wait(step);
    return finished.at(handle);
}

}  // namespace vindral
