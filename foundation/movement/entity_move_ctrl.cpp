/*
 * Turns the registered shapes into flat arrays, runs jobs over them and hands the results back
 * through the shapes' handlers. Adding or removing a mover or dot only queues the change; OnUpdate
 * waits for earlier jobs, applies the queues, reads fresh records on the calling thread, sizes the
 * two lookup grids and schedules the jobs. OnFinish then waits for those jobs and delivers their
 * results by slot number, so the lists and the arrays must keep the same order. Areas join in
 * OnAreaFinish, which fixes how many building slots each one owns. Arrays may be replaced or
 * released only once the jobs using them are complete, and arrays_gen_ records each release.
 */
#include "foundation/movement/entity_move_ctrl.h"

#include <algorithm>
#include <cmath>
#include <limits>

using engine::Rect;
using engine::Vector2;

namespace {

template <class T>
void Dispose(engine::jobs::NativeArray<T>& a) {
  // The test lets the release paths run over arrays that were not allocated, such as the mover
  // arrays while there are no movers.
  if (a.IsCreated()) a.Dispose();
}

// Appends `shape` to an insertion-ordered set (identity).
template <class S>
void SetAdd(std::vector<S>& set, const S& shape) {
  for (const auto& s : set)
    if (s.raw() == shape.raw()) return;
  set.push_back(shape);
}
template <class S>
bool SetRemove(std::vector<S>& set, const void* raw) {
  // Matches by address rather than Mid, so a different shape with the same Mid stays queued.
  auto it = std::find_if(set.begin(), set.end(), [&](const S& s) { return s.raw() == raw; });
  if (it == set.end()) return false;
  set.erase(it);
  return true;
}

// Applies removals (by Mid, and dead entries) and then additions to an ordered map.
template <class I>
void ApplyPending(std::vector<std::pair<int, EntityMoveCtrl::Shape<I>>>& map, std::unordered_map<int, size_t>& index,
                  std::vector<EntityMoveCtrl::Shape<I>>& removals, std::vector<EntityMoveCtrl::Shape<I>>& additions) {
  // A removal whose shape has died can no longer give its Mid; its map entry still goes, because
  // the same pass drops dead entries.
  std::unordered_map<int, bool> gone;
  for (const auto& r : removals)
    if (auto p = r.Lock()) gone[p->Mid()] = true;
  // Removals are applied before additions, so a mover removed and added again between two updates
  // ends up present, at the end of the order.
  removals.clear();
  map.erase(std::remove_if(map.begin(), map.end(),
                           [&](const auto& e) { return gone.count(e.first) != 0 || !e.second.Lock(); }),
            map.end());
  // Erasing shifts the later entries down, so each position is renumbered. With Mids 7, 9 and 12,
  // removing 9 leaves 7 at 0 and 12 at 1.
  index.clear();
  for (size_t k = 0; k < map.size(); ++k) index[map[k].first] = k;
  for (const auto& a : additions) {
    auto p = a.Lock();
    if (!p) continue;
    const int mid = p->Mid();
    if (index.count(mid)) continue;  // the first one stays
    index[mid] = map.size();
    map.emplace_back(mid, a);
  }
  additions.clear();
}

// Walking thousands of shapes, each Lock is an atomic step on a block of its own: asking for
// the shapes a few places ahead lets their cache misses overlap. (Always inlined: a function
// that only prefetches counts as having no effect, and a call to it that is not inlined early
// is dropped.)
template <class S>
[[gnu::always_inline]] inline void Prefetch(const std::vector<S>& list, size_t i) {
  constexpr size_t kAhead = 32;
  if (i + kAhead < list.size()) list[i + kAhead].Prefetch();
}

}  // namespace

void EntityMoveCtrl::Awake() {
  instance_ = engine::RefTo(this);
  move_list_changed_ = false;
  area_list_.clear();
  move_list_.clear();
  move_map_.clear();
  move_index_.clear();
  dot_list_.clear();
  dot_map_.clear();
  dot_index_.clear();
  add_dot_list_.clear();
  remove_dot_list_.clear();
  add_move_list_.clear();
  remove_move_list_.clear();
  move_offset_value_ = 0.25f;
  // Areas take part only from OnAreaFinish; until then their arrays are empty.
  area_arr_ = engine::jobs::NativeArray<Rect>(0);
  // Without alone mode, OnUpdate schedules the area and building jobs even before OnAreaFinish;
  // zero-length arrays give those jobs nothing to do.
  area_result_arr_ = engine::jobs::NativeArray<bool>(0);
  build_arr_ = engine::jobs::NativeArray<BuildData>(0);
  build_result_arr_ = engine::jobs::NativeArray<bool>(0);
}

// Waits for the jobs of the last scheduled pass. It has to run before the main thread rewrites,
// replaces or releases an array that a job may still be using.
void EntityMoveCtrl::CompleteAll() {
  area_handler_.Complete();
  build_handler_.Complete();
  grid_handler_.Complete();
  move_handler_.Complete();
  result_handler_.Complete();
  dot_handler_.Complete();
}

void EntityMoveCtrl::OnDestroy() {
  move_list_.clear();
  move_map_.clear();
  move_index_.clear();
  dot_list_.clear();
  dot_map_.clear();
  dot_index_.clear();
  // This can be reached from a result handler while the transform job is still running, so the
  // wait must come before the arrays are released.
  CompleteAll();
  DisposeAreaArrays();
  DisposeMoveArrays();
  DisposeDotArrays();
  // Jobs keep views of the arrays; drop them too.
  area_job_ = {};
  build_job_ = {};
  move_job_ = {};
  result_job_ = {};
  dot_job_ = {};
  grid_job_ = {};
}

void EntityMoveCtrl::DisposeAreaArrays() {
  // OnFinish compares this counter around each handler call; a change tells it that the spans it
  // is reading may point into released arrays.
  ++arrays_gen_;
  Dispose(area_arr_);
  Dispose(area_result_arr_);
  Dispose(build_arr_);
  Dispose(build_result_arr_);
  build_result_buildin_arr_.reset();
  build_total_ = 0;
}

// Releases everything sized by the mover set, along with the cells of both grids, which live
// inside move_job_. It does not wait for jobs itself; the callers have done so through
// CompleteAll.
void EntityMoveCtrl::DisposeMoveArrays() {
  ++arrays_gen_;
  Dispose(pos_result_arr_);
  Dispose(move_arr_);
  Dispose(visible_result_arr_);
  Dispose(changed_result_arr_);
  Dispose(move_job_.grid.cell_start);
  Dispose(move_job_.grid.cell_items);
  Dispose(move_job_.grid.heroes);
  Dispose(move_job_.builds.cell_start);
  Dispose(move_job_.builds.cell_items);
  Dispose(grid_cell_of_);
  move_tfarr_.Dispose();
}

void EntityMoveCtrl::DisposeDotArrays() {
  ++arrays_gen_;
  Dispose(dot_arr_);
  Dispose(dot_result_arr_);
}

// ---- areas ----

void EntityMoveCtrl::Add(const std::shared_ptr<IAreaShape>& p_area) { area_list_.emplace_back(p_area); }

// Freezes the area list into arrays. The buildings of all areas lie one after another in
// build_arr_, and build_len_list_ holds each area's share: lengths 3, 0 and 2 give a total of 5,
// with the third area starting at slot 3. OnUpdate and OnFinish walk the same lengths to find an
// area's slots.
void EntityMoveCtrl::OnAreaFinish(bool p_alone_mode, float p_offset_value, const std::shared_ptr<IMoveShape>& p_hero) {
  // A repeated call replaces the earlier arrays.
  CompleteAll();
  DisposeAreaArrays();
  alone_mode_ = p_alone_mode;
  move_offset_value_ = p_offset_value;
  area_count_ = static_cast<int>(area_list_.size());
  area_arr_ = engine::jobs::NativeArray<Rect>(area_count_);
  area_result_arr_ = engine::jobs::NativeArray<bool>(area_count_);
  build_len_list_.assign(static_cast<size_t>(area_count_), 0);
  int total = 0;
  for (int i = 0; i < area_count_; ++i) {
    auto area = area_list_[static_cast<size_t>(i)].Lock();
    // A dead area gets length 0, while a null building in a live area still takes a slot, which
    // keeps building b of an area at start + b.
    const int n = area ? static_cast<int>(area->GetBuilds().size()) : 0;
    build_len_list_[static_cast<size_t>(i)] = n;
    total += n;
  }
  build_total_ = total;
  build_arr_ = engine::jobs::NativeArray<BuildData>(total);
  for (int i = 0; i < area_count_; ++i)
    if (auto area = area_list_[static_cast<size_t>(i)].Lock())
      for (const auto& b : area->GetBuilds())
        if (b) b->UpdateArea(i);
  build_result_buildin_arr_ = std::make_unique<bool[]>(static_cast<size_t>(total));
  build_result_arr_ = engine::jobs::NativeArray<bool>(total);
  // The hero goes through the ordinary queue, so it takes part from the next OnUpdate.
  if (p_hero) Add(p_hero);
}

// ---- movers and dots ----

void EntityMoveCtrl::Add(const std::shared_ptr<IMoveShape>& p_shape) {
  if (!p_shape) return;
  SetAdd(add_move_list_, Shape<IMoveShape>(p_shape));
  // The change waits for OnUpdate because the jobs may still be using arrays sized for the present
  // set.
  move_list_changed_ = true;
}

void EntityMoveCtrl::Remove(const std::shared_ptr<IMoveShape>& p_shape) {
  if (!p_shape) return;
  // A shape already in the map needs a queued removal. One that is still waiting to be added is
  // just taken off the waiting list below, and one in neither place changes nothing.
  if (move_index_.count(p_shape->Mid())) {
    SetAdd(remove_move_list_, Shape<IMoveShape>(p_shape));
    move_list_changed_ = true;
  }
  SetRemove(add_move_list_, p_shape.get());
}

void EntityMoveCtrl::Add(const std::shared_ptr<IDotShape>& p_dot) {
  if (!p_dot || dot_index_.count(p_dot->Mid())) return;
  SetAdd(add_dot_list_, Shape<IDotShape>(p_dot));
  dot_list_changed_ = true;
}

void EntityMoveCtrl::Remove(const std::shared_ptr<IDotShape>& p_dot) {
  if (!p_dot || !dot_index_.count(p_dot->Mid())) return;
  SetAdd(remove_dot_list_, Shape<IDotShape>(p_dot));
  SetRemove(add_dot_list_, p_dot.get());
  dot_list_changed_ = true;
}

// Rebuilds the mover set so that slot i means the same mover in move_list_, the transform list and
// each per-mover array. Jobs must be complete before the call, and GatherMovers has to follow it,
// since the new record array holds no records yet.
void EntityMoveCtrl::UpdateMoveList() {
  DisposeMoveArrays();
  ApplyPending(move_map_, move_index_, remove_move_list_, add_move_list_);
  move_count_ = static_cast<int>(move_map_.size());
  move_list_.clear();
  // With no movers the arrays stay released; OnUpdate and OnFinish test move_count_ before
  // touching them.
  if (move_count_ == 0) return;
  std::vector<engine::Ref<engine::Transform>> transforms;
  transforms.reserve(move_map_.size());
  for (const auto& [mid, shape] : move_map_) {
    move_list_.push_back(shape);
    auto p = shape.Lock();
    // An empty reference fills the slot of a mover without a live shape, so that the later
    // transforms do not shift against move_list_.
    transforms.push_back(p ? p->transform() : engine::Ref<engine::Transform>());
  }
  move_tfarr_ = engine::jobs::TransformAccessList(transforms);
  pos_result_arr_ = engine::jobs::NativeArray<Vector2>(move_count_);
  move_arr_ = engine::jobs::NativeArray<MoveData>(move_count_);
  visible_result_arr_ = engine::jobs::NativeArray<bool>(move_count_);
  changed_result_arr_ = engine::jobs::NativeArray<bool>(move_count_);
  auto& g = move_job_.grid;
  g.cell_items = engine::jobs::NativeArray<int>(move_count_);
  g.heroes = engine::jobs::NativeArray<int>(move_count_);
  // The number of cells depends on how far the targets are spread, so PlanPushGrid allocates this
  // array when it knows the size.
  g.cell_start = engine::jobs::NativeArray<int>(0);
  grid_cell_of_ = engine::jobs::NativeArray<int>(move_count_);
}

// Reads every live mover's record into move_arr_ (a dead one keeps its last record), taking the
// push grid's statistics on the way; with `stopAtDead`, stops at the first dead one and returns
// false.
bool EntityMoveCtrl::GatherMovers(bool stopAtDead) {
  // Read into a plain buffer and copy once: the array's lines were last read by the workers.
  move_records_.resize(static_cast<size_t>(move_count_));
  // The statistics start afresh with each pass. If the pass stops at a dead mover they are
  // incomplete, but OnUpdate then rebuilds the set and gathers again.
  stats_ = GatherStats();
  for (size_t i = 0; i < move_records_.size(); ++i) {
    Prefetch(move_list_, i);
    if (auto p = move_list_[i].Lock())
      move_records_[i] = p->GetMoveData();
    else if (stopAtDead)
      return false;
    else
      move_records_[i] = move_arr_[static_cast<int>(i)];
    stats_.Add(move_records_[i]);
  }
  move_arr_.CopyFrom(move_records_.data(), move_count_);
  return true;
}

// Applies the queued changes and rebuilds the dot arrays. Positions are read here and not on each
// frame, so the culling job sees a dot where it stood at the last rebuild.
void EntityMoveCtrl::UpdateDotList() {
  dot_list_changed_ = false;
  DisposeDotArrays();
  ApplyPending(dot_map_, dot_index_, remove_dot_list_, add_dot_list_);
  dot_count_ = static_cast<int>(dot_map_.size());
  dot_list_.clear();
  if (dot_count_ == 0) return;
  dot_arr_ = engine::jobs::NativeArray<Vector2>(dot_count_);
  dot_result_arr_ = engine::jobs::NativeArray<bool>(dot_count_);
  for (int i = 0; i < dot_count_; ++i) {
    const auto& shape = dot_map_[static_cast<size_t>(i)].second;
    dot_list_.push_back(shape);
    if (auto p = shape.Lock()) dot_arr_.Set(i, p->PositionV2());
  }
}

// ---- the grids ----

EntityMoveCtrl::GatherStats::GatherStats()
    : minx(std::numeric_limits<double>::infinity()), miny(minx), maxx(-minx), maxy(-minx) {}

inline void EntityMoveCtrl::GatherStats::Add(const MoveData& m) {
  // Every mover's radius, for the building grid.
  allFinite = allFinite && std::isfinite(m.radius2);
  allR = std::max(allR, std::fabs(m.radius2));
  // Ignored movers and heroes count towards allR above but not towards maxR or the bounds, because
  // the push grid does not bucket them.
  if (m.ignore) return;
  if (m.is_hero) {
    ++heroes;
    return;
  }
  if (!std::isfinite(m.radius2)) finite = false;
  maxR = std::max(maxR, std::fabs(m.radius2));
  const Vector2 t = m.pos + m.offset;
  // A target that is not finite would spoil the bounds. FillPushGrid applies the same test and
  // gives such a mover no cell.
  if (!std::isfinite(t.x) || !std::isfinite(t.y)) return;
  minx = std::min(minx, static_cast<double>(t.x));
  maxx = std::max(maxx, static_cast<double>(t.x));
  miny = std::min(miny, static_cast<double>(t.y));
  maxy = std::max(maxy, static_cast<double>(t.y));
}

// Chooses the push grid's origin, cell size and dimensions from the gathered statistics and makes
// room for its cells. False leaves the grid disabled, which selects the plain scan. It also sets
// r2max for the building grid, before any early return, so it must run ahead of PlanBuildGrid even
// when the push grid is not used.
bool EntityMoveCtrl::PlanPushGrid() {
  auto& g = move_job_.grid;
  const GatherStats& st = stats_;
  g.enabled = false;
  g.hero_count = st.heroes;
  // Infinity stands for an unusable radius and makes PlanBuildGrid decline.
  move_job_.builds.r2max = st.allFinite ? static_cast<double>(st.allR) : std::numeric_limits<double>::infinity();
  // Wider than any contact distance between two ordinary movers, with room for rounding.
  double cell = 2.0 * static_cast<double>(st.maxR) * 1.001 + 1e-30;
  if (!st.finite || !std::isfinite(cell) || st.maxR <= 0 || !use_push_grid) return false;
  double minx = st.minx, miny = st.miny, maxx = st.maxx, maxy = st.maxy;
  // Without a finite target the bounds are still at their infinite starting values; zeroing them
  // gives a single empty cell.
  if (!(minx <= maxx)) minx = maxx = miny = maxy = 0;  // no target in the grid
  const double w = maxx - minx, h = maxy - miny;
  // Caps the number of cells at about four per mover, or 1024 for small crowds. For 100 movers the
  // limit is 1024 and side is 31. If the targets spread over 310 units, a cell is at least 10
  // wide, which gives at most 31 + 1 = 32 cells along an axis and 1024 in all.
  const double limit = std::max(1024.0, 4.0 * move_count_);
  const double side = std::floor(std::sqrt(limit)) - 1;
  cell = std::max(cell, std::max(w, h) / side);
  if (!std::isfinite(cell)) return false;
  g.origin_x = minx;
  g.origin_y = miny;
  g.cell = cell;
  g.inv_cell = 1.0 / cell;
  g.nx = static_cast<int>(std::floor(w / cell)) + 1;
  g.ny = static_cast<int>(std::floor(h / cell)) + 1;
  const size_t cells = static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny);
  // One slot more than the cells is needed, for the end of the last cell. An array that is long
  // enough is kept.
  if (g.cell_start.Length() < static_cast<int>(cells) + 1) {
    Dispose(g.cell_start);
    // Allocates twice the present need, so a crowd that spreads a little further next frame does
    // not force another allocation: 100 cells get 200 slots.
    g.cell_start = engine::jobs::NativeArray<int>(static_cast<int>(std::max<size_t>(cells + 1, 2 * cells)));
  }
  g.enabled = true;
  return true;
}

namespace {
// Edges are kept in double, so adding a width or radius to a float coordinate loses less to
// rounding.
struct Box {
  double x0, y0, x1, y1;
};
// A blocking building's reach: its rectangle, or its circle grown by the widest mover.
Box ReachOf(const EntityMoveCtrl::BuildData& b, double r2max) {
  // For a circle, rect.x and rect.y are the centre and rect.width is the radius.
  if (b.is_circle) {
    const double r = std::fabs(static_cast<double>(b.rect.width)) + r2max;
    return {b.rect.x - r, b.rect.y - r, b.rect.x + r, b.rect.y + r};
  }
  // The width or height may be negative, so the edges are sorted on return: x 5 with width -2
  // reaches from 3 to 5.
  const double ax = b.rect.x, bx = static_cast<double>(b.rect.x) + b.rect.width;
  const double ay = b.rect.y, by = static_cast<double>(b.rect.y) + b.rect.height;
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}
}  // namespace

// The entry count in PlanBuildGrid and both passes of FillBuildGrid go through this one function.
// They must agree exactly, because the planned count decides the length of cell_items.
bool EntityMoveCtrl::BuildGrid::CellBox(const BuildData& b, int box[4]) const {
  if (!b.is_obstruct) return false;
  const Box r = ReachOf(b, r2max);
  // With origin 10 and cell 4, a reach from 13 to 19 covers cells 0 to 2. Clamping keeps an edge
  // that rounds past the border inside the grid.
  box[0] = std::clamp(static_cast<int>(std::floor((r.x0 - origin_x) / cell)), 0, nx - 1);
  box[1] = std::clamp(static_cast<int>(std::floor((r.x1 - origin_x) / cell)), 0, nx - 1);
  box[2] = std::clamp(static_cast<int>(std::floor((r.y0 - origin_y) / cell)), 0, ny - 1);
  box[3] = std::clamp(static_cast<int>(std::floor((r.y1 - origin_y) / cell)), 0, ny - 1);
  return true;
}

// Sizes the building grid from the blocking buildings' reach and counts its entries in advance, so
// the job can fill the cells without allocating. When it returns false, the move job is left to
// scan every building.
bool EntityMoveCtrl::PlanBuildGrid() {
  auto& g = move_job_.builds;
  g.enabled = false;
  if (!use_push_grid) return false;
  const auto builds = build_arr_.AsReadOnlySpan();
  const int nb = static_cast<int>(builds.size());
  if (nb < 8) return false;  // scanning a few is as cheap
  const double r2max = g.r2max;  // set by PlanPushGrid, which runs first
  if (!std::isfinite(r2max)) return false;
  double wmax = 0, minx = std::numeric_limits<double>::infinity(), miny = minx, maxx = -minx, maxy = -minx, span = 0;
  int blocking = 0;
  for (const BuildData& b : builds) {
    if (!b.is_obstruct) continue;
    // A single blocking building with a non-finite rectangle turns the grid off, since it could
    // not be placed in cells.
    if (!std::isfinite(b.rect.x) || !std::isfinite(b.rect.y) || !std::isfinite(b.rect.width) || !std::isfinite(b.rect.height)) return false;
    if (b.is_circle) wmax = std::max(wmax, std::fabs(static_cast<double>(b.rect.width)));
    const Box r = ReachOf(b, r2max);
    minx = std::min(minx, r.x0);
    miny = std::min(miny, r.y0);
    maxx = std::max(maxx, r.x1);
    maxy = std::max(maxy, r.y1);
    // The widest reach becomes a lower bound for the cell size, so a building normally covers no
    // more than two cells along each axis and the entry count stays small.
    span = std::max(span, std::max(r.x1 - r.x0, r.y1 - r.y0));
    ++blocking;
  }
  if (blocking == 0) {
    // If nothing blocks, the grid is still enabled with one empty cell, so the move job has no
    // candidates to test.
    minx = miny = maxx = maxy = 0;
  }
  // With a widest circle radius of 3 and r2max of 0.5 this is 2 * 3.5 = 7.
  g.extra = static_cast<float>(2.0 * (wmax + r2max));
  // The sum was narrowed to float, so it can overflow to infinity even though its terms were
  // finite.
  if (!std::isfinite(g.extra)) return false;
  const double w = maxx - minx, h = maxy - miny;
  const double side = std::floor(std::sqrt(std::max(256.0, 4.0 * nb))) - 1;
  // The small constant keeps the divisor above zero when all reaches shrink to a point. The last
  // term limits the cells: 8 buildings give side 15, so at most 16 by 16.
  const double cell = std::max({span, 1e-3, std::max(w, h) / side});
  if (!std::isfinite(cell)) return false;
  g.origin_x = minx;
  g.origin_y = miny;
  g.cell = cell;
  g.nx = static_cast<int>(std::floor(w / cell)) + 1;
  g.ny = static_cast<int>(std::floor(h / cell)) + 1;
  const size_t cells = static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny);
  size_t entries = 0;
  int box[4];
  for (const BuildData& b : builds)
    if (g.CellBox(b, box)) entries += static_cast<size_t>(box[1] - box[0] + 1) * static_cast<size_t>(box[3] - box[2] + 1);
  if (g.cell_start.Length() < static_cast<int>(cells) + 1) {
    Dispose(g.cell_start);
    g.cell_start = engine::jobs::NativeArray<int>(static_cast<int>(cells + 1));
  }
  if (g.cell_items.Length() < static_cast<int>(entries)) {
    Dispose(g.cell_items);
    g.cell_items = engine::jobs::NativeArray<int>(static_cast<int>(std::max<size_t>(entries, 1)));
  }
  g.enabled = true;
  return true;
}

// The two fills write to separate arrays, so the two indices can run on different workers at once.
void EntityMoveCtrl::GridJob::Execute(int i) {
  if (i == 0 && fill_push) FillPushGrid();
  if (i == 1 && fill_builds) FillBuildGrid();
}

namespace {
// A job's own array, at least `need` long, for writing.
int* Room(engine::jobs::NativeArray<int>& a, size_t need) {
  const auto span = a.AsSpan();
  // The planning steps and the fills compute sizes separately; a mismatch stops here instead of
  // writing past the end.
  if (span.size() < need) throw std::logic_error("grid array shorter than planned");
  return span.data();
}
}  // namespace

// Counting sorts: a cell's count goes to its own slot, the running sums then give each cell's
// end, and placing the indices from the last one down leaves each slot at its cell's start
// with the indices ascending within a cell.
void EntityMoveCtrl::GridJob::FillPushGrid() {
  const auto movers = move_arr.AsReadOnlySpan();
  const int n = static_cast<int>(movers.size());
  const int nx = grid.nx, ny = grid.ny, cells = nx * ny;
  int* const starts = Room(grid.cell_start, static_cast<size_t>(cells) + 1);
  int* const items = Room(grid.cell_items, static_cast<size_t>(n));
  int* const heroes = Room(grid.heroes, static_cast<size_t>(n));
  int* const cellOf = Room(cell_of, static_cast<size_t>(n));
  // Only the planned cells are cleared, as the array may be longer than this frame needs.
  std::fill(starts, starts + cells, 0);
  const double ox = grid.origin_x, oy = grid.origin_y, inv = grid.inv_cell;
  int hero = 0;
  for (int j = 0; j < n; ++j) {
    const MoveData& m = movers[static_cast<size_t>(j)];
    int c = -1;
    if (!m.ignore) {
      if (m.is_hero) {
        // Walking j upwards leaves the hero indices ascending. The test matches the one in
        // GatherStats::Add, so the number written equals hero_count.
        heroes[hero++] = j;
      } else if (const Vector2 t = m.pos + m.offset; std::isfinite(t.x) && std::isfinite(t.y)) {
        // The origin is the least target, so the products are >= 0 and truncation is the floor.
        const int cx = std::min(static_cast<int>((static_cast<double>(t.x) - ox) * inv), nx - 1);
        // The greatest target sits on the far edge, where multiplying by the rounded inverse can
        // yield ny; the minimum puts it back in the last row.
        const int cy = std::min(static_cast<int>((static_cast<double>(t.y) - oy) * inv), ny - 1);
        c = cy * nx + cx;
        ++starts[c];
      }
    }
    // Remembering the cell spares the placing pass from computing it again and guarantees that
    // both passes agree.
    cellOf[j] = c;
  }
  // For counts 2, 0, 1 the running sums are 2, 2, 3, and the extra slot becomes 3. Placing three
  // movers from cells 0, 2, 0 turns the slots into 0, 2, 2, 3 and the items into 0, 2, 1. Cell c
  // then owns the items from starts[c] up to starts[c + 1], an empty range for cell 1.
  for (int c = 1; c < cells; ++c) starts[c] += starts[c - 1];
  starts[cells] = starts[cells - 1];
  for (int j = n - 1; j >= 0; --j)
    if (const int c = cellOf[j]; c >= 0) items[--starts[c]] = j;
}

// The same counting sort as for the push grid, except that a building is entered in each cell its
// box covers, so one index can appear in several cells.
void EntityMoveCtrl::GridJob::FillBuildGrid() {
  const auto all = build_arr.AsReadOnlySpan();
  const int nb = static_cast<int>(all.size());
  const int nx = builds.nx, cells = nx * builds.ny;
  int* const starts = Room(builds.cell_start, static_cast<size_t>(cells) + 1);
  std::fill(starts, starts + cells, 0);
  int box[4];
  for (int k = 0; k < nb; ++k) {
    if (!builds.CellBox(all[static_cast<size_t>(k)], box)) continue;
    for (int cy = box[2]; cy <= box[3]; ++cy)
      for (int cx = box[0]; cx <= box[1]; ++cx) ++starts[cy * nx + cx];
  }
  for (int c = 1; c < cells; ++c) starts[c] += starts[c - 1];
  starts[cells] = starts[cells - 1];
  // After the sums, the last slot holds the total number of entries, which is the length
  // PlanBuildGrid provided for.
  int* const items = Room(builds.cell_items, static_cast<size_t>(starts[cells]));
  for (int k = nb - 1; k >= 0; --k) {
    if (!builds.CellBox(all[static_cast<size_t>(k)], box)) continue;
    for (int cy = box[2]; cy <= box[3]; ++cy)
      for (int cx = box[0]; cx <= box[1]; ++cx) items[--starts[cy * nx + cx]] = k;
  }
}

// ---- the frame ----

void EntityMoveCtrl::OnUpdate(Rect p_view_rect, engine::Vector3 p_hero_pos) {
  // Nothing below may touch the arrays while an earlier pass is running, which is possible if
  // OnFinish was skipped or returned early.
  CompleteAll();
  frame_index_ += 1;

  // Dead movers and dots drop out as if removed. The movers' records are read in the same pass
  // that looks for dead ones; finding one, the set is rebuilt and read again.
  for (size_t i = 0; i < dot_list_.size(); ++i) {
    Prefetch(dot_list_, i);
    if (dot_list_[i].Dead()) {
      dot_list_changed_ = true;
      break;
    }
  }
  // The gather is skipped when a change is already queued, because the rebuild below would discard
  // its records.
  if (!move_list_changed_ && move_count_ > 0 && !GatherMovers(true)) move_list_changed_ = true;
  if (move_list_changed_) {
    move_list_changed_ = false;
    UpdateMoveList();
    // The set has just been purged of dead movers, so this pass does not stop: one that dies in
    // between keeps its slot and drops out at the next update.
    if (move_count_ > 0) GatherMovers(false);
  }

  if (dot_list_changed_) UpdateDotList();

  if (area_count_ > 0) {
    int k = 0;
    for (int i = 0; i < area_count_; ++i) {
      const int len = build_len_list_[static_cast<size_t>(i)];
      auto area = area_list_[static_cast<size_t>(i)].Lock();
      if (!area) {
        k += len;  // a dead area keeps its last records
        continue;
      }
      area_arr_.Set(i, area->ViewRect());
      const auto& builds = area->GetBuilds();
      // The slots were counted in OnAreaFinish. An area that has gained buildings must not write
      // into its neighbour's slots, and one that has lost some leaves its last slots with their
      // old records.
      const int have = std::min(len, static_cast<int>(builds.size()));
      for (int b = 0; b < have; ++b)
        if (builds[static_cast<size_t>(b)]) build_arr_.Set(k + b, builds[static_cast<size_t>(b)]->GetBuildData());
      k += len;
    }
  }

  if (move_count_ > 0) {
    // If neither grid is wanted, the move job receives an empty dependency and can start at once.
    grid_handler_ = {};
    grid_job_.fill_push = PlanPushGrid();
    grid_job_.fill_builds = PlanBuildGrid();
    if (grid_job_.fill_push || grid_job_.fill_builds) {
      grid_job_.move_arr = move_arr_;
      grid_job_.build_arr = build_arr_;
      // Copied after planning, because the plans may have replaced the cell arrays. The move job
      // gets the same arrays and reads them after grid_handler_.
      grid_job_.grid = move_job_.grid;
      grid_job_.builds = move_job_.builds;
      grid_job_.cell_of = grid_cell_of_;
      grid_handler_ = engine::jobs::Schedule(grid_job_, 2, 1);
    }
    move_job_.move_arr = move_arr_;
    move_job_.view_rect = p_view_rect;
    move_job_.build_arr = build_arr_;
    move_job_.offset_value = move_offset_value_;
    move_job_.hero_pos = {p_hero_pos.x, p_hero_pos.z};
    move_job_.change_arr = changed_result_arr_;
    move_job_.visible_arr = visible_result_arr_;
    move_job_.result_arr = pos_result_arr_;
    move_handler_ = engine::jobs::Schedule(move_job_, move_count_, 1, grid_handler_);
    result_job_.pos_result_arr = pos_result_arr_;
    // The transforms are written from pos_result_arr_, so this job has to wait for the move job.
    result_handler_ = engine::jobs::Schedule(result_job_, move_tfarr_, move_handler_);
  }

  // The culling jobs are wanted only in OnFinish: they go after the mover jobs, which wait for
  // the grids.
  dots_pending_ = false;
  // The counter is raised before this test, so with a count starting at 0 the first pass falls on
  // the fifth update, then the tenth.
  if (dot_count_ > 0 && frame_index_ % DOT_GAP_ == 0) {
    dot_job_.dot_arr = dot_arr_;
    dot_job_.view_rect = p_view_rect;
    dot_job_.result_arr = dot_result_arr_;
    dot_handler_ = engine::jobs::Schedule(dot_job_, dot_count_, 128);
    dots_pending_ = true;
  }
  // Alone mode skips only the visibility tests. The building records above are refreshed either
  // way, since the move job uses them as obstacles.
  if (!alone_mode_) {
    area_job_.area_arr = area_arr_;
    area_job_.view_rect = p_view_rect;
    area_job_.result_arr = area_result_arr_;
    area_handler_ = engine::jobs::Schedule(area_job_, area_arr_.Length(), 128);
    build_job_.build_arr = build_arr_;
    build_job_.area_result_arr = area_result_arr_;
    build_job_.view_rect = p_view_rect;
    build_job_.result_arr = build_result_arr_;
    // The building job reads the area results, hence the dependency on area_handler_.
    build_handler_ = engine::jobs::Schedule(build_job_, build_arr_.Length(), 128, area_handler_);
  }
}

void EntityMoveCtrl::OnFinish() {
  if (!alone_mode_) {
    build_handler_.Complete();
    area_handler_.Complete();
    // The handlers receive a view of this plain copy, covering all buildings, together with the
    // index where their own area begins.
    build_result_arr_.CopyTo(build_result_buildin_arr_.get());
    const std::span<const bool> visible(build_result_buildin_arr_.get(), static_cast<size_t>(build_total_));
    const auto areaVisible = area_result_arr_.AsReadOnlySpan();
    const unsigned gen = arrays_gen_;
    int start = 0;
    for (int i = 0; i < area_count_; ++i) {
      if (auto area = area_list_[static_cast<size_t>(i)].Lock()) {
        area->OnGeometryReulstHandler(areaVisible[static_cast<size_t>(i)], visible, start);
        if (arrays_gen_ != gen) return;  // the callback destroyed the controller
      }
      // Advances past a dead area as well, or the later areas would read the wrong building
      // results.
      start += build_len_list_[static_cast<size_t>(i)];
    }
  }
  // On frames without a dot pass the result array still holds older answers, so nothing is
  // delivered.
  if (dot_count_ > 0 && frame_index_ % DOT_GAP_ == 0 && dots_pending_) {
    dot_handler_.Complete();
    const auto visible = dot_result_arr_.AsReadOnlySpan();
    const unsigned gen = arrays_gen_;
    for (size_t i = 0; i < static_cast<size_t>(dot_count_); ++i) {
      Prefetch(dot_list_, i);
      if (auto d = dot_list_[i].Lock()) {
        d->OnGeometryReulstHandler(visible[i]);
        if (arrays_gen_ != gen) return;  // the callback destroyed the controller
      }
    }
  }
  if (move_count_ > 0) {
    // The results are delivered while the workers write the transforms: a handler that reads
    // or touches a mover's transform (or a child's, which reads its parents) completes the
    // transform job first, so it sees every mover already written back.
    move_handler_.Complete();
    const auto visible = visible_result_arr_.AsReadOnlySpan();
    const auto changed = changed_result_arr_.AsReadOnlySpan();
    const auto pos = pos_result_arr_.AsReadOnlySpan();
    const unsigned gen = arrays_gen_;
    for (size_t i = 0; i < static_cast<size_t>(move_count_); ++i) {
      Prefetch(move_list_, i);
      if (auto m = move_list_[i].Lock()) {
        m->OnMoveReulstHandler(visible[i], changed[i], pos[i]);
        if (arrays_gen_ != gen) return;  // the callback destroyed the controller
      }
    }
    // Makes sure the transforms are written back before the frame goes on, even if no handler
    // asked for them.
    result_handler_.Complete();
  }
}
