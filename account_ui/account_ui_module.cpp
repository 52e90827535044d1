// The account interface's registrations: its component types in the template registry and the
// configuration asset's data type. They run from a static initialiser, so this object must always
// be linked: the library's link options name the anchor below as undefined.
#include <type_traits>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/home_views.h"
#include "account_ui/panels/ui_bind_panel.h"
#include "account_ui/panels/ui_delete_panel.h"
#include "account_ui/panels/ui_choose_avatar_panel.h"
#include "account_ui/panels/ui_forget_password_panel.h"
#include "account_ui/panels/ui_get_avatar_panel.h"
#include "account_ui/panels/ui_login_panel.h"
#include "account_ui/panels/ui_new_password_panel.h"
#include "account_ui/panels/ui_panel.h"
#include "account_ui/panels/ui_quest_set_panel.h"
#include "account_ui/panels/ui_profile_panel.h"
#include "account_ui/panels/ui_quest_verify_panel.h"
#include "account_ui/panels/ui_regist_panel.h"
#include "account_ui/panels/ui_verify_panel.h"
#include "account_ui/widgets/href_label.h"
#include "account_ui/widgets/region_select.h"
#include "account_ui/widgets/show_anim.h"
#include "account_ui/widgets/text_input.h"
#include "account_ui/widgets/ui_view_base.h"
#include "engine/assets/templates.h"
#include "shell/resources/ovix_sprite_atlas.h"

namespace com::zarn::sdk {

namespace {

// Adapts a one-argument setter to the reader signature used for properties. T appears only in the
// result type, so callers must spell it out, while B is deduced as the class that declares the
// setter; that may be a base of T, and the cast below bridges the two.
template <class T, class B, class V>
std::function<void(T&, const nlohmann::json&, const engine::TemplateContext&)> Via(void (B::*set)(V)) {
  // Holds the member pointer by value, so the reader stays usable after Via has returned.
  return [set](T& c, const nlohmann::json& j, const engine::TemplateContext& ctx) {
    // V may be a const reference, which could not be filled in. Stripping it gives a writable
    // local that starts from its zero or default value, and the setter then runs with what was
    // read.
    std::remove_cvref_t<V> v{};
    engine::ReadProperty(j, v, ctx);
    (static_cast<B&>(c).*set)(v);
  };
}

// Meant for a T derived from Selectable, since Via casts the component to the setter's class. The
// builder comes by reference so that a caller can go on adding its own properties to the same
// registration.
template <class T>
void SelectableProps(engine::ComponentTypes::Builder<T>& b) {
  b.Prop("interactable", Via<T>(&engine::ui::Selectable::set_interactable))
      .Prop("targetGraphic", Via<T>(&engine::ui::Selectable::set_targetGraphic))
      .Prop("transition", Via<T>(&engine::ui::Selectable::set_transition));
}

// Gives every text field type the same property set, the Selectable ones included, so TextInput
// and PasswordInput accept the same keys in a template.
template <class T>
void InputProps(engine::ComponentTypes::Builder<T>& b) {
  using engine::ui::InputField;
  SelectableProps(b);
  // The text does not go through Via: the string is read here and moved into SetTextWithoutNotify.
  b.Prop("text", [](T& f, const nlohmann::json& j, const engine::TemplateContext& ctx) {
     std::string v;
     engine::ReadProperty(j, v, ctx);
     f.SetTextWithoutNotify(std::move(v));
   })
      .Prop("characterLimit", Via<T>(&InputField::set_characterLimit))
      .Prop("contentType", Via<T>(&InputField::set_contentType))
      .Prop("lineType", Via<T>(&InputField::set_lineType))
      .Prop("readOnly", Via<T>(&InputField::set_readOnly))
      .Prop("textComponent", Via<T>(&InputField::set_textComponent))
      .Prop("placeholder", Via<T>(&InputField::set_placeholder));
}

// The strings are the data format of the templates: a component entry such as {"type":
// "ShakeAnim", "props": {"__cycle_time": 1}} is matched by them. A C++ name can change freely, but
// changing a string makes existing templates stop matching. The result is there only so that a
// constant can be initialised from the call.
bool Register() {
  // These two are asset types and not components. ZarnGUI's _config and _atlas below refer to such
  // assets.
  GUIConfig::RegisterType();
  Ovix::OvixSpriteAtlas::RegisterType();
  // The _mode read from a template is only a starting value; ZarnGUI::Awake replaces it when
  // Create has asked for a mode.
  engine::ComponentTypes::Register<ZarnGUI>("ZarnGUI")
      .Prop("_atlas", &ZarnGUI::_atlas)
      .Prop("_config", &ZarnGUI::_config)
      .Prop("_mode", &ZarnGUI::_mode);
  // Takes no properties because Awake finds the Text and adds the CanvasGroup itself. The name
  // must still be registered for a template to use it.
  engine::ComponentTypes::Register<PromptView>("PromptView");
  engine::ComponentTypes::Register<ColorSet>("ColorSet").Prop("_color", &ColorSet::_color);
  // Kept in a variable because SelectableProps takes a non-const reference, which the temporary
  // from Register could not bind to.
  auto bex = engine::ComponentTypes::Register<ButtonEx>("ButtonEx");
  SelectableProps(bex);
  bex.Prop("_btn_list", &ButtonEx::_btn_list);
  engine::ComponentTypes::Register<EmptyGraph>("EmptyGraph")
      .Prop("raycastTarget", Via<EmptyGraph>(&engine::ui::Graphic::set_raycastTarget))
      .Prop("color", Via<EmptyGraph>(&engine::ui::Graphic::set_color));
  // The keys carry a double underscore that the fields lack, so key and field must be paired by
  // hand here.
  engine::ComponentTypes::Register<ShakeAnim>("ShakeAnim")
      .Prop("__shake_pos", &ShakeAnim::shake_pos)
      .Prop("__shake_angle", &ShakeAnim::shake_angle)
      .Prop("__cycle_time", &ShakeAnim::cycle_time)
      .Prop("__cycle_count", &ShakeAnim::cycle_count)
      .Prop("__fix_mode", &ShakeAnim::fix_mode)
      .Prop("__unscale_time", &ShakeAnim::unscale_time)
      .Prop("__both_dir", &ShakeAnim::both_dir)
      .Prop("__auto_disable", &ShakeAnim::auto_disable);
  engine::ComponentTypes::Register<LoadingAnim>("LoadingAnim")
      .Prop("_ball_sprite", &LoadingAnim::_ball_sprite)
      .Prop("_around_radius", &LoadingAnim::_around_radius)
      .Prop("_around_speed", &LoadingAnim::_around_speed)
      .Prop("_ball_radius", &LoadingAnim::_ball_radius)
      .Prop("_limit_scale", &LoadingAnim::_limit_scale)
      .Prop("_center", &LoadingAnim::_center)
      .Prop("_ball_len", &LoadingAnim::_ball_len);
  // The panels and home views that follow expose no properties of their own. Registering the name
  // is enough for a prefab to contain them, and ZarnGUI::ShowPanel then finds them through their
  // UIPanel base.
  engine::ComponentTypes::Register<UIAlertPanel>("UIAlertPanel");
  engine::ComponentTypes::Register<UILoginPanel>("UILoginPanel");
  engine::ComponentTypes::Register<UIVerifyPanel>("UIVerifyPanel");
  engine::ComponentTypes::Register<UIGetAvatarPanel>("UIGetAvatarPanel");
  engine::ComponentTypes::Register<UIChooseAvatarPanel>("UIChooseAvatarPanel");
  engine::ComponentTypes::Register<AloneLogin>("AloneLogin");
  engine::ComponentTypes::Register<CacheLogin>("CacheLogin");
  engine::ComponentTypes::Register<GameTest>("GameTest");
  engine::ComponentTypes::Register<UIForgetPasswordPanel>("UIForgetPasswordPanel");
  engine::ComponentTypes::Register<UIQuestVerifyPanel>("UIQuestVerifyPanel");
  engine::ComponentTypes::Register<UINewPasswordPanel>("UINewPasswordPanel");
  engine::ComponentTypes::Register<UIResetPasswordPanel>("UIResetPasswordPanel");
  engine::ComponentTypes::Register<UIBindPanel>("UIBindPanel");
  engine::ComponentTypes::Register<UIBindEmailPanel>("UIBindEmailPanel");
  engine::ComponentTypes::Register<UIBindPhonePanel>("UIBindPhonePanel");
  engine::ComponentTypes::Register<UIQuestSetPanel>("UIQuestSetPanel");
  engine::ComponentTypes::Register<UIDeletePanel>("UIDeletePanel");
  engine::ComponentTypes::Register<UIRegistPanel>("UIRegistPanel");
  engine::ComponentTypes::Register<UIProfilePanel>("UIProfilePanel");
  // Both input types are held as builders for InputProps. The password one is used once more at
  // the end for its two extra buttons.
  auto text_input = engine::ComponentTypes::Register<TextInput>("TextInput");
  InputProps(text_input);
  auto password_input = engine::ComponentTypes::Register<PasswordInput>("PasswordInput");
  InputProps(password_input);
  auto href = engine::ComponentTypes::Register<HrefLabel>("HrefLabel");
  // Calls set_text on HrefLabel itself, so a version declared there takes precedence over one
  // inherited from Text.
  href.Prop("text", [](HrefLabel& t, const nlohmann::json& j, const engine::TemplateContext& ctx) {
        std::string v;
        engine::ReadProperty(j, v, ctx);
        t.set_text(std::move(v));
      })
      .Prop("color", Via<HrefLabel>(&engine::ui::Graphic::set_color))
      .Prop("raycastTarget", Via<HrefLabel>(&engine::ui::Graphic::set_raycastTarget))
      .Prop("fontSize", Via<HrefLabel>(&engine::ui::Text::set_fontSize))
      .Prop("alignment", Via<HrefLabel>(&engine::ui::Text::set_alignment))
      .Prop("horizontalOverflow", Via<HrefLabel>(&engine::ui::Text::set_horizontalOverflow))
      .Prop("verticalOverflow", Via<HrefLabel>(&engine::ui::Text::set_verticalOverflow))
      .Prop("__link_color", Via<HrefLabel>(&HrefLabel::set_linkColor))
      .Prop("__line_thickness", Via<HrefLabel>(&HrefLabel::set_lineThickness));
  auto region = engine::ComponentTypes::Register<RegionSelect>("RegionSelect");
  SelectableProps(region);
  // Only the parts of the drop-down are wired from the template. No key here supplies its list of
  // entries, so those have to come from code.
  region.Prop("template", Via<RegionSelect>(&engine::ui::Dropdown::set_template))
      .Prop("captionText", Via<RegionSelect>(&engine::ui::Dropdown::set_captionText))
      .Prop("captionImage", Via<RegionSelect>(&engine::ui::Dropdown::set_captionImage))
      .Prop("itemText", Via<RegionSelect>(&engine::ui::Dropdown::set_itemText))
      .Prop("itemImage", Via<RegionSelect>(&engine::ui::Dropdown::set_itemImage));
  // Continues the registration begun above, so these two keys add to the shared input properties.
  password_input.Prop("_btn_close", &PasswordInput::_btn_close).Prop("_btn_open", &PasswordInput::_btn_open);
  return true;
}

// Nothing reads this constant; its initialisation is what runs Register, once per process. The
// attribute keeps compilers from warning about it.
[[maybe_unused]] const bool kRegistered = Register();

}  // namespace

}  // namespace com::zarn::sdk

// Stands outside the namespaces with C linkage so that its symbol has a plain name a linker option
// can spell. The body is empty because only the reference matters: it pulls this object out of a
// static library, and the initialiser comes along with it.
extern "C" void ovix_account_ui_module() {}
