#pragma once
// The Java classes every bridge has: java.lang.Object, String and Class, java.lang.reflect.Array,
// java.util.ArrayList, and the engine's player class with the game's activity.
//
// The player class is "com.ovix.engine.Player": its static field "currentActivity"
// (android.app.Activity) is the game's activity, of class "com.ovix.engine.PlayerActivity",
// which answers "is_gp_avalible" ()Z (true unless scripted) and "getPackageName".
// `Player::SendMessage` is how Java code reaches a named scene object: the message is delivered
// on the main thread at the start of the next frame.
#include <string>
#include <vector>

#include "platform/android/java_value.h"

namespace engine::android {

class JavaRegistry;

// Installs the classes above (JavaRegistry::Reset calls it).
void RegisterJavaCore(JavaRegistry& registry);

// An array made through java.lang.reflect.Array, e.g. a String[] (class "[Ljava.lang.String;").
class JavaObjectArray : public JavaObject {
 public:
  // The longest array the stand-in makes.
  static constexpr int32_t kMaxLength = 1 << 20;
  JavaObjectArray(std::string elementClass, size_t length);
  const std::string& elementClass() const { return element_class_; }
  std::vector<JavaValue>& elements() { return elements_; }
  const std::vector<JavaValue>& elements() const { return elements_; }

 private:
  std::string element_class_;
  std::vector<JavaValue> elements_;
};

// java.util.ArrayList.
class JavaArrayList : public JavaObject {
 public:
  static constexpr const char* kClassName = "java.util.ArrayList";
  JavaArrayList() : JavaObject(kClassName) {}
  std::vector<JavaValue>& items() { return items_; }
  const std::vector<JavaValue>& items() const { return items_; }

 private:
  std::vector<JavaValue> items_;
};

class Player {
 public:
  static constexpr const char* kClassName = "com.ovix.engine.Player";
  static constexpr const char* kActivityClassName = "com.ovix.engine.PlayerActivity";
  static constexpr const char* kCurrentActivityField = "currentActivity";

  // Posts one message (thread-safe).
  static void SendMessage(const std::string& object, const std::string& method, const std::string& arg);
  // Posts several messages to one object, in order and with no other bridge message between them.
  static void SendMessages(const std::string& object, const std::string& method, const std::vector<std::string>& args);
};

}  // namespace engine::android
