// The sample game logic: its first template holds "HotFixPanle", which takes over the launcher
// state and says that the game logic runs. Given the address of an account service (the build
// setting "ServiceUrl"), it initialises the SDK against it, then runs the account road
// (register by e-mail with the service's code, log out, log in by e-mail, log in again with
// the cached token) and traces a short session to the service's log route; then it asks the
// application to quit.
#include <string>

#include "app/hotfix/crowd_sample.h"
#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "foundation/game_launcher_info.h"
#include "sdk/account/account_sample_flow.h"
#include "sdk/core/zarn_sdk.h"
#include "sdk/core/zarn_sdk_host.h"
#include "sdk/trace/trace_sample.h"
#include "sdk/trace/zarn_trace_helper.h"
#include "shell/tables/local_model.h"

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
class ItemTable : public TableTool::SingleLocalModel<ItemBean, int32_t, ItemTable> {
 public:
  std::string SFilename() const override { return "Items"; }
  int32_t SGetBeanKey(const ItemBean& bean) const override { return bean.id; }
};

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
class TextTable : public TableTool::SingleLocalModel<TextBean, std::string, TextTable> {
 public:
  std::string SFilename() const override { return "Texts"; }
  std::string SGetBeanKey(const TextBean& bean) const override { return bean.key; }
};

void LogTables() {
  auto items = ItemTable::Ins();
  if (auto item = items->GetBeanById(1003))
    engine::Log::Info("HotFixPanle: table Items " + std::to_string(items->GetAllBeans().size()) + " records, " +
                      std::to_string(item->id) + " " + item->name + " level " + std::to_string(item->level) + " price " +
                      std::to_string(item->price) + " added " + item->added.ToString());
  auto texts = TextTable::Ins();
  if (auto text = texts->GetBeanById("welcome"); text && text->lines.size() == 2 && text->costs.size() == 3)
    engine::Log::Info("HotFixPanle: table Texts " + std::to_string(texts->GetAllBeans().size()) + " records, " + text->key + " " +
                      text->lines[1] + " cost " + std::to_string(text->costs[2]));
}

using com::zarn::sdk::ZarnSDK;

class HotFixPanle : public engine::Component {
 public:
  int quitAfterFrames = 3;
  // Seconds to wait for the SDK, and then for the account road, before giving up.
  float sdkTimeout = 30;
  // The code the local account service sends with every verification.
  std::string verifyCode = "246810";

  void Start() override {
    GameLauncherInfo::Init(engine::RefTo(this));
    GameLauncherInfo::Instance().SetInGame(true);
    engine::Log::Info("HotFixPanle: game logic running on " + engine::Application::productName() + " " +
                      engine::Application::version());
    LogTables();
    crowd_sample::Start(*this);
    StartRoutine(Run());
  }

 private:
  // Traces a short session and waits until the log service has every event.
  engine::Routine Trace() {
    if (!com::zarn::sdk::TraceSample::Run(3)) co_return;
    auto helpers = ZarnSDK::GetInterfaceInstance<com::zarn::sdk::ZarnTraceHelper>();
    std::shared_ptr<com::zarn::sdk::ZarnTraceHelper> helper = helpers && !helpers->empty() ? helpers->front() : nullptr;
    double deadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
    engine::WaitUntil sent([helper, deadline] {
      return !helper || (!helper->sending() && helper->queue_count() == 0) ||
             engine::Time::realtimeSinceStartupAsDouble() > deadline;
    });
    co_await sent;
    bool ok = helper && !helper->sending() && helper->queue_count() == 0;
    engine::Log::Info(std::string("HotFixPanle: trace events ") + (ok ? "sent" : "not sent"));
  }

  engine::Routine Run() {
    const auto& settings = engine::Engine::Get().settings().buildSettings;
    if (auto it = settings.find("ServiceUrl"); it != settings.end() && !it->second.empty()) {
      const std::string service = it->second;
      com::zarn::sdk::StartZarnSDK(service + "ums/", service + "geo/location", "", service + "log/report");
      double deadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
      engine::WaitUntil ready([deadline] {
        return ZarnSDK::IsSuccessInited() || engine::Time::realtimeSinceStartupAsDouble() > deadline;
      });
      co_await ready;
      engine::Log::Info(std::string("HotFixPanle: SDK ") + (ZarnSDK::IsSuccessInited() ? "ready" : "not ready"));
      if (ZarnSDK::IsSuccessInited()) {
        auto flow = gameObject()->AddComponent<com::zarn::sdk::AccountSampleFlow>();
        flow->email = "player" + std::to_string(engine::Clock::UnixMilliseconds()) + "@example.com";
        flow->verify_code = verifyCode;
        flow->Begin();
        double roadDeadline = engine::Time::realtimeSinceStartupAsDouble() + sdkTimeout;
        engine::WaitUntil finished([flow, roadDeadline] {
          return !flow.alive() || flow->finished() || engine::Time::realtimeSinceStartupAsDouble() > roadDeadline;
        });
        co_await finished;
        bool ok = flow.alive() && flow->succeeded();
        engine::Log::Info(std::string("HotFixPanle: account road ") + (ok ? "done" : "failed"));
        co_await Trace();
      }
    }
    co_await crowd_sample::Finished();
    for (int i = 0; i < quitAfterFrames; ++i) co_await engine::NextFrame{};
    engine::Log::Info("HotFixPanle: quitting");
    GameLauncherInfo::Instance().SetInGame(false);
    engine::Application::Quit();
  }
};

const bool kRegistered = [] {
  engine::ComponentTypes::Register<HotFixPanle>("HotFixPanle")
      .Prop("quitAfterFrames", &HotFixPanle::quitAfterFrames)
      .Prop("sdkTimeout", &HotFixPanle::sdkTimeout)
      .Prop("verifyCode", &HotFixPanle::verifyCode);
  return true;
}();

}  // namespace
