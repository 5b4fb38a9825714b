#pragma once
// Gathers one transfer's bytes for the exchange trace through libcurl's
// debug hook, which runs only while a trace is asked for: without one the
// handle is left as it was and nothing is copied.

#include "CurlLibrary.h"
#include "soapclient/ExchangeTrace.h"
#include "soapclient/TransportFailure.h"

#include <string>

namespace vindral {

class ExchangeCapture {
public:
    // Before a transfer on handle: starts gathering when trace is set, and
    // stops the hook when a trace was on and is not any more.
    void begin(CURL* handle, ExchangeTrace* trace);

    // After it: hands trace the record of what was sent and received, with
    // the proxy taken and, when the transfer failed, failure (the message's
    // first part). Authorization and Proxy-Authorization values are masked
    // here; the trace masks the program's own secrets.
    void end(CURL* handle, const std::string& url, const ProxyInUse& proxy, const std::string& failure);

private:
    static int onDebug(CURL* handle, curl_infotype type, char* data, std::size_t size, void* self);
    void addBounded(std::string& to, const char* data, std::size_t size);

    ExchangeTrace* trace_ = nullptr;
    bool hooked_ = false;
    std::string tls_;
    std::string requestHead_, requestBody_, responseHead_, responseBody_;
    std::size_t dropped_ = 0;
};

}  // namespace vindral
