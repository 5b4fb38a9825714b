/*
 * Fills a TransportSettings from a settings file, keeping the built-in defaults for keys not set.
 * Bad values surface as SettingsError from the SettingsFile calls.
 */
#include "desktop/TransportSettingsReader.h"

#include "soapclient/CAFile.h"
#include "soapclient/Exceptions.h"

namespace vindral {

// An empty result means no file was named. Otherwise the file is checked now, so a bad one is
// reported as a settings error.
std::string readCACertificates(const SettingsFile& file) {
    std::string path = file.value("CACertificates");
    if (path.empty()) return path;
    // The path is not shown: it is a value, and a lost line break may have
    // joined a password to it.
    const auto refuse = [&](const std::string& problem) {
        file.refuse("CACertificates", "names a file that " + problem);
    };
    if (const std::string problem = caFileProblem(path); !problem.empty()) refuse(problem);
    return path;
}

// Fields are assigned one by one, so a throw leaves the earlier ones changed.
void readTransportSettings(const SettingsFile& file, TransportSettings& settings) {
    const TransportSettings defaults;
    settings.caFile = readCACertificates(file);
    // The minimum of 1 keeps a file from setting a zero timeout.
    const auto read = [&](const char* key, std::chrono::seconds fallback, int max) {
        return std::chrono::seconds(file.integer(key, int(fallback.count()), 1, max));
    };
    settings.connectTimeout = read("ConnectTimeoutSeconds", defaults.connectTimeout, 3600);
    settings.stallTimeout = read("StallTimeoutSeconds", defaults.stallTimeout, 3600);
    settings.callTimeout = read("CallTimeoutSeconds", defaults.callTimeout, 86400);
    const int megabytes = file.integer("MaxResponseMegabytes", int(defaults.maxResponseBytes >> 20), 1, 4096);
    // Widened before shifting: 2048 << 20 is already 2^31, too big for a 32-bit int.
    settings.maxResponseBytes = std::size_t(megabytes) << 20;
}

}  // namespace vindral
