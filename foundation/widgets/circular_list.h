#pragma once
// A fixed window of cells over a two-dimensional data grid, either axis optionally looping. The
// grid owns no views: it reports which cell shows which data index and where the cell stands.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/scene.h"

class CircularList : public engine::Component {
 public:
  enum class RankType : int { Horizontal = 0, Vertical = 1 };
  struct IntVector2 {
    int x = 0, y = 0;
    bool operator==(const IntVector2&) const = default;
  };
  using RenderCallback = std::function<void(int cellIndex, int dataIndex, engine::Vector3 position)>;
  using PosChangeCallback = std::function<void(int cellIndex, engine::Vector3 position)>;

  engine::Vector2 _cellSize;
  RankType _rankType = RankType::Horizontal;
  bool _loopx = false;
  bool _loopy = false;
  engine::Ref<engine::RectTransform> _container;
  RenderCallback _onRender;
  PosChangeCallback _onPosChange;

  // Negative cell counts throw std::invalid_argument and change nothing.
  void InitData(int cellcountX, int cellcountY, RenderCallback onRender);
  void RefreshData(int x, int y, bool nosizedelta);
  void UpdateRender(bool force);
  void GoTo(int x, int y);
  IntVector2 GetNearstPos() const;
  float ItemWight() const { return _cellSize.x; }
  float ItemHeight() const { return _cellSize.y; }

  void Update() override;

  int dataXCount() const { return data_xcount; }
  int dataYCount() const { return data_ycount; }
  int cellXCount() const { return cell_xcount; }
  int cellYCount() const { return cell_ycount; }

 private:
  // Grid coordinates of the first cell, 64-bit so the window's far edge cannot overflow.
  struct Grid {
    int64_t x, y;
  };
  Grid FirstDataPos(engine::Vector2 p) const;
  Grid PosV2ToDataV2(Grid g) const;
  int DataIndex(Grid d) const;
  int CellIndex(Grid g) const;
  bool CheckChangeAndRecord(int cell, int dataIndex);
  bool CheckPosChangeAndRecord(int cell, uint32_t key);
  engine::Vector2 GetPos(int x, int y) const { return {_cellSize.x * static_cast<float>(x), _cellSize.y * static_cast<float>(y)}; }
  engine::Vector2 CurPos() const;

  int data_xcount = 0, data_ycount = 0;
  int cell_xcount = 0, cell_ycount = 0;
  std::vector<int> recordArr;
  std::vector<uint32_t> recordPosArr;
  // False after a render: the cell's place is unknown until it next reports one.
  std::vector<bool> recordPosKnown;
  bool havedata = false;
  engine::Vector2 oldPos{-3.4028235e38f, -3.4028235e38f};
  engine::Ref<engine::RectTransform> container_;
};
