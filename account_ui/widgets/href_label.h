#pragma once
// A text label with links written as <a href=...>...</a>: the link text shown in the link
// colour and underlined on every line it takes, the label's width fitted to its text, and a tap
// on a link opening its address.
#include <memory>
#include <string>
#include <vector>

#include "base/pattern.h"
#include "engine/assets/assets.h"
#include "engine/ui/event_system.h"
#include "engine/ui/text.h"

namespace com::zarn::sdk {

class HrefLabel : public engine::ui::Text, public engine::ui::IPointerClickHandler {
 public:
  class HyperlinkInfo {
   public:
    int startIndex = 0;
    int endIndex = 0;
    std::string name;
    std::vector<engine::Rect> boxes;
  };

  void OnEnable() override;
  void Update() override;
  void SetVerticesDirty() override;
  const std::string& text() const override { return Text::text(); }
  void set_text(std::string value) override;
  void OnPointerClick(engine::ui::PointerEventData& e) override;

  // The text as displayed: links replaced by their link text in the link colour; fills the links.
  virtual std::string GetOutputText(const std::string& outputText);

  const std::vector<HyperlinkInfo>& hrefInfos() const { return __href_infos; }
  const std::string& outputText() const { return __output_text; }
  const std::string& linkColor() const { return __link_color; }
  void set_linkColor(std::string p_color) {
    __link_color = std::move(p_color);
    SetVerticesDirty();
  }
  float lineThickness() const { return __line_thickness; }
  void set_lineThickness(float p_value) { __line_thickness = p_value; }

  // Visible characters: tags, spaces and line breaks make no quads.
  static int GetStrLen(const std::string& p_text);

 protected:
  void OnPopulateMesh(engine::ui::VertexHelper& vh) override;

 private:
  static const base::Pattern& HrefRegex();
  static const base::Pattern& StyleRegex();
  static engine::Ref<engine::Sprite> LineSprite();
  void CreateRect(engine::Rect p_box, HyperlinkInfo& p_info) const;
  void MakeUnderlines();
  void FitWidth();

  static std::string _text_builder;
  std::vector<HyperlinkInfo> __href_infos;
  float __line_thickness = 4;
  std::string __link_color = "#0066FF";
  bool __mesh_invalid = false;
  std::string __output_text;
};

}  // namespace com::zarn::sdk
