// Format, FormatFloat, FloatToStr and the text-to-number conversions under the
// Russian default settings (decimal ",", thousands separator 0xA0).
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

using namespace koru;

namespace {
// Joined to the digits with +, because inside one literal such as "\xA0234" the hex escape would
// swallow the digits after it.
const std::string kNbsp = "\xA0";
}

TEST(Format, IntegerAndTextForms) {
  // Precision pads the digits and leaves the sign out of the count: -5 becomes -005. A plain %s
  // after an indexed one goes on from that index, so after "%0:s" it takes argument 1. "*" takes
  // the width from the argument list ahead of the value. For -1, %x and %u show the 32-bit
  // pattern.
  struct Case { std::string got, want; } cases[] = {
      {Format("%d", {42}), "42"},
      {Format("%5d|%-5d|", {42, 42}), "   42|42   |"},
      {Format("%.3d", {-5}), "-005"},
      {Format("%d", {static_cast<long long>(-9000000000LL)}), "-9000000000"},
      {Format("%x %.4X", {255, 255}), "FF 00FF"},
      {Format("%x", {-1}), "FFFFFFFF"},
      {Format("%u", {-1}), "4294967295"},
      {Format("%s|%5s|%-5s|%.2s", {"abc", "abc", "abc", "abc"}), "abc|  abc|abc  |ab"},
      {Format("%s", {'c'}), "c"},
      {Format("%1:s %0:s %s", {"a", "b"}), "b a b"},
      {Format("%*d|%-*d|", {5, 42, 4, 7}), "   42|7   |"},
      {Format("100%% %s", {"done"}), "100% done"},
      {Format("%s=%d", {std::string("n"), 3u}), "n=3"},
      {Format("%D %S", {1, "x"}), "1 x"},
      {Format("Отчет №%d"_cp, {7}), "Отчет №7"_cp},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, FloatForms) {
  // Ties round away from zero, and a result that rounds to zero loses its minus. In %e the
  // precision counts significant digits, so %.3e prints one before the comma and two after it,
  // with a three-digit exponent. Currency holds ten-thousandths: 12345678 is 1234,5678, and -50 is
  // -0,005, which rounds to -0,01.
  struct Case { std::string got, want; } cases[] = {
      {Format("%.2f", {1234.5}), "1234,50"},
      {Format("%f", {3.0}), "3,00"},
      {Format("%.2f", {0.125}), "0,13"},          // half away from zero
      {Format("%.0f|%.0f", {2.5, -2.5}), "3|-3"},
      {Format("%.2f", {-0.001}), "0,00"},         // no "-0,00"
      {Format("%.4f", {1.00005}), "1,0001"},
      {Format("%.2n", {1234.5}), "1" + kNbsp + "234,50"},
      {Format("%n", {1234567.891}), "1" + kNbsp + "234" + kNbsp + "567,89"},
      {Format("%.0n", {999.5}), "1" + kNbsp + "000"},
      {Format("%.2n", {-12.0}), "-12,00"},
      {Format("%e", {1234.5}), "1,23450000000000E+003"},
      {Format("%.3e", {-0.000123456}), "-1,23E-004"},
      {Format("%g|%g|%g", {1234.5, 1e20, 0.00001}), "1234,5|1E20|1E-5"},
      {Format("%m|%m", {1234.5, -5.0}), "1" + kNbsp + "234,50 р.|-5,00 р."_cp},
      {Format("%.4f", {TVarRec::Currency(12345678)}), "1234,5678"},
      {Format("%.2f", {TVarRec::Currency(-50)}), "-0,01"},
      {Format("%8.2f|", {3.14159}), "    3,14|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, SettingsDecideSeparators) {
  // A copy, so changing the separators leaves the defaults alone for the other tests.
  TFormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ' ';
  EXPECT_EQ(Format("%.2n", {1234.5}, fs), "1 234.50");
  EXPECT_EQ(FormatFloat("0,.00", 1234.5, fs), "1 234.50");
  EXPECT_EQ(FloatToStr(2.5, fs), "2.5");
}

TEST(Format, WrongOrMissingArgumentRaisesConvertError) {
  // Arguments are matched strictly by type: %f refuses an integer, %d refuses a double or a bool,
  // and %s refuses a number. A wrong type, an unknown letter and a cut-off specifier share one
  // message; running out of arguments or naming an index past the end has its own. Both quote the
  // whole format string.
  struct Case { const char* fmt; std::initializer_list<TVarRec> args; const char* msg; } cases[] = {
      {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
      {"%f", {5}, "Format '%f' invalid or incompatible with argument"},
      {"%s", {5}, "Format '%s' invalid or incompatible with argument"},
      {"%d", {true}, "Format '%d' invalid or incompatible with argument"},
      {"%z", {5}, "Format '%z' invalid or incompatible with argument"},
      {"abc%", {}, "Format 'abc%' invalid or incompatible with argument"},
      {"%*d", {"x", 5}, "Format '%*d' invalid or incompatible with argument"},
      {"%d %d", {1}, "No argument for format '%d %d'"},
      {"%3:d", {1}, "No argument for format '%3:d'"},
  };
  for (const auto& c : cases) {
    try {
      Format(c.fmt, c.args);
      // Reached only when Format returns normally, which counts as a failure here.
      ADD_FAILURE() << c.fmt << " did not raise";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.msg);
    }
  }
}

TEST(FormatFloat, Pictures) {
  // A comma among the digit places turns on grouping. "0" forces a digit and so do the places
  // after it up to the decimal point, which makes 5 under "0,0#.#" print as 005. Too few places
  // never cut the whole part: ".00" gives 12,50. Sections serve positive, negative and zero
  // values; 0.001 rounds to 0,00 in the first and therefore takes the third. An empty negative
  // section falls back to the first with a minus.
  struct Case { std::string pic; double v; std::string want; } cases[] = {
      {"0,.#", 1234567, "1" + kNbsp + "234" + kNbsp + "567"},
      {"0,.#", 1234.56, "1" + kNbsp + "234,6"},
      {"0,.#", 0, "0"},
      {"0,.#", 9000, "9" + kNbsp + "000"},
      {"0,.#", -1234.5, "-1" + kNbsp + "234,5"},
      {"0,0#.#", 346, "346"},
      {"0,0#.#", 5, "005"},
      {"0,0#.#", 12.25, "012,3"},
      {"0,0#.#", 1234, "1" + kNbsp + "234"},
      {"0,.00", 1234.5, "1" + kNbsp + "234,50"},
      {"#,##0.00", 0.5, "0,50"},
      {"0.00", 2.675, "2,67"},  // the double lies just below 2.675
      {"0.##", 1, "1"},
      {"#.##", 0, ""},
      {"00", 7, "07"},
      {"#,##0", 1234567, "1" + kNbsp + "234" + kNbsp + "567"},
      {"#,##0.00", 1234567.891, "1" + kNbsp + "234" + kNbsp + "567,89"},
      {"0000", 12, "0012"},
      {"0.0#", 1.234, "1,23"},
      {"0.0#", 1, "1,0"},
      {"0.00", 0.005, "0,01"},
      {"0", 999999.5, "1000000"},
      {".00", 12.5, "12,50"},
      {"0.0", -0.04, "0,0"},
      {"0.00;(0.00);zero", -5, "(5,00)"},
      {"0.00;(0.00);zero", 0.001, "zero"},
      {"0.00;;zero", -5, "-5,00"},
      {"00.000E+00", 1234.5, "12,345E+02"},
      {"0.###E-0", 0.00012, "1,2E-4"},
      {"0 'шт.'"_cp, 5, "5 шт."_cp},
      {"\"x\"0", 3, "x3"},
      {"", 2.5, "2,5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.pic, c.v), c.want) << c.pic << " " << c.v;
}

TEST(FloatToStr, FifteenSignificantDigits) {
  // Rounding to fifteen digits hides binary noise: 0.1 + 0.2 is slightly above 0.3 but prints as
  // 0,3. Fifteen whole digits still print plainly, while 1e15 needs a sixteenth and switches to
  // the exponent form; at the small end 0,0001 is plain and 0.00001 is not.
  struct Case { double v; const char* want; } cases[] = {
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {100, "100"},
      {-2.5, "-2,5"},
      {2.675, "2,675"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e-7, "1,5E-7"},
      {0.0001, "0,0001"},
      {0.00001, "1E-5"},
      {0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.want) << c.want;
  EXPECT_EQ(IntToStr(-9000000000LL), "-9000000000");
}

TEST(StrToInt, AcceptsWhatTheRuntimeAccepts) {
  // Blanks are accepted in front but not behind. Hex may fill the full 32 bits, so $FFFFFFFF is
  // -1, while $100000000 needs a 33rd bit and is refused. Decimal text must fit the signed range.
  struct Case { const char* s; bool ok; int v; } cases[] = {
      {"42", true, 42},         {" 42", true, 42},       {"+7", true, 7},
      {"-7", true, -7},         {"$FF", true, 255},      {"0x10", true, 16},
      {"$FFFFFFFF", true, -1},  {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"", false, 0},           {" ", false, 0},         {"42 ", false, 0},
      {"4a", false, 0},         {"2147483648", false, 0}, {"1.0", false, 0},
      {"--1", false, 0},        {"$", false, 0},         {"$100000000", false, 0},
  };
  for (const auto& c : cases) {
    int v = 0;
    EXPECT_EQ(TryStrToInt(c.s, v), c.ok) << "'" << c.s << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
  try {
    StrToInt("abc");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
  // The Def form returns the fallback where StrToInt would throw.
  EXPECT_EQ(StrToIntDef("x", -3), -3);
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  // The lowest value has no positive counterpart, so a reader that builds the positive number
  // first and then negates it would overflow here.
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(StrToFloat, UsesTheSettingsDecimalSeparator) {
  // Unlike integers, blanks are accepted at both ends. Digits may be absent on one side of the
  // comma but not on both, and a started exponent needs digits. The thousands separator is not
  // read, and a value too large for a double is refused instead of becoming infinity.
  struct Case { const char* s; bool ok; double v; } cases[] = {
      {"1,5", true, 1.5},    {" -2,25 ", true, -2.25}, {"1E3", true, 1000},
      {"1,5e-2", true, 0.015}, {",5", true, 0.5},      {"5,", true, 5},
      {"+0", true, 0},
      {"1.5", false, 0},     {"", false, 0},           {"1 000", false, 0},
      {"e5", false, 0},      {"1e", false, 0},         {"abc", false, 0},
      {",", false, 0},       {"1e999", false, 0},
  };
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(TryStrToFloat(c.s, v), c.ok) << "'" << c.s << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v) << c.s;
    }
  }
  TFormatSettings dot = DefaultFormatSettings();
  dot.DecimalSeparator = '.';
  // The same text fails below without `dot`: the settings passed in decide, and changing this copy
  // has not altered the defaults.
  EXPECT_DOUBLE_EQ(StrToFloat("1.5", dot), 1.5);
  try {
    StrToFloat("1.5");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1.5' is not a valid floating point value");
  }
  EXPECT_DOUBLE_EQ(StrToFloatDef("x", 2.5), 2.5);
}
