// System information routines of the service: text shortening, list
// lookups, version parts, memory text order and the language table.
#include "jsongate/SysInfo.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"

using namespace koru;

TEST(SysInfo, TextShortening) {
  const std::string hundred(100, 'x');
  // The three dots count towards the limit: 10 leaves 7 characters of text. The byte counts asked
  // for by the flag come on top of the limit.
  EXPECT_EQ(TruncateText(hundred, 10, false), "xxxxxxx...");
  EXPECT_EQ(TruncateText(hundred, 10, true), "xxxxxxx...(7 of 100 bytes)");
  EXPECT_EQ(TruncateText("short", 10, true), "short");
  EXPECT_EQ(TruncateText("", 10, true), "«»"_cp);
  // The cut falls at the first control character, here index 3, so 3 of the 15 bytes stay. In
  // "abc\r\n123" just 4 bytes follow the CR, and the text is left whole.
  EXPECT_EQ(CutAtControlChar("abc\r\n0123456789"), "abc ...(3 of 15 bytes)");
  EXPECT_EQ(CutAtControlChar("\rabcdefgh"), "\rabcdefgh");   // first character
  EXPECT_EQ(CutAtControlChar("abc\r\n123"), "abc\r\n123");   // at most 4 after it
  EXPECT_EQ(CutAtControlChar("plain"), "plain");
}

TEST(SysInfo, NumbersAndLists) {
  // One decimal with a comma, and .25 rounds up to ,3. The literals are split because a hex escape
  // would otherwise take the digits after \xA0 as its own.
  EXPECT_EQ(FormatThousands(1234567.25), "1\xA0" "234\xA0" "567,3");
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_EQ(FormatThousands(-1000), "-1\xA0" "000");
  const TParamList list = {{"Debug", "", false}, {"jtype", "101"}, {"JType", "7"}, {"N", " 5"}};
  EXPECT_EQ(GetListValue(&list, "JTYPE", "d"), "101");
  EXPECT_EQ(GetListValue(&list, "Debug", "d"), "d");  // a bare line has no value
  EXPECT_EQ(GetListValue(nullptr, "x", "d"), "d");
  EXPECT_EQ(GetListIntValue(&list, "JType", 0), 101);
  // The leading space in " 5" makes it no number, so the default comes back.
  EXPECT_EQ(GetListIntValue(&list, "N", -1), -1);
  EXPECT_TRUE(ListHasName(list, "DEBUG"));
  int v = 0;
  for (const char* bad : {"", " 7", "7 ", "$1F", "1e3", "2147483648", "-", "+"}) EXPECT_FALSE(TryParseInt32(bad, v)) << bad;
  EXPECT_TRUE(TryParseInt32("-2147483648", v));
  // Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
  EXPECT_EQ(v, -2147483647 - 1);
}

TEST(SysInfo, ProcessAndMachine) {
  EXPECT_EQ(GetModuleVersion(2), "1.0");
  EXPECT_EQ(GetModuleVersion(0), GetModuleVersion(4));
  // Part numbers outside the known ones answer like part 4.
  EXPECT_EQ(GetModuleVersion(7), GetModuleVersion(4));
  std::string m = GetMemoryUsageText(3);
  ASSERT_EQ(m.rfind("Memory usage:  WorkSet: ", 0), 0u) << m;
  EXPECT_NE(m.find(" PeakWorking: "), std::string::npos);
  EXPECT_LT(m.find(" WorkSet: "), m.find(" PeakWorking: "));
  EXPECT_GT(GetProcessMemoryCounter(1), 0u);
  EXPECT_EQ(GetProcessMemoryCounter(9), 0u);
  EXPECT_EQ(LanguageNameOfId(25), "RUSSIAN");
  EXPECT_EQ(LanguageNameOfId(101), "DIVEHI");
  EXPECT_EQ(LanguageNameOfId(23), "ERROR!");
  EXPECT_EQ(SystemInfoText().rfind("Windows version: ", 0), 0u);
  SetModuleNameForSettings("JsonGate.exe");
  EXPECT_EQ(GetModuleSetFileName(), "C:\\KORU\\INI\\JsonGate.set");
  SetModuleNameForSettings("");
  EXPECT_EQ(ElapsedTextOfSeconds(0.0000125), "12,5 "_cp + "µs"_cp);
  EXPECT_EQ(ElapsedTextOfSeconds(0.25), "250 ms");
  // 12.3456 s leaves 345.6 ms, rounded to 346.
  EXPECT_EQ(ElapsedTextOfSeconds(12.3456), "12 s 346 ms");
}
