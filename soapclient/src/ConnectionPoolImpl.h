#pragma once

#include "CurlLibrary.h"
#include "soapclient/ConnectionPool.h"

#include <map>

namespace vindral {

struct ConnectionPool::Impl {
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    WaitHook waitHook;
    // Results of finished transfers until their own wait collects them: a
    // hook may start a call of its own while another waits.
    std::map<CURL*, CURLcode> finished;
    int active = 0;  // transfers under way

    ~Impl();

    // Runs handle's transfer to its end on this pool and returns libcurl's
    // result. Exceptions of the wait hook pass through, the transfer then
    // abandoned.
    CURLcode perform(CURL* handle);
    void wait(const WaitStep& step);

    void open();
    void close();
};

}  // namespace vindral
