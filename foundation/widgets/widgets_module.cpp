// The widget components in the template registry under their full names, a property per
// editor field.
#include <string>
#include <type_traits>

#include "engine/assets/templates.h"
#include "engine/ui/layout.h"
#include "foundation/widgets/bezier.h"
#include "foundation/widgets/circular_list.h"
#include "foundation/widgets/hyperlink_text.h"
#include "foundation/widgets/infinity_scroll.h"
#include "foundation/widgets/mesh_effects.h"

namespace Ovix::UI {
namespace {

using engine::ComponentTypes;
using engine::ReadProperty;
using engine::TemplateContext;
using engine::TemplateError;
using Json = nlohmann::json;

// Turns a setter of T, or of a base B of T, into a property reader. B and V are deduced from the
// setter, so callers spell out T alone, and the cast applies a base's setter to the derived
// component. Going through the setter keeps whatever it does besides storing the value, which
// writing a field would skip.
template <class T, class B, class V>
std::function<void(T&, const Json&, const TemplateContext&)> Via(void (B::*set)(V)) {
  return [set](T& c, const Json& j, const TemplateContext& ctx) {
    std::remove_cvref_t<V> v{};
    // The value is read into a local first, so a read that throws leaves the setter uncalled.
    ReadProperty(j, v, ctx);
    (static_cast<B&>(c).*set)(v);
  };
}

// A 32-bit colour as [r, g, b, a] bytes (alpha 255 when left out).
Color32 ReadColor32(const Json& j) {
  try {
    auto byte = [](const Json& v) {
      // Read as int and checked before narrowing, because a cast to uint8_t would wrap: 256 would
      // become 0 and -1 would become 255.
      const int n = engine::ReadInteger<int>(v);
      if (n < 0 || n > 255) throw TemplateError("colour byte out of range: " + std::to_string(n));
      return static_cast<uint8_t>(n);
    };
    // [255, 128, 0] gives alpha 255, while [255, 128, 0, 64] uses the 64. Using at() makes a value
    // that is no array, or has fewer than three entries, throw; entries after the fourth are
    // ignored.
    return {byte(j.at(0)), byte(j.at(1)), byte(j.at(2)), j.size() > 3 ? byte(j.at(3)) : uint8_t{255}};
  } catch (const Json::exception& e) {
    // Errors raised by the JSON library are rethrown as TemplateError, the type the range check
    // also uses.
    throw TemplateError(std::string("bad property value: ") + e.what());
  }
}

// For colours that are plain fields with no setter: writes the field, then does the notification a
// setter would otherwise do.
template <class T>
std::function<void(T&, const Json&, const TemplateContext&)> Bytes(Color32 T::*field) {
  return [field](T& c, const Json& j, const TemplateContext&) {
    c.*field = ReadColor32(j);
    // The graphic on the same object is asked to rebuild its vertices, since storing the colour
    // tells it nothing. The lookup may give null, and then the colour is simply stored.
    if (auto g = c.template GetComponent<engine::ui::Graphic>().Get()) g->SetVerticesDirty();
  };
}

// Adds the properties shared by the components derived from Shadow. The builder comes by
// reference, so the caller can go on adding its own properties to it.
template <class T>
void ShadowProps(ComponentTypes::Builder<T>& b) {
  b.Prop("effectColor", Via<T>(&engine::ui::Shadow::set_effectColor))
      .Prop("effectDistance", Via<T>(&engine::ui::Shadow::set_effectDistance))
      .Prop("useGraphicAlpha", Via<T>(&engine::ui::Shadow::set_useGraphicAlpha))
      .Prop("enabled", Via<T>(&engine::Component::set_enabled));
}

template <class T>
void TextProps(ComponentTypes::Builder<T>& b) {
  // Written out instead of using Via so that the string can be moved into the setter; Via passes
  // its local as an lvalue.
  b.Prop("text", [](T& t, const Json& j, const TemplateContext& ctx) {
     std::string v;
     ReadProperty(j, v, ctx);
     t.set_text(std::move(v));
   })
      .Prop("color", Via<T>(&engine::ui::Graphic::set_color))
      .Prop("raycastTarget", Via<T>(&engine::ui::Graphic::set_raycastTarget))
      .Prop("fontSize", Via<T>(&engine::ui::Text::set_fontSize))
      .Prop("lineSpacing", Via<T>(&engine::ui::Text::set_lineSpacing))
      .Prop("supportRichText", Via<T>(&engine::ui::Text::set_supportRichText))
      .Prop("alignment", Via<T>(&engine::ui::Text::set_alignment))
      .Prop("horizontalOverflow", Via<T>(&engine::ui::Text::set_horizontalOverflow))
      .Prop("verticalOverflow", Via<T>(&engine::ui::Text::set_verticalOverflow))
      .Prop("enabled", Via<T>(&engine::Component::set_enabled));
}

// The lambda runs for its side effects while static objects are initialised, and the bool exists
// to give it a place to run. The order of that initialisation across source files is not fixed by
// the language, so nothing here may rely on another file's static objects.
[[maybe_unused]] const bool registered = [] {
  auto outline = ComponentTypes::Register<OutLineOvix>("Ovix.UI.OutLineOvix");
  ShadowProps(outline);
  outline.Prop("shadowPosList", &OutLineOvix::shadowPosList);

  auto color3 = ComponentTypes::Register<TextColor3Ovix>("Ovix.UI.TextColor3Ovix");
  ShadowProps(color3);
  // Prop takes a member pointer as well as a reader function. These fields are given as they are,
  // while middleoutline goes through Bytes for its [r, g, b, a] form and the redraw request.
  color3.Prop("topColor", &TextColor3Ovix::topColor)
      .Prop("bottomColor", &TextColor3Ovix::bottomColor)
      .Prop("shadowPosList", &TextColor3Ovix::shadowPosList)
      .Prop("colorList", [](TextColor3Ovix& c, const Json& j, const TemplateContext&) {
        // Cleared first, so the property replaces the list instead of adding to it; an empty array
        // leaves it empty.
        c.colorList.clear();
        for (const auto& e : j) c.colorList.push_back(ReadColor32(e));
      })
      .Prop("middleoutline", Bytes(&TextColor3Ovix::middleoutline))
      .Prop("middleoutlineoffset", &TextColor3Ovix::middleoutlineoffset);

  ComponentTypes::Register<TextColorOvix>("Ovix.UI.TextColorOvix")
      .Prop("topColor", Bytes(&TextColorOvix::topColor))
      .Prop("bottomColor", Bytes(&TextColorOvix::bottomColor))
      .Prop("enabled", Via<TextColorOvix>(&engine::Component::set_enabled));

  ComponentTypes::Register<GradientAngle>("Ovix.UI.GradientAngle")
      .Prop("startColor", Bytes(&GradientAngle::startColor))
      .Prop("endColor", Bytes(&GradientAngle::endColor))
      .Prop("angle", &GradientAngle::angle)
      .Prop("offset", &GradientAngle::offset)
      .Prop("enabled", Via<GradientAngle>(&engine::Component::set_enabled));

  ComponentTypes::Register<UIFlip>("Ovix.UI.UIFlip")
      .Prop("horizontal", Via<UIFlip>(&UIFlip::set_horizontal))
      .Prop("vertical", Via<UIFlip>(&UIFlip::set_vertical))
      .Prop("enabled", Via<UIFlip>(&engine::Component::set_enabled));

  ComponentTypes::Register<GrayColor>("Ovix.UI.GrayColor")
      .Prop("hueMaterial", &GrayColor::hueMaterial)
      .Prop("enabled", Via<GrayColor>(&engine::Component::set_enabled));

  ComponentTypes::Register<TiledImage>("Ovix.UI.TiledImage")
      .Prop("texture", Via<TiledImage>(&engine::ui::RawImage::set_texture))
      .Prop("color", Via<TiledImage>(&engine::ui::Graphic::set_color))
      .Prop("raycastTarget", Via<TiledImage>(&engine::ui::Graphic::set_raycastTarget));

  // The string is the name a component is registered under, and it need not follow the C++
  // namespace: this one has no UI part, and BezierCurve has no prefix at all.
  auto link = ComponentTypes::Register<HyperlinkText>("Ovix.HyperlinkText");
  TextProps(link);

  ComponentTypes::Register<BezierCurve>("BezierCurve").Prop("points", [](BezierCurve& c, const Json& j, const TemplateContext& ctx) {
    std::vector<engine::Vector3> v;
    ReadProperty(j, v, ctx);
    // Checked before the curve is touched, so a list of 3 or 5 points throws and leaves the old
    // points in place.
    if (v.size() != 4) throw TemplateError("BezierCurve needs 4 points, got " + std::to_string(v.size()));
    for (size_t i = 0; i < 4; ++i) c.points[i] = v[i];
  });
  ComponentTypes::Register<BezierSpline>("BezierSpline")
      .Prop("points", &BezierSpline::points)
      .Prop("modes", &BezierSpline::modes)
      .Prop("loop", &BezierSpline::loop);

  ComponentTypes::Register<InfinityScrollGroup>("Ovix.UI.InfinityScrollGroup")
      .Prop("copyItemChild", &InfinityScrollGroup::copyItemChild)
      .Prop("itemCount", &InfinityScrollGroup::itemCount)
      .Prop("scrollRect", &InfinityScrollGroup::scrollRect)
      .Prop("padding", [](InfinityScrollGroup& g, const Json& j, const TemplateContext&) { g.padding = engine::ui::ReadRectOffset(j); })
      .Prop("cellSize", &InfinityScrollGroup::cellSize)
      .Prop("spacing", &InfinityScrollGroup::spacing)
      .Prop("sortAxis", &InfinityScrollGroup::sortAxis)
      .Prop("constraintCount", [](InfinityScrollGroup& g, const Json& j, const TemplateContext& ctx) {
        int v = 1;
        ReadProperty(j, v, ctx);
        // Zero and negative counts are refused before the assignment, so the group keeps its
        // previous value.
        if (v < 1) throw TemplateError("constraintCount must be at least 1");
        g.constraintCount = v;
      })
      .Prop("MinScrollLength", &InfinityScrollGroup::MinScrollLength);
  ComponentTypes::Register<InfinityScrollContent>("Ovix.UI.InfinityScrollContent").Prop("mGroup", &InfinityScrollContent::mGroup);
  using engine::ui::ScrollRect;
  // These setters belong to the ScrollRect base and are reached through the cast in Via.
  ComponentTypes::Register<ScrollRectOvix>("ScrollRectOvix")
      .Prop("content", Via<ScrollRectOvix>(&ScrollRect::set_content))
      .Prop("viewport", Via<ScrollRectOvix>(&ScrollRect::set_viewport))
      .Prop("horizontal", Via<ScrollRectOvix>(&ScrollRect::set_horizontal))
      .Prop("vertical", Via<ScrollRectOvix>(&ScrollRect::set_vertical))
      .Prop("movementType", Via<ScrollRectOvix>(&ScrollRect::set_movementType));

  ComponentTypes::Register<CircularList>("CircularList")
      .Prop("_cellSize", &CircularList::_cellSize)
      .Prop("_rankType", &CircularList::_rankType)
      .Prop("_loopx", &CircularList::_loopx)
      .Prop("_loopy", &CircularList::_loopy)
      .Prop("_container", &CircularList::_container);
  return true;
}();

}  // namespace
}  // namespace Ovix::UI

// Does nothing when called. A reference to its unmangled name makes the linker take this object
// file out of a static library, and the registration above comes with it.
extern "C" void ovix_foundation_widgets_module() {}
