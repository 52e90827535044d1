/*
 * Turns the command line into options, reads app.json into engine settings and drives the frame
 * loop. Run depends on its order: the engine is reset with the settings, then the clock, plug-in
 * and messaging are put in place, and only then is the first scene created. At the end preferences
 * are saved and messaging is stopped before the engine is reset. Bad input leaves ParseOptions and
 * LoadSettings as an exception, while a first scene that cannot be loaded gives exit code 2.
 */
#include "app/host.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "engine/assets/templates.h"
#include "engine/log.h"
#include "engine/prefs/player_prefs.h"
#include "platform/plugin/zarn_plugin.h"
#include "platform/services/cloud_messaging.h"

namespace host {
namespace {

const char* kUsage =
    "usage: ovix_client --content DIR [--data DIR] [--frames N] [--seconds S] [--fps F] [--service URL]";

// The whole text must be a number. std::stod stops at the first character it cannot use, so
// "60fps" is read as 60 with used at 2 of 5 characters and is refused. Writing !(v > 0) refuses
// NaN as well as zero and negative values.
double ParseNumber(const std::string& flag, const char* text) {
  try {
    size_t used = 0;
    double v = std::stod(text, &used);
    if (used != std::string(text).size() || !(v > 0)) throw std::invalid_argument(flag);
    return v;
  } catch (const std::exception&) {
    // The exceptions of std::stod for unreadable or out-of-range text end here too, so callers see
    // a single type.
    throw std::invalid_argument(flag + " needs a positive number\n" + kUsage);
  }
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances i past the value, so the loop goes on with the next flag. The next argument is
    // taken whatever it looks like: in "--data --fps" the folder is "--fps".
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value\n" + kUsage);
      return argv[++i];
    };
    // A repeated flag replaces the earlier value. --frames is cut to a whole number, so 2.9 means
    // 2 frames.
    if (a == "--content") o.content = value();
    else if (a == "--data") o.data = value();
    else if (a == "--frames") o.maxFrames = static_cast<long>(ParseNumber(a, value()));
    else if (a == "--seconds") o.maxSeconds = ParseNumber(a, value());
    else if (a == "--fps") o.frameRate = ParseNumber(a, value());
    else if (a == "--service") o.serviceUrl = value();
    else throw std::invalid_argument("unknown option " + a + "\n" + kUsage);
  }
  if (o.content.empty()) throw std::invalid_argument(std::string("--content is required\n") + kUsage);
  if (o.data.empty()) o.data = std::filesystem::temp_directory_path() / "ovix-client-data";
  return o;
}

// Keys absent from app.json keep the defaults of AppSettings. A malformed file ends in the JSON
// library's own parse exception.
engine::AppSettings LoadSettings(const Options& options) {
  engine::AppSettings s;
  std::ifstream in(options.content / "app.json");
  if (!in) throw std::runtime_error("cannot read " + (options.content / "app.json").string());
  auto j = nlohmann::json::parse(in);
  s.productName = j.value("productName", s.productName);
  s.companyName = j.value("companyName", s.companyName);
  s.version = j.value("version", s.version);
  s.identifier = j.value("identifier", s.identifier);
  s.screenWidth = j.value("screenWidth", s.screenWidth);
  s.screenHeight = j.value("screenHeight", s.screenHeight);
  s.deviceModel = j.value("deviceModel", s.deviceModel);
  s.deviceUniqueIdentifier = j.value("deviceUniqueIdentifier", s.deviceUniqueIdentifier);
  // Build settings are kept as strings. A JSON string is taken without its quotes, other values as
  // their JSON text, so 5 becomes "5" and true becomes "true".
  if (j.contains("buildSettings"))
    for (const auto& [key, value] : j.at("buildSettings").items())
      s.buildSettings[key] = value.is_string() ? value.get<std::string>() : value.dump();
  // Comes after the file's entries, so the command line wins over a ServiceUrl given there.
  if (!options.serviceUrl.empty()) s.buildSettings["ServiceUrl"] = options.serviceUrl;
  s.resourcesPath = options.content / j.value("resources", std::string("Resources"));
  s.dataPath = options.content / j.value("streamingAssets", std::string("StreamingAssets"));
  s.persistentDataPath = options.data / "persistent";
  s.cachePath = options.data / "cache";
  std::filesystem::create_directories(s.persistentDataPath);
  std::filesystem::create_directories(s.cachePath);
  return s;
}

int Run(const Options& options) {
  auto settings = LoadSettings(options);
  std::string firstScene;
  {
    // LoadSettings returns engine settings only, so the file is read a second time for this key.
    std::ifstream in(options.content / "app.json");
    firstScene = nlohmann::json::parse(in).value("firstScene", std::string("scenes/Main"));
  }
  engine::Engine::Reset(settings);
  auto& eng = engine::Engine::Get();
  auto start = std::chrono::steady_clock::now();
  // Seconds on a steady clock, which changes of the system time do not affect. The lambda refers
  // to a local of Run, so it may be called only while Run is active.
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  eng.SetRealTimeSource(elapsed);
  // The publisher's plug-in with the stand-in's defaults: it keeps the device id in the data
  // folder and reports the device's language and region.
  auto plugin = com::zarn::ZarnPlugin::Install();
  // The outside SDKs' stand-ins (platform/services/) answer with their defaults: sign-ins
  // succeed, the attribution SDK starts only with a configured app token, the messaging SDK has
  // its dependencies and a token.
  services::CloudMessaging::Reset();

  engine::Log::Info("Host: " + settings.productName + " " + settings.version + ", first scene " + firstScene);
  auto scene = engine::Resources::Load<engine::Template>(firstScene);
  if (!scene) {
    engine::Log::Error("Host: first scene not found: " + firstScene);
    return 2;
  }
  scene->Instantiate();

  const double frameTime = 1.0 / options.frameRate;
  double last = elapsed();
  long frames = 0;
  // Both limits are tested before a frame, so --frames 3 gives exactly three ticks unless the game
  // quits or the time runs out earlier. Without limits only a quit request ends the loop.
  while (!eng.quitRequested()) {
    if (options.maxFrames && frames >= *options.maxFrames) break;
    if (options.maxSeconds && elapsed() >= *options.maxSeconds) break;
    double now = elapsed();
    // Real time since the previous frame began, its sleep included, so a slow frame gives the next
    // one a larger step.
    auto delta = static_cast<float>(now - last);
    last = now;
    eng.Tick(delta);
    ++frames;
    // The wait is counted from the start of the frame, so its work is deducted: at 60 fps with 5
    // ms of work about 11.7 ms remain. After an overrun the next frame starts at once, and the
    // lost time is not made up by shorter waits.
    double next = now + frameTime;
    double wait = next - elapsed();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  engine::Log::Info("Host: stopping after " + std::to_string(frames) + " frames");
  eng.SetPaused(true);
  eng.Quit();
  // Follows the pause and quit calls, so preferences written during them are saved too.
  engine::PlayerPrefs::Save();
  services::CloudMessaging::Reset();  // its thread posts to the engine: it ends first
  engine::Engine::Reset();
  return 0;
}

}  // namespace host
