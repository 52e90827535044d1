/*
 * Creates the plug-in and registers its five shared members, plus PushAction, which has no member;
 * the returned object shares those members with the code given them, so tests can script them.
 */
#include "platform/plugin/zarn_plugin.h"

namespace com::zarn {

std::shared_ptr<ZarnPlugin> ZarnPlugin::Install(engine::android::JavaRegistry& registry) {
  auto plugin = std::make_shared<ZarnPlugin>();
  common::ClientHelper::Register(registry, plugin->clientHelper);
  common::GoogleLogin::Register(registry, plugin->googleLogin);
  common::SelectAvatar::Register(registry, plugin->selectAvatar);
  common::PermisstionUtil::Register(registry, plugin->permisstionUtil);
  push::PushManager::Register(registry, plugin->pushManager);
  push::PushAction::Register(registry);
  return plugin;
}

}  // namespace com::zarn
