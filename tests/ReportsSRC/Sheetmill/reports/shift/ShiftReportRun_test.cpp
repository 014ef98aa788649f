// The shift report asked through sheetmill-run, as a user asks it: report 45
// with the title and closing parts on the shift fixture, and with every table
// section on the busy shift, gives the kept text and HTML; reports 2, 3 and 4
// give empty forms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "SectionTestKit.h"

extern char** environ;

using namespace koru;
using namespace shifttest;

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
  for (const auto& [no, params] : std::vector<std::pair<std::string, std::string>>{
           {"2", "[12]"}, {"4", "[12, 14]"}}) {
    ASSERT_EQ(Run(no, params), 0) << no << ": " << err_;
    EXPECT_EQ(Text(), "") << no;
    EXPECT_EQ(Html(), "") << no;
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

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

std::string Trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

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
      if (line[0] == '|' && line.size() > 10 && Trimmed(line.substr(line.size() - 10, 9)) == "0,00") ++canFilled;
    }
    EXPECT_GT(canFilled, 0) << Cp1251ToUtf8(a.Text);
  }
}

namespace {

// A money figure of a text form or a page ("17 095,31", "-1 283,69").
double Amount(const std::string& cell) {
  std::string t;
  for (char c : cell) {
    if ((c >= '0' && c <= '9') || c == '-') t += c;
    if (c == ',') t += '.';
  }
  return t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr);
}

// The figure that follows `label` on its line of the text form (up to the
// next wide gap).
double AfterLabel(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return -1e18;
  std::size_t from = text.find_first_not_of(' ', at + label.size());
  std::size_t end = from;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text.compare(end, 2, "  ") != 0) ++end;
  return Amount(text.substr(from, end - from));
}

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
