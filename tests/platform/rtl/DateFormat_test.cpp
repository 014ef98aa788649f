// FormatDateTime pictures and the text-to-date readers under the Russian
// default settings.
#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

using namespace koru;

namespace {

// 2026-12-05 (a Saturday) 09:03:04.005.
const TDateTime kSat = EncodeDateTime(2026, 12, 5, 9, 3, 4, 5);

TDateTime FixedNow() { return EncodeDateTime(2026, 6, 1, 12, 0, 0, 0); }

class FixedClock : public testing::Test {
 protected:
  // The replacement clock is shared by the whole process, so TearDown has to pass nullptr to keep
  // the fixed time out of tests that run later.
  void SetUp() override { SetNowFunction(&FixedNow); }
  void TearDown() override { SetNowFunction(nullptr); }
};

}  // namespace

TEST(FormatDateTime, Pictures) {
  // Five or more "m" count as four. "/" stands for the date separator, here ".". An empty picture
  // works like "c", which leaves out the time when it is exactly midnight. An AM/PM or a/p mark
  // turns the hours to the 12-hour clock, so 21:30 prints as 09:30 PM. Quoted text is copied
  // without its quotes, and letters that are no picture codes, such as Cyrillic ones, pass
  // through.
  struct Case { std::string pic; TDateTime dt; std::string want; } cases[] = {
      {"dd.mm.yyyy", kSat, "05.12.2026"},
      {"dd.mm.yyyy hh:nn:ss", kSat, "05.12.2026 09:03:04"},
      {"d.m.yy h:n:s", kSat, "5.12.26 9:3:4"},
      {"dd.mm.yyyy hh:mm", kSat, "05.12.2026 09:03"},  // m after h is minutes
      {"hh:nn:ss.zzz|z", kSat, "09:03:04.005|5"},
      {"dd mmmm yyyy", kSat, "05 Декабрь 2026"_cp},
      {"mmm|mmmmmmmmmmm", kSat, "дек|Декабрь"_cp},
      {"ddd dddd", kSat, "Сб суббота"_cp},
      {"ddddd", kSat, "05.12.2026"},
      {"dddddd", kSat, "5 Декабрь 2026 г."_cp},
      {"c", kSat, "05.12.2026 9:03:04"},
      {"", kSat, "05.12.2026 9:03:04"},
      {"c", EncodeDate(2026, 12, 5), "05.12.2026"},
      {"t|tt", kSat, "9:03|9:03:04"},
      {"yyyy/mm/dd", kSat, "2026.12.05"},
      {"ОТЧЕТ ddmmyy hhnn"_cp, kSat, "ОТЧЕТ 051226 0903"_cp},
      {"hh:nn AM/PM|h a/p", EncodeDateTime(2026, 1, 2, 21, 30, 0, 0), "09:30 PM|9 p"},
      {"'dd' dd \"yy\"", kSat, "dd 05 yy"},
      {"dd.mm.yyyy", EncodeDateTime(1899, 12, 29, 6, 0, 0, 0) - 0, "29.12.1899"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pic, c.dt), c.want) << c.pic;
  EXPECT_EQ(DateToStr(kSat), "05.12.2026");
  EXPECT_EQ(TimeToStr(kSat), "9:03:04");
  EXPECT_EQ(DateTimeToStr(kSat), "05.12.2026 9:03:04");
}

TEST_F(FixedClock, TextToDate) {
  // Blanks around the date are accepted, but other trailing text and "/" as separator are not.
  // Short years depend on the fixed clock: 26 is the current 2026, while 80 read as 2080 would lie
  // 54 years ahead and so becomes 1980.
  struct Case { const char* s; bool ok; TDateTime want; } cases[] = {
      {"05.12.2026", true, EncodeDate(2026, 12, 5)},
      {" 5.12.2026 ", true, EncodeDate(2026, 12, 5)},
      {"5.12.26", true, EncodeDate(2026, 12, 5)},
      {"5.12.80", true, EncodeDate(1980, 12, 5)},  // century window of 50 years
      {"5.12", true, EncodeDate(2026, 12, 5)},     // the current year
      {"31.02.2026", false, 0},
      {"05/12/2026", false, 0},
      {"05.12.2026x", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  for (const auto& c : cases) {
    TDateTime v = -1;
    EXPECT_EQ(TryStrToDate(c.s, v), c.ok) << c.s;
    // The result is compared only after success; for refused text nothing is assumed about `v`.
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.s;
    }
  }
  // StrToDate raises where the Try form returns false, and its message quotes the text as given.
  try {
    StrToDate("31.02.2026");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'31.02.2026' is not a valid date");
  }
}

TEST_F(FixedClock, TextToTimeAndDateTime) {
  TDateTime v = 0;
  ASSERT_TRUE(TryStrToDateTime("05.12.2026 09:03:04", v));
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", v), "05.12.2026 09:03:04.000");
  // A date alone is accepted and means midnight, so the value equals the whole day number.
  ASSERT_TRUE(TryStrToDateTime("05.12.2026", v));
  EXPECT_EQ(v, EncodeDate(2026, 12, 5));
  // Digits after the comma are a count of milliseconds, not a decimal fraction: ",5" is 005 and
  // not 500.
  ASSERT_TRUE(TryStrToTime("9:03:04,5", v));
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", v), "09:03:04.005");
  ASSERT_TRUE(TryStrToTime("9:30 PM", v));
  EXPECT_EQ(FormatDateTime("hh:nn", v), "21:30");
  // A time alone is accepted as well, so text without a date part must fall through to the time
  // reader.
  ASSERT_TRUE(TryStrToDateTime("21:30", v));
  EXPECT_EQ(FormatDateTime("hh:nn", v), "21:30");
  // A bare "9" has no minutes, "9:" ends too early, and an hour of 13 contradicts PM.
  for (const char* bad : {"25:00", "9", "9:", "05.12.2026 9:00x", "13:00 PM"}) {
    EXPECT_FALSE(TryStrToDateTime(bad, v)) << bad;
  }
  EXPECT_THROW(StrToDateTime("x"), EConvertError);
  EXPECT_THROW(StrToTime("25:00"), EConvertError);
}
