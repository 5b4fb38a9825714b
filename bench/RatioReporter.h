#pragma once
// Console output as usual, then one line per pair: a subject benchmark's CPU
// time over its baseline's, both measured in the same run. CPU time, because other
// work shares these machines and wall time mostly measures that.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vindral {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string label, std::string subject, std::string baseline) {
        add(std::move(label), std::move(subject), std::move(baseline));
    }
    // One more line, after the others.
    void add(std::string label, std::string subject, std::string baseline) {
        pairs_.push_back({std::move(label), std::move(subject), std::move(baseline)});
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark.
            if (run.run_type == Run::RT_Iteration && !seenMedian_.count(run.run_name.function_name))
                cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
                seenMedian_[run.run_name.function_name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Pair& pair : pairs_) {
            const auto s = cpu_.find(pair.subject), b = cpu_.find(pair.baseline);
            if (s != cpu_.end() && b != cpu_.end() && b->second > 0)
                std::printf("%s: %.4g (CPU, in the run's time unit), baseline %.4g, ratio %.2f\n", pair.label.c_str(),
                            s->second, b->second, s->second / b->second);
        }
    }

private:
    struct Pair {
        std::string label, subject, baseline;
    };
    std::vector<Pair> pairs_;
    std::map<std::string, double> cpu_;
    std::map<std::string, bool> seenMedian_;
};

}  // namespace vindral
