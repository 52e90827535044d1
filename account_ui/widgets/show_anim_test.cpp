/*
 * Steps the panel animations with fixed frame times and compares positions, scales and finish
 * calls with hand-computed values. MakePanel builds a panel with or without a view; a test then
 * adds an entrance, which jumps to its start pose at once, and advances time past its duration.
 * The shake and spinner tests use plain objects that are activated only after the component has
 * been added. The drop and side entrance numbers rely on a 1080 by 1920 screen.
 */
#include "account_ui/widgets/show_anim.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "account_ui/panels/ui_panel.h"
#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace com::zarn::sdk {
namespace {

class BarePanel : public UIPanel {
 public:
  void Start() override {}  // no entrance of its own: the tests add one
};

class ShowAnimTest : public engine::test_support::EngineTest {
 protected:
  // A panel whose view rests at `pos` with the given size.
  engine::Ref<engine::RectTransform> MakePanel(engine::Vector2 pos, engine::Vector2 size, bool withView = true) {
    panel = engine::SceneObject::Create("panel", true);
    // The panel is inactive while its view and component are added, so it wakes up with the
    // hierarchy complete.
    panel->SetActive(false);
    if (withView) {
      auto view = engine::SceneObject::Create("View", true);
      view->transform()->SetParent(panel->transform(), false);
      auto rt = view->transform().As<engine::RectTransform>();
      rt->SetSizeDelta(size);
      rt->SetAnchoredPosition(pos);
    }
    panel->AddComponent<BarePanel>();
    panel->SetActive(true);
    auto v = panel->transform()->Find("View");
    if (v.alive()) v.As<engine::RectTransform>()->SetAnchoredPosition(pos);  // undo the portrait placement
    // Without a view the caller gets a null reference; the animation is still added through the
    // panel member.
    return v.alive() ? v.As<engine::RectTransform>() : engine::Ref<engine::RectTransform>();
  }
  engine::Ref<engine::SceneObject> panel;
};

TEST_F(ShowAnimTest, EasingsAreComputedInSinglePrecision) {
  // Exact comparison is intended here: evaluating the easings in double precision or in another
  // order could change the last digits.
  EXPECT_EQ(ShowAnim::GetEaseValue(0.25f, 0.5f), 1.08769751f);
  // u is 0.2 - 1 = -0.8, so the value is 0.64 * -0.459684 + 1, about 0.7058.
  EXPECT_EQ(ShowAnim::GetEaseValue(0.1f, 0.5f), 0.705802143f);
  EXPECT_EQ(ShowAnim::GetEaseValue(0.4f, 0.5f), 1.04645061f);
  EXPECT_EQ(ShowAnim::GetCircleValue(0.1f, 0.5f), 0.599999964f);
  EXPECT_EQ(ShowAnim::GetCircleValue(0.4f, 0.5f), 0.979795873f);
  EXPECT_EQ(ShowAnim::GetEaseValue(0.5f, 0.5f), 1.0f);
}

TEST_F(ShowAnimTest, DropFallsFromAboveTheScreenOvershootsAndEndsExactlyWhereTheViewRested) {
  auto view = MakePanel({0, 180}, {800, 1000});
  int finished = 0;
  auto anim = panel->AddComponent<DropAnim>();
  anim->SetFinishHandler([&] { ++finished; });
  EXPECT_EQ(view->anchoredPosition().y, 1460);  // 1920 / 2 + 1000 / 2
  float lowest = 1e9f;
  // Sixty frames of 0.01 s cover the 0.5 s drop with room to spare, and the loop stops once the
  // animation has been destroyed.
  for (int i = 0; i < 60 && anim.alive(); ++i) {
    Step(0.01f);
    lowest = std::min(lowest, view->anchoredPosition().y);
  }
  EXPECT_EQ(view->anchoredPosition().y, 180);
  // The easing overshoots by a tenth of the 1280 travelled, so the lowest point is 180 - 128 = 52.
  // The tolerance allows for frames that do not land exactly on the peak.
  EXPECT_NEAR(lowest, 52, 1.5f);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(panel->GetComponent<DropAnim>().IsNull());
  // A further frame shows that the finish handler is not called a second time.
  Step();
  EXPECT_EQ(finished, 1);
}

TEST_F(ShowAnimTest, EntrancesEndOnTheirExactValues) {
  {
    auto view = MakePanel({30, 50}, {800, 600});
    panel->AddComponent<FloatAnim>();
    // The view starts one full height below zero, and x stays at 30 throughout.
    EXPECT_EQ(view->anchoredPosition(), engine::Vector2(30, -600));
    Advance(0.4f, 0.01f);
    // The end is y = 0, although the view was resting at 50.
    EXPECT_EQ(view->anchoredPosition(), engine::Vector2(30, 0));
  }
  {
    auto view = MakePanel({0, 180}, {800, 600});
    panel->AddComponent<PopAnim>();
    EXPECT_EQ(view->localScale(), engine::Vector3(0.5f, 0.5f, 1));
    // Longer than the 0.25 s of the pop, so the final exact scale has been set.
    Advance(0.3f, 0.01f);
    EXPECT_EQ(view->localScale(), engine::Vector3(1, 1, 1));
  }
  {
    auto view = MakePanel({10, 180}, {800, 600});
    panel->AddComponent<LeftAnim>();
    EXPECT_EQ(view->anchoredPosition(), engine::Vector2(-940, 180));  // -1080 / 2 - 800 / 2
    Advance(0.6f, 0.01f);
    EXPECT_EQ(view->anchoredPosition(), engine::Vector2(10, 180));
  }
  {
    auto view = MakePanel({10, 180}, {800, 600});
    panel->AddComponent<RightAnim>();
    // The mirror image of the left entrance: 1080 / 2 + 800 / 2.
    EXPECT_EQ(view->anchoredPosition(), engine::Vector2(940, 180));
    Advance(0.6f, 0.01f);
    EXPECT_EQ(view->anchoredPosition(), engine::Vector2(10, 180));
  }
}

TEST_F(ShowAnimTest, EntrancesFollowScaledTime) {
  auto view = MakePanel({0, 180}, {800, 1000});
  panel->AddComponent<DropAnim>();
  // Time is stopped after the entrance has taken its start position, so a second of frames adds
  // nothing to its elapsed time and the view stays where it started.
  engine().SetTimeScale(0);
  Advance(1.0f, 0.1f);
  EXPECT_EQ(view->anchoredPosition().y, 1460);
}

TEST_F(ShowAnimTest, WithoutAViewTheEntranceFinishesAfterAHundredthOfASecond) {
  MakePanel({0, 0}, {0, 0}, false);
  int finished = 0;
  auto anim = panel->AddComponent<DropAnim>();
  anim->SetFinishHandler([&] { ++finished; });
  // With no view the entrance never starts running; only the delayed finish is pending.
  EXPECT_FALSE(anim->running());
  // The finish is due after 0.01 s: 0.005 s is too early, and the next 0.006 s brings the total to
  // 0.011 s.
  Step(0.005f);
  EXPECT_EQ(finished, 0);
  Step(0.006f);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(panel->GetComponent<DropAnim>().IsNull());
}

TEST_F(ShowAnimTest, ShakeDecaysPerCycleRestartsFromTheCapturedPoseAndDisablesOnItsLastFrame) {
  auto obj = engine::SceneObject::Create("target");
  obj->transform()->SetLocalPosition({10, 20, 3});
  // The object is inactive while the fields are set, so activation captures this position as the
  // rest pose and uses the changed cycle settings.
  obj->SetActive(false);
  auto shake = obj->AddComponent<ShakeAnim>();
  shake->cycle_time = 0.0625f;  // 1/16 s: a quarter cycle per 1/64 s frame
  shake->cycle_count = 4;
  obj->SetActive(true);
  Step(1.0f / 64);  // sin(pi / 2) at full amplitude
  // The offset of 5 applies to x and y, while z keeps its resting value.
  EXPECT_EQ(obj->transform()->localPosition(), engine::Vector3(15, 25, 3));
  EXPECT_FLOAT_EQ(obj->transform()->localEulerAngles().z, 3);
  // These frames pass the middle of the cycle, its negative peak and its end. The time steps are
  // powers of two, so the cycle boundary is hit without rounding error.
  Step(1.0f / 64);
  Step(1.0f / 64);
  Step(1.0f / 64);
  Step(1.0f / 64);  // into cycle 1 at 3/4 amplitude
  EXPECT_EQ(shake->currentCycle(), 1);
  EXPECT_FLOAT_EQ(obj->transform()->localPosition().x, 10 + 3.75f);
  shake->Restart();
  EXPECT_EQ(shake->currentCycle(), 0);
  // The rest pose is back immediately, without a frame in between.
  EXPECT_EQ(obj->transform()->localPosition(), engine::Vector3(10, 20, 3));
  Step(1.0f / 64);
  EXPECT_EQ(obj->transform()->localPosition(), engine::Vector3(15, 25, 3));
  // With the frame above this makes 15 of the 16 frames that 4 cycles of 4 frames take, so the
  // shake must still be enabled.
  for (int i = 0; i < 14; ++i) Step(1.0f / 64);
  EXPECT_TRUE(shake->enabled());
  Step(1.0f / 64);  // the 16th frame ends the 4th cycle
  EXPECT_FALSE(shake->enabled());
  EXPECT_EQ(obj->transform()->localPosition(), engine::Vector3(10, 20, 3));
  EXPECT_EQ(obj->transform()->localEulerAngles(), engine::Vector3(0, 0, 0));
  shake->Restart();  // a disabled shake is enabled again and plays from the start
  EXPECT_TRUE(shake->enabled());
  Step(1.0f / 64);
  EXPECT_EQ(obj->transform()->localPosition(), engine::Vector3(15, 25, 3));
}

TEST_F(ShowAnimTest, SpinnerPlacesItsBallsClockwiseFromTheTopAndSizesThemByTheWave) {
  auto obj = engine::SceneObject::Create("spinner", true);
  obj->SetActive(false);
  auto spin = obj->AddComponent<LoadingAnim>();
  obj->SetActive(true);
  ASSERT_EQ(spin->balls().size(), 8u);
  EXPECT_EQ(spin->balls()[0]->gameObject()->name(), "ball-0");
  auto p0 = spin->balls()[0]->localPosition();
  auto p2 = spin->balls()[2]->localPosition();
  auto p4 = spin->balls()[4]->localPosition();
  EXPECT_NEAR(p0.x, 0, 1e-4);
  EXPECT_NEAR(p0.y, 80, 1e-4);
  EXPECT_NEAR(p2.x, 80, 1e-4);
  EXPECT_NEAR(p2.y, 0, 1e-4);
  EXPECT_NEAR(p4.x, 0, 1e-4);
  EXPECT_NEAR(p4.y, -80, 1e-4);
  EXPECT_EQ(spin->balls()[2].As<engine::RectTransform>()->sizeDelta(), engine::Vector2(30, 30));
  // One second at the default speed of 0.1 moves the wave to 0.1 radians.
  Step(1.0f);
  EXPECT_FLOAT_EQ(spin->currentRadian(), 0.1f);
  // Ball 0 is 0.1 from the wave, below the 0.5 floor, so it has the smallest scale.
  EXPECT_FLOAT_EQ(spin->balls()[0]->localScale().x, 0.5f);
  // Ball 4 sits at pi, so its distance is pi - 0.1 and its scale about 0.90.
  EXPECT_NEAR(spin->balls()[4]->localScale().x, 0.5f + (3.1415927f - 0.1f - 0.5f) / 6.2831855f, 1e-5);
  // The negative angle is first raised by a full turn; the difference of 5.533 then wraps to
  // -0.75, returned as 0.75.
  EXPECT_NEAR(LoadingAnim::GetSubtract(-0.5f, 0.25f), 0.75f, 1e-6);
  EXPECT_NEAR(LoadingAnim::GetSubtract(6.0f, 0.25f), 6.2831855f - 5.75f, 1e-5);
}

}  // namespace
}  // namespace com::zarn::sdk
