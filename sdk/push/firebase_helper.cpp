/*
 * Links the messaging SDK to the game SDK for push and analytics. Construction starts an
 * asynchronous dependency check, and an Available status opens the rest: analytics events, the two
 * listeners, and the token and permission requests. Answers pass through ToMain to the main thread
 * and end in the On... handlers, which hand tokens and messages to the push backend. That backend
 * has two states, split by whether it holds a token: without one it stores an incoming message as
 * the launch message and refuses topic calls, with one it raises messages and forwards topics to
 * its base class.
 */
#include "sdk/push/firebase_helper.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "base/bool_text.h"
#include "base/dictionary.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "sdk/core/serialize_base.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

namespace {

using services::CloudMessaging;

// The message's data as a dictionary, for the log.
std::string PrintData(const services::RemoteMessage& p_message) {
  // A typed null pointer stands for missing data, so it prints as nothing after `data=`, unlike
  // data that is present.
  if (!p_message.data) return SerializeBase::GetPrint(std::shared_ptr<StringMap>());
  StringMap map;
  for (const auto& [k, v] : *p_message.data) map.Set(k, v);
  return SerializeBase::GetPrint(map);
}

}  // namespace

// ---- FirebasePush ----

void FirebaseHelper::FirebasePush::SetToken(const std::string& p_token) {
  token_ = p_token;
  inited_ = !p_token.empty();
  // Both fields are set before this call, so a handler it raises can already read the new token
  // and a true IsRegistrationIdValid.
  SetInited();
  if (ZarnSDK::IsVerboseLog()) engine::Log::Info("ZarnSDK.Trace.FirebasePush.SetToken: ");
}

void FirebaseHelper::FirebasePush::OnReceived(const services::RemoteMessage& p_message) {
  // Stays null when the message has no data. Data that is empty, or holds just the reserved key,
  // gives an empty list instead, so receivers can tell the cases apart.
  std::shared_ptr<std::vector<std::pair<std::string, std::string>>> extras;
  if (p_message.data) {
    extras = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    extras->reserve(p_message.data->size());
    for (const auto& [key, value] : *p_message.data) {
      if (key == RESERVED_DATA_KEY) continue;
      // rfind with position 0 matches at the start of the key only: "adjust_purpose" matches,
      // "my_adjust_x" does not. One such key drops the whole message, with the pairs already
      // copied, so it is neither raised nor stored.
      if (key.rfind(ADJUST_PREFIX, 0) == 0) {
        if (ZarnSDK::IsVerboseLog()) engine::Log::Info("ZarnSDK.Trace.FirebaseHelper: Adjust uinstall and reinstall testing message.");
        return;
      }
      extras->emplace_back(key, value);
    }
  }
  auto message = std::make_shared<MessageData>();
  if (p_message.notification) {
    message->title = p_message.notification->title;
    message->content = p_message.notification->body;
  }
  message->extras = std::move(extras);
  // Before the token, each message replaces the stored one, so just the newest survives as the
  // launch message. Setting the token does not clear it.
  if (inited_)
    SendReceiveMessage(message);
  else
    launch_dat_ = std::move(message);
}

namespace {

// A topic list the account service can take: at least one topic, none empty, none with ','.
bool ValidTags(const std::vector<std::string>& p_tags) {
  if (p_tags.empty()) return false;
  for (const auto& t : p_tags)
    if (t.empty() || t.find(',') != std::string::npos) return false;
  return true;
}

}  // namespace

void FirebaseHelper::FirebasePush::SetTags(const std::vector<std::string>& p_tags) {
  // The token is checked before the list, so without a token even a bad list is reported as "not
  // inited". A refusal leaves a warning and returns before Subscribe.
  if (!inited_) {
    engine::Log::Warning("ZarnSDK.Trace.FilebaseHelper.SetTags Error: not inited.");
    return;
  }
  if (!ValidTags(p_tags)) {
    engine::Log::Warning("ZarnSDK.Trace.FilebaseHelper.SetTags Error: invalid tags.");
    return;
  }
  Subscribe(p_tags);
}

void FirebaseHelper::FirebasePush::GetTags() { engine::Log::Warning("ZarnSDK.Trace.FilebaseHelper.GetTags Error: Not implemented."); }

// Passes the same two gates in the same order as SetTags before it reaches Unsubscribe.
void FirebaseHelper::FirebasePush::DeleteTags(const std::vector<std::string>& p_tags) {
  if (!inited_) {
    engine::Log::Warning("ZarnSDK.Trace.FilebaseHelper.DeleteTags Error: not inited.");
    return;
  }
  if (!ValidTags(p_tags)) {
    engine::Log::Warning("ZarnSDK.Trace.FilebaseHelper.DeleteTags Error: invalid tags.");
    return;
  }
  Unsubscribe(p_tags);
}

// ---- FirebaseHelper ----

template <class F>
void FirebaseHelper::ToMain(const std::weak_ptr<Life>& p_life, F p_work) {
  engine::Engine::Get().Post([p_life, work = std::move(p_work)]() mutable {
    // Locked when the work runs, not when it is posted, because the module may go in between. The
    // lock keeps just the Life record alive, not the module, hence the second test on the helper
    // pointer.
    auto life = p_life.lock();
    if (life && life->helper) work(*life->helper);
  });
}

FirebaseHelper::FirebaseHelper(const engine::Ref<ZarnSDK>& /*p_sdk*/) : life_(std::make_shared<Life>(Life{this})) {
  auto cfg = ZarnSDK::Config();
  // A null configuration counts as push off. The dependency check below still runs then, because
  // LogEvent depends on it too.
  if (cfg && cfg->UseFirebasePush) {
    fb_push_ = std::make_shared<FirebasePush>();
    fb_push_->Attach();
  }
  std::weak_ptr<Life> life = life_;
  try {
    CloudMessaging::Get().CheckAndFixDependenciesAsync([life](services::DependencyStatus status) {
      ToMain(life, [status](FirebaseHelper& self) { self.OnDependencyChecked(status); });
    });
  } catch (const std::exception& e) {
    // After a throw runable_ stays false, so StartPush does not run and LogEvent stops after the
    // report line.
    engine::Log::Warning(fmt::format("{0}.FirebaseHelper CheckAndFixDependenciesAsync failed:{1}", TAG, e.what()));
  }
}

FirebaseHelper::~FirebaseHelper() {
  // Cleared before the listeners are removed, so work that finds the Life record afterwards does
  // nothing.
  life_->helper = nullptr;
  auto& messaging = CloudMessaging::Get();
  // Zero means the listener was not added, as when push is off or the dependency check did not
  // succeed.
  if (token_listener_) messaging.RemoveTokenReceived(token_listener_);
  if (message_listener_) messaging.RemoveMessageReceived(message_listener_);
}

// Hands out the one backend built in the constructor, so callers share its token and launch
// message.
std::shared_ptr<RemotePushManager> FirebaseHelper::Create() { return fb_push_; }

void FirebaseHelper::OnDependencyChecked(services::DependencyStatus p_status) {
  // Set with push on or off, since this flag is also what lets LogEvent send.
  runable_ = p_status == services::DependencyStatus::Available;
  if (!runable_) {
    engine::Log::Warning(fmt::format("{0}.FirebaseHelper CheckAndFixDependenciesAsync failed:{1}", TAG, services::EnumName(p_status)));
    return;
  }
  engine::Log::Info("ZarnSDK.Trace.FirebaseHelper CheckAndFixDependenciesAsync success.");
  app_ = CloudMessaging::Get().DefaultInstance();
  if (fb_push_) StartPush();
}

void FirebaseHelper::StartPush() {
  auto& messaging = CloudMessaging::Get();
  std::weak_ptr<Life> life = life_;
  // The listeners go in before the token request, so an event that comes while the request is
  // running already has a handler.
  token_listener_ = messaging.AddTokenReceived([life](const std::string&) {
    // The token itself is not kept: the one from the request at start stays.
    ToMain(life, [](FirebaseHelper& self) { self.OnTokenReceived(); });
  });
  message_listener_ = messaging.AddMessageReceived([life](const services::RemoteMessage& message) {
    ToMain(life, [message](FirebaseHelper& self) { self.OnMessageReceived(message); });
  });
  try {
    messaging.GetTokenAsync([life](const services::TokenResult& result) {
      ToMain(life, [result](FirebaseHelper& self) { self.OnTokenAsync(result); });
    });
  } catch (const std::exception&) {
    // A request that throws gets no callback, so a faulted result is made here and takes the
    // normal failure path, logged as iscancel = False, isfault = True.
    services::TokenResult failed;
    failed.completed = true;
    failed.faulted = true;
    OnTokenAsync(failed);
  }
  // Has its own try block, so a failed token request does not stop the permission request.
  try {
    messaging.RequestPermissionAsync([life](const services::TaskState& state) {
      ToMain(life, [state](FirebaseHelper& self) { self.OnPermission(state); });
    });
  } catch (const std::exception&) {
    OnPermission(services::TaskState{});
  }
}

void FirebaseHelper::OnTokenAsync(const services::TokenResult& p_result) {
  // A successful request with an empty token counts as a failure. It is logged with both flags
  // False, and the backend stays without a token.
  if (p_result.succeeded() && !p_result.token.empty()) {
    if (ZarnSDK::IsVerboseLog()) engine::Log::Info("ZarnSDK.Trace.Token: ");
    if (fb_push_) fb_push_->SetToken(p_result.token);
    return;
  }
  engine::Log::Warning(fmt::format("{0}.OnFirebaseGetTokenAsyncReceivedHandler failed: iscancel = {1}, isfault = {2}", TAG,
                                   base::BoolText(p_result.cancelled), base::BoolText(p_result.faulted)));
}

void FirebaseHelper::OnPermission(const services::TaskState& p_state) {
  engine::Log::Info(fmt::format("{0}.FirebaseHelper RequestPermissionAsync callback done:{1}", TAG, base::BoolText(p_state.completed)));
}

void FirebaseHelper::OnTokenReceived() {
  if (ZarnSDK::IsVerboseLog()) engine::Log::Info("ZarnSDK.Trace.OnFirebaseTokenReceivedHandler: ");
}

void FirebaseHelper::OnMessageReceived(const services::RemoteMessage& p_message) {
  if (ZarnSDK::IsVerboseLog()) {
    engine::Log::Info(fmt::format("{0}.OnFirebaseMessageReceivedHandler: {1},{2}, {3}", TAG, p_message.from, p_message.message_id, p_message.link));
    if (p_message.notification) {
      engine::Log::Info("ZarnSDK.Trace.Notification Tag: " + p_message.notification->tag);
      engine::Log::Info("ZarnSDK.Trace.Notification Title: " + p_message.notification->title);
      engine::Log::Info("ZarnSDK.Trace.Notification Body:" + p_message.notification->body);
      engine::Log::Info("ZarnSDK.Trace.Notification Data:" + PrintData(p_message));
    } else {
      engine::Log::Info("ZarnSDK.Trace.Notification Data:" + PrintData(p_message));
      engine::Log::Warning("ZarnSDK.Trace.OnFirebaseMessageReceivedHandler Notification is null:" + SerializeBase::GetPrint(p_message));
    }
  }
  // Outside the verbose block, because delivery must not depend on the log setting.
  if (fb_push_) fb_push_->OnReceived(p_message);
}

void FirebaseHelper::LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) {
  TraceBase::LogEvent(p_event_type, p_params);
  // The base class call comes first, so the report line does not depend on the dependency check.
  // Events traced before the check succeeds are not queued for analytics.
  if (!runable_) return;
  const std::string& name = GetValue(p_event_type);
  try {
    if (p_params && p_params->Count() > 0) {
      std::vector<services::AnalyticsParameter> list;
      list.reserve(p_params->Count());
      // Analytics gets each value as text: 3 becomes "3" and true becomes "True".
      for (const auto& [key, value] : *p_params) list.push_back({key, value.ToString()});
      CloudMessaging::Get().LogEvent(name, list);
    } else {
      CloudMessaging::Get().LogEvent(name);
    }
  } catch (const std::exception& e) {
    // Caught here so that a failing analytics call does not reach the code that traced the event.
    engine::Log::Warning(fmt::format("{0}.FirebaseHelper LogEvent failed:{1}", TAG, e.what()));
  }
}

}  // namespace com::zarn::sdk
