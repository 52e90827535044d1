#pragma once
// The support-desk bridge: initialises the support-desk SDK with the publisher's identifiers,
// registers its callbacks and opens a conversation with a human agent on request.
//
//   AIHelpMgr::Ins().Init();          // once
//   AIHelpMgr::Ins().DisplayAIHelp(); // whenever the player asks for support
//
// The identifiers are build settings ("AIHelpAppKey", "AIHelpDomain", "AIHelpAppId"); the key
// and the id default to the shipped values, the domain has no default. They are never logged.
#include <memory>
#include <string>

namespace com::zarn::sdk {

class AIHelpMgr {
 public:
  static constexpr const char* kAppKeySetting = "AIHelpAppKey";
  static constexpr const char* kDomainSetting = "AIHelpDomain";
  static constexpr const char* kAppIdSetting = "AIHelpAppId";

  // The identifiers from the build settings.
  AIHelpMgr();
  AIHelpMgr(std::string p_app_key, std::string p_domain, std::string p_app_id);

  // The shared instance, made on first access.
  static AIHelpMgr& Ins();

  // Initialises the support-desk SDK and registers the callbacks; with no domain it writes an
  // error line and initialises nothing.
  void Init();
  void DisplayAIHelp();

  // The SDK's callbacks: plain text on standard output, no line end, no state touched.
  static void OnAIHelpInitializedCallback();
  static void OnSpecificFormSubmittedCallback();
  static void OnOperationUnreadChangedCallback(bool hasUnreadArticles);
  static void OnOpenCallBack();
  static void OnCloseCallBack();

 private:
  void manualClick();

  std::string appKey;
  std::string domain;
  std::string appId;
};

}  // namespace com::zarn::sdk
