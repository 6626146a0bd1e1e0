// Runs the registered benchmarks with a reporter that keeps each one's real time, then prints
// the ratios asked for: ours against a reference measured in the same run. With repetitions
// (--benchmark_repetitions=5) the ratio is of the medians.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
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
  // after, when given, sees every benchmark's time (by name, in its own unit) once all ran.
  using After = std::function<void(const std::map<std::string, double>&)>;
  RatioReporter(std::vector<BenchRatio> ratios, After after) : ratios_(std::move(ratios)), after_(std::move(after)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times_[name] = r.GetAdjustedRealTime();
        medians_[name] = true;
      } else if (r.run_type == Run::RT_Iteration && !medians_[name]) {
        times_[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const BenchRatio& r : ratios_) {
      auto ours = times_.find(r.ours), reference = times_.find(r.reference);
      if (ours == times_.end() || reference == times_.end() || reference->second == 0) continue;
      std::printf("%s / %s: %.2f%s (aim: %s)\n", r.ours.c_str(), r.reference.c_str(),
                  ours->second / reference->second,
                  medians_[r.ours] && medians_[r.reference] ? " (medians)" : "", r.aim);
    }
    if (after_) after_(times_);
  }

 private:
  std::vector<BenchRatio> ratios_;
  After after_;
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

// Whether the command line has an option that begins with flag.
inline bool hasFlag(const std::vector<char*>& args, const char* flag) {
  return std::any_of(args.begin(), args.end(),
                     [&](const char* a) { return a && std::strncmp(a, flag, std::strlen(flag)) == 0; });
}

// The command line with five repetitions of each benchmark in a random order added, unless it
// says how many and how: the ratios are then of medians, which a shared machine's load moves far
// less than single runs. Ends with the null pointer argv has.
inline std::vector<char*> repeatedByDefault(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  if (!hasFlag(args, "--benchmark_repetitions")) args.push_back(repetitions);
  if (!hasFlag(args, "--benchmark_enable_random_interleaving")) args.push_back(interleaving);
  args.push_back(nullptr);
  return args;
}

inline int runWithRatios(int argc, char** argv, std::vector<BenchRatio> ratios, RatioReporter::After after = {}) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(ratios), std::move(after));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
