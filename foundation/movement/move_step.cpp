// The five jobs' steps, the push scans and the push grid.
#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/movement/entity_move_ctrl.h"

using engine::Vector2;

namespace {

// Squared length, so that distances can be compared without taking roots.
float Sqr(Vector2 v) { return v.x * v.x + v.y * v.y; }

// Square with half side r2 around q: q = (1, 1) and r2 = 0.5 give x and y from 0.5 to 1.5.
engine::Rect Box(Vector2 q, float r2) { return {q.x - r2, q.y - r2, 2 * r2, 2 * r2}; }

// Zero maps to -1, so a slide multiplied by this keeps its full length and never vanishes.
float Sgn(float v) { return v > 0 ? 1.0f : -1.0f; }

bool IsZero(Vector2 v) { return v.x == 0 && v.y == 0; }

// Mover j's push on mover i (target `t`): false when j does not push.
inline bool PushOf(const EntityMoveCtrl::MoveData& mi, Vector2 t, const EntityMoveCtrl::MoveData& mj, Vector2& push) {
  // Uses j's intended target from the input, not its result, so no mover depends on another having
  // been computed first.
  const Vector2 tj = mj.pos + mj.offset;
  const Vector2 d = t - tj;
  // A hero on either side switches the pair to radius1.
  const float r = (mi.is_hero || mj.is_hero) ? mi.radius1 + mj.radius1 : mi.radius2 + mj.radius2;
  const float dd = Sqr(d);
  // Mere contact does not push, and the negated form also rejects NaN.
  if (!(dd < r * r)) return false;
  // Pushes only when the targets are closer than the present positions. Two movers 1 apart that
  // both step by (0.5, 0) stay 1 apart and do not push.
  if (!(dd < Sqr(mj.pos - mi.pos))) return false;
  const float len = std::sqrt(Sqr(mj.offset));
  if (!(len > 0)) return false;
  // The arguments are x, y, so the angle is measured from the y axis; hence sine gives x and
  // cosine gives y below. Coinciding targets give angle 0, a push along +y.
  const float theta = std::atan2(d.x, d.y);
  // The push does not depend on the depth of overlap: an offset of (3, 4) with thrust 2 pushes by
  // 10.
  const float k = len * static_cast<float>(mj.thrust);
  push = {k * std::sin(theta), k * std::cos(theta)};
  return true;
}

// Adds mover j's push to `s`.
inline void PushFrom(const EntityMoveCtrl::MoveData& mi, Vector2 t, const EntityMoveCtrl::MoveData& mj, Vector2& s, bool& pushed) {
  Vector2 push;
  if (!PushOf(mi, t, mj, push)) return;
  s.x += push.x;
  s.y += push.y;
  pushed = true;
}

// Capacity of the candidate buffer in MoveStep; one building more makes the search give up and
// return -1.
constexpr int kMaxBuildCandidates = 64;

// Ascending, distinct indices of the buildings mover at `p` can reach with a step of `len`, or -1
// when they do not fit (or the grid cannot tell): then every building is scanned.
int BuildCandidates(const EntityMoveCtrl::BuildGrid& g, Vector2 p, float len, float r2, int* out) {
  if (!g.enabled) return -1;
  // Widens the reach by one percent, by a share of the coordinates' size and by a small constant,
  // to cover float rounding. At the origin, len 10, extra 1 and r2 0.5 give 11.616.
  const double reach = (static_cast<double>(len) + g.extra + std::fabs(static_cast<double>(r2))) * 1.01 +
                       (std::fabs(static_cast<double>(p.x)) + std::fabs(static_cast<double>(p.y))) * 1e-5 + 1e-3;
  if (!std::isfinite(reach) || !std::isfinite(p.x) || !std::isfinite(p.y)) return -1;
  const double x0 = std::floor((p.x - reach - g.origin_x) / g.cell), x1 = std::floor((p.x + reach - g.origin_x) / g.cell);
  const double y0 = std::floor((p.y - reach - g.origin_y) / g.cell), y1 = std::floor((p.y + reach - g.origin_y) / g.cell);
  // Clamped while still double, so a range far off the grid cannot overflow the int conversions
  // below.
  const double cx0 = std::max(0.0, x0), cx1 = std::min(static_cast<double>(g.nx - 1), x1);
  const double cy0 = std::max(0.0, y0), cy1 = std::min(static_cast<double>(g.ny - 1), y1);
  // Wholly off the grid means no obstacles at all, which is 0 and not the fallback -1.
  if (cx0 > cx1 || cy0 > cy1) return 0;
  // Keeps the number of cells within the 16 runs declared below.
  if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 16) return -1;
  const auto starts = g.cell_start.AsReadOnlySpan();
  const auto items = g.cell_items.AsReadOnlySpan();
  struct Run {
    const int* at;
    const int* end;
  };
  Run runs[16];
  int count = 0;
  for (int cy = static_cast<int>(cy0); cy <= static_cast<int>(cy1); ++cy)
    for (int cx = static_cast<int>(cx0); cx <= static_cast<int>(cx1); ++cx) {
      const size_t cell = static_cast<size_t>(cy) * static_cast<size_t>(g.nx) + static_cast<size_t>(cx);
      // A cell's items end where the next cell's begin, so cell_start needs one entry more than
      // there are cells.
      const int b = starts[cell], e = starts[cell + 1];
      if (b < e) runs[count++] = {items.data() + b, items.data() + e};
    }
  int n = 0, last = -1;
  for (;;) {
    // Repeatedly takes the smallest head of the runs, which requires each cell to list its
    // buildings in ascending order. MoveStep's outcome depends on the order of obstacles, so this
    // must match the full scan.
    int best = -1, pick = std::numeric_limits<int>::max();
    for (int r = 0; r < count; ++r)
      if (runs[r].at != runs[r].end && *runs[r].at < pick) {
        pick = *runs[r].at;
        best = r;
      }
    if (best < 0) break;
    ++runs[best].at;
    // A building that spans several cells occurs in several runs, and its copies come out one
    // after another: runs 2 5 and 2 7 give 2, 5, 7.
    if (pick == last) continue;
    if (n == kMaxBuildCandidates) return -1;
    out[n++] = last = pick;
  }
  return n;
}

}  // namespace

void EntityMoveCtrl::AreaJob::Execute(int i) { result_arr.Set(i, Overlaps(view_rect, area_arr[i])); }

void EntityMoveCtrl::BuildJob::Execute(int i) {
  const BuildData b = build_arr[i];
  // The range check comes first so that a bad index is never used to read. The area flags must be
  // finished before this job runs.
  const bool areaVisible = b.area_idx >= 0 && b.area_idx < area_result_arr.Length() && area_result_arr[b.area_idx];
  result_arr.Set(i, areaVisible && Overlaps(view_rect, b.rect));
}

void EntityMoveCtrl::DotJob::Execute(int i) { result_arr.Set(i, Contains(view_rect, dot_arr[i])); }

void EntityMoveCtrl::ResultJob::Execute(int i, engine::jobs::TransformAccess& transform) {
  const Vector2 p = pos_result_arr[i];
  transform.SetPosition({p.x, 0, p.y});
}

void EntityMoveCtrl::MoveJob::Execute(int i) { MoveStep(*this, i); }

// Starts from the mover's own offset and adds pushes in ascending index; the grid scan has to
// reproduce this order to get the same float sum.
Vector2 EntityMoveCtrl::PushScan(const MoveJob& job, int i, bool& pushed) {
  const auto movers = job.move_arr.AsReadOnlySpan();
  const MoveData& mi = movers[static_cast<size_t>(i)];
  Vector2 s = mi.offset;
  const Vector2 t = mi.pos + mi.offset;
  for (size_t j = 0; j < movers.size(); ++j) {
    // Stumps are not skipped here: one with a nonzero offset still pushes others. The grid scan
    // has no ignore test, so its lists must already leave ignored movers out.
    if (j == static_cast<size_t>(i) || movers[j].ignore) continue;
    PushFrom(mi, t, movers[j], s, pushed);
  }
  return s;
}

Vector2 EntityMoveCtrl::PushGridScan(const MoveJob& job, int i, bool& pushed) {
  const PushGrid& g = job.grid;
  const auto movers = job.move_arr.AsReadOnlySpan();
  const MoveData& mi = movers[static_cast<size_t>(i)];
  // A hero meets everyone by radius1, so it scans all movers instead of relying on the nine cells.
  if (mi.is_hero) return PushScan(job, i, pushed);
  Vector2 s = mi.offset;
  const Vector2 t = mi.pos + mi.offset;
  const auto starts = g.cell_start.AsReadOnlySpan();
  const auto items = g.cell_items.AsReadOnlySpan();
  const auto heroes = g.heroes.AsReadOnlySpan().first(static_cast<size_t>(g.hero_count));

  // Up to nine cell runs and the heroes, merged in ascending mover index.
  struct Run {
    const int* at;
    const int* end;
  };
  Run runs[10];
  int count = 0;
  if (std::isfinite(t.x) && std::isfinite(t.y)) {
    const double fx = std::floor((static_cast<double>(t.x) - g.origin_x) * g.inv_cell);
    const double fy = std::floor((static_cast<double>(t.y) - g.origin_y) * g.inv_cell);
    // The block of three by three cells covers all ordinary pushers provided movers are filed by
    // target and a cell is no narrower than the largest sum of two radius2 values.
    for (double cy = fy - 1; cy <= fy + 1; ++cy) {
      if (cy < 0 || cy >= g.ny) continue;
      for (double cx = fx - 1; cx <= fx + 1; ++cx) {
        if (cx < 0 || cx >= g.nx) continue;
        const size_t cell = static_cast<size_t>(cy) * static_cast<size_t>(g.nx) + static_cast<size_t>(cx);
        const int b = starts[cell], e = starts[cell + 1];
        if (b < e) runs[count++] = {items.data() + b, items.data() + e};
      }
    }
  }
  // Heroes come from their own list wherever they stand. They must not be in the cells too, since
  // nothing here removes duplicates and they would push twice.
  if (!heroes.empty()) runs[count++] = {heroes.data(), heroes.data() + heroes.size()};
  // The candidates' records are scattered through the array (and, on a worker, were just
  // written by another thread): asking for them all first lets their misses overlap instead of
  // waiting for each behind the branches of the one before.
  for (int r = 0; r < count; ++r)
    for (const int* at = runs[r].at; at != runs[r].end; ++at) __builtin_prefetch(&movers[static_cast<size_t>(*at)]);

  // Each push depends only on the fixed target, so the candidates are tested in any order and
  // the pushes added in ascending mover index, as the plain scan adds them.
  struct Push {
    int j;
    Vector2 v;
  };
  constexpr int kMaxPushes = 64;
  Push found[kMaxPushes];
  int np = 0;
  bool overflow = false;
  for (int r = 0; r < count && !overflow; ++r)
    for (const int* at = runs[r].at; at != runs[r].end; ++at) {
      if (*at == i) continue;
      Vector2 v;
      if (!PushOf(mi, t, movers[static_cast<size_t>(*at)], v)) continue;
      // Nothing has been added to `s` yet and the runs' own cursors have not moved, so the merge
      // below can start from the beginning.
      if (np == kMaxPushes) {
        overflow = true;
        break;
      }
      found[np++] = {*at, v};
    }
  if (!overflow) {
    // Insertion sort suits this short list, which consists of a few stretches already in order.
    for (int a = 1; a < np; ++a)
      for (int b = a; b > 0 && found[b - 1].j > found[b].j; --b) std::swap(found[b - 1], found[b]);
    for (int a = 0; a < np; ++a) {
      s.x += found[a].v.x;
      s.y += found[a].v.y;
    }
    pushed = np > 0;
    return s;
  }
  // A pile too dense for the buffer: merge the runs in index order instead.
  for (;;) {
    int best = -1;
    int pick = std::numeric_limits<int>::max();
    for (int r = 0; r < count; ++r)
      if (runs[r].at != runs[r].end && *runs[r].at < pick) {
        pick = *runs[r].at;
        best = r;
      }
    if (best < 0) break;
    ++runs[best].at;
    if (pick == i) continue;
    PushFrom(mi, t, movers[static_cast<size_t>(pick)], s, pushed);
  }
  return s;
}

// Reads only the frame's input and writes only slot i of each output, so movers can be processed
// in any order and on any worker.
void EntityMoveCtrl::MoveStep(MoveJob& job, int i) {
  const auto movers = job.move_arr.AsReadOnlySpan();
  const MoveData& m = movers[static_cast<size_t>(i)];
  const Vector2 p = m.pos;

  // 1. Movers that stay.
  if (m.isstump || m.ignore) {
    job.change_arr.Set(i, false);
    job.result_arr.Set(i, p);
    job.visible_arr.Set(i, Contains(job.view_rect, p));
    return;
  }

  // 2. Pushing.
  bool pushed = false;
  Vector2 s = job.grid.enabled ? PushGridScan(job, i, pushed) : PushScan(job, i, pushed);
  // Scales the whole step, own offset included: offset (1, 0) plus push (1, 0) at 0.25 gives (0.5,
  // 0). Heroes keep the full sum.
  if (!m.is_hero && pushed) s = s * job.offset_value;

  // 3. Obstacles.
  if (!IsZero(s)) {
    const float r2 = m.radius2;
    // Taken once, before any correction, so that slides along walls keep the length of the
    // intended step.
    const float len = std::sqrt(Sqr(s));
    Vector2 t = p + s;
    const engine::Rect boxP = Box(p, r2);
    // These outlive a single pass, so a correction made in the first pass still counts in the
    // second.
    bool adjusted = false, choseX = false, choseY = false;
    int passes = 0;
    const auto builds = job.build_arr.AsReadOnlySpan();
    int candidates[kMaxBuildCandidates];
    const int ncand = BuildCandidates(job.builds, p, len, r2, candidates);
    const size_t scan = ncand < 0 ? builds.size() : static_cast<size_t>(ncand);
    for (;;) {
      bool endedEarly = false;
      for (size_t k = 0; k < scan; ++k) {
        const BuildData& b = builds[ncand < 0 ? k : static_cast<size_t>(candidates[k])];
        if (!b.is_obstruct) continue;
        const Vector2 mid{b.rect.x + 0.5f * b.rect.width, b.rect.y + 0.5f * b.rect.height};
        if (b.is_circle) {
          const Vector2 c{b.rect.x, b.rect.y};
          const float reach = b.rect.width + r2;
          // Blocks only a step that also gets nearer to `mid`, so a mover already within reach can
          // walk out.
          if (!(Sqr(t - c) < reach * reach && Sqr(t - mid) < Sqr(p - mid))) continue;
          endedEarly = true;
          // A circle met after an earlier correction stops the mover instead of turning it again.
          if (adjusted) {
            s = {0, 0};
            break;
          }
          const Vector2 fromC = p - c, toC = t - c;
          const float alpha = std::atan2(fromC.x, fromC.y);
          const float beta = std::atan2(toC.x, toC.y);
          // Wraps the difference into -180 to 180 degrees so its sign tells the shorter way round:
          // bearings 170 and -170 differ by 340, which becomes -20.
          float delta = alpha * 57.29578f - beta * 57.29578f;
          delta = delta - std::floor(delta / 360.0f) * 360.0f;
          delta = std::clamp(delta, 0.0f, 360.0f);
          if (delta > 180.0f) delta -= 360.0f;
          // Angle whose chord on a circle of radius `reach` is as long as the step: len equal to
          // reach gives 60 degrees. The cap keeps asin within its domain when the step exceeds the
          // diameter.
          const float gamma = 2.0f * std::asin(std::min(0.5f * len / reach, 1.0f));
          const float bearing = delta > 0 ? alpha - gamma : alpha + gamma;
          t = c + Vector2{std::sin(bearing), std::cos(bearing)} * reach;
          s = t - p;
          break;
        }
        // A mover already overlapping the building is held back only if the step brings it closer
        // to the centre, so it can get out.
        if (!(Overlaps(b.rect, Box(t, r2)) && (!Overlaps(b.rect, boxP) || Sqr(t - mid) < Sqr(p - mid)))) continue;
        // Tries the y part alone: if that is blocked too, the mover slides along x, otherwise
        // along y.
        if (Overlaps(b.rect, Box({p.x, t.y}, r2))) {
          s = {len * Sgn(s.x), 0};
          choseX = true;
          // Having been turned both ways means a corner, and the mover stops.
          if (choseY) {
            s = {0, 0};
            endedEarly = true;
            break;
          }
        } else {
          s = {0, len * Sgn(s.y)};
          choseY = true;
          if (choseX) {
            s = {0, 0};
            endedEarly = true;
            break;
          }
        }
        // The buildings that follow are tested against the corrected target.
        t = p + s;
        adjusted = true;
      }
      if (!endedEarly && !adjusted) break;
      if (IsZero(s)) break;
      // At most two passes: the second checks the corrected step against buildings that the first
      // had already gone past.
      if (++passes == 2) break;
      // The circle branch does not set this itself, so it is recorded here for the second pass.
      adjusted = true;
    }
  }

  // 4. Result.
  const Vector2 result = p + s;
  // A mover stopped by obstacles has a step of exactly zero and reports no change, like one that
  // never meant to move.
  job.change_arr.Set(i, !IsZero(s));
  job.result_arr.Set(i, result);
  job.visible_arr.Set(i, Contains(job.view_rect, result));
}
