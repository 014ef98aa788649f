// The waybill documents on a station database with waybills of both kinds of
// line source: every variable of the consignment note, the shipment receipt,
// the invoice and TORG-12 filled by its rule, the documents of a waybill that
// does not exist, and their bad inputs (missing tables, columns, templates and
// template variants, malformed VARLIST lines). Each document is also asked
// through sheetmill-run and compared with its kept HTML.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <regex>

#include "../ReportTestKit.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"
#include "WaybillTestEnv.h"
#include "platform/rtl/Format.h"

extern char** environ;

using namespace koru;
using namespace waybilltest;

namespace {

struct TAnswer {
  bool Made = false;
  std::string Text, Html;
};

TAnswer Ask(const std::vector<Variant>& params) {
  TReportCreator creator;
  TAnswer a;
  a.Made = creator.MakeReport(35, VarArrayOf(params), a.Text);
  a.Html = creator.Html();
  return a;
}

// Thousands are grouped by a no-break space (U+00A0) in the report number formats.
bool Has(const std::string& s, const std::string& utf8) { return s.find(Utf8ToCp1251(utf8)) != std::string::npos; }

// How often a text occurs.
std::string Count(const std::string& s, const std::string& utf8) {
  std::size_t n = 0;
  const std::string part = Utf8ToCp1251(utf8);
  for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
  return std::to_string(n);
}

class WaybillReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  TWaybillEnv env_;
};

}  // namespace

TEST_F(WaybillReports, ConsignmentNoteFillsTheWaybillVariableSet) {
  TAnswer a = Ask({Variant(4), Variant(1)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Text, "ТТН: переключитесь на HTML-версию отчета"_cp);
  const std::string& h = a.Html;
  for (const std::string& part : {
           // Header, the VARLIST time is set with the date parts.
           "<B>АБ - 123</B>"_utf8, ">07<"_utf8, ">05<"_utf8, ">24<"_utf8,
           // Goods list: lines 1, 3 and 4 (line 2 is for the transport list only).
           ">К-92<"_utf8, ">К-95<"_utf8, "Бензин АИ-92 &lt;Регуляр&gt;"_utf8, ">12,5<"_utf8, "<nobr>50 000,00</nobr>"_utf8,
           "<nobr>625 000,00</nobr>"_utf8, ">7<"_utf8,
           // Totals, the total in words, the forwarder and the carrier's texts.
           ">1234,5<"_utf8, "Одна тысяча двести тридцать четыре руб. 50 коп."_utf8,
           "от 06.05.2024"_utf8, "выданной ИП Перевозкин"_utf8}) {
    EXPECT_TRUE(Has(h, part)) << part;
  }
  EXPECT_FALSE(Has(h, ">Масло<"_utf8)) << "a transport-only line in the goods list";
  EXPECT_FALSE(Has(h, ">К-50<"_utf8));

  TAnswer t = Ask({Variant(5), Variant(1)});
  ASSERT_TRUE(t.Made) << Cp1251ToUtf8(t.Text);
  for (const std::string& part : {
           "«09» Май 2024 года"_utf8, ">ПЛ-42<"_utf8, "ИП Перевозкин&nbsp;г. Дмитров&nbsp;333&nbsp;ИНН 500100732259"_utf8,
           "ЗАО Плательщик&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;ИНН/КПП 7705000005/770501001"_utf8,
           "стандартная,<STRIKE>ограниченная</STRIKE>"_utf8,
           // Transport list: lines 1 and 2, numbered in their own list.
           "1.Бензин<"_utf8, "2.Масло<"_utf8, ">12,60<"_utf8, ">0,40<"_utf8, ">13,00<"_utf8, ">сертификат<"_utf8}) {
    EXPECT_TRUE(Has(t.Html, part)) << part << "\n";
  }
}

// A user's template may show what the built-in ones leave out: the goods
// list sets the temperature and density of its row numbers first, and a
// transport row of the same number does not change them.
TEST_F(WaybillReports, GoodsRowValuesKeepTheirFirstValue) {
  test::WriteFile(env_ / Cp1251ToUtf8("FORMS/WEBREP/ТТН2.html"_cp),
                  Utf8ToCp1251("<html><body>[&lt;#Плотн2&gt;][&lt;#Темпер2&gt;][&lt;#Плотн3&gt;][&lt;#тВР&gt;]"_utf8
                               "[&lt;#ПостКПП&gt;][&lt;#ПриложЛН&gt;]</body></html>"_utf8));
  TAnswer a = Ask({Variant(5), Variant(1)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(Cp1251ToUtf8(a.Html), "<html><body>[<nobr>0,750</nobr>][<nobr>4,0</nobr>][<nobr>0,840</nobr>][12:00:00]"
                                  "[690101001][3]</body></html>\r\n")
      << Cp1251ToUtf8(a.Html);
}

TEST_F(WaybillReports, TransportWaybillSidesUseTheirTemplates) {
  TAnswer front = Ask({Variant(30), Variant(1)});
  ASSERT_TRUE(front.Made) << Cp1251ToUtf8(front.Text);
  EXPECT_TRUE(Has(front.Html, "<TITLE>TH1.html</TITLE>"_utf8));
  EXPECT_TRUE(Has(front.Html, "&nbsp;V&nbsp;</SPAN> является экспедитором"_utf8));
  EXPECT_TRUE(Has(front.Html, "Дата 07.05.24"_utf8));
  EXPECT_TRUE(Has(front.Html, "1 код груза - К-92 упаковка - налив<BR>&nbsp; код груза - К-95"_utf8))
      << Cp1251ToUtf8(front.Html);
  TAnswer back = Ask({Variant(31), Variant(1)});
  ASSERT_TRUE(back.Made);
  EXPECT_TRUE(Has(back.Html, "Продолжение приложения №4"_utf8));
  EXPECT_TRUE(Has(back.Html, "Грузчик&nbsp;г. Ногинск&nbsp;555&nbsp;7707000007"_utf8));
  EXPECT_TRUE(Has(back.Html, "АЗС &lt;5&gt;"_utf8));
}

TEST_F(WaybillReports, ConsignmentNoteOfAWaybillWithoutDatesLinesOrAReadableTime) {
  // An eleventh VARLIST line that does not read is logged; the document prints.
  TAnswer a = Ask({Variant(4), Variant(2)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  bool logged = false;
  for (const auto& [level, text] : LogLines()) logged = logged || (level == 2 && text.find("VARLIST") != std::string::npos);
  EXPECT_TRUE(logged);
  EXPECT_TRUE(Has(a.Html, "&nbsp;&nbsp;&nbsp;"_utf8));
  EXPECT_TRUE(Has(a.Html, "Ноль руб. 00 коп."_utf8)) << "the words for zero";
  EXPECT_TRUE(Has(a.Html, "<B>&nbsp; - 7</B>"_utf8)) << "an empty series prints as a non-breaking space";
  // Licence card kinds: 2 strikes the standard word, any other kind none.
  TAnswer kind2 = Ask({Variant(5), Variant(3)});
  EXPECT_TRUE(Has(kind2.Html, "<STRIKE>стандартная</STRIKE>,ограниченная"_utf8));
  TAnswer kind3 = Ask({Variant(5), Variant(4)});
  EXPECT_TRUE(Has(kind3.Html, "стандартная,ограниченная"_utf8));
  // An unknown waybill is an empty document, not an error.
  TAnswer none = Ask({Variant(5), Variant(99)});
  ASSERT_TRUE(none.Made) << Cp1251ToUtf8(none.Text);
  EXPECT_TRUE(Has(none.Html, "стандартная,ограниченная"_utf8));
  EXPECT_FALSE(Has(none.Html, "&lt;#"_utf8));
}

TEST_F(WaybillReports, GetVarListTimeReadsTheEleventhLine) {
  std::vector<std::string> lines(10, "k=v");
  EXPECT_EQ(GetVarListTime(lines), 0);
  lines.push_back("11=2|0,25");
  EXPECT_DOUBLE_EQ(GetVarListTime(lines), 2.25);
  for (const char* bad : {"11=x|0,5", "11=2", "11=2|y"}) {
    lines.back() = bad;
    EXPECT_THROW(GetVarListTime(lines), EConvertError) << bad;
  }
}

TEST_F(WaybillReports, ShipmentReceiptTakesThePeriodAndWholeDispenserNames) {
  TAnswer a = Ask({Variant(16), Variant(1)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Text, "Квитанция об отгрузке: переключитесь на HTML-версию отчета"_cp);
  // Dispensers 11, 1 and 2, 11: "1" is listed beside "11", and "11" once.
  EXPECT_TRUE(Has(a.Html, "Пост 11, 1, 2<"_utf8)) << Cp1251ToUtf8(a.Html);
  // The earliest fuelling begin and the latest sale end; line 4 has no sale row.
  EXPECT_TRUE(Has(a.Html, ">07.05.2024 09:50<"_utf8));
  EXPECT_TRUE(Has(a.Html, ">07.05.2024 10:20<"_utf8));
  EXPECT_TRUE(Has(a.Html, "<nobr>12 500,00</nobr>"_utf8)) << "12.5 t as kilograms";
  EXPECT_TRUE(Has(a.Html, "<nobr>1,25</nobr>"_utf8)) << "the pressure";
  // Line 3 once for each of its sale's two fuellings, as a join of the
  // lines and the fuellings gives it.
  EXPECT_EQ(Count(a.Html, "Вид топлива:"_utf8), "4");
  EXPECT_EQ(Count(a.Html, "Оператор налива:"_utf8), "1");
  EXPECT_TRUE(Has(a.Html, "/Сидоров С.С./"_utf8));
  // Without sales the period is the hour before the waybill date.
  TAnswer fallback = Ask({Variant(16), Variant(3)});
  EXPECT_TRUE(Has(fallback.Html, ">01.06.2024 08:00<"_utf8));
  EXPECT_TRUE(Has(fallback.Html, ">01.06.2024 09:00<"_utf8));
  TAnswer none = Ask({Variant(16), Variant(2)});
  EXPECT_FALSE(Has(none.Html, "Вид топлива:"_utf8));
  EXPECT_FALSE(Has(none.Html, "&lt;#"_utf8));
}

TEST_F(WaybillReports, InvoiceFillsPartiesConsignorAndDefaults) {
  TAnswer a = Ask({Variant(6), Variant(1)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Text, "Счет-фактура: переключитесь на HTML-версию отчета"_cp);
  for (const std::string& part : {
           "СЧЕТ-ФАКТУРА № СФ-1 от 07.05.24"_utf8, "Продавец: ООО Ромашка &lt;&amp;&gt;"_utf8,
           // The built-in consignor pattern with the legal form spelt out.
           "Грузоотправитель и его адрес: ОБЩЕСТВО С ОГРАНИЧЕННОЙ ОТВЕТСТВЕННОСТЬЮ Ромашка &lt;&amp;&gt;, Адрес: г. Москва"_utf8,
           "ИНН/КПП покупателя: 7702000002/&nbsp;"_utf8, "<nobr>12,500</nobr>"_utf8, ">--<"_utf8, ">Россия<"_utf8, "<nobr>10,00</nobr>"_utf8,
           ">10130/1<"_utf8, "Всего к оплате"_utf8, "<nobr>750 000,00</nobr>"_utf8}) {
    EXPECT_TRUE(Has(a.Html, part)) << part;
  }
  struct {
    int Ttn;
    std::string Consignor;
  } kinds[] = {{2, "Грузоотправитель и его адрес: ОБЩЕСТВО С ОГРАНИЧЕННОЙ"_utf8}, {3, "Грузоотправитель и его адрес: он же"_utf8},
               {4, "Грузоотправитель и его адрес: --"_utf8}, {99, "Грузоотправитель и его адрес: , Адрес:  "_utf8}};
  for (const auto& k : kinds) {
    TAnswer r = Ask({Variant(6), Variant(k.Ttn)});
    ASSERT_TRUE(r.Made) << k.Ttn << Cp1251ToUtf8(r.Text);
    EXPECT_TRUE(Has(r.Html, k.Consignor)) << k.Ttn << "\n" << Cp1251ToUtf8(r.Html);
  }
}

// The seller's name with its legal form spelt out, in a template that shows
// it, is escaped once: the page shows the name as stored.
TEST_F(WaybillReports, InvoiceSellersFullNameIsEscapedOnce) {
  ASSERT_TRUE(Ask({Variant(6), Variant(1)}).Made);  // the built-in template restored
  const std::string file = env_ / Cp1251ToUtf8("FORMS/WEBREP/Счет-фактура.html"_cp);
  const std::string shown = "Продавец: &lt;#ПродавецПолноеИмя&gt;"_cp;
  std::string text = test::ReadFile(file);
  ASSERT_NE(text.find(shown), std::string::npos);
  text.replace(text.find(shown), shown.size(), shown + " [&lt;#ПродавецИмяБезСокращений&gt;]"_cp);
  test::WriteFile(file, text);
  TAnswer a = Ask({Variant(6), Variant(1)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "[ОБЩЕСТВО С ОГРАНИЧЕННОЙ ОТВЕТСТВЕННОСТЬЮ Ромашка &lt;&amp;&gt;]"_utf8)) << Cp1251ToUtf8(a.Html);
}

TEST_F(WaybillReports, InvoiceRefusesATemplateWithoutGroupsBeforeReading) {
  test::WriteFile(env_ / Cp1251ToUtf8("FORMS/WEBREP/Счет-фактура.html"_cp),
                  "<html><body>&lt;#СФНомер&gt;<table><tr><td>x</td></tr></table></body></html>"_utf8);
  // Even without a station database the template is refused first.
  TReportCreator creator;
  std::string text;
  creator.MakeReport(35, VarArrayOf({Variant(6), Variant(1)}), text);
  EXPECT_TRUE(Has(text, "ФормированиеСчетаФактуры -> Существующий файл шаблона счет-фактуры не поддерживается! "_utf8
                        "Удалите его (файл \"Счет-фактура.html\") и перезапустите программу.В результате"_utf8))
      << Cp1251ToUtf8(text);
}

TEST_F(WaybillReports, ExpandLegalFormTable) {
  struct {
    std::string Name, Expanded;
  } cases[] = {
      {"ООО Ромашка"_utf8, "ОБЩЕСТВО С ОГРАНИЧЕННОЙ ОТВЕТСТВЕННОСТЬЮ Ромашка"_utf8},
      {"ФГУП Почта"_utf8, "ФЕДЕРАЛЬНОЕ ГОСУДАРСТВЕННОЕ УНИТАРНОЕ ПРЕДПРИЯТИЕ Почта"_utf8},
      {"ГУП Вода"_utf8, "ГОСУДАРСТВЕННОЕ УНИТАРНОЕ ПРЕДПРИЯТИЕ Вода"_utf8},
      {"АО Завод"_utf8, "АКЦИОНЕРНОЕ ОБЩЕСТВО Завод"_utf8},
      {"ОАО Завод"_utf8, "ОТКРЫТОЕ АКЦИОНЕРНОЕ ОБЩЕСТВО Завод"_utf8},
      {"ИП Петров"_utf8, "ИНДИВИДУАЛЬНЫЙ ПРЕДПРИНИМАТЕЛЬ Петров"_utf8},
      {"\"ООО Ромашка\""_utf8, "\"ООО Ромашка\""_utf8},
      {" ООО Ромашка"_utf8, " ООО Ромашка"_utf8},
      {"ооо Ромашка"_utf8, "ооо Ромашка"_utf8},
      {"Завод ООО "_utf8, "Завод ООО "_utf8},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp1251ToUtf8(ExpandLegalForm(Utf8ToCp1251(c.Name))), c.Expanded) << c.Name;
}

TEST_F(WaybillReports, RequisitesTexts) {
  struct {
    std::string Inn, Kpp, Bank, RS, KS, Bik, Text, Tax;
  } cases[] = {
      {"7701", "7702", "Банк"_utf8, "", "", "0445", "ИНН/КПП 7701/7702 Банк БИК 0445"_utf8, "ИНН/КПП 7701/7702"_utf8},
      {"7701", "", "", "4070", "3010", "", "ИНН 7701 р/сч 4070 кор/сч 3010"_utf8, "ИНН 7701"_utf8},
      {"", "7702", "", "", "", "", "КПП 7702"_utf8, "КПП 7702"_utf8},
      {"", "", "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    auto cp = [](const std::string& s) { return Utf8ToCp1251(s); };
    EXPECT_EQ(Cp1251ToUtf8(BankRequisitesText(cp(c.Inn), cp(c.Kpp), cp(c.Bank), cp(c.RS), cp(c.KS), cp(c.Bik))), c.Text);
    EXPECT_EQ(Cp1251ToUtf8(waybill::TaxIdsText(cp(c.Inn), cp(c.Kpp))), c.Tax);
  }
}

TEST_F(WaybillReports, Torg12FillsRowsTotalsAndVarListVariables) {
  TAnswer a = Ask({Variant(7), Variant(1), Variant(0)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Text, "Товарный отчет ТОРГ-12: переключитесь на HTML-версию отчета"_cp);
  for (const std::string& part : {
           "ООО Ромашка &lt;&amp;&gt; г. Москва, ул. Лесная, 1 111-22-33 ИНН/КПП 7701000001/770101001 Банк &quot;Надежный&quot; р/сч "_utf8
           "40702810000000000001 кор/сч 30101810000000000225 БИК 044525225<"_utf8,
           "ЗАО Плательщик &nbsp; &nbsp; ИНН/КПП 7705000005/770501001 Банк Второй БИК 044525000<"_utf8,
           // VARLIST: a name and its text; a second "|" stays in the text.
           "<b><i>три</i></b>"_utf8, "Договор"_utf8, ">01.04.24<"_utf8,
           // Unit т and Тн give the code 168, кг none.
           ">168<"_utf8, ">7<"_utf8,
           "Восемьсот пятьдесят тысяч руб. 00 коп."_utf8}) {
    EXPECT_TRUE(Has(a.Html, part)) << part;
  }
  EXPECT_EQ(Count(a.Html, ">168<"_utf8), "2");
  EXPECT_FALSE(Has(a.Html, "Не то"_utf8)) << "a variable set before keeps its value";
  TAnswer v1 = Ask({Variant(7), Variant(1), Variant(1)});
  ASSERT_TRUE(v1.Made);
  EXPECT_TRUE(Has(v1.Html, ">5|шт<"_utf8)) << Cp1251ToUtf8(v1.Html);
  EXPECT_TRUE(Has(v1.Html, "<title>ТОРГ-12-1</title>"_utf8));
  TAnswer v2 = Ask({Variant(7), Variant(1), Variant(2)});
  EXPECT_TRUE(Has(v2.Html, ">-3,5<"_utf8)) << "the temperature keeps its sign";
  EXPECT_TRUE(Has(v2.Html, ">16778,000<"_utf8));
  EXPECT_FALSE(Has(v2.Html, "&lt;#КатегорияЦены"_utf8));
  // A waybill without amounts prints no amount in words.
  TAnswer empty = Ask({Variant(7), Variant(2), Variant(0)});
  ASSERT_TRUE(empty.Made);
  EXPECT_FALSE(Has(empty.Html, "рубл"_utf8));
  // A variant without its file fails with the engine's message behind the label.
  TAnswer missing = Ask({Variant(7), Variant(1), Variant(3)});
  EXPECT_TRUE(Has(missing.Text, "ФормированиеТоварнойНакладнойТОРГ12 -> Файл шаблона не найден: "_utf8))
      << Cp1251ToUtf8(missing.Text);
  EXPECT_TRUE(Has(missing.Text, "ТОРГ-12-3.html"_utf8));
}

// VARLIST names come from the database: a line may give a value only to a
// plain variable the builder does not set itself; a builder's variable (one
// set later included), a formula or a tag sets nothing and is logged. The
// values, the database's texts and the host's currency names are all text.
TEST_F(WaybillReports, Torg12VarListSetsOnlyFreeVariablesAndEveryValueIsText) {
  const std::string file = env_ / Cp1251ToUtf8("FORMS/WEBREP/ТОРГ-12.html"_cp);
  std::string html = test::ReadFile(file);
  const std::size_t end = html.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  html.insert(end, Utf8ToCp1251("{&lt;#ОФИО&gt;}{&lt;#Своё&gt;}{&lt;#ЧислоЗаписей&gt;}{&lt;#P&gt;}"_utf8));
  test::WriteFile(file, html);
  {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    const std::string nl = " || ASCII_CHAR(13) || ASCII_CHAR(10) || ";
    db->ExecuteImmediate(Utf8ToCp1251("UPDATE TTN SET GOFIO = '<b>Сидоров</b>', VARLIST = '1=ОФИО|чужое'"_utf8 + nl +
                                      "'2=СуммаСНДСПрописью|ноль'"_utf8 + nl + "'3=Своё|<i>&lt;#ОФИО&gt;</i>'"_utf8 + nl +
                                      "'4=P(=Summa*0+7)|7'" + nl + "'5=&lt;#ЧислоЗаписей&gt;|8'"_utf8 + nl +
                                      "'6=ЧислоЗаписей|a<b'"_utf8 + " WHERE TTN_ID = 1"));
    db->Close();
  }
  HostValues()[{87, 2}] = Variant("<b>руб</b>"_cp);
  TAnswer a = Ask({Variant(7), Variant(1), Variant(0)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  const std::string shown = Cp1251ToUtf8(a.Html);
  EXPECT_TRUE(Has(a.Html, "{" + Cp1251ToUtf8(HtmlEscape("<b>Сидоров</b>"_cp)) + "}")) << shown;
  EXPECT_TRUE(Has(a.Html, "{" + Cp1251ToUtf8(HtmlEscape("<i>&lt;#ОФИО&gt;</i>"_cp)) + "}")) << shown;
  EXPECT_TRUE(Has(a.Html, "{a&lt;b}")) << shown;
  EXPECT_TRUE(Has(a.Html, "Восемьсот пятьдесят тысяч &lt;b&gt;руб&lt;/b&gt; 00 коп."_utf8)) << shown;
  EXPECT_FALSE(Has(a.Html, "чужое"_utf8));
  EXPECT_FALSE(Has(a.Html, "ноль"_utf8));
  EXPECT_FALSE(Has(a.Html, "<b>Сидоров"_utf8));
  EXPECT_FALSE(Has(a.Html, "<b>руб"_utf8));
  EXPECT_FALSE(Has(a.Html, "{7}"_utf8)) << "a formula from the database";
  int refused = 0;
  for (const auto& [level, text] : LogLines()) refused += level == 2 && text.find("VARLIST") != std::string::npos;
  EXPECT_EQ(refused, 4);
}

TEST_F(WaybillReports, MissingTemplateFailsBehindTheSectionLabel) {
  std::filesystem::remove(env_ / Cp1251ToUtf8("FORMS/WEBREP/ТТН2.html"_cp));
  TAnswer a = Ask({Variant(5), Variant(1)});
  EXPECT_TRUE(Has(a.Text, "ФормированиеТранспортногоРазделаТТН -> Файл шаблона не найден: "_utf8)) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Text, " <# Exception #>"_utf8)) << Cp1251ToUtf8(a.Text);
}

class WaybillLayouts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
};

TEST_F(WaybillLayouts, WithoutTheLineTableTheWaybillRowIsLineOne) {
  TWaybillEnv env(TLayout::NoDetail);
  TAnswer goods = Ask({Variant(4), Variant(1)});
  ASSERT_TRUE(goods.Made) << Cp1251ToUtf8(goods.Text);
  EXPECT_TRUE(Has(goods.Html, ">К-1<"_utf8));
  EXPECT_TRUE(Has(goods.Html, "АИ-92 (одна строка)"_utf8));
  EXPECT_TRUE(Has(goods.Html, "<nobr>48 000,00</nobr>"_utf8));
  TAnswer transport = Ask({Variant(5), Variant(1)});
  EXPECT_TRUE(Has(transport.Html, "1.Бензин<"_utf8));
  EXPECT_TRUE(Has(transport.Html, ">2,10<"_utf8));
  TAnswer torg = Ask({Variant(7), Variant(1), Variant(0)});
  EXPECT_EQ(Count(torg.Html, "Бензин АИ-92 (одна строка)"_utf8), "0");
  EXPECT_TRUE(Has(torg.Html, "АИ-92 (одна строка)"_utf8));
  EXPECT_TRUE(Has(torg.Html, "Девяносто шесть тысяч руб. 00 коп."_utf8));
  TAnswer invoice = Ask({Variant(6), Variant(1)});
  EXPECT_TRUE(Has(invoice.Html, ">Бензин АИ-92<"_utf8));
  // The shipment receipt needs the line table and says so.
  TAnswer receipt = Ask({Variant(16), Variant(1)});
  EXPECT_TRUE(Has(receipt.Text, "ФормированиеКвитанцииОбОтгрузке -> В базе данных нет таблицы строк накладных TTNDETAIL"_utf8))
      << Cp1251ToUtf8(receipt.Text);
}

TEST_F(WaybillLayouts, LineTableWithoutPressureLeavesItOut) {
  TWaybillEnv env(TLayout::NoPressure);
  TAnswer a = Ask({Variant(16), Variant(1)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // Line 3 once for each of its sale's two fuellings, as a join of the
  // lines and the fuellings gives it.
  EXPECT_EQ(Count(a.Html, "Вид топлива:"_utf8), "4");
  EXPECT_FALSE(Has(a.Html, "<nobr>1,25</nobr>"_utf8));
}

// ---- the documents through sheetmill-run, against their kept HTML ----

namespace {

class WaybillRun : public ::testing::Test {
 protected:
  void SetUp() override {
    reporttest::WaitPastShiftBoundaryMinute();
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    std::filesystem::copy_file(WaybillDb(TLayout::Full), root_ / "DB/VELKMOVRA.FDB");
    test::WriteFile(root_ / "HostValues.set", Utf8ToCp1251(kHostValuesSet));
  }
  int Run(const std::string& json) {
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), "35", json);
    err_ = a.Err;
    return a.Status;
  }

  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  std::string err_;
};

// The moment of printing, the one value that changes between runs.
std::string MaskPrintTime(const std::string& utf8) {
  static const std::regex stamp(R"(\d\d\.\d\d\.\d\d\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(utf8, stamp, "DD.MM.YYYY HH:NN:SS");
}

}  // namespace

TEST_F(WaybillRun, EveryDocumentGivesItsKeptHtml) {
  const std::string dir = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/waybill/fixtures/";
  struct {
    const char* Params;
    const char* Golden;
  } docs[] = {
      {"[4, 1]", "ttn_goods.html"},     {"[5, 1]", "ttn_transport.html"}, {"[30, 1]", "tn_front.html"},
      {"[31, 1]", "tn_back.html"},      {"[16, 1]", "shipment_receipt.html"}, {"[6, 1]", "invoice.html"},
      {"[7, 1, 0]", "torg12.html"},     {"[7, 1, 1]", "torg12_1.html"},    {"[7, 1, 2]", "torg12_2.html"},
  };
  for (const auto& d : docs) {
    SCOPED_TRACE(d.Golden);
    ASSERT_EQ(Run(d.Params), 0) << err_ << Cp1251ToUtf8(test::ReadFile(root_ / "out.txt"));
    const std::string html = MaskPrintTime(Cp1251ToUtf8(test::ReadFile(root_ / "out.html")));
    if (const char* u = std::getenv("KORU_UPDATE_GOLDENS"); u && std::string(u) == "1") test::WriteFile(dir + d.Golden, html);
    EXPECT_EQ(html, test::ReadFile(dir + d.Golden));
    // Names from the database never reach the page as markup.
    EXPECT_EQ(html.find("<&>"), std::string::npos);
    EXPECT_EQ(html.find("<Регуляр>"_utf8), std::string::npos);
  }
}
