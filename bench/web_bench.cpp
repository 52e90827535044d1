// Web requests: 50 concurrent GETs to the local account service through the engine's web layer
// (transfers on its worker thread, completions delivered at the end of the frame), against a bare
// libcurl multi loop on the main thread making the same requests in the same run. Each iteration
// runs one batch of each.
//
// Counters: main-thread time per request (sending plus its share of every frame until the batch
// is done), per frame (engine: the whole frame; bare: one perform and its message read), the
// slowest frame, the batch's end-to-end latency, and the engine/bare ratios; ours split into
// sending, frames in which requests ended and the other frames. Each batch starts from a settled
// heap (see SettleHeap). After the run, one line per case against the targets.
// Arguments: the pause between frames in microseconds (2 ms, or about a 60 fps frame), whether
// the service keeps connections alive, and HTTP or HTTPS. Per-request time counts what the
// frames cost beyond a frame without requests (measured first, same pacing); frames back to
// back would only count how often an empty frame spins.
//
// BM_Web50InFlightFrame measures one frame while 50 requests wait on a stalled answer: the
// layer's own per-frame cost when the network has nothing for it.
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
#include "engine/web/web_request.h"
#include "tools/account_service/account_service.h"

namespace {

using bench::Account;
using bench::BareHandle;
using bench::Batch;
using bench::Clock;
using bench::kConcurrent;
using bench::Micros;
using bench::Pause;

// Lives for the process: Stop would wait for the clients' idle keep-alive connections.
account_service::AccountService& Service(bool keep_alive, bool tls) {
  static account_service::AccountService* services[2][2] = {};
  auto*& slot = services[keep_alive][tls];
  if (!slot) {
    account_service::Options o;
    o.threads = 160;  // idle keep-alive connections of both clients each hold one
    o.keepAlive = keep_alive;
    slot = bench::StartService(o, tls).release();
  }
  if (tls) engine::WebRequest::SetCertificateAuthorityFile(bench::CaFile());
  return *slot;
}

std::string Url(const account_service::AccountService& s, int i) {
  return s.UmsUrl() + "api/initpros?appid=bench&language=en&gui=1&rand=" + std::to_string(i);
}

void ResetEngine() {
  engine::Engine::Reset();
  auto origin = Clock::now();
  engine::Engine::Get().SetRealTimeSource([origin] { return std::chrono::duration<double>(Clock::now() - origin).count(); });
}

Batch EngineBatch(const account_service::AccountService& service, int pause_us, double idle_frame_us) {
  Batch b;
  b.idle_frame_us = idle_frame_us;
  auto start = Clock::now();
  std::vector<std::string> urls;
  for (int i = 0; i < kConcurrent; ++i) urls.push_back(Url(service, i));
  std::vector<std::shared_ptr<engine::WebRequest>> reqs;
  reqs.reserve(kConcurrent);
  auto s0 = Clock::now();
  for (int i = 0; i < kConcurrent; ++i) {
    reqs.push_back(engine::WebRequest::Get(urls[i]));
    reqs.back()->SendWebRequest();
  }
  b.send_us = Micros(Clock::now() - s0);
  b.requests = kConcurrent;
  auto done_count = [&] { return std::count_if(reqs.begin(), reqs.end(), [](const auto& r) { return r->isDone(); }); };
  for (auto done = done_count(); done < kConcurrent;) {
    auto t0 = Clock::now();
    engine::Engine::Get().Tick(1.0f / 60.0f);
    const auto frame = Clock::now() - t0;
    const auto now_done = done_count();
    Account(b, frame, now_done > done);
    done = now_done;
    if (b.frames > 200000) break;
    Pause(pause_us);
  }
  b.latency_us = Micros(Clock::now() - start);
  for (const auto& r : reqs) b.ok = b.ok && r->result() == engine::WebRequest::Result::Success;
  return b;
}

void BM_Web50Concurrent(benchmark::State& state) {
  const int pause_us = static_cast<int>(state.range(0));
  auto& service = Service(state.range(1) != 0, state.range(2) != 0);
  ResetEngine();
  CURLM* multi = curl_multi_init();
  const double engine_idle = bench::IdleFrameUs([] { engine::Engine::Get().Tick(1.0f / 60.0f); }, pause_us);
  const double bare_idle = bench::BareIdleFrameUs(multi, pause_us);

  bench::Totals e, r;
  for (auto _ : state) {
    bench::SettleHeap();
    Batch eb = EngineBatch(service, pause_us, engine_idle);
    bench::SettleHeap();
    Batch rb = bench::BareBatch([&](int i) { return Url(service, i); }, multi, pause_us, bare_idle);
    service.ClearRequests();
    if (!eb.ok || !rb.ok) {
      state.SkipWithError("a request failed");
      break;
    }
    state.SetIterationTime(eb.latency_us / 1e6);
    e.Add(eb);
    r.Add(rb);
  }
  curl_multi_cleanup(multi);
  bench::ReportAgainstBare(state, "engine", e, r,
                           "BM_Web50Concurrent/pause_us:" + std::to_string(state.range(0)) + "/keepalive:" +
                               std::to_string(state.range(1)) + "/tls:" + std::to_string(state.range(2)));
}
BENCHMARK(BM_Web50Concurrent)
    ->ArgsProduct({{2000, 16000}, {0, 1}, {0, 1}})
    ->ArgNames({"pause_us", "keepalive", "tls"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Web50InFlightFrame(benchmark::State& state) {
  account_service::Options o;
  o.threads = 2 * kConcurrent + 8;
  account_service::AccountService service(o);
  service.Start();
  service.Script("/ums/api/initpros", account_service::ScriptedAnswer::Stall(600));
  ResetEngine();
  std::vector<std::shared_ptr<engine::WebRequest>> reqs;
  for (int i = 0; i < kConcurrent; ++i) {
    reqs.push_back(engine::WebRequest::Get(Url(service, i)));
    reqs.back()->SendWebRequest();
  }
  CURLM* multi = curl_multi_init();
  std::vector<std::string> bodies(kConcurrent);
  std::vector<CURL*> handles;
  for (int i = 0; i < kConcurrent; ++i) {
    handles.push_back(BareHandle(Url(service, i), &bodies[i]));
    curl_multi_add_handle(multi, handles.back());
  }
  auto bare_frame = [&] {
    int running = 0, queued = 0;
    curl_multi_perform(multi, &running);
    while (curl_multi_info_read(multi, &queued)) {
    }
  };
  // Until every request waits at the service.
  auto until = Clock::now() + std::chrono::seconds(10);
  while (service.RequestCount() < 2 * kConcurrent && Clock::now() < until) {
    engine::Engine::Get().Tick(1.0f / 60.0f);
    bare_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (service.RequestCount() < 2 * kConcurrent) state.SkipWithError("the requests did not reach the service");

  double engine_us = 0, bare_us = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    engine::Engine::Get().Tick(1.0f / 60.0f);
    auto t1 = Clock::now();
    bare_frame();
    auto t2 = Clock::now();
    engine_us += Micros(t1 - t0);
    bare_us += Micros(t2 - t1);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  for (auto& r : reqs) r->Abort();
  for (CURL* h : handles) {
    curl_multi_remove_handle(multi, h);
    curl_easy_cleanup(h);
  }
  curl_multi_cleanup(multi);
  service.Stop();
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["engine_frame_us"] = engine_us / n;
  state.counters["bare_frame_us"] = bare_us / n;
  state.counters["frame_ratio"] = bare_us > 0 ? engine_us / bare_us : 0;
}
BENCHMARK(BM_Web50InFlightFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  bench::PrintSummaries();
  benchmark::Shutdown();
  return 0;
}
