#pragma once
// Stand-in of the support-desk SDK: initialisation, the SDK's callbacks, its version text and
// conversations.
//
// Every call is recorded. As with the real SDK, callbacks run on the stand-in's own thread:
// the initialised callback once `Initialize` has run and the callback is registered, opened then
// closed around each conversation shown (the stand-in's player leaves at once), the form and
// unread callbacks when a test or the host asks for them.
//
//   auto& desk = SupportDesk::Get();
//   desk.Initialize(key, domain, id, "en");
//   desk.SetOnAIHelpInitializedCallback([] { ... });   // runs on the desk's thread
//   desk.WaitIdle();
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/service_worker.h"

namespace services {

class SupportDesk {
 public:
  static constexpr const char* kDefaultVersion = "4.2.1";

  enum class PublishCountryOrRegion : int32_t { CN = 1, IN = 2 };
  enum class ConversationIntent : int32_t { BOT_SUPPORT = 1, HUMAN_SUPPORT = 2 };

  struct ConversationConfig {
    ConversationIntent conversationIntent = ConversationIntent::BOT_SUPPORT;
    bool alwaysShowHumanSupportButtonInBotPage = false;
    std::string welcomeMessage;
    std::string storyNode;
  };

  // Builds a conversation configuration (the SDK's builder, in one call).
  static ConversationConfig BuildConversationConfig(ConversationIntent intent, bool alwaysShowHumanSupportButtonInBotPage,
                                                    std::string welcomeMessage, std::string storyNode);

  static SupportDesk& Get();
  // Joins the worker and forgets calls, callbacks, the version text and the state (tests).
  static void Reset();

  ~SupportDesk();
  SupportDesk(const SupportDesk&) = delete;
  SupportDesk& operator=(const SupportDesk&) = delete;

  // ---- the SDK's operations ----
  void AdditionalSupportFor(PublishCountryOrRegion region);
  void EnableLogging(bool enable);
  void Initialize(const std::string& appKey, const std::string& domain, const std::string& appId, const std::string& language);
  void SetOnAIHelpInitializedCallback(std::function<void()> cb);
  void SetOnSpecificFormSubmittedCallback(std::function<void()> cb);
  void SetOnOperationUnreadChangedCallback(std::function<void(bool)> cb);
  void SetOnOpenCallback(std::function<void()> cb);
  void SetOnCloseCallback(std::function<void()> cb);
  std::string GetSDKVersion();
  void ShowConversation(const ConversationConfig& config);

  // ---- scripting and inspection ----
  void SetVersion(std::string version);
  // Fire the form and unread callbacks from the desk's thread.
  void SubmitSpecificForm();
  void ChangeOperationUnread(bool hasUnreadArticles);
  // Every call, as "Operation(arg, arg)". The key and id are recorded as "<set>" or "<empty>".
  std::vector<std::string> Calls() const;
  std::vector<ConversationConfig> Conversations() const;
  bool initialized() const;
  // Returns once the worker has run every callback it owes.
  void WaitIdle();

 private:
  SupportDesk() = default;
  void Record(std::string call);
  void Enqueue(std::function<void()> job);
  void Stop();
  void FireInitIfDue();

  mutable std::mutex mutex_;
  ServiceWorker worker_;

  std::vector<std::string> calls_;
  std::vector<ConversationConfig> conversations_;
  std::string version_ = kDefaultVersion;
  bool initialized_ = false;
  bool init_fired_ = false;
  std::function<void()> on_init_, on_form_, on_open_, on_close_;
  std::function<void(bool)> on_unread_;
};

}  // namespace services
