/*
 * Runs one ping from a scene object made for it and hands the result to the stored callback.
 * CreatePing fills the shared static fields before the component exists; Start then reports -1
 * without a network or starts Run. Report destroys the object, and OnDestroy clears the fields.
 */
#include "shell/boot/reach_ping.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ping.h"

void ReachPing::CreatePing(const std::string& ip, Callback callback) {
  if (!callback || ip.empty() || s_reachPing.alive()) return;
  const auto& settings = engine::Engine::Get().settings().buildSettings;
  auto it = settings.find(kTargetSetting);
  s_ip = it != settings.end() ? it->second : std::string();
  s_callback = std::move(callback);
  auto go = engine::SceneObject::Create("ReachPing");
  engine::Engine::Get().DontDestroyOnLoad(*go);
  s_reachPing = go->AddComponent<ReachPing>();
}

void ReachPing::Start() {
  const auto reach = engine::Application::internetReachability();
  if (reach != engine::NetworkReachability::ReachableViaCarrierDataNetwork &&
      reach != engine::NetworkReachability::ReachableViaLocalAreaNetwork) {
    Report(-1);
    return;
  }
  StartRoutine(Run());
}

engine::Routine ReachPing::Run() {
  engine::Ping ping(s_ip);
  int64_t n = 0;
  // Counted in waits of 0.1 s: a timeout of 2 gives 20.
  const int64_t limit = int64_t{s_timeout} * 10;
  if (!ping.isDone()) {
    for (;;) {
      co_await engine::WaitSeconds{0.1f};
      if (n > limit) break;
      ++n;
      if (ping.isDone()) break;
    }
  }
  Report(ping.isDone() ? ping.time() : -1);
}

void ReachPing::Report(int time) {
  // Calls a copy, so the function outlives a reset of the shared field during the call.
  if (auto callback = s_callback) callback(time);
  engine::Destroy(gameObject());
}

void ReachPing::OnDestroy() {
  if (s_reachPing.Get().get() != this) return;
  s_ip.clear();
  s_timeout = 20;
  s_callback = nullptr;
  s_reachPing = nullptr;
}
