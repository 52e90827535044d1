#pragma once
// com.zarn.common.PermisstionUtil: the notification permission. IsNotificationEnabled() ->
// boolean; RequestNotification() asks the player, whose answer the stand-in gives at once
// (yes unless told otherwise).
#include <memory>
#include <mutex>

namespace engine::android {
class JavaRegistry;
}

namespace com::zarn::common {

class PermisstionUtil {
 public:
  static constexpr const char* kClassName = "com.zarn.common.PermisstionUtil";

  // Java.
  bool IsNotificationEnabled() const;
  void RequestNotification();

  // The permission as it stands (off at first) and what the player answers when asked.
  void SetEnabled(bool enabled);
  void SetPlayerAnswer(bool grant);
  // How often the player was asked.
  int requests() const;

  static void Register(engine::android::JavaRegistry& registry, std::shared_ptr<PermisstionUtil> self);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  bool answer_ = true;
  int requests_ = 0;
};

}  // namespace com::zarn::common
