// TDateTime: days since 1899-12-30 held in a double (the fraction is the time
// of day), with the exact encode/decode routines of the Delphi runtime.
// Negative values count days before 1899-12-30; their fraction is still the
// time of day (-1.25 is 1899-12-29 06:00).
#pragma once

#include <cstdint>

namespace koru {

using TDateTime = double;

inline constexpr double kMSecsPerDay = 86400000.0;
inline constexpr double kSecsPerDay = 86400.0;

// The milliseconds of a date-time's time of day (of its fraction's size for
// a negative one).
long long TimeOfDayMsecs(TDateTime t);

struct TSystemTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
  int DayOfWeek = 0;  // 1 = Sunday .. 7 = Saturday, as DayOfWeek() gives
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Valid dates and times only; TryEncode* return false for the others, and
// Encode* raise EConvertError with the runtime's messages.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
TSystemTime DecodeDateTime(TDateTime dt);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime dt);
// The date part and the time part.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// The current local date-time; the clock can be replaced for tests.
TDateTime Now();
TDateTime Date();
using NowFunction = TDateTime (*)();
// Replaces the clock behind Now() (nullptr restores the system clock).
void SetNowFunction(NowFunction f);

// Conversions to and from Unix time (seconds since 1970-01-01 UTC, the
// date-time taken as UTC; whole seconds toward zero) and milliseconds on the
// runtime's time-stamp scale (0001-01-01 00:00 is 86,400,000 ms), exact to the
// millisecond and linear across 1899-12-30, so that differences are durations.
TDateTime UnixToDateTime(std::int64_t unixSeconds);
std::int64_t DateTimeToUnix(TDateTime dt);
std::int64_t DateTimeToMilliseconds(TDateTime dt);
TDateTime MillisecondsToDateTime(std::int64_t ms);

}  // namespace koru
