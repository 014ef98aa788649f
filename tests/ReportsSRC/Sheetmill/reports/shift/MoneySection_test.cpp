// The money section (section 4) and the cash-register financial report
// (section 13) through report 45 on the money fixture: goods rows by
// cash-register section, VAT rows, cash desks with the check-sum fallback,
// the selected pay type's counters, register order, sub-number sections and
// the goods rows of each report type, bad departments and templates, and
// both sections against kept files for one shift with goods from two trade
// departments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "../ReportTestKit.h"
#include "MoneyTestEnv.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/reports/shift/MoneyData.h"

using namespace koru;
using namespace shifttest;

namespace {

std::string FixtureDir() { return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/shift/fixtures"; }

// Compares with the kept file of this family (reporttest::ExpectKeptFile).
void ExpectGolden(const std::string& cp1251, const std::string& name) {
  reporttest::ExpectKeptFile(cp1251, FixtureDir() + "/" + name);
}

struct TAnswer {
  bool Made = false;
  std::string Text, Html;
};

// The number after "Name=" up to the next ";", "|", "]" or tag, NaN when the
// variable was left unfilled.
double Value(const std::string& html, const std::string& name, std::size_t from = 0) {
  const std::size_t p = html.find(name + "=", from);
  if (p == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
  std::string digits;
  for (std::size_t i = p + name.size() + 1; i < html.size() && !std::strchr(";|]", html[i]); ++i) {
    const char c = html[i];
    if (c == '<') {
      i = html.find('>', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '&') break;  // "&nbsp;": left unfilled
    if ((c >= '0' && c <= '9') || c == '-') digits += c;
    if (c == ',') digits += '.';
  }
  if (digits.empty()) return std::numeric_limits<double>::quiet_NaN();
  return std::stod(digits);
}

// The rows "[name|cells]" of a test template, by the text of their name cell.
std::map<std::string, std::string> Rows(const std::string& html) {
  std::map<std::string, std::string> rows;
  for (std::size_t p = html.find('['); p != std::string::npos; p = html.find('[', p + 1)) {
    const std::size_t bar = html.find('|', p), end = bar == std::string::npos ? bar : html.find(']', bar);
    if (bar == std::string::npos || end == std::string::npos || bar > end) continue;
    std::string name;
    bool tag = false;
    for (char c : html.substr(p + 1, bar - p - 1)) {
      if (c == '<') tag = true;
      else if (c == '>') tag = false;
      else if (!tag) name += c;
    }
    rows[Cp1251ToUtf8(name)] = html.substr(bar, end - bar + 1);
  }
  return rows;
}

// The goods part of one register, between its number and its totals.
std::string RegisterPart(const std::string& utf8Html, int reg) {
  const std::size_t p = utf8Html.find("KKM=<nobr>" + std::to_string(reg) + "<");
  if (p == std::string::npos) return std::string();
  return utf8Html.substr(p, utf8Html.find("{reg", p) - p);
}

std::string Cells(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += "|" + n + "=&lt;#" + n + "&gt;";
  return s;
}

// A money template whose fuel and goods rows show the cells asked, whose
// grand totals show the selected pay type's counters, and whose tail shows
// the report-level values.
std::string MoneyTemplate(const std::vector<std::string>& rowCells, const std::vector<std::string>& tail,
                          const std::string& params = "") {
  std::string tailCells;
  for (const std::string& n : tail) tailCells += n + "=&lt;#" + n + "&gt;;";
  return "<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=windows-1251\"></HEAD><BODY>\n" +
         params + "<DIV>&lt;#Group&gt;</DIV>\n<TABLE>\n<TR><TD>&lt;#Repeat&gt;</TD></TR>\n<TR><TD>[&lt;#GSM&gt;" +
         Cells(rowCells) +
         "]</TD></TR>\n<TR><TD>&lt;#EndRepeat&gt;</TD></TR>\n<TR><TD>&lt;#AllItog&gt;</TD></TR>\n"
         "<TR><TD>BNItogS=&lt;#BNItogS&gt;;BNItogL=&lt;#BNItogL&gt;;</TD></TR>\n"
         "<TR><TD>&lt;#EndAllItog&gt;</TD></TR>\n</TABLE>\n<DIV>&lt;#EndGroup&gt;</DIV>\n<DIV>" +
         tailCells + "</DIV>\n</BODY></HTML>\n";
}

// A cash-register template: register rows "[DepName|KKM=..|cells]", register
// totals "{reg ...}", grand totals "{all ...}".
std::string KkmTemplate(const std::string& repType, const std::vector<std::string>& cells,
                        const std::vector<std::string>& totals) {
  std::string t, a;
  for (const std::string& n : totals) t += n + "=&lt;#" + n + "&gt;;";
  for (const std::string& n : totals) a += "I" + n + "=&lt;#I" + n + "&gt;;";
  return "<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=windows-1251\"></HEAD><BODY>\n" +
         (repType.empty() ? std::string() : "&lt;#paramrep RepType=" + repType + "&gt;") +
         "<DIV>B=&lt;#BDate&gt;;</DIV>\n<TABLE>\n<TR><TD>&lt;#Group&gt;</TD></TR>\n<TR><TD>&lt;#Repeat&gt;</TD></TR>\n"
         "<TR><TD>[&lt;#DepName&gt;|KKM=&lt;#KKM&gt;" +
         Cells(cells) +
         "]</TD></TR>\n<TR><TD>&lt;#EndRepeat&gt;</TD></TR>\n<TR><TD>&lt;#Itog&gt;</TD></TR>\n<TR><TD>{reg " + t +
         "}</TD></TR>\n<TR><TD>&lt;#EndItog&gt;</TD></TR>\n<TR><TD>&lt;#EndGroup&gt;</TD></TR>\n"
         "<TR><TD>&lt;#AllItog&gt;</TD></TR>\n<TR><TD>{all " +
         a + "}</TD></TR>\n<TR><TD>&lt;#EndAllItog&gt;</TD></TR>\n</TABLE>\n</BODY></HTML>\n";
}

std::string FinTemplate() { return "Финансовый отчет.html"_cp; }
std::string KkmBuiltIn() { return "Финансовый отчет по кассам.html"_cp; }

template <bool OptionalColumns>
class TMoneyFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  TAnswer Report45(int beg, int end, const std::vector<std::vector<Variant>>& sections,
                   const std::string& departmentPath = "") {
    auto creator = env_.Creator();
    if (save_) creator->SaveCurrentData = save_;
    TAnswer a;
    a.Made = creator->MakeReport(
        45, VarArrayOf({Variant(beg), Variant(end), Sections(sections), Variant(0), Variant(0), Variant(departmentPath)}),
        a.Text);
    a.Html = creator->Html();
    return a;
  }
  TAnswer Money(int beg, int end, const std::string& tpl, const std::string& form = "") {
    return Report45(beg, end, {Section(4, form, tpl)});
  }

  TMoneyEnv env_{OptionalColumns};
  TSaveCurrentDataFn save_;
};
using MoneySection = TMoneyFixture<true>;
using MoneyOldLayout = TMoneyFixture<false>;

TEST_F(MoneySection, GoodsRowsBySectionFollowTheSectionNames) {
  env_.WriteTemplate("Деньги.html"_cp,
                     MoneyTemplate({"S2", "S3", "Kol2", "Kol3", "L3", "K3", "NS", "NKol", "NK", "BS", "BKol", "AS", "AK"},
                                   {"BNalTovar", "ITovSVO3", "ITovKVO3", "IGSMKolVO3", "IAllSVO2", "ITovSVO104"}));
  TAnswer a = Money(12, 13, "Деньги.html"_cp);
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  const auto rows = Rows(a.Html);
  // Numbers are compared as numbers ("05" is section 5); negative, non-numeric
  // and nameless lines give no row; a name that is only the unit suffix is shown whole.
  EXPECT_EQ(rows.count("Минус"_utf8) + rows.count("Буква"_utf8) + rows.count("  "), 0u);
  ASSERT_TRUE(rows.count("Масла"_utf8)) << Cp1251ToUtf8(a.Html);
  ASSERT_TRUE(rows.count("Кофе"_utf8));
  ASSERT_TRUE(rows.count("[Масса]"_utf8));
  struct {
    std::string Row;
    std::string Cell;
    double Expected;  // NaN: not written for that row
  } cases[] = {
      // Two lines of 100 and 50 and a return of 30, paid in cash with pay type 3,
      // sold by mass: the return lowers the sums but counts as a line.
      {"Масла"_utf8, "S3", 120}, {"Масла"_utf8, "Kol3", 3}, {"Масла"_utf8, "K3", 2.4}, {"Масла"_utf8, "L3", NAN},
      {"Масла"_utf8, "NS", 120}, {"Масла"_utf8, "NKol", 3}, {"Масла"_utf8, "NK", 2.4}, {"Масла"_utf8, "BS", 0},
      {"Масла"_utf8, "AS", 120}, {"Масла"_utf8, "AK", 2.4}, {"Масла"_utf8, "S2", 0},
      // Not in cash, pay type 2, neither volume nor mass.
      {"Кофе"_utf8, "S2", 160}, {"Кофе"_utf8, "Kol2", 2}, {"Кофе"_utf8, "BS", 160}, {"Кофе"_utf8, "BKol", 2}, {"Кофе"_utf8, "NS", 0},
      {"Кофе"_utf8, "AS", 160}, {"Кофе"_utf8, "AK", NAN}, {"Кофе"_utf8, "K3", NAN},
      {"[Масса]"_utf8, "S3", 0}, {"[Масса]"_utf8, "K3", 0}, {"[Масса]"_utf8, "AK", 0},
  };
  for (const auto& c : cases) {
    const double v = Value(rows.at(c.Row), c.Cell);
    if (std::isnan(c.Expected))
      EXPECT_TRUE(std::isnan(v)) << c.Row << " " << c.Cell << " = " << v;
    else
      EXPECT_NEAR(v, c.Expected, 1e-9) << c.Row << " " << c.Cell;
  }
  EXPECT_NEAR(Value(a.Html, "BNalTovar"), 160, 1e-9);
  EXPECT_NEAR(Value(a.Html, "ITovSVO3"), 120, 1e-9);
  EXPECT_NEAR(Value(a.Html, "ITovKVO3"), 2.4, 1e-9);
  // Pay type 2: 450 of fuel and 160 of goods.
  EXPECT_NEAR(Value(a.Html, "IAllSVO2"), 450 + 160, 1e-9);
  // With goods rows every pay type of the report gets its totals.
  EXPECT_NEAR(Value(a.Html, "ITovSVO104"), 0, 1e-9);

  // Without goods rows and without VAT cells no department is read at all.
  test::WriteFile(env_ / "DB/SHOP/SHOP.FDB", "not a database");
  env_.WriteSections("2=Масла\r\n"_cp, false);
  a = Money(12, 13, "Деньги.html"_cp);
  EXPECT_EQ(Rows(a.Html).count("Масла"_utf8), 0u);
  EXPECT_NEAR(Value(a.Html, "BNalTovar"), 0, 1e-9);
  EXPECT_EQ(a.Html.find("Ошибка"_cp), std::string::npos) << Cp1251ToUtf8(a.Html);
}

TEST_F(MoneySection, FuelRowsSplitIntoCashNonCashAndAll) {
  // Beside shift 12's cash (100 l, pay type 0) and non-cash (10 l, pay type 2,
  // check type 1) sales of АИ-92: check type 2 (non-cash), 6 (in no group) and
  // 9 (in the overall group only).
  for (const std::string& row : std::initializer_list<std::string>{"(12, 0, 'АИ-92', 1, 2, 5, 3.75, 227.5)"_utf8, "(12, 0, 'АИ-92', 4, 6, 10, 7.5, 455)"_utf8,
                          "(12, 0, 'АИ-92', 104, 9, 20, 15, 910)"_utf8})
    env_.Exec(std::string("INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES ") + row);
  env_.WriteSections("", false);
  env_.WriteTemplate("Группы.html"_cp, MoneyTemplate({"NS", "NL", "BS", "BL", "AS", "AL", "S4", "L104", "S1"},
                                                      {"NalItog", "BNalItog", "AllItog", "Itog_L", "IGSMSVO4"}));
  TAnswer a = Money(12, 12, "Группы.html"_cp);
  ASSERT_TRUE(a.Made);
  const std::string row = Rows(a.Html).at("АИ-92"_utf8);
  struct {
    std::string Where, Name;
    double Expected;
  } cases[] = {
      {row, "NS", 4550},      {row, "NL", 100},   {row, "BS", 450 + 227.5}, {row, "BL", 15},
      {row, "AS", 6137.5},    {row, "AL", 135},   {row, "S4", 455},         {row, "L104", 20},
      {row, "S1", 227.5},     {a.Html, "NalItog", 4550 + 11000},            {a.Html, "BNalItog", 677.5},
      {a.Html, "AllItog", 4550 + 11000 + 677.5}, {a.Html, "Itog_L", 135 + 200}, {a.Html, "IGSMSVO4", 455},
  };
  for (const auto& c : cases) EXPECT_NEAR(Value(c.Where, c.Name), c.Expected, 1e-9) << c.Name << " " << Cp1251ToUtf8(row);
}

TEST_F(MoneySection, VatRowsOnlyWhenTheTemplateShowsThem) {
  env_.WriteSections("2=Масла\r\n"_cp, false);
  const std::vector<std::string> vat = {"NDS200RSum",      "NDS200ZSum",   "NDS200Count", "NDS200TCount",
                                        "NDS200VO3RSum",   "NDS200NALRSum", "NDS100RSum", "NDS100ZSum",
                                        "NDS100BNALTCount", "nds100vo2count"};
  env_.WriteTemplate("НДС.html"_cp, MoneyTemplate({"S3"}, vat));
  TAnswer a = Money(12, 13, "НДС.html"_cp);
  ASSERT_TRUE(a.Made);
  struct {
    const char* Name;
    double Expected;
  } cases[] = {
      // Purchase price 60: the return takes back its purchase sum as well.
      {"NDS200RSum", 120}, {"NDS200ZSum", 144}, {"NDS200Count", 2.4}, {"NDS200TCount", 3},
      {"NDS200VO3RSum", 120}, {"NDS200NALRSum", 120},
      // Purchase sum 300 over 10.
      {"NDS100RSum", 160}, {"NDS100ZSum", 120}, {"NDS100BNALTCount", 2}, {"nds100vo2count", 4},
  };
  for (const auto& c : cases) EXPECT_NEAR(Value(a.Html, c.Name), c.Expected, 1e-9) << c.Name << Cp1251ToUtf8(a.Html);
  // No goods rows were asked for.
  EXPECT_EQ(Rows(a.Html).count("Масла"_utf8), 0u);
}

TEST_F(MoneySection, CashDesksFromOperationsShiftColumnsAndChecks) {
  const std::vector<std::string> tail = {
      "Prin1",     "Sdano1",    "Prin1BegSmena", "Peredano1",    "Peredano1EndSmena", "Prin2",  "Sdano2",
      "Peredano2", "Peredano2EndSmena", "Peredano3", "Peredano3EndSmena", "Prin",     "Sdano",  "Peredano",
      "PrinBegSmena", "PeredanoEndSmena", "Tovary", "NalItog", "AllSum", "PeredanoEl"};
  env_.WriteTemplate("Кассы.html"_cp, MoneyTemplate({"S0"}, tail));
  TAnswer a = Money(12, 13, "Кассы.html"_cp);
  ASSERT_TRUE(a.Made);
  const double nal = Value(a.Html, "NalItog");
  // Shift 12 from its operations (received 2000, handed over 1500), shift 13
  // from its own columns; goods 20 through register 1, 70 through register 2;
  // checks: 1000 + 300 through register 1, 500 through register 3.
  struct {
    const char* Name;
    double Expected;
  } cases[] = {
      {"Prin1", 2100},     {"Sdano1", 1550},     {"Prin1BegSmena", 2000}, {"Peredano1", 1870},
      {"Peredano1EndSmena", 350}, {"Prin2", 10}, {"Sdano2", 5},         {"Peredano2", 75},
      {"Peredano2EndSmena", 75}, {"Peredano3", 500}, {"Peredano3EndSmena", 0}, {"Prin", 2110},
      {"Sdano", 1555},     {"Peredano", 2445},   {"PrinBegSmena", 2000},  {"PeredanoEndSmena", 425},
      {"Tovary", 90},      {"AllSum", nal + 90}, // The excess by electronic counters: one litre at 45.50.
      {"PeredanoEl", 2100 + 20 - 1550 + nal + 45.5},
  };
  for (const auto& c : cases) EXPECT_NEAR(Value(a.Html, c.Name), c.Expected, 1e-6) << c.Name;

  // Without any checks register 1 takes the fuel cash total.
  env_.Exec("DELETE FROM BCHECK");
  a = Money(12, 13, "Кассы.html"_cp);
  EXPECT_NEAR(Value(a.Html, "Peredano1"), 2100 + nal + 20 - 1550, 1e-6);
  EXPECT_NEAR(Value(a.Html, "Peredano3"), 0, 1e-6);
  // A range whose end shift has no log row leaves the end-shift amounts at 0.
  a = Money(12, 40, "Кассы.html"_cp);
  EXPECT_NEAR(Value(a.Html, "PeredanoEndSmena"), 0, 1e-6);
  // A failing check-sums query fails the section instead of falling back.
  env_.Exec("DROP TABLE BCHECK");
  a = Money(12, 13, "Кассы.html"_cp);
  EXPECT_NE(a.Text.find("Ошибка при формировании финансового отчета: "_cp), std::string::npos) << Cp1251ToUtf8(a.Text);
  EXPECT_NE(a.Html.find("<br><br>Ошибка при формировании финансового отчета: "_cp), std::string::npos);
  EXPECT_TRUE(Logged(2, "Ошибка при формировании финансового отчета: "_cp));
}

TEST_F(MoneySection, TheSelectedPayTypesCountersRunOverTheReport) {
  env_.WriteTemplate("Выбор.html"_cp, MoneyTemplate({"S0"}, {}, "&lt;#paramrep SummaVO=0&gt;"));
  env_.WriteTemplate("Выбор сначала.html"_cp,
                     MoneyTemplate({"S0"}, {}, "&lt;#paramrep SummaVO=0&gt;&lt;#paramrep ClearCounters=1&gt;"));
  env_.WriteTemplate("Без выбора.html"_cp, MoneyTemplate({"S0"}, {}));
  const double one = Value(Money(12, 13, "Выбор.html"_cp).Html, "BNItogS");
  EXPECT_NEAR(one, 4550 + 2275 + 11000, 1e-6);
  struct {
    std::string Second;
    double Expected;
  } cases[] = {{"Выбор.html"_utf8, 2 * one}, {"Выбор сначала.html"_utf8, one}};
  for (const auto& c : cases) {
    TAnswer a = Report45(12, 13, {Section(4, "", "Выбор.html"_cp), Section(4, "", Utf8ToCp1251(c.Second))});
    const std::size_t second = a.Html.rfind("BNItogS=");
    EXPECT_NEAR(Value(a.Html, "BNItogS", second), c.Expected, 1e-6) << c.Second;
  }
  // Without a selected pay type there are no outer totals.
  EXPECT_TRUE(std::isnan(Value(Money(12, 13, "Без выбора.html"_cp).Html, "BNItogS")));
}

TEST_F(MoneySection, TextFormNamesAreCutTo15Characters) {
  test::WriteFile(env_ / "FORMS/REPORT/MoneyCut.frm",
                  "@Page\n@Group\n@Repeat\n~GsmName~\n@EndRepeat\n@EndGroup\n"
                  "END ~PeredanoEndSmen~ ~Peredano1EndSme~ ~Prin1BegSmena~ ~NalItog~\n@EndPage\n");
  TAnswer a = Money(12, 13, FinTemplate(), "MoneyCut.frm");
  ASSERT_TRUE(a.Made);
  const std::size_t end = a.Text.find("END ");
  ASSERT_NE(end, std::string::npos) << Cp1251ToUtf8(a.Text);
  std::string line = a.Text.substr(end, a.Text.find('\n', end) - end);
  for (std::size_t p = line.find("  "); p != std::string::npos; p = line.find("  ")) line.erase(p, 1);
  EXPECT_EQ(line.substr(0, line.rfind(' ')),
            "END " + Format("%.2n", {425.0}) + " " + Format("%.2n", {350.0}) + " " + Format("%.2n", {2000.0}))
      << Cp1251ToUtf8(line);
}

TEST_F(MoneySection, BadDepartmentsAndTemplates) {
  // A department without its database file is skipped.
  std::filesystem::remove(env_ / "DB/CAFE/CAFE.FDB");
  env_.WriteTemplate("Деньги.html"_cp, MoneyTemplate({"S2", "S3"}, {"BNalTovar"}));
  TAnswer a = Money(12, 13, "Деньги.html"_cp);
  EXPECT_NEAR(Value(Rows(a.Html).at("Масла"_utf8), "S3"), 120, 1e-9) << Cp1251ToUtf8(a.Html);
  EXPECT_NEAR(Value(Rows(a.Html).at("Кофе"_utf8), "S2"), 0, 1e-9);
  // One that cannot be read fails the section with its error text.
  test::WriteFile(env_ / "DB/SHOP/SHOP.FDB", "not a database");
  a = Money(12, 13, "Деньги.html"_cp);
  EXPECT_EQ(a.Text.find("Ошибка при формировании финансового отчета: ПрочитатьСуммыДляТоваровПоСекциямККМ -> "_cp), 0u)
      << Cp1251ToUtf8(a.Text);
  // A missing template: the error text in both forms and no text form.
  a = Money(12, 13, "Нет такого.html"_cp);
  EXPECT_EQ(a.Text.find("Ошибка при формировании финансового отчета: Файл шаблона не найден"_cp), 0u)
      << Cp1251ToUtf8(a.Text);
}

TEST_F(MoneySection, DepartmentFoldersOutsideTheRootAreRefusedByBothReaders) {
  env_.WriteTemplate("Деньги.html"_cp, MoneyTemplate({"S2", "S3"}, {"BNalTovar"}));
  env_.WriteTemplate("Кассы.html"_cp, KkmTemplate("", {"Type0"}, {"Type0"}));
  env_.WriteDepartments({"Магазин=C:\\KORU\\DB\\SHOP"_cp, "Настройки=C:\\KORU\\INI"_cp});
  // The log names the folders; the page, which goes to the caller, names
  // their last parts only.
  const std::string refused =
      "Папка товарного отдела \"Настройки\" (C:\\KORU\\INI) лежит вне папки товарных баз C:\\KORU\\DB\\"_cp;
  const std::string shown = "Папка товарного отдела \"Настройки\" (INI) лежит вне папки товарных баз DB"_cp;
  TAnswer money = Money(12, 13, "Деньги.html"_cp);
  EXPECT_NE(money.Text.find(shown), std::string::npos) << Cp1251ToUtf8(money.Text);
  EXPECT_TRUE(Logged(2, refused));
  TAnswer kkm = Report45(12, 13, {Section(13, "", "Кассы.html"_cp)}, "C:\\KORU\\INI");
  EXPECT_NE(kkm.Text.find(shown), std::string::npos) << Cp1251ToUtf8(kkm.Text);
  // Inside the root both read the shop's goods again.
  env_.WriteDepartments({"Магазин=C:\\KORU\\DB\\SHOP"_cp, "Кафе=C:\\KORU\\DB\\CAFE\\"_cp});
  money = Money(12, 13, "Деньги.html"_cp);
  EXPECT_EQ(money.Text.find("Папка товарного отдела"_cp), std::string::npos) << Cp1251ToUtf8(money.Text);
  EXPECT_NEAR(Value(Rows(money.Html).at("Масла"_utf8), "S3"), 120, 1e-9) << Cp1251ToUtf8(money.Html);
}

// ---- the cash-register financial report ---------------------------------

TEST_F(MoneySection, RegistersInTextOrderWithSubNumberSectionsAndGoods) {
  const std::vector<std::string> cells = {"Type0", "Type1", "Type3", "TypeL3", "S0", "S2", "S3", "S5", "S6", "L0"};
  env_.WriteTemplate("Кассы.html"_cp, KkmTemplate("", cells, {"Type0", "Type1", "S6"}));
  TAnswer a = Report45(12, 13, {Section(13, "", "Кассы.html"_cp)}, "C:\\KORU\\DB\\SHOP");
  ASSERT_TRUE(a.Made);
  EXPECT_EQ(a.Text, "");
  // Registers 2, 10 and 9 come as 10, 2, 9; some line has sub-number 2, so
  // every register gets sections 0 and 2.
  const std::string h = Cp1251ToUtf8(a.Html);
  const std::size_t r10 = h.find("KKM=<nobr>10<"), r2 = h.find("KKM=<nobr>2<"), r9 = h.find("KKM=<nobr>9<");
  ASSERT_TRUE(r10 != std::string::npos && r2 != std::string::npos && r9 != std::string::npos) << h;
  EXPECT_LT(r10, r2);
  EXPECT_LT(r2, r9);
  // A register's rows begin with the row that names it.
  auto row = [&](std::size_t at, const std::string& name) {
    const std::size_t p = h.find("[" + name + "|", h.rfind('[', at));
    return p == std::string::npos ? std::string() : h.substr(p, h.find(']', p) - p);
  };
  const std::string reg10 = row(r10, "ГСМ (3-я ККМ)"_utf8), reg2 = row(r2, "ГСМ (1-я ККМ)"_utf8), reg9 = row(r9, "ГСМ (1-я ККМ)"_utf8);
  EXPECT_NEAR(Value(reg10, "Type0"), 500, 1e-9) << h;
  // The special sale is left out; the refund counts its litres as negative;
  // a line whose sub-number is empty counts as section 0.
  EXPECT_NEAR(Value(reg2, "Type0"), 1300, 1e-9);
  EXPECT_NEAR(Value(reg2, "Type3"), -50, 1e-9);
  EXPECT_NEAR(Value(reg2, "TypeL3"), -1, 1e-9);
  EXPECT_NEAR(Value(reg2, "S5"), -50, 1e-9);
  // No check type and no pay-type row: the pay-type total only.
  EXPECT_NEAR(Value(reg9, "S6"), 450, 1e-9);
  EXPECT_NEAR(Value(reg9, "Type0"), 0, 1e-9);
  // Goods: named after the department, one row per register number.
  EXPECT_NEAR(Value(row(r2, "Магазин"_utf8), "Type0"), 120, 1e-9);
  EXPECT_NEAR(Value(row(r2, "Магазин"_utf8), "S3"), 120, 1e-9);
  EXPECT_TRUE(std::isnan(Value(row(r2, "Магазин"_utf8), "L0")));
  EXPECT_NEAR(Value(row(r10, "Кафе (1-я ККМ)"_utf8), "Type1"), 40, 1e-9);
  EXPECT_NEAR(Value(row(r10, "Кафе (2-я ККМ)"_utf8), "Type1"), 120, 1e-9);
  // Register totals take the goods too; grand totals run over all registers.
  EXPECT_NEAR(Value(h.substr(h.find("{reg", r2)), "Type0"), 1300 + 120, 1e-9);
  EXPECT_NEAR(Value(h, "IType0"), 500 + 1300 + 120, 1e-9);
  EXPECT_NEAR(Value(h, "IS6"), 450, 1e-9);

  // In the alternative data mode the special sale counts.
  env_.AltData(true);
  a = Report45(12, 13, {Section(13, "", "Кассы.html"_cp)}, "C:\\KORU\\DB\\SHOP");
  const std::string alt = Cp1251ToUtf8(a.Html);
  const std::size_t altReg2 = alt.rfind('[', alt.find("KKM=<nobr>2<"));
  EXPECT_NEAR(Value(alt.substr(altReg2), "Type0"), 1500, 1e-9) << alt;
  env_.AltData(false);

  // A missing template: the report's error text, in the HTML and as the section's text.
  a = Report45(12, 13, {Section(13, "", "Нет такого.html"_cp)}, "C:\\KORU\\DB\\SHOP");
  EXPECT_EQ(a.Text.find("Ошибка при формировании финансового отчета по кассам: "_cp), 0u) << Cp1251ToUtf8(a.Text);
  EXPECT_NE(a.Html.find("<br><br>Ошибка при формировании финансового отчета по кассам: "_cp), std::string::npos);
  EXPECT_TRUE(Logged(2, "Ошибка при формировании финансового отчета по кассам: "_cp));
}

TEST_F(MoneySection, GoodsRowsOfEachReportType) {
  struct TCase {
    const char* RepType;
    std::string DepFolder;
    std::vector<std::pair<std::string, double>> Reg2, Reg10;  // row name, its Type0 + Type1
  } cases[] = {
      {"2a", "C:\\KORU\\DB\\SHOP", {{"Товары"_utf8, 120}}, {{"Товары"_utf8, 160}}},
      {"2B", "C:\\KORU\\DB\\SHOP", {{"Товарный отдел"_utf8, 120}}, {}},
      // The folder matches in any letter case; the row shows the register
      // number processed last.
      {"2c", "c:\\koru\\db\\cafe\\", {}, {{"Кафе"_utf8, 120}}},
      {"2d", "C:\\KORU\\DB\\SHOP", {{"Отдел №1"_utf8, 120}}, {{"Отдел №2 (1-я ККМ)"_utf8, 40}, {"Отдел №2 (2-я ККМ)"_utf8, 120}}},
      {"", "C:\\KORU\\DB\\SHOP", {{"Магазин"_utf8, 120}}, {{"Кафе (1-я ККМ)"_utf8, 40}, {"Кафе (2-я ККМ)"_utf8, 120}}},
      {"1", "C:\\KORU\\DB\\SHOP", {}, {}},
      {"", "", {}, {}},
      {"2b", "C:\\KORU\\DB\\NONE", {}, {}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    const std::string name = "Кассы "_cp + std::to_string(++n) + ".html";
    env_.WriteTemplate(name, KkmTemplate(c.RepType, {"Type0", "Type1"}, {}));
    TAnswer a = Report45(12, 13, {Section(13, "", name)}, Utf8ToCp1251(c.DepFolder));
    const std::string h = Cp1251ToUtf8(a.Html);
    for (const auto& [reg, expected] : {std::pair{2, &c.Reg2}, std::pair{10, &c.Reg10}}) {
      const std::string part = RegisterPart(h, reg);
      ASSERT_FALSE(part.empty()) << c.RepType << " " << h;
      int goodsRows = 0;
      for (std::size_t p = part.find('['); p != std::string::npos; p = part.find('[', p + 1))
        if (part.compare(p + 1, 6, "ГСМ"_utf8) != 0) ++goodsRows;
      EXPECT_EQ(goodsRows, static_cast<int>(expected->size())) << c.RepType << " register " << reg << ": " << part;
      for (const auto& [row, sum] : *expected) {
        const std::size_t p = part.find("[" + row + "|");
        ASSERT_NE(p, std::string::npos) << c.RepType << " " << row << ": " << part;
        const std::string cells = part.substr(p, part.find(']', p) - p);
        EXPECT_NEAR(Value(cells, "Type0") + Value(cells, "Type1"), sum, 1e-9) << c.RepType << " " << row;
      }
    }
  }
  // A department that cannot be connected is logged and left out.
  test::WriteFile(env_ / "DB/SHOP/SHOP.FDB", "not a database");
  TAnswer a = Report45(12, 13, {Section(13, "", "Кассы 5.html"_cp)}, "C:\\KORU\\DB\\SHOP");
  EXPECT_TRUE(Logged(2, "Фин. отчет по кассам -> Подключение к тов. отделу \"C:\\KORU\\DB\\SHOP\\SHOP.FDB\" -> "_cp));
  EXPECT_EQ(RegisterPart(Cp1251ToUtf8(a.Html), 2).find("[Магазин|"_utf8), std::string::npos);
  EXPECT_NE(RegisterPart(Cp1251ToUtf8(a.Html), 10).find("[Кафе (1-я ККМ)|"_utf8), std::string::npos);
}

TEST_F(MoneySection, TheOpenShiftsCashIsTheHostsCashPayTypes) {
  // The open shift's log row from the host covers the checks of shift 12.
  save_ = [](std::int32_t kind, TClientDataSet& t) {
    if (kind != 1) return;
    t.Append();
    t.FieldByName("SMNUM").SetAsInteger(kOpenShift);
    t.FieldByName("BEGTIME").SetAsDateTime(fixture::ShiftBegin(kOpenShift));
    t.FieldByName("INDEXSALE_BEG").SetAsInteger(1001);
    t.FieldByName("INDEXSALE_END").SetAsInteger(1010);
    t.Post();
  };
  env_.WriteTemplate("Кассы.html"_cp, MoneyTemplate({"S0"}, {"Peredano1", "Peredano3", "NalItog"}));
  struct {
    const char* Case;
    Variant PayTypes;  // host value 57: code, kind, flag
    double Register1, Register3;
  } cases[] = {
      // Codes 0 and 3 are of kind 0: the cash of pay type 0 per register.
      {"cash pay types",
       VarArrayOf({VarArrayOf({Variant(0), Variant(0), Variant(true)}), VarArrayOf({Variant(2), Variant(1), Variant(true)}),
                   VarArrayOf({Variant(3), Variant(0), Variant(true)})}),
       1000, 500},
      // No cash pay type: nothing is found and register 1 falls back to the
      // fuel cash total (none: the host gave no sales).
      {"none of kind 0", VarArrayOf({VarArrayOf({Variant(2), Variant(1), Variant(true)})}), 0, 0},
      {"no list", Variant(), 0, 0},
  };
  for (const auto& c : cases) {
    HostValues()[{57, 0}] = c.PayTypes;
    TAnswer a = Money(-1, -1, "Кассы.html"_cp);
    ASSERT_TRUE(a.Made) << c.Case;
    EXPECT_NEAR(Value(a.Html, "Peredano1"), c.Register1, 1e-9) << c.Case << Cp1251ToUtf8(a.Html);
    EXPECT_NEAR(Value(a.Html, "Peredano3"), c.Register3, 1e-9) << c.Case;
  }
}

// The older station layout: checks without register sub-number and special
// sale flag, no cash-register operations.
TEST_F(MoneyOldLayout, EveryCheckIsRegisterOnesWithOneFuelSection) {
  for (const char* row : {"1001, 2, 0, 1000, 20", "1002, 10, 0, 500, 10", "1011, 2, 0, 300, 6"})
    env_.Exec(std::string("INSERT INTO BCHECK (INDEXSALE, CLIENT, VIDOPL, SUMMA, KOLVO, CHECKTYPE, TRKINDEX, \"NUMBER\")"
                          " VALUES (") + row + ", 0, 0, 1)");
  env_.WriteTemplate("Кассы.html"_cp, MoneyTemplate({"S0"}, {"Peredano1", "Prin1", "Sdano1", "Peredano3"}));
  TAnswer a = Money(12, 13, "Кассы.html"_cp);
  ASSERT_TRUE(a.Made);
  EXPECT_NEAR(Value(a.Html, "Peredano1") - Value(a.Html, "Prin1") + Value(a.Html, "Sdano1"), 1800 + 20, 1e-6)
      << Cp1251ToUtf8(a.Html);
  EXPECT_NEAR(Value(a.Html, "Peredano3"), 0, 1e-9);

  env_.WriteTemplate("По кассам.html"_cp, KkmTemplate("1", {"Type0"}, {}));
  a = Report45(12, 13, {Section(13, "", "По кассам.html"_cp)});
  const std::string h = Cp1251ToUtf8(a.Html);
  EXPECT_EQ(h.find("-я ККМ"_utf8), std::string::npos) << h;
  EXPECT_NEAR(Value(RegisterPart(h, 10), "Type0"), 500, 1e-9) << h;
  EXPECT_NEAR(Value(RegisterPart(h, 2), "Type0"), 1300, 1e-9);
}

// One shift with goods from two departments: the money section and the
// cash-register report as the built-in templates show them.
TEST_F(MoneySection, OneShiftWithGoodsFromTwoDepartments) {
  TAnswer a = Report45(13, 13, {Section(4, "", FinTemplate()), Section(13, "", KkmBuiltIn())}, "C:\\KORU\\DB\\SHOP");
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Html.find("Ошибка"_cp), std::string::npos) << Cp1251ToUtf8(a.Html);
  ExpectGolden(a.Text, "money_shift.txt");
  ExpectGolden(a.Html, "money_shift.html");
}

// The closed shifts' cash per register, read as the receipts of each shift
// joined outright to the shift's sale, nozzle and pay-type rows: every line
// counted once for every nozzle row of its shift that matches it (once when
// none does) and every cash pay-type row of the shift for the sale's tank,
// else the nozzle's.
std::map<int, double> CashByRegister(TReportCreator& creator, int beg, int end, bool altData) {
  TReportQuery q(creator.StationDb(),
                 "SELECT NKKM, SUM(q.SUMMA) AS NALSUMMA FROM (SELECT COALESCE(b.KKM, 0) + 1 AS NKKM, b.SUMMA"
                 " FROM SMLOG sm LEFT JOIN BCHECK b ON (b.INDEXSALE BETWEEN sm.INDEXSALE_BEG AND sm.INDEXSALE_END)"
                 " LEFT JOIN LOGTRAN lt ON lt.INDEXSALE=b.INDEXSALE"
                 " LEFT JOIN SMTRK tr ON tr.SMNUM=sm.SMNUM AND tr.TRKINDEX=b.TRKINDEX+1 AND tr.PISTOLET=b.NUMBER"
                 " LEFT JOIN SILOVO vo ON (vo.SMNUM=sm.SMNUM) AND (vo.SILONUM=COALESCE(lt.SILONUM, tr.SILONUM))"
                 " AND (vo.VIDOPL=b.VIDOPL) WHERE (vo.CHECKTYPE=0) AND (sm.SMNUM BETWEEN :SmBeg AND :SmEnd) " +
                     std::string(altData ? " " : " AND (b.KA = 0) ") + " AND (sm.INDEXSALE_BEG > 0)) q GROUP BY NKKM",
                 {{"SmBeg", beg}, {"SmEnd", end}}, TReportQuery::TRowCap::None);
  std::map<int, double> sums;
  for (q.Open(); !q.Eof(); q.Next()) sums[q.Field("NKKM").AsInteger()] += q.Field("NALSUMMA").AsFloat();
  return sums;
}

TEST_F(MoneySection, ClosedShiftCheckSumsCountEachLineAsItsNozzleAndPayTypeRowsSay) {
  for (const char* sql : {
           // Shift 12: a sale with its own tank; one whose sale row names no
           // tank (the nozzle's counts), one without a sale row; a nozzle
           // listed twice; a line with no nozzle number; a second cash
           // pay-type row of a tank; a line whose pay type is no cash one.
           "DELETE FROM LOGTRAN WHERE INDEXSALE BETWEEN 1001 AND 1020",
           "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, SILONUM) VALUES (1001, 12, 0)",
           "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, SILONUM) VALUES (1002, 12, NULL)",
           "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, SILONUM) VALUES (1006, 12, 3)",
           "INSERT INTO BCHECK (INDEXSALE, CLIENT, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
           " VALUES (1006, 2, 0, 0, 70, 1, 4, 2, 0, 1)",
           "INSERT INTO BCHECK (INDEXSALE, CLIENT, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
           " VALUES (1007, 2, 0, 0, 11, 1, 0, NULL, 0, 1)",
           "INSERT INTO BCHECK (INDEXSALE, CLIENT, VIDOPL, CHECKTYPE, SUMMA, KOLVO, TRKINDEX, \"NUMBER\", KA, KKM)"
           " VALUES (1008, 2, 0, 0, 13, 1, 6, 1, 0, 3)",
           "INSERT INTO SMTRK (SMNUM, TRKINDEX, PISTOLET, SILONUM) SELECT SMNUM, TRKINDEX, PISTOLET, 2 FROM SMTRK"
           " WHERE SMNUM = 12 AND TRKINDEX = 1 AND PISTOLET = 1",
           "INSERT INTO SILOVO (SMNUM, SILONUM, VIDOPL, CHECKTYPE) VALUES (12, 0, 0, 0)",
           "INSERT INTO SILOVO (SMNUM, SILONUM, VIDOPL, CHECKTYPE) VALUES (12, 3, 0, 0)",
           "INSERT INTO SILOVO (SMNUM, SILONUM, VIDOPL, CHECKTYPE) VALUES (12, 2, 0, 0)",
           // Nozzle and pay-type rows of a shift the log no longer has.
           "INSERT INTO SMTRK (SMNUM, TRKINDEX, PISTOLET, SILONUM) VALUES (999, 1, 1, 0)",
           "INSERT INTO SILOVO (SMNUM, SILONUM, VIDOPL, CHECKTYPE) VALUES (999, 0, 0, 0)",
           // Shift 14 without receipts, shift 15 without sales indices.
           "UPDATE SMLOG SET INDEXSALE_BEG = 1021, INDEXSALE_END = 1030 WHERE SMNUM = 14",
           "UPDATE SMLOG SET INDEXSALE_BEG = 0, INDEXSALE_END = 0 WHERE SMNUM = 15",
       })
    env_.Exec(sql);
  const struct {
    int Beg, End;
  } ranges[] = {{12, 12}, {13, 13}, {12, 13}, {14, 14}, {15, 15}, {14, 15}, {1, 40}, {999, 999}, {13, 12}};
  auto creator = env_.Creator();
  // Asked of a report that has not read its shifts' rows (the sums read the
  // nozzle and pay-type tables) and of one that has (the sums take those
  // rows), for shifts within the ones it read.
  for (const bool read : {false, true})
    for (const bool alt : {false, true}) {
      env_.AltData(alt);
      UseSettings(*creator, Settings(alt));
      TCloseSmenaRep rep(*creator, 1, 1000, Variant(), -1, "", false, Variant(), Variant());
      if (read) rep.LoadShiftData();
      ASSERT_EQ(rep.ShiftRows().read, read);
      for (const auto& r : ranges) {
        const std::map<int, double> expected = CashByRegister(*creator, r.Beg, r.End, alt);
        EXPECT_EQ(LoadBCheckSums(rep, r.Beg, r.End), expected)
            << r.Beg << ".." << r.End << (alt ? " alt" : "") << (read ? " read" : "");
      }
    }
  // Shift 12 as the rows above make it: register 1's line twice through the
  // nozzle listed twice, register 2's line by its sale's own tank, register
  // 3's line by the tanks of its nozzle rows.
  const std::map<int, double> twelve = {{1, 4000}, {2, 70}, {3, 1500}};
  EXPECT_EQ(CashByRegister(*creator, 12, 12, false), twelve);
}

}  // namespace

