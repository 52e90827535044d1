// The sample game logic: its first template holds "HotFixPanle", which takes over the launcher
// state and says that the game logic runs. Given the address of an account service (the build
// setting "ServiceUrl"), it initialises the SDK against it, then runs the account road
// (register by e-mail with the service's code, log out, log in by e-mail, log in again with
// the cached token) and traces a short session to the service's log route; then it asks the
// application to quit.
#include <string>

#include "app/hotfix/crowd_sample.h"
#include "app/hotfix/widgets_sample.h"
#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "foundation/game_launcher_info.h"
#include "platform/services/support_desk.h"
#include "sdk/ads/ad_sample.h"
#include "sdk/ads/advert_manager.h"
#include "sdk/account/account_sample_flow.h"
#include "sdk/bridges/aihelp_mgr.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/core/zarn_sdk_host.h"
#include "sdk/push/local_push_manager.h"
#include "sdk/trace/trace_sample.h"
#include "sdk/trace/zarn_trace_helper.h"
#include "shell/boot/game_setting_info.h"
#include "shell/boot/reach_ping.h"
#include "shell/storage/net_encrypt.h"
#include "shell/storage/player_prefs_encrypt.h"
#include "shell/storage/player_prefs_mgr.h"
#include "shell/tables/local_model.h"

namespace hotfix_sample {
// The routines defined in the other sample sources, declared here by hand, so name, namespace and
// parameters must match those definitions. They take their strings by value: a routine keeps its
// parameters across its waits, whereas a reference could outlive the caller's argument.
engine::Routine RunGuiSample(std::string email, float timeout);
engine::Routine RunPanelRoad(float timeout, std::string code);
engine::Routine RunInGameSample(std::string email, std::string password, std::string code, float timeout);
}

namespace {

// ---- data sample: the two bundled tables ----
struct ItemBean : TableTool::LocalBean {
  int32_t id = 0;
  std::string name;
  int16_t level = 0;
  bool rare = false;
  int64_t price = 0;
  TableTool::DateTime added;
  float weight = 0;
  double ratio = 0;
  // The read calls name no column, so their order alone ties a value to its field. It has to
  // follow the record layout of "Items": swapping two lines or leaving one out would shift what
  // every later field receives.
  bool ReadImpl() override {
    id = readInt();
    name = readLocalString();
    level = readShort();
    rare = readBool();
    price = readLong();
    added = readDate();
    weight = readFloat();
    ratio = readDouble();
    return true;
  }
};
// Keyed by the record's own id, which is what lets LogTables ask for 1003 directly.
class ItemTable : public TableTool::SingleLocalModel<ItemBean, int32_t, ItemTable> {
 public:
  std::string SFilename() const override { return "Items"; }
  int32_t SGetBeanKey(const ItemBean& bean) const override { return bean.id; }
};

// A record with one array for each element type the reader offers here, next to its text key. As
// in ItemBean, the order of the reads is the layout.
struct TextBean : TableTool::LocalBean {
  std::string key;
  std::vector<int16_t> steps;
  std::vector<int32_t> costs;
  std::vector<int64_t> stamps;
  std::vector<float> scales;
  std::vector<double> rates;
  std::vector<bool> flags;
  std::vector<std::string> lines;
  bool ReadImpl() override {
    key = readLocalString();
    steps = readArrayshort();
    costs = readArrayint();
    stamps = readArraylong();
    scales = readArrayfloat();
    rates = readArraydouble();
    flags = readArraybool();
    lines = readArraystring();
    return true;
  }
};
// The same kind of table with a text key, so records are looked up by a word such as "welcome".
class TextTable : public TableTool::SingleLocalModel<TextBean, std::string, TextTable> {
 public:
  std::string SFilename() const override { return "Texts"; }
  std::string SGetBeanKey(const TextBean& bean) const override { return bean.key; }
};

// The preference stores, the cipher self-test, the settings asset and a reachability ping.
bool g_pingReported = false;
// Everything here finishes at once except the ping, whose answer comes through a callback. Run
// later waits on g_pingReported for it.
void RunDataSample() {
  auto& mgr = PlayerPrefsMgr::Instance();
  // Counts one up per run: a stored 4 becomes 5. The flush comes before the line below reads the
  // number back under the same preference name.
  mgr.gametime.value(mgr.gametime.value() + 1);
  mgr.gametime.flush();
  engine::Log::Info("HotFixPanle: gametime " + std::to_string(PlayerPrefsEncrypt::GetInt(mgr.gametime.name(), 0)));
  // The three escaped bytes are one UTF-8 character outside ASCII, so the comparison also covers
  // multi-byte text. The fallback for a missing key is "", which differs from this text, so a lost
  // value cannot pass as one that came back.
  const std::string secret = "round trip \xE2\x9C\x93";
  PlayerPrefsEncrypt::SetString("HotFixPanle.sample", secret);
  engine::Log::Info(std::string("HotFixPanle: encrypted value ") +
                    (PlayerPrefsEncrypt::GetString("HotFixPanle.sample", "") == secret ? "came back" : "was lost"));
  NetEncrypt::EncryptTest();
  if (auto info = GameSettingInfo::Ins()) engine::Log::Info("HotFixPanle: shop " + info->GetShopUrl());
  // The flag goes up for a negative time too, since it means that the ping has ended, not that it
  // was answered. With only successful pings counted, Run would sit out its full wait on a
  // failure.
  ReachPing::CreatePing("ping target", [](int ms) {
    g_pingReported = true;
    engine::Log::Info(ms >= 0 ? "HotFixPanle: ping answered" : "HotFixPanle: ping -1");
  });
}

// Logs one known record from each table. A record that is not found logs nothing and stops
// nothing, so a missing line is the only sign of it.
void LogTables() {
  auto items = ItemTable::Ins();
  if (auto item = items->GetBeanById(1003))
    engine::Log::Info("HotFixPanle: table Items " + std::to_string(items->GetAllBeans().size()) + " records, " +
                      std::to_string(item->id) + " " + item->name + " level " + std::to_string(item->level) + " price " +
                      std::to_string(item->price) + " added " + item->added.ToString());
  auto texts = TextTable::Ins();
  // The sizes are checked before lines[1] and costs[2] are read. The match is exact, so a
  // "welcome" record with three lines is passed over as well.
  if (auto text = texts->GetBeanById("welcome"); text && text->lines.size() == 2 && text->costs.size() == 3)
    engine::Log::Info("HotFixPanle: table Texts " + std::to_string(texts->GetAllBeans().size()) + " records, " + text->key + " " +
                      text->lines[1] + " cost " + std::to_string(text->costs[2]));
}

using com::zarn::sdk::ZarnSDK;

// Start does the immediate work and launches Run, which awaits the other routines one after
// another and finally quits. Each wait on a service also ends at a deadline, so a silent service
// delays the road but does not hold it for good.
class HotFixPanle : public engine::Component {
 public:
  int quitAfterFrames = 3;
  // Seconds to wait for the SDK, and then for the account road, before giving up.
  float sdkTimeout = 30;
  // The code the local account service sends with every verification.
  std::string verifyCode = "246810";

  void Start() override {
    // Init hands over this component before Instance is used on the next line.
    GameLauncherInfo::Init(engine::RefTo(this));
    GameLauncherInfo::Instance().SetInGame(true);
    engine::Log::Info("HotFixPanle: game logic running on " + engine::Application::productName() + " " +
                      engine::Application::version());
    LogTables();
    RunDataSample();
    crowd_sample::Start(*this);
    widgets_sample::Start(*this);
    // Started after the crowd and the widgets, because Run ends by waiting for both. The crowd's
    // wait passes at once when it was never started, so starting it later could let the client
    // quit without it.
    StartRoutine(Run());
  }

 private:
  // Traces a short session and waits until the log service has every event.
  engine::Routine Trace() {
    if (!com::zarn::sdk::TraceSample::Run(3)) co_return;
    auto helpers = ZarnSDK::GetInterfaceInstance<com::zarn::sdk::ZarnTraceHelper>();
    // A missing list and an empty one both leave helper null, and the wait and the result below
    // allow for that.
    std::shared_ptr<com::zarn::sdk::ZarnTraceHelper> helper = helpers && !helpers->empty() ? helpers->front() : nullptr;
    double deadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
    // An empty queue is not enough while sending() still holds, so both are tested. Without a
    // helper the wait ends at once.
    engine::WaitUntil sent([helper, deadline] {
      return !helper || (!helper->sending() && helper->queue_count() == 0) ||
             engine::Time::realtimeSinceStartupAsDouble() > deadline;
    });
    co_await sent;
    // Tested again because the wait also ends at the deadline. No helper counts as "not sent".
    bool ok = helper && !helper->sending() && helper->queue_count() == 0;
    engine::Log::Info(std::string("HotFixPanle: trace events ") + (ok ? "sent" : "not sent"));
  }

  // Shows a rewarded ad once the ad service is up, waits until the log service has its revenue
  // event, then opens the support desk.
  engine::Routine AdsAndSupport() {
    auto ad = ZarnSDK::Ad();
    if (!ad) {
      engine::Log::Info("HotFixPanle: no ad service");
      co_return;
    }
    // An absolute time: begun at 12 seconds with sdkTimeout 30, the wait gives up once the clock
    // passes 42.
    double deadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
    engine::WaitUntil inited([ad, deadline] { return ad->IsInited() || engine::Time::realtimeSinceStartupAsDouble() > deadline; });
    co_await inited;
    if (!ad->IsInited()) {
      engine::Log::Info("HotFixPanle: ads not ready");
      co_return;
    }
    com::zarn::sdk::AdSample::TraceRevenue();
    // Shared with the handler, which stays subscribed after this routine has ended, so a plain
    // local would leave it with a dangling reference. It is attached before the ad is shown, so
    // that an early payment event is not missed.
    auto paid = std::make_shared<bool>(false);
    ad->OnPaided += [paid](const std::shared_ptr<com::zarn::sdk::AdPaidInfo>&) { *paid = true; };
    ad->ShowReward([](bool granted) {
      if (granted) engine::Log::Info("HotFixPanle: reward granted");
    });
    auto helpers = ZarnSDK::GetInterfaceInstance<com::zarn::sdk::ZarnTraceHelper>();
    std::shared_ptr<com::zarn::sdk::ZarnTraceHelper> helper = helpers && !helpers->empty() ? helpers->front() : nullptr;
    deadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
    // The payment has to come first: before it the trace queue may be empty simply because the
    // revenue event has not been queued yet.
    engine::WaitUntil sent([paid, helper, deadline] {
      return (*paid && (!helper || (!helper->sending() && helper->queue_count() == 0))) ||
             engine::Time::realtimeSinceStartupAsDouble() > deadline;
    });
    co_await sent;
    engine::Log::Info(std::string("HotFixPanle: ad revenue ") + (*paid && helper && !helper->sending() ? "sent" : "not sent"));
    com::zarn::sdk::AIHelpMgr::Ins().Init();
    com::zarn::sdk::AIHelpMgr::Ins().DisplayAIHelp();
    services::SupportDesk::Get().WaitIdle();  // the desk's callbacks have written before the client quits
  }

  // A local notification for tomorrow, through the push plug-in.
  static void ScheduleNotification() {
    // Run calls this directly, so an exception let out here would break off the account road over
    // a mere notification.
    try {
      auto push = ZarnSDK::LocalPush();
      if (!push) return;
      // The delay is in seconds: 24 * 3600 = 86400, one day.
      push->Add(24 * 3600, "Your daily reward is ready");
      engine::Log::Info("HotFixPanle: local notification scheduled");
    } catch (const std::exception& e) {
      engine::Log::Warning(std::string("HotFixPanle: local notification failed: ") + e.what());
    }
  }

  // The whole account road with its upkeep steps, on a new account that it deletes at the end.
  engine::Routine UpkeepRoad() {
    auto flow = gameObject()->AddComponent<com::zarn::sdk::AccountSampleFlow>();
    // The millisecond clock gives each run a new address, so registration does not meet an account
    // from an earlier run.
    flow->email = "upkeep" + std::to_string(engine::Clock::UnixMilliseconds()) + "@example.com";
    flow->verify_code = verifyCode;
    // The address and the code are set before Begin, which starts the flow with them.
    flow->Begin();
    double deadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
    engine::WaitUntil finished([flow, deadline] {
      // The component can be destroyed while this waits, so alive() is tested before the flow is
      // touched, here and again for the result.
      return !flow.alive() || flow->finished() || engine::Time::realtimeSinceStartupAsDouble() > deadline;
    });
    co_await finished;
    bool ok = flow.alive() && flow->succeeded();
    engine::Log::Info(std::string("HotFixPanle: upkeep road ") + (ok ? "done" : "failed"));
  }

  engine::Routine Run() {
    const auto& settings = engine::Engine::Get().settings().buildSettings;
    // An absent or empty setting skips the whole SDK part and goes straight to the ping, the crowd
    // and the widgets.
    if (auto it = settings.find("ServiceUrl"); it != settings.end() && !it->second.empty()) {
      const std::string service = it->second;
      // The routes are appended without a separator, so the setting has to end with a slash.
      com::zarn::sdk::StartZarnSDK(service + "ums/", service + "geo/location", "", service + "log/report");
      double deadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
      engine::WaitUntil ready([deadline] {
        return ZarnSDK::IsSuccessInited() || engine::Time::realtimeSinceStartupAsDouble() > deadline;
      });
      co_await ready;
      engine::Log::Info(std::string("HotFixPanle: SDK ") + (ZarnSDK::IsSuccessInited() ? "ready" : "not ready"));
      if (ZarnSDK::IsSuccessInited()) {
        ScheduleNotification();
        auto flow = gameObject()->AddComponent<com::zarn::sdk::AccountSampleFlow>();
        flow->email = "player" + std::to_string(engine::Clock::UnixMilliseconds()) + "@example.com";
        flow->verify_code = verifyCode;
        flow->upkeep = false;  // the interface sample below needs the account
        flow->Begin();
        // A fresh deadline, so time spent on the SDK start does not shorten the account road.
        double roadDeadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
        engine::WaitUntil finished([flow, roadDeadline] {
          return !flow.alive() || flow->finished() || engine::Time::realtimeSinceStartupAsDouble() > roadDeadline;
        });
        co_await finished;
        bool ok = flow.alive() && flow->succeeded();
        engine::Log::Info(std::string("HotFixPanle: account road ") + (ok ? "done" : "failed"));
        // These two run even when the account road failed; only the interface samples depend on
        // its account.
        co_await Trace();
        co_await AdsAndSupport();
        // The order matters: RunInGameSample deletes this account at its end, so the
        // wrong-password sample, which needs the same address, goes first. RunPanelRoad registers
        // an account of its own.
        if (ok) co_await hotfix_sample::RunGuiSample(flow->email, sdkTimeout);
        if (ok) co_await hotfix_sample::RunInGameSample(flow->email, flow->password, verifyCode, sdkTimeout);
        if (ok) co_await hotfix_sample::RunPanelRoad(sdkTimeout, verifyCode);
        co_await UpkeepRoad();
      }
    }
    // Five seconds from this point, not from when the ping was sent. If the answer came during the
    // SDK part, the wait passes at once.
    double pingDeadline = engine::Time::realtimeSinceStartupAsDouble() + 5;
    engine::WaitUntil pinged([pingDeadline] { return g_pingReported || engine::Time::realtimeSinceStartupAsDouble() > pingDeadline; });
    co_await pinged;
    co_await crowd_sample::Finished();
    co_await widgets_sample::Finished();
    // With quitAfterFrames at 0 or below the loop is skipped and the quit follows directly.
    for (int i = 0; i < quitAfterFrames; ++i) co_await engine::NextFrame{};
    engine::Log::Info("HotFixPanle: quitting");
    GameLauncherInfo::Instance().SetInGame(false);
    engine::Application::Quit();
  }
};

// The initialiser runs while the program's globals are set up, which registers the type before any
// template is loaded by the running engine. The texts are the names by which data refers to the
// component and its fields, so renaming one breaks the templates that use it.
const bool kRegistered = [] {
  engine::ComponentTypes::Register<HotFixPanle>("HotFixPanle")
      .Prop("quitAfterFrames", &HotFixPanle::quitAfterFrames)
      .Prop("sdkTimeout", &HotFixPanle::sdkTimeout)
      .Prop("verifyCode", &HotFixPanle::verifyCode);
  return true;
}();

}  // namespace
