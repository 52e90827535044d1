// The SDK's web-service client: 50 concurrent init requests to the local account service through
// WebServer, against a bare libcurl multi loop making the same requests in the same run. Each
// iteration runs one batch of each.
//
// Who does what on which thread. sdk: the main thread builds each attempt, runs the request's
// routines, takes the finished transfers at the end of the frame and calls back with the record;
// the engine's web worker runs the transfers (connects, TLS, reads) and reads each answer's JSON
// into its InitializeInfo. bare: the main thread adds the same 50 transfers to a multi handle and
// drives them itself, one curl_multi_perform and message read per frame; it reads no JSON.
//
// Counters: main-thread time per request (the calls plus their share of every frame until all
// called back), per frame (sdk: the whole engine frame; bare: one perform and its message read),
// the slowest frame, the batch's end-to-end latency, and the sdk/bare ratios; ours split into
// sending, frames in which requests ended and the other frames, beside the idle frame; of the
// other frames, those that handed finished transfers over (the callbacks follow a frame later)
// and the mean of the quiet rest, to set beside the idle frame. Each
// batch starts from a settled heap (see SettleHeap). After the run, one line per case against
// the targets.
// Arguments: the pause between frames in microseconds (2 ms, or about a 60 fps frame), HTTP or
// HTTPS. Per-request time counts what the frames cost beyond a frame without requests.
//
// BM_SdkWeb50InFlightFrame measures one frame while 50 requests wait on a stalled answer: the
// client's own per-frame cost (one routine per request, parked on its request's end, whose
// wait also gives the watchdog its looks every half second) when the network has nothing for it; the baseline's frame is one curl_multi_perform over the
// same 50 waiting transfers on the main thread.
#include <benchmark/benchmark.h>

#include "bench/web_bench_support.h"
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/web/web_request.h"
#include "engine/scene.h"
#include "sdk/core/records.h"
#include "sdk/core/web_server.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_service.h"

namespace {

using bench::Account;
using bench::BareHandle;
using bench::Batch;
using bench::Clock;
using bench::kConcurrent;
using bench::Micros;
using bench::Pause;
using com::zarn::sdk::HttpVerb;
using com::zarn::sdk::InitializeInfo;
using com::zarn::sdk::ResultInfo;
using com::zarn::sdk::StringMap;
using com::zarn::sdk::WebAPI;
using com::zarn::sdk::WebServer;
using com::zarn::sdk::ZarnSDK;

class NullSink : public engine::LogSink {
 public:
  void Write(engine::LogLevel, std::string_view) override {}
};

// Lives for the process.
account_service::AccountService& Service(bool tls) {
  static account_service::AccountService* services[2] = {};
  auto*& slot = services[tls];
  if (!slot) {
    account_service::Options o;
    o.threads = 2 * kConcurrent + 8;
    slot = bench::StartService(o, tls).release();
  }
  if (tls) engine::WebRequest::SetCertificateAuthorityFile(bench::CaFile());
  return *slot;
}

// A fresh engine on the real clock with an SDK object pointed at the service.
void ResetSdk(const account_service::AccountService& service, int timeout) {
  engine::Log::SetSink(std::make_shared<NullSink>());
  engine::Engine::Reset();
  ZarnSDK::ResetStatics();
  auto origin = Clock::now();
  engine::Engine::Get().SetRealTimeSource([origin] { return std::chrono::duration<double>(Clock::now() - origin).count(); });
  auto obj = engine::SceneObject::Create("sdk");
  obj->SetActive(false);
  auto sdk = obj->AddComponent<ZarnSDK>();
  auto cfg = std::make_shared<com::zarn::sdk::ZarnConfig>();
  cfg->AppId = "bench";
  cfg->WebUrl = service.UmsUrl();
  cfg->Timeout = timeout;
  sdk->_config = cfg;
  obj->SetActive(true);
}

// One frame on the real clock; returns its duration.
Clock::duration Frame(Clock::time_point& last) {
  auto t0 = Clock::now();
  float dt = static_cast<float>(std::chrono::duration<double>(t0 - last).count());
  last = t0;
  engine::Engine::Get().Tick(dt);
  return Clock::now() - t0;
}

std::shared_ptr<StringMap> InitParams(int i) {
  return std::make_shared<StringMap>(
      StringMap{{"appid", "bench"}, {"platform", "android"}, {"language", "en"}, {"region", "US"}, {"gui", "1"}, {"n", std::to_string(i)}});
}

std::string BareUrl(const account_service::AccountService& s, int i) {
  return s.UmsUrl() + "api/initpros?appid=bench&platform=android&language=en&region=US&gui=1&n=" + std::to_string(i) + "&rand=" + std::to_string(i);
}

Batch SdkBatch(int pause_us, double idle_frame_us) {
  Batch b;
  b.idle_frame_us = idle_frame_us;
  auto start = Clock::now();
  int done = 0;
  bool ok = true;
  std::vector<std::shared_ptr<StringMap>> params;
  for (int i = 0; i < kConcurrent; ++i) params.push_back(InitParams(i));
  auto s0 = Clock::now();
  for (int i = 0; i < kConcurrent; ++i) {
    WebServer::Call(WebAPI::Init, HttpVerb::GET, params[i], [&](const std::shared_ptr<ResultInfo>& info) {
      ++done;
      auto init = std::dynamic_pointer_cast<InitializeInfo>(info);
      ok = ok && init && init->data && init->data->country_list && !init->data->country_list->empty();
    });
  }
  b.send_us = Micros(Clock::now() - s0);
  b.requests = kConcurrent;
  auto last = Clock::now();
  while (done < kConcurrent && b.frames <= 200000) {
    const int before = done;
    const size_t in_flight = engine::WebRequest::ActiveCount();
    const auto frame = Frame(last);
    Account(b, frame, done > before, engine::WebRequest::ActiveCount() != in_flight);
    Pause(pause_us);
  }
  b.latency_us = Micros(Clock::now() - start);
  b.ok = ok && done == kConcurrent;
  return b;
}

void BM_SdkWeb50Concurrent(benchmark::State& state) {
  const int pause_us = static_cast<int>(state.range(0));
  auto& service = Service(state.range(1) != 0);
  ResetSdk(service, 20);
  CURLM* multi = curl_multi_init();
  auto last = Clock::now();
  const double sdk_idle = bench::IdleFrameUs([&] { Frame(last); }, pause_us);
  const double bare_idle = bench::BareIdleFrameUs(multi, pause_us);

  bench::Totals s, r;
  for (auto _ : state) {
    bench::SettleHeap();
    Batch sb = SdkBatch(pause_us, sdk_idle);
    bench::SettleHeap();
    Batch rb = bench::BareBatch([&](int i) { return BareUrl(service, i); }, multi, pause_us, bare_idle);
    service.ClearRequests();
    if (!sb.ok || !rb.ok) {
      state.SkipWithError("a request failed");
      break;
    }
    state.SetIterationTime(sb.latency_us / 1e6);
    s.Add(sb);
    r.Add(rb);
  }
  curl_multi_cleanup(multi);
  engine::Engine::Reset();
  ZarnSDK::ResetStatics();
  bench::ReportAgainstBare(state, "sdk", s, r,
                           "BM_SdkWeb50Concurrent/pause_us:" + std::to_string(state.range(0)) + "/tls:" + std::to_string(state.range(1)));
}
BENCHMARK(BM_SdkWeb50Concurrent)
    ->ArgsProduct({{2000, 16000}, {0, 1}})
    ->ArgNames({"pause_us", "tls"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SdkWeb50InFlightFrame(benchmark::State& state) {
  account_service::Options o;
  o.threads = 2 * kConcurrent + 8;
  account_service::AccountService service(o);
  service.Start();
  service.Script("/ums/api/initpros", account_service::ScriptedAnswer::Stall(600));
  ResetSdk(service, 300);
  for (int i = 0; i < kConcurrent; ++i) WebServer::Call(WebAPI::Init, HttpVerb::GET, InitParams(i), [](const std::shared_ptr<ResultInfo>&) {});
  CURLM* multi = curl_multi_init();
  std::vector<std::string> bodies(kConcurrent);
  std::vector<CURL*> handles;
  for (int i = 0; i < kConcurrent; ++i) {
    handles.push_back(BareHandle(BareUrl(service, i), &bodies[i]));
    curl_multi_add_handle(multi, handles.back());
  }
  auto bare_frame = [&] {
    int running = 0, queued = 0;
    curl_multi_perform(multi, &running);
    while (curl_multi_info_read(multi, &queued)) {
    }
  };
  // Until every request waits at the service.
  auto last = Clock::now();
  auto until = Clock::now() + std::chrono::seconds(10);
  while (service.RequestCount() < 2 * kConcurrent && Clock::now() < until) {
    Frame(last);
    bare_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (service.RequestCount() < 2 * kConcurrent) state.SkipWithError("the requests did not reach the service");

  double sdk_us = 0, bare_us = 0;
  for (auto _ : state) {
    auto frame = Frame(last);
    auto t1 = Clock::now();
    bare_frame();
    auto t2 = Clock::now();
    sdk_us += Micros(frame);
    bare_us += Micros(t2 - t1);
    state.SetIterationTime(std::chrono::duration<double>(frame).count());
  }
  for (CURL* h : handles) {
    curl_multi_remove_handle(multi, h);
    curl_easy_cleanup(h);
  }
  curl_multi_cleanup(multi);
  engine::Engine::Reset();  // drops the requests in flight
  ZarnSDK::ResetStatics();
  service.Stop();
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["sdk_frame_us"] = sdk_us / n;
  state.counters["bare_frame_us"] = bare_us / n;
  state.counters["frame_ratio"] = bare_us > 0 ? sdk_us / bare_us : 0;
}
// A fixed count: the client's frame is so cheap that a time target would run the baseline's
// ~75 us frame for minutes.
BENCHMARK(BM_SdkWeb50InFlightFrame)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  bench::PrintSummaries();
  benchmark::Shutdown();
  return 0;
}
