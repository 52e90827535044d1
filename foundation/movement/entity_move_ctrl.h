#pragma once
// The crowd-movement controller: once per frame it culls map areas and their buildings against
// a view rectangle, culls dots every fifth frame, and moves the movers (pushed by each other,
// slid along or stopped by buildings), all as jobs between `OnUpdate` and `OnFinish`.
//
// Geometry is on the ground plane: a 2-vector (x, y) is the world (x, z); movers are written back
// at height 0. Shapes are held weakly: a dead one is never called and drops out at the next
// `OnUpdate`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/jobs/jobs.h"
#include "engine/jobs/transform_access.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "foundation/singleton.h"

class EntityMoveCtrl : public Ovix::OvixMono {
 public:
  using Vector2 = engine::Vector2;
  using Rect = engine::Rect;

  struct MoveData {
    bool is_hero = false;
    bool isstump = false;
    bool ignore = false;
    Vector2 pos;
    float radius1 = 0;
    float radius2 = 0;
    Vector2 offset;
    int thrust = 0;
  };

  struct BuildData {
    int area_idx = 0;
    bool is_obstruct = false;
    bool is_circle = false;
    Rect rect;
  };

  class IRectShape {
   public:
    virtual ~IRectShape() = default;
    virtual Rect ViewRect() const = 0;
  };
  class IBuildShape {
   public:
    virtual ~IBuildShape() = default;
    virtual void UpdateArea(int p_area_idx) = 0;
    virtual BuildData GetBuildData() const = 0;
  };
  class IAreaShape : public IRectShape {
   public:
    virtual const std::vector<std::shared_ptr<IBuildShape>>& GetBuilds() const = 0;
    virtual void OnGeometryReulstHandler(bool p_visible, std::span<const bool> p_builds_visible, int p_start_idx) = 0;
  };
  class IDotShape {
   public:
    virtual ~IDotShape() = default;
    virtual Vector2 PositionV2() const = 0;
    virtual int Mid() const = 0;
    virtual void OnGeometryReulstHandler(bool p_visible) = 0;
  };
  class IMoveShape {
   public:
    virtual ~IMoveShape() = default;
    virtual engine::Ref<engine::Transform> transform() const = 0;
    virtual int Mid() const = 0;
    virtual MoveData GetMoveData() const = 0;
    virtual void OnMoveReulstHandler(bool p_visible, bool changed, Vector2 p_pos) = 0;
  };

  // A weak hold on a shape; an engine object that implements it counts as dead once destroyed.
  template <class I>
  class Shape {
   public:
    Shape() = default;
    explicit Shape(const std::shared_ptr<I>& p) : ptr_(p), raw_(p.get()) {
      // The cast shares the shape's own count, so pinning the shape pins the object too.
      if (auto o = std::dynamic_pointer_cast<engine::Object>(p)) object_ = o.get();
    }
    [[gnu::always_inline]] std::shared_ptr<I> Lock() const {
      auto p = ptr_.lock();
      if (p && object_ && object_->IsDestroyed()) return nullptr;
      return p;
    }
    const I* raw() const { return raw_; }
    // A cache hint for walks over many shapes (the object and, when made together, its count,
    // which a Lock writes).
    [[gnu::always_inline]] void Prefetch() const {
      const char* p = reinterpret_cast<const char*>(raw_);
      __builtin_prefetch(p - 8, 1);  // the counts, just before an object made by make_shared
      __builtin_prefetch(p + 56);
    }
    // The same as !Lock(), without pinning the shape (the object is there while the count is).
    bool Dead() const { return ptr_.expired() || (object_ && object_->IsDestroyed()); }

   private:
    std::weak_ptr<I> ptr_;
    const I* raw_ = nullptr;
    const engine::Object* object_ = nullptr;  // the same object, when it is an engine object
  };

  // ---- the five jobs ----
  struct AreaJob {
    engine::jobs::NativeArray<Rect> area_arr;
    Rect view_rect;
    engine::jobs::NativeArray<bool> result_arr;
    void Execute(int i);
  };
  struct BuildJob {
    engine::jobs::NativeArray<BuildData> build_arr;
    engine::jobs::NativeArray<bool> area_result_arr;
    Rect view_rect;
    engine::jobs::NativeArray<bool> result_arr;
    void Execute(int i);
  };
  struct DotJob {
    engine::jobs::NativeArray<Vector2> dot_arr;
    Rect view_rect;
    engine::jobs::NativeArray<bool> result_arr;
    void Execute(int i);
  };
  // Candidates for the push scan: non-hero movers bucketed by target on a uniform grid.
  struct PushGrid {
    bool enabled = false;  // false: the plain scan over every mover
    double origin_x = 0, origin_y = 0, cell = 1;
    double inv_cell = 1;  // 1 / cell: the build and the scan place a target by the same product
    int nx = 0, ny = 0;
    engine::jobs::NativeArray<int> cell_start;  // nx * ny + 1 offsets into cell_items
    engine::jobs::NativeArray<int> cell_items;  // mover indices, ascending within a cell
    engine::jobs::NativeArray<int> heroes;      // hero indices (not ignored), ascending
    int hero_count = 0;
  };
  // Candidates for the obstacle scan: blocking buildings bucketed by the box they can reach.
  struct BuildGrid {
    bool enabled = false;  // false: every building is scanned
    double origin_x = 0, origin_y = 0, cell = 1;
    int nx = 0, ny = 0;
    float extra = 0;  // how far past its step a mover's target can land (circle slides)
    double r2max = 0;  // max |radius2| over every mover: how far a circle reaches past its radius
    engine::jobs::NativeArray<int> cell_start;  // nx * ny + 1 offsets into cell_items
    engine::jobs::NativeArray<int> cell_items;  // building indices, ascending within a cell
    // The cells building `b` can reach (x0, x1, y0, y1), false for one that does not block.
    bool CellBox(const BuildData& b, int box[4]) const;
  };
  // Fills both grids' cells (index 0: the push grid, 1: the building grid) ahead of the move
  // job, which depends on it; their parameters were set on the main thread.
  struct GridJob {
    engine::jobs::NativeArray<MoveData> move_arr;
    engine::jobs::NativeArray<BuildData> build_arr;
    PushGrid grid;
    BuildGrid builds;
    engine::jobs::NativeArray<int> cell_of;  // scratch: each mover's push cell, or -1
    bool fill_push = false, fill_builds = false;
    void Execute(int i);
    void FillPushGrid();
    void FillBuildGrid();
  };
  struct MoveJob {
    engine::jobs::NativeArray<MoveData> move_arr;
    Rect view_rect;
    engine::jobs::NativeArray<BuildData> build_arr;
    float offset_value = 0.25f;
    Vector2 hero_pos;
    engine::jobs::NativeArray<bool> change_arr;
    engine::jobs::NativeArray<bool> visible_arr;
    engine::jobs::NativeArray<Vector2> result_arr;
    PushGrid grid;
    BuildGrid builds;
    void Execute(int i);
  };
  struct ResultJob {
    engine::jobs::NativeArray<Vector2> pos_result_arr;
    void Execute(int i, engine::jobs::TransformAccess& transform);
  };

  // The push sum for mover i over every other mover (the plain scan), and through the grid.
  static Vector2 PushScan(const MoveJob& job, int i, bool& pushed);
  static Vector2 PushGridScan(const MoveJob& job, int i, bool& pushed);
  // The whole step for mover i, written to the job's outputs.
  static void MoveStep(MoveJob& job, int i);

  // ---- rectangle tests ----
  static bool Overlaps(const Rect& a, const Rect& b) {
    return b.x + b.width > a.x && b.x < a.x + a.width && b.y + b.height > a.y && b.y < a.y + a.height;
  }
  static bool Contains(const Rect& a, Vector2 p) { return a.x <= p.x && p.x < a.x + a.width && a.y <= p.y && p.y < a.y + a.height; }

  // ---- the component ----
  static engine::Ref<EntityMoveCtrl> Instance() { return instance_; }

  void Awake() override;
  void OnDestroy() override;

  void Add(const std::shared_ptr<IAreaShape>& p_area);
  void OnAreaFinish(bool p_alone_mode, float p_offset_value, const std::shared_ptr<IMoveShape>& p_hero);
  void Add(const std::shared_ptr<IMoveShape>& p_shape);
  void Remove(const std::shared_ptr<IMoveShape>& p_shape);
  void Add(const std::shared_ptr<IDotShape>& p_dot);
  void Remove(const std::shared_ptr<IDotShape>& p_dot);
  void OnUpdate(Rect p_view_rect, engine::Vector3 p_hero_pos);
  void OnFinish();

  // Engine objects that implement a shape interface.
  template <class T>
    requires std::is_base_of_v<engine::Object, T>
  static auto AsShape(const engine::Ref<T>& r) {
    return r.Get();
  }

  // Test and benchmark switch: the plain push scan instead of the grid.
  bool use_push_grid = true;

  // ---- inspection ----
  int frame_index() const { return frame_index_; }
  int move_count() const { return move_count_; }
  int dot_count() const { return dot_count_; }
  int area_count() const { return area_count_; }
  float move_offset_value() const { return move_offset_value_; }
  const engine::jobs::NativeArray<Vector2>& pos_results() const { return pos_result_arr_; }
  const engine::jobs::NativeArray<bool>& changed_results() const { return changed_result_arr_; }

 private:
  static constexpr int DOT_GAP_ = 5;

  void UpdateMoveList();
  bool GatherMovers(bool stopAtDead);
  void UpdateDotList();
  // Set the grids' parameters and sizes; GridJob fills their cells.
  bool PlanPushGrid();
  bool PlanBuildGrid();
  void CompleteAll();
  void DisposeMoveArrays();
  void DisposeDotArrays();
  void DisposeAreaArrays();

  static inline engine::Ref<EntityMoveCtrl> instance_;

  engine::jobs::NativeArray<Rect> area_arr_;
  engine::jobs::NativeArray<bool> area_result_arr_;
  engine::jobs::NativeArray<BuildData> build_arr_;
  engine::jobs::NativeArray<bool> build_result_arr_;
  std::unique_ptr<bool[]> build_result_buildin_arr_;
  int build_total_ = 0;
  engine::jobs::NativeArray<bool> changed_result_arr_;
  engine::jobs::NativeArray<bool> visible_result_arr_;
  engine::jobs::NativeArray<Vector2> pos_result_arr_;
  engine::jobs::NativeArray<MoveData> move_arr_;
  engine::jobs::NativeArray<Vector2> dot_arr_;
  engine::jobs::NativeArray<bool> dot_result_arr_;
  engine::jobs::TransformAccessList move_tfarr_;
  float move_offset_value_ = 0.25f;
  bool alone_mode_ = false;
  int area_count_ = 0;
  std::vector<int> build_len_list_;
  std::vector<Shape<IAreaShape>> area_list_;
  int dot_count_ = 0;
  bool dot_list_changed_ = false;
  // Insertion-ordered maps by Mid: a removal closes its gap.
  std::vector<std::pair<int, Shape<IDotShape>>> dot_map_;
  std::unordered_map<int, size_t> dot_index_;
  std::vector<Shape<IDotShape>> dot_list_;
  std::vector<Shape<IDotShape>> add_dot_list_, remove_dot_list_;
  int move_count_ = 0;
  bool move_list_changed_ = false;
  std::vector<Shape<IMoveShape>> move_list_;
  std::vector<std::pair<int, Shape<IMoveShape>>> move_map_;
  std::unordered_map<int, size_t> move_index_;
  std::vector<Shape<IMoveShape>> add_move_list_, remove_move_list_;
  AreaJob area_job_;
  BuildJob build_job_;
  MoveJob move_job_;
  ResultJob result_job_;
  DotJob dot_job_;
  GridJob grid_job_;
  engine::jobs::JobHandle area_handler_, build_handler_, move_handler_, result_handler_, dot_handler_, grid_handler_;
  int frame_index_ = 0;
  // The push grid's scratch (each mover's cell), sized once per mover set.
  engine::jobs::NativeArray<int> grid_cell_of_;
  std::vector<MoveData> move_records_;  // the gather's buffer
  // What the push grid's parameters need, taken while the records are gathered.
  struct GatherStats {
    float maxR = 0, allR = 0;  // max |radius2| over ordinary movers, and over every mover
    bool finite = true, allFinite = true;
    double minx, miny, maxx, maxy;  // the ordinary movers' finite targets
    int heroes = 0;                 // heroes not ignored
    GatherStats();
    [[gnu::always_inline]] inline void Add(const MoveData& m);
  };
  GatherStats stats_;
  bool dots_pending_ = false;  // a dot pass was scheduled this frame
  unsigned arrays_gen_ = 0;    // bumped when area, mover or dot arrays are released
};

static_assert(std::is_trivially_copyable_v<EntityMoveCtrl::MoveData>);
static_assert(sizeof(EntityMoveCtrl::MoveData) == 32);
static_assert(offsetof(EntityMoveCtrl::MoveData, is_hero) == 0 && offsetof(EntityMoveCtrl::MoveData, isstump) == 1 &&
              offsetof(EntityMoveCtrl::MoveData, ignore) == 2 && offsetof(EntityMoveCtrl::MoveData, pos) == 4 &&
              offsetof(EntityMoveCtrl::MoveData, radius1) == 12 && offsetof(EntityMoveCtrl::MoveData, radius2) == 16 &&
              offsetof(EntityMoveCtrl::MoveData, offset) == 20 && offsetof(EntityMoveCtrl::MoveData, thrust) == 28);
static_assert(std::is_trivially_copyable_v<EntityMoveCtrl::BuildData>);
static_assert(sizeof(EntityMoveCtrl::BuildData) == 24);
static_assert(offsetof(EntityMoveCtrl::BuildData, area_idx) == 0 && offsetof(EntityMoveCtrl::BuildData, is_obstruct) == 4 &&
              offsetof(EntityMoveCtrl::BuildData, is_circle) == 5 && offsetof(EntityMoveCtrl::BuildData, rect) == 8);
