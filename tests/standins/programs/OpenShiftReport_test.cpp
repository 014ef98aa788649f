// The shift report of the open shift made by sheetmill-run as a station or
// an office workplace makes it: the host stand-in hands the generator the
// open shift's rows from the dated demo database, so the header, the
// dispensers and the tanks show the open shift's sales from its begin until
// now, computed here from the same database. Also an open shift without
// sales yet and one of more than a day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"
#include "standins/host/OpenShift.h"
#include "../../ReportsSRC/Sheetmill/reports/shift/ReportFigures.h"

using namespace koru;
namespace fs = std::filesystem;

// The open shift's end "не закрыта": in a line of text, or in the head's
// narrow "по" column, where it goes on below itself.
inline bool SaysNotClosed(const std::string& text) {
  if (text.find("не закрыта"_cp) != std::string::npos) return true;
  const std::size_t at = text.find("|не       |"_cp);
  const std::size_t next = at == std::string::npos ? at : text.find('\n', at);
  if (next == std::string::npos) return false;
  const std::size_t end = text.find('\n', next + 1);
  return text.substr(next + 1, end == std::string::npos ? std::string::npos : end - next - 1).find("|закрыта  |"_cp) !=
         std::string::npos;
}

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
  std::map<std::pair<std::string, std::string>, double> Can;  // by dispenser and fuel
  std::map<std::string, double> ByFuel;
  // Receipts of the journal into each tank (by name): waybill litres, and
  // litres as measured in the tank.
  std::map<std::string, double> Received, ReceivedFact;
  // Litres pumped out of each tank or moved from it in the shift, as its
  // tank line measured them.
  std::map<std::string, double> Moved;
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
    // Its sales, and what its nozzles poured into the measuring can (pay kind 5, no sale).
    q.SetSQL("SELECT GSMNAME, SUM(LITER) FROM LOGTRAN WHERE DATA BETWEEN :B AND :E AND MOD(COALESCE(VIDOPL, 0), 100) <> 5"
             " GROUP BY GSMNAME");
    q.ParamByName("B").SetAsDateTime(o.Begin);
    q.ParamByName("E").SetAsDateTime(Now());
    q.Open();
    for (; !q.Eof(); q.Next()) {
      o.ByFuel[Trim(q.Fields(0).AsString())] = q.Fields(1).AsFloat();
      o.Litres += q.Fields(1).AsFloat();
    }
    q.Close();
    q.SetSQL("SELECT TRKNUM, GSMNAME, SUM(LITER) FROM LOGTRAN WHERE DATA BETWEEN :B AND :E AND MOD(VIDOPL, 100) = 5"
             " GROUP BY 1, 2");
    q.ParamByName("B").SetAsDateTime(o.Begin);
    q.ParamByName("E").SetAsDateTime(Now());
    for (q.Open(); !q.Eof(); q.Next()) o.Can[{Trim(q.Fields(0).AsString()), Trim(q.Fields(1).AsString())}] = q.Fields(2).AsFloat();
    q.Close();
    q.SetSQL(
        "SELECT COALESCE(ps.SILONAME, p.SILONAME), SUM(p.CARVOLTTN), SUM(COALESCE(ps.FACTL, p.FACT1)) FROM PRX p"
        " LEFT JOIN PRXSILO ps ON ps.OPNUM ="
        " p.OPNUM WHERE p.PRIHOD = 1 AND COALESCE(ps.TYPEOPER, 0) = 0 AND COALESCE(p.COR, 0) = 0 AND (p.SMNUM = :N OR"
        " p.SMNUM = 0) GROUP BY 1");
    q.ParamByName("N").SetAsInteger(o.Number);
    for (q.Open(); !q.Eof(); q.Next()) {
      o.Received[Trim(q.Fields(0).AsString())] = q.Fields(1).AsFloat();
      o.ReceivedFact[Trim(q.Fields(0).AsString())] = q.Fields(2).AsFloat();
    }
    q.Close();
    q.SetSQL(
        "SELECT ps.SILONAME, SUM(ps.FACTL) FROM PRX p JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE ps.TYPEOPER = 1 AND"
        " (p.SMNUM = :N OR p.SMNUM = 0) GROUP BY 1");
    q.ParamByName("N").SetAsInteger(o.Number);
    for (q.Open(); !q.Eof(); q.Next()) o.Moved[Trim(q.Fields(0).AsString())] = q.Fields(1).AsFloat();
    q.Close();
    db->Close();
    return o;
  }
  // Report 45 for the open shift (-1, -1) with the header, dispensers and
  // tanks sections, in the given workplace mode.
  void Report(int mode) {
    const std::string sections = "[1, 0, \"SmenaBeg.FRM\", 1, 100, \"" + "Шапка сменного отчета.html"_utf8 +
                                 "\", 2, 2, \"Smena1.FRM\", 2, 102, \"" + "Информация о ТРК.html"_utf8 +
                                 "\", 3, 3, \"Smena2.FRM\", 3, 103, \"" + "Информация о резервуарах.html"_utf8 + "\"]";
    Run("[-1, -1, " + sections + ", -1, 0, \"\", " + (mode == 3 ? "true" : "false") + "]", mode);
  }
  // Report 45 with the given parameters (JSON) in the given workplace mode.
  void Run(const std::string& params, int mode = 0) {
    test::WriteFile(root_ / "HostValues.set",
                    "[Values]\r\n5=s:C:\\KORU\\DB\\\r\n9=i:2\r\n46=i:" + std::to_string(mode) +
                        "\r\n116=b:1\r\n");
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
    EXPECT_TRUE(SaysNotClosed(text_out_)) << shown;
    // Dispensers: what the nozzles gave out is what was sold, and every
    // counter went on by that much.
    const auto nozzles = TableRows(text_out_, 9, 6);
    ASSERT_FALSE(nozzles.empty()) << shown;
    double litres = 0;
    std::set<std::string> dispensers;
    for (const auto& n : nozzles) {
      litres += Number(n[6]);
      // The counters, shown in whole litres, went on by the sales and the can.
      EXPECT_NEAR(Number(n[5]) - Number(n[4]), Number(n[6]) + Number(n[8]), 1.0) << n[1];
      // The nozzle's measuring can got what it poured into it, not the kilograms given out.
      const auto can = open.Can.find({Trim(n[1]), Trim(n[2])});
      EXPECT_NEAR(Number(n[8]), can == open.Can.end() ? 0.0 : can->second, 0.001) << n[1] << " " << n[2];
      dispensers.insert(Trim(n[1]));
    }
    // Dispensers by their numbers, two nozzles each.
    EXPECT_EQ(dispensers, (std::set<std::string>{"1", "2", "3", "4"})) << shown;
    EXPECT_NEAR(litres, open.Litres, 0.01 * static_cast<double>(nozzles.size()) + 0.001) << shown;
    // Tanks: each went down by its fuel's sales and by what was moved out
    // of it (volumes in whole litres).
    const auto tanks = TableRows(text_out_, 16, 3);
    ASSERT_FALSE(tanks.empty()) << shown;
    double fromTanks = 0;
    for (const auto& t : tanks) {
      const std::string fuel = Trim(t[2]);
      const double sold = open.ByFuel.count(fuel) ? open.ByFuel.at(fuel) : 0.0;
      const std::string tank = "Резервуар "_cp + Trim(t[1]);
      // Taken in by the waybill; the tank's measured stock grew by what it measured.
      const double received = open.Received.count(tank) ? open.Received.at(tank) : 0.0;
      const double measured = open.ReceivedFact.count(tank) ? open.ReceivedFact.at(tank) : 0.0;
      EXPECT_NEAR(Number(t[5]), received, 0.5) << Cp1251ToUtf8(tank);
      const double moved = open.Moved.count(tank) ? open.Moved.at(tank) : 0.0;
      EXPECT_NEAR(Number(t[3]) + measured - Number(t[12]), sold + moved, 1.0) << Cp1251ToUtf8(fuel);
      // A level is never below the tank's bottom.
      EXPECT_GE(Number(t[7]), 0) << Cp1251ToUtf8(tank);
      fromTanks += Number(t[3]) + measured - Number(t[12]) - moved;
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

namespace {

// The rows a station host hands over for the open shift, written into the
// station's shift tables as its closing writes them: the shift log, the
// nozzles, the tanks and the sales per tank, and the register operations
// and receipts filed under shift 0 moved to the shift's number.
void CloseTheOpenShift(const std::string& dbPath, const TOpen& open) {
  TOpenShift shift;
  shift.Number = open.Number;
  shift.Begin = open.Begin;
  shift.Operator = open.Operator;
  auto db = test::OpenEmbedded(dbPath);
  const double now = Now();
  for (const auto& [kind, table] : std::vector<std::pair<int, std::string>>{
           {1, "SMLOG"}, {2, "SMTRK"}, {3, "SMSILO"}, {6, "SILOVO"}}) {
    TIBDataSet shape;
    test::BindQuery(shape, *db);
    shape.SetSQL("SELECT * FROM " + table + " WHERE 1 = 0");
    shape.Open();
    TClientDataSet rows;
    CopyDataSetStructure(shape, rows);
    shape.Close();
    FillOpenShiftRows(dbPath, shift, now, kind, rows);
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string names, params;
      std::vector<std::pair<std::string, TDbValue>> values;
      for (int i = 0; i < rows.FieldCount(); ++i) {
        TClientField& f = rows.Fields(i);
        if (f.IsNull()) continue;
        const std::string p = "P" + std::to_string(i);
        names += (names.empty() ? "" : ", ") + ("\"" + f.FieldName() + "\"");
        params += (params.empty() ? ":" : ", :") + p;
        values.emplace_back(p, f.AsValue());
      }
      TIBDataSet ins;
      test::BindQuery(ins, *db);
      ins.SetSQL("INSERT INTO " + table + " (" + names + ") VALUES (" + params + ")");
      for (const auto& [p, v] : values) ins.ParamByName(p).SetValue(v);
      ins.ExecSQL();
    }
  }
  const std::string n = std::to_string(open.Number);
  test::ExecSql(*db, {"UPDATE KKMOPER SET SMNUM = " + n + " WHERE SMNUM = 0", "UPDATE PRX SET SMNUM = " + n + " WHERE SMNUM = 0"});
  db->Close();
}

// The lines of a report's text and its pages' table rows, without what
// tells the open shift from the closed one (its end: "не закрыта" or the
// time it was closed at).
std::vector<std::string> Figures(const std::string& text, const std::string& html) {
  std::vector<std::string> lines;
  auto keep = [&](const std::string& line) {
    if (line.find("закрыт"_cp) == std::string::npos && line.find("Конец периода"_cp) == std::string::npos)
      lines.push_back(line);
  };
  for (const std::string& line : figures::TextLines(text)) keep(line);
  for (const auto& row : figures::HtmlRows(html)) {
    std::string joined;
    for (const std::string& cell : row) joined += cell + " | ";
    keep(joined);
  }
  return lines;
}

}  // namespace

// The open shift's sales per tank and pay type keep the check type of their
// pay type's row in the last shift that has one (0 when that row has none or
// no shift sold the pay type), as looking it up for every group gives it:
// also a row of a shift the log no longer has, and a sale without a pay type.
TEST_F(OpenShiftReport, TheOpenShiftsPayTypesKeepTheCheckTypeOfTheirLastShift) {
  const std::string last = std::to_string(kClosedShifts);
  for (const std::string& sql :
       {"UPDATE SILOVO SET CHECKTYPE = NULL WHERE VIDOPL = 1 AND SMNUM = " + last,
        "UPDATE SILOVO SET CHECKTYPE = 3 WHERE VIDOPL = 104 AND SMNUM < " + last, std::string("DELETE FROM SILOVO WHERE VIDOPL = 9"),
        std::string("INSERT INTO SILOVO (SMNUM, SILONUM, VIDOPL, CHECKTYPE) VALUES (999, 0, 2, 7)"),
        std::string("UPDATE LOGTRAN SET VIDOPL = NULL WHERE INDEXSALE = (SELECT MAX(INDEXSALE) FROM LOGTRAN WHERE VIDOPL <> 5)")})
    Sql(sql);
  const TOpenShift shift = ReadOpenShift(Db());
  const double now = Now();
  auto db = test::OpenEmbedded(Db());
  TIBDataSet shape;
  test::BindQuery(shape, *db);
  shape.SetSQL("SELECT * FROM SILOVO WHERE 1 = 0");
  shape.Open();
  TClientDataSet rows;
  CopyDataSetStructure(shape, rows);
  shape.Close();
  FillOpenShiftRows(Db(), shift, now, 6, rows);
  auto key = [](auto& silo, auto& gsm, auto& vid) {
    return (silo.IsNull() ? std::string("-") : silo.AsString()) + "|" + gsm.AsString() + "|" +
           (vid.IsNull() ? std::string("-") : vid.AsString());
  };
  std::map<std::string, int> got, expected;
  for (rows.First(); !rows.Eof(); rows.Next())
    got[key(rows.FieldByName("SILONUM"), rows.FieldByName("GSMNAME"), rows.FieldByName("VIDOPL"))] =
        rows.FieldByName("CHECKTYPE").AsInteger();
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.SetSQL("SELECT SILONUM, GSMNAME, VIDOPL, COALESCE((SELECT FIRST 1 v.CHECKTYPE FROM SILOVO v WHERE"
           " v.VIDOPL = LOGTRAN.VIDOPL ORDER BY v.SMNUM DESC), 0) AS CHECKTYPE FROM LOGTRAN WHERE DATA BETWEEN :B AND :E"
           " GROUP BY SILONUM, GSMNAME, VIDOPL");
  q.ParamByName("B").SetValue(TDbValue::DateTime(shift.Begin));
  q.ParamByName("E").SetValue(TDbValue::DateTime(now));
  for (q.Open(); !q.Eof(); q.Next())
    expected[key(q.FieldByName("SILONUM"), q.FieldByName("GSMNAME"), q.FieldByName("VIDOPL"))] =
        q.FieldByName("CHECKTYPE").AsInteger();
  q.Close();
  // What left a tank otherwise than sold: its line of pay code -1, of no check.
  q.SetSQL("SELECT DISTINCT s.SILONUM, s.GSMNAME, -1 AS VIDOPL FROM PRX p JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM JOIN SMSILO s"
           " ON s.SMNUM = (SELECT MAX(SMNUM) FROM SMLOG) AND s.SILONAME = ps.SILONAME WHERE ps.TYPEOPER = 1 AND"
           " (p.SMNUM = 0 OR p.SMNUM > (SELECT MAX(SMNUM) FROM SMLOG))");
  int moves = 0;
  for (q.Open(); !q.Eof(); q.Next(), ++moves)
    expected[key(q.FieldByName("SILONUM"), q.FieldByName("GSMNAME"), q.FieldByName("VIDOPL"))] = 6;
  q.Close();
  db->Close();
  EXPECT_GE(moves, 1);
  EXPECT_EQ(got, expected);
  std::set<int> types;
  for (const auto& [k, t] : expected) types.insert(t);
  EXPECT_GE(types.size(), 3u);  // the cases above give more than one check type
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const auto& e) { return e.first.back() == '-'; }));
}

// Every figure of the open shift's report is what the same rows give once
// the shift is closed: dispensers, tanks, money, receipts, the combined
// sheet and the register table. The open shift takes in a receipt filed
// under shift 0 into a tank the last shift left empty.
TEST_F(OpenShiftReport, TheOpenShiftReportsWhatItsRowsGiveOnceClosed) {
  Sql("UPDATE SMSILO SET SILOENDL = 0, SILOENDCALCL = 0, ENDVOLUME = 0, SILOEND = 0 WHERE SILONUM = 0 AND SMNUM = " +
      std::to_string(kClosedShifts));
  const TOpen before = OpenShift();
  Sql("INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, ENDTIME, PRIM, GSMNAME, SILONAME, PRIHOD, \"AUTO\", CARVOLTTN, UDVES,"
      " FACT1, FACTPLOTN, TEMPER, CARNAME, COR) VALUES (900, 0, '" +
      FormatDateTime("yyyy-mm-dd hh:nn:ss", before.Begin + 1.0 / 1440) + "', '" +
      FormatDateTime("yyyy-mm-dd hh:nn:ss", before.Begin + 2.0 / 1440) +
      "', 'Приход в пустой резервуар', 'АИ-92', 'Резервуар 1', 1, 1, 5000, 0.745, 4990, 0.745, 12, 'КамАЗ', 0)"_cp);
  const TOpen open = OpenShift();
  const std::string empty = "Резервуар 1"_cp;
  const double received = open.Received.at(empty);
  ASSERT_EQ(received, (before.Received.count(empty) ? before.Received.at(empty) : 0.0) + 5000);
  ASSERT_GT(open.Litres, 0);

  const std::string sections =
      "[2, 2, \"Smena1.FRM\", 2, 102, \"Информация о ТРК.html\", 3, 3, \"Smena2.FRM\", 3, 103, \"Информация о"_utf8
      " резервуарах.html\", 4, 4, \"Smena3.FRM\", 4, 104, \"Финансовый отчет.html\", 5, 5, \"Smena4.FRM\", 5, 105,"_utf8
      " \"Расшифровка поступления топлива.html\", 10, 10, \"Smena2_1.FRM\", 10, 110, \"Финансовый отчет"_utf8
      " нестандартный.html\", 13, 13, \"\", 13, 113, \"Финансовый отчет по кассам.html\"]"_utf8;
  auto report = [&](const std::string& shift) {
    Run("[" + shift + ", " + shift + ", " + sections + "]");
    EXPECT_EQ(exit_, 0) << err_;
    return Figures(text_out_, html_out_);
  };
  Report(0);
  ExpectTheOpenShift(open);
  const std::vector<std::string> asOpen = report("-1");
  ASSERT_TRUE(SaysNotClosed(text_out_)) << "the open shift's report";
  // The tank the last shift left empty begins at nothing and takes the receipt in.
  const auto tanks = TableRows(text_out_, 16, 3);
  ASSERT_FALSE(tanks.empty());
  EXPECT_EQ(Number(tanks[0][3]), 0) << Cp1251ToUtf8(text_out_);
  EXPECT_EQ(Number(tanks[0][5]), received) << Cp1251ToUtf8(text_out_);

  CloseTheOpenShift(Db(), open);
  const std::vector<std::string> asClosed = report(std::to_string(open.Number));
  ASSERT_FALSE(SaysNotClosed(text_out_)) << "the closed shift's report";
  ASSERT_GT(asOpen.size(), 150u);
  ASSERT_EQ(asOpen.size(), asClosed.size()) << Cp1251ToUtf8(text_out_);
  for (std::size_t i = 0; i < asOpen.size(); ++i) EXPECT_EQ(Cp1251ToUtf8(asOpen[i]), Cp1251ToUtf8(asClosed[i]));
}
