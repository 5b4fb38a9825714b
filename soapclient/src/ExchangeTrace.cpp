/*
 * Collects trace records in memory and appends them to a private, size-bounded file. Records wait
 * in add, which drops the oldest once their total passes the bound; flush masks the secrets
 * gathered by addSecret, empties both lists and passes the text to write. Masking happens only at
 * flush, so a secret may be added after the record that holds it, but must be added again for the
 * next batch. File trouble comes back as text instead of an exception, and the destructor flushes
 * what is left.
 */
#include "soapclient/ExchangeTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

namespace vindral {

namespace {

// Gives the form a secret takes inside an XML body, so masked can find it there too: a&b becomes
// a&amp;b.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Resumes behind the inserted text, so a replacement that itself contains the searched text is not
// replaced again. The searched text must not be empty, or the loop would not end; addSecret keeps
// empty values out.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// One write may take only part of the data, so this goes on from where it stopped and retries
// after a signal.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Where a record starts in the file.
constexpr const char* kRecordStart = "\n==== ";

}  // namespace

ExchangeTrace::ExchangeTrace(std::string path, std::size_t maxBytes) : path_(std::move(path)), maxBytes_(maxBytes) {}

ExchangeTrace::~ExchangeTrace() {
    try {
        flush();
    } catch (const std::exception&) {
        // Short of memory at the end: the trace loses its last records.
    }
}

std::shared_ptr<ExchangeTrace> ExchangeTrace::fromEnvironment(const char* variable) {
    const char* path = variable ? std::getenv(variable) : nullptr;
    if (!path || !*path) return nullptr;
    return std::make_shared<ExchangeTrace>(path);
}

void ExchangeTrace::addSecret(const std::string& value, std::size_t keepLast) {
    if (value.empty()) return;
    secrets_.push_back({value, keepLast});
}

void ExchangeTrace::add(std::string record) {
    pendingBytes_ += record.size();
    pending_.push_back(std::move(record));
    // The newest record stays even when it alone exceeds the bound. With a bound of 100, records
    // of 60 and then 50 bytes make 110, so the first goes and 50 remain.
    while (pendingBytes_ > maxBytes_ && pending_.size() > 1) {
        pendingBytes_ -= pending_.front().size();
        pending_.erase(pending_.begin());
    }
}

std::string ExchangeTrace::masked(std::string text) const {
    std::vector<std::pair<std::string, std::string>> replacements;
    for (const Secret& s : secrets_) {
        // The last keepLast characters stay readable only if the value is longer than that: with
        // 4, "12345678" shows as "***5678", while "1234" shows as "***".
        const std::string shown = s.keepLast > 0 && s.value.size() > s.keepLast
                                      ? "***" + s.value.substr(s.value.size() - s.keepLast)
                                      : std::string("***");
        replacements.emplace_back(s.value, shown);
        if (const std::string escaped = xmlEscaped(s.value); escaped != s.value)
            replacements.emplace_back(escaped, shown);
    }
    // Longest first: a secret that holds another is masked whole.
    std::sort(replacements.begin(), replacements.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [what, with] : replacements) replaceAll(text, what, with);
    return text;
}

std::string ExchangeTrace::flush() {
    std::string text;
    for (const std::string& record : pending_) text += masked(record);
    pending_.clear();
    pendingBytes_ = 0;
    secrets_.clear();
    if (text.empty()) return {};
    std::string problem = write(text);
    // An empty result means success, nothing to write, or the same problem as last reported, so a
    // lasting fault is told once, not at each flush.
    if (problem.empty() || problem == lastProblem_) return {};
    lastProblem_ = problem;
    return problem;
}

std::string ExchangeTrace::write(const std::string& text) {
    const std::string file = "The trace file " + path_;
    // No symbolic link is followed, and a FIFO does not hold the click up.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return file + " is a symbolic link; nothing was traced";
        return file + " cannot be opened (" + std::strerror(errno) + "); nothing was traced";
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Checks the opened descriptor, not the path, so the file examined is the one written even if
    // the path is swapped meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return file + " is not a regular file; nothing was traced";
    if (st.st_uid != ::geteuid()) return file + " belongs to another user; nothing was traced";
    // The trace holds what the services answered: for the owner alone.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
        return file + " cannot be made private (" + std::string(std::strerror(errno)) + "); nothing was traced";

    if (!writeAll(fd, text.data(), text.size()))
        return file + " cannot be written (" + std::string(std::strerror(errno)) + ")";
    if (::fstat(fd, &st) != 0 || std::size_t(st.st_size) <= maxBytes_) return {};

    // Over the bound: the newest half stays, from the first record that
    // starts in it.
    const std::size_t size = std::size_t(st.st_size);
    // With a bound of 1000 and a file of 1200 bytes, keep is 500 and reading starts at offset 700.
    // The size exceeds the bound here, so the subtraction cannot wrap.
    const std::size_t keep = maxBytes_ / 2;
    std::string tail(keep, '\0');
    const ssize_t got = ::pread(fd, tail.data(), keep, off_t(size - keep));
    if (got < 0) return file + " cannot be read back to bound its size";
    tail.resize(std::size_t(got));
    const std::size_t start = tail.find(kRecordStart);
    // The + 1 drops the line break that opens the marker, so the file begins with the record's own
    // line. Without a marker in the tail, nothing is kept.
    tail.erase(0, start == std::string::npos ? tail.size() : start + 1);
    // O_APPEND puts the next write at the end of the file, which is offset 0 once it is emptied.
    if (::ftruncate(fd, 0) != 0 || !writeAll(fd, tail.data(), tail.size()))
        return file + " cannot be cut to its size bound";
    return {};
}

}  // namespace vindral
