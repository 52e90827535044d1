#pragma once
// com.zarn.push.PushManager: local notifications (all static), and com.zarn.push.PushAction,
// one action button of a notification.
//
//   SetNotification(int id, int delay_seconds, String title, String message, String message2,
//                   int flag1, int flag2, int flag3, String text, String icon, int color,
//                   String app_id, String channel, java.util.ArrayList actions or null)
//   SetRepeatingNotification(the same with int interval_seconds after message2)
//   CancelPendingNotification(int id), ClearShowingNotifications()
//   CreateChannel(String id, String name, String description, int importance, int lights,
//                 int light_color, int vibrate, long[] vibration_pattern, String app_id)
//
// The stand-in keeps what was scheduled: a notification is pending until `ShowDue` finds its
// time has come, then showing (a repeating one stays pending for its next time). Scheduling an
// id again replaces it. Tapping a showing notification's action (`TapAction`) sends the
// action's handler method to its handler object with the action's identifier.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/android/java_value.h"

namespace engine::android {
class JavaRegistry;
}

namespace com::zarn::push {

struct Action {
  std::string identifier;
  std::string title;
  std::optional<std::string> icon;
  bool foreground = false;
  std::string handlerObject;
  std::string handlerMethod;
};

// A PushAction made through the bridge: built empty, filled by its setters.
class PushAction : public engine::android::JavaObject {
 public:
  static constexpr const char* kClassName = "com.zarn.push.PushAction";
  PushAction() : JavaObject(kClassName) {}
  const Action& action() const { return action_; }
  Action& action() { return action_; }

  static void Register(engine::android::JavaRegistry& registry);

 private:
  Action action_;
};

struct Notification {
  int32_t id = 0;
  int32_t delaySeconds = 0;
  std::optional<int32_t> intervalSeconds;  // repeating ones only
  std::string title;
  std::string message;
  std::string message2;
  int32_t flags[3] = {0, 0, 0};
  std::string text;
  std::string icon;
  int32_t color = 0;
  std::string appId;
  std::string channel;
  std::vector<Action> actions;
  int64_t dueUnixSeconds = 0;  // when it shows next
};

struct Channel {
  std::string id;
  std::string name;
  std::string description;
  int32_t importance = 0;
  int32_t lights = 0;
  int32_t lightColor = 0;
  int32_t vibrate = 0;
  std::vector<int64_t> vibrationPattern;
  std::string appId;
};

class PushManager {
 public:
  static constexpr const char* kClassName = "com.zarn.push.PushManager";

  // Java (the notification's due time is set from the engine's wall clock).
  void SetNotification(Notification notification);
  void CancelPendingNotification(int32_t id);
  void ClearShowingNotifications();
  void CreateChannel(Channel channel);

  std::vector<Notification> pending() const;  // by id
  std::vector<Notification> showing() const;  // by id
  std::map<std::string, Channel> channels() const;

  // Shows every pending notification that is due at `nowUnixSeconds` (the engine's wall clock
  // when omitted).
  void ShowDue(std::optional<int64_t> nowUnixSeconds = std::nullopt);
  // Taps an action of a showing notification; false when there is no such action or it has no
  // handler object.
  bool TapAction(int32_t notificationId, const std::string& identifier);

  static void Register(engine::android::JavaRegistry& registry, std::shared_ptr<PushManager> self);

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, Notification> pending_;
  std::map<int32_t, Notification> showing_;
  std::map<std::string, Channel> channels_;
};

}  // namespace com::zarn::push
