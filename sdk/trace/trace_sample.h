#pragma once
// The sample game logic's tracing: its event map and the few events of a short session (game
// start, a level reached, a purchase). It may run at any time once the SDK object exists: the
// events wait until the SDK's init has ended and then go to every backend of the map, the log
// service among them. Without a logged-in account the device id tags them.
//
//   TraceSample::Run(3);   // "TraceSample.Run: 3 events" in the log
#include <string>

namespace com::zarn::sdk {

class TraceSample {
 public:
  static constexpr const char* TAG = "TraceSample";
  static constexpr const char* EVENT_MAP =
      "key,zarn,firebase(android),adjust\n"
      "game_start,game_start,GameStart,\n"
      "level_up,level_up,LevelUp,lv01\n"
      "purchase,purchase,Purchase,buy01\n"
      "ad_revenue,ad_revenue,AdRevenue,\n";

  // Applies the map and logs the events; false (with an error line) when tracing is missing.
  static bool Run(int p_level);
};

}  // namespace com::zarn::sdk
