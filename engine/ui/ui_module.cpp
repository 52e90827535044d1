// The toolkit's component types in the template registry, a property per field. They register
// from a static initialiser, so this object must always be linked: the library's link options
// name the anchor below as undefined.
#include <type_traits>

#include "engine/assets/templates.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace engine::ui {

// Reads the four numbers by position, in the order RectOffset's members are initialised. A value
// that is not an array, or one with fewer than four elements, makes at() throw, and the handler
// turns that into a TemplateError; elements after the fourth are ignored.
RectOffset ReadRectOffset(const nlohmann::json& j) {
  try {
    return {ReadInteger<int>(j.at(0)), ReadInteger<int>(j.at(1)), ReadInteger<int>(j.at(2)), ReadInteger<int>(j.at(3))};
  } catch (const nlohmann::json::exception& e) {
    throw TemplateError(std::string("bad property value: ") + e.what());
  }
}

namespace {

// Turns a member setter into a property handler: the lambda keeps the member pointer, reads the
// JSON into a local and passes that to the setter. T is deduced from the pointer, so an inherited
// setter would deduce the base class; ViaBase is for those.
template <class T, class V>
std::function<void(T&, const nlohmann::json&, const TemplateContext&)> Via(void (T::*set)(V)) {
  return [set](T& c, const nlohmann::json& j, const TemplateContext& ctx) {
    // A setter may take a const reference, so the qualifiers are stripped to get an object that
    // ReadProperty can write to. The braces value-initialise it, so a number or pointer starts at
    // zero or null rather than indeterminate.
    std::remove_cvref_t<V> v{};
    ReadProperty(j, v, ctx);
    (c.*set)(v);
  };
}

// Setters declared on a base class, reached through the derived type.
template <class T, class B, class V>
std::function<void(T&, const nlohmann::json&, const TemplateContext&)> ViaBase(void (B::*set)(V)) {
  // The caller spells out T, while B and V come from the pointer:
  // ViaBase<Image>(&Graphic::set_color) runs on an Image and calls through a Graphic reference.
  // The cast compiles only if T is B or is related to it by inheritance.
  return [set](T& c, const nlohmann::json& j, const TemplateContext& ctx) {
    std::remove_cvref_t<V> v{};
    ReadProperty(j, v, ctx);
    (static_cast<B&>(c).*set)(v);
  };
}

// Adds the properties shared by Image, RawImage and Text. The builder comes by reference so that
// the caller can go on adding the type's own properties to it.
template <class T>
void GraphicProps(ComponentTypes::Builder<T>& b) {
  b.Prop("color", ViaBase<T>(&Graphic::set_color))
      .Prop("raycastTarget", ViaBase<T>(&Graphic::set_raycastTarget))
      .Prop("material", ViaBase<T>(&Graphic::set_material))
      .Prop("enabled", ViaBase<T>(&Component::set_enabled));
}

// Shared by Button, Toggle, InputField and Dropdown. The enabled setter is reached through
// Component, the others through Selectable.
template <class T>
void SelectableProps(ComponentTypes::Builder<T>& b) {
  b.Prop("interactable", ViaBase<T>(&Selectable::set_interactable))
      .Prop("targetGraphic", ViaBase<T>(&Selectable::set_targetGraphic))
      .Prop("transition", ViaBase<T>(&Selectable::set_transition))
      .Prop("enabled", ViaBase<T>(&Component::set_enabled));
}

// Serves Shadow and Outline alike; for Shadow itself the cast in ViaBase is to the same class.
template <class T>
void ShadowProps(ComponentTypes::Builder<T>& b) {
  b.Prop("effectColor", ViaBase<T>(&Shadow::set_effectColor))
      .Prop("effectDistance", ViaBase<T>(&Shadow::set_effectDistance))
      .Prop("useGraphicAlpha", ViaBase<T>(&Shadow::set_useGraphicAlpha))
      .Prop("enabled", ViaBase<T>(&Component::set_enabled));
}

// Has the signature of a property handler, so its address goes to Prop without a wrapper. Padding
// is a JSON array, read by ReadRectOffset, whose TemplateError passes through to the caller.
template <class T>
void SetPadding(T& g, const nlohmann::json& j, const TemplateContext&) {
  g.set_padding(ReadRectOffset(j));
}

// Takes the builder by value, unlike the helpers above, so that the result of Register can be
// passed straight in. Nothing is added to these types afterwards, so the caller needs no builder
// of its own.
template <class T>
void HorizontalOrVerticalProps(ComponentTypes::Builder<T> b) {
  b.Prop("padding", &SetPadding<T>)
      .Prop("childAlignment", ViaBase<T>(&LayoutGroup::set_childAlignment))
      .Prop("spacing", ViaBase<T>(&HorizontalOrVerticalLayoutGroup::set_spacing))
      .Prop("childControlWidth", ViaBase<T>(&HorizontalOrVerticalLayoutGroup::set_childControlWidth))
      .Prop("childControlHeight", ViaBase<T>(&HorizontalOrVerticalLayoutGroup::set_childControlHeight))
      .Prop("childForceExpandWidth", ViaBase<T>(&HorizontalOrVerticalLayoutGroup::set_childForceExpandWidth))
      .Prop("childForceExpandHeight", ViaBase<T>(&HorizontalOrVerticalLayoutGroup::set_childForceExpandHeight));
}

// Makes all the registrations in one pass. It returns a value only so that a namespace-scope
// constant can be initialised with it. It runs during static initialisation, where an exception
// that escapes ends the program.
bool Register() {
  // The enabled property comes from the shared helpers, so types registered without them, such as
  // Canvas and CanvasGroup, do not get it here.
  ComponentTypes::Register<Canvas>("Canvas")
      .Prop("sortingOrder", Via(&Canvas::set_sortingOrder))
      .Prop("overrideSorting", Via(&Canvas::set_overrideSorting))
      .Prop("scaleFactor", Via(&Canvas::set_scaleFactor));
  // Has no properties, but must be registered for a template to name it as a component type.
  ComponentTypes::Register<GraphicRaycaster>("GraphicRaycaster");
  ComponentTypes::Register<CanvasGroup>("CanvasGroup")
      .Prop("alpha", Via(&CanvasGroup::set_alpha))
      .Prop("interactable", Via(&CanvasGroup::set_interactable))
      .Prop("blocksRaycasts", Via(&CanvasGroup::set_blocksRaycasts))
      .Prop("ignoreParentGroups", Via(&CanvasGroup::set_ignoreParentGroups));
  ComponentTypes::Register<RectMask2D>("RectMask2D");

  // The builder is kept in a variable because GraphicProps takes a non-const reference, and
  // because the type's own properties are added after the shared ones.
  auto image = ComponentTypes::Register<Image>("Image");
  GraphicProps(image);
  image.Prop("sprite", Via(&Image::set_sprite))
      .Prop("type", Via(&Image::set_type))
      .Prop("preserveAspect", Via(&Image::set_preserveAspect))
      .Prop("fillAmount", Via(&Image::set_fillAmount));

  auto raw = ComponentTypes::Register<RawImage>("RawImage");
  GraphicProps(raw);
  raw.Prop("texture", Via(&RawImage::set_texture))
      .Prop("uvRect", [](RawImage& r, const nlohmann::json& j, const TemplateContext&) {
        // Four floats by position. A missing element or one that is not a number ends in the same
        // TemplateError text as a bad padding; a whole number such as 1 is accepted and converted.
        try {
          r.set_uvRect({j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>(), j.at(3).get<float>()});
        } catch (const nlohmann::json::exception& e) {
          throw TemplateError(std::string("bad property value: ") + e.what());
        }
      });

  auto text = ComponentTypes::Register<Text>("Text");
  GraphicProps(text);
  // Written out instead of using Via so that the string just read can be moved into the setter;
  // Via passes its local as an lvalue.
  text.Prop("text", [](Text& t, const nlohmann::json& j, const TemplateContext& ctx) {
        std::string v;
        ReadProperty(j, v, ctx);
        t.set_text(std::move(v));
      })
      .Prop("fontSize", Via(&Text::set_fontSize))
      .Prop("lineSpacing", Via(&Text::set_lineSpacing))
      .Prop("supportRichText", Via(&Text::set_supportRichText))
      .Prop("alignment", Via(&Text::set_alignment))
      .Prop("horizontalOverflow", Via(&Text::set_horizontalOverflow))
      .Prop("verticalOverflow", Via(&Text::set_verticalOverflow))
      .Prop("fontStyle", Via(&Text::set_fontStyle));

  auto shadow = ComponentTypes::Register<Shadow>("Shadow");
  ShadowProps(shadow);
  auto outline = ComponentTypes::Register<Outline>("Outline");
  ShadowProps(outline);

  // Button adds nothing to the shared properties. Click listeners are not template data and are
  // added in code.
  auto button = ComponentTypes::Register<Button>("Button");
  SelectableProps(button);

  ComponentTypes::Register<ToggleGroup>("ToggleGroup").Prop("allowSwitchOff", Via(&ToggleGroup::set_allowSwitchOff));
  auto toggle = ComponentTypes::Register<Toggle>("Toggle");
  SelectableProps(toggle);
  // Uses the setter that does not notify, so applying a template does not raise onValueChanged for
  // the initial state.
  toggle.Prop("isOn", [](Toggle& t, const nlohmann::json& j, const TemplateContext&) { t.SetIsOnWithoutNotify(j.get<bool>()); })
      .Prop("group", Via(&Toggle::set_group))
      .Prop("graphic", Via(&Toggle::set_graphic));

  auto input = ComponentTypes::Register<InputField>("InputField");
  SelectableProps(input);
  // As with a toggle's isOn, the initial text is set without notifying listeners.
  input.Prop("text", [](InputField& f, const nlohmann::json& j, const TemplateContext& ctx) {
         std::string v;
         ReadProperty(j, v, ctx);
         f.SetTextWithoutNotify(std::move(v));
       })
      .Prop("characterLimit", Via(&InputField::set_characterLimit))
      .Prop("contentType", Via(&InputField::set_contentType))
      .Prop("lineType", Via(&InputField::set_lineType))
      .Prop("readOnly", Via(&InputField::set_readOnly))
      .Prop("textComponent", Via(&InputField::set_textComponent))
      .Prop("placeholder", Via(&InputField::set_placeholder));

  ComponentTypes::Register<LayoutElement>("LayoutElement")
      .Prop("ignoreLayout", Via(&LayoutElement::set_ignoreLayout))
      .Prop("minWidth", Via(&LayoutElement::set_minWidth))
      .Prop("minHeight", Via(&LayoutElement::set_minHeight))
      .Prop("preferredWidth", Via(&LayoutElement::set_preferredWidth))
      .Prop("preferredHeight", Via(&LayoutElement::set_preferredHeight))
      .Prop("flexibleWidth", Via(&LayoutElement::set_flexibleWidth))
      .Prop("flexibleHeight", Via(&LayoutElement::set_flexibleHeight))
      .Prop("layoutPriority", Via(&LayoutElement::set_layoutPriority));
  HorizontalOrVerticalProps(ComponentTypes::Register<HorizontalLayoutGroup>("HorizontalLayoutGroup"));
  HorizontalOrVerticalProps(ComponentTypes::Register<VerticalLayoutGroup>("VerticalLayoutGroup"));
  // Shares padding and childAlignment with the two groups above, but spacing goes to the grid's
  // own setter, so HorizontalOrVerticalProps cannot be used here.
  ComponentTypes::Register<GridLayoutGroup>("GridLayoutGroup")
      .Prop("padding", &SetPadding<GridLayoutGroup>)
      .Prop("childAlignment", ViaBase<GridLayoutGroup>(&LayoutGroup::set_childAlignment))
      .Prop("cellSize", Via(&GridLayoutGroup::set_cellSize))
      .Prop("spacing", Via(&GridLayoutGroup::set_spacing))
      .Prop("startCorner", Via(&GridLayoutGroup::set_startCorner))
      .Prop("startAxis", Via(&GridLayoutGroup::set_startAxis))
      .Prop("constraint", Via(&GridLayoutGroup::set_constraint))
      .Prop("constraintCount", Via(&GridLayoutGroup::set_constraintCount));

  ComponentTypes::Register<ScrollRect>("ScrollRect")
      .Prop("content", Via(&ScrollRect::set_content))
      .Prop("viewport", Via(&ScrollRect::set_viewport))
      .Prop("horizontal", Via(&ScrollRect::set_horizontal))
      .Prop("vertical", Via(&ScrollRect::set_vertical))
      .Prop("movementType", Via(&ScrollRect::set_movementType));
  // These are pointers to data members, not setters: the value is stored in the field and no code
  // of DropdownItem runs.
  ComponentTypes::Register<DropdownItem>("DropdownItem")
      .Prop("text", &DropdownItem::text)
      .Prop("image", &DropdownItem::image)
      .Prop("rectTransform", &DropdownItem::rectTransform)
      .Prop("toggle", &DropdownItem::toggle);
  auto dropdown = ComponentTypes::Register<Dropdown>("Dropdown");
  SelectableProps(dropdown);
  dropdown.Prop("template", Via(&Dropdown::set_template))
      .Prop("captionText", Via(&Dropdown::set_captionText))
      .Prop("captionImage", Via(&Dropdown::set_captionImage))
      .Prop("itemText", Via(&Dropdown::set_itemText))
      .Prop("itemImage", Via(&Dropdown::set_itemImage))
      .Prop("value", Via(&Dropdown::SetValueWithoutNotify))
      .Prop("options", [](Dropdown& d, const nlohmann::json& j, const TemplateContext&) {
        // Gathers the strings first and hands them over in one AddOptions call. Iterating a JSON
        // null yields nothing, so it gives an empty list; a lone string iterates as one element,
        // so "A" gives the single option A.
        std::vector<std::string> texts;
        for (const auto& e : j) texts.push_back(e.get<std::string>());
        d.AddOptions(texts);
      });
  // Called here so that linking this object installs the layout step together with the types.
  InstallLayoutStep();
  return true;
}

// The initialiser is what runs Register before the program uses templates. The order of static
// initialisation between source files is unspecified, so Register must not rely on another file's
// dynamically initialised globals. Nothing reads the constant, hence the attribute.
[[maybe_unused]] const bool kRegistered = Register();

}  // namespace

}  // namespace engine::ui

// Empty on purpose: only the symbol matters. C linkage keeps the name unmangled so that the link
// options can spell it, and resolving it pulls this object, with its static initialiser, out of
// the library. Renaming it means changing the link options too.
extern "C" void ovix_engine_ui_module() {}
