// Runs the registered benchmarks with a reporter that keeps each one's real time, then prints
// the ratios asked for: ours against a reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct BenchRatio {
  std::string ours;
  std::string reference;
  const char* aim;  // what the ratio should stay under, as text
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<BenchRatio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const BenchRatio& r : ratios_) {
      auto ours = times_.find(r.ours), reference = times_.find(r.reference);
      if (ours == times_.end() || reference == times_.end() || reference->second == 0) continue;
      std::printf("%s / %s: %.2f (aim: %s)\n", r.ours.c_str(), r.reference.c_str(),
                  ours->second / reference->second, r.aim);
    }
  }

 private:
  std::vector<BenchRatio> ratios_;
  std::map<std::string, double> times_;
};

inline int runWithRatios(int argc, char** argv, std::vector<BenchRatio> ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
