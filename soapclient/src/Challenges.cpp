/*
 * Works out which host and realm a credentials prompt should show for a response, asking libcurl's
 * handle for the address only where no proxy name is given.
 */
#include "Challenges.h"

#include "soapclient/URL.h"

namespace vindral {

HTTPChallenge challengeOf(CURL* handle, int statusCode, const std::string& url, const ResponseHeaders& headers,
                          const ProxyRoutes& routes) {
    HTTPChallenge c{statusCode, url, {}, {}};
    if (statusCode == 401) {
        const URLSplit split = splitURL(url);
        c.host = split.host;
        // Piece by piece, as in bracketedHost.
        if (!split.port.empty()) {
            c.host += ':';
            c.host += split.port;
        }
        // A server that names no realm yields an empty one, not an error.
        c.realm = headers.serverRealm.value_or(std::string());
        return c;
    }
    // Every status but 401 is taken as the proxy's.
    if (!routes.shownProxy().empty()) {
        c.host = routes.shownProxy();
    } else {
        // Both keep these values if libcurl knows no address; the host then stays empty, and a
        // port of 0 is left off.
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
    }
    c.realm = headers.proxyRealm.value_or(std::string());
    return c;
}

long connectStatus(CURL* handle) {
    long code = 0;
    curl().easyGetinfo(handle, CURLINFO_HTTP_CONNECTCODE, &code);
    return code;
}

}  // namespace vindral
