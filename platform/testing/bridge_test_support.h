#pragma once
// Test fixture for code that calls through the Java bridge: a fresh engine and a fresh Java
// registry (core classes only) per test, and receivers for Java-to-scene messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene.h"
#include "engine/testing/engine_test_support.h"
#include "platform/android/android_java.h"

namespace engine::android::test_support {

class BridgeTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    JavaRegistry::Get().Reset();
  }
  void TearDown() override {
    JavaRegistry::Get().Reset();
    EngineTest::TearDown();
  }

  JavaRegistry& java() { return JavaRegistry::Get(); }

  // A scene object named `object` whose component keeps every `method` message it receives.
  std::shared_ptr<std::vector<std::string>> Receive(const std::string& object, const std::string& method) {
    auto received = std::make_shared<std::vector<std::string>>();
    auto obj = SceneObject::Create(object);
    auto c = obj->AddComponent<Component>();
    c->BindMessage(method, [received](const std::string& arg) { received->push_back(arg); });
    return received;
  }

  void ExpectNoLiveHandles() { EXPECT_EQ(java().LiveHandles(), 0) << "Java handles left open"; }
};

}  // namespace engine::android::test_support
