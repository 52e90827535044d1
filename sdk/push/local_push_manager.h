#pragma once
// Local notifications, reached as `ZarnSDK::LocalPush()`: one-off ones after a delay, repeating
// ones, cancellation and the notification permission. Each operation is one static call into
// the publisher's push plug-in with the defaults filled in here (the product name as title,
// channel "default", the configured small icon, white as background colour).
//
//   auto push = ZarnSDK::LocalPush();
//   int id = push->Add(3600, "Your energy is full");
//   push->Cancel(id);
//
// A failing plug-in call reaches the caller as an exception; the class handle is released
// first. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/scene.h"

namespace engine::android {
class AndroidJavaObject;
}

namespace com::zarn::sdk {

class LocalPushManager {
 public:
  static constexpr const char* TAG = "ZarnSDK.Push";
  static std::string MAIN_CLASS_NAME;
  static std::string ACTION_CLASS_NAME;
  static constexpr const char* PERMISSION_CLASS_NAME = "com.zarn.common.PermisstionUtil";
  static constexpr const char* DEFAULT_ICON = "zarnpush_default";
  static constexpr const char* DEFAULT_CHANNEL = "default";
  // No colour: white.
  static constexpr int32_t NO_COLOR = 16777215;

  enum class Importance : int32_t { None = 0, Min = 1, Low = 2, Default = 3, High = 4, Max = 5 };

  // One action button of a notification.
  struct Action {
    // A handler component, when given, names its scene object and the method "OnAction".
    Action(std::string p_identifier, std::string p_title, const engine::Component* p_handler = nullptr);
    std::string Identifier;
    std::string Title;
    std::optional<std::string> Icon;
    bool Foreground = true;
    std::string HandlerObject;
    std::string HandlerMethod;
  };
  using Color = std::optional<engine::Color>;

  // Runs the icon default now when the SDK object exists, else when it wakes.
  LocalPushManager();
  LocalPushManager(const LocalPushManager&) = delete;
  LocalPushManager& operator=(const LocalPushManager&) = delete;

  // Installs the factory into the SDK entry's links (once; idempotent).
  static bool Link();

  bool IsNotificationEnabled() const;
  void RequestPermission();

  int32_t Add(int32_t p_delay_seconds, const std::string& p_message);
  int32_t Add(int32_t p_delay_seconds, const std::string& p_title, const std::string& p_message, const std::string& p_channel,
              Color p_backgrond_color);
  int32_t Add(int32_t p_id, int32_t p_delay_seconds, const std::string& p_title, const std::string& p_message, const std::string& p_channel,
              Color p_background_color);
  int32_t AddRepeat(int32_t p_delay_seconds, int32_t p_interval_seconds, const std::string& p_message);
  int32_t AddRepeat(int32_t p_delay_seconds, int32_t p_interval_seconds, const std::string& p_title, const std::string& p_message,
                    const std::string& p_channel, Color p_background_color);
  int32_t AddRepeat(int32_t id, int32_t p_delay_seconds, int32_t p_interval_seconds, const std::string& p_title, const std::string& p_message,
                    const std::string& p_channel, Color p_background_color);
  void Cancel(int32_t id);
  void CancelAll();
  // SDK-internal.
  void NewChannel(const std::string& identifier, const std::string& name, const std::string& description, Color lightColor, bool enableLights,
                  Importance importance, bool vibrate, const std::vector<int64_t>& vibrationPattern);

  // The plug-in's colour int: R × 65536 + G × 256 + B (channels clamped to 0..1, NaN as 0,
  // times 255 truncated); no colour is white.
  static int32_t ToColorInt(const Color& p_color);
  // A non-negative id below 2^31 - 1 from the process's one generator.
  static int32_t NewId();
  // A java.util.ArrayList of com.zarn.push.PushAction (a null handle for no actions).
  static engine::android::AndroidJavaObject ToJavaList(const std::vector<Action>& p_actions);

 private:
  static void ApplyIconDefault();
};

}  // namespace com::zarn::sdk
