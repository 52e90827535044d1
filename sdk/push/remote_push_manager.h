#pragma once
// The remote push service that the SDK and the game logic see as `ZarnSDK::RemotePush()`: it
// raises events for received messages, keeps the last one, uploads the device's registration
// id whenever the logged-in account holds a different one, and passes topic subscriptions to
// the account service. A backend fills in the abstract operations. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/delegate.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

// One received message.
class MessageData {
 public:
  std::string title;
  std::string content;
  std::string message;
  // The message's data (text keys and values, in the order received), or null.
  std::shared_ptr<std::vector<std::pair<std::string, std::string>>> extras;
};

class RemotePushManager : public std::enable_shared_from_this<RemotePushManager> {
 public:
  enum class PushToolType : int32_t { None = 0, JPush = 1, Firebase = 2 };
  using MessageEvent = engine::Event<void(const std::shared_ptr<MessageData>&)>;

  RemotePushManager() = default;
  virtual ~RemotePushManager() = default;
  RemotePushManager(const RemotePushManager&) = delete;
  RemotePushManager& operator=(const RemotePushManager&) = delete;

  // Joins the account client's login results (call once the object is owned by a shared
  // pointer; the subscription holds a weak handle).
  void Attach();

  engine::Event<void()> OnInited;
  MessageEvent OnMessageReceived;
  MessageEvent OnMessageClicked;
  engine::Event<void(bool, const std::vector<std::string>&)> OnTagsOperateResult;

  std::shared_ptr<MessageData> GetLastMessage() const { return last_message_; }
  virtual std::shared_ptr<MessageData> GetLaunchMessage() = 0;
  virtual std::string RegistrationId() = 0;
  virtual bool IsRegistrationIdValid() = 0;
  virtual void SetTags(const std::vector<std::string>& p_tags) = 0;
  virtual void GetTags() = 0;
  virtual void DeleteTags(const std::vector<std::string>& p_tags) = 0;

  // SDK-internal: the same as IsValid.
  bool IsUsable() { return IsValid(); }
  bool subscribe_busy() const { return subscribe_busy_; }

  // Installs the registration-id link into the SDK entry (once).
  static bool Link();

 protected:
  virtual bool IsValid() = 0;
  virtual PushToolType PushType() = 0;

  void SetInited();
  void OnRegistrationInited();
  void SendReceiveMessage(const std::shared_ptr<MessageData>& p_message);
  void SendOpenMessage(const std::shared_ptr<MessageData>& p_message);
  void SendTagOperateResult(bool p_succ, const std::vector<std::string>& p_value);
  void Subscribe(const std::vector<std::string>& p_topics);
  void Unsubscribe(const std::vector<std::string>& p_topics);

 private:
  void OnLoginResult(const std::shared_ptr<ResultInfo>& p_info);
  // Uploads the registration id when the cached user holds another one.
  void CheckRegistration();
  void SendTopics(bool p_subscribe, const std::vector<std::string>& p_topics);

  std::shared_ptr<MessageData> last_message_;
  bool subscribe_busy_ = false;
  uint64_t request_id_ = 0;
  bool attached_ = false;
};

// An SDK module that makes the push service.
class IRemotePushFactory {
 public:
  virtual ~IRemotePushFactory() = default;
  virtual std::shared_ptr<RemotePushManager> Create() = 0;
};

}  // namespace com::zarn::sdk
