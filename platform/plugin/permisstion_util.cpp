/*
 * Keeps a simulated notification permission that Java calls can read and request, while native
 * setters fix its state and the player's reply. A request copies the prepared reply into the
 * permission if that is off. One mutex guards the flag, the reply and the counter.
 */
#include "platform/plugin/permisstion_util.h"

#include "platform/android/java_registry.h"

namespace com::zarn::common {

using engine::android::JavaArgs;
using engine::android::JavaClassStub;
using engine::android::JavaValue;

bool PermisstionUtil::IsNotificationEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void PermisstionUtil::RequestNotification() {
  std::lock_guard lock(mutex_);
  // Counted before the check, so a request made while the permission is already on raises the
  // number too.
  ++requests_;
  // Android asks only while the permission is off.
  if (!enabled_) enabled_ = answer_;
}

void PermisstionUtil::SetEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

void PermisstionUtil::SetPlayerAnswer(bool grant) {
  // Takes effect at the next request; the current permission stays as it is.
  std::lock_guard lock(mutex_);
  answer_ = grant;
}

int PermisstionUtil::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void PermisstionUtil::Register(engine::android::JavaRegistry& registry, std::shared_ptr<PermisstionUtil> self) {
  registry.Register(JavaClassStub(kClassName)
                        .Static("IsNotificationEnabled", "()Z", [self](const JavaArgs&) { return JavaValue(self->IsNotificationEnabled()); })
                        .Static("RequestNotification", "()V", [self](const JavaArgs&) {
                          self->RequestNotification();
                          return JavaValue();
                        }));
}

}  // namespace com::zarn::common
