#pragma once

#include "CurlLibrary.h"
#include "KeptSockets.h"
#include "TrustOptions.h"
#include "soapclient/ConnectionPool.h"

#include <map>
#include <optional>
#include <string>

namespace vindral {

struct ConnectionPool::Impl {
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    WaitHook waitHook;
    // Results of finished transfers until their own wait collects them: a
    // hook may start a call of its own while another waits.
    std::map<CURL*, CURLcode> finished;
    int active = 0;  // transfers under way
    KeptSockets sockets;
    // The system's certificate store as the connections kept here saw it.
    std::optional<SystemStoreStamp> systemStore;

    ~Impl();

    // Runs handle's transfer to its end on this pool and returns libcurl's
    // result. Exceptions of the wait hook pass through, the transfer then
    // abandoned. A request goes out on a kept connection only while that is
    // clean, and one that such a connection loses before any byte of its
    // answer goes once more on a new one.
    CURLcode perform(CURL* handle);
    // One go of it.
    CURLcode transfer(CURL* handle);
    void wait(const WaitStep& step);

    void open();
    void close();
};

}  // namespace vindral
