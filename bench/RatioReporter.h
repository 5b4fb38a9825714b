#pragma once
// Console output as usual, then one line: a subject benchmark's CPU time
// over its baseline's, both measured in the same run. CPU time, because other
// work shares these machines and wall time mostly measures that.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace vindral {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string label, std::string subject, std::string baseline)
        : label_(std::move(label)), subject_(std::move(subject)), baseline_(std::move(baseline)) {}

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
        const auto s = cpu_.find(subject_), b = cpu_.find(baseline_);
        if (s != cpu_.end() && b != cpu_.end() && b->second > 0)
            std::printf("%s: %.4g (CPU, in the run's time unit), baseline %.4g, ratio %.2f\n", label_.c_str(),
                        s->second, b->second, s->second / b->second);
    }

private:
    std::string label_, subject_, baseline_;
    std::map<std::string, double> cpu_;
    std::map<std::string, bool> seenMedian_;
};

}  // namespace vindral
