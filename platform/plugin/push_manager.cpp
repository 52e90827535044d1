/*
 * Stores scheduled notifications and channels for the Java push calls and moves notifications from
 * pending to showing as time passes. A Java call is unpacked into a Notification, SetNotification
 * stamps its due time and files it by id, and ShowDue later copies it to the showing map, where
 * TapAction can find its actions. Nothing becomes visible by itself: ShowDue has to be called. One
 * mutex guards the three maps.
 */
#include "platform/plugin/push_manager.h"

#include "engine/clock.h"
#include "platform/android/java_core.h"
#include "platform/android/java_registry.h"

namespace com::zarn::push {

using engine::android::AndroidJavaException;
using engine::android::JavaArgs;
using engine::android::JavaArrayList;
using engine::android::JavaClassStub;
using engine::android::JavaObject;
using engine::android::JavaObjectPtr;
using engine::android::JavaValue;

namespace {

// The descriptor must list the parameters in the order in which ReadNotification consumes them.
// The repeating form below differs by a single extra I, the interval, in front of the three flags.
constexpr const char* kSetNotification =
    "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIILjava/lang/String;Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;"
    "Ljava/util/ArrayList;)V";
constexpr const char* kSetRepeatingNotification =
    "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIIILjava/lang/String;Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;"
    "Ljava/util/ArrayList;)V";
constexpr const char* kCreateChannel = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIII[JLjava/lang/String;)V";

// The actions of a java.util.ArrayList of PushAction, as they are now; none for a null list.
std::vector<Action> ReadActions(const JavaObjectPtr& list) {
  std::vector<Action> out;
  if (!list) return out;
  for (const auto& item : list->As<JavaArrayList>().items()) {
    // Null is tested before the type so that a null entry gives its own exception instead of a
    // failed cast.
    if (item.IsNull()) throw AndroidJavaException("java.lang.NullPointerException", "null action in the action list");
    if (!item.Is<JavaObjectPtr>()) throw AndroidJavaException("java.lang.ClassCastException", item.Descriptor() + " is not a PushAction");
    // The action is copied, so setters called on the Java object after scheduling do not change
    // the stored notification.
    out.push_back(item.As<JavaObjectPtr>()->As<PushAction>().action());
  }
  return out;
}

// Reads a SetNotification or SetRepeatingNotification call; `repeating` shifts the places
// after the interval.
Notification ReadNotification(const JavaArgs& a, bool repeating) {
  Notification n;
  // A running index keeps one reading order for both forms. The action list is argument 13 in a
  // plain call and argument 14 in a repeating one, since the interval at place 5 pushes the rest
  // back by one. Each read is its own statement, so the order of the increments is fixed.
  size_t i = 0;
  n.id = a.Int(i++);
  n.delaySeconds = a.Int(i++);
  n.title = a.String(i++);
  n.message = a.String(i++);
  n.message2 = a.String(i++);
  if (repeating) n.intervalSeconds = a.Int(i++);
  for (auto& f : n.flags) f = a.Int(i++);
  n.text = a.String(i++);
  n.icon = a.String(i++);
  n.color = a.Int(i++);
  n.appId = a.String(i++);
  n.channel = a.String(i++);
  n.actions = ReadActions(a.Object(i++));
  return n;
}

template <class Setter>
engine::android::JavaMethodFn StringSetter(Setter set) {
  // Wraps a plain field setter as a Java instance method. The string is passed on as an optional:
  // setIcon keeps a missing value as missing, while the other string setters turn it into an empty
  // string.
  return [set](JavaObject& self, const JavaArgs& a) {
    set(self.As<PushAction>().action(), a.OptString(0));
    return JavaValue();
  };
}

}  // namespace

void PushAction::Register(engine::android::JavaRegistry& registry) {
  constexpr const char* kString = "(Ljava/lang/String;)V";
  registry.Register(
      JavaClassStub(kClassName)
          .Constructor("()V", [](const JavaArgs&) { return std::make_shared<PushAction>(); })
          .Method("setIdentifier", kString, StringSetter([](Action& x, std::optional<std::string> v) { x.identifier = v.value_or(""); }))
          .Method("setTitle", kString, StringSetter([](Action& x, std::optional<std::string> v) { x.title = v.value_or(""); }))
          .Method("setIcon", kString, StringSetter([](Action& x, std::optional<std::string> v) { x.icon = std::move(v); }))
          .Method("setHandlerObject", kString, StringSetter([](Action& x, std::optional<std::string> v) { x.handlerObject = v.value_or(""); }))
          .Method("setHandlerMethod", kString, StringSetter([](Action& x, std::optional<std::string> v) { x.handlerMethod = v.value_or(""); }))
          .Method("setForeground", "(Z)V", [](JavaObject& self, const JavaArgs& a) {
            self.As<PushAction>().action().foreground = a.Bool(0);
            return JavaValue();
          }));
}

void PushManager::SetNotification(Notification notification) {
  // Overwrites whatever due time the caller filled in; the delay counts from this moment.
  notification.dueUnixSeconds = engine::Clock::UnixSeconds() + notification.delaySeconds;
  std::lock_guard lock(mutex_);
  pending_[notification.id] = std::move(notification);
}

void PushManager::CancelPendingNotification(int32_t id) {
  std::lock_guard lock(mutex_);
  // Only the pending entry goes, and an unknown id is ignored. A copy that is already showing
  // stays until it is cleared.
  pending_.erase(id);
}

void PushManager::ClearShowingNotifications() {
  std::lock_guard lock(mutex_);
  // Pending entries are left alone, so a repeating notification shows again at its next time.
  showing_.clear();
}

void PushManager::CreateChannel(Channel channel) {
  std::lock_guard lock(mutex_);
  // Copied out first, so the key does not depend on a channel that is being moved from.
  auto id = channel.id;
  channels_[id] = std::move(channel);
}

std::vector<Notification> PushManager::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<Notification> out;
  // The map iterates in ascending id order, which gives the promised order. The entries are copied
  // so that the caller can use them without the lock.
  for (const auto& [id, n] : pending_) out.push_back(n);
  return out;
}

std::vector<Notification> PushManager::showing() const {
  std::lock_guard lock(mutex_);
  std::vector<Notification> out;
  for (const auto& [id, n] : showing_) out.push_back(n);
  return out;
}

std::map<std::string, Channel> PushManager::channels() const {
  std::lock_guard lock(mutex_);
  return channels_;
}

void PushManager::ShowDue(std::optional<int64_t> nowUnixSeconds) {
  int64_t now = nowUnixSeconds.value_or(engine::Clock::UnixSeconds());
  std::lock_guard lock(mutex_);
  // The iterator is advanced by hand in each branch because erase invalidates the one it is given.
  for (auto it = pending_.begin(); it != pending_.end();) {
    Notification& n = it->second;
    // A notification due exactly now counts as due.
    if (n.dueUnixSeconds > now) {
      ++it;
      continue;
    }
    // Copied before the due time moves on, so the showing copy keeps the time it was due. It
    // replaces an earlier showing copy with the same id.
    showing_[n.id] = n;
    // An interval of zero or less is treated as a single showing, which also keeps zero out of the
    // division below.
    if (n.intervalSeconds && *n.intervalSeconds > 0) {
      // The next time after now, skipping the times that passed unseen.
      int64_t interval = *n.intervalSeconds;
      // With due 110, interval 100 and now 345, 235 / 100 gives 2, plus 1 is 3, so the next time
      // is 410. The plus 1 puts the result after now even when now equals the due time.
      n.dueUnixSeconds += ((now - n.dueUnixSeconds) / interval + 1) * interval;
      ++it;
    } else {
      it = pending_.erase(it);
    }
  }
}

bool PushManager::TapAction(int32_t notificationId, const std::string& identifier) {
  Action action;
  {
    std::lock_guard lock(mutex_);
    auto it = showing_.find(notificationId);
    if (it == showing_.end()) return false;
    // Points into the showing map and is valid only under the lock, hence the copy below. The loop
    // does not stop at a match, so the last of several equal identifiers wins.
    const Action* found = nullptr;
    for (const auto& a : it->second.actions)
      if (a.identifier == identifier) found = &a;
    if (!found || found->handlerObject.empty()) return false;
    action = *found;
  }
  // Sent after the lock is released, so that whatever the message sets off can call the manager
  // again. The notification stays in the showing map after the tap.
  engine::android::Player::SendMessage(action.handlerObject, action.handlerMethod, action.identifier);
  return true;
}

void PushManager::Register(engine::android::JavaRegistry& registry, std::shared_ptr<PushManager> self) {
  registry.Register(JavaClassStub(kClassName)
                        .Static("SetNotification", kSetNotification,
                                [self](const JavaArgs& a) {
                                  // Reading comes first and may throw on a bad action list, in
                                  // which case nothing is stored.
                                  self->SetNotification(ReadNotification(a, false));
                                  return JavaValue();
                                })
                        .Static("SetRepeatingNotification", kSetRepeatingNotification,
                                [self](const JavaArgs& a) {
                                  self->SetNotification(ReadNotification(a, true));
                                  return JavaValue();
                                })
                        .Static("CancelPendingNotification", "(I)V",
                                [self](const JavaArgs& a) {
                                  self->CancelPendingNotification(a.Int(0));
                                  return JavaValue();
                                })
                        .Static("ClearShowingNotifications", "()V",
                                [self](const JavaArgs&) {
                                  self->ClearShowingNotifications();
                                  return JavaValue();
                                })
                        .Static("CreateChannel", kCreateChannel, [self](const JavaArgs& a) {
                          Channel c;
                          c.id = a.String(0);
                          c.name = a.String(1);
                          c.description = a.String(2);
                          c.importance = a.Int(3);
                          c.lights = a.Int(4);
                          c.lightColor = a.Int(5);
                          c.vibrate = a.Int(6);
                          c.vibrationPattern = a.LongArray(7);
                          c.appId = a.String(8);
                          self->CreateChannel(std::move(c));
                          return JavaValue();
                        }));
}

}  // namespace com::zarn::push
