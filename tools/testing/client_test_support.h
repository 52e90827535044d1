#pragma once
// The client against the local account service, for tests and benchmarks alike (no test
// framework here): every static of the client reset, the Android plug-in, the shipped interface
// content in the resources folder, and an SDK object inited against the service.
#include <filesystem>
#include <memory>
#include <string>

#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/ui/event_system.h"
#include "platform/android/java_registry.h"
#include "platform/plugin/zarn_plugin.h"
#include "platform/services/ad_mediation.h"
#include "platform/services/cloud_messaging.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/web_transport.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "shell/resources/resource_manager.h"
#include "tools/account_service/account_common.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"

#ifndef OVIX_CONTENT_RESOURCES
#error "the client set-up copies the shipped content: define OVIX_CONTENT_RESOURCES for this target"
#endif

namespace account_service::test_support {

struct ClientOptions {
  bool plugin = true;    // installs the Android plug-in
  std::string language = {};  // the plug-in's device language, when set
  bool content = true;   // copies the shipped interface content into the engine's resources
  bool service = true;   // starts the account service
};

class ClientRig {
 public:
  // On a fresh engine: the client's statics reset, then what `options` asks for.
  void SetUp(const ClientOptions& options = {}) {
    ResetStatics();
    if (options.plugin) {
      plugin = com::zarn::ZarnPlugin::Install();
      if (!options.language.empty()) plugin->clientHelper->SetLanguage(options.language);
    }
    if (options.content)
      std::filesystem::copy(OVIX_CONTENT_RESOURCES, engine::Engine::Get().settings().resourcesPath,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    if (options.service) service.Start();
  }
  // The service stopped, the engine's scene dropped and the client's statics reset.
  void TearDown() {
    service.Stop();
    // The ad and messaging stand-ins' workers may still be posting to the engine: join them first.
    services::AdMediation::Reset();
    services::CloudMessaging::Reset();
    engine::Engine::Reset();
    com::zarn::sdk::ZarnGUI::ResetStatics();
    com::zarn::sdk::ZarnSDK::ResetStatics();
    com::zarn::sdk::WebTransport::Set(nullptr);
    engine::ui::EventSystem::current().Reset();
    plugin.reset();
    engine::android::JavaRegistry::Get().Reset();
    ResourceManager::ResetState();
  }

  // The SDK's configuration for the service: app "demo", a 10 s timeout.
  static std::shared_ptr<com::zarn::sdk::ZarnConfig> Config() {
    auto cfg = std::make_shared<com::zarn::sdk::ZarnConfig>();
    cfg->AppId = "demo";
    cfg->Timeout = 10;
    return cfg;
  }
  // An SDK object with `config` and the service's geolocation, and its init against the service
  // started; frames must run for it to end.
  engine::Ref<com::zarn::sdk::ZarnSDK> BeginInit(std::shared_ptr<com::zarn::sdk::ZarnConfig> config = Config()) {
    auto obj = engine::SceneObject::Create("sdk");
    obj->SetActive(false);
    auto sdk = obj->AddComponent<com::zarn::sdk::ZarnSDK>();
    sdk->_config = std::move(config);
    sdk->_location_url = service.BaseUrl() + kLocationPath;
    obj->SetActive(true);
    com::zarn::sdk::ZarnSDK::Initialize(service.UmsUrl());
    return sdk;
  }

  // An e-mail account in the service that signs in with `password`.
  void AddEmailAccount(const std::string& email, const std::string& password) {
    service.Inspect([&](ServiceContext& ctx) {
      auto& account = NewAccount(ctx.State<AccountState>(), 1, ctx);
      account.email = email;
      account.password_digest = com::zarn::sdk::Encrypter::Sert(password).value_or("");
    });
  }

  static void ResetStatics() {
    com::zarn::sdk::ZarnSDK::ResetStatics();
    com::zarn::sdk::ZarnGUI::ResetStatics();
    com::zarn::sdk::WebTransport::Set(nullptr);
    engine::ui::EventSystem::current().Reset();
    engine::android::JavaRegistry::Get().Reset();
    ResourceManager::ResetState();
  }

  AccountService service;
  std::shared_ptr<com::zarn::ZarnPlugin> plugin;
};

}  // namespace account_service::test_support
