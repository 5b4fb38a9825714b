#include "ConnectionPoolImpl.h"

#include "soapclient/Exceptions.h"

#include <string>
#include <utility>

namespace vindral {

namespace {

// How long a wait lasts between two calls of the hook: short enough that a
// window repaints and Escape acts without a visible delay.
constexpr int kHookIntervalMs = 10;

// Without a hook nothing needs to run between waits; libcurl's own time-outs
// and the progress callback still fire on time.
constexpr int kQuietWaitMs = 1000;

}  // namespace

ConnectionPool::ConnectionPool() : impl_(std::make_unique<Impl>()) {}
ConnectionPool::~ConnectionPool() = default;

ConnectionPool::WaitHook ConnectionPool::setWaitHook(WaitHook hook) {
    return std::exchange(impl_->waitHook, std::move(hook));
}

void ConnectionPool::wait(const WaitStep& step) { impl_->wait(step); }

void ConnectionPool::Impl::wait(const WaitStep& step) {
    for (;;) {
        // A copy: the hook may set another hook while it runs.
        const WaitHook hook = waitHook;
        if (step(hook ? kHookIntervalMs : kQuietWaitMs)) return;
        if (hook) hook();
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
