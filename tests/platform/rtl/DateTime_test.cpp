// TDateTime: encode, decode, negative dates, rounding, the clock, Unix time.
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

using namespace koru;

namespace {

// `value` is the day number counted from 1899-12-30. It is a whole number here and therefore exact
// in a double, which allows comparison without a tolerance.
struct DateCase {
  int y, m, d;
  double value;
  int dayOfWeek;  // 1 = Sunday
};

// Covers day 0 with its neighbour below, a leap day in a year divisible by 400, dates far below
// zero, and both ends of the supported years 1 to 9999.
const DateCase kDates[] = {
    {1899, 12, 30, 0, 7},       {1899, 12, 29, -1, 6},     {1900, 1, 1, 2, 2},
    {1970, 1, 1, 25569, 5},     {2000, 2, 29, 36585, 3},   {2024, 5, 7, 45419, 3},
    {1600, 3, 1, -109511, 4},   {1, 1, 1, -693593, 2},     {9999, 12, 31, 2958465, 6},
};

}  // namespace

TEST(DateTime, EncodeDateTable) {
  for (const auto& c : kDates) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value);
    int y = 0, m = 0, d = 0;
    DecodeDate(c.value, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    // Day 0 is a Saturday, 7, and day -1 must give Friday, 6. The weekday has to wrap correctly
    // for negative numbers, where a plain C++ remainder would turn negative.
    EXPECT_EQ(DayOfWeek(c.value), c.dayOfWeek);
  }
}

TEST(DateTime, InvalidDatesAndTimesRaiseConvertError) {
  struct Bad { int y, m, d; } badDates[] = {
      {2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1},
      {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {-5, 1, 1},
  };
  for (const auto& b : badDates) {
    SCOPED_TRACE(testing::Message() << b.y << "-" << b.m << "-" << b.d);
    // A marker value: a refused date must leave the output untouched, which the check after the
    // call confirms.
    TDateTime out = 123;
    EXPECT_FALSE(TryEncodeDate(b.y, b.m, b.d, out));
    EXPECT_EQ(out, 123);
    try {
      EncodeDate(b.y, b.m, b.d);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
  struct BadT { int h, n, s, ms; } badTimes[] = {
      {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1},
  };
  for (const auto& b : badTimes) {
    SCOPED_TRACE(testing::Message() << b.h << ":" << b.n << ":" << b.s << "." << b.ms);
    EXPECT_THROW(EncodeTime(b.h, b.n, b.s, b.ms), EConvertError);
  }
  try {
    // Here the message lists all seven fields without padding, unlike the fixed text that
    // EncodeDate gives for the same bad date.
    EncodeDateTime(2023, 2, 29, 10, 0, 0, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'2023.2.29 10:0:0.0' is not a valid date and time");
  }
  EXPECT_THROW(EncodeDateTime(2023, 2, 28, 10, 61, 0, 0), EConvertError);
}

TEST(DateTime, TimeOfDayTable) {
  // The value is the time in milliseconds divided by the 86400000 of a day. For 9:03:04.005 that
  // is 32400000 + 180000 + 4000 + 5 = 32584005.
  struct Case { int h, n, s, ms; double value; } cases[] = {
      {0, 0, 0, 0, 0.0},    {6, 0, 0, 0, 0.25},  {12, 0, 0, 0, 0.5},
      {18, 0, 0, 0, 0.75},  {23, 59, 59, 999, 86399999.0 / 86400000.0},
      {9, 3, 4, 5, 32584005.0 / 86400000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ":" << c.n << ":" << c.s << "." << c.ms);
    EXPECT_EQ(EncodeTime(c.h, c.n, c.s, c.ms), c.value);
    // Starts at -1, so a field that DecodeTime fails to set can't pass for a correct 0.
    int h = -1, n = -1, s = -1, ms = -1;
    DecodeTime(c.value, h, n, s, ms);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(ms, c.ms);
  }
}

TEST(DateTime, NegativeDatesCountTheTimeForward) {
  // The day before 1899-12-30 at 06:00 is -1.25, not -0.75.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
  // The day number is -36522, and for negative days the time is subtracted: -36522.75. Adding it
  // would give -36521.25, which reads as 06:00 on the next day.
  EXPECT_EQ(EncodeDateTime(1800, 1, 1, 18, 0, 0, 0), EncodeDate(1800, 1, 1) - 0.75);
  struct Case { double value; int y, m, d, h, n; } cases[] = {
      {-1.25, 1899, 12, 29, 6, 0},
      {-0.25, 1899, 12, 30, 6, 0},  // the day 0 on either side of zero
      {-2.5, 1899, 12, 28, 12, 0},
      {-36522.0 - 0.75, 1800, 1, 1, 18, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The whole part selects the day and the size of the fraction gives the time, whatever the
    // sign: -2.5 is day -2 at 12:00.
    TSystemTime st = DecodeDateTime(c.value);
    EXPECT_EQ(st.Year, c.y);
    EXPECT_EQ(st.Month, c.m);
    EXPECT_EQ(st.Day, c.d);
    EXPECT_EQ(st.Hour, c.h);
    EXPECT_EQ(st.Minute, c.n);
  }
  // DateOf cuts toward zero; rounding down would give -2, the wrong day. TimeOf keeps the sign, so
  // the two parts still add up to the original value.
  EXPECT_EQ(DateOf(-1.25), -1);
  EXPECT_EQ(TimeOf(-1.25), -0.25);
  EXPECT_EQ(DateOf(45419.75), 45419);
  EXPECT_EQ(TimeOf(45419.75), 0.75);
}

TEST(DateTime, DecodeRoundsToTheNearestMillisecond) {
  // Just short of midnight rounds into the next day.
  TSystemTime st = DecodeDateTime(45419.0 + 86399999.6 / 86400000.0);
  // 45419 is 7 May 2024. Its 86399999.6 ms round to a full 86400000, and the carry must reach the
  // date: 8 May, 00:00:00.000.
  EXPECT_EQ(st.Day, 8);
  EXPECT_EQ(st.Hour, 0);
  EXPECT_EQ(st.MilliSecond, 0);
  st = DecodeDateTime(45419.0 + 32584005.4 / 86400000.0);
  EXPECT_EQ(st.Second, 4);
  EXPECT_EQ(st.MilliSecond, 5);
}

TEST(DateTime, EveryDayRoundTrips) {
  // The years exercise the 4, 100 and 400 leap rules, the change of sign around 1899 and 1900, and
  // both ends of the range.
  for (int y : {1, 4, 100, 400, 1582, 1899, 1900, 1999, 2000, 2024, 2100, 9999}) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= DaysInMonth(y, m); ++d) {
        TDateTime v = EncodeDateTime(y, m, d, 13, 14, 15, 16);
        TSystemTime st = DecodeDateTime(v);
        // ASSERT leaves the test at the first bad date, so one broken rule does not print
        // thousands of failures.
        ASSERT_TRUE(st.Year == y && st.Month == m && st.Day == d && st.Hour == 13 && st.Minute == 14 &&
                    st.Second == 15 && st.MilliSecond == 16)
            << y << "-" << m << "-" << d;
      }
    }
  }
  // Consecutive days differ by one across the whole range.
  for (double v = -693593; v < 2958465; v += 997) {
    // The loop starts at 1 January of year 1 and steps 997 days, which takes about 3,660 samples
    // up to the end of 9999.
    int y, m, d;
    DecodeDate(v, y, m, d);
    ASSERT_EQ(EncodeDate(y, m, d), v);
  }
}

TEST(DateTime, OutOfRangeValuesDecodeAsZero) {
  // NaN, the infinities and values beyond the calendar must not throw. Year, month and day 0 mark
  // them, as no real date has those. The last value lies eleven days before 1 January of year 1.
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, -693594.0 - 10}) {
    SCOPED_TRACE(v);
    TSystemTime st = DecodeDateTime(v);
    EXPECT_EQ(st.Year, 0);
    EXPECT_EQ(st.Month, 0);
    EXPECT_EQ(st.Day, 0);
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 12), 31);
  // A month outside 1 to 12 gives 0 and not an exception, so a loop bounded by the result simply
  // does not run.
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

namespace {
// 7 May 2024, 09:03:04.005. The time part lets the test tell Now from Date.
TDateTime FixedClock() { return 45419.0 + 32584005.0 / 86400000.0; }
}  // namespace

TEST(DateTime, ClockCanBeReplaced) {
  SetNowFunction(&FixedClock);
  EXPECT_EQ(Now(), FixedClock());
  // Date follows the replaced clock too and drops its time part.
  EXPECT_EQ(Date(), 45419.0);
  // Also needed for the tests that follow in this process, which would otherwise go on seeing the
  // fixed time.
  SetNowFunction(nullptr);
  // The system clock again: some moment of this century, with its date part.
  TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_LT(now, EncodeDate(2200, 1, 1));
  EXPECT_LE(Date(), Now());
}

// The system clock in the local time of the zone in force, also right
// after the zone is set anew within the same minute.
TEST(DateTime, SystemClockFollowsTheZone) {
  const char* old = std::getenv("TZ");
  // Copied at once, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string saved = old ? old : "";
  // Builds the expected time through the C library, independently of Now. tm_year counts from 1900
  // and tm_mon from 0, hence the additions; milliseconds are 0 because time() gives whole seconds.
  auto localNow = [] {
    const time_t secs = ::time(nullptr);
    struct tm lt {};
    localtime_r(&secs, &lt);
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, 0);
  };
  // In the POSIX form the sign is reversed, so "MSK-3" lies three hours east of UTC. Kolkata and
  // St. John's add offsets that are not whole hours, and the second "UTC" checks the way back to a
  // zone already used.
  for (const char* zone : {"UTC", "MSK-3", "Asia/Kolkata", "America/St_Johns", "UTC"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    const TDateTime expected = localNow(), now = Now();
    // Multiplying by 86400 turns days into seconds. Two seconds allow for the fraction that
    // localNow drops and the short delay between the two readings.
    EXPECT_LT(std::fabs(now - expected) * 86400.0, 2.0) << FormatDateTime("dd.mm.yyyy hh:nn:ss", now);
  }
  if (saved.empty())
    unsetenv("TZ");
  else
    setenv("TZ", saved.c_str(), 1);
  // Makes the C library take up the restored TZ, so later tests run in the original zone.
  tzset();
}

TEST(DateTime, UnixTimeAndMilliseconds) {
  // Unix time 0 is day 25569. The last row is 18 hours before day 0: -25569 * 86400 - 64800 =
  // -2209226400.
  struct Case { std::int64_t unix; double value; } cases[] = {
      {0, 25569.0},
      {86400, 25570.0},
      {1715072584, EncodeDateTime(2024, 5, 7, 9, 3, 4, 0)},
      {-1, EncodeDateTime(1969, 12, 31, 23, 59, 59, 0)},
      {-2209226400, -1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unix);
    // Conversion to a double may differ in the last bits, so this allows a few units there, while
    // the way back must hit the exact second.
    EXPECT_DOUBLE_EQ(UnixToDateTime(c.unix), c.value);
    EXPECT_EQ(DateTimeToUnix(c.value), c.unix);
  }
  // Part seconds are dropped toward zero.
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 5, 7, 9, 3, 4, 999)), 1715072584);
  // Milliseconds are linear across zero: -1.25 is a day before 0.25.
  EXPECT_EQ(DateTimeToMilliseconds(0.25) - DateTimeToMilliseconds(-1.25), 24LL * 3600000);
  // Both values mean 06:00 on day 0, so they share one count.
  EXPECT_EQ(DateTimeToMilliseconds(-0.25), DateTimeToMilliseconds(0.25));
  // 1 January of year 1 is already one full day, so the count starts at the midnight before it.
  EXPECT_EQ(DateTimeToMilliseconds(EncodeDate(1, 1, 1)), 86400000);
  for (double v : {0.0, 0.25, -1.25, 45419.377, -36522.75, 2958465.999}) {
    SCOPED_TRACE(v);
    // Compares decoded fields and not the doubles, since the count keeps whole milliseconds only.
    // For -1.25 the way back must restore the fraction that counts forward; a plain -0.75 would
    // decode as another day.
    TSystemTime a = DecodeDateTime(v), b = DecodeDateTime(MillisecondsToDateTime(DateTimeToMilliseconds(v)));
    EXPECT_EQ(a.Year, b.Year);
    EXPECT_EQ(a.Day, b.Day);
    EXPECT_EQ(a.Hour, b.Hour);
    EXPECT_EQ(a.MilliSecond, b.MilliSecond);
  }
}
