#pragma once
// The view bases of the account interface and three small widgets.
//
// Label convention of the templates: a text object named "@" + key shows the key's translation,
// "@@" + key its upper-cased translation.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account_ui/manager/translator.h"
#include "account_ui/widgets/ui_style.h"
#include "engine/scene.h"
#include "engine/ui/selectable.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class GUIConfig;

// Upper case by the simple per-code-point mapping, without locale ("straße" gives "STRAßE").
std::string UpperSimple(const std::string& p_text);

class UICommonBase : public engine::Component {
 public:
  // The translator of the "@" labels; the live interface manager by default.
  virtual std::shared_ptr<ITranslator> GetPrefabLabelTranslator();
  void TranslatePrefabLabel();

  bool IsPlatformMobbil() const;
  bool IsPlatformAndroid() const;
  bool IsPlatformIOS() const;
  // An interface manager is live.
  bool IsValid() const;
};

class UIViewBase : public UICommonBase {
 public:
  // The translation, or "[" + key + "]".
  std::string GetText(const std::string& p_translate_key);
  void SetText(const engine::Ref<engine::Component>& p_component, const std::string& p_translate_key, const std::string& p_component_name);
  void SetLabel(const engine::Ref<engine::Component>& p_component, const std::string& p_label, const std::string& p_component_name);
  engine::Ref<engine::Sprite> GetSprite(const std::string& p_sprite_name);
  void SetSprite(const engine::Ref<engine::Component>& p_component, const std::string& p_sprite_name, const std::string& p_component_name);
  engine::Ref<engine::Sprite> GetSprite(AccountType p_account_type);
  std::string GetText(AccountType p_account_type, const std::shared_ptr<LoginInfo>& p_info);
  engine::Ref<GUIConfig> GetConfig();
  void PopInfo(const std::string& p_str, std::optional<engine::Color> p_color = std::nullopt);

  // The icon name of an account kind.
  static const char* IconOf(AccountType p_account_type);
};

class ColorSet : public engine::Component {
 public:
  ColorType _color = ColorType::INPUT_COMMON;
  void Awake() override;
  void Start() override;
};

class ButtonEx : public engine::ui::Button {
 public:
  std::vector<engine::Ref<engine::ui::Button>> _btn_list;

  void Awake() override;
  void SetBtnActive(bool p_bool);
  void SetButtonList(std::vector<engine::Ref<engine::ui::Button>> p_list);
  bool isShow() const { return is_show_; }

 private:
  void OnClickHandler();
  bool is_show_ = false;
  engine::Ref<engine::ui::Image> image_;
};

// Draws nothing, takes touches.
class EmptyGraph : public engine::ui::MaskableGraphic {
 public:
  EmptyGraph() { use_legacy_mesh_generation_ = false; }

 protected:
  void OnPopulateMesh(engine::ui::VertexHelper& vh) override { vh.Clear(); }
};

}  // namespace com::zarn::sdk
