#pragma once
// What the web benchmarks share: a batch's frame accounting and the baseline, a bare libcurl
// multi loop doing the same requests, one poll per frame.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
constexpr int kConcurrent = 50;

inline double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

inline size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

inline CURL* BareHandle(const std::string& url, std::string* body) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
  return easy;
}

// One batch of requests: end-to-end latency and the main-thread time of each frame.
struct Batch {
  double latency_us = 0;
  double frame_total_us = 0;
  double frame_max_us = 0;
  int frames = 0;
  bool ok = true;
};

// Batches summed over a benchmark's iterations.
struct Totals {
  double latency_us = 0;
  double frame_total_us = 0;
  double frame_max_us = 0;
  int64_t frames = 0;
  void Add(const Batch& b) {
    latency_us += b.latency_us;
    frame_total_us += b.frame_total_us;
    frame_max_us = std::max(frame_max_us, b.frame_max_us);
    frames += b.frames;
  }
  // Mean main-thread time of one frame.
  double FrameMeanUs() const { return frames == 0 ? 0 : frame_total_us / static_cast<double>(frames); }
};

// Counters of a batch run of ours (named by `ours`) beside the bare libcurl loop's, with their
// ratios; main-thread time is for a whole batch, since the two loops run different frame counts.
inline void ReportAgainstBare(benchmark::State& state, const std::string& ours, const Totals& o, const Totals& bare) {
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
}

inline void Pause(int micros) {
  if (micros > 0) std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

inline void Account(Batch& b, Clock::duration frame) {
  double us = Micros(frame);
  b.frame_total_us += us;
  b.frame_max_us = std::max(b.frame_max_us, us);
  ++b.frames;
}

// The baseline: kConcurrent transfers of url(i) on a bare multi handle, polled once per frame.
inline Batch BareBatch(const std::function<std::string(int)>& url, CURLM* multi, int pause_us) {
  Batch b;
  auto start = Clock::now();
  std::vector<std::string> bodies(kConcurrent);
  for (int i = 0; i < kConcurrent; ++i) curl_multi_add_handle(multi, BareHandle(url(i), &bodies[i]));
  int left = kConcurrent;
  while (left > 0 && b.frames <= 200000) {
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
    Account(b, Clock::now() - t0);
    Pause(pause_us);
  }
  b.latency_us = Micros(Clock::now() - start);
  b.ok = b.ok && left == 0;
  return b;
}


}  // namespace bench
