#pragma once
// A text label with link tags: <a href=TARGET>shown text</a>. The tags are not drawn; a click on
// a link's characters raises `onHrefClick` with its target, and by default opens it as a web
// address (only http and https open).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/event_system.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_event.h"

namespace Ovix {

// The boxes of a link's vertices [start, end) in the mesh, one per line: a vertex left of the
// current box starts the next line. Each box goes to `add` in order.
void ForEachLinkLineBox(const engine::ui::VertexHelper& vh, int start, int end, const std::function<void(engine::Rect)>& add);

class HyperlinkText : public engine::ui::Text, public engine::ui::IPointerClickHandler {
 public:
  struct HyperlinkInfo {
    int startIndex = 0;  // first vertex of the link
    int endIndex = 0;    // last vertex of the link's range
    std::string name;    // the target
    std::vector<engine::Rect> boxes;  // one per line the link covers, in local space
  };
  class HrefClickEvent : public engine::ui::UIEvent<std::string> {};

  HyperlinkText();

  HrefClickEvent& onHrefClick() { return *m_OnHrefClick; }
  void set_onHrefClick(std::shared_ptr<HrefClickEvent> e) { m_OnHrefClick = e ? std::move(e) : std::make_shared<HrefClickEvent>(); }
  // The raw text, tags included.
  const std::string& GetHyperlinkInfo() const { return text_; }
  const std::string& outputText() const { return m_OutputText; }
  const std::vector<HyperlinkInfo>& hrefInfos() const { return m_HrefInfos; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void SetVerticesDirty() override;
  void OnPointerClick(engine::ui::PointerEventData& e) override;

 protected:
  void OnPopulateMesh(engine::ui::VertexHelper& vh) override;
  // The drawn text of `outputText` (link tags replaced by their inner text); rebuilds the links.
  std::string GetOutputText(const std::string& outputText);

 private:
  // Visible UTF-16 units: colour and size tags, spaces and line feeds do not count.
  static int GetRealyLenght(std::string_view text);
  void OnHyperlinkTextInfo(std::string target);

  std::string m_OutputText;
  std::vector<HyperlinkInfo> m_HrefInfos;
  std::shared_ptr<HrefClickEvent> m_OnHrefClick = std::make_shared<HrefClickEvent>();
  engine::Ref<HyperlinkText> mHyperlinkText;
};

}  // namespace Ovix
