/*
 * Runs one scripted pass over a template of widgets and logs what it saw. Adding the component to
 * the host's object leads to a single routine that loads and checks the template, fills the list
 * and grid, scrolls, taps the link, follows the spline and cleans up. Widget callbacks write into
 * shared state that the routine reads after its waits. The file-wide run state links the routine
 * to Finished, so each exit from the routine has to set its finished flag.
 */
#include "app/hotfix/widgets_sample.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include <fmt/format.h>

#include "app/hotfix/sample_run.h"
#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_driver.h"
#include "foundation/widgets/bezier.h"
#include "foundation/widgets/circular_list.h"
#include "foundation/widgets/hyperlink_text.h"
#include "foundation/widgets/infinity_scroll.h"
#include "shell/resources/resource_manager.h"

namespace widgets_sample {
namespace {

constexpr const char* kTemplate = "widgets/WidgetsSample";
constexpr int kItems = 1000;
constexpr int kViews = 40;
constexpr int kScrollRows = 30;

// One instance shared by the component and the free functions below, so starting again also resets
// the flag for earlier waiters.
hotfix::SampleRun g_run;

class WidgetsSample : public engine::Component {
 public:
  void Start() override { StartRoutine(Run()); }

 private:
  // Whether a tap at `at` reaches `obj` or one of its children.
  static bool OnTop(const engine::SceneObject& obj, engine::Vector2 at) {
    // Walks from the object the raycast hit up through its parents, so a hit on a child counts
    // too; no hit gives false.
    auto hit = engine::ui::EventSystem::current().Raycast(at).gameObject;
    for (auto t = hit.alive() ? hit->transform() : engine::Ref<engine::Transform>(); t.alive(); t = t->parent())
      if (t->gameObject().Get().get() == &obj) return true;
    return false;
  }

  template <class T>
  engine::Ref<T> Part(const engine::Ref<engine::SceneObject>& root, const char* path) {
    // A missing path gives an empty reference, so Run can test all the parts in one check.
    auto t = root->transform()->Find(path);
    return t ? t->gameObject()->GetComponent<T>() : engine::Ref<T>();
  }

  engine::Routine Run() {
    auto templ = ResourceManager::Load<engine::Template>(kTemplate);
    if (!templ) {
      engine::Log::Warning("WidgetsSample: no template " + std::string(kTemplate));
      // Set on failure too, or code waiting on Finished would never go on.
      g_run.finished = true;
      co_return;
    }
    root_ = engine::Instantiate(templ);
    auto group = Part<Ovix::UI::InfinityScrollGroup>(root_, "List/Content");
    auto grid = Part<CircularList>(root_, "Grid");
    auto link = Part<Ovix::HyperlinkText>(root_, "Link");
    auto spline = Part<BezierSpline>(root_, "Spline");
    auto walker = root_->transform()->Find("Walker");
    auto item = root_->transform()->Find("ItemTemplate");
    if (!group || !grid || !link || !spline || !walker || !item) {
      engine::Log::Warning("WidgetsSample: the template lacks a part");
      g_run.finished = true;
      co_return;
    }

    // Keyed by view object: when a view is reused for another row, the new index replaces the old
    // one. The callback shares ownership, so the map lives as long as the callback does.
    auto shown = std::make_shared<std::map<const engine::SceneObject*, int>>();
    group->RegUpdateCallback<engine::ui::Text>(engine::Delegate<void(int, engine::Ref<engine::ui::Text>)>(
        [shown](int index, engine::Ref<engine::ui::Text> text) {
          text->set_text("Item " + std::to_string(index));
          (*shown)[text->gameObject().Get().get()] = index;
        }));
    group->Init(kViews, kItems, item->gameObject());

    auto rendered = std::make_shared<int>(0);
    grid->InitData(5, 1, [rendered](int, int, engine::Vector3) { ++*rendered; });
    grid->RefreshData(20, 1, true);

    auto target = std::make_shared<std::string>();
    link->onHrefClick().AddListener([target](std::string t) { *target = t; });

    co_await engine::WaitSeconds{1.5f};
    auto content = group->scrollRect->content();
    // Moves the content by 30 cell heights: with cells 50 high, y becomes 1500.
    content->SetAnchoredPosition({0, static_cast<float>(kScrollRows) * group->cellSize.y});
    co_await engine::NextFrame{};
    co_await engine::WaitSeconds{1.5f};

    // Starting values that a recorded index replaces; if no active view has one, the log shows
    // them unchanged.
    int lo = std::numeric_limits<int>::max(), hi = -1, active = 0;
    for (const auto& view : group->children()) {
      auto o = view->gameObject();
      if (!o->activeSelf()) continue;
      ++active;
      auto it = shown->find(o.Get().get());
      if (it == shown->end()) continue;
      lo = std::min(lo, it->second);
      hi = std::max(hi, it->second);
    }
    engine::Log::Info(fmt::format("WidgetsSample: list shows items {} to {} of {} in {} views, {} active", lo, hi, kItems,
                                  group->displayItemCount(), active));
    if (!group->children().empty()) {
      auto first = group->children().front()->gameObject()->GetComponent<engine::ui::Text>();
      engine::Log::Info(fmt::format("WidgetsSample: {} outline vertices {}", first->text(), first->mesh().vertices.size()));
    }

    if (!link->hrefInfos().empty() && !link->hrefInfos()[0].boxes.empty()) {
      const auto& box = link->hrefInfos()[0].boxes[0];
      // The tap point is the centre of the link's first box: x 10 and width 40 give 30, before the
      // change to world space.
      auto p = link->rectTransform()->TransformPoint({box.x + box.width / 2, box.y + box.height / 2, 0});
      const engine::Vector2 at{p.x, p.y};
      // The account interface runs at the same time, drawn over this template: a tap on its
      // cover would close the panel the account road is filling in. Tap once the link itself
      // is what the tap reaches (the bound only keeps a link covered for good from hanging).
      const double giveUp = engine::Time::realtimeSinceStartupAsDouble() + 45;
      engine::WaitUntil uncovered([link, at, giveUp] {
        return !link.alive() || OnTop(*link->gameObject(), at) || engine::Time::realtimeSinceStartupAsDouble() > giveUp;
      });
      co_await uncovered;
      // The wait also ends at the deadline or when the link is gone, so both conditions are tested
      // again before the tap.
      if (link.alive() && OnTop(*link->gameObject(), at)) engine::ui::UiDriver::ClickAt(at);
      else engine::Log::Info("WidgetsSample: link covered, not tapped");
    }
    engine::Log::Info("WidgetsSample: link target " + (target->empty() ? std::string("none") : *target));

    // Eleven steps, one per frame: k from 0 to 10 gives the parameters 0.0, 0.1 and so on up to
    // 1.0.
    for (int k = 0; k <= 10; ++k) {
      walker->SetPosition(spline->GetPoint(static_cast<float>(k) / 10));
      co_await engine::NextFrame{};
    }
    const auto end = walker->position();
    engine::Log::Info(fmt::format("WidgetsSample: walker at {:.1f} {:.1f} {:.1f}, grid rendered {} cells", end.x, end.y, end.z, *rendered));
    engine::Destroy(root_);
    g_run.finished = true;
  }

  engine::Ref<engine::SceneObject> root_;
};

// The initialiser registers the type as a side effect, so no caller has to; the value itself
// carries nothing.
const bool kRegistered = [] {
  engine::ComponentTypes::Register<WidgetsSample>("WidgetsSample");
  return true;
}();

}  // namespace

void Start(engine::Component& host) {
  (void)kRegistered;
  g_run.Start<WidgetsSample>(host);
}

engine::WaitUntil Finished() { return g_run.Finished(); }

}  // namespace widgets_sample
