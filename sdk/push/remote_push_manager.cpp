/*
 * Connects a push backend with the account client and with event listeners. The registration id is
 * compared with the account's record from two sides, after a successful login and after the
 * backend's initialisation, so either may come first. Topic requests run one at a time, guarded by
 * a busy flag and a request number. Callbacks handed to the account client hold weak pointers, so
 * they neither keep the manager alive nor touch it once it is gone.
 */
#include "sdk/push/remote_push_manager.h"

#include "sdk/account/user_manager.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

bool RemotePushManager::Link() {
  static const bool linked = [] {
    ZarnSDK::Links().PushRegistrationId = [](RemotePushManager& push) { return push.RegistrationId(); };
    return true;
  }();
  return linked;
}

void RemotePushManager::Attach() {
  if (attached_) return;
  auto user = ZarnSDK::User();
  if (!user) return;
  // Set only once the account client is there, so a call made too early can be repeated, while
  // later calls do not subscribe twice.
  attached_ = true;
  std::weak_ptr<RemotePushManager> weak = weak_from_this();
  user->OnLoginResult += [weak](const std::shared_ptr<ResultInfo>& info) {
    if (auto self = weak.lock()) self->OnLoginResult(info);
  };
}

void RemotePushManager::OnLoginResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (p_info && p_info->success) CheckRegistration();
}

void RemotePushManager::SetInited() {
  OnInited.Invoke();
  OnRegistrationInited();
}

void RemotePushManager::OnRegistrationInited() {
  if (ZarnSDK::Runtime()->IsLogin()) CheckRegistration();
}

void RemotePushManager::CheckRegistration() {
  if (!IsValid() || !IsRegistrationIdValid()) return;
  auto user = ZarnSDK::User();
  auto login = user ? user->GetLoginInfo() : nullptr;
  auto record = login ? login->GetUserInfo() : nullptr;
  if (!record) return;
  const std::string rid = RegistrationId();
  // An id the account already holds is not uploaded again.
  if (record->notify_id == rid) return;
  user->UploadRegistrationId(rid, static_cast<int32_t>(PushType()));
}

void RemotePushManager::SendReceiveMessage(const std::shared_ptr<MessageData>& p_message) {
  // Stored before the event, so a handler calling GetLastMessage gets this message.
  last_message_ = p_message;
  OnMessageReceived.Invoke(p_message);
}

void RemotePushManager::SendOpenMessage(const std::shared_ptr<MessageData>& p_message) { OnMessageClicked.Invoke(p_message); }

void RemotePushManager::SendTagOperateResult(bool p_succ, const std::vector<std::string>& p_value) {
  OnTagsOperateResult.Invoke(p_succ, p_value);
}

void RemotePushManager::Subscribe(const std::vector<std::string>& p_topics) { SendTopics(true, p_topics); }
void RemotePushManager::Unsubscribe(const std::vector<std::string>& p_topics) { SendTopics(false, p_topics); }

void RemotePushManager::SendTopics(bool p_subscribe, const std::vector<std::string>& p_topics) {
  // A request made while another is running is dropped without a result event.
  if (subscribe_busy_) return;
  auto user = ZarnSDK::User();
  if (!user) return;
  std::weak_ptr<RemotePushManager> weak = weak_from_this();
  const uint64_t request = ++request_id_;
  // Shared by both callbacks, so that end can tell whether done has already reported.
  auto reported = std::make_shared<bool>(false);
  // The flag is cleared before the result is raised, so a handler may start the next request.
  auto done = [weak, request, reported](bool succ, const std::vector<std::string>& topics) {
    *reported = true;
    auto self = weak.lock();
    if (!self) return;
    // Only the newest request may clear the flag: an answer to request 1 arriving after request 2
    // began leaves it set.
    if (self->request_id_ == request) self->subscribe_busy_ = false;
    self->SendTagOperateResult(succ, topics);
  };
  // Runs after every answer. After a network failure the account client skips the callback
  // (it raises its notice): the flag is cleared here and the failure reported.
  auto end = [weak, request, reported, p_topics] {
    auto self = weak.lock();
    if (!self || *reported) return;
    if (self->request_id_ == request) self->subscribe_busy_ = false;
    self->SendTagOperateResult(false, p_topics);
  };
  const bool started = p_subscribe ? user->Subscribe(p_topics, done, end) : user->Unsubscribe(p_topics, done, end);
  // A request that did not start leaves the flag clear. If a newer one has begun meanwhile, the
  // flag belongs to that one.
  if (request_id_ == request) subscribe_busy_ = started;
}

}  // namespace com::zarn::sdk
