// Instants that remember the UTC offset they were written with, so that a
// stamp from the daemon is shown in the daemon's offset, not the local zone.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/duration.h"
#include "base/error.h"

namespace stashwick {

// Calendar fields of a Time as seen in its own offset.
struct CivilTime {
  int64_t year = 1;
  int month = 1;   // 1-12
  int day = 1;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59
  int nanosecond = 0;
  int weekday = 1;  // 0 = Sunday
};

class Time {
 public:
  // The zero time, 0001-01-01T00:00:00Z: what an absent stamp decodes to.
  Time() = default;

  // Seconds and nanoseconds since 1970-01-01T00:00:00Z, shown in the given
  // offset east of UTC (seconds).
  static Time fromUnix(int64_t seconds, int64_t nanoseconds = 0, int offsetSeconds = 0);
  static Time fromSys(std::chrono::system_clock::time_point point, int offsetSeconds = 0);
  // The current instant in the local zone's offset.
  static Time now();
  // Calendar fields in the given offset; fields out of range are normalised
  // (month 13 is January of the next year, and so on).
  static Time fromCivil(int64_t year, int month, int day, int hour, int minute, int second,
                        int nanosecond = 0, int offsetSeconds = 0);

  // True for 0001-01-01T00:00:00Z in any offset.
  bool isZero() const { return seconds_ == 0 && nanos_ == 0; }

  int64_t unixSeconds() const;
  int nanosecond() const { return nanos_; }
  int offsetSeconds() const { return offset_; }
  // Saturates at the system clock's range (about the years 1678-2262).
  std::chrono::system_clock::time_point toSys() const;

  // The same instant shown in another offset / in UTC.
  Time withOffset(int offsetSeconds) const;
  Time utc() const { return withOffset(0); }

  CivilTime civil() const;

  // this - other, saturating like Go's Time.Sub.
  Nanos sub(const Time& other) const;
  Time add(Nanos duration) const;

  // Instant comparisons (the offset does not matter).
  bool equal(const Time& other) const {
    return seconds_ == other.seconds_ && nanos_ == other.nanos_;
  }
  bool before(const Time& other) const { return compare(other) < 0; }
  bool after(const Time& other) const { return compare(other) > 0; }
  int compare(const Time& other) const;

  // Same instant and same offset: what a decode/encode round trip keeps.
  bool operator==(const Time& other) const = default;

  // "2006-01-02T15:04:05.999999999Z07:00": fraction with trailing zeros
  // removed (none when whole), "Z" for a zero offset.
  std::string formatRFC3339Nano() const;
  // "2006-01-02T15:04:05Z07:00" (no fraction).
  std::string formatRFC3339() const;
  // "2006-01-02 15:04:05" in the kept offset.
  std::string formatDateTime() const;

 private:
  // Seconds since 0001-01-01T00:00:00Z, so the zero value is the zero time.
  int64_t seconds_ = 0;
  int32_t nanos_ = 0;   // 0..999'999'999
  int32_t offset_ = 0;  // seconds east of UTC
};

// RFC 3339 as Go's time.Parse(time.RFC3339, ...) accepts it: "T" (or "t")
// between date and clock, an optional fraction of any length after "." or
// "," (digits past the ninth are dropped), then "Z" or ±hh:mm. Errors are
// worded like Go's: `parsing time "x" as "2006-01-02T15:04:05Z07:00": ...`.
Result<Time> parseRFC3339(std::string_view text);

}  // namespace stashwick
