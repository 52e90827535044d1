/*
 * Shows text with clickable, underlined links. SetVerticesDirty parses the anchors into plain
 * output text plus one record per link, holding its target and vertex range. OnPopulateMesh lays
 * that text out and turns the ranges into boxes, and the next Update builds underline images from
 * them. A click is tested against the same boxes. The link records tie these steps together, so
 * the text that was parsed has to be the text that is laid out, or the ranges point at the wrong
 * characters.
 */
#include "account_ui/widgets/href_label.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "base/utf16.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui/graphic.h"
#include "engine/ui/vertex.h"
#include "foundation/widgets/hyperlink_text.h"

namespace com::zarn::sdk {

// One scratch buffer for all labels: GetOutputText clears it on entry and returns a copy, so two
// calls must not overlap on different threads.
std::string HrefLabel::_text_builder;

namespace {

std::shared_ptr<const base::Pattern> CompileOnce(const char* source) {
  auto p = base::Pattern::Compile(source);
  if (!p) throw std::logic_error(std::string("bad built-in expression ") + source);
  return p;
}

// Checks length alone, as for "#RRGGBB" (7) or "#RRGGBBAA" (9); whether the digits are valid is
// left to the parser.
bool HasColorLength(const std::string& c) { return c.size() == 7 || c.size() == 9; }

}  // namespace

// Group 1 is the target and group 2 the visible text. The lazy match ends at the nearest closing
// tag, so two links in one text stay separate.
const base::Pattern& HrefLabel::HrefRegex() {
  // Single-line mode: the dot also takes line breaks.
  static const auto p = CompileOnce("(?s)<a href=([^>\\n\\s]+)>(.*?)(</a>)");
  return *p;
}

const base::Pattern& HrefLabel::StyleRegex() {
  static const auto p = CompileOnce("<[^>]+>");
  return *p;
}

engine::Ref<engine::Sprite> HrefLabel::LineSprite() {
  // Shared by every label; made again when the engine that kept it is gone.
  static engine::Ref<engine::Sprite> sprite;
  if (sprite.alive()) return sprite;
  // Four pixels of four bytes, all 255, give opaque white, so the image colour tints the line
  // without altering it.
  auto texture = std::make_shared<engine::Texture2D>(2, 2, std::vector<uint8_t>(16, 255));
  // The engine has to hold the texture, because the local shared pointer ends with this call.
  engine::Engine::Get().Keep(texture);
  sprite = engine::Sprite::Create(engine::Ref<engine::Texture2D>(texture), engine::Rect{0, 0, 2, 2}, {0, 0});
  return sprite;
}

// Counts what GetOutputText treats as drawn characters: tags, spaces and line feeds are left out,
// and the rest is measured in UTF-16 units. "Go to " therefore counts 4.
int HrefLabel::GetStrLen(const std::string& p_text) {
  std::string s = p_text;
  const auto& style = StyleRegex();
  // Until no tag is left: removing one may join the pieces of another.
  for (;;) {
    std::vector<base::Pattern::Match> tags;
    style.FindAll(s, tags);
    if (tags.empty()) break;
    std::string next;
    size_t pos = 0;
    for (const auto& m : tags) {
      next.append(s, pos, m[0].begin - pos);
      pos = m[0].end;
    }
    next.append(s, pos, std::string::npos);
    s = std::move(next);
  }
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
  return static_cast<int>(base::Utf16Length(s));
}

std::string HrefLabel::GetOutputText(const std::string& outputText) {
  _text_builder.clear();
  __href_infos.clear();
  size_t pos = 0;
  int count = 0;
  const bool colored = HasColorLength(__link_color);
  auto result = HrefRegex().ForEach(outputText, [&](const base::Pattern::Match& m) {
    std::string before = outputText.substr(pos, m[0].begin - pos);
    count += GetStrLen(before);
    _text_builder += before;
    // The colour tags go into the output but not into the count, so they do not shift the vertex
    // ranges.
    if (colored) _text_builder += fmt::format("<color={0}>", __link_color);
    std::string link(m.Text(outputText, 2));
    HyperlinkInfo info;
    // Four vertices per counted character, with an inclusive end: "Go to " before the link "Terms"
    // gives start 4 * 4 = 16 and end (4 + 5) * 4 - 1 = 35.
    info.startIndex = count * 4;
    info.endIndex = (count + GetStrLen(link)) * 4 - 1;
    info.name = std::string(m.Text(outputText, 1));
    __href_infos.push_back(std::move(info));
    _text_builder += link;
    count += GetStrLen(link);
    if (colored) _text_builder += "</color>";
    pos = m[0].end;
    return true;
  });
  // Links found before the stop stay usable; the text after the last one is appended below as it
  // was written.
  if (result == base::Pattern::Result::Limit || result == base::Pattern::Result::Error)
    engine::Log::Warning("ZarnSDK.GUI.HrefLabel: link scan stopped at the match limit");
  _text_builder.append(outputText, pos, std::string::npos);
  return _text_builder;
}

void HrefLabel::SetVerticesDirty() {
  // Parsed before the base class is told, so the coming mesh rebuild uses the new text and ranges.
  __output_text = GetOutputText(text());
  Text::SetVerticesDirty();
}

void HrefLabel::set_text(std::string value) {
  Text::set_text(std::move(value));
  FitWidth();
}

void HrefLabel::OnEnable() {
  Text::OnEnable();
  LineSprite();
  FitWidth();
}

void HrefLabel::OnPopulateMesh(engine::ui::VertexHelper& vh) {
  vh.Clear();
  auto* rt = rectTransform();
  if (!rt) return;
  auto& generator = cachedTextGenerator();
  generator.Populate(__output_text, GetGenerationSettings(rt->rect().size()));
  generator.AddQuadsTo(vh);
  // Child objects are not created during the mesh build; the flag leaves that to Update, which
  // also folds several rebuilds into one.
  __mesh_invalid = true;
  for (auto& info : __href_infos) {
    // The mesh can be rebuilt without a new parse, and old boxes would then pile up beside the new
    // ones.
    info.boxes.clear();
    Ovix::ForEachLinkLineBox(vh, info.startIndex, info.endIndex, [this, &info](engine::Rect box) { CreateRect(box, info); });
  }
}

void HrefLabel::CreateRect(engine::Rect p_box, HyperlinkInfo& p_info) const {
  auto* rt = rectTransform();
  // Grows the box to the label's height around an unchanged centre: label height 40 and a box at y
  // 5 with height 20 give a pad of 10, so y -5 and height 40.
  float height = rt ? rt->rect().height : 0;
  float pad = (height - p_box.height) / 2;
  p_box.y -= pad;
  p_box.height += 2 * pad;
  p_info.boxes.push_back(p_box);
}

void HrefLabel::Update() {
  if (!__mesh_invalid) return;
  __mesh_invalid = false;
  MakeUnderlines();
}

void HrefLabel::MakeUnderlines() {
  auto own = transform();
  std::vector<engine::Ref<engine::Transform>> old;
  // Collected first, since destroying a child while indexing would shift the rest. Every child of
  // the label goes, so nothing else may be parented to it.
  for (int i = 0; i < own->childCount(); ++i) old.push_back(own->GetChild(i));
  for (const auto& c : old) {
    try {
      engine::DestroyImmediate(c->gameObject());
    } catch (const std::exception&) {
      // An object already gone is fine.
    }
  }
  engine::Color color = this->color();
  // A colour of the wrong length or one that fails to parse leaves the label's own colour in use.
  if (engine::Color parsed; HasColorLength(__link_color) && engine::ui::ColorUtility::TryParseHtmlString(__link_color, parsed)) color = parsed;
  auto sprite = LineSprite();
  for (const auto& info : __href_infos) {
    for (size_t i = 0; i < info.boxes.size(); ++i) {
      const auto& box = info.boxes[i];
      auto line = engine::SceneObject::Create(fmt::format("{0}_{1}", info.name, i), true);
      line->transform()->SetParent(own, false);
      auto image = line->AddComponent<engine::ui::Image>();
      auto* lrt = image->rectTransform();
      lrt->SetSizeDelta({box.width, __line_thickness});
      auto c = box.center();
      // A quarter of the height below the centre: a box of height 40 centred at 15 puts the line
      // at 5.
      lrt->SetLocalPosition({c.x, c.y - box.height / 4, 0});
      image->set_color(color);
      // Keeps the underline from taking clicks meant for the label.
      image->set_raycastTarget(false);
      image->set_sprite(sprite);
    }
  }
}

void HrefLabel::FitWidth() {
  auto* rt = rectTransform();
  if (!rt) return;
  std::string s = text();
  const auto& style = StyleRegex();
  // Measures the text without its tags; the cap of 100 removals bounds the work, and tags beyond
  // it count towards the width.
  for (int n = 0; n < 100; ++n) {
    base::Pattern::Match m;
    if (style.Find(s, m) != base::Pattern::Result::Match) break;
    s.erase(m[0].begin, m[0].end - m[0].begin);
  }
  engine::Vector2 screen{static_cast<float>(engine::Screen::width()), static_cast<float>(engine::Screen::height())};
  float width = cachedTextGeneratorForLayout().GetPreferredWidth(s, GetGenerationSettings(screen));
  // Ten units are added to the measured width, so 120 becomes 130.
  rt->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, width + 10);
}

void HrefLabel::OnPointerClick(engine::ui::PointerEventData& e) {
  auto* rt = rectTransform();
  if (!rt) return;
  engine::Vector2 local;
  if (!engine::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, e.position, e.pressEventCamera(), local)) return;
  // The first box holding the point wins, in link order; the boxes are those of the latest mesh
  // build.
  for (const auto& info : __href_infos) {
    for (const auto& box : info.boxes) {
      if (box.Contains(local)) {
        // Only web addresses open; the opener warns about the rest.
        engine::Application::OpenURL(info.name);
        return;
      }
    }
  }
}

}  // namespace com::zarn::sdk
