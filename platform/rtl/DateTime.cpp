// TDateTime encode/decode, the clock and Unix-time conversions, computed the way
// the Delphi runtime does: a date-time is first turned into a time stamp (days
// since 0001-01-01 counted from 1, and milliseconds of the day, rounded half to
// even), and every decode works on that stamp.
#include "platform/rtl/DateTime.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace koru {
long long TimeOfDayMsecs(TDateTime t) { return std::llround(std::fabs(t - std::trunc(t)) * kMSecsPerDay); }

namespace {

// Days from 0001-01-01 (stamp day 1) to 1899-12-30 (date-time 0).
constexpr std::int64_t kDateDelta = 693594;
// Date-time of 1970-01-01.
constexpr std::int64_t kUnixDateDelta = 25569;
constexpr std::int64_t kMSecsPerDayI = 86400000;

constexpr int kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

struct TimeStamp {
  std::int64_t date = 0;  // days since 0001-01-01, that day being 1
  std::int64_t time = 0;  // milliseconds of the day
};

// Values outside the years 1..9999 (and NaN or infinities) give the zero stamp,
// which decodes as year, month and day 0 rather than overflowing.
TimeStamp ToTimeStamp(TDateTime dt) {
  TimeStamp ts;
  if (!std::isfinite(dt) || dt < -700000.0 || dt > 3000000.0) return ts;
  // rint: the rounding of nearbyint without saving the floating-point state
  // (a date-time of every row goes through here).
  const auto ms = static_cast<std::int64_t>(std::rint(dt * kMSecsPerDay));
  ts.date = kDateDelta + ms / kMSecsPerDayI;  // truncates toward zero
  ts.time = (ms < 0 ? -ms : ms) % kMSecsPerDayI;
  return ts;
}

TDateTime FromTimeStamp(const TimeStamp& ts) {
  const double days = static_cast<double>(ts.date - kDateDelta);
  const double frac = static_cast<double>(ts.time) / kMSecsPerDay;
  return days < 0 ? days - frac : days + frac;
}

TDateTime SystemNow() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  // The local date, hour and minute are asked of the C library once a minute
  // per thread: localtime_r takes a process-wide lock, which busy threads (a
  // log line each time) would queue on. Zone changes fall on whole minutes;
  // a zone set anew (TZ and tzset) starts the minute over.
  struct TMinute {
    time_t Start = -1;
    const char* Zone = nullptr;
    const char* Summer = nullptr;
    long Offset = 0;
    TDateTime Date = 0;
    int Hour = 0, Minute = 0;
  };
  thread_local TMinute cached;
  const time_t secs = tv.tv_sec;
  const int ms = static_cast<int>(tv.tv_usec / 1000);
  const time_t start = secs - ((secs % 60) + 60) % 60;
  if (start != cached.Start || cached.Zone != ::tzname[0] || cached.Summer != ::tzname[1] ||
      cached.Offset != ::timezone) {
    struct tm lt {};
    time_t at = start;
    localtime_r(&at, &lt);
    TDateTime d = 0, t = 0;
    TryEncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, d);
    if (lt.tm_sec != 0) {
      // A zone whose offset has seconds: no minute to keep.
      localtime_r(&secs, &lt);
      TryEncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, d);
      TryEncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec > 59 ? 59 : lt.tm_sec, ms, t);
      cached.Start = -1;
      return d + t;
    }
    cached = {start, ::tzname[0], ::tzname[1], ::timezone, d, lt.tm_hour, lt.tm_min};
  }
  TDateTime t = 0;
  TryEncodeTime(cached.Hour, cached.Minute, static_cast<int>(secs - start), ms, t);
  return cached.Date + t;
}

std::atomic<NowFunction> gNow{nullptr};

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  const int* table = kMonthDays[IsLeapYear(year) ? 1 : 0];
  if (day < 1 || day > table[month - 1]) return false;
  std::int64_t d = day;
  for (int m = 1; m < month; ++m) d += table[m - 1];
  const std::int64_t y = year - 1;
  d += y * 365 + y / 4 - y / 100 + y / 400 - kDateDelta;
  out = static_cast<double>(d);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    return false;
  const std::int64_t ms = ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + msec;
  out = static_cast<double>(ms) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime r = 0;
  if (!TryEncodeTime(hour, minute, second, msec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, minute, second, msec, t)) {
    const auto s = [](int v) { return std::to_string(v); };
    throw EConvertError("'" + s(year) + "." + s(month) + "." + s(day) + " " + s(hour) + ":" + s(minute) +
                        ":" + s(second) + "." + s(msec) + "' is not a valid date and time");
  }
  // Before 1899-12-30 the fraction still counts forward through the day.
  return d >= 0 ? d + t : d - t;
}

TSystemTime DecodeDateTime(TDateTime dt) {
  TSystemTime st;
  const TimeStamp ts = ToTimeStamp(dt);
  std::int64_t ms = ts.time;
  st.Hour = static_cast<int>(ms / 3600000);
  ms %= 3600000;
  st.Minute = static_cast<int>(ms / 60000);
  ms %= 60000;
  st.Second = static_cast<int>(ms / 1000);
  st.MilliSecond = static_cast<int>(ms % 1000);
  std::int64_t t = ts.date;
  if (t <= 0) return st;  // year, month, day and day of week stay 0
  st.DayOfWeek = static_cast<int>(t % 7 + 1);
  --t;
  constexpr std::int64_t d1 = 365, d4 = d1 * 4 + 1, d100 = d4 * 25 - 1, d400 = d100 * 4 + 1;
  std::int64_t y = 1 + (t / d400) * 400;
  t %= d400;
  std::int64_t i = t / d100, d = t % d100;
  if (i == 4) { --i; d += d100; }
  y += i * 100;
  y += (d / d4) * 4;
  d %= d4;
  i = d / d1;
  d %= d1;
  if (i == 4) { --i; d += d1; }
  y += i;
  const int* table = kMonthDays[IsLeapYear(static_cast<int>(y)) ? 1 : 0];
  int m = 1;
  while (d >= table[m - 1]) {
    d -= table[m - 1];
    ++m;
  }
  st.Year = static_cast<int>(y);
  st.Month = m;
  st.Day = static_cast<int>(d + 1);
  return st;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  const TSystemTime st = DecodeDateTime(dt);
  year = st.Year;
  month = st.Month;
  day = st.Day;
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec) {
  const TSystemTime st = DecodeDateTime(dt);
  hour = st.Hour;
  minute = st.Minute;
  second = st.Second;
  msec = st.MilliSecond;
}

int DayOfWeek(TDateTime dt) { return DecodeDateTime(dt).DayOfWeek; }

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }

TDateTime TimeOf(TDateTime dt) { return dt - std::trunc(dt); }

TDateTime Now() {
  NowFunction f = gNow.load();
  return f ? f() : SystemNow();
}

TDateTime Date() { return DateOf(Now()); }

void SetNowFunction(NowFunction f) { gNow.store(f); }

std::int64_t DateTimeToMilliseconds(TDateTime dt) {
  const TimeStamp ts = ToTimeStamp(dt);
  return ts.date * kMSecsPerDayI + ts.time;
}

TDateTime MillisecondsToDateTime(std::int64_t ms) {
  TimeStamp ts;
  ts.date = ms / kMSecsPerDayI;
  ts.time = ms % kMSecsPerDayI;
  if (ts.time < 0) {
    ts.time += kMSecsPerDayI;
    --ts.date;
  }
  return FromTimeStamp(ts);
}

TDateTime UnixToDateTime(std::int64_t unixSeconds) {
  return MillisecondsToDateTime((kDateDelta + kUnixDateDelta) * kMSecsPerDayI + unixSeconds * 1000);
}

std::int64_t DateTimeToUnix(TDateTime dt) {
  const std::int64_t span = DateTimeToMilliseconds(dt) - (kDateDelta + kUnixDateDelta) * kMSecsPerDayI;
  return span / 1000;  // whole seconds, toward zero
}

}  // namespace koru
