// Tracing against plain standard-library equivalents in the same run:
//   LogEvent      one event with 10 parameters fanned out to 4 backends (target: under 5 us),
//                 against a bare map look-up and call per backend;
//   SetConfig     an event map of 1,000 rows by 5 columns (target: under 1 ms), against a
//                 stringstream split into per-column std::unordered_maps;
//   BuildUrl      one log-service address with 24 parameters into the reused builder, against
//                 naive concatenation of escaped pieces.
// The ratio of each "_Ours" to its "_Baseline" is printed at the end.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/web/web_request.h"
#include "sdk/core/sdk_modules.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/trace/trace_base.h"
#include "sdk/trace/trace_manager.h"
#include "sdk/trace/zarn_trace_helper.h"

namespace {

using namespace com::zarn::sdk;

// Discards each message, so log output adds no I/O to the timings.
class NullSink : public engine::LogSink {
 public:
  void Write(engine::LogLevel, std::string_view) override {}
};

// Sets both the number of backends and the number of value columns in the event map, so each
// backend has its own column.
constexpr int kBackends = 4;

// A backend that does what a thin outside-service bridge does: looks up its name and hands the
// dictionary on.
class CountingBackend : public TraceBase, public HoldOnInitAttribute {
 public:
  explicit CountingBackend(std::string name) : name_(std::move(name)) {}
  std::string GetTraceName() override { return name_; }
  void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) override {
    benchmark::DoNotOptimize(GetValue(p_event_type).size());
    benchmark::DoNotOptimize(p_params.get());
    ++count;
  }
  int64_t count = 0;

 private:
  std::string name_;
};

// Used both for a backend's GetTraceName and for the header cells in MapText. The two have to
// agree for a column to be matched to its backend by name.
std::string BackendName(int i) { return "bench" + std::to_string(i); }

// A fresh engine and SDK with kBackends counting backends and an inert log-service backend,
// inited without an account service.
std::vector<std::shared_ptr<CountingBackend>> ResetTracing() {
  // Installed before the engine reset, so that messages from the set-up below go to the null sink
  // too.
  engine::Log::SetSink(std::make_shared<NullSink>());
  engine::AppSettings settings;
  settings.reachability = engine::NetworkReachability::NotReachable;
  engine::Engine::Reset(settings);
  ZarnSDK::ResetStatics();
  TraceManager::ResetInstance();
  std::vector<std::shared_ptr<CountingBackend>> backends;
  for (int i = 0; i < kBackends; ++i) {
    auto b = std::make_shared<CountingBackend>(BackendName(i));
    backends.push_back(b);
    ModuleEntry e;
    e.order = 50 + i;
    e.name = "BenchBackend" + std::to_string(i);
    // The registry outlives a single call, and the library may run a benchmark function several
    // times while it settles on an iteration count. Removing the entry first keeps a backend from
    // an earlier run from staying registered under the same name.
    ModuleRegistry::Remove(e.name);
    // The factory hands back the instance created above instead of making a new one, so the
    // caller's vector and the SDK share the same objects and the caller can read their counts. The
    // captured pointer also keeps the backend alive for as long as the registry holds the entry.
    e.create = [b](const engine::Ref<ZarnSDK>&) -> ModulePtr { return b; };
    ModuleRegistry::Add(std::move(e));
  }
  auto obj = engine::SceneObject::Create("sdk");
  // The object stays inactive while the component is added and given its config, so activation
  // happens only once _config is in place.
  obj->SetActive(false);
  auto sdk = obj->AddComponent<ZarnSDK>();
  auto cfg = std::make_shared<ZarnConfig>();
  cfg->AppId = "bench";
  cfg->WebUrl = "";
  cfg->TracerReportUrl = "";
  sdk->_config = cfg;
  obj->SetActive(true);
  TraceManager::Instance();  // follows the init end
  ZarnSDK::Initialize();
  return backends;
}

// Builds the CSV text: a header line, then one line per event. Row 42 reads
// "event_key_42,Backend0Event42,Backend1Event42,Backend2Event42,Backend3Event42". No cell contains
// a comma or a quote, which is why the baseline can split on commas alone.
std::string MapText(int rows) {
  std::string csv = "key";
  for (int b = 0; b < kBackends; ++b) csv += "," + BackendName(b);
  csv += '\n';
  for (int r = 0; r < rows; ++r) {
    csv += "event_key_" + std::to_string(r);
    for (int b = 0; b < kBackends; ++b) csv += ",Backend" + std::to_string(b) + "Event" + std::to_string(r);
    csv += '\n';
  }
  return csv;
}

// Mixes integers, floating-point numbers, strings and booleans, so the parameters cover several
// value types.
TraceParamsPtr TenParams() {
  return std::make_shared<TraceParams>(TraceParams{{"level", 12},
                                                   {"hero", "mage"},
                                                   {"gold", int64_t{150000}},
                                                   {"ratio", 0.75},
                                                   {"win", true},
                                                   {"stage", "forest_03"},
                                                   {"time", 93.5},
                                                   {"combo", 7},
                                                   {"mode", "ranked"},
                                                   {"first", false}});
}

// ---- LogEvent ----

void LogEvent_Ours(benchmark::State& state) {
  auto backends = ResetTracing();
  auto tracer = TraceManager::Instance();
  // The SDK entry reaches the manager, and the log-service module was built: both register
  // from static initialisers that the link must keep.
  if (ZarnSDK::Tracer() != tracer || tracer->backends().size() != kBackends + 1) state.SkipWithError("tracing not linked whole");
  tracer->SetConfig(MapText(100));
  tracer->SetOpenId("bench-player");
  if (!tracer->IsSendable()) state.SkipWithError("tracer not sendable");
  auto params = TenParams();
  // Lies within the 100 rows loaded above (0 to 99), so the look-up finds a mapped name.
  const std::string key = "event_key_42";
  for (auto _ : state) tracer->LogEvent(key, params);
  // Each iteration logs one event, so the first backend's count must equal the iteration count.
  // Lost and duplicated deliveries both fail this check.
  if (backends[0]->count != static_cast<int64_t>(state.iterations())) state.SkipWithError("events lost");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Keeps a virtual interface in the baseline, so it models the call through a base class as well as
// the look-up.
class BareBackend {
 public:
  virtual ~BareBackend() = default;
  virtual void LogEvent(const std::string& name, const std::shared_ptr<std::map<std::string, std::string>>& params) = 0;
};
class BareCounting : public BareBackend {
 public:
  void LogEvent(const std::string& name, const std::shared_ptr<std::map<std::string, std::string>>& params) override {
    benchmark::DoNotOptimize(name.size());
    benchmark::DoNotOptimize(params.get());
    ++count;
  }
  int64_t count = 0;
};

void LogEvent_Baseline(benchmark::State& state) {
  std::vector<std::unordered_map<std::string, std::string>> maps(kBackends);
  for (int b = 0; b < kBackends; ++b)
    for (int r = 0; r < 100; ++r) maps[b]["event_key_" + std::to_string(r)] = "Backend" + std::to_string(b) + "Event" + std::to_string(r);
  std::vector<std::unique_ptr<BareCounting>> backends;
  for (int b = 0; b < kBackends; ++b) backends.push_back(std::make_unique<BareCounting>());
  // The values are already text, so the baseline does no conversion, and the loop passes the same
  // shared map to each backend.
  auto params = std::make_shared<std::map<std::string, std::string>>(std::map<std::string, std::string>{
      {"level", "12"}, {"hero", "mage"}, {"gold", "150000"}, {"ratio", "0.75"}, {"win", "True"},
      {"stage", "forest_03"}, {"time", "93.5"}, {"combo", "7"}, {"mode", "ranked"}, {"first", "False"}});
  const std::string key = "event_key_42";
  for (auto _ : state) {
    for (int b = 0; b < kBackends; ++b) {
      auto it = maps[b].find(key);
      if (it != maps[b].end()) backends[b]->LogEvent(it->second, params);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// ---- SetConfig ----

void SetConfig_Ours(benchmark::State& state) {
  auto backends = ResetTracing();
  auto tracer = TraceManager::Instance();
  // Built once outside the loop, so generating the text is not timed.
  const std::string csv = MapText(1000);
  for (auto _ : state) tracer->SetConfig(csv);
  if (tracer->Keys().size() != 1001) state.SkipWithError("wrong key count");
  // Checks the last row in the last column, so a map cut short in either direction would be
  // noticed.
  if (!backends[3]->IsTracable("event_key_999")) state.SkipWithError("map not applied");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(csv.size()));
}

void SetConfig_Baseline(benchmark::State& state) {
  const std::string csv = MapText(1000);
  for (auto _ : state) {
    // Parsing happens in two passes: the text is first split into rows of cells, then the maps are
    // filled from them. The rows and maps are rebuilt in each iteration, so their allocation and
    // destruction are part of the measured cost.
    std::istringstream in(csv);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
      std::vector<std::string> cells;
      std::istringstream ls(line);
      std::string cell;
      while (std::getline(ls, cell, ',')) cells.push_back(cell);
      rows.push_back(std::move(cells));
    }
    std::vector<std::unordered_map<std::string, std::string>> maps(kBackends);
    // Starts at 1 to skip the header. Cell 0 is the event key and backend b reads cell b + 1, so
    // backend 3 reads cell 4 of the five; the size test skips cells missing from a short row.
    for (size_t r = 1; r < rows.size(); ++r)
      for (int b = 0; b < kBackends; ++b)
        if (static_cast<size_t>(b) + 1 < rows[r].size()) maps[b][rows[r][0]] = rows[r][b + 1];
    benchmark::DoNotOptimize(maps.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(csv.size()));
}

// ---- BuildUrl ----

constexpr const char* kBase = "https://log.zarn.example/api/client_log";
constexpr int64_t kTs = 1700000000;

// Adds two entries to the ten, which with the twelve resident values makes 24 parameters. The
// space and ampersand in "Starter Pack & Gems" need escaping, or the ampersand would start a new
// parameter.
TraceParams TwelveParams() {
  TraceParams p = *TenParams();
  p.Set("item name", "Starter Pack & Gems");
  p.Set("price", 4.99);
  return p;
}

// Includes values with spaces and a non-ASCII letter, so escaping has real work to do on this side
// too.
StringMap TwelveResident() {
  return StringMap{{"language", "en"},          {"app_id", "bench"},        {"device_id", "0123456789abcdef1704403200000"},
                   {"machine_code", "0123456789abcdef1704403200000"},   {"platform", "1"},
                   {"brand", "Ovix Test Device"}, {"country_code", "FR"},   {"udid", "0123456789abcdef1704403200000"},
                   {"ip", "203.0.113.9"},       {"country", "France"},      {"province", "Île-de-France"},
                   {"city", "Paris"}};
}

void BuildUrl_Ours(benchmark::State& state) {
  const TraceParams params = TwelveParams();
  const StringMap resident = TwelveResident();
  // Declared outside the loop so that one string serves all iterations and its storage can be
  // reused.
  std::string builder;
  for (auto _ : state) {
    ZarnTraceHelper::BuildReportUrl(builder, kBase, "level up", kTs, &params, resident);
    benchmark::DoNotOptimize(builder.data());
  }
}

void BuildUrl_Baseline(benchmark::State& state) {
  const TraceParams params = TwelveParams();
  const StringMap resident = TwelveResident();
  std::string check;
  for (auto _ : state) {
    std::string url = std::string(kBase) + "?event=" + engine::EscapeDataString("level up") + "&ts=" + std::to_string(kTs);
    // Each step builds temporary strings and copies the whole address so far, so the cost grows
    // with the length already written. This is the naive behaviour being compared.
    for (const auto& [k, v] : params) url = url + "&" + engine::EscapeDataString(k) + "=" + engine::EscapeDataString(v.ToString());
    for (const auto& [k, v] : resident) url = url + "&" + engine::EscapeDataString(k) + "=" + engine::EscapeDataString(v);
    benchmark::DoNotOptimize(url.data());
    // Keeps the last address for the comparison after the loop; moving it avoids another copy
    // inside the timed part.
    check = std::move(url);
  }
  std::string ours;
  ZarnTraceHelper::BuildReportUrl(ours, kBase, "level up", kTs, &params, resident);
  // The ratio means something only if both sides produce the same bytes, so parameter order and
  // escaping must match exactly. The check runs once, outside the timing.
  if (ours != check) state.SkipWithError("the two addresses differ");
}

BENCHMARK(LogEvent_Baseline);
BENCHMARK(LogEvent_Ours);
// SetConfig is reported in microseconds, while the other two pairs use the library's default of
// nanoseconds.
BENCHMARK(SetConfig_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetConfig_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildUrl_Baseline);
BENCHMARK(BuildUrl_Ours);


}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
