/*
 * Sets up the interface and a login for panel tests, and reads back what the user would see. A
 * test calls MakeInterface first, usually caches a login, opens a panel by name and then checks
 * texts, shakes and requests through the helpers. The readers return an empty string when the
 * thing they look for is not showing, so a test can compare text without checking for presence
 * first.
 */
#pragma once
// A fixture for the account-upkeep panels: an in-game interface over the shipped templates, the
// panels' texts, two regions and a cached login whose binds the test chooses.
#include <memory>
#include <string>
#include <vector>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/frame_input.h"
#include "account_ui/widgets/show_anim.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"

namespace com::zarn::sdk::test_support {

// Call MakeInterface before the other helpers that use the interface, since the reference to it is
// empty until then.
class BindTest : public GuiTest {
 protected:
  static constexpr const char* kLayer = "ZarnGUI(Clone)/View_main/Layer_popup";

  // The interface, with the modules the test added before.
  void MakeInterface(engine::RuntimePlatform platform = engine::RuntimePlatform::Android) {
    // Set before the interface is made, so that the interface already finds the chosen platform
    // when it is built.
    engine().mutable_settings().platform = platform;
    gui_ = MakeGui();
    SetTranslations({{"TxSure", "OK"}, {"TxCancel", "Cancel"}, {"TxNotLogin", "Log in first"}, {"TxBeBind", "Already bound"},
                     {"TxBinded", "Linked"}, {"TxBdEmail", "Link e-mail"}, {"TxBdPhone", "Link phone"}, {"TxBdGoogle", "Link Google"},
                     {"TxBdApple", "Link Apple"}, {"TxBdFacebook", "Link Facebook"}, {"TxBdPlayGame", "Link Play"},
                     {"TxBdGameCenter", "Link Game Center"}, {"TxEmailErr", "Bad address"}, {"TxEmptyEmail", "Enter an address"},
                     {"TxEmptyPhone", "Enter a number"}, {"TxPhoneErr", "Bad phone"}, {"TipsInRegion", "Choose a region"},
                     {"TxCanUse", "Free"}, {"TxBeUse", "Taken"}, {"TxConfirmSucc", "Saved"}, {"TxtQuestDuplicate", "Same question"},
                     {"TxtAnswerEmpty", "Answer it"}, {"TxDetSuccess", "Deleted"}, {"TxQuestTitle", "Question"},
                     {"Err500", "Server error"}});
    // Two regions with different dialling codes, 1 and 44, so a test can tell which one was
    // picked. The name is just the ISO code.
    regions_ = std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>();
    for (auto [iso, idd] : {std::pair{"US", 1}, std::pair{"GB", 44}}) {
      auto r = std::make_shared<RegionInfo>();
      r->iso2 = iso;
      r->idd = idd;
      r->name = iso;
      regions_->push_back(r);
    }
    ZarnSDK::UpdateGuiInfo(*gui_);
    // The switch is read only here, so a test has to set it before calling MakeInterface. The list
    // itself is still filled, but the interface receives null instead.
    gui_->SetRegionInfo(regions_off_ ? nullptr : regions_);
  }

  // A valid cached login; `socials` are bound outside services.
  std::shared_ptr<LoginInfo> Login(const std::string& email, int idd, const std::string& phone, std::vector<AccountType> socials = {}) {
    // Starts from an e-mail login and overwrites the contact fields, so an empty address or number
    // gives an account without that bind.
    auto login = MakeLogin(AccountType::Email);
    auto& u = *login->GetUserInfo();
    u.email = email;
    u.idd = idd;
    u.phone_number = phone;
    // Created even when no socials are given, so the login then carries an empty list and not a
    // null one.
    login->data->user_social_list = std::make_shared<std::vector<std::shared_ptr<SocialInfo>>>();
    for (auto t : socials) {
      auto s = std::make_shared<SocialInfo>();
      // The identifier is derived from the type, which keeps those of different services apart.
      s->SetInfo(t, "open-" + GetInfo(t), "");
      login->data->user_social_list->push_back(s);
    }
    // Cached last, once the binds are complete.
    Cache(login);
    return login;
  }

  // Shows the panel and lets it wake.
  template <class T>
  engine::Ref<T> Open(const std::string& name) {
    // The cast gives the panel's own type, so T has to match the template that the name stands
    // for.
    auto panel = gui_->ShowPanel(name).As<T>();
    Step();
    return panel;
  }
  // Finds an open panel by its template name, adding the suffix that instances carry. Gives an
  // empty reference when there is none or when it has no T.
  template <class T>
  static engine::Ref<T> Panel(const std::string& name) {
    auto o = Find(std::string(kLayer) + "/" + name + "(Clone)");
    return o.alive() ? o->GetComponent<T>() : engine::Ref<T>();
  }
  // Names of the panels open, in order.
  static std::vector<std::string> Panels() {
    // The order is that of the children in the layer, and the names keep their "(Clone)" suffix.
    std::vector<std::string> out;
    auto layer = Find(kLayer);
    for (int i = 0; layer.alive() && i < layer->transform()->childCount(); ++i) out.push_back(layer->transform()->GetChild(i)->gameObject()->name());
    return out;
  }
  std::string Toast() const {
    auto p = gui_->prompt();
    // A prompt that exists but is inactive counts as no toast.
    if (!p.alive() || !p->gameObject()->activeSelf()) return "";
    auto text = p->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Text>();
    return text.alive() ? text->text() : "";
  }
  void ClearToast() {
    // Lets a test check that a later step raises a toast of its own and not one left over.
    if (auto p = gui_->prompt(); p.alive()) p->Hide();
  }
  // A null frame reads like a field without a warning, so a test that expects "" should check the
  // frame itself as well.
  static std::string Warning(const std::shared_ptr<FrameInput>& frame) {
    return frame && frame->WarnText()->gameObject()->activeSelf() ? frame->WarnText()->text() : "";
  }
  static bool Shaking(const engine::Ref<UIPanel>& panel) {
    auto shake = panel->Root()->GetComponent<ShakeAnim>();
    return shake.alive() && shake->enabled();
  }
  static void StopShake(const engine::Ref<UIPanel>& panel) {
    // Removes the animation instead of waiting for it to end, so a shake seen later comes from a
    // new mistake.
    if (auto shake = panel->Root()->GetComponent<ShakeAnim>(); shake.alive()) engine::Destroy(shake);
  }
  // The open alert's text, or "" without one.
  static std::string AlertText() {
    auto alert = Find("ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)");
    // An alert already marked destroyed can still be found in the hierarchy, so it is treated as
    // closed.
    if (!alert.alive() || alert->GetComponent<UIPanel>()->IsDestroyed()) return "";
    auto text = UIUtils::GetComponent<engine::ui::Text>(alert->transform(), "Text_info");
    return text.alive() ? text->text() : "";
  }
  // Counts the requests that the transport matches to the key, so a test can check that a refused
  // entry sent nothing.
  size_t Sent(const std::string& key) const { return transport->To(key).size(); }

  engine::Ref<ZarnGUI> gui_;
  RegionList regions_;
  bool regions_off_ = false;
};

}  // namespace com::zarn::sdk::test_support
