#pragma once
// Repeat clocks on accumulated frame deltas, ticking on the updater strip "TimeClockOne".
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/delegate.h"

namespace Ovix::Util {

class TimeClock {
 public:
  class TimeClockOne {
   public:
    TimeClockOne(std::string p_name, float p_delaytime, engine::Delegate<void()> p_action)
        : name(std::move(p_name)), delaytime(p_delaytime), action(std::move(p_action)) {}

    // Adds the frame delta; fires at most once per frame, carrying any surplus over.
    void Tick(float d);

    std::string name;
    float delaytime;
    float time = 0;
    engine::Delegate<void()> action;
  };

  TimeClock() = delete;

  // Fires `action` every `delta` seconds of accumulated scaled frame time; ids start at 1.
  static int64_t Register(const std::string& name, float delta, engine::Delegate<void()> action);
  static void Unregister(int64_t index);
  // Removes every clock; ids start again at 1.
  static void Clear();

 private:
  struct Entry {
    std::shared_ptr<TimeClockOne> clock;
    engine::Delegate<void(float)> tick;  // the strip's copy compares equal to this one
  };

  static inline int64_t mClockIndex = 0;
  static inline std::unordered_map<int64_t, Entry> mList;
};

}  // namespace Ovix::Util
