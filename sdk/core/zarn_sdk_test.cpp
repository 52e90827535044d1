/*
 * Drives the SDK entry through a scripted transport and a manually stepped engine, and checks
 * requests, events and log text. The fixture swaps the entry's links for recording fakes, so what
 * the entry tells the account client and the tracer lands in plain containers the tests compare. A
 * test sets up its answers, modules and handlers first, then makes the SDK object, then calls
 * Initialize and lets time pass, since several effects already happen during the wake or inside
 * Initialize. Parameterised tables cover the init request, retry timing, verbose switch, location
 * answers and Android events.
 */
#include "sdk/core/zarn_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "engine/log.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/sdk_context.h"
#include "sdk/testing/sdk_test_support.h"
#include "sdk/core/time_helper.h"
#include "sdk/core/web_server.h"

// Stand-ins for the account client, tracing, ads and push, which live in the parts above this
// one and are not linked into this test program.
namespace com::zarn::sdk {
class UserManager {
 public:
  // Filled by the fixture's SwitchBusy and OnUserInited links and by the OnInited handler of the
  // timeline test, so one list shows the order across those sources.
  std::vector<std::string> calls;
};
class ITraceManager {
 public:
  // Raised by the UpdateLocaltionInfo link; the location table expects 1 after a stored location
  // and 0 otherwise.
  int location_updates = 0;
};
class AdvertManager {
 public:
  virtual ~AdvertManager() = default;
};
class RemotePushManager {
 public:
  explicit RemotePushManager(bool valid) : valid_(valid) {}
  virtual ~RemotePushManager() = default;
  bool IsValid() const { return valid_; }
  bool IsUsable() const { return valid_; }
  // The valid text is matched in the "RemotePush created" log line of the module test, so the two
  // must change together.
  std::string ToString() const { return valid_ ? "[Push:valid]" : "[Push:invalid]"; }

 private:
  bool valid_;
};
class IRemotePushFactory {
 public:
  virtual ~IRemotePushFactory() = default;
  virtual std::shared_ptr<RemotePushManager> Create() = 0;
};

// Registered the way every module of the build is.
class MacroModule : public HoldOnInitAttribute {
 public:
  explicit MacroModule(const engine::Ref<ZarnSDK>&) {}
};
// Order 1000 puts it behind the entries of the module test, whose orders run from 5 to 42, which
// is why that test finds it at index 9.
ZARN_SDK_MODULE(MacroModule, 1000);
}  // namespace com::zarn::sdk

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a successful init answer. The countries are listed as United Kingdom, United States,
// france, out of sorted order, so that sorting by the runtime is visible. The country fragment
// ends in its own comma, which keeps the JSON valid when the fragment is dropped.
std::string InitBody(const std::string& random = "", bool with_regions = true) {
  std::string regions = with_regions ? R"("country_list":[{"idd":44,"name":"United Kingdom","iso2":"GB","regex":""},)"
                                       R"({"idd":1,"name":"United States","iso2":"US","regex":""},{"idd":33,"name":"france","iso2":"FR","regex":""}],)"
                                     : "";
  return R"({"success":true,"error":200,"message":"","random":")" + random + R"(","time":"1700000000","data":{)" + regions +
         R"("language_list":["TxOk","OK"]}})";
}

// Links() is one object shared by the whole process, so the fixture keeps a copy, installs its
// fakes for one test and puts the copy back afterwards.
class ZarnSdkTest : public test_support::SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    saved_links_ = ZarnSDK::Links();
    auto& links = ZarnSDK::Links();
    // The fakes capture the fixture, so they must not stay installed beyond the test. `user` is
    // null until the entry asks for its account client through this link.
    links.CreateUser = [this] {
      user = std::make_shared<UserManager>();
      return user;
    };
    links.SwitchBusy = [](UserManager& u, bool busy, BusyReason r) { u.calls.push_back(std::string("busy ") + (busy ? "on " : "off ") + EnumName(r)); };
    links.OnUserInited = [](UserManager& u) { u.calls.push_back("user inited"); };
    links.OnInternalLoginResult = [this](UserManager&, AccountType type, bool succ, const std::string& uid, const std::string& token,
                                         const std::string& email, const std::shared_ptr<StringMap>& params) {
      // Flattens one login call into six strings in the order type, flag, uid, token, email,
      // params. A row of the Android event table can then be compared with it directly.
      logins.push_back({EnumName(type), succ ? "True" : "False", uid, token, email, params ? "params" : "null"});
    };
    // Reads the member at call time, so it does not matter that `tracer` is only assigned two
    // lines further down.
    links.Tracer = [this] { return tracer; };
    links.UpdateLocaltionInfo = [](ITraceManager& t) { ++t.location_updates; };
    tracer = std::make_shared<ITraceManager>();
  }
  void TearDown() override {
    // The base tears down first, while the fakes are still in place; only then do the saved links
    // return.
    SdkTest::TearDown();
    ZarnSDK::Links() = saved_links_;
  }

  std::shared_ptr<UserManager> user;
  std::shared_ptr<ITraceManager> tracer;
  std::vector<std::vector<std::string>> logins;

 private:
  SdkLinks saved_links_;
};

// ---- wake ----

TEST_F(ZarnSdkTest, WakeMakesThePersistentSdkObject) {
  int awaked = 0;
  // Has to be subscribed before MakeSdk, because the event fires while the component wakes.
  ZarnSDK::OnAwaked += [&] { ++awaked; };
  auto cfg = TestConfig();
  auto sdk = MakeSdk(cfg);
  EXPECT_EQ(awaked, 1);
  EXPECT_EQ(ZarnSDK::Instance(), sdk);
  // Waking renames the object, and the event table posts its messages to this name.
  EXPECT_EQ(sdk->gameObject()->name(), "ZarnSDK");
  EXPECT_EQ(sdk->GetConfig(), cfg) << "the scene's configuration is used as it is";
  EXPECT_FALSE(ZarnSDK::GetHoldList()) << "no modules before Initialize";
  EXPECT_TRUE(transport->sent.empty()) << "no auto init";
  // Loading a scene shows that the object is persistent: the instance must survive it.
  engine().LoadEmptyScene();
  EXPECT_TRUE(ZarnSDK::Instance().alive());
}

TEST_F(ZarnSdkTest, TheEntryAndTheContextReadOneState) {
  // No SDK object: the context has no configuration, the entry gives the defaults.
  EXPECT_FALSE(SdkContext::Config());
  // With no SDK object the two doors differ on purpose: the context returns null, while the entry
  // returns a usable default configuration.
  auto defaults = ZarnSDK::Config();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->AppId, ZarnConfig().AppId);
  EXPECT_FALSE(ZarnSDK::IsVerboseLog());
  EXPECT_FALSE(SdkContext::IsVerboseLog());

  auto cfg = TestConfig();
  cfg->VerboseLog = true;
  auto sdk = MakeSdk(cfg);
  EXPECT_EQ(ZarnSDK::Config(), cfg);
  EXPECT_EQ(SdkContext::Config(), cfg);
  EXPECT_TRUE(ZarnSDK::IsVerboseLog());
  EXPECT_TRUE(SdkContext::IsVerboseLog());
  // Pointer comparison: both doors must hand out the same object, not two equal ones.
  EXPECT_EQ(ZarnSDK::Time(), SdkContext::Time());
  EXPECT_EQ(ZarnSDK::Runtime(), SdkContext::Runtime());

  // The SDK object gone: both doors fall back together.
  engine::DestroyImmediate(sdk->gameObject());
  EXPECT_FALSE(ZarnSDK::Instance().alive());
  EXPECT_FALSE(SdkContext::Config());
  // The test still holds `cfg`, so its address cannot have been reused, and a different pointer
  // really means a different configuration.
  EXPECT_NE(ZarnSDK::Config(), cfg);
  EXPECT_FALSE(ZarnSDK::IsVerboseLog());
  EXPECT_FALSE(SdkContext::IsVerboseLog());
}

TEST_F(ZarnSdkTest, SecondSdkObjectStaysInert) {
  auto first = MakeSdk();
  ZarnSDK::Initialize();
  Step(0.1f);
  // Counted after a step, so the first object's own requests are in the number and any increase
  // would come from the second object.
  const size_t sent = transport->sent.size();
  engine().LoadEmptyScene();
  // Auto init is on, so a second object that took part would send a request. It must neither send,
  // replace the instance nor take the name "ZarnSDK".
  auto second = MakeSdk(TestConfig(), /*autoInit=*/true);
  EXPECT_EQ(ZarnSDK::Instance(), first);
  EXPECT_EQ(second->gameObject()->name(), "sdk");
  EXPECT_EQ(transport->sent.size(), sent);
}

TEST_F(ZarnSdkTest, PackagedConfigurationAndAutoInit) {
  // Written before the component wakes, because the auto init already needs the service address
  // from this file.
  std::ofstream(temp_->path() / "resources" / "ZarnSDK-Config.asset.json")
      << R"({"type":"ZarnConfig","data":{"AppId":"pkg","WebUrl":"https://pkg.zarn.test/ums","LocationUrl":"https://geo.pkg.zarn.test/where"}})";
  auto obj = engine::SceneObject::Create("sdk");
  // An inactive object does not wake when the component is added, which leaves room to set
  // `_auto_init`; SetActive(true) then runs Awake with the flag in place.
  obj->SetActive(false);
  auto sdk = obj->AddComponent<ZarnSDK>();
  sdk->_auto_init = true;
  obj->SetActive(true);
  EXPECT_EQ(sdk->GetConfig()->AppId, "pkg");
  EXPECT_EQ(ZarnSDK::LocationUrl(), "https://geo.pkg.zarn.test/where");
  // No step has run yet, so the request must have gone out during the wake itself.
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0].Address(), "https://pkg.zarn.test/ums/api/initpros");
  // The location request follows the first init answer, so frames have to pass before it can be
  // counted.
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(transport->To("geo.pkg.zarn.test/where").size(), 1u);
}

// ---- Initialize ----

struct GuiRow {
  const char* name;
  // Whether the marker file is written to the resources. UseGUI() follows this flag alone,
  // whatever the delay says.
  bool marker;
  bool delay;
  // The expected "gui" field. It is "1" only with the marker and without the delay: marker plus
  // delay sends "0" although UseGUI() stays true.
  const char* gui;
};

class InitRequest : public ZarnSdkTest, public ::testing::WithParamInterface<GuiRow> {};

TEST_P(InitRequest, CarriesTheFiveParameters) {
  const auto& row = GetParam();
  // The marker must exist before the SDK object is made, so that the runtime state can find it.
  if (row.marker) std::ofstream(temp_->path() / "resources" / "zarn-gui-mark.txt") << "1";
  auto cfg = TestConfig();
  cfg->DelayMultilingual = row.delay;
  MakeSdk(cfg);
  ZarnSDK::Initialize("http://127.0.0.1:9/ums", "http://127.0.0.1:9/log/report?key=hidden");
  // The stored service address gains a closing slash, from ".../ums" to ".../ums/", and the
  // request path is appended to that.
  EXPECT_EQ(cfg->WebUrl, "http://127.0.0.1:9/ums/");
  EXPECT_EQ(cfg->TracerReportUrl, "http://127.0.0.1:9/log/report?key=hidden");
  EXPECT_TRUE(log().Contains("ZarnSDK set weburl:http://127.0.0.1:9/ums"));
  // The report address keeps its query in the configuration but is logged without it, so the key's
  // value must not turn up in any log line.
  EXPECT_TRUE(log().Contains("ZarnSDK set report:http://127.0.0.1:9/log/report"));
  EXPECT_FALSE(log().Contains("hidden"));
  ASSERT_EQ(transport->sent.size(), 1u);
  const auto& init = transport->sent[0];
  EXPECT_EQ(init.Address(), "http://127.0.0.1:9/ums/api/initpros");
  auto fields = init.Fields();
  // Five parameters plus "rand", which comes last; its value is not checked. The names are
  // compared in order, so reordering the fields breaks this test.
  ASSERT_EQ(fields.size(), 6u);
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.first);
  EXPECT_THAT(names, ElementsAre("appid", "platform", "language", "region", "gui", "rand"));
  EXPECT_EQ(fields[0].second, "demo");
  EXPECT_EQ(fields[1].second, "android");
  EXPECT_EQ(fields[2].second, ZarnSDK::Runtime()->language);
  EXPECT_EQ(fields[3].second, ZarnSDK::Runtime()->region_code);
  EXPECT_EQ(fields[4].second, row.gui);
  EXPECT_EQ(ZarnSDK::Runtime()->UseGUI(), row.marker);
}

INSTANTIATE_TEST_SUITE_P(Rows, InitRequest,
                         ::testing::Values(GuiRow{"InterfaceInTheBuild", true, false, "1"}, GuiRow{"TranslationsDelayed", true, true, "0"},
                                           GuiRow{"NoInterface", false, false, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimelineRow {
  const char* name;
  int failures;
  std::vector<double> sends;  // seconds after Initialize
  // The result of the first answer only. A later successful retry does not change what OnInited
  // reported.
  bool inited_succ;
};

class InitTimeline : public ZarnSdkTest, public ::testing::WithParamInterface<TimelineRow> {};

TEST_P(InitTimeline, RetriesUntilTheServiceAnswers) {
  const auto& row = GetParam();
  // An HTTP 500 counts as an answer and costs one send per request, so a row with n failures
  // expects n + 1 sends. A transport failure behaves differently, see the retry cap test.
  transport->Script("api/initpros", Answer::Http(500, "HTTP/1.1 500 Internal Server Error"), row.failures);
  transport->Script("api/initpros", Answer::Ok(InitBody()));
  std::vector<bool> inited;
  int server_data = 0, started = 0;
  ZarnSDK::OnStarted += [&] { ++started; };
  ZarnSDK::OnInited += [&](bool succ) {
    inited.push_back(succ);
    // Recorded in the client's list to prove the order: the busy state is lifted and the client is
    // told before OnInited handlers run.
    user->calls.push_back("OnInited");
  };
  ZarnSDK::OnServerDataInited += [&] { ++server_data; };
  MakeSdk();
  const double t0 = engine().time();
  ZarnSDK::Initialize();
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(ZarnSDK::IsInited());
  // Thirty seconds cover the longest row, whose last send is due at 14 s; the short frames keep
  // the drift inside the 0.3 s tolerance.
  Advance(30.0f, 0.05f);

  auto sends = transport->To("api/initpros");
  ASSERT_EQ(sends.size(), row.sends.size());
  for (size_t i = 0; i < sends.size(); ++i) EXPECT_NEAR(sends[i].time - t0, row.sends[i], 0.3) << "send " << i;
  EXPECT_THAT(inited, ElementsAre(row.inited_succ)) << "OnInited fires once, after the first answer";
  // Fires when a successful answer is applied, so it comes once in every row, even where OnInited
  // reported false.
  EXPECT_EQ(server_data, 1);
  EXPECT_TRUE(ZarnSDK::IsInited());
  EXPECT_TRUE(ZarnSDK::IsSuccessInited());
  // The same four entries whatever the number of failures: retries neither switch the busy state
  // again nor repeat the user call.
  EXPECT_THAT(user->calls, ElementsAre("busy on Initialize", "busy off Initialize", "user inited", "OnInited"));
  // The n-th retry logs 1, 2, 4, 8 and so on. The first goes out at once and the later ones wait
  // the logged time, so four failures give sends at 0, 0, 2, 6 and 14 s.
  for (int i = 0, second = 1; i < row.failures; ++i, second *= 2)
    EXPECT_TRUE(log().Contains("ZarnSDK.ReloadInit: second = " + std::to_string(second)));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info,
                             std::string("ZarnSDK.OnInit: succ = ") + (row.inited_succ ? "True" : "False") + ", appid = demo, version = 1.0.0, use_gui = False"));
  EXPECT_EQ(transport->To("geo.zarn.test/location").size(), 1u) << "one location request after the first answer";
}

INSTANTIATE_TEST_SUITE_P(Rows, InitTimeline,
                         ::testing::Values(TimelineRow{"FirstAnswerSucceeds", 0, {0}, true}, TimelineRow{"OneFailure", 1, {0, 0}, false},
                                           TimelineRow{"FourFailures", 4, {0, 0, 2, 6, 14}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZarnSdkTest, RetryDelayDoublesUpToItsCap) {
  transport->Script("api/initpros", Answer::Fail());
  auto sdk = MakeSdk();
  ZarnSDK::Initialize();
  // The waits 2, 4, ... 256 add up to 510 s, which leaves 1290 s for capped waits of 300 s. Four
  // of those fit, so the run reaches the cap several times.
  Advance(1800.0f, 0.5f);
  auto sends = transport->To("api/initpros");
  // Each failed request makes three attempts; one request per retry.
  std::vector<double> starts;
  // Takes the first of each group of three attempts, so the gaps are measured from request to
  // request and not between attempts.
  for (size_t i = 0; i < sends.size(); i += 3) starts.push_back(sends[i].time);
  ASSERT_GE(starts.size(), 13u);
  // Requests 2 .. 10 follow the doubling 2, 4, ... 256 (plus the attempts' own frames).
  for (size_t i = 2; i + 1 < starts.size(); ++i) {
    // The gap after start i is 2^i seconds up to the cap: i = 2 gives 4, i = 8 gives 256, and i =
    // 9 would give 512 but gives 300. The first two gaps are left out because the first retry is
    // immediate.
    double gap = starts[i + 1] - starts[i];
    double want = std::min(300.0, std::pow(2.0, static_cast<double>(i)));
    EXPECT_NEAR(gap, want, 2.0) << "gap after request " << i;
  }
  EXPECT_EQ(sdk->reload_second(), 300);
}

TEST_F(ZarnSdkTest, SecondInitializeIsRefused) {
  int built = 0;
  ModuleEntry counter;
  counter.name = "Counter";
  counter.create = [&](const engine::Ref<ZarnSDK>&) -> ModulePtr {
    // Captured by reference, so the registration has to end before `built` does; `scoped` is
    // declared later and is therefore destroyed first.
    ++built;
    return std::make_shared<HoldOnInitAttribute>();
  };
  ModuleRegistry::Scoped scoped(counter);
  // The request gets no answer, which keeps the first init open while Initialize is called a
  // second time.
  transport->Script("api/initpros", Answer::Stall());
  MakeSdk();
  ZarnSDK::Initialize();
  ZarnSDK::Initialize();  // while the first request is out
  EXPECT_EQ(log().Count(engine::LogLevel::Error), 1u);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "ZarnSDK.Init error: Already initialized."));
  Advance(20.0f, 0.1f);  // the watchdog ends the first request
  EXPECT_TRUE(ZarnSDK::IsInited());
  ZarnSDK::Initialize();  // after it
  // A repeated call is refused both while the first request is out and after it has ended. Each
  // refusal logs one error and builds no modules.
  EXPECT_EQ(log().Count(engine::LogLevel::Error), 2u);
  EXPECT_EQ(built, 1);
}

TEST_F(ZarnSdkTest, NoServiceAddressEndsTheInitAtOnce) {
  auto cfg = TestConfig();
  cfg->WebUrl = "";
  MakeSdk(cfg);
  std::vector<bool> inited;
  ZarnSDK::OnInited += [&](bool succ) { inited.push_back(succ); };
  ZarnSDK::Initialize();
  // No step has run, so OnInited(false) was raised inside Initialize itself. IsInited() stays
  // false because no init request was ever sent.
  EXPECT_THAT(inited, ElementsAre(false));
  EXPECT_FALSE(ZarnSDK::IsInited());
  ASSERT_EQ(transport->sent.size(), 1u);
  // The location is still asked for without a service address, so the single request here is the
  // geolocation one.
  EXPECT_EQ(transport->sent[0].Address(), "https://geo.zarn.test/location");
  // No busy entries: the busy state belongs to the init request, and there is none.
  EXPECT_THAT(user->calls, ElementsAre("user inited"));
}

TEST_F(ZarnSdkTest, AppliedAnswerSetsClockRegionsAndTranslations) {
  transport->Script("api/initpros", Answer::Ok(InitBody()));
  MakeSdk();
  ZarnSDK::Initialize();
  Step(0.1f);
  EXPECT_TRUE(ZarnSDK::Time()->time_inited());
  const auto& regions = ZarnSDK::Runtime()->RegionInfos();
  ASSERT_EQ(regions->size(), 3u);
  // Case is ignored when sorting. By byte order "france" would come last, since lower-case letters
  // follow the capitals.
  EXPECT_EQ((*regions)[0]->name, "france");
  EXPECT_EQ((*regions)[1]->name, "United Kingdom");
  EXPECT_EQ((*regions)[2]->name, "United States");
  ASSERT_TRUE(ZarnSDK::Runtime()->TranslateInfo());
  // The answer's language list is flat, a key followed by its text, so ["TxOk","OK"] becomes one
  // entry.
  EXPECT_EQ(*ZarnSDK::Runtime()->TranslateInfo()->Find("TxOk"), "OK");

  struct Gui : IGUIInterface {
    std::shared_ptr<StringMap> trans;
    RegionList regions;
    void SetTranslate(const std::shared_ptr<StringMap>& t) override { trans = t; }
    void SetRegionInfo(const RegionList& r) override { regions = r; }
  } gui;
  ZarnSDK::UpdateGuiInfo(gui);
  EXPECT_EQ(gui.trans, ZarnSDK::Runtime()->TranslateInfo()) << "the runtime's own dictionary";
  EXPECT_EQ(gui.regions, ZarnSDK::Runtime()->RegionInfos());
}

// The init answer's regions follow the collation of the device's language, not byte order.
TEST_F(ZarnSdkTest, InitAnswerRegionsAreCollatedForTheLanguage) {
  transport->Script("api/initpros", Answer::Ok(R"({"success":true,"time":"1700000000","data":{"country_list":[)"
                                               R"({"idd":263,"name":"Zimbabwe","iso2":"ZW"},{"idd":358,"name":"\u00c5land Islands","iso2":"AX"},)"
                                               R"({"idd":20,"name":"\u00c9gypte","iso2":"EG"},{"idd":355,"name":"albania","iso2":"AL"}]}})"));
  MakeSdk();
  ZarnSDK::Initialize();
  Step(0.1f);
  // The expected order depends on the language. English sorts the ringed A as an A, while Swedish,
  // for example, puts it after Z.
  ASSERT_EQ(ZarnSDK::Runtime()->language, "en");
  std::vector<std::string> iso;
  for (const auto& r : *ZarnSDK::Runtime()->RegionInfos()) iso.push_back(r->iso2);
  // Accents and case do not decide here: "Åland" precedes "albania" because at the third letter a
  // comes before b, and "Égypte" sorts under E. Byte order would begin with Zimbabwe.
  EXPECT_EQ(iso, (std::vector<std::string>{"AX", "AL", "EG", "ZW"}));
}

// `random` is the value the service sends back, `verbose` the configuration's switch afterwards,
// and `line` whether the detailed init line is logged.
struct VerboseRow {
  const char* name;
  bool configured;
  const char* random;
  bool verbose;
  bool line;
};

class VerboseSwitch : public ZarnSdkTest, public ::testing::WithParamInterface<VerboseRow> {};

TEST_P(VerboseSwitch, InitAnswerSwitchesDetailLoggingForOneDevice) {
  const auto& row = GetParam();
  auto cfg = TestConfig();
  // Fixes the device id to a known value, so that a row can send exactly that id or a different
  // one.
  cfg->UseSystemIdentifier = true;
  cfg->VerboseLog = row.configured;
  transport->Script("api/initpros", Answer::Ok(InitBody(row.random)));
  MakeSdk(cfg);
  ZarnSDK::Initialize();
  Step(0.1f);
  ASSERT_EQ(ZarnSDK::Runtime()->device_id, "0123456789abcdef") << "the system identifier";
  // The answer can only turn the switch on, and only when its "random" equals this device's id. An
  // empty or foreign value leaves the configured setting, so "ConfiguredOn" stays on.
  EXPECT_EQ(cfg->VerboseLog, row.verbose);
  EXPECT_EQ(log().Contains("ZarnSDK.SetInitInfo: [InitializeInfo:"), row.line);
}

INSTANTIATE_TEST_SUITE_P(Rows, VerboseSwitch,
                         ::testing::Values(VerboseRow{"ThisDevice", false, "0123456789abcdef", true, true}, VerboseRow{"NoDevice", false, "", false, false},
                                           VerboseRow{"AnotherDevice", false, "someone-else", false, false},
                                           VerboseRow{"ConfiguredOn", true, "", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- modules ----

struct Recorder {
  std::vector<std::string> events;
};
// Global because the modules are built by the registry and have no path to the fixture.
// PauseModule uses it unchecked, so pause and quit may only be raised while a ModuleTest is set
// up.
Recorder* g_recorder = nullptr;

class PauseModule : public HoldOnInitAttribute, public IAppliationPauseInterface, public IAppliationQuitInterface {
 public:
  explicit PauseModule(std::string name) : name_(std::move(name)) {}
  void OnApplicationPause(bool p) override { g_recorder->events.push_back(name_ + (p ? " pause" : " resume")); }
  void OnApplicationQuit() override { g_recorder->events.push_back(name_ + " quit"); }

 private:
  std::string name_;
};

// The link text only identifies the module, so the test can tell which of two holders was chosen.
class LinkModule : public HoldOnInitAttribute, public IDeeplinkHolder {
 public:
  explicit LinkModule(std::string link) : link_(std::move(link)) {}
  void add_OnDeferredDeeplinkEvent(DeeplinkHandler) override {}
  void remove_OnDeferredDeeplinkEvent(const DeeplinkHandler&) override {}
  std::string GetLaunchDeeplink() override { return link_; }

 private:
  std::string link_;
};

// Has two unrelated bases: the hold list stores it as a module, and a dynamic cast finds the
// advert side. It keeps the reference it was built with for the test to compare.
class AdModule : public HoldOnInitAttribute, public AdvertManager {
 public:
  explicit AdModule(const engine::Ref<ZarnSDK>& sdk) : sdk_(sdk) {}
  engine::Ref<ZarnSDK> sdk_;
};

// A module that is itself the push manager, in contrast to the factory below, which hands out a
// separate one.
template <bool kValid>
class PushModule : public HoldOnInitAttribute, public RemotePushManager {
 public:
  explicit PushModule(const engine::Ref<ZarnSDK>&) : RemotePushManager(kValid) {}
};

// With kValid false the factory yields null, which must not displace a manager that was already
// chosen.
template <bool kValid>
class PushFactoryModule : public HoldOnInitAttribute, public IRemotePushFactory {
 public:
  explicit PushFactoryModule(const engine::Ref<ZarnSDK>&) {}
  std::shared_ptr<RemotePushManager> Create() override { return kValid ? std::make_shared<RemotePushManager>(true) : nullptr; }
};

// Throws while being constructed. The entry must catch this, log the exception's text and go on
// with the next module.
class BrokenModule : public HoldOnInitAttribute {
 public:
  explicit BrokenModule(const engine::Ref<ZarnSDK>&) { throw std::runtime_error("no mediation SDK"); }
};

// Makes a registry entry from a plain function and ignores the SDK reference, for modules whose
// constructors take a test value instead.
ModuleEntry Named(std::string name, int order, std::function<ModulePtr()> make) {
  ModuleEntry e;
  e.name = std::move(name);
  e.order = order;
  e.create = [make](const engine::Ref<ZarnSDK>&) { return make(); };
  return e;
}

class ModuleTest : public ZarnSdkTest {
 protected:
  void SetUp() override {
    ZarnSdkTest::SetUp();
    g_recorder = &recorder;
  }
  void TearDown() override {
    g_recorder = nullptr;
    ZarnSdkTest::TearDown();
  }
  Recorder recorder;
};

TEST_F(ModuleTest, ModulesAreBuiltInRegistryOrderAndFoundByKind) {
  // PauseB is registered before PauseA with the same order, yet the expected list has PauseA
  // first, so registration sequence does not decide ties.
  ModuleRegistry::Scoped s1(Named("PauseB", 10, [] { return std::make_shared<PauseModule>("B"); }));
  ModuleRegistry::Scoped s2(Named("PauseA", 10, [] { return std::make_shared<PauseModule>("A"); }));
  ModuleRegistry::Scoped s3(Named("LinkFirst", 5, [] { return std::make_shared<LinkModule>("first://"); }));
  ModuleRegistry::Scoped s4(Named("LinkLater", 20, [] { return std::make_shared<LinkModule>("later://"); }));
  ModuleRegistry::Scoped s5(ModuleRegistry::MakeEntry<AdModule>("AdModule", 30));
  ModuleRegistry::Scoped s6(ModuleRegistry::MakeEntry<BrokenModule>("BrokenModule", 15));
  ModuleRegistry::Scoped s7(ModuleRegistry::MakeEntry<PushModule<false>>("InvalidPush", 40));
  ModuleRegistry::Scoped s8(ModuleRegistry::MakeEntry<PushFactoryModule<true>>("PushFactory", 41));
  ModuleRegistry::Scoped s9(ModuleRegistry::MakeEntry<PushFactoryModule<false>>("PushFactoryNull", 42));

  EXPECT_THAT(ModuleRegistry::Names(), ElementsAre("LinkFirst", "PauseA", "PauseB", "BrokenModule", "LinkLater", "AdModule", "InvalidPush",
                                                   "PushFactory", "PushFactoryNull", "MacroModule"));
  auto sdk = MakeSdk();
  engine().SetPaused(true);
  EXPECT_TRUE(recorder.events.empty()) << "nothing is forwarded before Initialize";
  engine().SetPaused(false);

  ZarnSDK::Initialize();
  auto hold = ZarnSDK::GetHoldList();
  ASSERT_TRUE(hold);
  // A failed module keeps its place as a null entry: ten entries are registered and the list has
  // ten, with index 3 null. Code that walks the list has to allow for nulls.
  ASSERT_EQ(hold->size(), 10u);
  EXPECT_FALSE((*hold)[3]) << "the module that failed to build is left out";
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Module create failed:BrokenModule, no mediation SDK"));
  EXPECT_TRUE(std::dynamic_pointer_cast<MacroModule>((*hold)[9]));

  ASSERT_TRUE(ZarnSDK::DeepLinker());
  EXPECT_EQ(ZarnSDK::DeepLinker()->GetLaunchDeeplink(), "later://") << "the later module of a kind wins";
  ASSERT_TRUE(ZarnSDK::IsAdValid());
  // AdModule has two bases, so the AdvertManager part can lie at another address than the module.
  // The cast brings both sides to the same base before the raw pointers are compared.
  EXPECT_EQ(ZarnSDK::Ad().get(), static_cast<AdvertManager*>(std::dynamic_pointer_cast<AdModule>((*hold)[5]).get()));
  EXPECT_EQ(std::dynamic_pointer_cast<AdModule>((*hold)[5])->sdk_, sdk) << "built with the SDK object";
  EXPECT_TRUE(log().Contains("ZarnSDK.Ad created:com::zarn::sdk::(anonymous namespace)::AdModule"));
  // Three push candidates are tried: the invalid one at order 40 is passed over, the factory at 41
  // supplies the manager, and the null product at 42 leaves it in place.
  ASSERT_TRUE(ZarnSDK::IsRemotePushValid()) << "the factory's valid product; the invalid push is not taken";
  EXPECT_TRUE(ZarnSDK::RemotePush()->IsValid());
  EXPECT_TRUE(log().Contains("ZarnSDK.RemotePush created:[Push:valid]"));
  EXPECT_FALSE(ZarnSDK::IsRecorderValid());

  auto pausers = ZarnSDK::GetInterfaceInstance<IAppliationPauseInterface>();
  ASSERT_TRUE(pausers);
  // Two of ten entries implement the interface. The null entry needs no check of its own, because
  // a dynamic cast of null yields null and is skipped.
  EXPECT_EQ(pausers->size(), 2u);
  engine().SetPaused(true);
  engine().SetPaused(false);
  engine().Quit();
  // Calls are forwarded in hold-list order. The pause and resume raised before Initialize do not
  // appear, since no modules existed then.
  EXPECT_THAT(recorder.events, ElementsAre("A pause", "B pause", "A resume", "B resume", "A quit", "B quit"));
}

TEST_F(ModuleTest, InterfaceListIsNullBeforeInitialize) {
  MakeSdk();
  EXPECT_FALSE(ZarnSDK::GetInterfaceInstance<IAppliationPauseInterface>());
  EXPECT_THAT(ModuleRegistry::Names(), ElementsAre("MacroModule")) << "every module of this build is registered";
}

// ---- location ----

struct LocationRow {
  const char* name;
  Answer answer;
  bool located;
  const char* region;        // Runtime.region_code afterwards
  const char* country_code;  // of the stored location
  bool warning;
};

class LocationTable : public ZarnSdkTest, public ::testing::WithParamInterface<LocationRow> {};

TEST_P(LocationTable, LocationAnswer) {
  const auto& row = GetParam();
  transport->Script("api/initpros", Answer::Ok(InitBody()));
  transport->Script("geo.zarn.test", row.answer);
  auto cfg = TestConfig();
  cfg->VerboseLog = true;
  MakeSdk(cfg);
  ZarnSDK::Initialize();
  // Read before any step, because a matching location answer overwrites the region code.
  const std::string device_region = ZarnSDK::Runtime()->region_code;
  // The init answer has to be applied first: it brings the country list the location is looked up
  // in, and the location request goes out after it.
  Step(0.1f);
  Step(0.1f);
  ASSERT_EQ(transport->To("geo.zarn.test/location").size(), 1u);
  auto location = ZarnSDK::Runtime()->location();
  EXPECT_EQ(location != nullptr, row.located);
  // An empty expectation in the row means that the device's own region must be unchanged.
  EXPECT_EQ(ZarnSDK::Runtime()->region_code, *row.region ? std::string(row.region) : device_region);
  if (location) {
    // The code comes from looking up the country's name in the init answer's list, not from the
    // answer's own code: "XX" with "United Kingdom" is stored as GB. Without an exact match, as
    // for "DE" or a lower-case name, the device's region is stored.
    EXPECT_EQ(location->country_code, *row.country_code ? std::string(row.country_code) : device_region);
    EXPECT_EQ(tracer->location_updates, 1);
    EXPECT_TRUE(log().Contains("ZarnSDK.Location init success:[LocationInfo:"));
  } else {
    EXPECT_EQ(tracer->location_updates, 0);
  }
  // Only a body that is not JSON earns this warning; an empty body and an HTTP error leave no
  // location and do not log it.
  EXPECT_EQ(log().Contains(engine::LogLevel::Warning, "ZarnSDK.Json failed when localtion result:"), row.warning);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LocationTable,
    ::testing::Values(
        LocationRow{"CountryInTheList", Answer::Ok(R"({"ip":"1.2.3.4","country_code":"XX","country":"United Kingdom","state":"","city":"London"})"), true, "GB", "GB", false},
        LocationRow{"CountryNotInTheList", Answer::Ok(R"({"ip":"1.2.3.4","country_code":"DE","country":"Germany"})"), true, "", "", false},
        LocationRow{"CaseMustMatch", Answer::Ok(R"({"country":"united kingdom"})"), true, "", "", false},
        LocationRow{"NotJson", Answer::Ok("<html></html>"), false, "", "", true},
        LocationRow{"EmptyBody", Answer::Ok(""), false, "", "", false},
        LocationRow{"HttpError", Answer::Http(404, "HTTP/1.1 404 Not Found"), false, "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Android event stream ----

struct EventRow {
  const char* name;
  std::vector<std::string> strings;
  std::vector<std::string> login;     // the account client's call, empty for none
  std::vector<std::string> original;  // OnOriginalEvent's strings, empty for none
  // Kept apart from `original`, because an empty list alone could not tell "not fired" from "fired
  // without strings".
  bool original_fired;
};

class AndroidEventTable : public ZarnSdkTest, public ::testing::WithParamInterface<EventRow> {};

TEST_P(AndroidEventTable, EventReachesItsReceiver) {
  const auto& row = GetParam();
  auto cfg = TestConfig();
  cfg->VerboseLog = true;
  MakeSdk(cfg);
  // Makes the account client, which the login link needs as its first argument; Initialize is not
  // called in this test.
  ZarnSDK::User();
  std::vector<std::vector<std::string>> originals;
  ZarnSDK::OnOriginalEvent += [&](const std::vector<std::string>& p) { originals.push_back(p); };
  // A stale string before the frame's begin is dropped.
  engine().PostMessage("ZarnSDK", ZarnSDK::EVENT_METHOD, "stale");
  engine().PostMessage("ZarnSDK", ZarnSDK::EVENT_METHOD, "event_begin");
  for (const auto& s : row.strings) engine().PostMessage("ZarnSDK", ZarnSDK::EVENT_METHOD, s);
  engine().PostMessage("ZarnSDK", ZarnSDK::EVENT_METHOD, "event_finish");
  Step(0.1f);

  // An event goes to one receiver: "Google Login" to the account client, any other name to
  // OnOriginalEvent, and an empty frame to neither.
  if (row.login.empty()) {
    EXPECT_TRUE(logins.empty());
  } else {
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0], row.login);
  }
  if (row.original_fired) {
    EXPECT_THAT(originals, ElementsAre(row.original));
  } else {
    EXPECT_TRUE(originals.empty());
  }
  // The count covers the strings between the two markers, so the markers themselves are excluded
  // and the empty frame logs 0.
  EXPECT_TRUE(log().Contains("ZarnSDK.OnZarnEventHandler Params: count = " + std::to_string(row.strings.size())));
  EXPECT_FALSE(log().Contains("stale"));
}

const std::string kToken(2000, 'T');
// One hundred units longer than PARAM_LOG_SPLIT, with the letter changing exactly at the cut, so a
// cut in the wrong place shows up in either piece.
const std::string kLong = std::string(900, 'a') + std::string(100, 'b');

// Sign-in strings are name, flag, uid, token and email. The flag is read without regard to case,
// and an unreadable one counts as False. Strings that did not arrive become empty, so a frame of
// three still gives a login. The email is passed on only on success.
INSTANTIATE_TEST_SUITE_P(
    Rows, AndroidEventTable,
    ::testing::Values(
        EventRow{"GoogleSuccess", {"Google Login", "True", "uid-1", "id-token", "p@x.com"}, {"Google", "True", "uid-1", "id-token", "p@x.com", "null"}, {}, false},
        EventRow{"GoogleFailure", {"Google Login", "False", "12501", "cancelled", "p@x.com"}, {"Google", "False", "12501", "cancelled", "", "null"}, {}, false},
        EventRow{"GoogleFlagAnyCase", {"Google Login", "tRuE", "uid-2"}, {"Google", "True", "uid-2", "", "", "null"}, {}, false},
        EventRow{"GoogleUnreadableFlag", {"Google Login", "yes", "uid-3", "tok", "e"}, {"Google", "False", "uid-3", "tok", "", "null"}, {}, false},
        EventRow{"GoogleOnlyItsName", {"Google Login"}, {"Google", "False", "", "", "", "null"}, {}, false},
        EventRow{"OtherEvent", {"Choose Avatar", "1"}, {}, {"Choose Avatar", "1"}, true},
        EventRow{"EmptyEvent", {}, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZarnSdkTest, EventLogKeepsTheSignInTokenOutAndSplitsLongStrings) {
  auto cfg = TestConfig();
  cfg->VerboseLog = true;
  auto sdk = MakeSdk(cfg);
  ZarnSDK::User();
  for (const auto& s : std::vector<std::string>{"event_begin", "Google Login", "True", kLong, kToken, "p@x.com", "event_finish"}) sdk->OnZarnEventHandler(s);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0][3], kToken);
  const std::string all = log().All();
  // Looks for a short run of the token's letter instead of the full token, so a logged fragment
  // would fail the test as well.
  EXPECT_THAT(all, Not(HasSubstr("TTTTTTTT")));
  // Numbers count from 0, so Params2 is the uid. Its 1000 units are written as 900 and 100 with a
  // piece index, while a short string such as Params1 gets none.
  EXPECT_THAT(all, HasSubstr("ZarnSDK.Params2[0] = " + std::string(900, 'a') + "\n"));
  EXPECT_THAT(all, HasSubstr("ZarnSDK.Params2[1] = " + std::string(100, 'b') + "\n"));
  EXPECT_THAT(all, HasSubstr("ZarnSDK.Params1 = True\n"));
  EXPECT_THAT(all, Not(HasSubstr("ZarnSDK.Params3")));

  // A long string of another event is split the same way; its fourth string is written.
  log().Clear();
  // The emoji takes two UTF-16 units, so the text has 1 + 2 + 1000 = 1003 and needs a second
  // piece. It sits in the position where a sign-in carries its token, which shows that only
  // sign-ins hold that string back.
  for (const auto& s : std::vector<std::string>{"event_begin", "Share", "a", "b", "c\xF0\x9F\x98\x80" + kLong, "event_finish"}) sdk->OnZarnEventHandler(s);
  EXPECT_THAT(log().All(), HasSubstr("ZarnSDK.Params3[1] = "));
}

// The split counts UTF-16 units after decoding. Each 0xFF byte becomes one U+FFFD, which is one
// unit but three bytes in UTF-8, so 1000 bad bytes are logged as 900 and 100 replacement
// characters. In the second case 899 letters and one bad byte fill the first piece exactly.
TEST_F(ZarnSdkTest, LongStringsWithMalformedBytesAreSplitAsDecodedAndTheEventStillArrives) {
  const std::string kBad = "\xFF";
  const std::string kShown = "\xEF\xBF\xBD";  // U+FFFD
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string head, tail;
  };
  const std::vector<Case> cases = {
      {"all malformed", repeat(kBad, 1000), repeat(kShown, 900), repeat(kShown, 100)},
      {"malformed before the cut", std::string(899, 'a') + kBad + std::string(200, 'b'), std::string(899, 'a') + kShown, std::string(200, 'b')},
  };
  auto cfg = TestConfig();
  cfg->VerboseLog = true;
  auto sdk = MakeSdk(cfg);
  ZarnSDK::User();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().Clear();
    // Cleared for each case, because the assertion below expects exactly one login.
    logins.clear();
    for (const auto& s : std::vector<std::string>{"event_begin", "Google Login", "True", c.text, "tok", "e", "event_finish"}) sdk->OnZarnEventHandler(s);
    ASSERT_EQ(logins.size(), 1u);
    // Only the log shows replacement characters; the account client receives the bytes as they
    // arrived.
    EXPECT_EQ(logins[0][2], c.text);
    const std::string all = log().All();
    EXPECT_THAT(all, HasSubstr("ZarnSDK.Params2[0] = " + c.head + "\n"));
    EXPECT_THAT(all, HasSubstr("ZarnSDK.Params2[1] = " + c.tail + "\n"));
  }
}

TEST_F(ZarnSdkTest, CrashHandlerQuits) {
  auto sdk = MakeSdk();
  sdk->OnCatchCrashHandler();
  // Checks that quitting was requested, which the test engine records without ending the program.
  EXPECT_TRUE(engine().quitRequested());
  StringMap dic{{"a", "1"}};
  // The existing key gets the new value and the absent one is added, so the map ends with two
  // entries.
  ZarnSDK::TryInsert(dic, "a", "2");
  ZarnSDK::TryInsert(dic, "b", "3");
  EXPECT_EQ(dic, (StringMap{{"a", "2"}, {"b", "3"}}));
}

}  // namespace
}  // namespace com::zarn::sdk
