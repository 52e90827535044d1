// A game-logic module for the boot tests: registers "BootProbe", which logs when it starts.
#include <string>

#include "engine/assets/templates.h"
#include "engine/log.h"

namespace {

class BootProbe : public engine::Component {
 public:
  std::string message = "BootProbe started";
  void Start() override { engine::Log::Info(message); }
};

const bool kRegistered = [] {
  engine::ComponentTypes::Register<BootProbe>("BootProbe").Prop("message", &BootProbe::message);
  return true;
}();

}  // namespace
