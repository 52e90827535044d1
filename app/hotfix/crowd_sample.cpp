/*
 * Sends a crowd of pooled movers through EntityMoveCtrl for a fixed number of frames and logs a
 * summary. Start gives the controller its areas with buildings, a hero, the movers and the dots.
 * Update then passes it the view around the hero and LateUpdate closes the round; results arrive
 * through the handlers of the shapes. The last round returns the movers to their pool and sets the
 * finished flag of g_run, the state shared with the two public functions.
 */
#include "app/hotfix/crowd_sample.h"

#include <memory>
#include <string>
#include <vector>

#include "app/hotfix/sample_run.h"
#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/movement/entity_move_ctrl.h"
#include "foundation/pools/scene_object_pool.h"
#include "foundation/random/weight_random.h"
#include "foundation/random/x_random.h"
#include "shell/resources/resource_manager.h"

namespace crowd_sample {
namespace {

// Movers are created, released and looked up in the pool under this one path, so these places have
// to agree on it.
constexpr const char* kMoverPath = "crowd/Mover";
constexpr int kMovers = 200;
constexpr int kFrames = 120;

hotfix::SampleRun g_run;

using MoveData = EntityMoveCtrl::MoveData;
using engine::Vector2;

// Component and controller shape in one. The controller reads the state through GetMoveData and
// reports a position back, which is stored so that the next round starts from it.
class CrowdMover : public engine::Component, public EntityMoveCtrl::IMoveShape {
 public:
  float radius = 0.5f;
  int mid = 0;
  MoveData data;
  int moves = 0;

  engine::Ref<engine::Transform> transform() const override { return Component::transform(); }
  int Mid() const override { return mid; }
  // Returns a copy, so the mover's own state changes only through its fields and the result
  // handler.
  MoveData GetMoveData() const override { return data; }
  void OnMoveReulstHandler(bool, bool changed, Vector2 p_pos) override {
    data.pos = p_pos;
    // Finish counts a mover as moved when at least one result was flagged as changed.
    if (changed) ++moves;
  }
};

class Building : public EntityMoveCtrl::IBuildShape {
 public:
  explicit Building(EntityMoveCtrl::BuildData d) : data(d) {}
  void UpdateArea(int p_area_idx) override { data.area_idx = p_area_idx; }
  EntityMoveCtrl::BuildData GetBuildData() const override { return data; }
  EntityMoveCtrl::BuildData data;
};

class Area : public EntityMoveCtrl::IAreaShape {
 public:
  explicit Area(engine::Rect r) : rect(r) {}
  engine::Rect ViewRect() const override { return rect; }
  // Hands out a reference to the member, so the area must live as long as the list is in use.
  const std::vector<std::shared_ptr<EntityMoveCtrl::IBuildShape>>& GetBuilds() const override { return builds; }
  void OnGeometryReulstHandler(bool p_visible, std::span<const bool>, int) override { visible = p_visible; }
  engine::Rect rect;
  std::vector<std::shared_ptr<EntityMoveCtrl::IBuildShape>> builds;
  bool visible = false;
};

class Dot : public EntityMoveCtrl::IDotShape {
 public:
  Dot(int mid, Vector2 p) : mid_(mid), pos_(p) {}
  Vector2 PositionV2() const override { return pos_; }
  int Mid() const override { return mid_; }
  // Adds 1 or 0, so seen counts the reports in which the dot was visible.
  void OnGeometryReulstHandler(bool p_visible) override { seen += p_visible; }
  int mid_;
  Vector2 pos_;
  int seen = 0;
};

class CrowdSample : public engine::Component {
 public:
  void Start() override {
    // The seed is fixed and the generator is shared by all the placements below, so adding or
    // moving one draw shifts the later positions.
    XRandom rnd(16);
    Ovix::Util::WeightRandomCount kinds(2);
    kinds.Add(0, 6);  // walker
    kinds.Add(1, 3);  // runner
    kinds.Add(2, 1);  // stump
    ctrl_ = gameObject()->AddComponent<EntityMoveCtrl>();
    for (int a = 0; a < 4; ++a) {
      // Four squares of 50 units in a two by two grid: a = 3 gives a % 2 = 1 and a / 2 = 1, so
      // that area starts at 50, 50.
      auto area = std::make_shared<Area>(engine::Rect{static_cast<float>(a % 2) * 50, static_cast<float>(a / 2) * 50, 50, 50});
      for (int b = 0; b < 4; ++b) {
        const float x = area->rect.x + 5 + static_cast<float>(rnd.nextInt(40));
        const float y = area->rect.y + 5 + static_cast<float>(rnd.nextInt(40));
        // Odd b gives a circle, so each area gets two circles and two others, which differ in the
        // third shape value, 2 against 4.
        const bool circle = b % 2 == 1;
        area->builds.push_back(std::make_shared<Building>(EntityMoveCtrl::BuildData{0, true, circle, {x, y, circle ? 2.0f : 4.0f, 4}}));
      }
      areas_.push_back(area);
      ctrl_->Add(area);
    }
    hero_ = MakeMover(0, {50, 50}, {0.5f, 0.25f});
    // Must follow MakeMover, which sets radius1 from the component's own radius, and come before
    // the controller receives the hero.
    hero_->data.is_hero = true;
    hero_->data.radius1 = 1.5f;
    // The hero is handed over here instead of through Add, and it is not put in movers_, so the
    // counts in Finish leave it out.
    ctrl_->OnAreaFinish(false, 0.25f, std::shared_ptr<EntityMoveCtrl::IMoveShape>(hero_.Get()));
    for (int i = 1; i <= kMovers; ++i) {
      // The braces guarantee that x is drawn before y; as function arguments the order would be
      // open.
      Vector2 pos{static_cast<float>(rnd.nextDouble() * 100), static_cast<float>(rnd.nextDouble() * 100)};
      const int kind = kinds.GetRandom();
      Vector2 step{static_cast<float>(rnd.nextGaussian() * 0.2), static_cast<float>(rnd.nextGaussian() * 0.2)};
      // Kind 1 doubles the step, kind 2 is flagged as a stump below, and kind 0 keeps its values.
      if (kind == 1) step = step * 2.0f;
      auto mover = MakeMover(i, pos, step);
      mover->data.isstump = kind == 2;
      movers_.push_back(mover);
      ctrl_->Add(std::shared_ptr<EntityMoveCtrl::IMoveShape>(mover.Get()));
    }
    for (int d = 0; d < 50; ++d) {
      dots_.push_back(std::make_shared<Dot>(d, Vector2{static_cast<float>(rnd.nextInt(100)), static_cast<float>(rnd.nextInt(100))}));
      ctrl_->Add(dots_.back());
    }
  }

  void Update() override {
    if (frames_ >= kFrames || !ctrl_.alive()) return;
    auto hp = hero_.alive() ? hero_->data.pos : Vector2{};
    // A square of 60 units centred on the hero: at 50, 50 it starts at 20, 20. The second argument
    // places the plane's y on the scene's z axis.
    ctrl_->OnUpdate({hp.x - 30, hp.y - 30, 60, 60}, {hp.x, 0, hp.y});
  }

  void LateUpdate() override {
    if (frames_ >= kFrames || !ctrl_.alive()) return;
    // Closes the round that Update opened in the same frame. The frame counter changes only after
    // this, so both methods see the same value.
    ctrl_->OnFinish();
    if (++frames_ == kFrames) Finish();
  }

 private:
  // The component's radius, which a template can set, fills both radii of the data. A position of
  // 10, 20 in the plane is placed at 10, 0, 20 in the scene.
  engine::Ref<CrowdMover> MakeMover(int mid, Vector2 pos, Vector2 step) {
    auto obj = SceneObjectPool::Instantiate(kMoverPath);
    auto mover = obj->GetComponent<CrowdMover>();
    mover->mid = mid;
    mover->data.pos = pos;
    mover->data.offset = step;
    mover->data.radius1 = mover->radius;
    mover->data.radius2 = mover->radius;
    mover->data.thrust = 1;
    obj->transform()->SetPosition({pos.x, 0, pos.y});
    return mover;
  }

  void Finish() {
    int moved = 0, dotsSeen = 0, released = 0;
    for (const auto& m : movers_) {
      if (!m.alive()) continue;
      moved += m->moves > 0;
      // The mover leaves the controller before its object goes back to the pool, so the controller
      // is not left working on a released object.
      ctrl_->Remove(std::shared_ptr<EntityMoveCtrl::IMoveShape>(m.Get()));
      if (SceneObjectPool::Release(kMoverPath, m->gameObject())) ++released;
    }
    for (const auto& d : dots_) dotsSeen += d->seen > 0;
    // Read before UnloadUnused, while the log line asks HasPool after it. The summary can
    // therefore show resting objects and still say that the pool was emptied. A missing pool
    // counts as 0.
    const int resting = SceneObjectPool::Find(kMoverPath) ? SceneObjectPool::Find(kMoverPath)->countInactive() : 0;
    ResourceManager::UnloadUnused();
    engine::Log::Info("CrowdSample: " + std::to_string(frames_) + " frames, " + std::to_string(movers_.size()) + " movers, " +
                      std::to_string(released) + " released, " + std::to_string(resting) + " resting, pools " +
                      (SceneObjectPool::HasPool(kMoverPath) ? "kept" : "emptied") + "; " + std::to_string(moved) +
                      " moved, " + std::to_string(dotsSeen) + " dots seen");
    g_run.finished = true;
  }

  engine::Ref<EntityMoveCtrl> ctrl_;
  engine::Ref<CrowdMover> hero_;
  std::vector<engine::Ref<CrowdMover>> movers_;
  std::vector<std::shared_ptr<Area>> areas_;
  std::vector<std::shared_ptr<Dot>> dots_;
  int frames_ = 0;
};

// Initialising this constant registers the component, so a template can name CrowdMover and set
// its radius.
const bool kRegistered = [] {
  engine::ComponentTypes::Register<CrowdMover>("CrowdMover").Prop("radius", &CrowdMover::radius);
  return true;
}();

}  // namespace

void Start(engine::Component& host) {
  (void)kRegistered;
  g_run.Start<CrowdSample>(host);
}

// The flag behind this wait is set at the very end of Finish, after the summary has been logged.
engine::WaitUntil Finished() { return g_run.Finished(); }

}  // namespace crowd_sample
