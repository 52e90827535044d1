#pragma once
// Vertices of the interface toolkit: 32-bit colours, the vertex record, the vertex buffer that
// graphics fill and mesh effects rewrite, and HTML colour texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math.h"

namespace engine::ui {

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  constexpr Color32() = default;
  constexpr Color32(uint8_t pr, uint8_t pg, uint8_t pb, uint8_t pa) : r(pr), g(pg), b(pb), a(pa) {}
  constexpr bool operator==(const Color32&) const = default;
  // Channel by channel: clamped to [0, 1], times 255, rounded to nearest with halves to even.
  static Color32 FromColor(Color c);
  Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

struct UIVertex {
  Vector3 position;
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
  Color32 color{255, 255, 255, 255};
  Vector4 uv0, uv1, uv2, uv3;
  bool operator==(const UIVertex&) const = default;
};

// A drawn mesh: vertices and 32-bit triangle indices.
struct Mesh {
  std::vector<UIVertex> vertices;
  std::vector<uint32_t> indices;
  void Clear() {
    vertices.clear();
    indices.clear();
  }
};

// The buffer a graphic fills when its mesh is rebuilt.
class VertexHelper {
 public:
  VertexHelper() = default;
  int currentVertCount() const { return static_cast<int>(mesh_.vertices.size()); }
  int currentIndexCount() const { return static_cast<int>(mesh_.indices.size()); }
  void Clear() { mesh_.Clear(); }

  // Reads or writes vertex i; out of range throws std::out_of_range.
  void PopulateUIVertex(UIVertex& vertex, int i) const;
  void SetUIVertex(const UIVertex& vertex, int i);

  void AddVert(Vector3 position, Color32 color, Vector4 uv0);
  void AddVert(const UIVertex& v) { mesh_.vertices.push_back(v); }
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { mesh_.indices.insert(mesh_.indices.end(), {a, b, c}); }
  // Four corners in order, two triangles (0, 1, 2) and (2, 3, 0).
  void AddUIVertexQuad(const UIVertex (&quad)[4]) {
    const auto start = static_cast<uint32_t>(mesh_.vertices.size());
    mesh_.vertices.insert(mesh_.vertices.end(), quad, quad + 4);
    mesh_.indices.insert(mesh_.indices.end(), {start, start + 1, start + 2, start + 2, start + 3, start});
  }
  // Room for `quads` more quads, so adding them does not reallocate.
  void ReserveQuads(size_t quads) {
    mesh_.vertices.reserve(mesh_.vertices.size() + 4 * quads);
    mesh_.indices.reserve(mesh_.indices.size() + 6 * quads);
  }
  void AddUIVertexStream(const std::vector<UIVertex>& verts, const std::vector<uint32_t>& indices);
  // A plain list of triangles, three vertices each (a quad is six).
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& verts);
  // The triangles as a plain list: one vertex per index, in index order.
  void GetUIVertexStream(std::vector<UIVertex>& stream) const;

  const Mesh& mesh() const { return mesh_; }
  void FillMesh(Mesh& out) const { out = mesh_; }
  // Exchanges the buffer's mesh with `other` (no copy; the buffer keeps `other`'s storage).
  void SwapMesh(Mesh& other) { std::swap(mesh_, other); }

 private:
  Mesh mesh_;
};

class ColorUtility {
 public:
  // "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or a colour name ("red", "white", ...).
  static bool TryParseHtmlString(std::string_view text, Color& out);
  static std::string ToHtmlStringRGB(Color c);
  static std::string ToHtmlStringRGBA(Color c);
};

}  // namespace engine::ui
