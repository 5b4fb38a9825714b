#pragma once
// Settings that both programs hand to the SOAP transport, checked where they
// are read so that a bad one is reported before any request is made.

#include "desktop/TSettingsFile.h"

#include <string>

// The CACertificates setting: a PEM file of authorities trusted together
// with the system's store; empty when not set. Throws ESettingsError naming
// the setting, the settings file and the CA file when that file cannot be
// read or holds no PEM certificate.
std::string ReadCACertificates(const TSettingsFile& file);
