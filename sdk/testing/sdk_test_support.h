#pragma once
// Test support for code that talks to the account service through WebServer: a scripted
// transport (answers by address, records every attempt) and a fixture with a fresh engine, fresh
// SDK statics and the scripted transport installed.
//
//   transport->Script("api/login", ScriptedTransport::Answer::Http(401, "HTTP/1.1 401 Unauthorized"));
//   auto sdk = MakeSdk();
//   ... WebServer::Call(...); Step(); ...
//   transport->sent[0].Field("rand")
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/testing/engine_test_support.h"
#include "platform/services/ad_mediation.h"
#include "platform/services/attribution.h"
#include "platform/services/cloud_messaging.h"
#include "platform/services/games_signin.h"
#include "platform/services/social.h"
#include "sdk/core/web_transport.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk::test_support {

// "%XX" and "+" decoding of one query or form component.
inline std::string DecodeComponent(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "a=1&b=2" into decoded pairs, in order.
inline std::vector<std::pair<std::string, std::string>> ParsePairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    size_t eq = pair.find('=');
    out.emplace_back(DecodeComponent(pair.substr(0, eq)), eq == std::string_view::npos ? "" : DecodeComponent(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

class ScriptedTransport : public WebTransport {
 public:
  struct Answer {
    WebExchange::Result result = WebExchange::Result::Success;
    long status = 200;
    std::string body;
    std::string error;
    bool stall = false;  // never completes; only an abort ends it

    static Answer Ok(std::string body) { return {WebExchange::Result::Success, 200, std::move(body), "", false}; }
    static Answer Http(long status, std::string error, std::string body = "") {
      return {WebExchange::Result::ProtocolError, status, std::move(body), std::move(error), false};
    }
    static Answer Fail(std::string error = "Failed to connect") { return {WebExchange::Result::ConnectionError, 0, "", std::move(error), false}; }
    static Answer DataError(std::string error = "Body too large") { return {WebExchange::Result::DataProcessingError, 0, "", std::move(error), false}; }
    static Answer Stall() { return {WebExchange::Result::InProgress, 0, "", "", true}; }
  };

  class Exchange : public WebExchange {
   public:
    explicit Exchange(const Answer& a) : answer_(a), done_(!a.stall) {}
    bool isDone() const override { return done_; }
    Result result() const override { return done_ ? answer_.result : Result::InProgress; }
    long responseCode() const override { return answer_.status; }
    const std::string& text() const override { return answer_.body; }
    const std::string& error() const override { return answer_.error; }
    void Abort() override {
      if (done_) return;
      done_ = true;
      aborted_ = true;
      answer_.result = Result::ConnectionError;
      answer_.status = 0;
      answer_.error = "Request aborted";
    }
    bool aborted() const { return aborted_; }

   private:
    Answer answer_;
    bool done_;
    bool aborted_ = false;
  };

  struct Sent {
    WebAttempt attempt;
    int64_t frame = 0;
    double time = 0;  // game time
    std::shared_ptr<Exchange> exchange;

    // The address without its query.
    std::string Address() const { return attempt.url.substr(0, attempt.url.find('?')); }
    // The query (GET, DELETE) or form (POST) fields, decoded.
    std::vector<std::pair<std::string, std::string>> Fields() const {
      if (attempt.verb == HttpVerb::POST) return ParsePairs(attempt.form.data());
      size_t q = attempt.url.find('?');
      return q == std::string::npos ? decltype(Fields()){} : ParsePairs(std::string_view(attempt.url).substr(q + 1));
    }
    std::optional<std::string> Field(const std::string& name) const {
      for (const auto& [k, v] : Fields())
        if (k == name) return v;
      return std::nullopt;
    }
  };

  // Answers for addresses containing `key`, used in order; the last one stays for later attempts
  // unless more are scripted.
  void Script(const std::string& key, Answer answer, int times = 1) {
    for (int i = 0; i < times; ++i) scripts_[key].push_back(answer);
  }
  void SetDefault(Answer answer) { default_ = std::move(answer); }

  std::shared_ptr<WebExchange> Send(const WebAttempt& attempt) override {
    Answer answer = default_;
    for (auto& [key, queue] : scripts_) {
      if (queue.empty() || attempt.url.find(key) == std::string::npos) continue;
      answer = queue.front();
      if (queue.size() > 1) queue.pop_front();
      break;
    }
    auto ex = std::make_shared<Exchange>(answer);
    sent.push_back({attempt, engine::Engine::Get().frameCount(), engine::Engine::Get().time(), ex});
    return ex;
  }

  // Attempts whose address contains `key`.
  std::vector<Sent> To(const std::string& key) const {
    std::vector<Sent> out;
    for (const auto& s : sent)
      if (s.attempt.url.find(key) != std::string::npos) out.push_back(s);
    return out;
  }

  std::vector<Sent> sent;

 private:
  std::map<std::string, std::deque<Answer>> scripts_;
  Answer default_ = Answer::Ok("{\"success\":true,\"error\":200,\"message\":\"\"}");
};

class SdkTest : public engine::test_support::EngineTest {
 protected:
  static constexpr const char* kBase = "https://svc.zarn.test/ums/";

  void SetUp() override {
    EngineTest::SetUp();
    ZarnSDK::ResetStatics();
    transport = std::make_shared<ScriptedTransport>();
    WebTransport::Set(transport);
  }
  void TearDown() override {
    JoinServiceWorkers();
    engine::Engine::Reset();
    services::Attribution::Reset();
    services::Social::Reset();
    services::GamesSignIn::Reset();
    WebTransport::Set(nullptr);
    ZarnSDK::ResetStatics();
    EngineTest::TearDown();
  }

  // The ad and messaging stand-ins' workers may still be posting to the engine: join them before
  // any engine reset.
  static void JoinServiceWorkers() {
    services::AdMediation::Reset();
    services::CloudMessaging::Reset();
  }

  static std::shared_ptr<ZarnConfig> TestConfig() {
    auto cfg = std::make_shared<ZarnConfig>();
    cfg->AppId = "demo";
    cfg->WebUrl = kBase;
    cfg->Timeout = 5;
    return cfg;
  }

  // An SDK object with the given configuration, woken on activation (so scene fields apply).
  engine::Ref<ZarnSDK> MakeSdk(std::shared_ptr<ZarnConfig> cfg = TestConfig(), bool autoInit = false) {
    auto obj = engine::SceneObject::Create("sdk");
    obj->SetActive(false);
    auto sdk = obj->AddComponent<ZarnSDK>();
    sdk->_config = std::move(cfg);
    sdk->_auto_init = autoInit;
    sdk->_location_url = "https://geo.zarn.test/location";
    obj->SetActive(true);
    return sdk;
  }

  std::shared_ptr<ScriptedTransport> transport;
};

}  // namespace com::zarn::sdk::test_support
