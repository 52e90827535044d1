#pragma once
// A one-shot reachability ping whose round trip (ms, or -1) goes to a callback. The target is
// the build setting "PingTarget" (a dotted IPv4 address); at most one ping runs at a time.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/object.h"
#include "engine/routine.h"
#include "engine/scene.h"

class ReachPing : public engine::Component {
 public:
  using Callback = std::function<void(int)>;

  // Nothing happens without a callback, without an address, or while a ping runs; `ip` is only
  // checked: the target is the configured one.
  static void CreatePing(const std::string& ip, Callback callback);
  static int Timeout() { return s_timeout; }
  // Values of 0 or less keep the old one.
  static void Timeout(int value) {
    if (value > 0) s_timeout = value;
  }
  // The name of the build setting that holds the target.
  static constexpr const char* kTargetSetting = "PingTarget";

  void Start() override;
  void OnDestroy() override;

 private:
  engine::Routine Run();
  void Report(int time);

  static inline std::string s_ip;
  static inline Callback s_callback;
  static inline engine::Ref<ReachPing> s_reachPing;
  static inline int s_timeout = 2;
};
