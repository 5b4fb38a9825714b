#pragma once
// Where a program started from the desktop finds its proxies when no proxy
// variable names them: the desktop's own resolver (GIO's, which reads GNOME's
// settings itself, and KDE's and automatic configuration through libproxy).
// An interface so that tests can put a resolver of their own in its place.

#include "soapclient/ProxyResolver.h"

#include <memory>
#include <string>

namespace vindral {

class DesktopProxies {
public:
    virtual ~DesktopProxies() = default;
    // Makes the resolver ready without keeping the caller waiting: it loads
    // on a thread of its own, which the program's exit does not wait for. A
    // lookup before then waits for it in its own wait.
    virtual void prepare() = 0;
    // Starts the lookup for url; the transport waits for it in the click's
    // wait. Never blocks the caller for longer than a lookup without a
    // network round trip.
    virtual std::unique_ptr<ProxyQuery> lookup(const std::string& url) = 0;
};

// GIO's default resolver, loaded at prepare() or at the first lookup. A
// resolver that cannot be loaded or fails leaves the calls direct.
std::shared_ptr<DesktopProxies> gioProxies();

// The transport's hook for proxies; empty (direct) for none.
ProxyLookup proxyLookupOf(const std::shared_ptr<DesktopProxies>& proxies);

}  // namespace vindral
