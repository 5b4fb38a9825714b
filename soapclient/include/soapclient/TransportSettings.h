#pragma once
// The transport as a program's settings describe it; desktop/TransportSettingsReader.h
// reads it from a settings file.

#include "soapclient/HTTPTransport.h"

#include <string>

namespace vindral {

// What a program's settings say about the transport, shared by every
// service's settings. Keys in comments.
struct TransportSettings {
    std::string caFile;                                          // CACertificates: extra trust anchors, may be empty
    long connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;  // ConnectTimeoutSeconds
    long stallTimeoutSeconds = kDefaultStallTimeoutSeconds;      // StallTimeoutSeconds
    long callTimeoutSeconds = kDefaultCallTimeoutSeconds;        // CallTimeoutSeconds
    long maxResponseMegabytes = kDefaultMaxResponseMegabytes;    // MaxResponseMegabytes
    std::string source;                                          // where the settings came from, for error messages
};

// Only what the settings name (a CA file, positive time-outs and limit)
// replaces what options hold; the rest stays as the caller set it.
void applyTransportSettings(const TransportSettings& settings, HTTPTransportOptions& options);

}  // namespace vindral
