/*
 * Imitates a push messaging SDK whose answers come from scripts and arrive on a worker thread. An
 * asynchronous call records itself, takes the next script for its operation, and either throws at
 * once or passes its completion to the worker; a delayed completion waits in held_ until Release.
 * Incoming messages and tokens reach their listeners through the same worker. mutex_ guards the
 * shared lists and is let go before a listener or completion runs, so these may call back into the
 * object.
 */
#include "platform/services/cloud_messaging.h"

#include <stdexcept>

namespace services {

namespace {

// Never destroyed at exit: a module going down with the SDK's statics may still remove its
// listeners. Reset replaces it.
CloudMessaging*& Slot() {
  static CloudMessaging* inst = nullptr;
  return inst;
}

const char* OperationName(CloudMessaging::Operation op) {
  switch (op) {
    case CloudMessaging::Operation::CheckDependencies:
      return "CheckAndFixDependenciesAsync";
    case CloudMessaging::Operation::GetToken:
      return "GetTokenAsync";
    case CloudMessaging::Operation::RequestPermission:
      return "RequestPermissionAsync";
    case CloudMessaging::Operation::LogEvent:
      return "LogEvent";
  }
  return "?";
}

// A listener or completion that throws must not end the stand-in's thread.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

const char* EnumName(DependencyStatus s) {
  switch (s) {
    case DependencyStatus::Available:
      return "Available";
    case DependencyStatus::UnavailableDisabled:
      return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid:
      return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing:
      return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission:
      return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdaterequired:
      return "UnavailableUpdaterequired";
    case DependencyStatus::UnavailableUpdating:
      return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther:
      return "UnavailableOther";
  }
  return "";
}

std::string RemoteMessage::ToString() const {
  return "[RemoteMessage:From=" + from + ", MessageId=" + message_id + ", Link=" + link + "]";
}

CloudMessaging& CloudMessaging::Get() {
  auto& inst = Slot();
  if (!inst) inst = new CloudMessaging();
  return *inst;
}

// Queued jobs may use the old object, so its worker is stopped before the delete. References from
// an earlier Get dangle afterwards and must be fetched again.
void CloudMessaging::Reset() {
  auto& inst = Slot();
  if (inst) inst->worker_.Stop();
  delete inst;
  inst = new CloudMessaging();
}

// Stopping in the destructor body comes before any member is destroyed, so the worker does not
// depend on the order in which the members are declared.
CloudMessaging::~CloudMessaging() { worker_.Stop(); }

void CloudMessaging::Record(std::string p_call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(p_call));
}

// Each operation has its own queue, used up front to back. The default token fills in only when
// the queue is empty; a queued script keeps its own token, even an empty one.
CloudMessaging::Script CloudMessaging::NextScript(Operation p_op) {
  std::lock_guard lock(mutex_);
  auto& q = scripts_[p_op];
  if (q.empty()) {
    Script s;
    s.token = default_token_;
    return s;
  }
  Script s = std::move(q.front());
  q.pop_front();
  return s;
}

// Takes mutex_ itself for a delayed job, so callers must not hold it. The job already carries its
// result, and scripts added before the Release do not change it.
void CloudMessaging::Complete(Operation p_op, bool p_delayed, std::function<void()> p_job) {
  if (p_delayed) {
    std::lock_guard lock(mutex_);
    held_[p_op].push_back(std::move(p_job));
    return;
  }
  worker_.Enqueue([job = std::move(p_job)] { Guarded(job); });
}

void CloudMessaging::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> p_done) {
  Record("CheckAndFixDependenciesAsync()");
  Script s = NextScript(Operation::CheckDependencies);
  // A scripted throw leaves through the caller's own stack, and p_done is never called.
  if (s.kind == Script::Kind::Throw) throw std::runtime_error(s.error);
  DependencyStatus status = s.status;
  // A script that is not an Answer cannot report Available: a status left at that value turns into
  // UnavailableOther, while a more specific one is kept.
  if (s.kind != Script::Kind::Answer && status == DependencyStatus::Available) status = DependencyStatus::UnavailableOther;
  Complete(Operation::CheckDependencies, s.delayed, [done = std::move(p_done), status] {
    if (done) done(status);
  });
}

std::shared_ptr<const MessagingApp> CloudMessaging::DefaultInstance() {
  Record("DefaultInstance()");
  std::lock_guard lock(mutex_);
  // Created on first use; later calls share the same object until Reset.
  if (!app_) app_ = std::make_shared<const MessagingApp>(MessagingApp{kDefaultAppName, "ovix-sample"});
  return app_;
}

int CloudMessaging::AddTokenReceived(std::function<void(const std::string&)> p_listener) {
  Record("AddTokenReceived()");
  std::lock_guard lock(mutex_);
  // Token and message listeners draw from one counter, so an id is unique across both maps and
  // passing it to the wrong Remove function erases nothing.
  token_listeners_[++next_listener_] = std::move(p_listener);
  return next_listener_;
}

// A delivery that has already copied its listeners may still call this one after the removal.
void CloudMessaging::RemoveTokenReceived(int p_id) {
  Record("RemoveTokenReceived()");
  std::lock_guard lock(mutex_);
  token_listeners_.erase(p_id);
}

int CloudMessaging::AddMessageReceived(std::function<void(const RemoteMessage&)> p_listener) {
  Record("AddMessageReceived()");
  std::vector<RemoteMessage> waiting;
  int id = 0;
  {
    std::lock_guard lock(mutex_);
    message_listeners_[++next_listener_] = std::move(p_listener);
    id = next_listener_;
    // Messages that found no listener are taken over under the same lock that registers this one,
    // so two listeners added at once cannot both claim them.
    waiting.swap(undelivered_);
  }
  // Redelivery goes through the worker, so the listener is not called inside this function. If it
  // is removed before the worker gets there and no other is left, the message goes back to
  // waiting.
  for (auto& m : waiting) DeliverMessage(std::move(m));
  return id;
}

void CloudMessaging::RemoveMessageReceived(int p_id) {
  Record("RemoveMessageReceived()");
  std::lock_guard lock(mutex_);
  message_listeners_.erase(p_id);
}

void CloudMessaging::GetTokenAsync(std::function<void(const TokenResult&)> p_done) {
  Record("GetTokenAsync()");
  Script s = NextScript(Operation::GetToken);
  if (s.kind == Script::Kind::Throw) throw std::runtime_error(s.error);
  TokenResult r;
  r.completed = true;
  r.cancelled = s.kind == Script::Kind::Cancel;
  r.faulted = s.kind == Script::Kind::Fail;
  // The token is filled in only on success; a cancelled or faulted result is still completed but
  // leaves it empty.
  if (r.succeeded()) r.token = s.token;
  Complete(Operation::GetToken, s.delayed, [done = std::move(p_done), r] {
    if (done) done(r);
  });
}

void CloudMessaging::RequestPermissionAsync(std::function<void(const TaskState&)> p_done) {
  Record("RequestPermissionAsync()");
  Script s = NextScript(Operation::RequestPermission);
  if (s.kind == Script::Kind::Throw) throw std::runtime_error(s.error);
  TaskState r;
  r.completed = true;
  r.cancelled = s.kind == Script::Kind::Cancel;
  r.faulted = s.kind == Script::Kind::Fail;
  Complete(Operation::RequestPermission, s.delayed, [done = std::move(p_done), r] {
    if (done) done(r);
  });
}

void CloudMessaging::LogEvent(const std::string& p_name) { LogEvent(p_name, {}); }

void CloudMessaging::LogEvent(const std::string& p_name, const std::vector<AnalyticsParameter>& p_parameters) {
  std::string call = "LogEvent(" + p_name;
  for (const auto& p : p_parameters) call += ", " + p.name + "=" + p.value;
  // For the name "level" and a parameter "n" of "3" this records "LogEvent(level, n=3)".
  Record(call + ")");
  Script s = NextScript(Operation::LogEvent);
  // After a throw the call is in the log but the event is missing from Events. Scripts that fail
  // or cancel have no effect here, and the event is stored.
  if (s.kind == Script::Kind::Throw) throw std::runtime_error(s.error);
  std::lock_guard lock(mutex_);
  events_.push_back({p_name, p_parameters});
}

void CloudMessaging::ScriptNext(Operation p_op, Script p_script) {
  std::lock_guard lock(mutex_);
  scripts_[p_op].push_back(std::move(p_script));
}

void CloudMessaging::SetDefaultToken(std::string p_token) {
  std::lock_guard lock(mutex_);
  default_token_ = std::move(p_token);
}

void CloudMessaging::Release(Operation p_op) {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the list in one step, so a completion delayed after this point waits for
    // the next Release. With nothing held, the call is recorded and no job is queued.
    jobs.swap(held_[p_op]);
  }
  Record(std::string("Release(") + OperationName(p_op) + ")");
  for (auto& job : jobs) worker_.Enqueue([job = std::move(job)] { Guarded(job); });
}

size_t CloudMessaging::HeldCount(Operation p_op) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(p_op);
  // find is used because operator[] would insert an entry and is not available in a const method.
  return it == held_.end() ? 0 : it->second.size();
}

void CloudMessaging::DeliverMessage(RemoteMessage p_message) {
  worker_.Enqueue([this, m = std::move(p_message)]() mutable {
    std::vector<std::function<void(const RemoteMessage&)>> listeners;
    {
      std::lock_guard lock(mutex_);
      // Whether anyone listens is decided when the worker gets here, not when DeliverMessage was
      // called, so a listener added in between still receives the message.
      if (message_listeners_.empty()) {
        undelivered_.push_back(std::move(m));
        return;
      }
      // Calling from copies lets a listener add or remove listeners without blocking on mutex_ or
      // upsetting the iteration.
      for (const auto& [id, l] : message_listeners_) listeners.push_back(l);
    }
    // Each call is guarded separately, so one listener that throws does not keep the message from
    // the next.
    for (const auto& l : listeners)
      if (l) Guarded([&] { l(m); });
  });
}

// A token that finds no listener is dropped, whereas messages are kept. Delivering one does not
// change the default token that GetTokenAsync answers with.
void CloudMessaging::DeliverToken(std::string p_token) {
  worker_.Enqueue([this, token = std::move(p_token)] {
    std::vector<std::function<void(const std::string&)>> listeners;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, l] : token_listeners_) listeners.push_back(l);
    }
    for (const auto& l : listeners)
      if (l) Guarded([&] { l(token); });
  });
}

// Delayed completions are not on the worker until they are released, so this returns even while
// HeldCount is above zero.
void CloudMessaging::WaitIdle() { worker_.WaitIdle(); }

void CloudMessaging::HoldWorker(bool p_hold) { worker_.Hold(p_hold); }

// Returns a copy, because another thread may append to the list as soon as the lock is gone.
std::vector<std::string> CloudMessaging::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<AnalyticsEvent> CloudMessaging::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Only the records go; listeners, scripts, held completions and waiting messages stay.
void CloudMessaging::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  events_.clear();
}

size_t CloudMessaging::ListenerCount() const {
  std::lock_guard lock(mutex_);
  // Empty functions count too, although deliveries skip them.
  return token_listeners_.size() + message_listeners_.size();
}

}  // namespace services
