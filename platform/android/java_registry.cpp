/*
 * Keeps a table of stubbed Java classes and answers constructor, method and static field requests
 * from it. All four kinds of request meet in Invoke, which logs the call, finds the member and
 * picks its function or a script under the mutex, then runs that function with the mutex released
 * and checks what it returned. The same mutex guards the classes, scripts, logs, activity and
 * handle count, so a stub's function may call back into the registry. Reset empties this state and
 * installs the core classes again.
 */
#include "platform/android/java_registry.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <stdexcept>

#include "platform/android/java_core.h"

namespace engine::android {

namespace {


bool IsReferenceDescriptor(std::string_view d) { return !d.empty() && (d.front() == 'L' || d.front() == '['); }

// The key has no signature, so one script covers every overload of a name. Constructors are
// scripted under <init> and static fields under the field's name.
std::string ScriptKey(std::string_view className, std::string_view member) { return fmt::format("{}#{}", className, member); }

std::string JoinArgs(const std::vector<JavaValue>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += args[i].ToString();
  }
  return out;
}

}  // namespace

std::string JavaCall::ToString() const {
  switch (kind) {
    case JavaCallKind::Construct: return fmt::format("new {}({})", className, JoinArgs(args));
    case JavaCallKind::Static: return fmt::format("{}.{}({})", className, method, JoinArgs(args));
    case JavaCallKind::Instance: return fmt::format("<{}>.{}({})", className, method, JoinArgs(args));
    case JavaCallKind::StaticField: return fmt::format("{}.{}", className, method);
  }
  return "";
}

// ---- JavaClassStub ----

JavaClassStub::JavaClassStub(std::string className, std::vector<std::string> supertypes)
    : class_name_(std::move(className)), supertypes_(std::move(supertypes)) {}

// The signature is kept parsed for matching and as text for messages. FindMember tries members in
// the order they were added, so of two in one class that fit equally well the earlier one wins.
JavaClassStub& JavaClassStub::Add(JavaCallKind kind, std::string name, std::string_view signature, JavaScriptFn fn) {
  Member m{kind, std::move(name), JavaSignature::Parse(signature), std::string(signature), std::move(fn)};
  members_.push_back(std::move(m));
  return *this;
}

JavaClassStub& JavaClassStub::Constructor(std::string_view signature, JavaConstructorFn fn) {
  if (JavaSignature::Parse(signature).result != "V")
    throw std::invalid_argument(fmt::format("constructor of {} must return V: {}", class_name_, signature));
  return Add(JavaCallKind::Construct, "<init>", signature, [fn = std::move(fn)](const JavaInvocation& inv) { return JavaValue(fn(inv.args)); });
}

JavaClassStub& JavaClassStub::Static(std::string name, std::string_view signature, JavaStaticFn fn) {
  return Add(JavaCallKind::Static, std::move(name), signature, [fn = std::move(fn)](const JavaInvocation& inv) { return fn(inv.args); });
}

// self can be dereferenced because instance calls come only from CallInstance, which refuses a
// null object.
JavaClassStub& JavaClassStub::Method(std::string name, std::string_view signature, JavaMethodFn fn) {
  return Add(JavaCallKind::Instance, std::move(name), signature, [fn = std::move(fn)](const JavaInvocation& inv) { return fn(*inv.self, inv.args); });
}

JavaClassStub& JavaClassStub::StaticField(std::string name, std::string_view descriptor, JavaFieldFn fn) {
  return Add(JavaCallKind::StaticField, std::move(name), fmt::format("(){}", descriptor), [fn = std::move(fn)](const JavaInvocation&) { return fn(); });
}

// ---- JavaRegistry ----

JavaRegistry& JavaRegistry::Get() {
  // Never destroyed: handles held by static objects may release after main returns.
  static JavaRegistry* registry = new JavaRegistry();
  return *registry;
}

JavaRegistry::JavaRegistry() { Reset(); }

void JavaRegistry::Reset() {
  {
    std::lock_guard lock(mutex_);
    classes_.clear();
    scripts_.clear();
    calls_.clear();
    messages_.clear();
    activity_.reset();
    // Handles taken before the reset carry the old generation, so releasing them later leaves the
    // new count alone. next_seq_ is not reset, so a call still running cannot mark a newer record
    // as thrown.
    ++generation_;
    live_handles_ = 0;
  }
  // Must stay outside the block above, because Register and SetCurrentActivity lock mutex_
  // themselves.
  RegisterJavaCore(*this);
}

void JavaRegistry::Register(JavaClassStub stub) {
  auto name = stub.className();
  auto entry = std::make_shared<ClassEntry>(ClassEntry{std::move(stub), std::make_shared<JavaClassObject>(name)});
  std::lock_guard lock(mutex_);
  // An entry of the same name is replaced whole, class object included, but scripts for that class
  // stay in force.
  classes_[name] = std::move(entry);
}

void JavaRegistry::Unregister(const std::string& className) {
  std::lock_guard lock(mutex_);
  classes_.erase(className);
}

bool JavaRegistry::HasClass(const std::string& className) const {
  std::lock_guard lock(mutex_);
  return classes_.count(className) > 0;
}

// For callers that do not hold mutex_; code that already does must use IsAssignableLocked.
bool JavaRegistry::IsAssignable(const std::string& from, const std::string& to) const {
  std::lock_guard lock(mutex_);
  return IsAssignableLocked(from, to, 0);
}

bool JavaRegistry::IsAssignableLocked(const std::string& from, const std::string& to, int depth) const {
  if (from.empty() || to.empty()) return false;
  // Compared before the lookup, so names without an entry still match, such as an array class
  // against itself or against java.lang.Object.
  if (from == to || to == kJavaObjectClass) return true;
  // Ends the recursion if supertypes form a cycle. Names up to 17 steps away are still compared,
  // since the test above comes first.
  if (depth > 16) return false;
  auto it = classes_.find(from);
  if (it == classes_.end()) return false;
  for (const auto& s : it->second->stub.supertypes())
    if (IsAssignableLocked(s, to, depth + 1)) return true;
  return false;
}

// Nothing checks here that the member exists. Invoke looks for a declared member first, so a
// script for an undeclared one never runs.
void JavaRegistry::Script(const std::string& className, const std::string& method, JavaScriptFn fn) {
  std::lock_guard lock(mutex_);
  scripts_[ScriptKey(className, method)] = std::move(fn);
}

void JavaRegistry::ScriptThrow(const std::string& className, const std::string& method, std::string javaClass, std::string message) {
  // The return type is spelled out because the body only throws, and the lambda would otherwise be
  // deduced to return void.
  Script(className, method, [javaClass = std::move(javaClass), message = std::move(message)](const JavaInvocation&) -> JavaValue {
    throw AndroidJavaException(javaClass, message);
  });
}

void JavaRegistry::ClearScript(const std::string& className, const std::string& method) {
  std::lock_guard lock(mutex_);
  scripts_.erase(ScriptKey(className, method));
}

std::vector<JavaCall> JavaRegistry::Calls() const {
  std::lock_guard lock(mutex_);
  std::vector<JavaCall> out;
  out.reserve(calls_.size());
  for (const auto& r : calls_) out.push_back(r.call);
  return out;
}

std::vector<JavaCall> JavaRegistry::CallsTo(std::string_view className, std::string_view method) const {
  std::lock_guard lock(mutex_);
  std::vector<JavaCall> out;
  for (const auto& r : calls_)
    if (r.call.className == className && (method.empty() || r.call.method == method)) out.push_back(r.call);
  return out;
}

void JavaRegistry::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<JavaMessage> JavaRegistry::Messages() const {
  std::lock_guard lock(mutex_);
  return {messages_.begin(), messages_.end()};
}

void JavaRegistry::ClearMessages() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

void JavaRegistry::RecordMessage(JavaMessage message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
  // The oldest record goes first, so the log holds the newest kMaxRecords messages.
  if (messages_.size() > kMaxRecords) messages_.pop_front();
}

int JavaRegistry::LiveHandles() const {
  std::lock_guard lock(mutex_);
  return live_handles_;
}

uint64_t JavaRegistry::AcquireHandle() {
  std::lock_guard lock(mutex_);
  ++live_handles_;
  return generation_;
}

void JavaRegistry::ReleaseHandle(uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation == generation_ && live_handles_ > 0) --live_handles_;
}

JavaObjectPtr JavaRegistry::CurrentActivity() const {
  std::lock_guard lock(mutex_);
  return activity_;
}

void JavaRegistry::SetCurrentActivity(JavaObjectPtr activity) {
  std::lock_guard lock(mutex_);
  activity_ = std::move(activity);
}

JavaObjectPtr JavaRegistry::FindClass(const std::string& className) {
  std::lock_guard lock(mutex_);
  auto it = classes_.find(className);
  if (it == classes_.end()) throw AndroidJavaException("java.lang.ClassNotFoundException", className);
  return it->second->classObject;
}

JavaObjectPtr JavaRegistry::Construct(const std::string& className, std::vector<JavaValue> args) {
  auto v = Invoke(JavaCallKind::Construct, className, nullptr, "<init>", "V", std::move(args));
  // Later instance calls are looked up by the object's own class name, so an object of another
  // class would reach the wrong stub. A scripted <init> is held to the same rule.
  if (!v.Is<JavaObjectPtr>() || v.As<JavaObjectPtr>()->className() != className)
    throw std::logic_error(fmt::format("the constructor of {} made {}", className, v.ToString()));
  return v.As<JavaObjectPtr>();
}

JavaValue JavaRegistry::CallStatic(const std::string& className, const std::string& method, const std::string& result, std::vector<JavaValue> args) {
  return Invoke(JavaCallKind::Static, className, nullptr, method, result, std::move(args));
}

JavaValue JavaRegistry::CallInstance(const JavaObjectPtr& self, const std::string& method, const std::string& result, std::vector<JavaValue> args) {
  if (!self) throw std::invalid_argument("instance call without an object");
  return Invoke(JavaCallKind::Instance, self->className(), self, method, result, std::move(args));
}

JavaValue JavaRegistry::GetStatic(const std::string& className, const std::string& field, const std::string& result) {
  return Invoke(JavaCallKind::StaticField, className, nullptr, field, result, {});
}

bool JavaRegistry::ResultFits(const std::string& requested, const std::string& declared) const {
  // A reference result is converted after the call (java.lang.ClassCastException when it cannot be).
  if (requested == declared) return true;
  return IsReferenceDescriptor(requested) && IsReferenceDescriptor(declared);
}

bool JavaRegistry::ArgumentFits(const JavaValue& arg, const std::string& param, bool exact) const {
  auto d = arg.Descriptor();
  if (d == param) return true;
  if (exact || !IsReferenceDescriptor(param) || !IsReferenceDescriptor(d)) return false;
  return IsAssignableLocked(arg.ReferenceClass(), JavaClassOfDescriptor(param), 0);
}

// The returned pointer leads into the class table and is good only while mutex_ is held.
const JavaClassStub::Member* JavaRegistry::FindMember(const ClassEntry& entry, JavaCallKind kind, const std::string& name, const std::string& result,
                                                      const std::vector<JavaValue>& args) const {
  // The class, then what it extends, breadth first; constructors are never inherited.
  std::vector<const ClassEntry*> chain{&entry};
  std::set<std::string> seen{entry.stub.className()};
  // The chain grows while it is walked, so it is indexed rather than iterated. The seen set keeps
  // shared or circular supertypes from being added twice.
  for (size_t i = 0; i < chain.size() && kind != JavaCallKind::Construct; ++i) {
    auto supers = chain[i]->stub.supertypes();
    supers.push_back(kJavaObjectClass);
    for (const auto& s : supers) {
      if (!seen.insert(s).second) continue;
      if (auto it = classes_.find(s); it != classes_.end()) chain.push_back(it->second.get());
    }
  }
  // The whole chain is searched for exact arguments before any looser match, so an inherited
  // member that takes String beats one in the class itself that takes Object when a string is
  // passed.
  for (bool exact : {true, false}) {
    for (const auto* e : chain) {
      for (const auto& m : e->stub.members_) {
        if (m.kind != kind || m.name != name || m.signature.params.size() != args.size()) continue;
        if (!ResultFits(result, m.signature.result)) continue;
        bool fits = true;
        for (size_t i = 0; i < args.size() && fits; ++i) fits = ArgumentFits(args[i], m.signature.params[i], exact);
        if (fits) return &m;
      }
    }
  }
  return nullptr;
}

// Calls IsAssignable, which locks, so mutex_ must not be held. Null fits any reference type, and a
// primitive must have the declared type. A mismatch is a mistake in the stub or script, hence
// logic_error and not a Java exception.
void JavaRegistry::CheckResult(const JavaValue& value, const std::string& declared, const std::string& where) const {
  bool ok;
  if (!IsReferenceDescriptor(declared))
    ok = value.Descriptor() == declared;
  else
    ok = value.IsNull() || value.Descriptor() == declared || IsAssignable(value.ReferenceClass(), JavaClassOfDescriptor(declared));
  if (!ok) throw std::logic_error(fmt::format("{} answered {} where {} was declared", where, value.ToString(), declared));
}

void JavaRegistry::MarkThrown(uint64_t seq, const std::string& javaClass) {
  std::lock_guard lock(mutex_);
  // Sequence numbers rise towards the back, so the search starts at the newest and stops at the
  // first smaller one. The record may be gone by now, pushed out or cleared while the function
  // ran.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->seq == seq) {
      it->call.exception = javaClass;
      return;
    }
    if (it->seq < seq) return;
  }
}

JavaValue JavaRegistry::Invoke(JavaCallKind kind, const std::string& className, const JavaObjectPtr& self, const std::string& method,
                               const std::string& result, std::vector<JavaValue> args) {
  // Built from the arguments as passed and the result as requested, so it can differ from the
  // declared signature: adding a string to a list logs (Ljava/lang/String;)Z.
  std::string signature = "(";
  for (const auto& a : args) signature += a.Descriptor();
  signature += ")" + result;

  uint64_t seq;
  JavaScriptFn fn;
  std::string declaredSignature, declaredResult;
  std::optional<AndroidJavaException> failure;
  {
    std::lock_guard lock(mutex_);
    seq = next_seq_++;
    // Logged before the lookup, so calls that find no class or member show up too.
    calls_.push_back({seq, JavaCall{kind, className, method, signature, args, ""}});
    if (calls_.size() > kMaxRecords) calls_.pop_front();
    auto it = classes_.find(className);
    const JavaClassStub::Member* member = nullptr;
    if (it == classes_.end()) {
      // An object can outlive its class's entry, for instance after Unregister, so here the method
      // is what is reported missing.
      if (kind == JavaCallKind::Instance)
        failure.emplace("java.lang.NoSuchMethodError", fmt::format("no method \"{}{}\" in unknown class {}", method, signature, className));
      else
        failure.emplace("java.lang.ClassNotFoundException", className);
    } else if (!(member = FindMember(*it->second, kind, method, result, args))) {
      switch (kind) {
        case JavaCallKind::StaticField:
          failure.emplace("java.lang.NoSuchFieldError", fmt::format("no static field \"{}.{}\" of type {}", className, method, result));
          break;
        case JavaCallKind::Construct:
          failure.emplace("java.lang.NoSuchMethodError", fmt::format("no constructor \"{}{}\"", className, signature));
          break;
        case JavaCallKind::Static:
          failure.emplace("java.lang.NoSuchMethodError", fmt::format("no static method \"{}.{}{}\"", className, method, signature));
          break;
        case JavaCallKind::Instance:
          failure.emplace("java.lang.NoSuchMethodError", fmt::format("no method \"{}.{}{}\"", className, method, signature));
          break;
      }
    } else {
      // Copied out because another thread may replace or remove the class once the lock is
      // released.
      fn = member->fn;
      declaredSignature = member->signatureText;
      declaredResult = member->signature.result;
      // The key uses the class the call was made on, so a script for android.app.Activity does not
      // affect a PlayerActivity, even for an inherited method.
      if (auto s = scripts_.find(ScriptKey(className, method)); s != scripts_.end()) fn = s->second;
    }
    // The lock has been held since the push, so the last record is still this call's.
    if (failure) calls_.back().call.exception = failure->javaClassName();
  }
  if (failure) throw *failure;

  JavaInvocation inv{kind, className, method, declaredSignature, self.get(), JavaArgs(args)};
  JavaValue out;
  try {
    out = fn(inv);
  } catch (const AndroidJavaException& e) {
    MarkThrown(seq, e.javaClassName());
    throw;
  } catch (const std::exception& e) {
    // Other C++ exceptions are turned into a Java one, so callers can catch a single type.
    // CheckResult below is outside the try, and its logic_error reaches the caller unchanged.
    MarkThrown(seq, "java.lang.RuntimeException");
    throw AndroidJavaException("java.lang.RuntimeException", e.what());
  }
  // Constructors are declared V but do return their object, so this has to come before the V test,
  // which drops whatever the function returned.
  if (kind == JavaCallKind::Construct) return out;
  if (declaredResult == "V") return {};
  CheckResult(out, declaredResult, fmt::format("{}.{}{}", className, method, declaredSignature));
  return out;
}

}  // namespace engine::android
