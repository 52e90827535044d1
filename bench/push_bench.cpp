// Remote push, the avatar upload and the messaging module's tracing against same-work
// baselines in the same run:
//   UploadAvatar  a 1 MiB picture through UserManager::UploadAvatar, its main-thread time until
//                 the answer event (target: within a quarter of a 16.7 ms frame, and at most 1.5
//                 times the baseline), against OpenSSL EVP_EncodeBlock plus curl_easy_escape of
//                 the same bytes;
//   Messages      1,000 messages handed over by the messaging SDK's thread, the main thread's
//                 drain of them in one frame (target: at most 3 times), against a bare mutex and
//                 deque hand-off whose drain builds the same messages;
//   TracedEvent   100 events with 10 parameters each through the tracer to this build's four
//                 backends (the log-service queue, whose first event also gets its address
//                 built and sent, the messaging analytics, the attribution and the social
//                 SDK; target: at most 1.5 times), against building the same records by hand
//                 for the same stand-ins. The log service takes the queue between batches,
//                 outside the timing.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "platform/services/attribution.h"
#include "platform/services/cloud_messaging.h"
#include "platform/services/social.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/web_transport.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/push/firebase_helper.h"
#include "sdk/trace/trace_manager.h"
#include "sdk/trace/zarn_trace_helper.h"

namespace {

using namespace com::zarn::sdk;
using services::CloudMessaging;
using services::RemoteMessage;
using Clock = std::chrono::steady_clock;

// The calls run during static initialisation, before main. The chain stops at the first one that
// returns false.
const bool kTargets = bench::SetTarget("UploadAvatar", 1.5) && bench::SetTarget("Messages", 3.0) && bench::SetTarget("TracedEvent", 1.5);
constexpr double kFrameMs = 1000.0 / 60;
constexpr size_t kAvatarBytes = 1 << 20;
constexpr int kMessages = 1000;
constexpr int kEvents = 100;  // the log-service queue's room

// Drops log lines, so that writing them out does not count in the timings.
class NullSink : public engine::LogSink {
 public:
  void Write(engine::LogLevel, std::string_view) override {}
};

// Answers every attempt at once with a plain success.
class OkTransport : public WebTransport {
 public:
  class Exchange : public WebExchange {
   public:
    // Done from the start, so the first poll already finds the answer.
    bool isDone() const override { return true; }
    Result result() const override { return Result::Success; }
    long responseCode() const override { return 200; }
    const std::string& text() const override { return body_; }
    const std::string& error() const override { return error_; }
    void Abort() override {}

   private:
    std::string body_ = R"({"success":true,"error":200,"message":""})";
    std::string error_;
  };
  std::shared_ptr<WebExchange> Send(const WebAttempt& attempt) override {
    // The totals let the benchmarks prove that work was done: UploadAvatar_Ours checks the bytes,
    // TracedEvent_Ours counts the sends.
    sent_bytes += attempt.form.data().size();
    ++sent;
    return std::make_shared<Exchange>();
  }
  size_t sent_bytes = 0;
  size_t sent = 0;
};

// The one way in which this file runs the main thread's work; answers and handed-over messages are
// picked up here.
void Frame() { engine::Engine::Get().Tick(1.0f / 60); }

// A fresh engine and SDK, inited; `cfg` adjusts the configuration.
template <class F>
void ResetSdk(F&& cfg_edit, bool network = true) {
  // Set before the resets, so their log output is dropped as well.
  engine::Log::SetSink(std::make_shared<NullSink>());
  CloudMessaging::Reset();
  engine::AppSettings settings;
  settings.reachability = network ? engine::NetworkReachability::ReachableViaLocalAreaNetwork : engine::NetworkReachability::NotReachable;
  engine::Engine::Reset(settings);
  ZarnSDK::ResetStatics();
  TraceManager::ResetInstance();
  auto obj = engine::SceneObject::Create("sdk");
  // Kept inactive until the component has its configuration, so that activation finds it in place.
  obj->SetActive(false);
  auto sdk = obj->AddComponent<ZarnSDK>();
  auto cfg = std::make_shared<ZarnConfig>();
  cfg->AppId = "bench";
  cfg->WebUrl = "";
  cfg->TracerReportUrl = "";
  // Runs after the defaults above, so a caller's value replaces them.
  cfg_edit(*cfg);
  sdk->_config = cfg;
  sdk->_location_url = "";
  obj->SetActive(true);
  TraceManager::Instance();
  ZarnSDK::Initialize();
  // The init answer, then the messaging SDK's answers, each handled in a frame.
  for (int i = 0; i < 4; ++i) {
    // Waits before each frame, so the frame finds what the messaging thread has posted. Callers
    // that need push or tracing still check that it is ready.
    CloudMessaging::Get().WaitIdle();
    Frame();
  }
}

// The first helper the SDK lists, or null when there is no list or it is empty.
std::shared_ptr<FirebaseHelper> Helper() {
  auto list = ZarnSDK::GetInterfaceInstance<FirebaseHelper>();
  return list && !list->empty() ? list->front() : nullptr;
}

// ---- UploadAvatar ----

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> bytes(kAvatarBytes);
  std::mt19937 gen(7);
  // The fixed seed gives both sides the same bytes. They are no real image; what counts is the
  // size and that their Base64 text holds '+' and '/', which the escaping has to replace.
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

// Mean time of one upload, left by UploadAvatar_Ours for main to print. It stays 0 when that
// benchmark is filtered out, and main then prints nothing about it.
double g_upload_ms = 0;

void UploadAvatar_Ours(benchmark::State& state) {
  auto transport = std::make_shared<OkTransport>();
  // Installed before ResetSdk, so requests made while the SDK starts are answered by it too.
  WebTransport::Set(transport);
  ResetSdk([](ZarnConfig& c) { c.WebUrl = "https://svc.bench.test/ums/"; });
  auto user = ZarnSDK::User();
  // Shared with the listener, which thus keeps the counter alive as long as it exists itself.
  auto done = std::make_shared<int>(0);
  user->OnUploadAvatarResult += [done](const std::shared_ptr<ResultInfo>& r) {
    // Only a success counts; a failed answer leaves the counter as it was and ends in the "no
    // answer" error below.
    if (r && r->success) ++*done;
  };
  const auto picture = Picture();
  double total_ms = 0;
  for (auto _ : state) {
    // A clock of its own beside the library's, because main needs the milliseconds per upload
    // after the run.
    const auto start = Clock::now();
    const int before = *done;
    if (!user->UploadAvatar(picture, ".png")) {
      state.SkipWithError("upload refused");
      // SkipWithError does not leave a running loop, so the break is needed.
      break;
    }
    // Frames run until the answer event has fired, at most 10 of them, and count in the upload's
    // time.
    for (int f = 0; f < 10 && *done == before; ++f) Frame();
    total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (*done == before) {
      state.SkipWithError("no answer");
      break;
    }
  }
  // Base64 turns 3 bytes into 4 characters, so the picture alone needs at least 1,048,576 * 4 / 3
  // = 1,398,101 bytes in the form. The sum covers all sends of this run.
  if (transport->sent_bytes < kAvatarBytes * 4 / 3) state.SkipWithError("the picture was not sent");
  // The guard avoids a division by zero when no iteration was run. A later run of the benchmark
  // overwrites the value.
  if (state.iterations()) g_upload_ms = total_ms / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAvatarBytes));
  WebTransport::Set(nullptr);
  engine::Engine::Reset();
  ZarnSDK::ResetStatics();
}

void UploadAvatar_Baseline(benchmark::State& state) {
  const auto picture = Picture();
  CURL* curl = curl_easy_init();
  // 4 characters for each started group of 3 bytes, 1,398,104 here, plus one for the terminating
  // zero that EVP_EncodeBlock writes.
  std::vector<unsigned char> b64(4 * ((picture.size() + 2) / 3) + 1);
  for (auto _ : state) {
    const int n = EVP_EncodeBlock(b64.data(), picture.data(), static_cast<int>(picture.size()));
    // The length is passed because n leaves out that zero. The result is curl's allocation and
    // goes back through curl_free, inside the timing.
    char* escaped = curl_easy_escape(curl, reinterpret_cast<const char*>(b64.data()), n);
    benchmark::DoNotOptimize(escaped);
    curl_free(escaped);
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAvatarBytes));
}

// ---- Messages ----

RemoteMessage BenchMessage(int i) {
  RemoteMessage m;
  m.from = "sender";
  m.message_id = "m" + std::to_string(i);
  m.link = "https://game.example/open";
  // Three pairs, of which "ovix" does not count as an extra: the baseline leaves it out while
  // copying. The loss checks of both sides therefore expect 2 extras per message; change them
  // together with this list.
  m.data = std::vector<std::pair<std::string, std::string>>{{"event", "daily_reward"}, {"gift", std::to_string(i)}, {"ovix", "1"}};
  m.notification = services::RemoteNotification{"daily", "Your reward is ready", "Come back for today's reward"};
  return m;
}

void Messages_Ours(benchmark::State& state) {
  ResetSdk([](ZarnConfig& c) { c.UseFirebasePush = true; });
  auto push = ZarnSDK::RemotePush();
  // Without a valid registration id the run would measure a push module that has not finished
  // starting.
  if (!push || !push->IsRegistrationIdValid()) {
    state.SkipWithError("push not ready");
    return;
  }
  auto& messaging = CloudMessaging::Get();
  auto received = std::make_shared<int64_t>(0);
  // Adds up extras instead of counting messages, so a lost message and one with the wrong extras
  // both change the total.
  push->OnMessageReceived += [received](const std::shared_ptr<MessageData>& m) { *received += static_cast<int64_t>(m->extras->size()); };
  std::vector<RemoteMessage> batch;
  for (int i = 0; i < kMessages; ++i) batch.push_back(BenchMessage(i));
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& m : batch) messaging.DeliverMessage(m);
    // Without the wait, some messages could arrive after the timed frame, making it look faster
    // and slipping into the next iteration.
    messaging.WaitIdle();  // all handed over to the main thread
    state.ResumeTiming();
    Frame();
  }
  // Three iterations must give 3 * 1,000 * 2 = 6,000. This also fails when a single frame does not
  // drain its whole batch.
  if (*received != static_cast<int64_t>(state.iterations()) * kMessages * 2) state.SkipWithError("messages lost");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessages);
  CloudMessaging::Reset();
  engine::Engine::Reset();
  ZarnSDK::ResetStatics();
}

void Messages_Baseline(benchmark::State& state) {
  std::mutex mutex;
  std::deque<RemoteMessage> queue;
  std::vector<RemoteMessage> batch;
  for (int i = 0; i < kMessages; ++i) batch.push_back(BenchMessage(i));
  int64_t received = 0;
  // A std::function, so the handler is reached through an indirect call and not inlined from a
  // known lambda.
  std::function<void(const std::shared_ptr<MessageData>&)> handler = [&received](const std::shared_ptr<MessageData>& m) {
    received += static_cast<int64_t>(m->extras->size());
  };
  for (auto _ : state) {
    state.PauseTiming();
    std::thread producer([&] {
      for (const auto& m : batch) {
        std::lock_guard lock(mutex);
        queue.push_back(m);
      }
    });
    // The producer has ended before the timing resumes, so the drain finds all messages and does
    // not compete for the lock.
    producer.join();
    state.ResumeTiming();
    std::deque<RemoteMessage> taken;
    {
      std::lock_guard lock(mutex);
      // The swap takes the whole queue at once, so the lock is held only for a moment and the
      // messages are built outside it.
      taken.swap(queue);
    }
    for (const auto& m : taken) {
      auto extras = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
      // BenchMessage always fills the data and the notification, so they are read here without a
      // check.
      for (const auto& [k, v] : *m.data)
        if (k != "ovix") extras->emplace_back(k, v);
      auto data = std::make_shared<MessageData>();
      data->title = m.notification->title;
      data->content = m.notification->body;
      data->extras = std::move(extras);
      handler(data);
    }
  }
  if (received != static_cast<int64_t>(state.iterations()) * kMessages * 2) state.SkipWithError("messages lost");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessages);
}

// ---- TracedEvent ----

TraceParamsPtr TenParams() {
  // One shared set for all events, made before the loops, so building the parameters is not timed.
  // It mixes integers, floating-point numbers, text and booleans to exercise the conversions.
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

// Declared here because ResetTracing calls it before its definition.
void ClearServiceRecords();

// The tracer with this build's four backends, all mapping "level_end": the log service (its
// events go to a transport that answers at once), the messaging analytics, the attribution SDK
// (started with an app token) and the social SDK.
std::shared_ptr<OkTransport> ResetTracing() {
  // Returned to the caller, whose count of sends is the only view this file has of the log
  // service's events.
  auto transport = std::make_shared<OkTransport>();
  WebTransport::Set(transport);
  services::Attribution::Reset();
  services::Social::Reset();
  ResetSdk([](ZarnConfig& c) {
    c.TracerReportUrl = "https://log.bench.test/report";
    c.AdjustAndroid.AppToken = "bench-app-token";
  });
  auto tracer = TraceManager::Instance();
  // The header names one column per backend, and a row maps an event key to the name each of them
  // gets. TracedEvent_Baseline spells out the names of the "level_end" row, so a change here has
  // to be made there too.
  tracer->SetConfig(
      "key,zarn,firebase,adjust,facebook\n"
      "level_start,zarn_level_start,fb_level_start,adj_start,fb_app_start\n"
      "level_end,zarn_level_end,fb_level_end,adj_end,fb_app_end\n");
  // The baseline adds the same id by hand as the "openid" parameter.
  tracer->SetOpenId("bench-player");
  // Done last, so records made during the setup are not taken for events.
  ClearServiceRecords();
  return transport;
}

void ClearServiceRecords() {
  // Must clear the same three services that ServiceRecords counts, or records would be counted
  // again in the next iteration.
  CloudMessaging::Get().ClearCalls();
  services::Attribution::Get().ClearRecords();
  services::Social::Get().ClearRecords();
}

// Records the stand-ins got since the last clear: analytics, attribution, social.
size_t ServiceRecords() {
  // Leaves out the log service, whose events are counted as sends of the transport; hence 3
  // records per event with four backends.
  return CloudMessaging::Get().Events().size() + services::Attribution::Get().events().size() + services::Social::Get().Calls().size();
}

// After the tracer, one per backend.
constexpr size_t kRecordsPerEvent = 3;

// Also used on the "not ready" path, so that the next benchmark does not inherit a half-started
// tracer.
void EndTracing() {
  WebTransport::Set(nullptr);
  CloudMessaging::Reset();
  engine::Engine::Reset();
  ZarnSDK::ResetStatics();
  TraceManager::ResetInstance();
  services::Attribution::Reset();
  services::Social::Reset();
}

void TracedEvent_Ours(benchmark::State& state) {
  auto transport = ResetTracing();
  auto tracer = TraceManager::Instance();
  auto helper = Helper();
  std::shared_ptr<ZarnTraceHelper> zarn;
  // Picks the log-service backend out of the list, because the loop has to watch its queue.
  for (const auto& b : tracer->backends())
    if (auto z = std::dynamic_pointer_cast<ZarnTraceHelper>(b)) zarn = z;
  // Each backend must be ready before timing starts; one that drops its events would make the
  // tracer look faster than it is.
  if (!tracer->IsSendable() || tracer->backends().size() != 4 || !helper || !helper->runable() || !zarn || !zarn->reportable() ||
      !services::Attribution::Get().started()) {
    state.SkipWithError("tracing not ready");
    EndTracing();
    return;
  }
  auto params = TenParams();
  size_t records = 0;
  const size_t sent_before = transport->sent;  // the SDK's own requests at start
  for (auto _ : state) {
    // The batch is as large as the queue's room, so the queue must be empty again before the next
    // iteration.
    for (int i = 0; i < kEvents; ++i) tracer->LogEvent("level_end", params);
    state.PauseTiming();
    // Counted before the clear and outside the timing.
    records += ServiceRecords();
    ClearServiceRecords();
    // The log service takes the batch, one event after the other, in frames of their own.
    for (int f = 0; f < 4 * kEvents && (zarn->sending() || zarn->queue_count() > 0); ++f) Frame();
    // The wait above ends after 4 * 100 = 400 frames at the latest. Events still unsent when the
    // run is over show up in the comparison of sends below.
    Frame();
    state.ResumeTiming();
  }
  const auto expected = static_cast<size_t>(state.iterations()) * kEvents;
  // Three iterations mean 300 events, which must leave 900 records here and 300 sends at the
  // transport.
  if (records != expected * kRecordsPerEvent) state.SkipWithError("events lost by the outside SDKs");
  if (transport->sent - sent_before != expected) state.SkipWithError("log-service events lost");
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  EndTracing();
}

// The same records built by hand and handed to the same stand-ins.
void TracedEvent_Baseline(benchmark::State& state) {
  ResetTracing();
  auto& messaging = CloudMessaging::Get();
  auto& attribution = services::Attribution::Get();
  auto& social = services::Social::Get();
  auto params = TenParams();
  const std::string zarn_name = "zarn_level_end", fb_name = "fb_level_end", adjust_name = "adj_end", social_name = "fb_app_end";
  const std::string open_id = "bench-player";
  // Plays the part of the log-service queue. Nothing is sent from it, so the check at the end
  // covers only the other three records.
  std::deque<TraceData> queue;
  size_t records = 0;
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i) {
      queue.push_back(TraceData{zarn_name, params, -1.0f, std::string()});

      std::vector<services::AnalyticsParameter> list;
      list.reserve(params->Count());
      // Analytics takes the values as text, so each one is converted; the attribution part below
      // converts them again for itself.
      for (const auto& [key, value] : *params) list.push_back({key, value.ToString()});
      messaging.LogEvent(fb_name, list);

      services::AttributionEvent ev(adjust_name);
      for (const auto& [key, value] : *params) ev.addCallbackParameter(key, value.ToString());
      // Makes 11 callback parameters in all, the ten of the event and the id.
      ev.addCallbackParameter("openid", open_id);
      attribution.trackEvent(ev);

      // The ordered variant keeps the parameters in the order they are inserted, where the default
      // one sorts by key.
      nlohmann::ordered_json json = nlohmann::ordered_json::object();
      for (const auto& [key, value] : *params)
        std::visit(
            [&json, &key = key](const auto& v) {
              // monostate, the empty value, has no JSON form of its own and is written as null.
              // The other types are assigned as they are, so numbers and booleans do not turn into
              // text.
              if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                json[key] = nullptr;
              else
                json[key] = v;
            },
            value.value());
      social.LogAppEvent(social_name, 1.0f, json);
    }
    state.PauseTiming();
    records += ServiceRecords();
    ClearServiceRecords();
    // Emptied outside the timing, as the tracer's queue is.
    queue.clear();
    Frame();
    state.ResumeTiming();
  }
  if (records != static_cast<size_t>(state.iterations()) * kEvents * kRecordsPerEvent) state.SkipWithError("events lost");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
  EndTracing();
}

BENCHMARK(UploadAvatar_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(UploadAvatar_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Messages_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(Messages_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(TracedEvent_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(TracedEvent_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must run before any other use of curl and while there is a single thread, since curl does not
  // promise a thread-safe global setup everywhere.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int rc = bench::RunWithRatios(argc, argv);
  // The limit is a quarter of 1000 / 60 = 16.67 ms, about 4.17 ms. Missing it changes the printed
  // word but not the exit code.
  if (g_upload_ms > 0)
    std::printf("  UploadAvatar main-thread time %.3f ms, %.1f%% of a %.1f ms frame, target <= 25%% %s\n", g_upload_ms,
                100 * g_upload_ms / kFrameMs, kFrameMs, g_upload_ms <= kFrameMs / 4 ? "met" : "MISSED");
  curl_global_cleanup();
  return rc;
}
