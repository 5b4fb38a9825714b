#pragma once
// Settings that both programs hand to the SOAP transport, checked where they
// are read so that a bad one is reported before any request is made.

#include "desktop/SettingsFile.h"
#include "soapclient/TransportSettings.h"

#include <string>

namespace vindral {

// The CACertificates setting: a PEM file of authorities trusted together
// with the system's store; empty when not set. Throws SettingsError naming
// the setting, the settings file and its line when the CA file cannot be
// read or holds no PEM certificate.
std::string readCACertificates(const SettingsFile& file);

// Fills settings from the keys that both programs share: CACertificates as
// readCACertificates reads it, ConnectTimeoutSeconds and StallTimeoutSeconds
// (1..3600), CallTimeoutSeconds (1..86400), MaxResponseMegabytes (1..4096),
// each absent one taking the transport's default. Throws SettingsError for
// the first value that cannot be used.
void readTransportSettings(const SettingsFile& file, TransportSettings& settings);

}  // namespace vindral
