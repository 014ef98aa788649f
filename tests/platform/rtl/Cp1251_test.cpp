// Windows-1251 literal, conversions and letter case.
#include "platform/rtl/Cp1251.h"

#include <gtest/gtest.h>

using namespace koru;

TEST(Cp1251, LiteralYieldsCodePageBytes) {
  // The expected bytes are written as hex escapes, so the check does not depend on the conversion
  // it tests.
  EXPECT_EQ("Ошибка"_cp, std::string("\xCE\xF8\xE8\xE1\xEA\xE0"));
  EXPECT_EQ("ёЁ№"_cp, std::string("\xB8\xA8\xB9"));
  EXPECT_EQ("abc"_cp, "abc");
  EXPECT_EQ(""_cp, "");
}

TEST(Cp1251, EveryByteSurvivesUtf8AndUtf16) {
  std::string all;
  // Includes byte 0, which must not cut the string short, and 0x98, to which Windows-1251 assigns
  // no character.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string utf8 = Cp1251ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToCp1251(utf8), all);
  EXPECT_EQ(Utf16ToCp1251(Cp1251ToUtf16(all)), all);
}

TEST(Cp1251, BrokenUtf8BecomesQuestionMarks) {
  // Malformed input costs one question mark per byte, so the three bytes of a surrogate give
  // three. A well-formed character that the code page lacks gives a single one, even at four
  // bytes.
  struct Case { const char* in; const char* out; } cases[] = {
      {"\xFF", "?"},
      {"a\xD0", "a?"},               // cut sequence
      {"\xC0\xAF", "??"},            // overlong '/'
      {"\xED\xA0\x80", "???"},       // surrogate
      {"\xE2\x82\xAC", "\x88"},      // euro sign is in the code page
      {"\xF0\x9F\x98\x80", "?"},     // emoji is not
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1251(c.in), c.out) << c.in;
  EXPECT_FALSE(IsValidUtf8("a\xD0"));
}

TEST(Cp1251, Utf16SurrogatesBecomeOneQuestionMark) {
  std::u16string s = u"A\U0001F600B";
  EXPECT_EQ(Utf16ToCp1251(s), "A?B");
  // A high surrogate with no partner is replaced by itself; the "x" after it must not be swallowed
  // as its second half.
  std::u16string lone = {0xD800, u'x'};
  EXPECT_EQ(Utf16ToCp1251(lone), "?x");
}

TEST(Cp1251, LetterCaseFollowsCodePageTables) {
  EXPECT_EQ(AnsiUpperCase("привет ёж"_cp), "ПРИВЕТ ЁЖ"_cp);
  EXPECT_EQ(AnsiLowerCase("ПРИВЕТ ЁЖ Abc"_cp), "привет ёж abc"_cp);
  EXPECT_EQ(AnsiUpperCase("їієґў"_cp), "ЇІЄҐЎ"_cp);
  EXPECT_TRUE(AnsiSameText("Сумма.HTML"_cp, "сумма.html"_cp));
  // Plain byte order would say the opposite, as the small letter is 0xE0 and the capital 0xC1.
  EXPECT_LT(AnsiCompareText("а"_cp, "Б"_cp), 0);
  // The micro sign and other symbols have no case.
  EXPECT_EQ(AnsiUpperCase("\xB5"), "\xB5");
}
