// Text, number, file and error routines of the foundation library.
#include "Library/Tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "platform/com/Variant.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/NamedMutex.h"
#include "support/TestEnv.h"

using namespace koru;

// Exercises the foundation routines for text, hex, rounding, amounts in words, dates, files,
// exceptions and variant arrays. Most tests run a table of inputs and expected results through one
// routine, so a new edge case is usually one more row. Text with Cyrillic letters is built as
// single-byte CP1251 through the _cp suffix, which makes positions and lengths count bytes. File
// tests work in a temporary folder or a scoped install root, and the exception tests nest real
// throws to see how context accumulates.
TEST(Tools, FastStringReplaceFlags) {
  // Without rfReplaceAll only the first match changes, and the case flag decides which one that
  // is: in "aXbxc" it is X with rfIgnoreCase and the later x without it. The Ё rows matter because
  // in CP1251 that letter lies outside the А-Я block, so folding by a fixed offset would miss it.
  struct Case {
    std::string s, from, to;
    TReplaceFlags flags;
    std::string want;
  } cases[] = {
      {"aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase, "a-b-c"},
      {"aXbxc", "x", "-", rfReplaceAll, "aXb-c"},
      {"aXbxc", "x", "-", rfIgnoreCase, "a-bxc"},
      {"aXbxc", "x", "-", rfNone, "aXb-c"},
      {"aXbxc", "", "-", rfReplaceAll, "aXbxc"},  // empty pattern: unchanged
      {"", "x", "-", rfReplaceAll, ""},
      {"aaaa", "aa", "b", rfReplaceAll, "bb"},    // no overlaps, left to right
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"abc", "b", "XYZ", rfReplaceAll, "aXYZc"},
      {"ab", "abc", "-", rfReplaceAll, "ab"},
      {"a;b;c", ";", "", rfReplaceAll, "abc"},
      {"ПриВЕТ привет"_cp, "привет"_cp, "X", rfReplaceAll | rfIgnoreCase, "X X"},
      {"Ёлка ёлка"_cp, "ёлка"_cp, "1", rfReplaceAll | rfIgnoreCase, "1 1"},
      {"Ёлка ёлка"_cp, "ёлка"_cp, "1", rfReplaceAll, "Ёлка 1"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s + " / " + c.from);
    EXPECT_EQ(FastStringReplace(c.s, c.from, c.to, c.flags), c.want);
  }
}

TEST(Tools, StrHash) {
  // Some results exceed the signed 32-bit range, such as 4289724866, so the hash must be compared
  // as unsigned.
  struct Case { std::string s; std::uint32_t want; } cases[] = {
      {"", 0u}, {"abc", 397824173u}, {"\xC0\xFF", 4289724866u}, {"Отчет"_cp, 1910168507u},
  };
  for (const auto& c : cases) EXPECT_EQ(StrHash(c.s), c.want) << c.s;
}

TEST(Tools, HexTexts) {
  // Digits are taken in pairs, and a pair with a non-hex character becomes one question mark: "4
  // 41" splits into "4 " and "41", giving "?A". The two readers differ only in an odd last digit.
  struct Case { std::string hex, plain, text; } cases[] = {
      {"4a4B5", "JK", "JK\x05"},  // the odd last digit: dropped, or read as 05
      {"4G", "?", "?"},
      {"", "", ""},
      {"7", "", "\x07"},
      {"ZZ1", "?", "?\x01"},
      {"00ff", std::string("\x00\xFF", 2), std::string("\x00\xFF", 2)},
      {"4 41", "?A", "?A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(HexToStr(c.hex), c.plain);
    EXPECT_EQ(HexTextToStr(c.hex), c.text);
  }
  // The literal is split because \xFFa would be read as one escape, and the length 3 is given
  // because the text starts with a zero byte.
  EXPECT_EQ(StrToHex(std::string("\x00\xFF" "a", 3)), "00FF61");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(StrToHex(all).size(), 512u);
  EXPECT_EQ(HexToStr(StrToHex(all)), all);
  EXPECT_EQ(HexTextToStr(StrToHex(all)), all);
}

TEST(Tools, RPosEx) {
  // Positions count from 1 and 0 means not found. A start of -1 searches from the end, and a match
  // must end at or before a positive start: in "abxAB" the match at 4 ends at 5, so start 5 finds
  // it while start 4 falls back to 1. Letter case is ignored, Cyrillic included.
  struct Case { std::string sub, s; int start, want; } cases[] = {
      {"ab", "abxAB", -1, 4}, {"ab", "abxAB", 3, 1},   {"ab", "abxAB", 5, 4},  {"ab", "abxAB", 4, 1},
      {"ab", "abxAB", 100, 4}, {"ab", "abxAB", 1, 0},  {"ab", "abxAB", 0, 0},  {"", "abc", -1, 0},
      {"abcd", "abc", -1, 0}, {"x", "abc", -1, 0},     {"да"_cp, "ДАда"_cp, -1, 3}, {"ДА"_cp, "ДАда"_cp, 3, 1},
      {"a", "", -1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RPosEx(c.sub, c.s, c.start), c.want) << c.sub << " in " << c.s << " @" << c.start;
}

TEST(Tools, DigitsAndFileNames) {
  EXPECT_TRUE(IsDigitsOnly("0123456789"));
  EXPECT_FALSE(IsDigitsOnly(""));
  EXPECT_FALSE(IsDigitsOnly("12a"));
  EXPECT_FALSE(IsDigitsOnly(" 12"));
  EXPECT_FALSE(IsDigitsOnly("-1"));
  for (const char* bad : {"a\"b", "a*b", "a/b", "a:b", "a<b", "a>b", "a?b", "a\\b"}) EXPECT_FALSE(IsValidFileName(bad)) << bad;
  // An empty name, a pipe and a tab are accepted; the refused characters are those in the loop
  // above.
  for (std::string good : {std::string(""), std::string("a|b"), std::string("tab\there"), "Отчет.html"_cp})
    EXPECT_TRUE(IsValidFileName(good)) << good;
  EXPECT_EQ(BoolToInt(true), 1);
  EXPECT_EQ(BoolToInt(false), 0);
  EXPECT_TRUE(IntToBool(-7));
  EXPECT_FALSE(IntToBool(0));
}

TEST(Tools, StripNestedHtml) {
  const std::string one = "<html><head><title>A</title></head><body>one</body></html>";
  EXPECT_EQ(StripNestedHtml(one), one);
  EXPECT_EQ(StripNestedHtml("plain text"), "plain text");
  EXPECT_EQ(StripNestedHtml(""), "");
  // Later documents lose their head and wrapper tags, and their body text joins the end of the
  // first body. Tags match in any letter case and may carry attributes.
  EXPECT_EQ(StripNestedHtml(one + "<HTML><head></head><BODY class=x>two</BODY></HTML>"),
            "<html><head><title>A</title></head><body>onetwo</body></html>");
  EXPECT_EQ(StripNestedHtml(one + "<html><body>2</body></html>" + "<Html><Body>3</Body></Html>"),
            "<html><head><title>A</title></head><body>one23</body></html>");
  // A later document without a body start is not touched, and nothing is joined.
  const std::string headless = one + "<html>tail";
  EXPECT_EQ(StripNestedHtml(headless), headless);
}

TEST(Tools, AmountInWords) {
  // The ruble's ending follows the last digits: 1234 takes "рубля", 21000 and 11 take "рублей",
  // 2001 takes "рубль". Thousands are feminine, hence "Одна тысяча". Names other than the standard
  // currency are printed as given, without endings. The sign is dropped, and amounts that are not
  // finite or reach a billion after rounding give asterisks.
  struct Case { std::string unit, sub; double amount; std::string want; } cases[] = {
      {"РУБ"_cp, "", 1234.56, "Одна тысяча двести тридцать четыре рубля 56 копеек "_cp},
      {"РУБ"_cp, "", 0.01, "Ноль рублей 01 копейка "_cp},
      {"РУБ"_cp, "", 21000, "Двадцать одна тысяча рублей 00 копеек "_cp},
      {"РУБ"_cp, "", 11.11, "Одиннадцать рублей 11 копеек "_cp},
      {"РУБ"_cp, "", 2000000, "Два миллиона рублей 00 копеек "_cp},
      {"РУБ"_cp, "", -5, "Пять рублей 00 копеек "_cp},
      {"РУБ"_cp, "", 1000000000, "*************************"},
      {"USD", "cent", 3, "Три USD 00 cent "_cp},
      {"", "", 0, "Ноль рублей 00 копеек "_cp},
      {" ", "x", 101, "Сто один рубль 00 копеек "_cp},  // a blank name is the standard currency
      {"руб"_cp, "", 2001, "Две тысячи один рубль 00 копеек "_cp},
      {"РУБ"_cp, "", 5000.1, "Пять тысяч рублей 10 копеек "_cp},
      {"РУБ"_cp, "", 10, "Десять рублей 00 копеек "_cp},
      {"РУБ"_cp, "", 512.12, "Пятьсот двенадцать рублей 12 копеек "_cp},
      {"РУБ"_cp, "", 1010000, "Один миллион десять тысяч рублей 00 копеек "_cp},
      {"РУБ"_cp, "", 0.125, "Ноль рублей 13 копеек "_cp},  // decimal half away from zero
      {"РУБ"_cp, "", 999999999.99,
       "Девятьсот девяносто девять миллионов девятьсот девяносто девять тысяч девятьсот девяносто девять рублей 99 копеек "_cp},
      {"РУБ"_cp, "", 999999999.996, "*************************"},  // rounds up to a billion
      {"РУБ"_cp, "", std::nan(""), "*************************"},
      {"РУБ"_cp, "", HUGE_VAL, "*************************"},
      {"РУБ."_cp, "коп."_cp, 22.02, "Двадцать два РУБ. 02 коп. "_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    // Both sides are converted to UTF-8 so that a mismatch prints as readable Cyrillic.
    EXPECT_EQ(Cp1251ToUtf8(AmountInWords(c.unit, c.sub, c.amount)), Cp1251ToUtf8(c.want));
  }
}

TEST(Tools, RoundDecimal) {
  // Halves are judged on the decimal value, not the stored binary one: 2.675 is held slightly
  // below itself, yet must give 2.68. The rows 1.4999999 and 1.004999 stop any correction from
  // lifting values that are truly under the half. Huge values and digit counts beyond a double's
  // precision return the value unchanged.
  struct Case { int digits; double value, want; } cases[] = {
      {2, 2.675, 2.68},   {2, -2.675, -2.68}, {2, 1.005, 1.01},   {2, 0.285, 0.29},  {0, 0.5, 1},
      {0, -0.5, -1},      {0, 2.5, 3},        {0, 1.4999999, 1},  {2, 1.2345, 1.23}, {3, 1.0005, 1.001},
      {2, 0, 0},          {2, 1e300, 1e300},  {2, -1e300, -1e300}, {30, 0.1, 0.1},   {255, 0.1, 0.1},
      {4, 123456.78905, 123456.7891},         {2, 1.004999, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " to " << c.digits);
    EXPECT_EQ(RoundDecimal(static_cast<unsigned char>(c.digits), c.value), c.want);
  }
  // NaN never equals itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(RoundDecimal(2, std::nan(""))));
  EXPECT_EQ(RoundDecimal(2, HUGE_VAL), HUGE_VAL);
  EXPECT_EQ(RoundDecimal(2, -HUGE_VAL), -HUGE_VAL);
  // 10.125 is exact in binary, so this is a true half and moves away from zero in both signs.
  EXPECT_EQ(RoundMoney(10.125), 10.13);
  EXPECT_EQ(RoundMoney(-10.125), -10.13);
}

TEST(Tools, CheckINN) {
  // Ten digits end in one check digit and twelve in two: 500100732250 spoils the last,
  // 500100732209 the one before it. Option 2 accepts a twelve-digit number with wrong check
  // digits, but still demands the right length and digits only.
  struct Case { std::string inn; unsigned char options; bool want; } cases[] = {
      {"7707083893", 0, true},     {"7707083894", 0, false},   {"500100732259", 0, true},
      {"500100732250", 0, false},  {"500100732209", 0, false}, {"500100732250", 2, true},
      {"000000000000", 2, true},   {"770708389a", 0, false},   {"77070838933", 0, false},
      {"", 0, false},              {"123", 0, false},          {"50010073225a", 2, false},
      {" 7707083893", 0, false},   {"5001007322590", 2, false}, {"0000000000", 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckINN(c.inn, c.options), c.want) << c.inn << " opt " << int(c.options);
}

TEST(Tools, DateTimeToDBStr) {
  // The whole part counts days from 1899-12-30 and the fraction is the time of day even for
  // negative values: -1.25 is one day back, then 0.25 of a day forward, 06:00 on the 29th.
  struct Case { TDateTime value; std::string withMs, without; } cases[] = {
      {EncodeDateTime(2024, 5, 7, 9, 3, 4, 5), "2024-05-07 09:03:04.005", "2024-05-07 09:03:04"},
      {0, "1899-12-30 00:00:00.000", "1899-12-30 00:00:00"},
      {-1.25, "1899-12-29 06:00:00.000", "1899-12-29 06:00:00"},
      {EncodeDateTime(2023, 12, 31, 23, 59, 59, 999), "2023-12-31 23:59:59.999", "2023-12-31 23:59:59"},
      {EncodeDateTime(1, 1, 1, 0, 0, 0, 0), "0001-01-01 00:00:00.000", "0001-01-01 00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToDBStr(true, c.value), c.withMs);
    // Milliseconds are cut, not rounded; otherwise 23:59:59.999 on 31 December would move into the
    // next year.
    EXPECT_EQ(DateTimeToDBStr(false, c.value), c.without);
  }
}

TEST(Tools, SaveStringToFileWritesExactBytes) {
  test::TempDir dir;
  const std::string file = dir / "out.txt";
  // The explicit length 6 keeps the zero byte and the c after it, which a plain literal would
  // lose.
  const std::string bytes = std::string("a\r\nb\0c", 6) + "Отчет"_cp;
  SaveStringToFile(bytes, file);
  EXPECT_EQ(test::ReadFile(file), bytes);
  SaveStringToFile("x", file);  // replaces, shorter
  EXPECT_EQ(test::ReadFile(file), "x");
  SaveStringToFile("", file);
  EXPECT_EQ(test::ReadFile(file), "");
  EXPECT_THROW(SaveStringToFile("x", dir / "missing/out.txt"), EFCreateError);
  try {
    // A 5000-character name is over the system's limit, so creation fails even though the folder
    // exists.
    SaveStringToFile("x", dir / std::string(5000, 'n'));
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("Cannot create file"), std::string::npos) << e.Message();
  }
}

TEST(Tools, SaveStringToFileMapsInstallRootPaths) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "INI");
  SaveStringToFile("k=1", "C:\\KORU\\INI\\x.set");
  EXPECT_EQ(test::ReadFile(root / "INI/x.set"), "k=1");
  EXPECT_TRUE(DeleteFileChecked("C:\\KORU\\INI\\X.SET", true));  // letter case of the disk is found
  // DeleteFileChecked also returns true when the file is absent, so only this look at the disk
  // proves that X.SET reached x.set.
  EXPECT_FALSE(::access((root / "INI/x.set").c_str(), F_OK) == 0);
}

TEST(Tools, DeleteFileChecked) {
  test::TempDir dir;
  const std::string file = dir / "f.txt";
  test::WriteFile(file, "x");
  EXPECT_TRUE(DeleteFileChecked(file, true));
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
  EXPECT_TRUE(DeleteFileChecked(file, true));  // no longer there
  EXPECT_TRUE(DeleteFileChecked("", true));
  // A folder cannot be deleted as a file.
  const std::string folder = dir / "sub";
  test::MakeDirs(folder);
  // The second argument chooses how a failure is reported: false returns false, true throws.
  EXPECT_FALSE(DeleteFileChecked(folder, false));
  try {
    DeleteFileChecked(folder, true);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    // The class must be Exception itself, which catching by base reference alone would not show.
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "Невозможно удалить файл \""_cp + folder + "\": " + SysErrorMessage(EISDIR));
  }
  const std::string longName = dir / std::string(5000, 'n');
  EXPECT_FALSE(DeleteFileChecked(longName, false));
  EXPECT_THROW(DeleteFileChecked(longName, true), Exception);
}

TEST(Tools, SystemFolders) {
  EXPECT_FALSE(GetWorkingDir().empty());
  EXPECT_NE(GetWorkingDir().back(), '/');
  EXPECT_EQ(GetWindowsDir().back(), '/');
  std::string name = GetLocalComputerName();
  // 15 characters is the NetBIOS limit for a computer name.
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name, AnsiUpperCase(name));
}

namespace {
// Throws at depth 0 and adds one context on each way out. Level(2) gets "msg" wrapped as "inner"
// at depth 1, then as "outer" at depth 2, so the newest context stands first.
[[noreturn]] void Level(int depth) {
  if (depth == 0) throw EConvertError("msg");
  try {
    Level(depth - 1);
  } catch (const Exception& e) {
    // Raise() throws the wrapped object with its original class, which lets the test below catch
    // EConvertError although this handler sees only Exception.
    WrapException(e, depth == 1 ? "inner" : "outer")->Raise();
  }
  // A [[noreturn]] function must not fall off its end, so the program stops here should Raise()
  // ever return.
  std::abort();
}
}  // namespace

TEST(Tools, WrapExceptionChainsContextAndKeepsTheClass) {
  try {
    Level(2);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "outer -> inner -> msg <# EConvertError #>");
    EXPECT_STREQ(e.ClassName(), "EConvertError");
  }
  // The third argument false leaves out the class marker, but the class itself is still kept.
  auto plain = WrapException(EInOutError("disk"), "ctx", false);
  EXPECT_EQ(plain->Message(), "ctx -> disk");
  EXPECT_STREQ(plain->ClassName(), "EInOutError");
  EXPECT_THROW(plain->Raise(), EInOutError);
  // A message that already carries a class marker gets no second one.
  EXPECT_EQ(WrapException(Exception("x <# EFoo #>"), "c")->Message(), "c -> x <# EFoo #>");
  // A standard exception has no class of its own here, so it is marked as Exception.
  EXPECT_EQ(WrapException(std::runtime_error("boom"), "ctx")->Message(), "ctx -> boom <# Exception #>");
  try {
    try {
      throw std::out_of_range("range");
    } catch (...) {
      // No exception is passed: RaiseWrapped picks up the one being handled, so it has to be
      // called inside a catch block.
      RaiseWrapped("step"_cp);
    }
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "step -> range <# Exception #>");
  }
  try {
    try {
      // An int carries no message, so a fixed text takes its place.
      throw 42;
    } catch (...) {
      RaiseWrapped("step");
    }
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "step -> Unknown exception <# Exception #>");
  }
}

TEST(Tools, VarArrayIndexOf) {
  // The index counts from 0 and the first equal element wins: 7 matches the double at 1, not the
  // integer at 4. The text "12" equals the number 12, while Null is passed over and does not equal
  // 0.
  const Variant arr = VarArrayOf({Variant(3), Variant(7.0), Variant::Null(), Variant("12"), Variant(7)});
  struct Case { int value, def, want; } cases[] = {
      {3, -1, 0}, {7, -1, 1}, {12, -1, 3}, {5, -1, -1}, {5, 9, 9}, {0, -1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(VarArrayIndexOf(c.value, arr, c.def), c.want) << c.value;
  EXPECT_EQ(VarArrayIndexOf(1, Variant(1), -1), -1);  // not an array
  EXPECT_EQ(VarArrayIndexOf(1, VarArrayOf({}), -2), -2);
  // Text that is not a number throws instead of counting as unequal.
  EXPECT_THROW(VarArrayIndexOf(1, VarArrayOf({Variant("abc")}), -1), EVariantTypeCastError);
}
