#pragma once
// Epoch-second clocks of the device and the server clock set by the init answer.
#include <cstdint>
#include <string>
#include <string_view>

namespace com::zarn::sdk {

class TimeHelper {
 public:
  // Sets the server clock from the server's epoch seconds as text; an empty text or one that
  // is not a 64-bit integer changes nothing.
  void Init(std::string_view p_current_time);

  // Seconds since 1970-01-01 of the UTC and of the local wall clock, rounded half to even.
  int64_t UtcSeconds() const;
  int64_t LocalSeconds() const;
  // The local value with milliseconds as a fraction.
  double LocalSecondsEx() const;
  // Local milliseconds since 1970-01-01 (floor).
  int64_t LocalMilliseconds() const;
  // The server's time: UtcSeconds until Init, then the server's value advanced by the device.
  int64_t ServerSeconds() const;
  // The local offset from UTC, as "+08:00".
  std::string TimeZone() const;

  bool time_inited() const { return time_inited_; }

 private:
  int64_t init_time_ = 0;
  int64_t record_time_ = 0;
  bool time_inited_ = false;
};

}  // namespace com::zarn::sdk
