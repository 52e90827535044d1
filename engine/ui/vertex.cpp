/*
 * Converts colours between floats, bytes and HTML text, and edits the vertex and index lists
 * behind VertexHelper. Appended geometry brings indices relative to its own first vertex, and
 * these are shifted by the number of vertices already in the buffer. GetUIVertexStream flattens
 * the mesh to one vertex per index, and AddUIVertexTriangleStream takes such a list back, so an
 * effect can rewrite plain triangles. Both text formatters go through Color32::FromColor and so
 * share its clamping and rounding.
 */
#include "engine/ui/vertex.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace engine::ui {

namespace {
// The limits are tested before the cast because converting a float outside the range of uint8_t is
// undefined.
uint8_t Channel(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::nearbyint(v * 255.0f));  // default rounding: halves to even
}

// Gives 0 to 15, or -1 for a character that is not a hex digit; callers must test for -1 before
// doing arithmetic with it.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Named {
  const char* name;
  Color color;
};
// Names must be lower case: the lookup lowers only the input. Note that green is half intensity
// (128) and lime is the full one.
constexpr Named kNames[] = {
    {"red", {1, 0, 0, 1}},          {"cyan", {0, 1, 1, 1}},          {"blue", {0, 0, 1, 1}},
    {"darkblue", {0, 0, 160 / 255.0f, 1}}, {"lightblue", {173 / 255.0f, 216 / 255.0f, 230 / 255.0f, 1}},
    {"purple", {128 / 255.0f, 0, 128 / 255.0f, 1}}, {"yellow", {1, 1, 0, 1}}, {"lime", {0, 1, 0, 1}},
    {"fuchsia", {1, 0, 1, 1}},      {"magenta", {1, 0, 1, 1}},       {"white", {1, 1, 1, 1}},
    {"silver", {192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1}}, {"grey", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
    {"gray", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}}, {"black", {0, 0, 0, 1}},
    {"orange", {1, 165 / 255.0f, 0, 1}}, {"brown", {165 / 255.0f, 42 / 255.0f, 42 / 255.0f, 1}},
    {"maroon", {128 / 255.0f, 0, 0, 1}}, {"green", {0, 128 / 255.0f, 0, 1}},
    {"olive", {128 / 255.0f, 128 / 255.0f, 0, 1}}, {"navy", {0, 0, 128 / 255.0f, 1}},
    {"teal", {0, 128 / 255.0f, 128 / 255.0f, 1}}, {"aqua", {0, 1, 1, 1}},
};
}  // namespace

Color32 Color32::FromColor(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

// The index is checked while still signed; cast first, -1 would become a huge size_t.
void VertexHelper::PopulateUIVertex(UIVertex& vertex, int i) const {
  if (i < 0 || i >= currentVertCount()) throw std::out_of_range("vertex index out of range");
  vertex = mesh_.vertices[static_cast<size_t>(i)];
}

void VertexHelper::SetUIVertex(const UIVertex& vertex, int i) {
  if (i < 0 || i >= currentVertCount()) throw std::out_of_range("vertex index out of range");
  mesh_.vertices[static_cast<size_t>(i)] = vertex;
}

void VertexHelper::AddVert(Vector3 position, Color32 color, Vector4 uv0) {
  UIVertex v;
  v.position = position;
  v.color = color;
  v.uv0 = uv0;
  mesh_.vertices.push_back(v);
}

void VertexHelper::AddUIVertexStream(const std::vector<UIVertex>& verts, const std::vector<uint32_t>& indices) {
  // Must be read before the insert. With 4 vertices already present, an incoming index 2 is stored
  // as 6.
  auto start = static_cast<uint32_t>(mesh_.vertices.size());
  mesh_.vertices.insert(mesh_.vertices.end(), verts.begin(), verts.end());
  for (uint32_t i : indices) mesh_.indices.push_back(start + i);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& verts) {
  auto start = static_cast<uint32_t>(mesh_.vertices.size());
  mesh_.vertices.insert(mesh_.vertices.end(), verts.begin(), verts.end());
  // All vertices are appended, but an incomplete last triangle gets no indices: 7 vertices give 6
  // indices.
  size_t whole = verts.size() - verts.size() % 3;
  for (size_t i = 0; i < whole; ++i) mesh_.indices.push_back(start + static_cast<uint32_t>(i));
}

// Replaces the contents of the stream. Indices without a vertex are skipped, so the result can be
// shorter than the index list.
void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
  stream.clear();
  stream.reserve(mesh_.indices.size());
  for (uint32_t i : mesh_.indices)
    if (i < mesh_.vertices.size()) stream.push_back(mesh_.vertices[i]);
}

// Leaves out untouched when it returns false.
bool ColorUtility::TryParseHtmlString(std::string_view text, Color& out) {
  if (text.empty()) return false;
  if (text[0] == '#') {
    std::string_view h = text.substr(1);
    if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return false;
    // Every digit is checked first, so the conversions below never see -1.
    for (char c : h)
      if (Hex(c) < 0) return false;
    // Alpha stays 255 when the text gives only three channels.
    int ch[4] = {255, 255, 255, 255};
    if (h.size() <= 4) {
      // Times 17 doubles the digit: 8 becomes 0x88, or 136.
      for (size_t i = 0; i < h.size(); ++i) ch[i] = Hex(h[i]) * 17;
    } else {
      for (size_t i = 0; i < h.size() / 2; ++i) ch[i] = Hex(h[2 * i]) * 16 + Hex(h[2 * i + 1]);
    }
    out = {ch[0] / 255.0f, ch[1] / 255.0f, ch[2] / 255.0f, ch[3] / 255.0f};
    return true;
  }
  for (const auto& n : kNames) {
    std::string_view name = n.name;
    if (name.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = text[i];
      // Lowers ASCII letters only, independent of the locale.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[i];
    }
    if (same) {
      out = n.color;
      return true;
    }
  }
  return false;
}

std::string ColorUtility::ToHtmlStringRGB(Color c) {
  Color32 v = Color32::FromColor(c);
  // Six digits and the terminator take 7 bytes.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", v.r, v.g, v.b);
  return buf;
}

std::string ColorUtility::ToHtmlStringRGBA(Color c) {
  Color32 v = Color32::FromColor(c);
  char buf[10];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", v.r, v.g, v.b, v.a);
  return buf;
}

}  // namespace engine::ui
