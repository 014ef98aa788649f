// The receipt template builder: layouts of numbers, texts and dates per tag
// and per default, names without letter case (Cyrillic too), "Err!" for a
// value that cannot be written, tags left without value removed, and a
// value that holds its own tag (or the start of one) ending like any other.
#include "ReportsSRC/Reports/forms/CustomCheckBuilder.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

namespace koru {
namespace {

std::string Filled(TCustomCheckBuilder& b) {
  std::string out;
  b.GetText(out);
  return out;
}

struct TNumberCase {
  const char* Template;
  const char* Name;
  const char* Default;
  double Value;
  const char* Expected;
};

TEST(CustomCheckBuilder, NumbersTakeWidthPrecisionAndAlignmentFromTheTagOrTheDefault) {
  const TNumberCase cases[] = {
      {"<#Summa(10.2)>", "Summa", ".2", 1234.5, "   1234,50"},
      {"[<#Liter(5.2S)>]", "Liter", ".2", 3, "[3,00 ]"},
      {"[<#Liter(5.2s)>]", "Liter", ".2", 3, "[3,00 ]"},
      {"[<#Liter(5.2 )>]", "Liter", ".2", 3, "[3,00 ]"},
      {"[<#Price>]", "Price", ".2", 45.678, "[45,68]"},
      {"[<#TRKDens(.4)>]", "TRKDens", ".4", 0.75, "[0,7500]"},
      {"[<#TRKDens>]", "TRKDens", ".4", 0.75, "[0,7500]"},
      // Without "." the format keeps width 10, precision 2, right alignment.
      {"[<#Summa(7)>]", "Summa", ".2", 12, "[     12,00]"},
      {"[<#Summa(7S)>]", "Summa", ".2", 12, "[     12,00]"},
      // Digits must stand right before the "."; only one precision digit counts.
      {"[<#Summa(x.3)>]", "Summa", ".2", 1.5, "[1,500]"},
      {"[<#Summa(8.12)>]", "Summa", ".2", 1.26, "[     1,3]"},
      {"[<#Summa(6.x)>]", "Summa", ".2", 1, "[  1,00]"},
      {"[<#Summa(2.2)>]", "Summa", ".2", 1234.5, "[1234,50]"},
      {"[<#Summa(6.0)>]", "Summa", ".2", 2.4, "[     2]"},
      {"[<#Summa(5.1)>]", "Summa", ".2", -3.24, "[ -3,2]"},
      // The name is matched without letter case; a tag of a longer name is another tag.
      {"<#summa> <#SUMMA(6.1)> <#SummaX>", "Summa", ".2", 2, "2,00    2,0 "},
      // A "(" without ")" takes the default.
      {"[<#Summa(5.1>]", "Summa", "8.3", 2, "[   2,000]"},
  };
  for (const auto& c : cases) {
    TCustomCheckBuilder b(c.Template);
    b.SetFloat(c.Name, c.Default, c.Value);
    EXPECT_EQ(Filled(b), c.Expected) << c.Template;
  }
}

TEST(CustomCheckBuilder, TextsAreCutOrFilledToTheirWidth) {
  struct {
    const char* Template;
    std::string Value;
    const char* Default;
    std::string Expected;
  } cases[] = {
      {"[<#GSM(5)>]", "Аи-95-К5"_cp, "", "[Аи-95]"_cp},
      {"[<#GSM(5)>]", "ДТ"_cp, "", "[ДТ   ]"_cp},
      {"[<#GSM>]", "ДТ"_cp, "", "[ДТ]"_cp},
      {"[<#GSM>]", "ДТ"_cp, "4", "[ДТ  ]"_cp},
      {"[<#GSM(abc)>]", "ДТ"_cp, "4", "[ДТ]"_cp},
      {"[<#GSM(0)>]", "ДТ"_cp, "", "[]"},
      {"[<#GSM(-3)>]", "ДТ"_cp, "", "[]"},
  };
  for (const auto& c : cases) {
    TCustomCheckBuilder b(c.Template);
    b.SetString("GSM", c.Value, c.Default);
    EXPECT_EQ(Filled(b), c.Expected) << c.Template;
  }
  // A width far beyond any receipt line is bounded.
  TCustomCheckBuilder wide("<#GSM(999999999)>|<#Summa(99999999999.2)>");
  wide.SetString("GSM", "x", "");
  wide.SetFloat("Summa", ".2", 1);
  const std::string out = Filled(wide);
  EXPECT_EQ(out.size(), 2u * TCustomCheckBuilder::kMaxWidth + 1);
}

TEST(CustomCheckBuilder, CyrillicNamesMatchWithoutLetterCase) {
  TCustomCheckBuilder b("<#Запас> <#ЗАПАС(3)> <#запас>"_cp);
  b.SetString("зАпАс"_cp, "ок"_cp, "");
  EXPECT_EQ(Filled(b), "ок ок  ок"_cp);
}

TEST(CustomCheckBuilder, DatesTakeTheTagsPictureOrTheDefault) {
  const TDateTime when = EncodeDateTime(2026, 3, 7, 9, 5, 4, 0);
  TCustomCheckBuilder b("<#CurDateTime(dd.mm.yy)>|<#CurDateTime>|<#DateTime(hh:nn)>");
  b.SetDateTime("CurDateTime", "dd.mm.yyyy hh:mm:ss", when);
  b.SetDateTime("DateTime", "dd.mm.yyyy", when);
  EXPECT_EQ(Filled(b), "07.03.26|07.03.2026 09:05:04|09:05");
}

TEST(CustomCheckBuilder, AValueThatCannotBeWrittenReadsErr) {
  TCustomCheckBuilder b("<#DateTime>|<#Summa(4.1)>|<#Liter>|<#Price>");
  b.SetDateTime("DateTime", "dd.mm.yyyy", std::numeric_limits<double>::quiet_NaN());
  b.SetFloat("Summa", ".2", std::numeric_limits<double>::infinity());
  b.SetFloat("Liter", ".2", 1);
  EXPECT_EQ(Filled(b), "Err!|Err!|1,00|");
}

TEST(CustomCheckBuilder, UnfilledTagsDisappearAndOtherTextStays) {
  struct {
    std::string Template;
    std::string Expected;
  } cases[] = {
      {"a > b >> c\r\n@d", "a > b >> c\r\n@d"},
      {"Тип: <#OperType>; конец"_cp, "Тип: ; конец"_cp},
      {"x <#A><#B(3)>y", "x y"},
      {"x <# unclosed", "x <# unclosed"},
      {"<#A> then <# unclosed", " then <# unclosed"},
      {"<#<#A>>", ">"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TCustomCheckBuilder b(c.Template);
    EXPECT_EQ(Filled(b), c.Expected) << c.Template;
    EXPECT_EQ(b.Text, c.Template) << "GetText leaves the template";
  }
  // A "<#" without a later ">" stops the setter too; the text before is filled.
  TCustomCheckBuilder open("<#Summa> <#Summa(5.1");
  open.SetFloat("Summa", ".2", 1);
  EXPECT_EQ(open.Text, "1,00 <#Summa(5.1");
}

TEST(CustomCheckBuilder, AValueHoldingItsOwnTagEndsTheReplacement) {
  TCustomCheckBuilder b("@<#GSM> / <#GSM(12)> / <#Summa>");
  b.SetString("GSM", "<#GSM>x<#gsm(3)>", "");
  EXPECT_EQ(b.Text, "@<#GSM>x<#gsm(3)> / <#GSM>x<#gsm / <#Summa>");
  // A value holding another name's tag is filled by that name's setter.
  b.SetFloat("Summa", ".1", 2);
  EXPECT_EQ(b.Text, "@<#GSM>x<#gsm(3)> / <#GSM>x<#gsm / 2,0");
  // In the result the value's own tags go like any other.
  EXPECT_EQ(Filled(b), "@x / x<#gsm / 2,0") << "a \"<#\" of a value without a later \">\" stays";
  // Large templates of many tags fill in one pass each.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "<#GSM>";
  TCustomCheckBuilder many(big);
  many.SetString("GSM", "<#GSM>", "");
  EXPECT_EQ(many.Text, big);
}

TEST(CustomCheckBuilder, BoldLinesKeepTheirMark) {
  TCustomCheckBuilder b("@ИТОГО:    <#Summa(10.2)>р.\r\n@<#Kassir>"_cp);
  b.SetFloat("Summa", ".2", 1234.5);
  b.SetString("Kassir", "Иванов"_cp, "");
  EXPECT_EQ(Filled(b), "@ИТОГО:       1234,50р.\r\n@Иванов"_cp);
}

}  // namespace
}  // namespace koru
