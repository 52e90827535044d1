/*
 * Recycles a small window of cells over a larger data grid as its container scrolls. InitData
 * fixes the window and picks the container, RefreshData sets the data size and forces a redraw,
 * and Update then redraws once the container has moved far enough. A redraw turns the container
 * position into a first grid coordinate, walks the window from there, and maps every coordinate to
 * both a data index and a cell. Per-cell records decide whether a cell is rendered, merely told
 * its place, or left alone.
 */
#include "foundation/widgets/circular_list.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "foundation/math_ovix.h"

namespace {

// Floor to a 64-bit grid coordinate, saturating at the int range (NaN gives 0).
int64_t FloorSaturated(float v) {
  if (!(v == v)) return 0;
  double f = std::floor(static_cast<double>(v));
  // The limits are tested in double, which holds both int bounds exactly; converting an
  // out-of-range value to an integer would be undefined.
  if (f <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (f >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int64_t>(f);
}

// The % operator keeps the sign of the dividend, so -1 over 5 gives -1 and is lifted to 4. n must
// be positive, which the callers check first.
int64_t PositiveMod(int64_t v, int64_t n) {
  int64_t m = v % n;
  return m < 0 ? m + n : m;
}

int SaturateInt(int64_t v) {
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

}  // namespace

void CircularList::InitData(int cellcountX, int cellcountY, RenderCallback onRender) {
  if (cellcountX < 0 || cellcountY < 0)
    throw std::invalid_argument("CircularList cell counts must not be negative: " + std::to_string(cellcountX) + " x " + std::to_string(cellcountY));
  _onRender = std::move(onRender);
  if (_container) container_ = _container;
  else container_ = transform().As<engine::RectTransform>();
  cell_xcount = cellcountX;
  cell_ycount = cellcountY;
  const size_t n = static_cast<size_t>(cellcountX) * static_cast<size_t>(cellcountY);
  // -1 stands for no data yet, so a cell's first real index counts as a change.
  recordArr.assign(n, -1);
  recordPosArr.assign(n, 0);
  recordPosKnown.assign(n, true);
}

// Needs InitData first: without a container and cell counts nothing is resized or drawn. Only the
// scrolling axis is resized, and the counts must be stored before the redraw that reads them.
void CircularList::RefreshData(int x, int y, bool nosizedelta) {
  havedata = true;
  if (!nosizedelta) {
    if (auto c = container_.Get(); c && container_) {
      if (_rankType == RankType::Vertical)
        c->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, _cellSize.y * static_cast<float>(y));
      else
        c->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, _cellSize.x * static_cast<float>(x));
    }
  }
  data_xcount = x;
  data_ycount = y;
  UpdateRender(true);
}

void CircularList::Update() {
  if (havedata) UpdateRender(false);
}

engine::Vector2 CircularList::CurPos() const {
  auto c = container_.Get();
  return c && container_ ? c->anchoredPosition() : engine::Vector2{};
}

// Sets the position without flipping signs: column 3 reaches the left edge with x = -3, because
// FirstDataPos negates x. The redraw is left to the next update.
void CircularList::GoTo(int x, int y) {
  if (auto c = container_.Get(); c && container_) c->SetAnchoredPosition(GetPos(x, y));
}

CircularList::IntVector2 CircularList::GetNearstPos() const {
  const engine::Vector2 p = CurPos();
  return {Ovix::Util::MathOvix::RoundToInt(p.x / _cellSize.x), Ovix::Util::MathOvix::RoundToInt(p.y / _cellSize.y)};
}

// The container moves left to show later columns and up to show later rows, hence the minus on x
// alone. With 100-wide cells, x = -250 gives column 2. A looping axis starts one cell earlier, at
// 1, which may be negative; the other kind stops at 0.
CircularList::Grid CircularList::FirstDataPos(engine::Vector2 p) const {
  Grid g{FloorSaturated(-p.x / _cellSize.x), FloorSaturated(p.y / _cellSize.y)};
  g.x = _loopx ? g.x - 1 : std::max<int64_t>(g.x, 0);
  g.y = _loopy ? g.y - 1 : std::max<int64_t>(g.y, 0);
  return g;
}

// A looping axis wraps, so column -1 of 5 becomes 4. With no data the coordinate stays as it is,
// which avoids a modulo by zero.
CircularList::Grid CircularList::PosV2ToDataV2(Grid g) const {
  if (_loopx && data_xcount >= 1) g.x = PositiveMod(g.x, data_xcount);
  if (_loopy && data_ycount >= 1) g.y = PositiveMod(g.y, data_ycount);
  return g;
}

// Horizontal counts along rows, so (1, 2) with 10 columns is 21; vertical counts down columns.
int CircularList::DataIndex(Grid d) const {
  if (_rankType == RankType::Horizontal) return SaturateInt(d.x + d.y * static_cast<int64_t>(data_xcount));
  return SaturateInt(d.y + d.x * static_cast<int64_t>(data_ycount));
}

// Uses the unwrapped grid coordinate, so a cell keeps its grid place while the window slides. One
// step sideways reassigns a single column of cells. Consecutive coordinates as many as the cells
// never share one.
int CircularList::CellIndex(Grid g) const {
  return static_cast<int>(PositiveMod(g.x, cell_xcount) + cell_xcount * PositiveMod(g.y, cell_ycount));
}

bool CircularList::CheckChangeAndRecord(int cell, int dataIndex) {
  int& r = recordArr[static_cast<size_t>(cell)];
  if (r == dataIndex) return false;
  r = dataIndex;
  return true;
}

bool CircularList::CheckPosChangeAndRecord(int cell, uint32_t key) {
  const size_t c = static_cast<size_t>(cell);
  if (recordPosKnown[c] && recordPosArr[c] == key) return false;
  recordPosArr[c] = key;
  recordPosKnown[c] = true;
  return true;
}

void CircularList::UpdateRender(bool force) {
  if (!container_ || cell_xcount <= 0 || cell_ycount <= 0) return;
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(_cellSize.x > 0) || !(_cellSize.y > 0)) return;
  const engine::Vector2 p = CurPos();
  // oldPos changes only when a redraw goes ahead, so slow movement adds up until it reaches a
  // quarter cell.
  if (!force && std::fabs(p.x - oldPos.x) < 0.25f * _cellSize.x && std::fabs(p.y - oldPos.y) < 0.25f * _cellSize.y) return;
  oldPos = p;
  const Grid first = FirstDataPos(p);
  for (int64_t i = first.x; i < first.x + cell_xcount; ++i) {
    for (int64_t j = first.y; j < first.y + cell_ycount; ++j) {
      const Grid d = PosV2ToDataV2({i, j});
      // Still negative here only when a looping axis has no data to wrap into.
      if (d.x < 0 || d.y < 0) continue;
      const int data = DataIndex(d);
      const int cell = CellIndex({i, j});
      const engine::Vector3 pos{_cellSize.x * static_cast<float>(i), -_cellSize.y * static_cast<float>(j), 0};
      // The check comes before force so that the record is updated on forced redraws too.
      if (CheckChangeAndRecord(cell, data) || force) {
        // The render has already passed the position, but the stored key is now out of date.
        // Clearing the flag makes the next pass with the same data report the place again.
        recordPosKnown[static_cast<size_t>(cell)] = false;
        if (_onRender) _onRender(cell, data, pos);
      } else if (_loopx || _loopy) {
        // Packs column and row into one number, so (2, 3) gives 2000003. Unsigned arithmetic makes
        // negative coordinates and large columns wrap in a defined way.
        const uint32_t key = static_cast<uint32_t>(i) * 1000000u + static_cast<uint32_t>(j);
        if (CheckPosChangeAndRecord(cell, key) && _onPosChange) _onPosChange(cell, pos);
      }
    }
  }
}
