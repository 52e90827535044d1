#pragma once
// What the web benchmarks share: a batch's main-thread accounting, the baseline (a bare libcurl
// multi loop on the main thread doing the same requests, one poll per frame), the local service
// over HTTP or HTTPS, and the per-case summary against the targets.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/account_service/account_service.h"
#include "tools/account_service/tls_cert.h"

namespace bench {

using Clock = std::chrono::steady_clock;
constexpr int kConcurrent = 50;

inline double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

inline size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The CA file of the HTTPS service (empty until one runs); the bare handles trust it too.
inline std::string& CaFile() {
  static std::string ca;
  return ca;
}

inline CURL* BareHandle(const std::string& url, std::string* body) {
  CURL* easy = curl_easy_init();
  if (!CaFile().empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, CaFile().c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
  return easy;
}

// One batch of requests: end-to-end latency, the main-thread time spent sending them and the
// main-thread time of each frame.
struct Batch {
  double latency_us = 0;
  double send_us = 0;
  double frame_total_us = 0;
  double frame_max_us = 0;
  int frames = 0;
  int requests = 0;
  double idle_frame_us = 0;  // a frame's main-thread time with no request at all, same pacing
  // Frames in which at least one request ended, and their main-thread time.
  int delivery_frames = 0;
  double delivery_total_us = 0;
  // Of the others, frames in which finished transfers were handed over to their requests whose
  // callers run on a later frame (ours only), and their main-thread time.
  int handover_frames = 0;
  double handover_total_us = 0;
  bool ok = true;
};

// Batches summed over a benchmark's iterations.
struct Totals {
  double latency_us = 0;
  double send_us = 0;
  double frame_total_us = 0;
  double frame_max_us = 0;
  int64_t frames = 0;
  int64_t requests = 0;
  double idle_total_us = 0;
  int64_t delivery_frames = 0;
  double delivery_total_us = 0;
  int64_t handover_frames = 0;
  double handover_total_us = 0;
  void Add(const Batch& b) {
    delivery_frames += b.delivery_frames;
    delivery_total_us += b.delivery_total_us;
    handover_frames += b.handover_frames;
    handover_total_us += b.handover_total_us;
    latency_us += b.latency_us;
    send_us += b.send_us;
    idle_total_us += b.idle_frame_us * b.frames;
    frame_total_us += b.frame_total_us;
    frame_max_us = std::max(frame_max_us, b.frame_max_us);
    frames += b.frames;
    requests += b.requests;
  }
  // Mean main-thread time of one frame.
  double FrameMeanUs() const { return frames == 0 ? 0 : frame_total_us / static_cast<double>(frames); }
  // Main-thread time per request: its share of sending and of what the frames until all were
  // done cost beyond frames without any request.
  double MainUsPerRequest() const {
    return requests == 0 ? 0 : std::max(0.0, send_us + frame_total_us - idle_total_us) / static_cast<double>(requests);
  }
};

// Targets of the web cases, in main-thread microseconds.
constexpr double kFrameMeanTargetUs = 200;
constexpr double kFrameWorstTargetUs = 1000;
constexpr double kPerRequestTargetUs = 10;

// One line per case (the last run of it), printed after the run in the order first seen.
inline std::vector<std::pair<std::string, std::string>>& Summaries() {
  static std::vector<std::pair<std::string, std::string>> lines;
  return lines;
}

inline void Summarise(const std::string& label, std::string line) {
  for (auto& [l, text] : Summaries())
    if (l == label) {
      text = std::move(line);
      return;
    }
  Summaries().emplace_back(label, std::move(line));
}

inline void PrintSummaries() {
  if (Summaries().empty()) return;
  std::printf("\nweb cases against their targets (main thread):\n");
  for (const auto& [label, line] : Summaries()) std::printf("  %s\n", line.c_str());
}

// Mean main-thread time of `frame` run `n` times with the given pause between runs.
inline double IdleFrameUs(const std::function<void()>& frame, int pause_us, int n = 100) {
  double total = 0;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    frame();
    total += Micros(Clock::now() - t0);
    if (pause_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
  }
  return total / n;
}

// Counters of a batch run of ours (named by `ours`) beside the bare libcurl loop's, with their
// ratios; main-thread time is for a whole batch, since the two loops run different frame counts.
inline void ReportAgainstBare(benchmark::State& state, const std::string& ours, const Totals& o, const Totals& bare,
                              const std::string& label) {
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  if (o.frames == 0 || bare.frames == 0) return;
  state.counters[ours + "_frame_us"] = o.FrameMeanUs();
  state.counters[ours + "_frame_max_us"] = o.frame_max_us;
  state.counters["bare_frame_us"] = bare.FrameMeanUs();
  state.counters["bare_frame_max_us"] = bare.frame_max_us;
  state.counters["frame_ratio"] = o.FrameMeanUs() / bare.FrameMeanUs();
  state.counters[ours + "_main_ms"] = o.frame_total_us / n / 1000.0;
  state.counters["bare_main_ms"] = bare.frame_total_us / n / 1000.0;
  state.counters["main_ratio"] = o.frame_total_us / bare.frame_total_us;
  state.counters[ours + "_latency_ms"] = o.latency_us / n / 1000.0;
  state.counters["bare_latency_ms"] = bare.latency_us / n / 1000.0;
  state.counters["latency_ratio"] = o.latency_us / bare.latency_us;
  state.counters[ours + "_frames"] = static_cast<double>(o.frames) / n;
  state.counters["bare_frames"] = static_cast<double>(bare.frames) / n;
  // Where our main-thread time goes, per batch: sending, frames in which requests ended, the
  // other frames.
  state.counters[ours + "_send_us"] = o.send_us / n;
  state.counters[ours + "_delivery_frames"] = static_cast<double>(o.delivery_frames) / n;
  state.counters[ours + "_delivery_frames_us"] = o.delivery_total_us / n;
  state.counters[ours + "_other_frames_us"] = (o.frame_total_us - o.delivery_total_us) / n;
  state.counters[ours + "_idle_frame_us"] = o.frames == 0 ? 0 : o.idle_total_us / static_cast<double>(o.frames);
  // The other frames split: hand-overs, and the quiet rest (one of them beside the idle frame).
  if (o.handover_frames > 0) {
    state.counters[ours + "_handover_frames"] = static_cast<double>(o.handover_frames) / n;
    state.counters[ours + "_handover_frames_us"] = o.handover_total_us / n;
  }
  if (const int64_t quiet = o.frames - o.delivery_frames - o.handover_frames; quiet > 0)
    state.counters[ours + "_quiet_frame_us"] =
        (o.frame_total_us - o.delivery_total_us - o.handover_total_us) / static_cast<double>(quiet);
  state.counters[ours + "_us_per_req"] = o.MainUsPerRequest();
  state.counters["bare_us_per_req"] = bare.MainUsPerRequest();
  state.counters["per_req_ratio"] = bare.MainUsPerRequest() > 0 ? o.MainUsPerRequest() / bare.MainUsPerRequest() : 0;
  auto met = [](bool ok) { return ok ? "met" : "MISSED"; };
  char line[512];
  std::snprintf(line, sizeof line,
                "%s: %.2f us/request (bare %.2f, ratio %.3f; target <= %.0f: %s), mean frame %.1f us (target < %.0f: %s), "
                "worst frame %.1f us (bare %.1f; target < %.0f: %s)",
                label.c_str(), o.MainUsPerRequest(), bare.MainUsPerRequest(),
                bare.MainUsPerRequest() > 0 ? o.MainUsPerRequest() / bare.MainUsPerRequest() : 0, kPerRequestTargetUs,
                met(o.MainUsPerRequest() <= kPerRequestTargetUs), o.FrameMeanUs(), kFrameMeanTargetUs,
                met(o.FrameMeanUs() < kFrameMeanTargetUs), o.frame_max_us, bare.frame_max_us, kFrameWorstTargetUs,
                met(o.frame_max_us < kFrameWorstTargetUs));
  Summarise(label, line);
}

// Untimed, before each batch of either side: the heap's free chunks are merged and trimmed.
// The bare loop's TLS runs on this thread and leaves thousands of small free chunks in its heap;
// otherwise the first free next to the heap's top in the next batch, whoever makes it, pays
// for merging them all (glibc consolidates its fast bins then). Each batch starts from the same
// kind of heap and pays for its own garbage.
inline void SettleHeap() { ::malloc_trim(0); }

inline void Pause(int micros) {
  if (micros > 0) std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

// One frame's main-thread time; `delivered`: a request ended in it; `handed_over`: otherwise,
// finished transfers went to their requests in it.
inline void Account(Batch& b, Clock::duration frame, bool delivered, bool handed_over = false) {
  double us = Micros(frame);
  b.frame_total_us += us;
  b.frame_max_us = std::max(b.frame_max_us, us);
  ++b.frames;
  if (delivered) {
    ++b.delivery_frames;
    b.delivery_total_us += us;
  } else if (handed_over) {
    ++b.handover_frames;
    b.handover_total_us += us;
  }
}

// The baseline's frame with nothing to do.
inline double BareIdleFrameUs(CURLM* multi, int pause_us) {
  return IdleFrameUs(
      [&] {
        int running = 0, queued = 0;
        curl_multi_perform(multi, &running);
        while (curl_multi_info_read(multi, &queued)) {
        }
      },
      pause_us);
}

// The baseline: kConcurrent transfers of url(i) on a bare multi handle, polled once per frame.
inline Batch BareBatch(const std::function<std::string(int)>& url, CURLM* multi, int pause_us, double idle_frame_us) {
  Batch b;
  b.idle_frame_us = idle_frame_us;
  auto start = Clock::now();
  std::vector<std::string> bodies(kConcurrent);
  auto s0 = Clock::now();
  for (int i = 0; i < kConcurrent; ++i) curl_multi_add_handle(multi, BareHandle(url(i), &bodies[i]));
  b.send_us = Micros(Clock::now() - s0);
  b.requests = kConcurrent;
  int left = kConcurrent;
  while (left > 0 && b.frames <= 200000) {
    const int before = left;
    auto t0 = Clock::now();
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      long code = 0;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
      b.ok = b.ok && msg->data.result == CURLE_OK && code == 200;
      CURL* easy = msg->easy_handle;
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      --left;
    }
    Account(b, Clock::now() - t0, left < before);
    Pause(pause_us);
  }
  b.latency_us = Micros(Clock::now() - start);
  b.ok = b.ok && left == 0;
  return b;
}

// A temporary folder with the service's certificate, removed when the program ends.
class CertDir {
 public:
  CertDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovix-web-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = tmpl;
    files_ = account_service::MakeSelfSignedCertificate(path_);
  }
  ~CertDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const account_service::CertificateFiles& files() const { return files_; }

 private:
  std::filesystem::path path_;
  account_service::CertificateFiles files_;
};

inline CertDir& Certificates() {
  static CertDir dir;
  return dir;
}

// A started service with the given options, over TLS when asked; the CA file is recorded for the
// bare handles.
inline std::unique_ptr<account_service::AccountService> StartService(account_service::Options o, bool tls) {
  if (tls) {
    o.certFile = Certificates().files().certFile;
    o.keyFile = Certificates().files().keyFile;
    CaFile() = o.certFile;
  }
  auto s = std::make_unique<account_service::AccountService>(o);
  s->Start();
  return s;
}

}  // namespace bench
