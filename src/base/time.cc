/*
 * Keeps an instant as seconds since 0001-01-01 UTC, nanoseconds in [0, 1e9), and a UTC offset in
 * seconds. The offset only affects civil fields and formatting; compare and sub ignore it.
 * parseRFC3339 reads fixed-width fields, an optional fraction and a zone, checks ranges, and
 * builds the Time through fromCivil. The formatters go through civil() and formatClock.
 */
#include "base/time.h"

#include <ctime>
#include <limits>

#include "base/text.h"

namespace stashwick {
namespace {

// Wide enough for any difference of two stamps in nanoseconds.
__extension__ typedef __int128 Int128;

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// 0001-01-01T00:00:00Z is this many seconds before the Unix epoch.
constexpr int64_t kUnixToInternal = 62135596800;
constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

// Rounds toward negative infinity where C++ division truncates. floorDiv(-1, 86400) is -1, not 0,
// so times before 1970 land on the previous day.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts January and February as the last months of the previous year so the leap day ends the
  // counted year. For 1970-01-01 this gives y 1969, doy 306 and a result of 0.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  // Inverse of daysFromCivil: shifts to days since 0000-03-01, splits into 400-year eras of 146097
  // days, and maps the March-based day of year back to a month, moving January and February into
  // the next year.
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool isLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, which is why parseRFC3339 checks the month before asking for the day
  // count.
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

void appendPadded(std::string& out, int64_t value, int width) {
  // The sign goes before the zero padding, so year -5 prints as "-0005".
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

std::string formatClock(const Time& t, bool withFraction, char dateClockSeparator) {
  const CivilTime c = t.civil();
  std::string out;
  out.reserve(36);
  appendPadded(out, c.year, 4);
  out.push_back('-');
  appendPadded(out, c.month, 2);
  out.push_back('-');
  appendPadded(out, c.day, 2);
  out.push_back(dateClockSeparator);
  appendPadded(out, c.hour, 2);
  out.push_back(':');
  appendPadded(out, c.minute, 2);
  out.push_back(':');
  appendPadded(out, c.second, 2);
  // The nine-digit nanoseconds are trimmed of trailing zeros: 500000000 prints ".5" and 1500
  // prints ".0000015".
  if (withFraction && c.nanosecond != 0) {
    std::string fraction = std::to_string(c.nanosecond);
    fraction.insert(0, 9 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    out.push_back('.');
    out += fraction;
  }
  return out;
}

void appendOffset(std::string& out, int offset) {
  if (offset == 0) {
    out.push_back('Z');
    return;
  }
  out.push_back(offset < 0 ? '-' : '+');
  // Leftover seconds are truncated to whole minutes. For example, -19800 prints "-05:30".
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  appendPadded(out, minutes / 60, 2);
  out.push_back(':');
  appendPadded(out, minutes % 60, 2);
}

// Parsing errors in Go's wording.
Error cannotParse(std::string_view value, std::string_view rest, std::string_view element) {
  return Error("parsing time " + quote(value) + " as " + quote(kLayout) + ": cannot parse " +
               quote(rest) + " as " + quote(element));
}
Error outOfRange(std::string_view value, std::string_view what) {
  return Error("parsing time " + quote(value) + ": " + std::string(what) + " out of range");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `width` digits from the front of `rest`.
bool takeNumber(std::string_view& rest, int width, int& value) {
  // On failure rest is not consumed, so the caller's error quotes the text from this field on.
  if (rest.size() < static_cast<size_t>(width)) return false;
  value = 0;
  for (int i = 0; i < width; ++i) {
    if (!isDigit(rest[i])) return false;
    value = value * 10 + (rest[i] - '0');
  }
  rest.remove_prefix(width);
  return true;
}

}  // namespace

Time Time::fromUnix(int64_t seconds, int64_t nanoseconds, int offsetSeconds) {
  // Moves whole seconds out of nanoseconds with floor division, so -1 ns becomes one second less
  // plus 999999999 ns.
  seconds += floorDiv(nanoseconds, kNanosPerSecond);
  nanoseconds -= floorDiv(nanoseconds, kNanosPerSecond) * kNanosPerSecond;
  Time t;
  t.seconds_ = seconds + kUnixToInternal;
  t.nanos_ = static_cast<int32_t>(nanoseconds);
  t.offset_ = offsetSeconds;
  return t;
}

Time Time::fromSys(std::chrono::system_clock::time_point point, int offsetSeconds) {
  const int64_t ns = std::chrono::duration_cast<Nanos>(point.time_since_epoch()).count();
  return fromUnix(0, ns, offsetSeconds);
}

Time Time::now() {
  const auto point = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(point);
  std::tm local{};
  int offset = 0;
  // Uses the local zone's offset at this instant. If localtime_r fails, the offset stays 0.
  if (localtime_r(&seconds, &local) != nullptr) offset = static_cast<int>(local.tm_gmtoff);
  return fromSys(point, offset);
}

Time Time::fromCivil(int64_t year, int month, int day, int hour, int minute, int second,
                     int nanosecond, int offsetSeconds) {
  // Normalise the month first so the day count can be taken from a valid month.
  int64_t m = month - 1;
  // Month 14 of 2023 becomes February 2024, and month 0 becomes December of the year before.
  year += floorDiv(m, 12);
  m -= floorDiv(m, 12) * 12;
  // Day and clock fields are added as offsets rather than checked, so 32 January lands on 1
  // February.
  const int64_t days = daysFromCivil(year, m + 1, 1) + (day - 1);
  const int64_t local =
      days * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  // Subtracting the offset turns local clock time into UTC: 10:00 at +02:00 is 08:00 UTC.
  return fromUnix(local - offsetSeconds, nanosecond, offsetSeconds);
}

int64_t Time::unixSeconds() const { return seconds_ - kUnixToInternal; }

std::chrono::system_clock::time_point Time::toSys() const {
  using Sys = std::chrono::system_clock;
  using Rep = Sys::duration::rep;
  using Period = Sys::duration::period;
  // Uses 128 bits because seconds times 1e9 can exceed int64 far from 1970. Tick counts beyond the
  // clock's range clamp to its min or max.
  const Int128 nanos = static_cast<Int128>(unixSeconds()) * kNanosPerSecond + nanos_;
  const Int128 ticks = nanos * Period::den / (static_cast<Int128>(Period::num) * kNanosPerSecond);
  if (ticks > std::numeric_limits<Rep>::max()) return Sys::time_point::max();
  if (ticks < std::numeric_limits<Rep>::min()) return Sys::time_point::min();
  return Sys::time_point(Sys::duration(static_cast<Rep>(ticks)));
}

Time Time::withOffset(int offsetSeconds) const {
  Time t = *this;
  t.offset_ = offsetSeconds;
  return t;
}

CivilTime Time::civil() const {
  const int64_t local = unixSeconds() + offset_;
  const int64_t days = floorDiv(local, kSecondsPerDay);
  const int64_t secondOfDay = local - days * kSecondsPerDay;
  CivilTime c;
  civilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secondOfDay / 3600);
  c.minute = static_cast<int>(secondOfDay / 60 % 60);
  c.second = static_cast<int>(secondOfDay % 60);
  c.nanosecond = nanos_;
  // 1970-01-01 was a Thursday.
  c.weekday = static_cast<int>((days % 7 + 7 + 4) % 7);
  return c;
}

Nanos Time::sub(const Time& other) const {
  // Differences beyond int64 nanoseconds clamp. For example, year 1 minus year 9999 gives the
  // minimum.
  const Int128 diff =
      (static_cast<Int128>(seconds_) - other.seconds_) * kNanosPerSecond + (nanos_ - other.nanos_);
  constexpr auto kMax = std::numeric_limits<Nanos::rep>::max();
  constexpr auto kMin = std::numeric_limits<Nanos::rep>::min();
  if (diff > kMax) return Nanos(kMax);
  if (diff < kMin) return Nanos(kMin);
  return Nanos(static_cast<Nanos::rep>(diff));
}

Time Time::add(Nanos duration) const {
  Time t = *this;
  // The duration is split into whole seconds and a remainder, both truncated toward zero, and
  // floorDiv folds the nanosecond sum back into [0, 1e9). For example, 200 ms plus -500 ms gives
  // -300 ms, so seconds drop by one and nanos_ becomes 700 ms.
  const int64_t ns = int64_t{nanos_} + duration.count() % kNanosPerSecond;
  t.seconds_ += duration.count() / kNanosPerSecond + floorDiv(ns, kNanosPerSecond);
  t.nanos_ = static_cast<int32_t>(ns - floorDiv(ns, kNanosPerSecond) * kNanosPerSecond);
  return t;
}

int Time::compare(const Time& other) const {
  // Offsets are ignored, so the same instant in two zones compares equal.
  if (seconds_ != other.seconds_) return seconds_ < other.seconds_ ? -1 : 1;
  if (nanos_ != other.nanos_) return nanos_ < other.nanos_ ? -1 : 1;
  return 0;
}

std::string Time::formatRFC3339Nano() const {
  std::string out = formatClock(*this, true, 'T');
  appendOffset(out, offset_);
  return out;
}

std::string Time::formatRFC3339() const {
  std::string out = formatClock(*this, false, 'T');
  appendOffset(out, offset_);
  return out;
}

std::string Time::formatDateTime() const { return formatClock(*this, false, ' '); }

Result<Time> parseRFC3339(std::string_view value) {
  std::string_view rest = value;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  struct Field {
    int* target;
    int width;
    std::string_view element;
    char separator;  // literal expected after the field, or 0
    std::string_view separatorElement;
  };
  const Field fields[] = {
      {&year, 4, "2006", '-', "-"}, {&month, 2, "01", '-', "-"},  {&day, 2, "02", 'T', "T"},
      {&hour, 2, "15", ':', ":"},   {&minute, 2, "04", ':', ":"}, {&second, 2, "05", 0, ""},
  };
  for (const Field& f : fields) {
    if (!takeNumber(rest, f.width, *f.target)) return fail(cannotParse(value, rest, f.element));
    if (f.separator == 0) continue;
    const bool matches =
        !rest.empty() && (rest[0] == f.separator || (f.separator == 'T' && rest[0] == 't'));
    if (!matches) return fail(cannotParse(value, rest, f.separatorElement));
    rest.remove_prefix(1);
  }

  int nanos = 0;
  // A fraction needs a digit after the point or comma. Only the first nine digits count and later
  // ones are read and dropped, so ".5" becomes 500000000.
  if (rest.size() >= 2 && (rest[0] == '.' || rest[0] == ',') && isDigit(rest[1])) {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && isDigit(rest[0])) {
      if (digits < 9) {
        nanos = nanos * 10 + (rest[0] - '0');
        ++digits;
      }
      rest.remove_prefix(1);
    }
    for (; digits < 9; ++digits) nanos *= 10;
  }

  int offset = 0;
  if (!rest.empty() && (rest[0] == 'Z' || rest[0] == 'z')) {
    rest.remove_prefix(1);
  } else {
    std::string_view zone = rest;
    int offsetHours = 0, offsetMinutes = 0;
    // Any zone other than Z or z must be a sign, two-digit hours, a colon and two-digit minutes;
    // errors quote the text from the zone on.
    if (rest.empty() || (rest[0] != '+' && rest[0] != '-'))
      return fail(cannotParse(value, zone, "Z07:00"));
    const int sign = rest[0] == '-' ? -1 : 1;
    rest.remove_prefix(1);
    if (!takeNumber(rest, 2, offsetHours) || rest.empty() || rest[0] != ':')
      return fail(cannotParse(value, zone, "Z07:00"));
    rest.remove_prefix(1);
    if (!takeNumber(rest, 2, offsetMinutes)) return fail(cannotParse(value, zone, "Z07:00"));
    if (offsetHours > 23 || offsetMinutes > 59) return fail(outOfRange(value, "time zone offset"));
    offset = sign * (offsetHours * 3600 + offsetMinutes * 60);
  }
  if (!rest.empty()) {
    return fail(Error("parsing time " + quote(value) + ": extra text: " + quote(rest)));
  }

  // Ranges are checked only after the whole text parses, so a syntax error is reported first. Leap
  // years come from daysIn, so 2023-02-29 fails on day, and second 60 is rejected.
  if (month < 1 || month > 12) return fail(outOfRange(value, "month"));
  if (day < 1 || day > daysIn(month, year)) return fail(outOfRange(value, "day"));
  if (hour > 23) return fail(outOfRange(value, "hour"));
  if (minute > 59) return fail(outOfRange(value, "minute"));
  if (second > 59) return fail(outOfRange(value, "second"));
  return Time::fromCivil(year, month, day, hour, minute, second, nanos, offset);
}

}  // namespace stashwick
