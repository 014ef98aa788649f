// The shift report asked through sheetmill-run, as a user asks it: report 45
// with the title and closing parts on the shift fixture, and with every table
// section on the busy shift, gives the kept text and HTML; reports 2, 3 and 4
// give empty forms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "ReportFigures.h"
#include "SectionTestKit.h"

extern char** environ;

using namespace koru;
using namespace shifttest;
using figures::AfterLabel;
using figures::Amount;
using figures::TextLines;
using figures::Trimmed;

namespace {

class ShiftReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    reporttest::WaitPastShiftBoundaryMinute();
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    std::filesystem::copy_file(ShiftDb(), root_ / "DB/VELKMOVRA.FDB");
    test::WriteFile(root_ / "INI/cnf.set",
                    Utf8ToCp1251("[Organization]\r\nOrgName=ООО \"Ромашка\"\r\nSubOrgName=АЗС №5\r\nOKPO=01234567\r\n"_utf8));
    test::WriteFile(root_ / "HostValues.set",
                    Utf8ToCp1251("[Values]\r\n0=i:17\r\n5=s:C:\\KORU\\DB\\\r\n8=b:0\r\n13=s:АЗС №5 \"Ромашка\"\r\n"_utf8
                                 "46=i:1\r\n116=b:1\r\n"));
  }
  int Run(const std::string& number, const std::string& json) {
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), number, json);
    err_ = a.Err;
    return a.Status;
  }
  std::string Text() { return test::ReadFile(root_ / "out.txt"); }
  std::string Html() { return test::ReadFile(root_ / "out.html"); }

  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  std::string err_;
};

}  // namespace

TEST_F(ShiftReportRun, Report45GivesTheKeptTitleAndClosingParts) {
  const std::string sections =
      "[[0, 0, \"\", 0, 100, \"Шапка сменного отчета.html\", 1, 1, \"SmenaEnd.FRM\", 1, 101, \"Подвал сменного "_utf8
      "отчета.html\"]]"_utf8;
  const double before = Now();
  // The sections array is the third element.
  const std::string json = "[12, 12, " + sections.substr(1, sections.size() - 2) + "]";
  ASSERT_EQ(Run("45", json), 0) << err_ << Cp1251ToUtf8(Text());
  const double after = Now();
  const std::string dir = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/shift/fixtures/";
  EXPECT_EQ(Cp1251ToUtf8(MaskPrintTime(Text(), before, after)), test::ReadFile(dir + "closed_shift.txt"));
  EXPECT_EQ(Cp1251ToUtf8(MaskPrintTime(Html(), before, after)), test::ReadFile(dir + "closed_shift.html"));
  // 2 and 4 carry no sections: the generator answers two empty forms,
  // which the program does not take for a report: nothing is written.
  for (const auto& [no, params] : std::vector<std::pair<std::string, std::string>>{
           {"2", "[12]"}, {"4", "[12, 14]"}}) {
    ASSERT_EQ(Run(no, params), 1) << no << ": " << err_;
    EXPECT_NE(err_.find("the generator answered an empty text and an empty HTML"), std::string::npos) << no << ": " << err_;
    EXPECT_FALSE(std::filesystem::exists(root_ / "out.txt")) << no;
    EXPECT_FALSE(std::filesystem::exists(root_ / "out.html")) << no;
  }
}

TEST_F(ShiftReportRun, Report45GivesTheKeptTableSectionsOfABusyShift) {
  const std::string db = root_ / "DB/VELKMOVRA.FDB";
  RunSql(db, kBusyShift);
  RunSql(db, kBusyShiftOptional);
  RebuildJournal(db, {kAllPrxColumns, true});
  test::MakeDirs(root_ / "FORMS/WEBREP");
  WriteNonStdTemplate(root_ / "FORMS/WEBREP/nonstd.html");
  test::WriteFile(root_ / "INI/Reports.set", "[Reports]\r\nRoundRVal=1\r\n");
  // Two decimals of the second litres and kilograms, no alternative data.
  test::WriteFile(root_ / "HostValues.set",
                  Utf8ToCp1251("[Values]\r\n0=i:17\r\n5=s:C:\\KORU\\DB\\\r\n8=b:1\r\n9=i:2\r\n13=s:АЗС №5 \"Ромашка\"\r\n"_utf8
                               "46=i:1\r\n56=i:1\r\n116=b:1\r\n"));
  std::string sections;
  for (const std::vector<Variant>& g : BusyShiftSections())
    sections += (sections.empty() ? "" : ", ") + std::to_string(g[0].AsInteger()) + ", " +
                std::to_string(g[1].AsInteger()) + ", \"" + Cp1251ToUtf8(g[2].AsString()) + "\", " +
                std::to_string(g[3].AsInteger()) + ", " + std::to_string(g[4].AsInteger()) + ", \"" +
                Cp1251ToUtf8(g[5].AsString()) + "\"";
  const double before = Now();
  ASSERT_EQ(Run("45", "[15, 15, [" + sections + "]]"), 0) << err_;
  const double after = Now();
  const std::string dir = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/shift/fixtures/";
  EXPECT_EQ(Cp1251ToUtf8(MaskPrintTime(Text(), before, after)), test::ReadFile(dir + "busy_shift.txt"));
  EXPECT_EQ(Cp1251ToUtf8(MaskPrintTime(Html(), before, after)), test::ReadFile(dir + "busy_shift.html"));
}

namespace {

// The demo's dated data as `koru-mkdb --days` makes it, on an install root
// with the workplace stand-in's host values: the reports the demo's user
// asks through sheetmill-run.
class DemoShiftRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = test::ScratchDbPath("demo_station");
    fixture::TFixtureOptions o;
    o.Shifts = 4;
    o.LogTranRows = 80;
    o.Until = EncodeDate(2026, 3, 15) + 10.0 / 24;
    o.Overwrite = true;
    fixture::CreateFixtureDb(db_, o);
  }
  void SetUp() override {
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    std::filesystem::copy_file(db_, root_ / "DB/VELKMOVRA.FDB");
    std::filesystem::copy_file(test::SourceDir() + "/standins/host/HostValues.set", root_ / "HostValues.set");
  }
  reporttest::TRunAnswer Run(const std::string& number, const std::string& json) {
    return reporttest::RunSheetmill(root_.path(), number, json);
  }
  // The shift report with the money section alone, as the client's default
  // section settings name it.
  reporttest::TRunAnswer Money(int shift) {
    const std::string s = std::to_string(shift);
    return Run("45", "[" + s + ", " + s + ", [4, 4, \"Smena3.FRM\", 4, 104, \"Финансовый отчет.html\"]]"_utf8);
  }

  static std::string db_;
  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
};
std::string DemoShiftRun::db_;

}  // namespace

// Every line of the financial table, heading, rows and rules, is as wide as
// its frame, also when the last column (the measuring can) has a value.
TEST_F(DemoShiftRun, FinancialTableRowsKeepTheirFrame) {
  for (int shift = 1; shift <= 4; ++shift) {
    const reporttest::TRunAnswer a = Money(shift);
    ASSERT_EQ(a.Status, 0) << a.Err << Cp1251ToUtf8(a.Text);
    std::vector<std::string> table;
    for (const std::string& line : TextLines(a.Text))
      if (!line.empty() && (line[0] == '+' || line[0] == '|')) table.push_back(line);
    ASSERT_GE(table.size(), 8u) << Cp1251ToUtf8(a.Text);
    const std::size_t frame = table.front().size();
    EXPECT_EQ(frame, 129u);
    int canFilled = 0;
    for (const std::string& line : table) {
      EXPECT_EQ(line.size(), frame) << "shift " << shift << ": " << Cp1251ToUtf8(line);
      if (line[0] == '|' && line.size() > 10 && Trimmed(line.substr(line.size() - 10, 9)).find_first_of("0123456789") !=
                                                     std::string::npos)
        ++canFilled;
    }
    EXPECT_GT(canFilled, 0) << Cp1251ToUtf8(a.Text);
  }
}

namespace {

// The sum of the cash-flow report's row named `operation`.
double FlowRow(const std::string& html, const std::string& operation) {
  const std::size_t row = html.find(operation);
  if (row == std::string::npos) return -1e18;
  const std::size_t open = html.find("<nobr>", row), close = html.find("</nobr>", open);
  return close == std::string::npos ? -1e18 : Amount(html.substr(open + 6, close - open - 6));
}

}  // namespace

// Every closed shift of the dated demo reconciles: the money the shift
// report counts (fuel paid in cash and the goods sold through the
// registers), the cash-flow report's revenue and cash left, and the
// non-standard financial section's revenue are what the shift's sales log
// and register operations hold.
TEST_F(DemoShiftRun, EveryClosedShiftReconcilesWithTheCashFlowReportAndTheSalesLog) {
  for (int shift = 1; shift <= 4; ++shift) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    double cash = 0, allFuel = 0, deposits = 0, collections = 0, goods = 0, shop = 0;
    {
      auto db = test::OpenEmbedded(root_ / "DB/VELKMOVRA.FDB");
      TIBDataSet q;
      test::BindQuery(q, *db);
      auto sum = [&](const std::string& sql) {
        q.SetSQL(sql);
        q.ParamByName("S").SetAsInteger(shift);
        q.Open();
        const double v = q.Fields(0).IsNull() ? 0.0 : q.Fields(0).AsFloat();
        q.Close();
        return v;
      };
      cash = sum("SELECT SUM(SUMMA) FROM LOGTRAN WHERE SMNUM = :S AND VIDOPL = 0");
      allFuel = sum("SELECT SUM(SUMMA) FROM LOGTRAN WHERE SMNUM = :S");
      deposits = sum("SELECT SUM(SUMMA) FROM KKMOPER WHERE SMNUM = :S AND OPTYPE = 0");
      collections = sum("SELECT SUM(SUMMA) FROM KKMOPER WHERE SMNUM = :S AND OPTYPE = 1");
      goods = sum("SELECT SUM(SUMMA) FROM KKMOPER WHERE SMNUM = :S AND OPTYPE = 4");
      shop = sum("SELECT SUMMATOVARY FROM SMLOG WHERE SMNUM = :S");
      db->Close();
    }
    ASSERT_GT(cash, 0);
    ASSERT_GT(allFuel, cash) << "the shift has sales of other pay types too";
    EXPECT_NEAR(goods, shop, 0.005) << "goods through the registers are the shift's shop revenue";

    const reporttest::TRunAnswer a = Money(shift);
    ASSERT_EQ(a.Status, 0) << a.Err;
    const std::vector<std::string> lines = TextLines(a.Text);
    std::string allSum;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      if (Trimmed(lines[i]) == "--------------") allSum = Trimmed(lines[i + 1]);
    ASSERT_FALSE(allSum.empty()) << Cp1251ToUtf8(a.Text);
    EXPECT_NEAR(AfterLabel(a.Text, "Итого руб:"_cp), cash, 0.005) << Cp1251ToUtf8(a.Text);
    EXPECT_NEAR(Amount(allSum), cash + goods, 0.005) << Cp1251ToUtf8(a.Text);
    EXPECT_NEAR(AfterLabel(a.Text, "Принято по смене"_cp), deposits, 0.005);
    EXPECT_NEAR(AfterLabel(a.Text, "Сдано в банк"_cp), collections, 0.005);
    const double left = AfterLabel(a.Text, "Остаток в кассе"_cp);
    EXPECT_NEAR(left, cash + goods + deposits - collections, 0.005) << Cp1251ToUtf8(a.Text);

    const std::string s = std::to_string(shift);
    const reporttest::TRunAnswer flow = Run("35", "[20, " + s + ", " + s + ", 0, 0]");
    ASSERT_EQ(flow.Status, 0) << flow.Err << Cp1251ToUtf8(flow.Html);
    const std::size_t row = flow.Html.find("выручка"_cp);
    ASSERT_NE(row, std::string::npos) << Cp1251ToUtf8(flow.Html);
    const std::size_t open = flow.Html.find("<nobr>", row), close = flow.Html.find("</nobr>", open);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(allSum, flow.Html.substr(open + 6, close - open - 6));
    EXPECT_NEAR(FlowRow(flow.Html, "остаток в кассе"_cp), left, 0.005) << Cp1251ToUtf8(flow.Html);

    const reporttest::TRunAnswer nonStd =
        Run("45", "[" + s + ", " + s + ", [10, 10, \"Smena2_1.FRM\", 10, 110, \"Финансовый отчет нестандартный.html\"]]"_utf8);
    ASSERT_EQ(nonStd.Status, 0) << nonStd.Err;
    EXPECT_NEAR(AfterLabel(nonStd.Text, "Выручка за смену:"_cp), cash, 0.005) << Cp1251ToUtf8(nonStd.Text);
  }
}

namespace {

// The check type each pay type of the dated data is sold on (only cash is a
// cash check), as its closed shifts' sales per tank record them and the
// workplace's pay-type list gives them.
const std::map<int, int> kDatedCheckTypes = {{0, 0}, {1, 2}, {104, 1}, {9, 3}, {2, 4}, {8, 7}};
// The check types in the order of the register table's columns.
const int kRegisterColumns[] = {0, 1, 2, 3, 4, 7, 8, 5, 6};
// The pay types in the order of the money page's columns.
const int kMoneyColumns[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 11};
// The money text form's columns: litres of these pay types, money of the first four.
const int kFormColumns[] = {0, 8, 2, 9, 7, 5};

// What the station database holds of one shift (0: the open one, whose
// register operations are filed under shift 0): its sales per pay type, its
// register operations, and the receipts into each tank by the waybill.
struct TShiftBooks {
  std::map<int, double> Sold;
  double Deposits = 0, Collections = 0, Goods = 0;
  std::map<std::string, double> Received;
  double Cash() const { return Sold.count(0) ? Sold.at(0) : 0.0; }
};

TShiftBooks ReadBooks(const std::string& dbPath, int shift, int number) {
  TShiftBooks b;
  auto db = test::OpenEmbedded(dbPath);
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.SetSQL("SELECT VIDOPL, SUM(SUMMA) FROM LOGTRAN WHERE SMNUM = :N GROUP BY VIDOPL");
  q.ParamByName("N").SetAsInteger(number);
  for (q.Open(); !q.Eof(); q.Next()) b.Sold[q.Fields(0).AsInteger()] = q.Fields(1).AsFloat();
  q.Close();
  q.SetSQL("SELECT OPTYPE, SUM(SUMMA) FROM KKMOPER WHERE SMNUM = :S GROUP BY OPTYPE");
  q.ParamByName("S").SetAsInteger(shift);
  for (q.Open(); !q.Eof(); q.Next()) {
    const int t = q.Fields(0).AsInteger();
    const double sum = q.Fields(1).AsFloat();
    if (t == 0) b.Deposits += sum;
    if (t == 1) b.Collections += sum;
    if (t == 4) b.Goods += sum;
  }
  q.Close();
  q.SetSQL(
      "SELECT COALESCE(ps.SILONAME, p.SILONAME), SUM(p.CARVOLTTN) FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM"
      " WHERE p.PRIHOD = 1 AND COALESCE(ps.TYPEOPER, 0) = 0 AND COALESCE(p.COR, 0) = 0 AND (p.SMNUM = :N OR"
      " p.SMNUM = :S) GROUP BY 1");
  q.ParamByName("N").SetAsInteger(number);
  q.ParamByName("S").SetAsInteger(shift);
  for (q.Open(); !q.Eof(); q.Next()) b.Received[Trimmed(q.Fields(0).AsString())] = q.Fields(1).AsFloat();
  q.Close();
  db->Close();
  return b;
}

// The pieces of a shift report's page: the tanks, the money, the receipts
// and the register table, in that order.
struct TPages {
  std::string Tanks, Money, Receipts, Registers;
};
TPages SplitPages(const std::string& html) {
  TPages p;
  const std::size_t t = html.find("Информация о резервуарах"_cp), m = html.find("Финансовый отчет"_cp, t),
                    r = html.find("Расшифровка поступления топлива"_cp, m),
                    k = html.find("Финансовый отчет по кассам"_cp, r);
  if (t == std::string::npos || m == std::string::npos || r == std::string::npos || k == std::string::npos) return p;
  p.Tanks = html.substr(t, m - t);
  p.Money = html.substr(m, r - m);
  p.Receipts = html.substr(r, k - r);
  p.Registers = html.substr(k);
  return p;
}

std::string FourSections(int beg, int end) {
  return "[" + std::to_string(beg) + ", " + std::to_string(end) +
         ", [3, 3, \"Smena2.FRM\", 3, 103, \"Информация о резервуарах.html\", 4, 4, \"Smena3.FRM\", 4, 104,"_utf8
         " \"Финансовый отчет.html\", 5, 5, \"Smena4.FRM\", 5, 105, \"Расшифровка поступления топлива.html\","_utf8
         " 13, 13, \"\", 13, 113, \"Финансовый отчет по кассам.html\"]]"_utf8;
}

// The receipts the receipts section lists, by tank name (waybill litres),
// the transfers into the buffer tank among them.
std::map<std::string, double> ListedReceipts(const std::string& page) {
  std::map<std::string, double> r;
  for (const auto& row : figures::HtmlRows(page))
    if (row.size() >= 9 && (row[2].rfind("Резервуар"_cp, 0) == 0 || row[2].rfind("Буферный резервуар"_cp, 0) == 0) &&
        figures::HasDigit(row[3]))
      r[row[2]] += Amount(row[5]);
  return r;
}

// One shift's report against its books: the cash taken, handed to the bank
// and left in the till, the register table's columns, every tank's
// receipts, and the text form's money table against the page's.
void ExpectTheShiftReconciles(const reporttest::TRunAnswer& a, const TShiftBooks& books) {
  ASSERT_EQ(a.Status, 0) << a.Err << Cp1251ToUtf8(a.Text);
  const std::string text = a.Text, shown = Cp1251ToUtf8(text);
  const TPages pages = SplitPages(a.Html);
  ASSERT_FALSE(pages.Registers.empty()) << Cp1251ToUtf8(a.Html);
  const double left = books.Deposits + books.Cash() + books.Goods - books.Collections;
  const std::string money = figures::PlainText(pages.Money);
  EXPECT_NEAR(AfterLabel(text, "Принято по смене"_cp), books.Deposits, 0.005) << shown;
  EXPECT_NEAR(AfterLabel(text, "Сдано в банк"_cp), books.Collections, 0.005) << shown;
  EXPECT_NEAR(AfterLabel(text, "Остаток в кассе"_cp), left, 0.005) << shown;
  EXPECT_NEAR(figures::FigureAfter(money, "Принято по смене"_cp), books.Deposits, 0.005) << Cp1251ToUtf8(money);
  EXPECT_NEAR(figures::FigureAfter(money, "Сдано в банк:"_cp), books.Collections, 0.005) << Cp1251ToUtf8(money);
  EXPECT_NEAR(figures::FigureAfter(money, "Остаток в кассе"_cp), left, 0.005) << Cp1251ToUtf8(money);

  // The register table: each check type's column is what the shift sold on
  // the pay types of that check type.
  std::vector<std::string> total;
  for (const auto& row : figures::HtmlRows(pages.Registers))
    if (!row.empty() && row[0].rfind("ИТОГ"_cp, 0) == 0) total = row;
  ASSERT_EQ(total.size(), 10u) << Cp1251ToUtf8(pages.Registers);
  for (std::size_t c = 0; c < std::size(kRegisterColumns); ++c) {
    double sold = 0;
    for (const auto& [pay, type] : kDatedCheckTypes)
      if (type == kRegisterColumns[c] && books.Sold.count(pay)) sold += books.Sold.at(pay);
    EXPECT_NEAR(Amount(total[c + 1]), sold, 0.005) << "check type " << kRegisterColumns[c];
  }

  // Tanks: what each took in is what the receipts section lists for it, in
  // the text form and on the page; the section lists the journal's receipts.
  const std::map<std::string, double> listed = ListedReceipts(pages.Receipts);
  double listedAll = 0, booked = 0;
  for (const auto& [tank, litres] : listed) listedAll += litres;
  for (const auto& [tank, litres] : books.Received) booked += litres;
  EXPECT_NEAR(listedAll, booked, 0.005) << Cp1251ToUtf8(pages.Receipts);
  auto receivedBy = [&](const std::string& number) {
    const auto it = listed.find("Резервуар "_cp + number);
    return it == listed.end() ? 0.0 : it->second;
  };
  const auto tankRows = figures::TextRows(text, 16, 3);
  ASSERT_EQ(tankRows.size(), 4u) << shown;
  for (const auto& t : tankRows) EXPECT_NEAR(Amount(t[5]), receivedBy(t[1]), 0.5) << "tank " << t[1] << "\n" << shown;
  int pageTanks = 0;
  for (const auto& row : figures::HtmlRows(pages.Tanks))
    if (row.size() > 8 && !row[0].empty() && row[0].find_first_not_of("0123456789") == std::string::npos) {
      ++pageTanks;
      EXPECT_NEAR(Amount(row[6]), receivedBy(row[0]), 0.5) << "tank " << row[0];
    }
  EXPECT_EQ(pageTanks, 5) << "four tanks and the buffer tank";

  // The text form's money table: every column it has holds the page's
  // figures, grade by grade and in its totals.
  const auto formRows = figures::TextRows(text, 13, 3);
  ASSERT_FALSE(formRows.empty()) << shown;
  std::map<std::string, std::vector<std::string>> pageRows;
  std::vector<std::string> pageTotal;
  for (const auto& row : figures::HtmlRows(pages.Money)) {
    if (row.size() < 2 + 4 * std::size(kMoneyColumns)) continue;
    if (row[0] == "Итого:"_cp) pageTotal = row;
    else if (figures::HasDigit(row[1])) pageRows[row[0]] = row;
  }
  ASSERT_EQ(pageRows.size(), formRows.size()) << Cp1251ToUtf8(pages.Money);
  ASSERT_FALSE(pageTotal.empty()) << Cp1251ToUtf8(pages.Money);
  auto pageCell = [](const std::vector<std::string>& row, std::size_t first, int pay, int which) {
    for (std::size_t c = 0; c < std::size(kMoneyColumns); ++c)
      if (kMoneyColumns[c] == pay) return Amount(row[first + 4 * c + static_cast<std::size_t>(which)]);
    return -1e18;
  };
  std::map<int, double> formLitres, formMoney;
  for (const auto& f : formRows) {
    ASSERT_TRUE(pageRows.count(f[1])) << Cp1251ToUtf8(f[1]);
    const auto& row = pageRows[f[1]];
    for (std::size_t c = 0; c < std::size(kFormColumns); ++c) {
      const int pay = kFormColumns[c];
      const double litres = Amount(f[3 + (c < 4 ? 2 * c : 4 + c)]);
      formLitres[pay] += litres;
      EXPECT_NEAR(litres, pageCell(row, 2, pay, 1), 0.005) << Cp1251ToUtf8(f[1]) << " L" << pay;
      if (c < 4) {
        const double sum = Amount(f[4 + 2 * c]);
        formMoney[pay] += sum;
        EXPECT_NEAR(sum, pageCell(row, 2, pay, 3), 0.005) << Cp1251ToUtf8(f[1]) << " S" << pay;
      }
    }
  }
  const std::vector<double> totals = figures::FiguresAfter(text, "Итого руб:"_cp);
  ASSERT_EQ(totals.size(), 4u) << shown;
  for (std::size_t c = 0; c < 4; ++c) {
    const int pay = kFormColumns[c];
    EXPECT_NEAR(totals[c], pageCell(pageTotal, 1, pay, 3), 0.005) << "ItogoRub" << pay;
    EXPECT_NEAR(totals[c], formMoney[pay], 0.005) << "ItogoRub" << pay;
    EXPECT_NEAR(totals[c], books.Sold.count(pay) ? books.Sold.at(pay) : 0.0, 0.005) << "ItogoRub" << pay;
  }
  for (int pay : kFormColumns) EXPECT_NEAR(formLitres[pay], pageCell(pageTotal, 1, pay, 1), 0.005) << "L" << pay;
}

}  // namespace

// Every shift of the dated demo, the closed ones and the open one (its
// register operations filed under shift 0), reconciles with its books: the
// cash taken, handed to the bank and left in the till are the register
// operations' and the cash sales', the register table's columns are the
// sales of their check types (the open shift's cash is the cash pay types'
// checks as the closed shifts' is the cash check type's), every tank took
// in what the receipts section lists, and the text form's money table
// holds the page's figures. Over the four shifts at once, every tank took
// in what the four shifts' receipts were.
TEST_F(DemoShiftRun, EveryShiftReconcilesCashTanksAndItsTextForm) {
  const std::string dbPath = root_ / "DB/VELKMOVRA.FDB";
  bool anyReceipt = false;
  for (int shift : {1, 2, 3, 4, -1}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    const TShiftBooks books = ReadBooks(dbPath, shift < 0 ? 0 : shift, shift < 0 ? 5 : shift);
    ASSERT_GT(books.Cash(), 0);
    ASSERT_GT(books.Sold.size(), 3u) << "the shift sells on cash and non-cash pay types";
    anyReceipt = anyReceipt || !books.Received.empty();
    ExpectTheShiftReconciles(Run("45", FourSections(shift, shift)), books);
  }
  EXPECT_TRUE(anyReceipt);

  const reporttest::TRunAnswer range = Run("45", FourSections(1, 4));
  ASSERT_EQ(range.Status, 0) << range.Err;
  std::map<std::string, double> received;
  for (int shift = 1; shift <= 4; ++shift)
    for (const auto& [tank, litres] : ReadBooks(dbPath, shift, shift).Received) received[tank] += litres;
  const auto tankRows = figures::TextRows(range.Text, 16, 3);
  ASSERT_EQ(tankRows.size(), 4u) << Cp1251ToUtf8(range.Text);
  double all = 0;
  for (const auto& t : tankRows) {
    const std::string name = "Резервуар "_cp + t[1];
    EXPECT_NEAR(Amount(t[5]), received.count(name) ? received[name] : 0.0, 0.5) << "tank " << t[1];
    all += Amount(t[5]);
  }
  EXPECT_GT(all, 0);
}

// A closed shift without register operations takes the cash put in and
// handed over from its shift-log row; a shift, closed or open, that sold
// nothing for cash shows no cash taken and leaves in the till only what was
// put in and not handed over (a fuel-card check, sold on its non-cash check
// type, is no cash for the open shift either).
TEST_F(DemoShiftRun, ShiftsWithoutRegisterOperationsOrCashSales) {
  const std::string dbPath = root_ / "DB/VELKMOVRA.FDB";
  RunSql(dbPath, {"DELETE FROM KKMOPER WHERE SMNUM = 2",
                  // Shift 3 and the open shift sold on fuel cards what they sold for cash.
                  "UPDATE BCHECK b SET VIDOPL = 2, CHECKTYPE = 4 WHERE VIDOPL = 0 AND EXISTS (SELECT 1 FROM LOGTRAN l"
                  " WHERE l.INDEXSALE = b.INDEXSALE AND l.SMNUM IN (3, 5))",
                  "UPDATE LOGTRAN SET VIDOPL = 2 WHERE VIDOPL = 0 AND SMNUM IN (3, 5)",
                  "UPDATE SILOVO SET VIDOPL = 2, CHECKTYPE = 4 WHERE VIDOPL = 0 AND SMNUM = 3",
                  // The open shift's register operations are gone too.
                  "DELETE FROM KKMOPER WHERE SMNUM = 0"});
  double inKkm = 0, outKkm = 0, shop = 0;
  {
    auto db = test::OpenEmbedded(dbPath);
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL("SELECT INKKM, OUTKKM, SUMMATOVARY, TOVARKKM FROM SMLOG WHERE SMNUM = 2");
    q.Open();
    inKkm = q.Fields(0).AsFloat();
    outKkm = q.Fields(1).AsFloat();
    shop = q.Fields(2).AsFloat();
    ASSERT_NE(q.Fields(3).AsFloat(), 1.0) << "the shift's goods went through register 1";
    q.Close();
    db->Close();
  }
  {
    SCOPED_TRACE("shift 2, no register operations");
    TShiftBooks books = ReadBooks(dbPath, 2, 2);
    ASSERT_EQ(books.Deposits + books.Collections + books.Goods, 0);
    ASSERT_GT(inKkm + outKkm, 0);
    books.Deposits = inKkm;
    books.Collections = outKkm;
    books.Goods = shop;
    ExpectTheShiftReconciles(Run("45", FourSections(2, 2)), books);
  }
  for (int shift : {3, -1}) {
    SCOPED_TRACE("shift " + std::to_string(shift) + ", no cash sales");
    const TShiftBooks books = ReadBooks(dbPath, shift < 0 ? 0 : shift, shift < 0 ? 5 : shift);
    ASSERT_EQ(books.Cash(), 0);
    ASSERT_GT(books.Sold.at(2), 0);
    const reporttest::TRunAnswer a = Run("45", FourSections(shift, shift));
    ExpectTheShiftReconciles(a, books);
    EXPECT_NEAR(AfterLabel(a.Text, "Остаток в кассе"_cp), books.Deposits + books.Goods - books.Collections, 0.005);
  }
}
