/*
 * Logs the SDK-style calls as text and runs the registered callbacks as jobs on one worker. An
 * operation records its line on the caller's thread. If it has something to deliver, it then
 * queues a job, which copies the callback under `mutex_` and runs it after releasing the lock.
 * `mutex_` guards the log, the callbacks and the flags, since both the callers and the worker
 * touch them. Results are therefore settled only after `WaitIdle`.
 */
#include "platform/services/support_desk.h"

#include <memory>
#include <utility>

#include "base/bool_text.h"

namespace services {

namespace {

std::unique_ptr<SupportDesk>& Slot() {
  static std::unique_ptr<SupportDesk> inst;
  return inst;
}

// Lets the log show whether a value was passed without holding the value itself.
const char* SetOrEmpty(const std::string& s) { return s.empty() ? "<empty>" : "<set>"; }

}  // namespace

SupportDesk::ConversationConfig SupportDesk::BuildConversationConfig(ConversationIntent intent, bool alwaysShowHumanSupportButtonInBotPage,
                                                                     std::string welcomeMessage, std::string storyNode) {
  return {intent, alwaysShowHumanSupportButtonInBotPage, std::move(welcomeMessage), std::move(storyNode)};
}

SupportDesk& SupportDesk::Get() {
  auto& inst = Slot();
  if (!inst) inst.reset(new SupportDesk());
  return *inst;
}

void SupportDesk::Reset() {
  auto& inst = Slot();
  // Queued jobs hold a raw `this`, so the worker stops before the desk is replaced. References
  // taken from `Get` before this call dangle afterwards.
  if (inst) inst->Stop();
  inst.reset(new SupportDesk());
}

// The members declared after `worker_` are destroyed before it, so the worker has to stop here,
// while the callbacks and the log its jobs use still exist.
SupportDesk::~SupportDesk() { Stop(); }

void SupportDesk::Stop() { worker_.Stop(); }

void SupportDesk::Record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void SupportDesk::Enqueue(std::function<void()> job) { worker_.Enqueue(std::move(job)); }

void SupportDesk::WaitIdle() { worker_.WaitIdle(); }

// On the worker: the initialised callback runs once, when both the initialisation and the
// callback are there.
void SupportDesk::FireInitIfDue() {
  std::function<void()> cb;
  {
    std::lock_guard lock(mutex_);
    // Both `Initialize` and the registration queue this check, so their order does not matter: the
    // first job finds one half missing and returns, the second finds both and fires.
    if (!initialized_ || init_fired_ || !on_init_) return;
    init_fired_ = true;
    cb = on_init_;
  }
  // Runs outside the lock because `mutex_` is not recursive: a callback that calls any recording
  // operation would otherwise deadlock.
  cb();
}

void SupportDesk::AdditionalSupportFor(PublishCountryOrRegion region) {
  Record("AdditionalSupportFor(" + std::to_string(static_cast<int32_t>(region)) + ")");
}

void SupportDesk::EnableLogging(bool enable) { Record(std::string("EnableLogging(") + base::BoolText(enable) + ")"); }

void SupportDesk::Initialize(const std::string& appKey, const std::string& domain, const std::string& appId, const std::string& language) {
  Record(std::string("Initialize(") + SetOrEmpty(appKey) + ", " + domain + ", " + SetOrEmpty(appId) + ", " + language + ")");
  // The flag flips on the worker, so `initialized()` may still be false right after `Initialize`
  // returns.
  Enqueue([this] {
    {
      std::lock_guard lock(mutex_);
      initialized_ = true;
    }
    FireInitIfDue();
  });
}

void SupportDesk::SetOnAIHelpInitializedCallback(std::function<void()> cb) {
  Record("SetOnAIHelpInitializedCallback()");
  {
    std::lock_guard lock(mutex_);
    on_init_ = std::move(cb);
  }
  Enqueue([this] { FireInitIfDue(); });
}

void SupportDesk::SetOnSpecificFormSubmittedCallback(std::function<void()> cb) {
  Record("SetOnSpecificFormSubmittedCallback()");
  // `Record` takes `mutex_` itself, so it has to finish before this lock is taken. The other
  // setters keep the same order.
  std::lock_guard lock(mutex_);
  on_form_ = std::move(cb);
}

void SupportDesk::SetOnOperationUnreadChangedCallback(std::function<void(bool)> cb) {
  Record("SetOnOperationUnreadChangedCallback()");
  std::lock_guard lock(mutex_);
  on_unread_ = std::move(cb);
}

void SupportDesk::SetOnOpenCallback(std::function<void()> cb) {
  Record("SetOnOpenCallback()");
  std::lock_guard lock(mutex_);
  on_open_ = std::move(cb);
}

void SupportDesk::SetOnCloseCallback(std::function<void()> cb) {
  Record("SetOnCloseCallback()");
  std::lock_guard lock(mutex_);
  on_close_ = std::move(cb);
}

std::string SupportDesk::GetSDKVersion() {
  Record("GetSDKVersion()");
  std::lock_guard lock(mutex_);
  return version_;
}

void SupportDesk::ShowConversation(const ConversationConfig& config) {
  Record("ShowConversation(" + std::to_string(static_cast<int32_t>(config.conversationIntent)) + ", " +
         base::BoolText(config.alwaysShowHumanSupportButtonInBotPage) + ", " + config.welcomeMessage + ", " + config.storyNode + ")");
  {
    std::lock_guard lock(mutex_);
    conversations_.push_back(config);
  }
  // The callbacks are looked up when the job runs, not when it is queued. Both are copied under
  // one lock, so replacing the close callback from within the open one affects only later
  // conversations.
  Enqueue([this] {
    std::function<void()> open, close;
    {
      std::lock_guard lock(mutex_);
      open = on_open_;
      close = on_close_;
    }
    if (open) open();
    if (close) close();
  });
}

void SupportDesk::SetVersion(std::string version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}

void SupportDesk::SubmitSpecificForm() {
  Enqueue([this] {
    std::function<void()> cb;
    {
      std::lock_guard lock(mutex_);
      cb = on_form_;
    }
    if (cb) cb();
  });
}

void SupportDesk::ChangeOperationUnread(bool hasUnreadArticles) {
  // The flag is captured by value, so each queued change delivers its own state.
  Enqueue([this, hasUnreadArticles] {
    std::function<void(bool)> cb;
    {
      std::lock_guard lock(mutex_);
      cb = on_unread_;
    }
    if (cb) cb(hasUnreadArticles);
  });
}

std::vector<std::string> SupportDesk::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<SupportDesk::ConversationConfig> SupportDesk::Conversations() const {
  std::lock_guard lock(mutex_);
  return conversations_;
}

bool SupportDesk::initialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

}  // namespace services
