// A game-logic module for the boot tests: registers "BootProbe" (or the type named by
// OVIX_PROBE_TYPE), which logs when it starts.
#include <string>

#include "engine/assets/templates.h"
#include "engine/log.h"

#ifndef OVIX_PROBE_TYPE
#define OVIX_PROBE_TYPE "BootProbe"
#endif

namespace {

class BootProbe : public engine::Component {
 public:
  std::string message = OVIX_PROBE_TYPE " started";
  void Start() override { engine::Log::Info(message); }
};

const bool kRegistered = [] {
  engine::ComponentTypes::Register<BootProbe>(OVIX_PROBE_TYPE).Prop("message", &BootProbe::message);
  return true;
}();

}  // namespace
