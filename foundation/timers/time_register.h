#pragma once
// Repeat clocks on engine game time, ticking on the updater strip "TimeRepeat".
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/delegate.h"

namespace Ovix::Util {

// A repeat fires `updatetime` seconds of game time apart, the first time `delaytime` seconds
// after it is made with `firstdo`, `delaytime` + `updatetime` seconds after without. At most one
// fire per frame. Copies share one repeat; the strip keeps it ticking until UnRegister.
class TimeRepeat {
 public:
  TimeRepeat(std::string name, float updatetime, engine::Delegate<void()> callback, bool firstdo, float delaytime);

  void UnRegister();

  const std::string& name() const { return state_->name; }
  float updatetime() const { return state_->updatetime; }
  float starttime() const { return state_->starttime; }
  float delaytime() const { return state_->delaytime; }
  bool firstdo() const { return state_->firstdo; }

 private:
  struct State {
    std::string name;
    float updatetime;
    float starttime;
    float delaytime;
    bool firstdo;
    engine::Delegate<void()> mCallback;
    void Tick();
  };

  std::shared_ptr<State> state_;
  engine::Delegate<void(float)> tick_;
};

class TimeRegister {
 public:
  TimeRegister() = delete;

  // Ids start at 1 and are never reset.
  static int Register(std::string name, float updatetime, engine::Delegate<void()> callback, bool firstdo, float delaytime);
  static void UnRegister(int index);

 private:
  static inline std::unordered_map<int, TimeRepeat> mList;
  static inline int mIndex = 0;
};

}  // namespace Ovix::Util
