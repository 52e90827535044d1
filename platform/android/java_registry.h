#pragma once
// The Java side of the bridge: a registry of C++ classes standing for Java classes.
//
// A `JavaClassStub` declares a class's constructors, static and instance methods and static
// fields, each with its JNI signature, and the C++ code that answers it. The registry finds
// the member a call names, matches the call's typed arguments against the signature (a
// mismatch is java.lang.NoSuchMethodError, as on a device), records every call in order, and
// lets tests replace any member's answer (`Script`) or make it throw (`ScriptThrow`).
// It also counts the live bridge handles, so a test can assert that none was left open.
//
// `Reset` empties it and installs the core classes (java_core.h); the plug-in stand-ins
// register themselves on top.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/android/java_value.h"

namespace engine::android {

enum class JavaCallKind { Construct, Static, Instance, StaticField };

// One recorded call.
struct JavaCall {
  JavaCallKind kind = JavaCallKind::Static;
  std::string className;  // the class called; for instance calls, the object's class
  std::string method;     // "<init>" for constructors, the field name for fields
  std::string signature;  // as called: the arguments' types and the requested result
  std::vector<JavaValue> args;
  std::string exception;  // the Java exception class when the call threw, else ""

  bool threw() const { return !exception.empty(); }
  // com.zarn.common.GoogleLogin.Login(true, "client"), new java.util.ArrayList(),
  // com.ovix.engine.Player.currentActivity
  std::string ToString() const;
};

// One message sent from Java to a scene object.
struct JavaMessage {
  std::string object;
  std::string method;
  std::string arg;
  bool operator==(const JavaMessage&) const = default;
};

// What a member's code or a script sees of the call.
struct JavaInvocation {
  JavaCallKind kind;
  const std::string& className;  // the class the call named (the object's class for instance calls)
  const std::string& method;
  const std::string& signature;  // the declared signature of the member that matched
  JavaObject* self;              // the object of an instance call, else null
  JavaArgs args;
};

using JavaStaticFn = std::function<JavaValue(const JavaArgs&)>;
using JavaMethodFn = std::function<JavaValue(JavaObject& self, const JavaArgs&)>;
using JavaConstructorFn = std::function<JavaObjectPtr(const JavaArgs&)>;
using JavaFieldFn = std::function<JavaValue()>;
using JavaScriptFn = std::function<JavaValue(const JavaInvocation&)>;

class JavaClassStub {
 public:
  // `supertypes`: the classes and interfaces it can be assigned to, besides java.lang.Object.
  explicit JavaClassStub(std::string className, std::vector<std::string> supertypes = {});

  // Signatures are JNI method signatures, "(ZLjava/lang/String;)V"; a malformed one throws
  // std::invalid_argument.
  JavaClassStub& Constructor(std::string_view signature, JavaConstructorFn fn);
  JavaClassStub& Static(std::string name, std::string_view signature, JavaStaticFn fn);
  JavaClassStub& Method(std::string name, std::string_view signature, JavaMethodFn fn);
  JavaClassStub& StaticField(std::string name, std::string_view descriptor, JavaFieldFn fn);

  const std::string& className() const { return class_name_; }
  const std::vector<std::string>& supertypes() const { return supertypes_; }

 private:
  friend class JavaRegistry;
  struct Member {
    JavaCallKind kind;
    std::string name;
    JavaSignature signature;
    std::string signatureText;
    JavaScriptFn fn;
  };
  JavaClassStub& Add(JavaCallKind kind, std::string name, std::string_view signature, JavaScriptFn fn);

  std::string class_name_;
  std::vector<std::string> supertypes_;
  std::vector<Member> members_;
};

// The java.lang.Class object of a registered class (what an AndroidJavaClass holds, and what
// it passes when given as an argument).
class JavaClassObject : public JavaObject {
 public:
  explicit JavaClassObject(std::string describedClass) : JavaObject("java.lang.Class"), described_(std::move(describedClass)) {}
  const std::string& describedClass() const { return described_; }

 private:
  std::string described_;
};

class JavaRegistry {
 public:
  static JavaRegistry& Get();

  // Drops every class, script, recorded call and message and installs the core classes.
  // Handles opened before no longer count as live.
  void Reset();

  // Adds a class, replacing one of the same name.
  void Register(JavaClassStub stub);
  void Unregister(const std::string& className);
  bool HasClass(const std::string& className) const;
  // True when a value of class `from` can be passed where `to` is expected.
  bool IsAssignable(const std::string& from, const std::string& to) const;

  // Replaces the answer of every overload of a member (a method, "<init>" or a static field)
  // of a class, until ClearScript or Reset. Arguments are still matched against the declared
  // signature first.
  void Script(const std::string& className, const std::string& method, JavaScriptFn fn);
  void ScriptThrow(const std::string& className, const std::string& method, std::string javaClass, std::string message);
  void ClearScript(const std::string& className, const std::string& method);

  // The records keep the latest calls and messages only, so a long-running host stays bounded.
  static constexpr size_t kMaxRecords = 1 << 16;

  // Calls in the order they were made, failed ones included.
  std::vector<JavaCall> Calls() const;
  std::vector<JavaCall> CallsTo(std::string_view className, std::string_view method = {}) const;
  void ClearCalls();
  // Messages sent from Java to scene objects, in order.
  std::vector<JavaMessage> Messages() const;
  void ClearMessages();

  // Bridge handles (AndroidJavaObject, AndroidJavaClass) open right now.
  int LiveHandles() const;

  // The activity that the player class hands out as "currentActivity".
  JavaObjectPtr CurrentActivity() const;
  void SetCurrentActivity(JavaObjectPtr activity);

  // ---- the bridge's entry points (AndroidJavaObject and AndroidJavaClass use them) ----
  // `result` is the requested result's descriptor: primitives and void must match the member's,
  // a reference result fits any reference member (the caller converts it).
  JavaObjectPtr FindClass(const std::string& className);
  JavaObjectPtr Construct(const std::string& className, std::vector<JavaValue> args);
  JavaValue CallStatic(const std::string& className, const std::string& method, const std::string& result, std::vector<JavaValue> args);
  JavaValue CallInstance(const JavaObjectPtr& self, const std::string& method, const std::string& result, std::vector<JavaValue> args);
  JavaValue GetStatic(const std::string& className, const std::string& field, const std::string& result);
  // Opens a handle and returns its generation; a release only counts in the same generation.
  uint64_t AcquireHandle();
  void ReleaseHandle(uint64_t generation);
  void RecordMessage(JavaMessage message);

 private:
  JavaRegistry();
  struct ClassEntry {
    JavaClassStub stub;
    std::shared_ptr<JavaClassObject> classObject;
  };
  JavaValue Invoke(JavaCallKind kind, const std::string& className, const JavaObjectPtr& self, const std::string& method,
                   const std::string& result, std::vector<JavaValue> args);
  const JavaClassStub::Member* FindMember(const ClassEntry& entry, JavaCallKind kind, const std::string& name,
                                          const std::string& result, const std::vector<JavaValue>& args) const;
  bool ArgumentFits(const JavaValue& arg, const std::string& param, bool exact) const;
  bool ResultFits(const std::string& requested, const std::string& declared) const;
  void CheckResult(const JavaValue& value, const std::string& declared, const std::string& where) const;
  bool IsAssignableLocked(const std::string& from, const std::string& to, int depth) const;
  void MarkThrown(uint64_t seq, const std::string& javaClass);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ClassEntry>, std::less<>> classes_;
  std::map<std::string, JavaScriptFn, std::less<>> scripts_;  // "class#member"
  struct Recorded {
    uint64_t seq;
    JavaCall call;
  };
  std::deque<Recorded> calls_;
  uint64_t next_seq_ = 0;
  std::deque<JavaMessage> messages_;
  JavaObjectPtr activity_;
  uint64_t generation_ = 1;
  int live_handles_ = 0;
};

}  // namespace engine::android
