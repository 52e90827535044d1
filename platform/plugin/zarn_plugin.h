#pragma once
// The publisher's Android plug-in, registered with the Java bridge:
//   com.zarn.common.ClientHelper, GoogleLogin, SelectAvatar, PermisstionUtil,
//   com.zarn.push.PushManager and PushAction.
// The host program installs it once at start; tests install a fresh one per test (after the
// registry's Reset) and script it through the members or JavaRegistry::Script.
#include <memory>

#include "platform/android/java_registry.h"
#include "platform/plugin/client_helper.h"
#include "platform/plugin/google_login.h"
#include "platform/plugin/permisstion_util.h"
#include "platform/plugin/push_manager.h"
#include "platform/plugin/select_avatar.h"
#include "platform/plugin/zarn_event.h"

namespace com::zarn {

struct ZarnPlugin {
  std::shared_ptr<common::ClientHelper> clientHelper = std::make_shared<common::ClientHelper>();
  std::shared_ptr<common::GoogleLogin> googleLogin = std::make_shared<common::GoogleLogin>();
  std::shared_ptr<common::SelectAvatar> selectAvatar = std::make_shared<common::SelectAvatar>();
  std::shared_ptr<common::PermisstionUtil> permisstionUtil = std::make_shared<common::PermisstionUtil>();
  std::shared_ptr<push::PushManager> pushManager = std::make_shared<push::PushManager>();

  // Registers every class (replacing earlier registrations); the registry keeps them until its
  // next Reset.
  static std::shared_ptr<ZarnPlugin> Install(engine::android::JavaRegistry& registry = engine::android::JavaRegistry::Get());
};

}  // namespace com::zarn
