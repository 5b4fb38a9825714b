#include "TransferWatch.h"

namespace vindral {

namespace {

// "1 MB" when the limit is whole megabytes, else its bytes.
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMB = std::size_t(1) << 20;
    if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string secondsText(std::chrono::seconds seconds) {
    return std::to_string(seconds.count()) + (seconds.count() == 1 ? " second" : " seconds");
}

void TransferWatch::apply(CURL* handle, const TransportSettings& settings) {
    limits_ = settings;
    const long callMs = static_cast<long>(std::chrono::milliseconds(limits_.callTimeout).count());
    // ends() ends an overdue call; libcurl's own deadline, a little later, is
    // the backstop should progress never be reported.
    curl().easySetopt(handle, CURLOPT_TIMEOUT_MS, callMs > 0 ? callMs + 2000L : 0L);
    // An announced length over the limit fails before any byte is read;
    // admits() catches a body that does not announce one.
    curl().easySetopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxResponseBytes));
}

void TransferWatch::begin() {
    started_ = lastMove_ = std::chrono::steady_clock::now();
    lastBytes_ = 0;
    stalled_ = overdue_ = tooLarge_ = false;
}

// The stall clock starts when the connection is ready; connecting has its
// own time-out.
bool TransferWatch::ends(CURL* handle, curl_off_t moved) {
    const auto now = std::chrono::steady_clock::now();
    if (limits_.callTimeout.count() > 0 && now - started_ >= limits_.callTimeout) {
        overdue_ = true;
        return true;
    }
    curl_off_t ready = 0;
    curl().easyGetinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
    if (ready == 0 || moved != lastBytes_) {
        lastBytes_ = moved;
        lastMove_ = now;
        return false;
    }
    if (limits_.stallTimeout.count() > 0 && now - lastMove_ >= limits_.stallTimeout) {
        stalled_ = true;
        return true;
    }
    return false;
}

bool TransferWatch::admits(std::size_t have, std::size_t more) {
    if (limits_.maxResponseBytes && more > limits_.maxResponseBytes - have) tooLarge_ = true;
    return !tooLarge_;
}

std::string TransferWatch::endedBy(CURLcode rc) const {
    if (tooLarge_ || rc == CURLE_FILESIZE_EXCEEDED)
        return "The response is larger than the limit of " + sizeText(limits_.maxResponseBytes);
    if (stalled_ && rc == CURLE_ABORTED_BY_CALLBACK)
        return "The server stopped sending: nothing arrived for " + secondsText(limits_.stallTimeout);
    if ((overdue_ && rc == CURLE_ABORTED_BY_CALLBACK) ||
        (rc == CURLE_OPERATION_TIMEDOUT && limits_.callTimeout.count() > 0 &&
         std::chrono::steady_clock::now() - started_ >= limits_.callTimeout))
        return "The server did not complete its response within " + secondsText(limits_.callTimeout);
    return {};
}

}  // namespace vindral
