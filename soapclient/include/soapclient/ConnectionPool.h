#pragma once
// Where the calls of one program run and wait: every transfer of a transport
// given this pool runs here, as does the wait for a proxy lookup before it,
// and the pool's wait hook runs while either waits (a window paints there).
//
// What those calls share: open connections, TLS sessions and DNS
// answers, so that a later call to the same server sends its request on the
// connection that an earlier one left open, whichever proxy makes it. A
// connection is reused only where everything that shaped it still holds
// (host, port, proxy, trust as the CA file and the system's store hold it
// now, TLS settings), and only while nothing waits on it: a connection that
// the server closed, or on which it sent what no request asked for, is
// replaced, and a request that a kept connection loses before any answer
// goes once more on a new one.

#include <functional>
#include <memory>

namespace vindral {

// A pool is used from one thread only. Making one loads nothing of libcurl:
// that waits for its first transfer.
class ConnectionPool {
public:
    ConnectionPool();
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Called every few milliseconds while a call of this pool waits, for the
    // network or for what comes before it (a window paints and answers its
    // desktop there). It may throw, EAbort to abandon the call: the transfer
    // or lookup ends at once, a transfer's connection closed. Empty: the
    // thread just waits. Returns the hook that was set.
    using WaitHook = std::function<void()>;
    WaitHook setWaitHook(WaitHook hook);

    // The one wait of this pool's calls, for a transfer and for what comes
    // before it (a proxy lookup): calls step until it returns true, handing
    // it how long it may block on what it waits for; between steps, once
    // every few milliseconds of waiting, calls the wait hook. Exceptions of
    // either pass through and end the wait.
    using WaitStep = std::function<bool(int waitMs)>;
    void wait(const WaitStep& step);

    // Closes every connection kept open; the next call connects anew.
    void closeIdleConnections();

    // For the transport.
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vindral
