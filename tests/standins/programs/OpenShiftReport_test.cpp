// The shift report of the open shift made by sheetmill-run as a station or
// an office workplace makes it: the host stand-in hands the generator the
// open shift's rows from the dated demo database, so the header, the
// dispensers and the tanks show the open shift's sales from its begin until
// now, computed here from the same database. Also an open shift without
// sales yet and one of more than a day.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

constexpr int kClosedShifts = 6;

// A number of the text form ("12 345,67", blanks of any kind between the groups).
double Number(const std::string& cell) {
  std::string t;
  for (char c : cell) {
    if ((c >= '0' && c <= '9') || c == '-') t += c;
    if (c == ',' || c == '.') t += '.';
  }
  return t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr);
}

// The cells of the text lines with `bars` column bars whose cell `probe` holds a number.
std::vector<std::vector<std::string>> TableRows(const std::string& text, std::size_t bars, std::size_t probe) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != '|') continue;
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t p = line.find('|'); p != std::string::npos; p = line.find('|', from)) {
      cells.push_back(line.substr(from, p - from));
      from = p + 1;
    }
    if (cells.size() != bars || probe >= cells.size()) continue;
    if (cells[probe].find_first_of("0123456789") == std::string::npos) continue;
    rows.push_back(cells);
  }
  return rows;
}

struct TOpen {
  double Begin = 0;
  int Number = 0;
  std::string Operator;
  double Litres = 0;
  std::map<std::string, double> ByFuel;
};

class OpenShiftReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dbFile_ = test::ScratchDbPath("open_shift_report");
    fixture::TFixtureOptions o;
    o.Shifts = kClosedShifts;
    o.LogTranRows = 300;
    // The data runs until a little before now, so that the open shift's
    // sales are all in the past when the report reads them.
    o.Until = Now() - 1.0 / 1440;
    fixture::CreateFixtureDb(dbFile_, o);
  }
  void SetUp() override {
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "LogFiles");
    fs::copy_file(dbFile_, root_ / "DB/VELKMOVRA.FDB");
  }
  std::string Db() const { return root_ / "DB/VELKMOVRA.FDB"; }
  void Sql(const std::string& statement) {
    auto db = test::OpenEmbedded(Db());
    test::ExecSql(*db, {statement});
    db->Close();
  }
  // The open shift as the database gives it: after the last logged shift,
  // begun a second after that one closed, with its operator; and its sales
  // from then until now.
  TOpen OpenShift() {
    auto db = test::OpenEmbedded(Db());
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL("SELECT FIRST 1 SMNUM, ENDTIME, \"OPERATOR\" FROM SMLOG ORDER BY SMNUM DESC");
    q.Open();
    TOpen o;
    o.Number = q.Fields(0).AsInteger() + 1;
    o.Begin = q.Fields(1).AsDateTime() + 1.0 / 86400;
    o.Operator = q.Fields(2).AsString();
    q.Close();
    q.SetSQL("SELECT GSMNAME, SUM(LITER) FROM LOGTRAN WHERE DATA BETWEEN :B AND :E GROUP BY GSMNAME");
    q.ParamByName("B").SetAsDateTime(o.Begin);
    q.ParamByName("E").SetAsDateTime(Now());
    q.Open();
    for (; !q.Eof(); q.Next()) {
      o.ByFuel[Trim(q.Fields(0).AsString())] = q.Fields(1).AsFloat();
      o.Litres += q.Fields(1).AsFloat();
    }
    q.Close();
    db->Close();
    return o;
  }
  // Report 45 for the open shift (-1, -1) with the header, dispensers and
  // tanks sections, in the given workplace mode.
  void Report(int mode) {
    test::WriteFile(root_ / "HostValues.set",
                    "[Values]\r\n0=i:1542\r\n1=t:2024-05-07 08:00:00\r\n5=s:C:\\KORU\\DB\\\r\n9=i:2\r\n46=i:" + std::to_string(mode) +
                        "\r\n116=b:1\r\n");
    const std::string sections = "[1, 0, \"SmenaBeg.FRM\", 1, 100, \"" + "Шапка сменного отчета.html"_utf8 +
                                 "\", 2, 2, \"Smena1.FRM\", 2, 102, \"" + "Информация о ТРК.html"_utf8 +
                                 "\", 3, 3, \"Smena2.FRM\", 3, 103, \"" + "Информация о резервуарах.html"_utf8 + "\"]";
    const std::string params = "[-1, -1, " + sections + ", -1, 0, \"\", " + (mode == 3 ? "true" : "false") + "]";
    const std::string errFile = root_ / "stderr.txt", outFile = root_ / "stdout.txt";
    exit_ = test::RunProgram({{test::BinaryDir() + "/bin/sheetmill-run", root_ / "HostValues.set", "45", params, text_, html_},
                              outFile,
                              errFile,
                              {"KORU_ROOT=" + root_.path()}});
    err_ = test::ReadFile(errFile);
    text_out_ = fs::exists(text_) ? test::ReadFile(text_) : std::string();
    html_out_ = fs::exists(html_) ? test::ReadFile(html_) : std::string();
  }
  // The figures of the report against the open shift's sales.
  void ExpectTheOpenShift(const TOpen& open) {
    ASSERT_EQ(exit_, 0) << err_ << Cp1251ToUtf8(text_out_);
    const std::string shown = Cp1251ToUtf8(text_out_);
    // Header: the open shift's number, its begin and no end.
    EXPECT_NE(text_out_.find("|" + std::to_string(open.Number) + " "), std::string::npos) << shown;
    EXPECT_NE(text_out_.find(FormatDateTime("dd.mm.yy", open.Begin)), std::string::npos) << shown;
    EXPECT_NE(text_out_.find(FormatDateTime("hh:nn", open.Begin)), std::string::npos) << shown;
    EXPECT_NE(text_out_.find("не закрыта"_cp), std::string::npos) << shown;
    EXPECT_EQ(text_out_.find("|1542 "), std::string::npos) << shown;
    // Dispensers: what the nozzles gave out is what was sold, and every
    // counter went on by that much.
    const auto nozzles = TableRows(text_out_, 9, 6);
    ASSERT_FALSE(nozzles.empty()) << shown;
    double litres = 0;
    for (const auto& n : nozzles) {
      litres += Number(n[6]);
      // The counters are shown in whole litres.
      EXPECT_NEAR(Number(n[5]) - Number(n[4]), Number(n[6]), 1.0) << n[1];
    }
    EXPECT_NEAR(litres, open.Litres, 0.01 * static_cast<double>(nozzles.size()) + 0.001) << shown;
    // Tanks: each went down by its fuel's sales (volumes in whole litres).
    const auto tanks = TableRows(text_out_, 16, 3);
    ASSERT_FALSE(tanks.empty()) << shown;
    double fromTanks = 0;
    for (const auto& t : tanks) {
      const std::string fuel = Trim(t[2]);
      const double sold = open.ByFuel.count(fuel) ? open.ByFuel.at(fuel) : 0.0;
      EXPECT_NEAR(Number(t[3]) - Number(t[12]), sold, 1.0) << Cp1251ToUtf8(fuel);
      fromTanks += Number(t[3]) - Number(t[12]);
    }
    EXPECT_NEAR(fromTanks, open.Litres, 1.0 * static_cast<double>(tanks.size())) << shown;
  }

  static std::string dbFile_;
  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  const std::string text_ = root_ / "out.txt", html_ = root_ / "out.html";
  int exit_ = -1;
  std::string err_, text_out_, html_out_;
};
std::string OpenShiftReport::dbFile_;

}  // namespace

TEST_F(OpenShiftReport, StationAndOfficeReportTheOpenShiftsSalesSoFar) {
  const TOpen open = OpenShift();
  ASSERT_EQ(open.Number, kClosedShifts + 1);
  ASSERT_GT(open.Litres, 0);
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    fs::remove_all(root_ / "Registry");
    Report(mode);
    ExpectTheOpenShift(open);
  }
}

TEST_F(OpenShiftReport, AnOpenShiftWithoutSalesYet) {
  const TOpen before = OpenShift();
  Sql("DELETE FROM LOGTRAN WHERE DATA >= '" + FormatDateTime("yyyy-mm-dd hh:nn:ss", before.Begin) + "'");
  const TOpen open = OpenShift();
  ASSERT_EQ(open.Litres, 0);
  Report(0);
  ExpectTheOpenShift(open);
}

TEST_F(OpenShiftReport, AnOpenShiftOfMoreThanADay) {
  // The last two shifts were never logged: the open shift runs from the
  // close of the one before them, more than 24 hours ago.
  Sql("DELETE FROM SMLOG WHERE SMNUM > " + std::to_string(kClosedShifts - 2));
  const TOpen open = OpenShift();
  ASSERT_EQ(open.Number, kClosedShifts - 1);
  ASSERT_GT(Now() - open.Begin, 1.0);
  Report(0);
  ExpectTheOpenShift(open);
}
