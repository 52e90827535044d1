/*
 * Wraps a list of strings in begin and finish markers and passes the whole batch to SendMessages
 * in one call: two strings become four messages.
 */
#include "platform/plugin/zarn_event.h"

#include "platform/android/java_core.h"

namespace com::zarn {

void SendEvent(const std::vector<std::string>& strings) {
  std::vector<std::string> messages;
  messages.reserve(strings.size() + 2);
  messages.push_back(kEventBegin);
  messages.insert(messages.end(), strings.begin(), strings.end());
  messages.push_back(kEventFinish);
  engine::android::Player::SendMessages(kEventReceiver, kEventMethod, messages);
}

}  // namespace com::zarn
