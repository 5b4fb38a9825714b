#pragma once
// A trace of the exchanges a program makes, for a support desk: every
// request and answer as sent and received, with what shaped the connection.
// Records wait in memory until flush() (the end of a click), so that a
// secret the program learns from an answer (a session id) is masked in that
// answer too. The file is the user's own: created owner-only, never opened
// through a symbolic link, and kept to a bounded size by dropping its oldest
// records.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vindral {

class ExchangeTrace {
public:
    static constexpr std::size_t kDefaultMaxBytes = std::size_t(16) << 20;

    // Traces into the file at path, which is kept under maxBytes.
    explicit ExchangeTrace(std::string path, std::size_t maxBytes = kDefaultMaxBytes);
    // Writes what still waits.
    ~ExchangeTrace();
    ExchangeTrace(const ExchangeTrace&) = delete;
    ExchangeTrace& operator=(const ExchangeTrace&) = delete;

    // The trace that the environment variable names (VINDRAL_TRACE); null
    // when it is unset or empty, and then nothing is traced at all.
    static std::shared_ptr<ExchangeTrace> fromEnvironment(const char* variable);

    const std::string& path() const { return path_; }

    // A value that must never appear whole in the file: replaced by "***",
    // followed by its last keepLast characters when it is longer than those
    // (a session id keeps four, so exchanges can be matched). Its XML-escaped
    // form is masked as well. Empty values are ignored.
    void addSecret(const std::string& value, std::size_t keepLast = 0);

    // One exchange's record, as the transport writes it; masked at flush.
    // Records that wait beyond the file's bound drop the oldest, as the
    // file would.
    void add(std::string record);

    // Appends the waiting records, masked, to the file, then forgets them and
    // the secrets. Returns why the file could not be written ("" when it
    // was, or when nothing waited); each reason is returned once per run.
    std::string flush();

private:
    std::string masked(std::string text) const;
    std::string write(const std::string& text);

    struct Secret {
        std::string value;
        std::size_t keepLast;
    };
    std::string path_;
    std::size_t maxBytes_;
    std::vector<Secret> secrets_;
    std::vector<std::string> pending_;
    std::size_t pendingBytes_ = 0;
    std::string lastProblem_;
};

}  // namespace vindral
