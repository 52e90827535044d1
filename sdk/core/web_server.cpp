#include "sdk/core/web_server.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <random>
#include <stdexcept>

#include "engine/component_pool.h"
#include "engine/engine.h"
#include "engine/web/end_of_frame_hook.h"
#include "engine/log.h"
#include "base/utf16.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {
namespace {

using Result = engine::WebRequest::Result;

// Requests run on the SDK object; without one they run on a persistent host of their own so
// that every request still ends and calls back.
engine::Ref<engine::Component> RoutineHost() {
  if (auto sdk = ZarnSDK::Instance(); sdk.alive()) return sdk;
  static engine::Ref<engine::Component> fallback;
  if (!fallback.alive()) {
    auto obj = engine::SceneObject::Create(std::string(WebServer::TAG));
    engine::Engine::Get().DontDestroyOnLoad(*obj);
    fallback = obj->AddComponent<engine::Component>();
    engine::Log::Warning(std::string(WebServer::TAG) + ": no SDK object, requests run on their own host.");
  }
  return fallback;
}

// Requests whose load routine died with its host, finished by an end-of-frame hook of the
// current engine. The list dies with that engine: a reset drops what is still pending. The hook
// waits (costs the frame nothing) while the list is empty.
struct Orphans {
  std::vector<std::shared_ptr<WebServer>> servers;
  engine::Engine* engine = nullptr;  // whose hooks hold the list
  uint64_t hook = 0;
};

std::weak_ptr<Orphans>& OrphanSlot() {
  static auto* slot = new std::weak_ptr<Orphans>();
  return *slot;
}

}  // namespace

void WebServer::EnsureOrphanHook() {
  if (!OrphanSlot().expired()) return;
  auto orphans = std::make_shared<Orphans>();
  orphans->engine = &engine::Engine::Get();
  // The hook holds the list, so both go with the engine.
  engine::AddEndOfFrameHook(
      [list = orphans.get()] {
        while (!list->servers.empty()) {
          auto batch = std::move(list->servers);
          list->servers.clear();
          for (const auto& server : batch) server->EndOrphaned();
        }
        list->engine->SetFrameHookWaiting(list->hook, true);
      },
      orphans, &orphans->hook);
  orphans->engine->SetFrameHookWaiting(orphans->hook, true);
  OrphanSlot() = orphans;
}

namespace {

const char* VerbWord(HttpVerb verb) {
  switch (verb) {
    case HttpVerb::GET: return "Get";
    case HttpVerb::DELETE: return "Delete";
    case HttpVerb::POST: return "Post";
  }
  return "Get";
}

bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

WebServer::WebServer(WebAPI p_api, HttpVerb p_verb, Params p_params, OnFinishHandler p_handler)
    : api_(p_api), verb_(p_verb), param_(std::move(p_params)), ret_handler_(std::move(p_handler)) {}

WebServer::WebServer(WebAPI p_api, HttpVerb p_verb, Params p_params, OnFinishHandlerByOriginal p_handler)
    : api_(p_api), verb_(p_verb), param_(std::move(p_params)), org_handler_(std::move(p_handler)) {}

WebServer::~WebServer() {
  // The routines died with their host before the request ended: stop the transfer.
  if (current_request_) current_request_->Abort();
  if (param_) param_->Clear();
}

// Requests come from a slot pool: a burst of them that start and end together costs the allocator
// little.
std::shared_ptr<WebServer> WebServer::Call(WebAPI p_api, HttpVerb p_verb, Params p_params, OnFinishHandler p_handler) {
  auto server = std::allocate_shared<WebServer>(engine::ComponentAllocator<WebServer>{}, p_api, p_verb, std::move(p_params), std::move(p_handler));
  server->Start();
  return server;
}

std::shared_ptr<WebServer> WebServer::CallEx(WebAPI p_api, HttpVerb p_verb, Params p_params, OnFinishHandlerByOriginal p_handler) {
  auto server = std::allocate_shared<WebServer>(engine::ComponentAllocator<WebServer>{}, p_api, p_verb, std::move(p_params), std::move(p_handler));
  server->Start();
  return server;
}

void WebServer::Start() {
  loading_ = true;
  out_time_ = engine::Time::timeAsDouble() + START_SECONDS;
  EnsureOrphanHook();
  auto host = RoutineHost();
  auto self = shared_from_this();
  load_ = host->StartRoutine(Load(LoadOwner(self)));
  if (!load_.IsNull() && loading_) ArmWatchdog();
}

WebServer::LoadOwner::~LoadOwner() {
  if (server_ && server_->loading_) server_->OnHostLost();
}

void WebServer::OnHostLost() noexcept {
  try {
    if (auto current = std::move(current_request_)) current->Abort();
    auto orphans = OrphanSlot().lock();
    if (!orphans) return;
    orphans->servers.push_back(shared_from_this());
    orphans->engine->SetFrameHookWaiting(orphans->hook, false);
  } catch (...) {
    // Out of memory while tearing down: the request ends without its callback.
  }
}

void WebServer::EndOrphaned() {
  if (!loading_) return;
  engine::Log::Warning(std::string(TAG) + ": the SDK object went away during the request.");
  Finish(false, ResultInfo::IO_ERROR_CODE, ResultInfo::IO_ERROR_MSG, true);
}

// ---- addresses and encoding ----

std::string WebServer::StripUmsSegment(const std::string& p_base) {
  // Only the path is touched: skip "scheme://authority".
  size_t path_start = 0;
  if (size_t scheme = p_base.find("://"); scheme != std::string::npos) {
    path_start = p_base.find('/', scheme + 3);
    if (path_start == std::string::npos) return p_base;
  }
  std::string out = p_base.substr(0, path_start);
  size_t i = path_start;
  while (i < p_base.size()) {
    size_t next = p_base.find('/', i + 1);
    if (next == std::string::npos) next = p_base.size();
    std::string_view segment(p_base.data() + i, next - i);  // "/name"
    if (segment != "/ums") out.append(segment);
    i = next;
  }
  return out;
}

std::string WebServer::WithoutQuery(const std::string& p_url) { return p_url.substr(0, p_url.find_first_of("?#")); }

std::string WebServer::GetUrl(WebAPI p_api) {
  std::string out;
  AppendUrl(out, p_api);
  return out;
}

void WebServer::AppendUrl(std::string& out, WebAPI p_api) {
  std::string path = p_api == WebAPI::Location ? ZarnSDK::LocationUrl() : GetInfo(p_api);
  if (StartsWith(path, "http")) {
    out += path;
    return;
  }
  const auto config = ZarnSDK::Config();
  const std::string& base = config->WebUrl;
  if (StartsWith(path, "task/")) {
    std::string stripped = base;
    if (!stripped.empty() && stripped.back() != '/') stripped += '/';
    out += StripUmsSegment(stripped);
  } else {
    out += base;
    // Initialize ends the base with "/"; a request made before it gets the same address.
    if (!base.empty() && base.back() != '/') out += '/';
  }
  out += path;
}

int32_t WebServer::GetRandomInt() {
  // u in [0, 1) from the engine's generator; floor(u * 2^31) stays within 0 .. 2^31 - 1.
  double u = std::generate_canonical<double, 53>(engine::Engine::Get().random());
  double v = std::floor(u * 2147483648.0);
  if (!(v >= 0)) v = 0;
  if (v > 2147483647.0) v = 2147483647.0;
  return static_cast<int32_t>(v);
}

std::string WebServer::GetParams(const Params& p_dic) const {
  std::string out;
  AppendParams(out, p_dic);
  return out;
}

void WebServer::AppendParams(std::string& out, const Params& p_dic) const {
  if (p_dic) {
    for (const auto& [key, value] : *p_dic) {
      engine::AppendEscapedData(out, key);
      out += '=';
      engine::AppendEscapedData(out, value);
      out += '&';
    }
  }
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, GetRandomInt());
  (void)ec;
  out += "rand=";
  out.append(digits, end);
}

std::string WebServer::GetString(const Params& p_dic) {
  std::string out;
  if (!p_dic) return out;
  for (const auto& [key, value] : *p_dic) out += key + " = " + value + ", ";
  return out;
}

struct WebServer::ParsedAnswer {
  std::shared_ptr<ResultInfo> record;
  std::string error;
};

WebServer::ParsedAnswer WebServer::ParseAnswer(WebAPI api, std::string_view text) {
  ParsedAnswer out;
  switch (api) {
    case WebAPI::Init:
      if (auto r = RecordJson::TryParse<InitializeInfo>(text, out.error)) {
        r->success = true;
        out.record = r;
      }
      break;
    case WebAPI::MultLanguage: out.record = RecordJson::TryParse<LanguageInfo>(text, out.error); break;
    case WebAPI::UpdateAvatar: out.record = RecordJson::TryParse<AvatarInfo>(text, out.error); break;
    default:
      switch (GetCode(api)) {
        case 1: out.record = RecordJson::TryParse<LoginInfo>(text, out.error); break;
        case 2: out.record = RecordJson::TryParse<QuestionInfo>(text, out.error); break;
        default: out.record = RecordJson::TryParse<ResultInfo>(text, out.error); break;
      }
  }
  return out;
}

WebAttempt WebServer::BuildAttempt(int timeout) const {
  WebAttempt a;
  a.verb = verb_;
  a.timeout = timeout;
  // A record callback's answer is read on the web worker; the raw callback takes the text.
  if (ret_handler_)
    a.prepare = [api = api_](std::string_view body) -> std::shared_ptr<void> { return std::make_shared<ParsedAnswer>(ParseAnswer(api, body)); };
  if (verb_ == HttpVerb::POST) {
    AppendUrl(a.url, api_);
    if (param_) {
      for (const auto& [key, value] : *param_) {
        try {
          a.form.AddField(key, value);
        } catch (const std::exception& e) {
          engine::Log::Info(std::string(TAG) + ".AddField error:" + key + ", " + e.what());
        }
      }
    }
    a.form.AddField("rand", GetRandomInt());
  } else {
    // The address, the query and some room for escapes, in one string.
    size_t size = 128;
    if (param_)
      for (const auto& [key, value] : *param_) size += key.size() + value.size() + 2;
    a.url.reserve(size + size / 4);
    AppendUrl(a.url, api_);
    a.url += '?';
    AppendParams(a.url, param_);
  }
  return a;
}

void WebServer::LogAttempt(const WebAttempt& attempt) const {
  if (!ZarnSDK::IsVerboseLog()) return;
  // Names only: values may be passwords, digests or tokens.
  std::string names;
  auto add = [&](const std::string& name) {
    if (!names.empty()) names += ", ";
    names += name;
  };
  if (param_)
    for (const auto& kv : *param_) add(kv.first);
  add("rand");
  engine::Log::Info(fmt::format("{0}.Nerwork {1}:{2}, params = {3}", TAG, VerbWord(attempt.verb), WithoutQuery(attempt.url), names));
}

// ---- routines ----

// Waits for an attempt; always suspends, so an attempt never ends in the frame it was sent.
// Each frame's look at the attempt also gives the watchdog its turn. Both pointers stay valid
// for the whole wait: the load routine's frame holds the request and the attempt.
class WebServer::AttemptDone {
 public:
  AttemptDone(WebServer* server, WebExchange* exchange) : server_(server), exchange_(exchange) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(engine::Routine::Handle h) {
    if (auto event = exchange_->doneEvent()) {
      // Parked until the attempt ends; the watchdog's looks come at its times, on the
      // routine's turn. Not armed yet (a new request, armed as soon as its routine has
      // started, in this frame): its first look is due when the arming will make it due.
      WebServer* server = server_;
      const double first = server->watching_ ? server->watch_until_ : engine::Engine::Get().time() + WATCH_SECONDS;
      h.promise().wait = engine::EventWait(
          std::move(event),
          [server] {
            server->Watch();
            return server->watching_ ? server->watch_until_ : std::numeric_limits<double>::infinity();
          },
          first);
      return;
    }
    engine::RoutineWait wait;
    wait.kind = engine::RoutineWait::Kind::Predicate;
    wait.frame = engine::Engine::Get().frameCount();
    wait.predicate = [server = server_, exchange = exchange_] {
      if (exchange->isDone()) return true;
      server->Watch();
      return false;
    };
    h.promise().wait = std::move(wait);
  }
  void await_resume() const noexcept {}

 private:
  WebServer* server_;
  WebExchange* exchange_;
};

engine::Routine WebServer::Load(LoadOwner owner) {
  const std::shared_ptr<WebServer> self = owner.server();
  if (!ZarnSDK::HasNetwork()) {
    co_await engine::EndOfFrame{};
    engine::Log::Warning(std::string(TAG) + ": Invalid network.");
    self->Finish(false, ResultInfo::IO_ERROR_CODE, ResultInfo::IO_ERROR_MSG, true);
    co_return;
  }
  int timeout = ZarnSDK::Config()->Timeout;
  if (timeout <= 0) {
    engine::Log::Warning(fmt::format("{0}: Timeout = {1} is not valid, {2} seconds are used.", TAG, timeout, DEFAULT_TIMEOUT));
    timeout = DEFAULT_TIMEOUT;
  }
  bool succ = false;
  int code = ResultInfo::IO_ERROR_CODE;
  std::string text = ResultInfo::IO_ERROR_MSG;
  std::shared_ptr<WebExchange> answer;  // the successful attempt
  for (int attempt = 1; attempt <= TRY_MAX; ++attempt) {
    WebAttempt request = self->BuildAttempt(timeout);
    self->LogAttempt(request);
    self->out_time_ = engine::Time::timeAsDouble() + timeout;
    std::shared_ptr<WebExchange> exchange = WebTransport::SendAttempt(std::move(request));
    ++self->attempts_;
    self->current_request_ = exchange;
    // The watchdog's look of this frame comes after the load routine's turn.
    if (attempt > 1) self->Watch();
    co_await AttemptDone(self.get(), exchange.get());
    self->current_request_.reset();

    const Result result = exchange->result();
    if (result == Result::ProtocolError) {
      engine::Log::Warning(std::string(TAG) + ".WebServer.Http Error:" + exchange->error());
      code = static_cast<int>(exchange->responseCode());
      text = exchange->error();
      break;
    }
    if (result == Result::Success) {
      succ = true;
      code = 0;
      answer = std::move(exchange);
      if (ZarnSDK::IsVerboseLog())
        engine::Log::Info(std::string(TAG) + ".WebServer.Nerwork Finish:" + std::to_string(base::Utf16Length(answer->text())));
      break;
    }
    // Connection and data-processing errors (an aborted attempt among them) are tried again.
    engine::Log::Warning(fmt::format("{0}.Network Error:{1}, {2}", TAG, attempt, exchange->error()));
  }
  if (!answer) {
    self->Finish(succ, code, text, false);
    co_return;
  }
  const auto& prepared = answer->prepared();
  self->Finish(true, 0, answer->text(), false, prepared ? static_cast<const ParsedAnswer*>(prepared.get()) : nullptr);
}

void WebServer::ArmWatchdog() {
  auto& e = engine::Engine::Get();
  watching_ = true;
  watch_until_ = e.time() + WATCH_SECONDS;
  watch_frame_ = e.frameCount();
}

void WebServer::Watch() {
  if (!watching_) return;
  auto& e = engine::Engine::Get();
  if (e.frameCount() <= watch_frame_ || e.time() < watch_until_) return;
  if (!loading_) {
    watching_ = false;
    return;
  }
  if (engine::Time::timeAsDouble() >= out_time_) {
    if (auto current = std::move(current_request_)) {
      current_request_.reset();
      engine::Log::Warning(std::string(TAG) + ".Abort.");
      current->Abort();
    }
  }
  ArmWatchdog();
}

// ---- outcome ----

std::shared_ptr<ResultInfo> WebServer::MakeRecord(bool succ, int code, const std::string& text, const ParsedAnswer* parsed) const {
  std::shared_ptr<ResultInfo> record;
  if (!succ) {
    record = std::make_shared<ResultInfo>(false, code, text);
  } else {
    ParsedAnswer here;
    if (!parsed) {
      here = ParseAnswer(api_, text);
      parsed = &here;
    }
    record = parsed->record;
    if (!record) {
      const char* name = EnumName(api_);
      engine::Log::Warning(fmt::format("{0}.WebServer.Json failed when web result:{1}\xEF\xBC\x8C{2}", TAG, name ? name : "", parsed->error));
      record = ResultInfo::IoError();
    }
  }
  if (ZarnSDK::IsVerboseLog()) {
    // The security check's message is a recovery code: the line shows it hidden.
    if (api_ == WebAPI::ConfirmQuestionsForVerify && !record->message.empty()) {
      ResultInfo shown(record->success, record->error, "***");
      engine::Log::Info(fmt::format("{0}.WebServer.Result:{1}", TAG, shown.ToString()));
    } else {
      engine::Log::Info(fmt::format("{0}.WebServer.Result:{1}", TAG, record->ToString()));
    }
  }
  return record;
}

void WebServer::Finish(bool succ, int code, const std::string& text, bool no_network, const ParsedAnswer* parsed) {
  std::exception_ptr failure;
  try {
    // Taken out: the request ends with this call.
    if (org_handler_) {
      auto handler = std::move(org_handler_);
      org_handler_ = nullptr;
      handler(succ, code, text);
    } else if (ret_handler_) {
      auto handler = std::move(ret_handler_);
      ret_handler_ = nullptr;
      auto record = no_network ? ResultInfo::IoError() : MakeRecord(succ, code, text, parsed);
      handler(record);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  End();
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    engine::Log::Exception(e);
  } catch (...) {
    engine::Log::Exception(std::string(TAG) + ": the callback threw a non-standard exception.");
  }
}

void WebServer::End() {
  loading_ = false;
  watching_ = false;
  if (param_) param_->Clear();
  param_.reset();
  ret_handler_ = nullptr;
  org_handler_ = nullptr;
}

}  // namespace com::zarn::sdk
