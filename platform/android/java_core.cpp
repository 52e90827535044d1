/*
 * Builds the core class stubs out of C++ lambdas and hands them to a JavaRegistry, which finds
 * them by name and signature and runs them when a Java call is made. A lambda gets its state from
 * the receiving object, cast with As, or from the registry it captured by reference, so that
 * registry must outlive its stubs. Bad arguments are answered with an AndroidJavaException naming
 * a Java exception class. Messages sent from C++ and through the Java class share one locked path,
 * which records them in the registry and then posts them to the engine.
 */
#include "platform/android/java_core.h"

#include <fmt/format.h>

#include <mutex>

#include "engine/engine.h"
#include "platform/android/java_registry.h"

namespace engine::android {

// An element class of java.lang.String gives the class name [Ljava.lang.String;. element_class_ is
// declared before elements_ and must stay so, because the typed nulls that fill the slots are
// built from it.
JavaObjectArray::JavaObjectArray(std::string elementClass, size_t length)
    : JavaObject("[L" + elementClass + ";"), element_class_(std::move(elementClass)), elements_(length, JavaValue(JavaNull{element_class_})) {}

namespace {

std::mutex& SendMutex() {
  static std::mutex* m = new std::mutex();  // never destroyed, like the registry
  return *m;
}

// The caller must hold SendMutex, which keeps the recorded order equal to the posting order.
// RecordMessage takes the registry's mutex inside it, so nothing may send a message while holding
// that one.
void PostLocked(const std::string& object, const std::string& method, const std::string& arg) {
  JavaRegistry::Get().RecordMessage({object, method, arg});
  Engine::Get().PostMessage(object, method, arg);
}

// Tells a null argument from one of the wrong type by the exception it throws. The result is a
// plain reference, so it must not be kept beyond the call whose arguments hold the array.
JavaObjectArray& ArrayArg(const JavaArgs& args, size_t i) {
  auto obj = args.Object(i);
  if (!obj) throw AndroidJavaException("java.lang.NullPointerException", "array is null");
  auto* array = dynamic_cast<JavaObjectArray*>(obj.get());
  if (!array) throw AndroidJavaException("java.lang.IllegalArgumentException", "Argument is not an array");
  return *array;
}

size_t IndexArg(const std::vector<JavaValue>& v, int32_t index) {
  // Valid indexes run from 0 to size minus one, so with two elements both 2 and -1 throw.
  if (index < 0 || static_cast<size_t>(index) >= v.size())
    throw AndroidJavaException("java.lang.ArrayIndexOutOfBoundsException", fmt::format("index {} out of bounds for length {}", index, v.size()));
  return static_cast<size_t>(index);
}

}  // namespace

void Player::SendMessage(const std::string& object, const std::string& method, const std::string& arg) {
  std::lock_guard lock(SendMutex());
  PostLocked(object, method, arg);
}

void Player::SendMessages(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
  // Held across the whole loop, since locking per message would let another sender's message in
  // between. Calling SendMessage here instead would lock the same non-recursive mutex twice.
  std::lock_guard lock(SendMutex());
  for (const auto& a : args) PostLocked(object, method, a);
}

// Runs inside the registry's constructor through Reset, so code here must use the parameter:
// JavaRegistry::Get() would re-enter the initialisation of its own static. Lambda bodies run later
// and may call it.
void RegisterJavaCore(JavaRegistry& registry) {
  registry.Register(JavaClassStub(kJavaObjectClass).Constructor("()V", [](const JavaArgs&) { return std::make_shared<JavaObject>(kJavaObjectClass); }));

  registry.Register(JavaClassStub(kJavaStringClass, {"java.lang.CharSequence"})
                        .Constructor("(Ljava/lang/String;)V", [](const JavaArgs& a) { return std::make_shared<JavaString>(a.String(0)); })
                        .Method("toString", "()Ljava/lang/String;", [](JavaObject& self, const JavaArgs&) { return JavaValue(self.As<JavaString>().text()); }));

  registry.Register(JavaClassStub("java.lang.Class").Method("getName", "()Ljava/lang/String;", [](JavaObject& self, const JavaArgs&) {
    return JavaValue(self.As<JavaClassObject>().describedClass());
  }));

  registry.Register(
      JavaClassStub("java.lang.reflect.Array")
          .Static("newInstance", "(Ljava/lang/Class;I)Ljava/lang/Object;",
                  [](const JavaArgs& a) {
                    auto cls = a.Object(0);
                    if (!cls) throw AndroidJavaException("java.lang.NullPointerException", "component type is null");
                    int32_t length = a.Int(1);
                    if (length < 0) throw AndroidJavaException("java.lang.NegativeArraySizeException", std::to_string(length));
                    // The limit itself is allowed: 1048576 elements pass, while 1 << 30 is refused
                    // before the vector allocates anything.
                    if (length > JavaObjectArray::kMaxLength) throw AndroidJavaException("java.lang.OutOfMemoryError", "array too large");
                    return JavaValue(std::make_shared<JavaObjectArray>(cls->As<JavaClassObject>().describedClass(), static_cast<size_t>(length)));
                  })
          .Static("set", "(Ljava/lang/Object;ILjava/lang/Object;)V",
                  [&registry](const JavaArgs& a) {
                    auto& array = ArrayArg(a, 0);
                    size_t i = IndexArg(array.elements(), a.Int(1));
                    const JavaValue& v = a[2];
                    if (!v.IsNull() && !registry.IsAssignable(v.ReferenceClass(), array.elementClass()))
                      throw AndroidJavaException("java.lang.IllegalArgumentException", "array element type mismatch");
                    // A null is stored again with the array's own element class, so a cleared slot
                    // looks like one that was never set.
                    array.elements()[i] = v.IsNull() ? JavaValue(JavaNull{array.elementClass()}) : v;
                    return JavaValue();
                  })
          .Static("get", "(Ljava/lang/Object;I)Ljava/lang/Object;",
                  [](const JavaArgs& a) {
                    auto& array = ArrayArg(a, 0);
                    return array.elements()[IndexArg(array.elements(), a.Int(1))];
                  })
          .Static("getLength", "(Ljava/lang/Object;)I", [](const JavaArgs& a) {
            return JavaValue(static_cast<int32_t>(ArrayArg(a, 0).elements().size()));
          }));

  registry.Register(JavaClassStub(JavaArrayList::kClassName, {"java.util.List", "java.util.Collection"})
                        .Constructor("()V", [](const JavaArgs&) { return std::make_shared<JavaArrayList>(); })
                        .Method("add", "(Ljava/lang/Object;)Z",
                                [](JavaObject& self, const JavaArgs& a) {
                                  self.As<JavaArrayList>().items().push_back(a[0]);
                                  return JavaValue(true);
                                })
                        .Method("get", "(I)Ljava/lang/Object;",
                                [](JavaObject& self, const JavaArgs& a) {
                                  auto& items = self.As<JavaArrayList>().items();
                                  int32_t i = a.Int(0);
                                  if (i < 0 || static_cast<size_t>(i) >= items.size())
                                    throw AndroidJavaException("java.lang.IndexOutOfBoundsException", fmt::format("Index: {}, Size: {}", i, items.size()));
                                  return items[static_cast<size_t>(i)];
                                })
                        .Method("size", "()I", [](JavaObject& self, const JavaArgs&) {
                          return JavaValue(static_cast<int32_t>(self.As<JavaArrayList>().items().size()));
                        }));

  registry.Register(JavaClassStub("android.app.Activity", {"android.content.Context"}).Method("getPackageName", "()Ljava/lang/String;", [](JavaObject&, const JavaArgs&) {
    // Read on each call, not at registration. PlayerActivity inherits this method through its
    // supertype.
    return JavaValue(Engine::Get().settings().identifier);
  }));
  registry.Register(JavaClassStub(Player::kActivityClassName, {"android.app.Activity"}).Method("is_gp_avalible", "()Z", [](JavaObject&, const JavaArgs&) {
    return JavaValue(true);
  }));
  registry.SetCurrentActivity(std::make_shared<JavaObject>(Player::kActivityClassName));

  // The field asks the registry on every read, so a later SetCurrentActivity takes effect without
  // registering the class again.
  registry.Register(JavaClassStub(Player::kClassName)
                        .StaticField(Player::kCurrentActivityField, "Landroid/app/Activity;",
                                     [&registry] { return JavaValue(registry.CurrentActivity()); })
                        .Static("SendMessage", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", [](const JavaArgs& a) {
                          Player::SendMessage(a.String(0), a.String(1), a.String(2));
                          return JavaValue();
                        }));
}

}  // namespace engine::android
