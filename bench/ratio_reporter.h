#pragma once
// Console output plus, at the end, one line per "<name>_Ours" benchmark: its time as a ratio to
// its "<name>_Baseline" of the same run (the median when repeated, else the single run), the
// case's target and whether it was met.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Most a case's ratio to its baseline may be; keyed by the case name before "_Ours".
inline std::map<std::string, double>& Targets() {
  static std::map<std::string, double> targets;
  return targets;
}
// For a namespace-scope initialiser: `const bool kTarget = bench::SetTarget("Case", 1.3);`.
inline bool SetTarget(const std::string& name, double ratio) {
  Targets()[name] = ratio;
  return true;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !medians_[name])) {
        times_[name] = r.GetAdjustedRealTime();
        units_[name] = benchmark::GetTimeUnitString(r.time_unit);
        if (median) medians_[name] = true;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nratio to baseline (time, lower is better):\n");
    for (const auto& [name, t] : times_) {
      auto pos = name.find("_Ours");
      if (pos == std::string::npos) continue;
      std::string base = name;
      base.replace(pos, 5, "_Baseline");
      auto it = times_.find(base);
      if (it == times_.end() || it->second <= 0) continue;
      const std::string& unit = units_.at(name);
      const double ratio = t / it->second;
      char target[48] = "no target";
      if (auto tt = Targets().find(name.substr(0, pos)); tt != Targets().end())
        std::snprintf(target, sizeof target, "target <= %.2f %s", tt->second, ratio <= tt->second ? "met" : "MISSED");
      std::printf("  %-40s %8.3f  %-22s (%.3f %s vs %.3f %s)\n", name.c_str(), ratio, target, t, unit.c_str(), it->second,
                  units_.at(base).c_str());
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
  std::map<std::string, std::string> units_;
};

// Runs the registered benchmarks and prints the ratios; the body of a benchmark program's main.
inline int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
