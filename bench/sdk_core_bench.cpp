// SDK core against bare library calls: the address and phone checks on adversarial input, and
// reading an init answer (250 regions, 5,000 translation pairs) into records.
//
//   sdk_core_bench [--write_init_answer=FILE] [benchmark flags]
// writes the init answer text it parses to FILE first (to time other parsers on the same text).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <fmt/format.h>
#include <pcre2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/log.h"
#include "sdk/core/client_helper.h"
#include "base/pattern.h"
#include "sdk/core/records.h"

namespace {

using com::zarn::sdk::ClientHelper;
using com::zarn::sdk::InitializeInfo;
using base::Pattern;
using com::zarn::sdk::RecordJson;
using com::zarn::sdk::RegionInfo;
using com::zarn::sdk::RegionList;

// 1,000-character inputs that make backtracking patterns work hardest.
std::string EmailInput(int kind) {
  std::string s;
  switch (kind) {
    case 0:  // no '@' at all
      s.assign(999, 'a');
      s += '!';
      break;
    case 1:  // dotted local part, nothing after '@'
      for (int i = 0; i < 499; ++i) s += "a.";
      s += "a@";
      break;
    default:  // one long domain label and a bad top-level domain
      s = "ab@" + std::string(993, 'c') + ".c0m";
      break;
  }
  return s;
}

// A bare PCRE2 match of a pattern, with the same match limit: the library alone.
class BarePcre {
 public:
  explicit BarePcre(const char* pattern) {
    int err;
    PCRE2_SIZE off;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err,
                          &off, nullptr);
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    ctx_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(ctx_, base::Pattern::kMatchLimit);
    stack_ = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
    pcre2_jit_stack_assign(ctx_, nullptr, stack_);
    data_ = pcre2_match_data_create(1, nullptr);
  }
  ~BarePcre() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(ctx_);
    pcre2_code_free(code_);
  }
  int Match(const std::string& s) const {
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, data_, ctx_);
  }

 private:
  pcre2_code* code_;
  pcre2_match_context* ctx_;
  pcre2_jit_stack* stack_;
  pcre2_match_data* data_;
};

void IsEmail_Ours(benchmark::State& state) {
  std::string input = EmailInput(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ClientHelper::IsEmail(input));
}
void IsEmail_Baseline(benchmark::State& state) {
  static BarePcre pcre(ClientHelper::EMAIL_PATTERN);
  std::string input = EmailInput(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pcre.Match(input));
}
BENCHMARK(IsEmail_Baseline)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(IsEmail_Ours)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Phone: a typical region pattern, and a catastrophic one that only the match limit stops.
struct PhoneCase {
  const char* regex;
  std::string phone;   // as the interface builds it: code, '-', number
  std::string joined;  // what the pattern sees
};
PhoneCase MakePhoneCase(int kind) {
  if (kind == 0) return {"^861[3-9]\\d{9}$", "86-" + std::string(997, '1'), "86" + std::string(997, '1')};
  return {"^(\\d+)+$", "86-" + std::string(996, '1') + "x", "86" + std::string(996, '1') + "x"};
}

void IsPhoneNo_Ours(benchmark::State& state) {
  PhoneCase c = MakePhoneCase(static_cast<int>(state.range(0)));
  auto region = std::make_shared<RegionInfo>();
  region->idd = 86;
  region->regex = c.regex;
  RegionList regions = com::zarn::sdk::MakeArray<std::shared_ptr<RegionInfo>>(region);
  for (auto _ : state) benchmark::DoNotOptimize(ClientHelper::IsPhoneNo(c.phone, regions));
}
void IsPhoneNo_Baseline(benchmark::State& state) {
  PhoneCase c = MakePhoneCase(static_cast<int>(state.range(0)));
  BarePcre pcre(c.regex);
  for (auto _ : state) benchmark::DoNotOptimize(pcre.Match(c.joined));
}
BENCHMARK(IsPhoneNo_Baseline)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(IsPhoneNo_Ours)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// An init answer: 250 regions and 5,000 translation pairs.
const std::string& InitAnswer() {
  static const std::string text = [] {
    nlohmann::ordered_json regions = nlohmann::ordered_json::array();
    for (int i = 0; i < 250; ++i)
      regions.push_back({{"idd", 1 + i}, {"name", fmt::format("Region {:03}", i)}, {"iso2", fmt::format("R{}", i % 10)},
                         {"regex", fmt::format("^{}\\d{{7,11}}$", 1 + i)}});
    nlohmann::ordered_json langs = nlohmann::ordered_json::array();
    for (int i = 0; i < 5000; ++i) {
      langs.push_back(fmt::format("TxKey{:05}", i));
      langs.push_back(fmt::format("Translated text number {} for the account interface", i));
    }
    nlohmann::ordered_json doc = {{"success", true},
                                  {"error", 200},
                                  {"message", "ok"},
                                  {"random", "0123456789abcdef"},
                                  {"time", "1700000000"},
                                  {"data", {{"country_list", regions}, {"language_list", langs}}}};
    return doc.dump();
  }();
  return text;
}

void ParseInitAnswer_Ours(benchmark::State& state) {
  const std::string& text = InitAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(RecordJson::Parse<InitializeInfo>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void ParseInitAnswer_Baseline(benchmark::State& state) {
  const std::string& text = InitAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// With the translation map the runtime builds from it.
void ParseInitAnswerAndMap_Ours(benchmark::State& state) {
  const std::string& text = InitAnswer();
  for (auto _ : state) {
    auto info = RecordJson::Parse<InitializeInfo>(text);
    benchmark::DoNotOptimize(info->data->GetTranslateMap());
  }
}
// The same work on the library alone: the parse, then the map from the flat pair list (first
// text wins).
void ParseInitAnswerAndMap_Baseline(benchmark::State& state) {
  const std::string& text = InitAnswer();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    std::unordered_map<std::string, std::string> map;
    const auto& list = doc.at("data").at("language_list");
    map.reserve(list.size() / 2);
    for (size_t i = 0; i + 1 < list.size(); i += 2) map.try_emplace(list[i].get<std::string>(), list[i + 1].get<std::string>());
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(ParseInitAnswer_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseInitAnswer_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseInitAnswerAndMap_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseInitAnswerAndMap_Ours)->Unit(benchmark::kMillisecond);


// Quiet log: the checks write info lines, which would time the sink instead.
class NullSink : public engine::LogSink {
 public:
  void Write(engine::LogLevel, std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const char* kFlag = "--write_init_answer=";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
      std::ofstream(argv[i] + std::strlen(kFlag), std::ios::binary) << InitAnswer();
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  engine::Log::SetSink(std::make_shared<NullSink>());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
