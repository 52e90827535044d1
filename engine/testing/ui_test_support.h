#pragma once
// Small scene builders for the toolkit's tests.
#include <string>

#include "engine/testing/engine_test_support.h"
#include "engine/ui/event_system.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace engine::ui::test_support {

class UiTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EventSystem::current().Reset();
  }
  void TearDown() override {
    EventSystem::current().Reset();
    EngineTest::TearDown();
  }

  // A root canvas with a raycaster (1080 x 1920 screen; world x, y are pixels).
  static Ref<SceneObject> MakeCanvas(const std::string& name = "Canvas", int order = 0) {
    auto c = SceneObject::Create(name, true);
    c->AddComponent<Canvas>()->set_sortingOrder(order);
    c->AddComponent<GraphicRaycaster>();
    return c;
  }
  // A rectangle centred on the parent's centre plus `pos`.
  static Ref<SceneObject> MakeRect(const Ref<SceneObject>& parent, const std::string& name, Vector2 pos, Vector2 size) {
    auto o = SceneObject::Create(name, true);
    o->transform()->SetParent(parent->transform(), false);
    auto rt = o->transform().As<RectTransform>();
    rt->SetAnchoredPosition(pos);
    rt->SetSizeDelta(size);
    return o;
  }
  static Ref<Button> MakeButton(const Ref<SceneObject>& parent, const std::string& name, Vector2 pos, Vector2 size) {
    auto o = MakeRect(parent, name, pos, size);
    o->AddComponent<Image>();
    return o->AddComponent<Button>();
  }
};

}  // namespace engine::ui::test_support
