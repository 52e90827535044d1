// Widget costs against same-work baselines: the layered outline with one entry against the
// toolkit's four-way outline, one scrolled row of a long list against rebinding every view, and
// the hyperlink text's rebuild against a plain text of the drawn text.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "foundation/widgets/hyperlink_text.h"
#include "foundation/widgets/infinity_scroll.h"
#include "foundation/widgets/mesh_effects.h"

namespace {

using engine::Ref;
using engine::SceneObject;

// These run during static initialisation, before main. The && chain stops at the first call that
// returns false, so a later target is set only when the earlier calls returned true.
const bool kTargets = bench::SetTarget("OutLine", 1.2) && bench::SetTarget("ScrollRow", 0.3) && bench::SetTarget("HyperlinkRebuild", 1.5);

// Builds n quads side by side, each 10 wide and 20 high. Quad 3 spans x 30 to 40, and its corners
// run along y = 20 first, then back along y = 0.
engine::ui::VertexHelper Characters(int n) {
  engine::ui::VertexHelper vh;
  for (int i = 0; i < n; ++i) {
    engine::ui::UIVertex q[4];
    const float x = static_cast<float>(i) * 10;
    q[0].position = {x, 20, 0};
    q[1].position = {x + 10, 20, 0};
    q[2].position = {x + 10, 0, 0};
    q[3].position = {x, 0, 0};
    vh.AddUIVertexQuad(q);
  }
  return vh;
}

Ref<SceneObject> Canvas() {
  auto c = SceneObject::Create("Canvas", true);
  c->AddComponent<engine::ui::Canvas>();
  return c;
}

// The effect gets a single shadow entry, so one layer is measured against the toolkit's outline.
// The mesh is copied afresh in each iteration because ModifyMesh works in place and its output
// would otherwise be the next input. That copy is timed here and in the baseline alike, so it is
// part of both sides of the ratio.
void OutLine_Ours(benchmark::State& state) {
  engine::Engine::Reset();
  auto o = SceneObject::Create("Label", true);
  o->AddComponent<engine::ui::Text>()->set_fontSize(20);
  auto effect = o->AddComponent<Ovix::UI::OutLineOvix>();
  effect->shadowPosList = {{0, 0}};
  const auto input = Characters(100);
  engine::ui::VertexHelper vh;
  for (auto _ : state) {
    vh = input;
    effect->ModifyMesh(vh);
    benchmark::DoNotOptimize(vh.currentVertCount());
  }
  engine::Engine::Reset();
}

void OutLine_Baseline(benchmark::State& state) {
  engine::Engine::Reset();
  auto o = SceneObject::Create("Label", true);
  o->AddComponent<engine::ui::Text>()->set_fontSize(20);
  auto effect = o->AddComponent<engine::ui::Outline>();
  const auto input = Characters(100);
  engine::ui::VertexHelper vh;
  for (auto _ : state) {
    vh = input;
    effect->ModifyMesh(vh);
    benchmark::DoNotOptimize(vh.currentVertCount());
  }
  engine::Engine::Reset();
}

// Every mesh effect on a warm pool and a warm buffer: heap allocations per step.
template <class Effect>
void EffectAllocations(benchmark::State& state) {
  engine::Engine::Reset();
  auto o = SceneObject::Create("Label", true);
  o->AddComponent<engine::ui::Text>()->set_fontSize(20);
  auto effect = o->AddComponent<Effect>();
  const auto input = Characters(10);
  engine::ui::VertexHelper vh = input;
  effect->ModifyMesh(vh);  // warms the pool and the buffer
  {
    // Proves that the counter sees a plain heap allocation. Without this check a counter that is
    // not hooked up would report zero allocations per step, which looks like a perfect result.
    const long long before = bench::Allocations();
    auto probe = std::make_unique<int>(1);
    benchmark::DoNotOptimize(probe.get());
    if (bench::Allocations() == before) state.SkipWithError("allocations are not counted");
  }
  long long allocations = 0;
  for (auto _ : state) {
    // Refilled in place rather than assigned from the input, so the helper that was warmed above
    // stays in use. The counter is read only after the refill, which keeps allocations made here
    // out of the result.
    vh.Clear();
    for (const auto& v : input.mesh().vertices) vh.AddVert(v);
    const auto& idx = input.mesh().indices;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) vh.AddTriangle(idx[i], idx[i + 1], idx[i + 2]);
    const long long before = bench::Allocations();
    effect->ModifyMesh(vh);
    allocations += bench::Allocations() - before;
  }
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  engine::Engine::Reset();
}

class Bound : public engine::Component {
 public:
  // Stays -1 until the bind callback has run for this view.
  int index = -1;
};

struct ListScene {
  Ref<SceneObject> content;
  Ovix::UI::InfinityScrollGroup* group = nullptr;
  // The list calls this through RegUpdateCallback and the baseline calls it directly, so both pay
  // for the same binding work.
  engine::Delegate<void(int, Ref<Bound>)> bind{[](int i, Ref<Bound> b) { b->index = i; }};

  // Content stays inactive until the group has its scroll rect, so the group is never active
  // without one. The cell template is likewise deactivated before Init receives it. The closing
  // 120 ticks give the list two seconds of engine time to settle before a benchmark starts timing.
  ListScene() {
    auto canvas = Canvas();
    auto scroll = SceneObject::Create("Scroll", true);
    scroll->transform()->SetParent(canvas->transform(), false);
    auto sr = scroll->AddComponent<ScrollRectOvix>();
    content = SceneObject::Create("Content", true);
    content->SetActive(false);
    content->transform()->SetParent(scroll->transform(), false);
    auto rt = content->transform().As<engine::RectTransform>();
    rt->SetSizeDelta({100, 0});
    sr->set_content(rt);
    group = content->AddComponent<Ovix::UI::InfinityScrollGroup>().Get().get();
    group->scrollRect = sr;
    content->SetActive(true);
    auto templ = SceneObject::Create("Cell", true);
    templ->AddComponent<Bound>();
    templ->SetActive(false);
    group->RegUpdateCallback<Bound>(bind);
    group->Init(40, 100000, templ);
    for (int i = 0; i < 120; ++i) engine::Engine::Get().Tick(1.0f / 60);
  }
};

// One row scrolled (the moved view rebound, a placing pass started) per iteration.
void ScrollRow_Ours(benchmark::State& state) {
  engine::Engine::Reset();
  ListScene s;
  auto rt = s.content->transform().As<engine::RectTransform>();
  int row = 0;
  for (auto _ : state) {
    // Wraps from 99000 back to 1, so the baseline's highest index is 99000 + 39 = 99039, below the
    // 100000 given to Init. The largest offset, 9,900,000, is still a whole number that a float
    // holds exactly.
    row = row >= 99000 ? 1 : row + 1;
    rt->SetAnchoredPosition({0, 100.0f * static_cast<float>(row)});
    // Called directly, with no Tick in the loop, so the rest of the engine's frame is not in the
    // measurement.
    s.group->Scroll({});
  }
  engine::Engine::Reset();
}

// Rebinding all 40 views through the same typed callback.
void ScrollRow_Baseline(benchmark::State& state) {
  engine::Engine::Reset();
  ListScene s;
  std::vector<Ref<Bound>> views;
  // The components are looked up once, outside the timed loop, so the baseline pays only for
  // naming and binding.
  for (const auto& v : s.group->children()) views.push_back(v->gameObject()->GetComponent<Bound>());
  int row = 0;
  for (auto _ : state) {
    row = row >= 99000 ? 1 : row + 1;
    for (size_t p = 0; p < views.size(); ++p) {
      // View p shows item p + row: at row 5 the third view becomes Item_(7).
      views[p]->gameObject()->set_name("Item_(" + std::to_string(static_cast<int>(p) + row) + ")");
      s.bind(static_cast<int>(p) + row, views[p]);
    }
  }
  engine::Engine::Reset();
}

// Continuous scrolling: one row a frame, the frame's whole update (scroll step, placing steps,
// size step) included; the frame is 16.7 ms.
void ScrollFrame(benchmark::State& state) {
  engine::Engine::Reset();
  ListScene s;
  auto rt = s.content->transform().As<engine::RectTransform>();
  auto& eng = engine::Engine::Get();
  int row = 0;
  for (auto _ : state) {
    row = row >= 99000 ? 1 : row + 1;
    rt->SetAnchoredPosition({0, 100.0f * static_cast<float>(row)});
    // Scroll is not called here; moving the content and ticking the engine is all that drives the
    // list.
    eng.Tick(1.0f / 60);
  }
  engine::Engine::Reset();
}

// Returns the tagged text and stores in drawn what remains visible once the tags are gone. With
// 2000 characters and 20 links each piece is 100 long: 92 letters and the 8 of "linkword". chars /
// links must be at least 8, or the filler length goes negative and wraps to a huge size.
std::string LinkText(int chars, int links, std::string* drawn) {
  std::string raw;
  drawn->clear();
  const int piece = chars / links;
  for (int l = 0; l < links; ++l) {
    std::string plain(static_cast<size_t>(piece - 8), 'a');
    raw += plain + "<a href=https://x.example/" + std::to_string(l) + ">linkword</a>";
    *drawn += plain + "linkword";
  }
  return raw;
}

// Sets the text and rebuilds directly, without ticking the engine, so the loop times the text
// component alone. The same scene serves both text classes, and reading the vertex count keeps the
// result in use.
template <class T>
void Rebuild(benchmark::State& state, const std::string& text) {
  engine::Engine::Reset();
  auto canvas = Canvas();
  auto o = SceneObject::Create("Label", true);
  o->transform()->SetParent(canvas->transform(), false);
  o->transform().As<engine::RectTransform>()->SetSizeDelta({800, 4000});
  auto t = o->AddComponent<T>();
  t->set_fontSize(14);
  for (auto _ : state) {
    t->set_text(text);
    t->Rebuild();
    benchmark::DoNotOptimize(t->mesh().vertices.size());
  }
  engine::Engine::Reset();
}

void HyperlinkRebuild_Ours(benchmark::State& state) {
  std::string drawn;
  Rebuild<Ovix::HyperlinkText>(state, LinkText(2000, 20, &drawn));
}

void HyperlinkRebuild_Baseline(benchmark::State& state) {
  std::string drawn;
  // Only the drawn text is wanted here; the tagged string is discarded.
  LinkText(2000, 20, &drawn);
  Rebuild<engine::ui::Text>(state, drawn);
}

// 10,000 characters with 500 unterminated link tags (the frame is 16.7 ms), against a plain
// text drawing the same characters.
std::string Unterminated() {
  std::string raw;
  // Each round adds a 10-character opening tag and 10 letters, so 500 rounds give 10,000
  // characters. No closing tag ever follows.
  for (int i = 0; i < 500; ++i) raw += "<a href=x>" + std::string(10, 'y');
  return raw;
}
void Unterminated_Ours(benchmark::State& state) { Rebuild<Ovix::HyperlinkText>(state, Unterminated()); }
void Unterminated_Baseline(benchmark::State& state) { Rebuild<engine::ui::Text>(state, Unterminated()); }

BENCHMARK_TEMPLATE(EffectAllocations, Ovix::UI::OutLineOvix);
BENCHMARK_TEMPLATE(EffectAllocations, Ovix::UI::TextColor3Ovix);
BENCHMARK_TEMPLATE(EffectAllocations, Ovix::UI::TextColorOvix);
BENCHMARK_TEMPLATE(EffectAllocations, Ovix::UI::GradientAngle);
BENCHMARK_TEMPLATE(EffectAllocations, Ovix::UI::UIFlip);
BENCHMARK(OutLine_Ours)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(OutLine_Baseline)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ScrollRow_Ours)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ScrollRow_Baseline)->Repetitions(5)->ReportAggregatesOnly(true);
// ScrollFrame and the Unterminated pair have no entry in kTargets and run without repetitions, so
// they report plain times.
BENCHMARK(ScrollFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(HyperlinkRebuild_Ours)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HyperlinkRebuild_Baseline)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Unterminated_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Unterminated_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
