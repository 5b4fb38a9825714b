/*
 * Overlays settings on transport options: an empty string or a number that is not positive means
 * "not set" and leaves the option at its current value.
 */
#include "soapclient/TransportSettings.h"

namespace vindral {

void applyTransportSettings(const TransportSettings& settings, HTTPTransportOptions& options) {
    if (!settings.caFile.empty()) options.caFile = settings.caFile;
    if (settings.connectTimeoutSeconds > 0) options.connectTimeoutSeconds = settings.connectTimeoutSeconds;
    if (settings.stallTimeoutSeconds > 0) options.stallTimeoutSeconds = settings.stallTimeoutSeconds;
    if (settings.callTimeoutSeconds > 0) options.callTimeoutSeconds = settings.callTimeoutSeconds;
    // Megabytes to bytes, widened before the shift: 8 becomes 8388608.
    if (settings.maxResponseMegabytes > 0) options.maxResponseBytes = std::size_t(settings.maxResponseMegabytes) << 20;
}

}  // namespace vindral
