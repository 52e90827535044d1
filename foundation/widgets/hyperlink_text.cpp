/*
 * Turns text with link tags into drawn text plus clickable areas. When the vertices are marked
 * dirty, the raw text is parsed into the output text and a list of links, each with a vertex range
 * worked out from the visible characters before it. Mesh building then draws the output text and
 * converts those ranges into boxes. A click is tested against the boxes and raises the link event,
 * which the component itself listens to while enabled.
 */
#include "foundation/widgets/hyperlink_text.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/pattern.h"
#include "base/utf16.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace Ovix {

namespace {

// The patterns are fixed in the code, so a failed compile is a programming error and throws. The
// callers keep the result in a function-level static, which compiles it once, on first use.
std::shared_ptr<const base::Pattern> Compiled(const char* source) {
  auto p = base::Pattern::Compile(source);
  if (!p) throw std::logic_error(std::string("bad pattern ") + source);
  return p;
}

const base::Pattern& HrefRegex() {
  // Group 1 is the target, which ends at whitespace or ">". Group 2 is lazy, so it stops at the
  // nearest closing tag and two links in a row stay separate.
  static const auto p = Compiled("<a href=([^>\\n\\s]+)>(.*?)(</a>)");
  return *p;
}
// Colour and size tags, one token at a time (an opening tag with its value, or a closing tag).
const base::Pattern& StyleTagRegex() {
  static const auto p = Compiled("<color=[^>\\n\\s]+>|</color>|<size=[^>\\n\\s]+>|</size>");
  return *p;
}

}  // namespace

HyperlinkText::HyperlinkText() = default;

void HyperlinkText::Awake() {
  Text::Awake();
  mHyperlinkText = GetComponent<HyperlinkText>();
}

// Binds the same object and method as OnDisable, so the pair cancels out and re-enabling does not
// open a link twice.
void HyperlinkText::OnEnable() {
  Text::OnEnable();
  if (auto h = mHyperlinkText.Get(); h && mHyperlinkText)
    h->onHrefClick().AddListener(engine::Delegate<void(std::string)>::Bind(engine::Ref<HyperlinkText>(this), &HyperlinkText::OnHyperlinkTextInfo));
}

void HyperlinkText::OnDisable() {
  Text::OnDisable();
  if (auto h = mHyperlinkText.Get())
    h->onHrefClick().RemoveListener(engine::Delegate<void(std::string)>::Bind(engine::Ref<HyperlinkText>(this), &HyperlinkText::OnHyperlinkTextInfo));
}

// Parsing here keeps the output text and link list in step with the raw text before the next mesh
// is built.
void HyperlinkText::SetVerticesDirty() {
  Text::SetVerticesDirty();
  m_OutputText = GetOutputText(text_);
}

// Collects the text between style tags without spaces and line feeds, then measures it:
// "<color=red>a b</color>" counts as 2. The result must match the number of characters that get
// vertices, or later links shift.
int HyperlinkText::GetRealyLenght(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  size_t pos = 0;
  auto keep = [&](std::string_view piece) {
    for (char c : piece)
      if (c != ' ' && c != '\n') plain.push_back(c);
  };
  auto r = StyleTagRegex().ForEach(text, [&](const base::Pattern::Match& m) {
    keep(text.substr(pos, m[0].begin - pos));
    pos = m[0].end;
    return true;
  });
  if (r == base::Pattern::Result::Limit || r == base::Pattern::Result::Error)
    engine::Log::Warning("HyperlinkText: tag search stopped early; the rest counts as drawn");
  keep(text.substr(pos));
  return static_cast<int>(base::Utf16Length(plain));
}

// For "Hi <a href=x>go</a>!" the text before the link counts 2, so the range starts at vertex 8;
// "go" brings the count to 4 and the range ends at 15. The output is "Hi go!".
std::string HyperlinkText::GetOutputText(const std::string& outputText) {
  std::string builder;
  builder.reserve(outputText.size());
  m_HrefInfos.clear();
  std::string_view text = outputText;
  int visible = 0;
  size_t pos = 0;
  // Every link ends with "</a>": the search stops at the last one, so unterminated tags after
  // it cost nothing.
  const size_t lastClose = text.rfind("</a>");
  auto r = base::Pattern::Result::NoMatch;
  // The 4 is the length of "</a>", which keeps the last closing tag inside the searched part.
  if (lastClose != std::string_view::npos) r = HrefRegex().ForEach(text.substr(0, lastClose + 4), [&](const base::Pattern::Match& m) {
    std::string_view before = text.substr(pos, m[0].begin - pos);
    builder.append(before);
    visible += GetRealyLenght(before);
    HyperlinkInfo info;
    info.name = std::string(m.Text(text, 1));
    // Each visible character has a quad of four vertices.
    info.startIndex = visible * 4;
    std::string_view inner = m.Text(text, 2);
    visible += GetRealyLenght(inner);
    info.endIndex = visible * 4 - 1;
    builder.append(inner);
    m_HrefInfos.push_back(std::move(info));
    pos = m[0].end;
    return true;
  });
  if (r == base::Pattern::Result::Limit || r == base::Pattern::Result::Error)
    engine::Log::Warning("HyperlinkText: link search stopped early; the rest is drawn as it stands");
  // pos stands after the last link handled, so this adds the tail, or the whole text if there was
  // no link.
  builder.append(text.substr(pos));
  return builder;
}

void ForEachLinkLineBox(const engine::ui::VertexHelper& vh, int start, int end, const std::function<void(engine::Rect)>& add) {
  const int count = vh.currentVertCount();
  // The mesh may hold fewer vertices than the text suggests; a link that starts beyond them gets
  // no box.
  if (start < 0 || start >= count) return;
  engine::ui::UIVertex v;
  vh.PopulateUIVertex(v, start);
  float minX = v.position.x, minY = v.position.y, maxX = minX, maxY = minY;
  for (int i = start; i < end && i < count; ++i) {
    vh.PopulateUIVertex(v, i);
    const float x = v.position.x, y = v.position.y;
    // A step to the left of the box means a new line. If a link covers x 50 to 90 and continues at
    // 0, the first box is handed over and a new one starts at 0.
    if (x < minX) {
      add({minX, minY, maxX - minX, maxY - minY});
      minX = maxX = x;
      minY = maxY = y;
    } else {
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  // The last line has no following vertex to close it, so it is handed over here. An empty range
  // gives a box of zero size, which no click can hit.
  add({minX, minY, maxX - minX, maxY - minY});
}

void HyperlinkText::OnPopulateMesh(engine::ui::VertexHelper& vh) {
  struct Swap {
    std::string& a;
    std::string& b;
    Swap(std::string& x, std::string& y) : a(x), b(y) { std::swap(a, b); }
    ~Swap() { std::swap(a, b); }
  };
  {
    // The base class draws text_, so the output text is swapped in for this call. The destructor
    // swaps it back even if drawing throws, and the block ends before the boxes are computed.
    Swap drawn(text_, m_OutputText);
    Text::OnPopulateMesh(vh);
  }
  for (auto& info : m_HrefInfos) {
    // The mesh can be rebuilt without a new parse, so boxes from the previous build must go first.
    info.boxes.clear();
    ForEachLinkLineBox(vh, info.startIndex, info.endIndex, [&info](engine::Rect box) { info.boxes.push_back(box); });
  }
}

void HyperlinkText::OnPointerClick(engine::ui::PointerEventData& e) {
  auto* rt = rectTransform();
  if (!rt) return;
  engine::Vector2 local;
  // The boxes are in local space, so the click has to be converted before it can be compared.
  if (!engine::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, e.position, e.pressEventCamera(), local)) return;
  for (const auto& info : m_HrefInfos)
    for (const auto& box : info.boxes)
      if (local.x >= box.xMin() && local.x < box.xMax() && local.y >= box.yMin() && local.y < box.yMax()) {
        std::string target = info.name;  // a listener may change the text
        onHrefClick().Invoke(target);
        // Leaves at once: a listener that changes the text rebuilds the list these loops are
        // walking.
        return;
      }
}

void HyperlinkText::OnHyperlinkTextInfo(std::string target) {
  engine::Application::OpenURL(target);
  engine::Log::Info("超链接信息：" + target);
}

}  // namespace Ovix
