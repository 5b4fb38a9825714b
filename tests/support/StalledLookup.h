#pragma once
// A proxy resolver that takes its time: each lookup answers after a given
// number of waits, or never, blocking each wait as long as it is allowed to
// (as a resolver waiting on its script does), and counts what happened.

#include "soapclient/ProxyResolver.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vindral {

class StalledLookup {
public:
    static constexpr int kNever = -1;

    // Each lookup answers answer after waitsBeforeAnswer waits (kNever: it
    // never does).
    explicit StalledLookup(int waitsBeforeAnswer, std::vector<std::string> answer = {"direct://"})
        : counts_(std::make_shared<Counts>()), waitsBefore_(waitsBeforeAnswer), answer_(std::move(answer)) {}

    ProxyLookup lookup() const {
        return [counts = counts_, before = waitsBefore_, answer = answer_](const std::string&) {
            ++counts->started;
            return std::unique_ptr<ProxyQuery>(std::make_unique<Query>(counts, before, answer));
        };
    }

    int started() const { return counts_->started; }
    int waits() const { return counts_->waits; }
    // Lookups destroyed before they answered.
    int abandoned() const { return counts_->abandoned; }

private:
    struct Counts {
        std::atomic<int> started{0};
        std::atomic<int> waits{0};
        std::atomic<int> abandoned{0};
    };

    class Query final : public ProxyQuery {
    public:
        Query(std::shared_ptr<Counts> counts, int before, std::vector<std::string> answer)
            : counts_(std::move(counts)), before_(before), answer_(std::move(answer)) {}
        ~Query() override {
            if (!answered_) ++counts_->abandoned;
        }
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;

        bool wait(int waitMs) override {
            ++counts_->waits;
            if (before_ != kNever && waits_++ >= before_) return answered_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            return false;
        }
        std::vector<std::string> answer() override { return answer_; }

    private:
        std::shared_ptr<Counts> counts_;
        int before_;
        int waits_ = 0;
        bool answered_ = false;
        std::vector<std::string> answer_;
    };

    std::shared_ptr<Counts> counts_;
    int waitsBefore_;
    std::vector<std::string> answer_;
};

}  // namespace vindral
