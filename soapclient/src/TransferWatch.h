#pragma once
// The limits that a transfer is held to while it runs: no byte moved for the
// stall time, the call's deadline, the response's size. libcurl's own limits
// back them up; when one of ours ends a transfer, its message says which.

#include "CurlLibrary.h"

#include "soapclient/TransportSettings.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace vindral {

class TransferWatch {
public:
    // The limits of settings, for the transfers from now on; sets libcurl's
    // backstops on handle.
    void apply(CURL* handle, const TransportSettings& settings);
    // A transfer starts.
    void begin();

    // From libcurl's progress report of handle (bytes moved both ways so
    // far): true when a limit ends the transfer.
    bool ends(CURL* handle, curl_off_t moved);
    // From the body callback: whether more bytes after the have received
    // stay within the size limit.
    bool admits(std::size_t have, std::size_t more);

    // The limit that ended a transfer with rc, in plain words; empty when no
    // limit of ours did.
    std::string endedBy(CURLcode rc) const;

    bool stalled() const { return stalled_; }
    bool overdue() const { return overdue_; }
    bool tooLarge() const { return tooLarge_; }
    const TransportSettings& limits() const { return limits_; }

private:
    TransportSettings limits_;
    std::chrono::steady_clock::time_point started_;
    // Bytes moved so far and when that last changed.
    curl_off_t lastBytes_ = 0;
    std::chrono::steady_clock::time_point lastMove_;
    bool stalled_ = false;
    bool overdue_ = false;
    bool tooLarge_ = false;
};

// "1 second", "30 seconds".
std::string secondsText(std::chrono::seconds seconds);

}  // namespace vindral
