/*
 * Looks up the support-desk identifiers when the object is built and hands them to the
 * support-desk SDK in Init, which is to run before DisplayAIHelp. Showing a conversation goes
 * straight to the SDK and uses none of the stored identifiers. The callbacks are static and only
 * print, so they work without an instance.
 */
#include "sdk/bridges/aihelp_mgr.h"

#include <cstdio>

#include "engine/engine.h"
#include "engine/log.h"
#include "platform/services/support_desk.h"

namespace com::zarn::sdk {

namespace {

using services::SupportDesk;

// An entry that is present but empty counts as missing: AIHelpAppId set to "" yields the fallback.
std::string Setting(const char* key, const char* fallback) {
  const auto& settings = engine::Engine::Get().settings().buildSettings;
  auto it = settings.find(key);
  return it != settings.end() && !it->second.empty() ? it->second : std::string(fallback);
}

void Write(const char* text) {
  std::fputs(text, stdout);
  // The texts carry no line end, so without the flush a buffered stdout could hold them back.
  std::fflush(stdout);
}

}  // namespace

AIHelpMgr::AIHelpMgr()
    : AIHelpMgr(Setting(kAppKeySetting, "KEPBYW_mva_8t6q40q7a8f27k18l1g6691lv11k4b6z"), Setting(kDomainSetting, ""),
                Setting(kAppIdSetting, "keltra_platform_b6e13f97a0c4d825e1f0a79c3b6d2e04")) {}

AIHelpMgr::AIHelpMgr(std::string p_app_key, std::string p_domain, std::string p_app_id)
    : appKey(std::move(p_app_key)), domain(std::move(p_domain)), appId(std::move(p_app_id)) {}

AIHelpMgr& AIHelpMgr::Ins() {
  // Built once, on the first call, so build settings changed after that are not picked up.
  static AIHelpMgr ins;
  return ins;
}

void AIHelpMgr::Init() {
  // Leaves before any call to the SDK, so no callbacks are registered either.
  if (domain.empty()) {
    engine::Log::Error("AIHelpMgr.Init: no support-desk domain set (build setting AIHelpDomain).");
    return;
  }
  auto& desk = SupportDesk::Get();
  desk.AdditionalSupportFor(SupportDesk::PublishCountryOrRegion::IN);
  desk.EnableLogging(true);
  desk.Initialize(appKey, domain, appId, "en");
  desk.SetOnAIHelpInitializedCallback(&AIHelpMgr::OnAIHelpInitializedCallback);
  desk.SetOnSpecificFormSubmittedCallback(&AIHelpMgr::OnSpecificFormSubmittedCallback);
  desk.SetOnOperationUnreadChangedCallback(&AIHelpMgr::OnOperationUnreadChangedCallback);
  desk.SetOnOpenCallback(&AIHelpMgr::OnOpenCallBack);
  desk.SetOnCloseCallback(&AIHelpMgr::OnCloseCallBack);
}

void AIHelpMgr::DisplayAIHelp() { manualClick(); }

void AIHelpMgr::manualClick() {
  auto& desk = SupportDesk::Get();
  // Built afresh for each request, with the SDK's own version string passed along.
  auto config = SupportDesk::BuildConversationConfig(SupportDesk::ConversationIntent::HUMAN_SUPPORT, false, desk.GetSDKVersion(), "");
  desk.ShowConversation(config);
}

void AIHelpMgr::OnAIHelpInitializedCallback() { Write("AIHelp init success"); }
void AIHelpMgr::OnSpecificFormSubmittedCallback() { Write("______OnSpecificFormSubmittedCallback_________"); }
void AIHelpMgr::OnOperationUnreadChangedCallback(bool hasUnreadArticles) {
  Write(hasUnreadArticles ? "OnOperationUnreadChangedCallback:True" : "OnOperationUnreadChangedCallback:False");
}
void AIHelpMgr::OnOpenCallBack() { Write("AIHelp OnOpenCallBack"); }
void AIHelpMgr::OnCloseCallBack() { Write("AIHelp OnCloseCallBack"); }

}  // namespace com::zarn::sdk
