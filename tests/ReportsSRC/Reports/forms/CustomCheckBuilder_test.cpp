// The receipt template builder: layouts of numbers, texts and dates per tag
// and per default, names without letter case (Cyrillic too), "Err!" for a
// value that cannot be written, tags left without value removed, and every
// value (the sale's texts, the operator's field) printed as typed whatever
// tags, tag pieces or sizes it holds, on the goods receipt as it prints.
#include "ReportsSRC/Reports/forms/CustomCheckBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

#include "platform/rtl/Cp1251.h"
#include "ReportsSRC/Reports/forms/TovarCheck.h"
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
    EXPECT_EQ(b.TemplateText(), c.Template) << "GetText leaves the template";
  }
  // A "<#" without a later ">" is text; the tags before it are filled.
  TCustomCheckBuilder open("<#Summa> <#Summa(5.1");
  open.SetFloat("Summa", ".2", 1);
  EXPECT_EQ(Filled(open), "1,00 <#Summa(5.1");
  // The first value given to a name stays.
  TCustomCheckBuilder twice("<#GSM>|<#GSM(3)>");
  twice.SetString("GSM", "ДТ"_cp, "");
  twice.SetString("GSM", "АИ-95"_cp, "");
  EXPECT_EQ(Filled(twice), "ДТ|ДТ "_cp);
}

TEST(CustomCheckBuilder, ValuesPrintAsTypedWhateverTheyHold) {
  struct {
    const char* What;
    std::string Template;
    std::vector<std::pair<std::string, std::string>> Values;  // set in this order
    std::string Expected;
  } cases[] = {
      {"its own tag", "@<#GSM> / <#GSM(12)> / <#Summa>", {{"GSM", "<#GSM>x<#gsm(3)>"}, {"Summa", "1"}},
       "@<#GSM>x<#gsm(3)> / <#GSM>x<#gsm / 1"},
      {"a tag of a name set later", "<#GSM>|<#Dsc>", {{"GSM", "<#Dsc>"}, {"Dsc", "0,00"}}, "<#Dsc>|0,00"},
      {"tags of names set later", "<#Kassir>|<#CNT>|<#INN>", {{"Kassir", "<#CNT>/<#INN>"}, {"CNT", "ООО"_cp}, {"INN", "7701"}},
       "<#CNT>/<#INN>|ООО|7701"_cp},
      {"a tag split across two values", "<#GSM><#Kassir> <#Summa>", {{"GSM", "<#Sum"}, {"Kassir", "ma>"}, {"Summa", "5"}},
       "<#Summa> 5"},
      {"a tag opened in one value and closed in the next", "<#GSM> <#Liter>\r\n@<#Kassir>",
       {{"GSM", "X<#"}, {"Liter", "2"}, {"Kassir", "Ivanov>"}}, "X<# 2\r\n@Ivanov>"},
      {"an escaped tag", "<#GSM>", {{"GSM", "&lt;#Summa&gt;"}}, "&lt;#Summa&gt;"},
      {"a ring of names", "<#A><#B>", {{"A", "<#B>"}, {"B", "<#A>"}}, "<#B><#A>"},
  };
  for (const auto& c : cases) {
    TCustomCheckBuilder b(c.Template);
    for (const auto& [name, value] : c.Values) b.SetString(name, value, "");
    EXPECT_EQ(Filled(b), c.Expected) << c.What;
  }
  // Large templates of many tags fill in one pass each.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "<#GSM>";
  TCustomCheckBuilder many(big);
  many.SetString("GSM", "<#GSM>", "");
  EXPECT_EQ(Filled(many), big);
}

// The station's built-in receipt template, filled by the goods-receipt
// printing as it prints a sale: every value as typed, every line kept.
TEST(CustomCheckBuilder, TheGoodsReceiptPrintsEveryValueAsTypedAndKeepsEveryLine) {
  const std::string templ = "Вид оплаты: <#VidOpl(24)>\r\nДата: <#DateTime>\r\n"_cp
                            "Заправлено: <#GSM(7)> <#Liter(5.2)>л. по <#Price(5.2)>\r\n"_cp
                            "@ИТОГО:    <#Summa(10.2)>р.\r\n\r\nКАССИР ____________ <#Kassir(16)>\r\n\r\n"_cp
                            "       <#OrgName> <#MOVRA>\r\n         СПАСИБО ЗА ПОКУПКУ\r\n\r\n\r\n\r\n"_cp;
  // The template again with its goods name and cashier unbounded and the
  // sale's other texts shown, so that values of any length print whole.
  const std::string wide = "<#GSM>|<#Kassir>|<#CNT>|<#INN>|<#Driver>|<#Auto>|<#Pokupatel>|<#Dsc>\r\n" + templ;
  TSaleValues sale;
  sale.TideDate = EncodeDateTime(2026, 3, 1, 10, 5, 0, 0);
  sale.Liter = 20.12;
  sale.Price = 500000;
  sale.Summa = 10060000;
  sale.BaseSumma = 10060000;
  sale.CName = "ООО Север"_cp;
  sale.Inn = "7701";
  TReceiptContext ctx{"Иванов"_cp, "АЗС"_cp, "Орг"_cp, "", EncodeDateTime(2026, 3, 2, 11, 0, 0, 0)};
  const std::string mb(1 << 20, 'Z');
  struct {
    const char* What;
    std::string Gsm, Kassir, Driver;
  } cases[] = {
      {"a goods name holding the discount's tag", "<#Dsc>", "Иванов"_cp, ""},
      {"an operator field holding the counterparty's tags", "ДТ"_cp, "<#CNT>/<#INN>", ""},
      {"a tag opened in the goods name and closed by the operator", "X<#", "Ivanov>", ""},
      {"an escaped tag", "&lt;#Summa&gt;", "&lt;#", "&lt;#CNT&gt;"},
      {"a tag split across the goods name and the operator", "<#Liter", "(5.2)>", "<#"},
      {"a megabyte in each text", mb, mb + "<#", ">" + mb},
  };
  auto lines = [](const std::string& text) { return ReceiptLines(text); };
  const std::vector<std::string> plain = [&] {
    TSaleValues s = sale;
    s.Gsm = "ДТ"_cp;
    TReceiptContext k = ctx;
    k.Kassir = "Иванов"_cp;
    return lines(FillGoodsReceipt(templ, s, k));
  }();
  ASSERT_EQ(plain.size(), 12u);
  EXPECT_EQ(plain[2], "Заправлено: ДТ      20,12л. по 50,00"_cp);
  EXPECT_EQ(plain[3], "@ИТОГО:       1006,00р."_cp);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TSaleValues s = sale;
    s.Gsm = c.Gsm;
    s.Driver = c.Driver;
    TReceiptContext k = ctx;
    k.Kassir = c.Kassir;
    // Each value as typed, in its place.
    const std::vector<std::string> got = lines(FillGoodsReceipt(wide, s, k));
    ASSERT_EQ(got.size(), plain.size() + 1);
    EXPECT_EQ(got[0], c.Gsm + "|" + c.Kassir + "|" + sale.CName + "|" + sale.Inn + "|" + c.Driver + "||" + "|0,00");
    // Every line of the receipt kept, the widths of its fields as laid out.
    const std::vector<std::string> receipt = lines(FillGoodsReceipt(templ, s, k));
    ASSERT_EQ(receipt.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (i == 2) {
        const std::string gsm = (c.Gsm + "       ").substr(0, 7);
        EXPECT_EQ(receipt[i], "Заправлено: "_cp + gsm + " 20,12л. по 50,00"_cp);
      } else if (i == 5) {
        const std::string kassir = (c.Kassir + std::string(16, ' ')).substr(0, 16);
        EXPECT_EQ(receipt[i], "КАССИР ____________ "_cp + kassir);
      } else {
        EXPECT_EQ(receipt[i], plain[i]) << i;
      }
    }
  }
}

TEST(CustomCheckBuilder, BoldLinesKeepTheirMark) {
  TCustomCheckBuilder b("@ИТОГО:    <#Summa(10.2)>р.\r\n@<#Kassir>"_cp);
  b.SetFloat("Summa", ".2", 1234.5);
  b.SetString("Kassir", "Иванов"_cp, "");
  EXPECT_EQ(Filled(b), "@ИТОГО:       1234,50р.\r\n@Иванов"_cp);
}

}  // namespace
}  // namespace koru
