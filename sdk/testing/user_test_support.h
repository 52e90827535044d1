#pragma once
// Test support for the account client: scripted login modules, a peer that reaches the client's
// private state, and a fixture with an SDK inited against the scripted transport, the plug-in
// installed and every event and busy switch of the client recorded in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/android/java_registry.h"
#include "platform/plugin/zarn_plugin.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/local_cache.h"
#include "sdk/core/sdk_modules.h"
#include "sdk/testing/sdk_test_support.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

class UserManagerTestPeer {
 public:
  static OpreateInfo& Opreate(UserManager& u) { return u.opreate_info_; }
  static LocalCache& Cache(UserManager& u) { return *u.catch_; }
  static std::shared_ptr<ILoginInterface> Facebook(UserManager& u) { return u.facebook_; }
  static std::shared_ptr<ILoginInterface> PlayGame(UserManager& u) { return u.playgame_; }
  static std::shared_ptr<ILoginInterface> GameCenter(UserManager& u) { return u.gamecenter_; }
  static int64_t BusyRecord(const UserManager& u) { return u.busy_record_; }
  static bool SendVerify(UserManager& u, AccountType t, const std::string& account) { return u.SendVerify(t, account); }
};

namespace test_support {

// A login module whose sign-ins the test ends.
class ScriptedLoginModule : public HoldOnInitAttribute, public ILoginInterface {
 public:
  explicit ScriptedLoginModule(AccountType type) : type_(type) {}
  AccountType GetAccountType() override { return type_; }
  void Login() override {
    ++logins;
    if (throw_on_login) throw std::runtime_error("module failed");
  }
  void RegisteOnLoginResult(OnLoginResultHandler p_handler) override {
    handler = std::move(p_handler);
    ++registrations;
  }
  void Report(bool succ, const std::string& uid, const std::string& token, const std::string& email = "",
              std::shared_ptr<StringMap> params = nullptr) {
    ASSERT_TRUE(static_cast<bool>(handler)) << "no handler registered";
    handler(type_, succ, uid, token, email, params);
  }

  int logins = 0;
  int registrations = 0;
  bool throw_on_login = false;
  OnLoginResultHandler handler;

 private:
  AccountType type_;
};

// Answer bodies of the account service.
inline std::string ResultJson(bool success, int error, const std::string& message = "") {
  return fmt::format(R"({{"success":{},"error":{},"message":"{}"}})", success ? "true" : "false", error, message);
}
inline std::string LoginJson(int account_type, const std::string& open_id, const std::string& token, bool success = true, int error = 200) {
  return fmt::format(
      R"({{"success":{},"error":{},"message":"","account_type":{},"game_open_id":"{}","access_token":"{}",)"
      R"("data":{{"user_list":[{{"idd":86,"phone_number":"1380000","email":"old@example.com"}}],"user_social_list":[]}}}})",
      success ? "true" : "false", error, account_type, open_id, token);
}

inline std::shared_ptr<LoginInfo> MakeLogin(AccountType type, const std::string& open_id = "open-cached", const std::string& token = "tok-cached-secret") {
  auto login = std::make_shared<LoginInfo>();
  login->success = true;
  login->error = 200;
  login->account_type = static_cast<int32_t>(type);
  login->game_open_id = open_id;
  login->access_token = token;
  login->data = std::make_shared<AccountInfo>();
  login->data->user_list = std::make_shared<std::vector<std::shared_ptr<UserInfo>>>();
  login->data->user_list->push_back(std::make_shared<UserInfo>());
  return login;
}

// Field names of a sent attempt, without the trailing "rand".
inline std::vector<std::string> FieldNames(const ScriptedTransport::Sent& s) {
  std::vector<std::string> names;
  for (const auto& [k, v] : s.Fields())
    if (k != "rand") names.push_back(k);
  return names;
}

class UserTest : public SdkTest {
 protected:
  using Peer = UserManagerTestPeer;
  using ResultEvent = UserManager::ResultEvent;

  void SetUp() override {
    SdkTest::SetUp();
    engine::android::JavaRegistry::Get().Reset();
    plugin = ZarnPlugin::Install();
  }
  void TearDown() override {
    user.reset();
    scoped_.clear();
    SdkTest::TearDown();
    plugin.reset();
    engine::android::JavaRegistry::Get().Reset();
  }

  // A module that the next Init builds (registry order: the order number, then the name).
  std::shared_ptr<ScriptedLoginModule> AddModule(AccountType type, const std::string& name, int order = 50) {
    auto module = std::make_shared<ScriptedLoginModule>(type);
    ModuleEntry e;
    e.order = order;
    e.name = name;
    e.create = [module](const engine::Ref<ZarnSDK>&) -> ModulePtr { return module; };
    scoped_.push_back(std::make_unique<ModuleRegistry::Scoped>(std::move(e)));
    return module;
  }

  // The account client before the SDK's init ended, with its events recorded.
  std::shared_ptr<UserManager> NotInitedUser() {
    user = ZarnSDK::User();
    Record();
    return user;
  }

  // An SDK inited against the scripted transport; the requests and lines so far are dropped.
  std::shared_ptr<UserManager> Init(std::shared_ptr<ZarnConfig> cfg = TestConfig()) {
    config = cfg;
    sdk = MakeSdk(std::move(cfg));
    ZarnSDK::Initialize();
    Step();
    EXPECT_TRUE(ZarnSDK::IsInited());
    if (!user) {
      user = ZarnSDK::User();
      Record();
    }
    Step();  // the location request
    transport->sent.clear();
    trace.clear();
    log().Clear();
    return user;
  }

  // A fresh SDK (the old SDK object destroyed, the statics reset) and a fresh client; the
  // preference store, and so a stored login, stays.
  std::shared_ptr<UserManager> Restart(std::shared_ptr<ZarnConfig> cfg = TestConfig()) {
    user.reset();
    if (sdk.alive()) engine::Engine::Get().DestroyImmediate(sdk->owner());
    ZarnSDK::ResetStatics();
    return Init(std::move(cfg));
  }

  // Drops the modules added so far (the next Init builds none of them).
  void ClearModules() { scoped_.clear(); }

  void Record() {
    std::weak_ptr<std::vector<std::string>> weak = trace_ptr_;
    auto add = [weak](std::string s) {
      if (auto t = weak.lock()) t->push_back(std::move(s));
    };
    auto result = [](const std::shared_ptr<ResultInfo>& r) {
      return fmt::format("{}:{}", r && r->success ? "ok" : "fail", r ? r->error : -999);
    };
    user->OnBusySwitch += [add](bool busy, BusyReason reason) { add(fmt::format("busy:{}:{}", busy ? "on" : "off", EnumName(reason))); };
    user->OnPopInfo += [add](PopupType p) { add(fmt::format("pop:{}", EnumName(p))); };
    user->OnLoginResult += [add, result, this](const std::shared_ptr<ResultInfo>& r) {
      last = r;
      add("login:" + result(r));
    };
    user->OnRegistResult += [add, result, this](const std::shared_ptr<ResultInfo>& r) {
      last = r;
      add("regist:" + result(r));
    };
    user->OnBindResult += [add, result, this](const std::shared_ptr<ResultInfo>& r) {
      last = r;
      add("bind:" + result(r));
    };
    user->OnLogoutResult += [add] { add("logout"); };
    user->OnSendVerifyResult += [add, result](const std::shared_ptr<ResultInfo>& r, AccountType t, const std::string& account) {
      add(fmt::format("verify:{}:{}:{}", result(r), GetInfo(t), account));
    };
    user->OnFindBackPasswordVerifyResult += [add](bool ok) { add(fmt::format("findback_verify:{}", ok ? "ok" : "fail")); };
    // The upkeep results, each as "<name>:<result>".
    auto upkeep = [add, result, this](ResultEvent& ev, std::string name) {
      ev += [add, result, this, name](const std::shared_ptr<ResultInfo>& r) {
        last = r;
        add(name + ":" + result(r));
      };
    };
    upkeep(user->OnDeleteResult, "delete");
    upkeep(user->OnResetPasswordResult, "reset");
    upkeep(user->OnFindBackPasswordResult, "findback");
    upkeep(user->OnUploadAvatarResult, "avatar");
    upkeep(user->OnGetQuestionResult, "questions");
    upkeep(user->OnConfirmQuestionResult, "confirm");
    upkeep(user->OnMultilingualInited, "multilingual");
  }

  // The recorded busy switches and events since the last clear, then clears them.
  std::vector<std::string> Take() {
    auto out = std::move(trace);
    trace.clear();
    return out;
  }

  void SetNetwork(bool on) {
    engine().mutable_settings().reachability =
        on ? engine::NetworkReachability::ReachableViaLocalAreaNetwork : engine::NetworkReachability::NotReachable;
  }

  // Puts a login into the client's cache.
  void Cache(const std::shared_ptr<LoginInfo>& login) { Peer::Cache(*user).SetLoginInfo(login, false); }

  std::shared_ptr<ZarnPlugin> plugin;
  std::shared_ptr<ZarnConfig> config;
  engine::Ref<ZarnSDK> sdk;
  std::shared_ptr<UserManager> user;
  std::shared_ptr<ResultInfo> last;

 private:
  std::shared_ptr<std::vector<std::string>> trace_ptr_ = std::make_shared<std::vector<std::string>>();

 protected:
  std::vector<std::string>& trace = *trace_ptr_;

 private:
  std::vector<std::unique_ptr<ModuleRegistry::Scoped>> scoped_;
};

}  // namespace test_support
}  // namespace com::zarn::sdk
