/*
 * Turns requests for local notifications into static calls on a Java push class, filling in ids,
 * titles, icon and colour on the way. The short overloads feed the longer ones: message only, then
 * title and channel with a drawn id, then the full form that crosses to Java. Nothing about a
 * scheduled notification is kept here, so the returned id is what a caller needs to cancel it. The
 * icon name lives in the shared SDK configuration, which the constructor completes at once or when
 * the SDK wakes.
 */
#include "sdk/push/local_push_manager.h"

#include <cmath>
#include <mutex>
#include <random>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "platform/android/android_java.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::android::AndroidJavaClass;
using engine::android::AndroidJavaObject;
using engine::android::JavaNull;

std::string LocalPushManager::MAIN_CLASS_NAME = "com.zarn.push.PushManager";
std::string LocalPushManager::ACTION_CLASS_NAME = "com.zarn.push.PushAction";

namespace {

// One channel of a colour as 0..255, truncated; out-of-range values clamp, NaN reads as 0.
int32_t Channel255(float v) {
  // The negated test is what catches NaN: v <= 0.0f would be false for it, and the cast below
  // would be undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // Only values between 0 and 1 get here, so the cast cannot overflow; 0.5 gives 127.5 and thus
  // 127.
  return static_cast<int32_t>(v * 255.0f);
}

std::string ProductName() { return engine::Engine::Get().settings().productName; }
std::string AppIdentifier() { return engine::Engine::Get().settings().identifier; }
std::string IconName() { return ZarnSDK::Config()->PushIconName; }

}  // namespace

// The owner's name is copied now, so a later rename of the scene object does not reach the action.
// Without a handler both handler strings stay empty.
LocalPushManager::Action::Action(std::string p_identifier, std::string p_title, const engine::Component* p_handler)
    : Identifier(std::move(p_identifier)), Title(std::move(p_title)) {
  if (p_handler) {
    auto owner = p_handler->gameObject();
    if (owner.alive()) HandlerObject = owner->name();
    HandlerMethod = "OnAction";
  }
}

LocalPushManager::LocalPushManager() {
  if (ZarnSDK::Instance().alive()) {
    ApplyIconDefault();
  } else {
    // The lambda captures nothing and calls a static method, so it stays valid if this manager is
    // destroyed before the SDK wakes.
    ZarnSDK::OnAwaked += [] { ApplyIconDefault(); };
  }
}

bool LocalPushManager::Link() {
  // The initialiser runs once, and the true it yields lets push_module.cpp call this while
  // initialising a constant.
  static const bool linked = [] {
    ZarnSDK::Links().CreateLocalPush = [] { return std::make_shared<LocalPushManager>(); };
    return true;
  }();
  return linked;
}

void LocalPushManager::ApplyIconDefault() {
  auto cfg = ZarnSDK::Config();
  if (cfg && cfg->PushIconName.empty()) cfg->PushIconName = DEFAULT_ICON;
}

// Red 1, green 0.5 and blue 0 give 255 * 65536 + 127 * 256 = 16744192. Alpha is not read, and full
// white gives the same 16777215 as no colour.
int32_t LocalPushManager::ToColorInt(const Color& p_color) {
  if (!p_color) return NO_COLOR;
  return Channel255(p_color->r) * 65536 + Channel255(p_color->g) * 256 + Channel255(p_color->b);
}

int32_t LocalPushManager::NewId() {
  // One generator for the process: two ids drawn in one clock tick still differ.
  static std::mutex mutex;
  static std::mt19937 generator(static_cast<uint32_t>(std::random_device{}()) ^
                                static_cast<uint32_t>(engine::Clock::UnixMilliseconds()));
  // Drawing changes the generator's state, so concurrent callers must take turns.
  std::lock_guard lock(mutex);
  return std::uniform_int_distribution<int32_t>(0, 2147483646)(generator);
}

AndroidJavaObject LocalPushManager::ToJavaList(const std::vector<Action>& p_actions) {
  if (p_actions.empty()) return AndroidJavaObject();
  AndroidJavaObject list("java.util.ArrayList");
  for (const auto& a : p_actions) {
    AndroidJavaObject item(ACTION_CLASS_NAME);
    item.Call("setIdentifier", a.Identifier);
    item.Call("setTitle", a.Title);
    item.Call("setIcon", a.Icon);
    item.Call("setForeground", a.Foreground);
    item.Call("setHandlerObject", a.HandlerObject);
    item.Call("setHandlerMethod", a.HandlerMethod);
    // ArrayList.add(Object) returns a boolean, so the call names that type to match the method.
    // The list keeps its own Java reference, so the item's handle is not needed after this pass.
    list.Call<bool>("add", item);
  }
  return list;
}

bool LocalPushManager::IsNotificationEnabled() const {
  AndroidJavaClass util(PERMISSION_CLASS_NAME);
  return util.CallStatic<bool>("IsNotificationEnabled");
}

void LocalPushManager::RequestPermission() {
  // The state is asked afresh on each call. The request below returns no answer, so a caller
  // learns the outcome through IsNotificationEnabled.
  if (!IsNotificationEnabled()) {
    engine::Log::Info(std::string(TAG) + ".RequestPermission Not authorized.");
    AndroidJavaClass util(PERMISSION_CLASS_NAME);
    util.CallStatic("RequestNotification");
  } else {
    engine::Log::Info(std::string(TAG) + ".RequestPermission Authorized.");
  }
}

int32_t LocalPushManager::Add(int32_t p_delay_seconds, const std::string& p_message) {
  return Add(p_delay_seconds, ProductName(), p_message, DEFAULT_CHANNEL, std::nullopt);
}

int32_t LocalPushManager::Add(int32_t p_delay_seconds, const std::string& p_title, const std::string& p_message, const std::string& p_channel,
                              Color p_backgrond_color) {
  return Add(NewId(), p_delay_seconds, p_title, p_message, p_channel, p_backgrond_color);
}

int32_t LocalPushManager::Add(int32_t p_id, int32_t p_delay_seconds, const std::string& p_title, const std::string& p_message,
                              const std::string& p_channel, Color p_background_color) {
  AndroidJavaClass push(MAIN_CLASS_NAME);
  // The arguments are positional, so their order must stay as the Java method expects. The message
  // goes twice, and the typed null stands for the absent action list.
  push.CallStatic("SetNotification", p_id, p_delay_seconds, p_title.empty() ? ProductName() : p_title, p_message, p_message, 1, 1, 1,
                  std::string(), IconName(), ToColorInt(p_background_color), AppIdentifier(), p_channel, JavaNull{"java.util.ArrayList"});
  return p_id;
}

int32_t LocalPushManager::AddRepeat(int32_t p_delay_seconds, int32_t p_interval_seconds, const std::string& p_message) {
  return AddRepeat(p_delay_seconds, p_interval_seconds, ProductName(), p_message, DEFAULT_CHANNEL, std::nullopt);
}

int32_t LocalPushManager::AddRepeat(int32_t p_delay_seconds, int32_t p_interval_seconds, const std::string& p_title,
                                    const std::string& p_message, const std::string& p_channel, Color p_background_color) {
  return AddRepeat(NewId(), p_delay_seconds, p_interval_seconds, p_title, p_message, p_channel, p_background_color);
}

int32_t LocalPushManager::AddRepeat(int32_t id, int32_t p_delay_seconds, int32_t p_interval_seconds, const std::string& p_title,
                                    const std::string& p_message, const std::string& p_channel, Color p_background_color) {
  // Unlike in SetNotification, the interval comes in after the two messages.
  AndroidJavaClass push(MAIN_CLASS_NAME);
  // The title goes unchanged: an empty one stays empty here.
  push.CallStatic("SetRepeatingNotification", id, p_delay_seconds, p_title, p_message, p_message, p_interval_seconds, 1, 1, 1,
                  std::string(), IconName(), ToColorInt(p_background_color), AppIdentifier(), p_channel, JavaNull{"java.util.ArrayList"});
  return id;
}

void LocalPushManager::Cancel(int32_t id) {
  AndroidJavaClass push(MAIN_CLASS_NAME);
  push.CallStatic("CancelPendingNotification", id);
}

void LocalPushManager::CancelAll() {
  AndroidJavaClass push(MAIN_CLASS_NAME);
  push.CallStatic("ClearShowingNotifications");
}

void LocalPushManager::NewChannel(const std::string& identifier, const std::string& name, const std::string& description, Color lightColor,
                                  bool enableLights, Importance importance, bool vibrate, const std::vector<int64_t>& vibrationPattern) {
  AndroidJavaClass push(MAIN_CLASS_NAME);
  // The switches cross as 1 or 0 and the importance as its number, so High goes as 4. The light
  // colour and vibration pattern are sent even when their switches are off.
  push.CallStatic("CreateChannel", identifier, name, description, static_cast<int32_t>(importance), enableLights ? 1 : 0,
                  ToColorInt(lightColor), vibrate ? 1 : 0, vibrationPattern, AppIdentifier());
}

}  // namespace com::zarn::sdk
