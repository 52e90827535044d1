/*
 * Holds the process-wide SDK state in one static that the accessors reach through Current(). The
 * clock and runtime objects are made on demand, while the configuration is asked of the installed
 * source on each call and not cached.
 */
#include "sdk/core/sdk_context.h"

#include "sdk/core/runtime_info.h"
#include "sdk/core/time_helper.h"
#include "sdk/core/zarn_config.h"

namespace com::zarn::sdk {
namespace {

struct State {
  std::shared_ptr<TimeHelper> time;
  std::shared_ptr<RuntimeInfo> runtime;
  std::function<std::shared_ptr<ZarnConfig>()> config;
};

State& Current() {
  static State s;
  return s;
}

}  // namespace

std::shared_ptr<TimeHelper> SdkContext::Time() {
  auto& s = Current();
  if (!s.time) s.time = std::make_shared<TimeHelper>();
  return s.time;
}

std::shared_ptr<RuntimeInfo> SdkContext::Runtime() {
  auto& s = Current();
  if (!s.runtime) s.runtime = std::make_shared<RuntimeInfo>();
  return s.runtime;
}

void SdkContext::SetConfigSource(std::function<std::shared_ptr<ZarnConfig>()> source) { Current().config = std::move(source); }

std::shared_ptr<ZarnConfig> SdkContext::Config() {
  auto& s = Current();
  return s.config ? s.config() : nullptr;
}

bool SdkContext::IsVerboseLog() {
  auto cfg = Config();
  return cfg && cfg->VerboseLog;
}

void SdkContext::Reset() {
  auto& s = Current();
  // Callers still holding a pointer keep the old object; the next access makes a new one.
  s = State{};
}

}  // namespace com::zarn::sdk
