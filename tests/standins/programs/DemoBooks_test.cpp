// The report demo's dated station as an accountant checks its books, over
// every shift and the open one (closed into the shift tables as its host
// hands its rows over): each tank begins where it ended the shift before,
// gives out what was sold from it, pumped out of it and moved from it, and
// ends with what is left, the buffer tank taking what was moved into it, so
// that the station's stock moves only by what came in from outside, was
// sold and left the station; each tank's row of the shift report adds up
// with the receipts and pump-outs its page lists, and its columns to the
// page's totals; each coupon's balance is its coupon's issue less its uses,
// a coupon used in two shifts too; each nozzle's counters move by what it gave out
// and what went into the measuring can, which the sales log books too, so
// that the pages' can figures agree; the financial table the demo's
// station has (finrep-table, from the station's pay-type list) has a column
// for every pay type it sells, so that its columns add up to its totals in
// the shift report sheetmill-run makes; and nothing is dated after the
// demo's moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ReportsSRC/Common/FinTableDesc.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "standins/host/OpenShift.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"
#include "../../ReportsSRC/Sheetmill/reports/shift/ReportFigures.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// The demo's moment: one in the morning, the night shift begun at 20:00
// still open across midnight.
const double kMoment = EncodeDate(2026, 12, 18) + 1.0 / 24;

// The demo's station (scripts/demo-reports.sh: seed 1, sixty days, 6000
// sales), and a sparse one where most shifts sell nothing and some tanks
// only give fuel out by pump-outs and transfers.
struct TStation {
  const char* What;
  int Shifts, Sales;
};
const TStation kStations[] = {{"the demo's station", 120, 6000}, {"a station of few sales", 24, 10}};
void PrintTo(const TStation& s, std::ostream* os) { *os << s.What; }

std::vector<std::vector<std::string>> Rows(TIBDatabase& db, const std::string& sql) {
  TIBDataSet q;
  test::BindQuery(q, db);
  q.SetSQL(sql);
  std::vector<std::vector<std::string>> rows;
  for (q.Open(); !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < q.FieldCount(); ++i) row.push_back(Cp1251ToUtf8(q.Fields(i).AsString()));
    rows.push_back(row);
  }
  q.Close();
  return rows;
}
// A number of a row Rows gave (0 for a null).
double Num(const std::string& cell) { return cell.empty() ? 0.0 : StrToFloat(Utf8ToCp1251(cell)); }
double One(TIBDatabase& db, const std::string& sql) { return Num(Rows(db, sql).at(0).at(0)); }
std::string Shown(const std::vector<std::vector<std::string>>& rows) {
  std::string s;
  for (std::size_t i = 0; i < rows.size() && i < 12; ++i) {
    for (const std::string& c : rows[i]) s += c + " | ";
    s += "\n";
  }
  return s;
}

// The open shift's rows of the nozzles, tanks and sales per tank, written
// into the shift tables under its number as a closing writes them.
int CloseTheOpenShift(const std::string& dbPath) {
  const TOpenShift shift = ReadOpenShift(dbPath);
  auto db = test::OpenEmbedded(dbPath);
  for (const auto& [kind, table] : std::vector<std::pair<int, std::string>>{{2, "SMTRK"}, {3, "SMSILO"}, {6, "SILOVO"}}) {
    TIBDataSet shape;
    test::BindQuery(shape, *db);
    shape.SetSQL("SELECT * FROM " + table + " WHERE 1 = 0");
    shape.Open();
    TClientDataSet rows;
    CopyDataSetStructure(shape, rows);
    shape.Close();
    FillOpenShiftRows(dbPath, shift, kMoment, kind, rows);
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string names, params;
      std::vector<std::pair<std::string, TDbValue>> values;
      for (int i = 0; i < rows.FieldCount(); ++i) {
        TClientField& f = rows.Fields(i);
        if (f.IsNull()) continue;
        const std::string p = "P" + std::to_string(i);
        names += (names.empty() ? "\"" : ", \"") + f.FieldName() + "\"";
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
  // What the open shift filed under 0 is its own once closed.
  test::ExecSql(*db, {"UPDATE PRX SET SMNUM = " + std::to_string(shift.Number) + " WHERE SMNUM = 0"});
  db->Close();
  return shift.Number;
}

class DemoBooks : public ::testing::TestWithParam<TStation> {
 protected:
  void SetUp() override {
    fixture::TFixtureOptions o;
    o.Seed = 1;
    o.Shifts = GetParam().Shifts;
    o.LogTranRows = GetParam().Sales;
    o.Until = kMoment;
    for (const char* d : {"DB", "LogFiles", "FORMS/WEBREP", "INI"}) test::MakeDirs(root_ / d);
    fixture::CreateFixtureDb(Db(), o);
  }
  std::string Db() const { return root_ / "DB/VELKMOVRA.FDB"; }
  // The page sheetmill-run makes of a report (its HTML form).
  std::string Page(int number, const std::string& params) {
    if (!fs::exists(root_ / "HostValues.set"))
      fs::copy_file(test::SourceDir() + "/standins/host/HostValues.set", root_ / "HostValues.set");
    const std::string html = root_ / "out.html";
    const int rc = test::RunProgram({{test::BinaryDir() + "/bin/sheetmill-run", root_ / "HostValues.set",
                                      std::to_string(number), params, root_ / "out.txt", html},
                                     root_ / "stdout.txt",
                                     root_ / "stderr.txt",
                                     {"KORU_ROOT=" + root_.path()}});
    EXPECT_EQ(rc, 0) << params << ": " << test::ReadFile(root_ / "stderr.txt");
    return rc == 0 ? test::ReadFile(html) : std::string();
  }

  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
};

// Each tank's books over every shift and the open one.
TEST_P(DemoBooks, EveryShiftsTanksChainThroughSalesPumpOutsAndTransfers) {
  const int open = CloseTheOpenShift(Db());
  ASSERT_EQ(open, GetParam().Shifts + 1);
  auto db = test::OpenEmbedded(Db());
  // What a tank line took out of a tank in its shift: pump-outs, transfers
  // and fuel into production.
  const std::string moved =
      "COALESCE((SELECT SUM(ps.FACTL) FROM PRX p JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE ps.TYPEOPER = 1 AND"
      " p.SMNUM = s.SMNUM AND COALESCE(ps.SILONAME, p.SILONAME) = s.SILONAME), 0)";
  const std::string sold =
      "COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = s.SMNUM AND l.SILONUM = s.SILONUM AND"
      " MOD(l.VIDOPL, 100) <> 5), 0)";
  // What came into a tank: receipts, and what a transfer moved into it.
  const std::string received =
      "COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1)) FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE"
      " (ps.TYPEOPER = 0 OR ps.OPNUM IS NULL AND p.PRIHOD = 1) AND p.SMNUM = s.SMNUM AND"
      " COALESCE(ps.SILONAME, p.SILONAME) = s.SILONAME), 0)";
  const std::string buffer = "'" + "Буферный резервуар"_cp + "'";
  const std::string before = "(SELECT b.ENDVOLUME FROM SMSILO b WHERE b.SMNUM = s.SMNUM - 1 AND b.SILONUM = s.SILONUM)";
  const std::string bookBefore =
      "(SELECT b.SILOENDCALCL FROM SMSILO b WHERE b.SMNUM = s.SMNUM - 1 AND b.SILONUM = s.SILONUM)";
  struct TCase {
    const char* What;
    std::string Where;
  };
  const TCase cases[] = {
      {"a shift begins where the one before ended, measured and in the book",
       "s.SMNUM > 1 AND (ABS(s.BEGVOLUME - " + before + ") > 0.001 OR ABS(s.SILOBEGL - " + before +
           ") > 0.001 OR ABS(s.SILOBEGCALCL - " + bookBefore + ") > 0.001)"},
      {"its outflow is what was sold from it, pumped out and moved",
       "ABS(s.RASHOD - " + sold + " - " + moved + ") > 0.001 OR ABS(s.SILORASHL - s.RASHOD) > 0.001"},
      {"its inflow is the receipts and what was moved into it, as measured",
       "ABS(COALESCE(s.PRIHOD, 0) - " + received + ") > 0.001"},
      {"the buffer tank, and only it, is marked as the buffer", "(COALESCE(s.ISBUFFER, 0) = 1) <> (s.SILONAME = " + buffer + ")"},
      {"the buffer tank gives nothing out", "s.ISBUFFER = 1 AND (s.RASHOD <> 0 OR " + sold + " <> 0)"},
      {"end = begin + receipts - outflow",
       "ABS(s.ENDVOLUME - (s.BEGVOLUME + COALESCE(s.PRIHOD, 0) - s.RASHOD)) > 0.001 OR ABS(s.SILOENDL - s.ENDVOLUME) > 0.001"},
      {"the stock stays in the tank", "s.BEGVOLUME < 0 OR s.ENDVOLUME < 0 OR s.BEGVOLUME + COALESCE(s.PRIHOD, 0) > s.MAXVOLUME"},
  };
  const std::string shifts = " AND s.SMNUM <= " + std::to_string(open);
  for (const TCase& c : cases) {
    const auto bad = Rows(*db, "SELECT s.SMNUM, s.SILONAME, s.BEGVOLUME, s.PRIHOD, s.RASHOD, s.ENDVOLUME, " + sold + ", " +
                                   moved + " FROM SMSILO s WHERE (" + c.Where + ")" + shifts + " ORDER BY 1, 2");
    EXPECT_TRUE(bad.empty()) << c.What << ":\n" << Shown(bad);
  }
  // Among them: shifts that sold nothing (the can's pours are no sales),
  // and tanks of a shift that gave fuel out only by pump-outs and transfers.
  if (GetParam().Sales < GetParam().Shifts) {
    EXPECT_GE(One(*db, "SELECT COUNT(*) FROM SMLOG g WHERE NOT EXISTS (SELECT 1 FROM LOGTRAN l WHERE l.SMNUM = g.SMNUM AND"
                       " MOD(l.VIDOPL, 100) <> 5)"),
              1);
    EXPECT_GE(One(*db, "SELECT COUNT(*) FROM SMSILO s WHERE s.RASHOD > 0 AND " + sold + " = 0" + shifts), 1);
  }
  // Every transfer moved its fuel into the buffer tank, as much as left its
  // tank; so the station's stock, the buffer tank's with it, moves by what
  // came in from outside, less what was sold and what left the station.
  const auto transfers = Rows(*db,
                              "SELECT p.OPNUM, p.SMNUM, i.SILONAME, i.FACTL, o.FACTL FROM PRX p LEFT JOIN PRXSILO i ON"
                              " i.OPNUM = p.OPNUM AND i.TYPEOPER = 0 LEFT JOIN PRXSILO o ON o.OPNUM = p.OPNUM AND"
                              " o.TYPEOPER = 1 WHERE p.\"AUTO\" = 4 ORDER BY 1");
  ASSERT_GE(transfers.size(), 2u);
  for (const auto& t : transfers) {
    EXPECT_EQ(Utf8ToCp1251(t[2]), "Буферный резервуар"_cp) << t[0];
    EXPECT_EQ(Num(t[3]), Num(t[4])) << t[0];
  }
  EXPECT_NEAR(One(*db, "SELECT SUM(s.PRIHOD) FROM SMSILO s WHERE s.ISBUFFER = 1 AND s.SMNUM <= " + std::to_string(open)),
              One(*db, "SELECT SUM(i.FACTL) FROM PRX p JOIN PRXSILO i ON i.OPNUM = p.OPNUM AND i.TYPEOPER = 0 WHERE"
                       " p.\"AUTO\" = 4"),
              0.001);
  const std::string line = "FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE p.SMNUM = m.SMNUM AND ";
  const auto station = Rows(
      *db, "SELECT m.SMNUM, (SELECT SUM(s.ENDVOLUME - s.BEGVOLUME) FROM SMSILO s WHERE s.SMNUM = m.SMNUM),"
           " COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1)) " + line + "p.PRIHOD = 1 AND COALESCE(ps.TYPEOPER, 0) = 0 AND p.\"AUTO\" <> 4), 0)"
           " - COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = m.SMNUM AND MOD(l.VIDOPL, 100) <> 5), 0)"
           " - COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1)) " + line + "p.PRIHOD = 0 AND COALESCE(ps.TYPEOPER, 1) = 1"
           " AND NOT EXISTS (SELECT 1 FROM PRXSILO i WHERE i.OPNUM = p.OPNUM AND i.TYPEOPER = 0)), 0),"
           " (SELECT COUNT(*) FROM PRX p WHERE p.SMNUM = m.SMNUM AND p.\"AUTO\" = 4)"
           " FROM (SELECT DISTINCT SMNUM FROM SMSILO WHERE SMNUM <= " + std::to_string(open) + ") m ORDER BY 1");
  ASSERT_EQ(station.size(), static_cast<std::size_t>(open));
  int moved_in = 0;
  for (const auto& r : station) {
    EXPECT_NEAR(Num(r[1]), Num(r[2]), 0.001) << "the station's stock in shift " << r[0];
    moved_in += Num(r[3]) > 0;
  }
  EXPECT_EQ(moved_in, static_cast<int>(transfers.size())) << "shifts with a transfer, the open one's among them";
  // Every tank of every shift, the open one's too, and the fuel that left
  // otherwise than sold among them.
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM SMSILO s WHERE s.SMNUM <= " + std::to_string(open)), 5.0 * open);
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM SMSILO s WHERE s.ISBUFFER = 1 AND s.SMNUM <= " + std::to_string(open)), 1.0 * open);
  EXPECT_GE(One(*db, "SELECT COUNT(*) FROM PRX p JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE ps.TYPEOPER = 1 AND"
                     " p.SMNUM = " + std::to_string(open)),
            1);
  EXPECT_GE(One(*db, "SELECT COUNT(DISTINCT p.SMNUM) FROM PRX p JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE"
                     " ps.TYPEOPER = 1 AND p.PRIHOD = 0 AND p.\"AUTO\" <> 4"),
            1);
  db->Close();
}

// Each tank line of the journal (receipts, pump-outs, transfers, fuel into
// and out of production), over every shift and the open one, measures its
// tank as the tank rows have it at that moment: worked back from the
// shift's end, the stock before the line is the end less what the journal
// took in from the line's operation on, with what it gave out and what was
// sold from then on (the can's pours go back into the tank); after it, that
// and the line's litres in, or less its litres out.
TEST_P(DemoBooks, EachTankLineMeasuresItsTankAsTheTankRowsHaveIt) {
  const int open = CloseTheOpenShift(Db());
  auto db = test::OpenEmbedded(Db());
  const std::string at = "COALESCE(ps.BEGTIME, p.BEGTIME)";
  const std::string later =
      "COALESCE((SELECT SUM(IIF(ps2.TYPEOPER = 0 OR ps2.OPNUM IS NULL AND p2.PRIHOD = 1, 1, -1) * COALESCE(ps2.FACTL,"
      " p2.FACT1)) FROM PRX p2 LEFT JOIN PRXSILO ps2 ON ps2.OPNUM = p2.OPNUM WHERE COALESCE(p2.COR, 0) = 0 AND"
      " p2.SMNUM = p.SMNUM AND COALESCE(ps2.SILONAME, p2.SILONAME) = s.SILONAME AND COALESCE(ps2.BEGTIME, p2.BEGTIME)"
      " >= " + at + "), 0)";
  const std::string soldLater =
      "COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = p.SMNUM AND l.SILONUM = s.SILONUM AND"
      " MOD(l.VIDOPL, 100) <> 5 AND l.DATA >= " + at + "), 0)";
  const auto lines = Rows(*db, "SELECT p.OPNUM, p.SMNUM, s.SILONAME, ps.TYPEOPER, ps.FACTL, ps.VOLUMEBEFORE, ps.VOLUMEAFTER,"
                               " s.ENDVOLUME - " + later + " + " + soldLater + ", s.BEGVOLUME, s.ENDVOLUME FROM PRXSILO ps"
                               " JOIN PRX p ON p.OPNUM = ps.OPNUM LEFT JOIN SMSILO s ON s.SMNUM = p.SMNUM AND s.SILONAME ="
                               " COALESCE(ps.SILONAME, p.SILONAME) WHERE p.SMNUM <= " + std::to_string(open) +
                               " ORDER BY 2, 1, 3");
  ASSERT_FALSE(lines.empty());
  std::set<int> shifts;
  for (const auto& l : lines) {
    SCOPED_TRACE("operation " + l[0] + " of shift " + l[1] + ", " + l[2]);
    ASSERT_FALSE(l[2].empty()) << "a tank line of no tank row";
    const double litres = Num(l[4]), before = Num(l[5]), after = Num(l[6]), stock = Num(l[7]);
    EXPECT_NEAR(before, stock, 0.01) << "the tank's stock then";
    EXPECT_NEAR(after, l[3] == "0" ? before + litres : before - litres, 0.01);
    EXPECT_GE(std::min(before, after), 0.0);
    shifts.insert(static_cast<int>(Num(l[1])));
  }
  EXPECT_TRUE(shifts.count(open)) << "the open shift's transfer";
  EXPECT_TRUE(shifts.count(GetParam().Shifts)) << "the last closed shift's pump-out";
  db->Close();
}

// Each nozzle's counters over every shift and the open one.
TEST_P(DemoBooks, EveryCounterMovesByWhatItsNozzleGaveAndTheCan) {
  const int open = CloseTheOpenShift(Db());
  auto db = test::OpenEmbedded(Db());
  // What a nozzle sold: its lines but the can's pours (pay type 5).
  const std::string given =
      "COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = t.SMNUM AND l.TRKNUM = t.TRKNUM AND"
      " l.PISTOLET = t.PISTOLET AND l.GSMNAME = t.GSMNAME AND MOD(l.VIDOPL, 100) <> 5), 0)";
  // What it poured into the can, as the sales log books it.
  const std::string poured =
      "COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = t.SMNUM AND l.TRKNUM = t.TRKNUM AND"
      " l.PISTOLET = t.PISTOLET AND l.GSMNAME = t.GSMNAME AND MOD(l.VIDOPL, 100) = 5), 0)";
  const std::string before =
      "(SELECT b.%s FROM SMTRK b WHERE b.SMNUM = t.SMNUM - 1 AND b.TRKNUM = t.TRKNUM AND b.PISTOLET = t.PISTOLET)";
  auto prev = [&before](const char* column) {
    std::string s = before;
    s.replace(s.find("%s"), 2, column);
    return s;
  };
  struct TCase {
    const char* What;
    std::string Where;
  };
  const TCase cases[] = {
      {"what a nozzle gave out is its sales", "ABS(t.TRKSMENA - " + given + ") > 0.001"},
      {"what it poured into the can is the sales log's can lines", "ABS(COALESCE(t.TRKSMENAM, 0) - " + poured + ") > 0.001"},
      {"its counters move by that and the can",
       "ABS(t.TRKEND - t.TRKBEG - t.TRKSMENA - COALESCE(t.TRKSMENAM, 0)) > 0.001 OR"
       " ABS(t.ENDCOUNTER - t.BEGCOUNTER - t.TRKSMENA - COALESCE(t.TRKSMENAM, 0)) > 0.001 OR"
       " ABS(t.ENDELCOUNTER - t.BEGELCOUNTER - t.TRKSMENA - COALESCE(t.TRKSMENAM, 0)) > 0.001"},
      {"a shift's counters begin where the one before left them",
       "t.SMNUM > 1 AND (ABS(t.TRKBEG - " + prev("TRKEND") + ") > 0.001 OR ABS(t.BEGCOUNTER - " +
           prev("ENDCOUNTER") + ") > 0.001 OR ABS(t.BEGELCOUNTER - " + prev("ENDELCOUNTER") + ") > 0.001)"},
  };
  for (const TCase& c : cases) {
    const auto bad = Rows(*db, "SELECT t.SMNUM, t.TRKNUM, t.PISTOLET, t.TRKBEG, t.TRKEND, t.TRKSMENA, t.TRKSMENAM, " +
                                   given + " FROM SMTRK t WHERE (" + c.Where + ") AND t.SMNUM <= " +
                                   std::to_string(open) + " ORDER BY 1, 2, 3");
    EXPECT_TRUE(bad.empty()) << c.What << ":\n" << Shown(bad);
  }
  // The counters of a shift add up to what its nozzles gave out and the can.
  const auto totals = Rows(*db,
                           "SELECT t.SMNUM, SUM(t.TRKEND - t.TRKBEG), SUM(t.TRKSMENA) + SUM(COALESCE(t.TRKSMENAM, 0)),"
                           " (SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = t.SMNUM AND MOD(l.VIDOPL, 100) <> 5)"
                           " FROM SMTRK t WHERE t.SMNUM <= " + std::to_string(open) + " GROUP BY 1 ORDER BY 1");
  ASSERT_EQ(totals.size(), static_cast<std::size_t>(open));
  double can = 0;
  for (const auto& r : totals) {
    EXPECT_NEAR(figures::Amount(r[1]), figures::Amount(r[2]), 0.01) << "shift " << r[0];
    can += figures::Amount(r[2]) - figures::Amount(r[3]);
  }
  EXPECT_GT(can, 0) << "no litres went into the can";
  db->Close();
}

// The shift report's tanks (section 3), receipts (5) and pump-outs (12) of
// the last closed shifts one by one, of every closed shift at once and of
// the open one, as an accountant checks each tank's row against the
// receipts and pump-outs its page lists: the measured stock moves by what
// the tank took in and gave out as measured, the book ("расчетный") by the
// waybills of its receipts and what it gave out, so that the balance runs
// on by the receipts' gaps; the buffer tank shows its sales values only,
// its transfers in among the pump-out lines; the columns add up to the
// page's totals, masses as the money. Among the receipts, one of 0 l.
TEST_P(DemoBooks, EachTankRowAddsUpWithTheReceiptsAndPumpOutsOfItsPage) {
  const int last = GetParam().Shifts;
  {
    auto db = test::OpenEmbedded(Db());
    test::ExecSql(*db, {"INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, ENDTIME, PRIM, GSMNAME, SILONAME, PRIHOD, \"AUTO\", CARVOLTTN,"
                        " UDVES, FACT1, FACTPLOTN, CARNAME, \"OPERATOR\", COR) SELECT 900, s.SMNUM, g.BEGTIME + 0.3,"
                        " g.BEGTIME + 0.31, 'x', s.GSMNAME, s.SILONAME, 1, 1, 0, 0.745, 0, 0.745, 'Volvo', g.\"OPERATOR\", 0"
                        " FROM SMSILO s JOIN SMLOG g ON g.SMNUM = s.SMNUM WHERE s.SMNUM = " + std::to_string(last - 1) +
                            " AND s.SILONUM = 0",
                        "INSERT INTO PRXSILO (OPNUM, SILONUM, SILONAME, TYPEOPER, FACTL, FACTPLOTN) SELECT 900, 1, SILONAME, 0,"
                        " 0, 0.745 FROM PRX WHERE OPNUM = 900"});
    // In the same shift, 100 l moved back out of the buffer tank into
    // tank 3, beside the shift's transfer into it (in the demo's last
    // closed shifts), booked in both tanks' rows as the station books a
    // move: the buffer's outflow line, tank 3's receipt.
    const std::string sm = std::to_string(last - 1), buf = "'" + "Буферный резервуар"_cp + "'";
    test::ExecSql(*db, {"INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, ENDTIME, PRIM, GSMNAME, SILONAME, SILONUM, PRIHOD, \"AUTO\","
                        " CARVOLTTN, UDVES, FACT1, FACTPLOTN, \"OPERATOR\", COR) SELECT 901, g.SMNUM, g.BEGTIME + 0.32,"
                        " g.BEGTIME + 0.33, NULL, s.GSMNAME, s.SILONAME, 5, 1, 4, 100, s.UDVES, 100, s.UDVES, g.\"OPERATOR\", 0"
                        " FROM SMSILO s JOIN SMLOG g ON g.SMNUM = s.SMNUM WHERE s.SMNUM = " + sm + " AND s.SILONAME = " + buf,
                        "INSERT INTO PRXSILO (OPNUM, SILONUM, SILONAME, TYPEOPER, FACTL, FACTPLOTN) SELECT 901, 5, SILONAME, 1,"
                        " 100, FACTPLOTN FROM PRX WHERE OPNUM = 901",
                        "INSERT INTO PRXSILO (OPNUM, SILONUM, SILONAME, TYPEOPER, FACTL, FACTPLOTN) SELECT 901, 3, '" +
                            "Резервуар 3"_cp + "', 0, 100, FACTPLOTN FROM PRX WHERE OPNUM = 901",
                        "UPDATE SMSILO SET SILOPRX = SILOPRX + 100, SILOPRKG = SILOPRKG + 100 * UDVES, PRXFACT = PRXFACT + 100,"
                        " PRXFACTKG = PRXFACTKG + 100 * UDVES, PRIHOD = PRIHOD + 100, ENDVOLUME = ENDVOLUME + 100,"
                        " SILOENDL = SILOENDL + 100, SILOENDCALCL = SILOENDCALCL + 100 WHERE SMNUM = " + sm + " AND SILONUM = 2",
                        "UPDATE SMSILO SET RASHOD = RASHOD + 100, SILORASHL = SILORASHL + 100, ENDVOLUME = ENDVOLUME - 100,"
                        " SILOENDL = SILOENDL - 100, SILOENDCALCL = SILOENDCALCL - 100 WHERE SMNUM = " + sm + " AND SILONAME = " + buf,
                        // The shifts after it go on from there.
                        "UPDATE SMSILO SET BEGVOLUME = BEGVOLUME + IIF(SILONUM = 2, 100, -100), SILOBEGL = SILOBEGL +"
                        " IIF(SILONUM = 2, 100, -100), SILOBEGCALCL = SILOBEGCALCL + IIF(SILONUM = 2, 100, -100), ENDVOLUME ="
                        " ENDVOLUME + IIF(SILONUM = 2, 100, -100), SILOENDL = SILOENDL + IIF(SILONUM = 2, 100, -100),"
                        " SILOENDCALCL = SILOENDCALCL + IIF(SILONUM = 2, 100, -100) WHERE SMNUM > " + sm + " AND (SILONUM = 2"
                        " OR SILONAME = " + buf + ")",
                        "UPDATE SMSILO SET SILOENDCALCKG = SILOENDCALCL * UDVESEND, SILOBEGCALCKG = SILOBEGCALCL * UDVESBEG"
                        " WHERE SMNUM >= " + sm,
                        "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, LITRE, KG, SUMMA, REVSUMMA, CHECKTYPE) SELECT SMNUM,"
                        " SILONUM, GSMNAME, -1, 100, 100 * UDVES, 0, 0, 6 FROM SMSILO WHERE SMNUM = " + sm + " AND SILONAME = " + buf});
    db->Close();
  }
  auto db = test::OpenEmbedded(Db());
  std::map<std::string, int> tankOf;  // tank name -> its number on the page
  for (const auto& r : Rows(*db, "SELECT DISTINCT SILONAME, SILONUM + 1 FROM SMSILO"))
    tankOf[Utf8ToCp1251(r[0])] = static_cast<int>(Num(r[1]));
  const int buffer = static_cast<int>(One(*db, "SELECT MAX(SILONUM) + 1 FROM SMSILO WHERE ISBUFFER = 1"));
  ASSERT_EQ(tankOf["Буферный резервуар"_cp], buffer);
  std::vector<std::pair<std::string, std::string>> reports;
  for (int s = std::max(1, last - 6); s <= last; ++s)
    reports.emplace_back("shift " + std::to_string(s), std::to_string(s) + ", " + std::to_string(s));
  reports.emplace_back("every closed shift", "1, " + std::to_string(last));
  reports.emplace_back("the open shift", "-1, -1");
  // What left the tanks by the journal's out lines (and pump-outs without a
  // tank line) in each report's shifts, in all and from the buffer tank
  // (which shows no stock of its own on the tank table).
  std::map<std::string, std::pair<double, double>> leftBy;
  for (const auto& [what, range] : reports) {
    const std::string shifts = range == "-1, -1" ? "(p.SMNUM = 0 OR p.SMNUM > " + std::to_string(last) + ")"
                                                 : "p.SMNUM BETWEEN " + range.substr(0, range.find(',')) + " AND " +
                                                       range.substr(range.find(',') + 2);
    const std::string lines = " FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE " + shifts +
                              " AND COALESCE(p.COR, 0) = 0 AND (ps.TYPEOPER = 1 OR ps.OPNUM IS NULL AND p.PRIHOD = 0)";
    leftBy[what] = {One(*db, "SELECT COALESCE(SUM(COALESCE(ps.FACTL, p.FACT1)), 0)" + lines),
                    One(*db, "SELECT COALESCE(SUM(ps.FACTL), 0)" + lines + " AND ps.SILONUM = " + std::to_string(buffer))};
  }
  db->Close();  // sheetmill-run opens it with an engine of its own
  // The sections asked: tanks, receipts and pump-outs, with their built-in templates.
  const std::string sections = "[3, 3, \"\", 3, 103, \"Информация о резервуарах.html\", 5, 5, \"\", 5, 105,"_utf8
                               " \"Расшифровка поступления топлива.html\", 12, 12, \"SmenaSink.frm\", 12, 112,"_utf8
                               " \"Расшифровка откачки топлива.html\", 10, 10, \"Smena2_1.FRM\", 10, 110,"_utf8
                               " \"Финансовый отчет нестандартный.html\"]"_utf8;
  bool zeroReceipt = false, bufferIn = false, bufferOut = false, onlyPumpedOut = false;
  for (const auto& [what, range] : reports) {
    SCOPED_TRACE(what);
    const auto rows = figures::HtmlRows(Page(45, "[" + range + ", " + sections + ", 3, 0, \"C:\\\\KORU\\\\DB\\\\\", false]"));
    // Each tank's receipts and pump-outs: by waybill, as measured, waybill mass.
    struct TLines {
      double Doc = 0, Fact = 0, DocKg = 0;
    };
    std::map<int, TLines> in, out;
    std::vector<std::vector<std::string>> tanks, section10;
    std::vector<std::string> total;
    int section = 0;  // 1 receipts, 2 pump-outs
    // Each section's lines: by waybill once an operation (on its first
    // line), as measured on every line; and the totals it prints.
    struct TSums {
      std::set<std::string> Ops;
      double Doc = 0, Fact = 0, DocKg = 0, FactKg = 0;
      std::vector<std::string> Printed;
    } sums[3];
    for (const auto& row : rows) {
      const std::string first = row.empty() ? std::string() : figures::Trimmed(row[0]);
      if (first == "Бензовоз"_cp) {
        ++section;
        // Which figure is which: by waybill and as measured, both named.
        ASSERT_EQ(row.size(), 11u);
        EXPECT_EQ(figures::Trimmed(row[5]), "Объем по ТТН, л"_cp);
        EXPECT_EQ(figures::Trimmed(row[6]), "Объем фактически, л"_cp);
        EXPECT_EQ(figures::Trimmed(row[9]), "Масса фактически, кг"_cp);
        continue;
      }
      if (section == 0 && row.size() == 25 && figures::HasDigit(first)) tanks.push_back(row);
      // Section 10's tank rows: those with the tank's number (its first nozzle's row).
      if (row.size() == 20 && figures::HasDigit(row[14])) section10.push_back(row);
      if (section == 0 && first == "Итого:"_cp) total = row;
      if (section > 0 && first == "Итого:"_cp && row.size() == 7) sums[section].Printed = row;
      if (section == 0 || row.size() != 11 || figures::Trimmed(row[2]).empty() || figures::Trimmed(row[1]) == "Итого:"_cp)
        continue;
      TSums& all = sums[section];
      if (all.Ops.insert(figures::Trimmed(row[3])).second) {
        all.Doc += figures::Amount(row[5]);
        all.DocKg += figures::Amount(row[8]);
      }
      all.Fact += figures::Amount(row[6]);
      all.FactKg += figures::Amount(row[9]);
      ASSERT_TRUE(tankOf.count(figures::Trimmed(row[2]))) << Cp1251ToUtf8(row[2]);
      TLines& l = (section == 1 ? in : out)[tankOf[figures::Trimmed(row[2])]];
      l.Doc += figures::Amount(row[5]);
      l.Fact += figures::Amount(row[6]);
      l.DocKg += figures::Amount(row[8]);
      if (section == 1 && figures::Trimmed(row[3]) == "900") zeroReceipt = figures::Amount(row[6]) == 0;
    }
    ASSERT_EQ(section, 2);
    ASSERT_EQ(tanks.size(), 5u);
    ASSERT_EQ(total.size(), 12u);
    // Each section's totals: volumes and masses, by waybill and as measured.
    for (int k = 1; k <= 2; ++k) {
      const TSums& t = sums[k];
      ASSERT_EQ(t.Printed.size(), 7u) << "section " << k;
      EXPECT_NEAR(figures::Amount(t.Printed[1]), t.Doc, 0.005) << "section " << k;
      EXPECT_NEAR(figures::Amount(t.Printed[2]), t.Fact, 0.005) << "section " << k;
      // The masses printed to 0,01 a line, the total of the unrounded ones.
      const double half = std::max(0.01, 0.0051 * static_cast<double>(t.Ops.size()));
      EXPECT_NEAR(figures::Amount(t.Printed[4]), t.DocKg, half) << "section " << k;
      EXPECT_NEAR(figures::Amount(t.Printed[5]), t.FactKg, 0.0051 * static_cast<double>(rows.size())) << "section " << k;
    }
    // The pump-out breakdown lists what left the tanks once: its measured
    // total is what the journal's out lines took.
    EXPECT_NEAR(figures::Amount(sums[2].Printed[2]), leftBy[what].first, 0.005);
    // Section 10's tank rows: book begin - outflow by tank + receipts = book
    // end, the buffer tank's too (its receipts are the transfers into it).
    ASSERT_EQ(section10.size(), 5u);
    for (const auto& r : section10) {
      SCOPED_TRACE("section 10, tank " + figures::Trimmed(r[14]));
      EXPECT_NEAR(figures::Amount(r[1]) - figures::Amount(r[8]) + figures::Amount(r[2]), figures::Amount(r[18]), 1.5);
    }
    // The tank row's cells: number, grade, begin measured (l, kg) and book,
    // receipts (l, kg), sales cash, non-cash and all (l, money each), the
    // gauges (5), end measured and book, balance (l, kg).
    enum { S, Gsm, BOL, BOK, BOR, BOKc, PL, PK, RNL, RNR, RBL, RBR, IRL, IRR, EOL = 19, EOK, EOR, EOKc, BL, BLK };
    double sum[25] = {};
    double lost = 0;  // what the tank rows lost otherwise than sold
    for (const auto& t : tanks) {
      const int n = static_cast<int>(figures::Amount(t[S]));
      const auto a = [&t](int c) { return figures::Amount(t[static_cast<std::size_t>(c)]); };
      SCOPED_TRACE("tank " + std::to_string(n));
      EXPECT_NEAR(a(IRL), a(RNL) + a(RBL), 1.0);
      EXPECT_NEAR(a(IRR), a(RNR) + a(RBR), 0.011);
      for (int c : {RNL, RNR, RBL, RBR, IRL, IRR}) sum[c] += a(c);
      if (n == buffer) {
        // Its number, grade and sales values; no stock of its own on the page.
        for (int c : {BOL, BOR, PL, EOL, EOR, BL}) EXPECT_EQ(figures::Trimmed(t[static_cast<std::size_t>(c)]), "") << c;
        EXPECT_EQ(figures::Trimmed(t[IRL]), "0");
        // The transfers into it among the receipt lines, those out of it
        // among the pump-out lines.
        EXPECT_NEAR(out[n].Fact, leftBy[what].second, 0.005);
        bufferIn = bufferIn || in[n].Fact > 0;
        bufferOut = bufferOut || out[n].Fact > 0;
        lost += out[n].Fact;
        continue;
      }
      lost += a(BOL) + in[n].Fact - a(IRL) - a(EOL);
      for (int c : {PL, PK, BL, BLK}) sum[c] += a(c);
      onlyPumpedOut = onlyPumpedOut || (figures::Trimmed(t[IRL]) == "0" && out[n].Fact > 0);
      // Measured: begin, its receipts as measured, sold, pumped out and moved.
      EXPECT_NEAR(a(BOL) + in[n].Fact - a(IRL) - out[n].Fact, a(EOL), 2.0);
      // The book: its receipts by waybill, which the row shows as received.
      EXPECT_NEAR(a(PL), in[n].Doc, 0.51);
      EXPECT_NEAR(a(PK), in[n].DocKg, 1.0);
      EXPECT_NEAR(a(BOR) + a(PL) - a(IRL) - out[n].Fact, a(EOR), 2.0);
      // The balance runs on: what it was at the begin, and the receipts' gaps.
      EXPECT_NEAR(a(BL), a(EOL) - a(EOR), 1.0);
      EXPECT_NEAR(a(BL) - (a(BOL) - a(BOR)), in[n].Fact - in[n].Doc, 2.0);
    }
    // The totals row: receipts, sales and balance, litres, masses and
    // money; the rows' whole litres and kilograms each rounded on their own.
    const struct {
      int Cell;
      std::size_t At;
      double Within;
    } totals[] = {{PL, 1, 3}, {PK, 2, 3}, {RNL, 3, 3}, {RNR, 4, 0.05}, {RBL, 5, 3}, {RBR, 6, 0.05},
                  {IRL, 7, 3}, {IRR, 8, 0.05}, {BL, 10, 3}, {BLK, 11, 3}};
    for (const auto& c : totals) EXPECT_NEAR(figures::Amount(total[c.At]), sum[c.Cell], c.Within) << "column " << c.At;
    // The pump-out breakdown's measured total is what the tank rows lost
    // (their whole litres each rounded on their own).
    EXPECT_NEAR(figures::Amount(sums[2].Printed[2]), lost, 2.0 * static_cast<double>(tanks.size()));
  }
  EXPECT_TRUE(zeroReceipt) << "the receipt of 0 l is listed";
  EXPECT_TRUE(bufferIn) << "the buffer tank's transfers in are listed";
  EXPECT_TRUE(bufferOut) << "the transfer out of the buffer tank is listed";
  if (GetParam().Sales < GetParam().Shifts) {
    EXPECT_TRUE(onlyPumpedOut) << "a tank that sold nothing and gave fuel out by pump-outs and transfers";
  }
}

// The coupon movement report of the last closed shift, of the shifts since
// a coupon was first used again and of every closed shift: each coupon's
// closing litres and money are its issue less its uses up to the period's
// end, as the coupon tables have them, and so is the total. One coupon is
// used in two shifts: a later coupon fuelling of its fuel took what an
// earlier one left on it.
TEST_P(DemoBooks, CouponBalancesAreTheCouponTablesOwn) {
  const int last = GetParam().Shifts;
  auto db = test::OpenEmbedded(Db());
  // A late coupon fuelling of the closed shifts and an older coupon of its
  // fuel, used in an earlier shift, with enough left on it.
  // Each use: its sale, coupon, fuel, litres, the litres its coupon has left, its shift.
  const auto uses = Rows(*db, "SELECT g.INDEXSALE, g.ID, c.GSM, g.USELITRE, c.LITRE - c.USELITRE, l.SMNUM FROM COUPONLOG g"
                              " JOIN COUPONLIST c ON c.ID = g.ID AND c.VIDOPL = g.VIDOPL JOIN LOGTRAN l ON"
                              " l.INDEXSALE = g.INDEXSALE WHERE l.SMNUM <= " + std::to_string(last) + " ORDER BY 1 DESC");
  std::vector<std::vector<std::string>> pair;
  for (std::size_t b = 0; b < uses.size() && pair.empty(); ++b)
    for (std::size_t a = b + 1; a < uses.size() && pair.empty(); ++a)
      if (uses[a][2] == uses[b][2] && Num(uses[a][5]) < Num(uses[b][5]) && Num(uses[a][4]) >= Num(uses[b][3]))
        pair.push_back({uses[b][0], uses[a][1], uses[b][1], uses[a][5]});
  int since = last;
  if (!pair.empty()) {
    const std::string sale = pair[0][0], to = pair[0][1], from = pair[0][2];
    since = static_cast<int>(Num(pair[0][3]));
    test::ExecSql(*db, {"UPDATE COUPONLIST a SET USELITRE = USELITRE + (SELECT g.USELITRE FROM COUPONLOG g WHERE g.INDEXSALE = " +
                            sale + "), USESUMMA = USESUMMA + (SELECT g.USESUMMA FROM COUPONLOG g WHERE g.INDEXSALE = " + sale +
                            ") WHERE a.ID = '" + to + "'",
                        "UPDATE COUPONLIST SET USELITRE = 0, USESUMMA = 0 WHERE ID = '" + from + "'",
                        "UPDATE COUPONLOG SET ID = '" + to + "' WHERE INDEXSALE = " + sale,
                        "UPDATE LOGTRAN SET POKUPATEL = '" + "Талон №"_cp + to + "' WHERE INDEXSALE = " + sale});
  } else {
    EXPECT_LT(GetParam().Sales, 100) << "the demo has coupons used in two shifts";
  }
  EXPECT_GE(One(*db, "SELECT COUNT(*) FROM COUPONLIST"), 1);
  // Each coupon's litres and money left at the end of a shift: its issue less its uses up to then.
  std::map<int, std::map<std::string, std::pair<double, double>>> left;
  for (int to : {last}) {
    const std::string end = "(SELECT ENDTIME FROM SMLOG WHERE SMNUM = " + std::to_string(to) + ")";
    for (const auto& r : Rows(*db, "SELECT c.ID, c.LITRE - COALESCE((SELECT SUM(g.USELITRE) FROM COUPONLOG g WHERE g.ID = c.ID"
                                   " AND g.VIDOPL = c.VIDOPL AND g.USEDATE <= " + end + "), 0), c.SUMMA -"
                                   " COALESCE((SELECT SUM(g.USESUMMA) FROM COUPONLOG g WHERE g.ID = c.ID AND g.VIDOPL ="
                                   " c.VIDOPL AND g.USEDATE <= " + end + "), 0) FROM COUPONLIST c WHERE c.CDATE <= " + end))
      left[to][Utf8ToCp1251(r[0])] = {Num(r[1]), Num(r[2])};
  }
  db->Close();  // sheetmill-run opens it with an engine of its own
  const std::vector<std::pair<int, int>> ranges = {{last, last}, {since, last}, {1, last}};
  for (const auto& [from, to] : ranges) {
    SCOPED_TRACE(std::to_string(from) + " - " + std::to_string(to));
    auto& balance = left[to];
    double litres = 0, money = 0;
    for (const auto& [id, b] : balance) litres += b.first, money += b.second;
    int listed = 0;
    bool totals = false;
    for (const auto& row : figures::HtmlRows(Page(35, "[26, " + std::to_string(from) + ", " + std::to_string(to) + "]"))) {
      if (row.size() == 9 && figures::Trimmed(row[0]) == "Итого:"_cp) {
        EXPECT_NEAR(figures::Amount(row[7]), litres, 0.005);
        EXPECT_NEAR(figures::Amount(row[8]), money, 0.005);
        EXPECT_NEAR(figures::Amount(row[1]) + figures::Amount(row[3]) - figures::Amount(row[5]), figures::Amount(row[7]), 0.005);
        EXPECT_NEAR(figures::Amount(row[2]) + figures::Amount(row[4]) - figures::Amount(row[6]), figures::Amount(row[8]), 0.005);
        totals = true;
        continue;
      }
      if (row.size() != 11 || !figures::HasDigit(row[0])) continue;
      const std::string id = figures::Trimmed(row[2]);
      ASSERT_TRUE(balance.count(id)) << id;
      EXPECT_NEAR(figures::Amount(row[9]), balance[id].first, 0.005) << id;
      EXPECT_NEAR(figures::Amount(row[10]), balance[id].second, 0.005) << id;
      ++listed;
    }
    EXPECT_TRUE(totals);
    EXPECT_GE(listed, 1);
  }
}

// The measuring can's pours sit among their shift's sales, in number and in
// time (a shift that sold nothing has its pours within its hours); and each
// sale's counterparty is one on every page: the keeper report's
// "Контрагент" and "Грузоперевозчик" of a sale from the keeper's stock are
// the buyer the statement reports name (its IDCNT), a sale with no
// counterparty naming none in either.
TEST_P(DemoBooks, CanPoursSitAmongTheSalesAndEachSaleHasOneCounterparty) {
  auto db = test::OpenEmbedded(Db());
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM LOGTRAN a JOIN LOGTRAN b ON b.INDEXSALE = a.INDEXSALE + 1 WHERE"
                     " b.SMNUM < a.SMNUM OR b.DATA < a.DATA"), 0) << "numbers that do not run with shifts and times";
  EXPECT_EQ(One(*db, "SELECT MAX(INDEXSALE) - COUNT(*) FROM LOGTRAN"), 0) << "a number missing";
  const std::string pours = "FROM LOGTRAN l JOIN SMLOG g ON g.SMNUM = l.SMNUM WHERE l.VIDOPL = 5";
  const std::string sold = "EXISTS (SELECT 1 FROM LOGTRAN s WHERE s.SMNUM = l.SMNUM AND s.VIDOPL <> 5)";
  EXPECT_GE(One(*db, "SELECT COUNT(*) " + pours), 1.0 * GetParam().Shifts);
  const auto outside = Rows(*db, "SELECT l.INDEXSALE, l.SMNUM, l.DATA " + pours + " AND (l.DATA NOT BETWEEN g.BEGTIME AND"
                                 " g.ENDTIME OR l.INDEXSALE NOT BETWEEN g.INDEXSALE_BEG AND g.INDEXSALE_END OR " + sold +
                                 " AND NOT EXISTS (SELECT 1 FROM LOGTRAN s WHERE s.SMNUM = l.SMNUM AND s.VIDOPL <> 5 AND"
                                 " s.INDEXSALE < l.INDEXSALE AND s.DATA < l.DATA))");
  EXPECT_TRUE(outside.empty()) << "pours outside their shift's sales:\n" << Shown(outside);
  if (GetParam().Sales < GetParam().Shifts) {
    EXPECT_GE(One(*db, "SELECT COUNT(DISTINCT l.SMNUM) " + pours + " AND NOT " + sold), 1) << "a shift with only can pours";
  } else {
    EXPECT_GE(One(*db, "SELECT COUNT(*) " + pours + " AND EXISTS (SELECT 1 FROM LOGTRAN s WHERE s.SMNUM = l.SMNUM AND"
                       " s.VIDOPL <> 5 AND s.INDEXSALE > l.INDEXSALE)"), 1) << "pours before some of their shift's sales";
  }
  // The keeper's sales and their buyers; the last of them loses its counterparty.
  const auto keeper = Rows(*db, "SELECT CAST(MIN(l.DATA) - CAST('1899-12-30' AS TIMESTAMP) AS DOUBLE PRECISION) - 1,"
                                " CAST(MAX(l.DATA) - CAST('1899-12-30' AS TIMESTAMP) AS DOUBLE PRECISION) + 1, COUNT(*),"
                                " MAX(l.INDEXSALE) FROM LOGTRAN l WHERE l.KEEPER_ID = 6");
  if (Num(keeper[0][2]) < 2) {
    EXPECT_LT(GetParam().Sales, 100) << "the demo sells from the keeper's stock";
    return;
  }
  std::set<std::string> buyers;
  for (const auto& r : Rows(*db, "SELECT DISTINCT c.NAME FROM LOGTRAN l JOIN CONTRAGENT c ON c.CONTR_ID = CAST(l.IDCNT AS"
                                 " INTEGER) WHERE l.KEEPER_ID = 6 AND l.INDEXSALE < " + keeper[0][3]))
    buyers.insert(Utf8ToCp1251(r[0]));
  ASSERT_FALSE(buyers.empty());
  test::ExecSql(*db, {"UPDATE LOGTRAN SET IDCNT = NULL, ID2CNT = NULL WHERE INDEXSALE = " + keeper[0][3]});
  db->Close();
  char period[96];
  std::snprintf(period, sizeof period, "%.6f, %.6f", Num(keeper[0][0]), Num(keeper[0][1]));
  int issues = 0, none = 0;
  bool issuing = false;
  for (const auto& row : figures::HtmlRows(Page(35, "[15, 6, " + std::string(period) + "]"))) {
    if (row.size() < 9) continue;
    const std::string what = figures::Trimmed(row[0]);
    if (what.find("Итого приход"_cp) != std::string::npos) issuing = true;
    if (what.find("Итого расход"_cp) != std::string::npos) issuing = false;
    if (!issuing || what.find("Итого"_cp) != std::string::npos) continue;
    ++issues;
    EXPECT_EQ(what, figures::Trimmed(row[2])) << "the sale's counterparty and its carrier";
    if (what.empty()) ++none;
    else EXPECT_TRUE(buyers.count(what)) << Cp1251ToUtf8(what);
  }
  EXPECT_EQ(issues, static_cast<int>(Num(keeper[0][2])));
  EXPECT_EQ(none, 1) << "the sale with no counterparty";
}

INSTANTIATE_TEST_SUITE_P(Stations, DemoBooks, ::testing::ValuesIn(kStations),
                         [](const auto& info) { return std::string(info.param.Shifts == 120 ? "Demo" : "FewSales"); });

// The demo's financial table, made for the station's pay-type list as the
// demo makes it, in the shift report of a closed shift, of every closed
// shift at once and of the open one: in each fuel's row and in the totals
// row, the pay-type columns add up to the cash, non-cash and overall
// totals, in transactions, litres and money; the measuring can's column
// counts in none of them (its pours are no sales and have no check).
class DemoFinancialTable : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::TFixtureOptions o;
    o.Seed = 1;
    o.Shifts = 120;
    o.LogTranRows = 6000;
    o.Until = kMoment;
    for (const char* d : {"DB", "LogFiles", "FORMS/WEBREP", "INI"}) test::MakeDirs(root_ / d);
    fixture::CreateFixtureDb(root_ / "DB/VELKMOVRA.FDB", o);
    fs::copy_file(test::SourceDir() + "/standins/host/HostValues.set", root_ / "HostValues.set");
  }
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {test::BinaryDir() + "/bin/" + args[0]};
    all.insert(all.end(), args.begin() + 1, args.end());
    const int rc = test::RunProgram({all, root_ / "stdout.txt", root_ / "stderr.txt", {"KORU_ROOT=" + root_.path()}});
    err_ = test::ReadFile(root_ / "stderr.txt");
    return rc;
  }
  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  std::string err_;
};

TEST_F(DemoFinancialTable, ItsColumnsAddUpToItsTotals) {
  const std::string name = "Финансовый отчет.html"_utf8;
  const std::string table = root_ / ("FORMS/WEBREP/" + name);
  ASSERT_EQ(Run({"finrep-table", root_ / "HostValues.set", table}), 0) << err_;
  const std::string text = test::ReadFile(table);
  const auto desc = ReadFinTableDesc(text, "table");
  ASSERT_TRUE(desc.has_value());
  // Every pay type the station's list has is a column that is shown; the
  // built-in columns stay as they were.
  for (int code : {0, 1, 104, 9, 2, 5, 8}) {
    bool shown = false;
    for (const TFinColumnGroup& g : desc->Groups) shown = shown || (g.VidOpl == code && g.Enabled);
    EXPECT_TRUE(shown) << code;
  }
  ASSERT_EQ(desc->Groups.size(), 11u);
  ASSERT_TRUE(desc->ShowItogNal && desc->ShowItogBN && desc->ShowItogAll && desc->ShowItog);
  // Every column shown has its mass, the one the editor added too, so that
  // the masses add up to their totals like the money.
  for (const TFinColumnGroup& g : desc->Groups)
    if (g.Enabled) { EXPECT_TRUE(g.VisKolvo && g.VisVolume && g.VisMassa && g.VisSumma) << g.VidOpl; }

  const std::vector<std::pair<std::string, std::string>> reports = {
      {"shift 120", "120, 120"}, {"every closed shift", "1, 120"}, {"the open shift", "-1, -1"}};
  for (const auto& [what, range] : reports) {
    SCOPED_TRACE(what);
    const std::string html = root_ / "out.html";
    ASSERT_EQ(Run({"sheetmill-run", root_ / "HostValues.set", "45",
                   "[" + range + ", [4, 4, \"Smena3.FRM\", 4, 104, \"" + name + "\"], -1, 0, \"\", false]",
                   root_ / "out.txt", html}),
              0)
        << err_;
    // The table's rows: a fuel's, or the totals row; each pay-type group's
    // cells in the description's order (those shown), then the cash,
    // non-cash and overall totals (transactions, litres, kilograms, money).
    int checked = 0;
    for (const std::vector<std::string>& row : figures::HtmlRows(test::ReadFile(html))) {
      const bool totals = !row.empty() && figures::Trimmed(row[0]) == "Итого:"_cp;
      const bool fuel = row.size() > 2 && (figures::Trimmed(row[0]).rfind("АИ-"_cp, 0) == 0 || figures::Trimmed(row[0]) == "ДТ"_cp);
      if (!totals && !fuel) continue;
      std::size_t at = totals ? 1 : 2;
      double count[2] = {0, 0}, litres[2] = {0, 0}, mass[2] = {0, 0}, money[2] = {0, 0};  // [0] cash, [1] non-cash
      int masses[2] = {0, 0};  // the mass cells of each side
      for (const TFinColumnGroup& g : desc->Groups) {
        if (!g.Enabled) continue;
        // The station's only cash pay type, the can's (in neither), the non-cash ones.
        const int side = g.VidOpl == 0 ? 0 : g.VidOpl % 100 == 5 ? -1 : 1;
        auto take = [&](bool shown, double* sum) {
          if (!shown) return;
          ASSERT_LT(at, row.size());
          if (sum && side >= 0) sum[side] += figures::Amount(row[at]);
          ++at;
        };
        take(g.VisKolvo, count);
        take(g.VisVolume, litres);
        take(g.VisMassa, mass);
        if (side >= 0) masses[side] += g.VisMassa ? 1 : 0;
        take(g.VisSumma, money);
      }
      ASSERT_EQ(row.size(), at + 12) << figures::Trimmed(row[0]);
      const double* parts[4] = {count, litres, mass, money};
      const std::size_t cell[4] = {0, 1, 2, 3};
      const char* measure[4] = {"transactions", "litres", "kilograms", "money"};
      // Each mass printed is its own sum of the lines' masses rounded to
      // 0,01 (a total of the totals row one such sum a fuel): the printed
      // parts and their printed total differ by at most half a hundredth
      // each.
      const double half = 0.0051 * (totals ? checked : 1);
      for (int m = 0; m < 4; ++m) {
        const double nal = figures::Amount(row[at + cell[m]]), bn = figures::Amount(row[at + 4 + cell[m]]);
        const double all = figures::Amount(row[at + 8 + cell[m]]);
        const bool kg = parts[m] == mass;
        EXPECT_NEAR(parts[m][0], nal, kg ? half * (masses[0] + 1) : 0.005) << measure[m] << " cash, " << Cp1251ToUtf8(row[0]);
        EXPECT_NEAR(parts[m][1], bn, kg ? half * (masses[1] + 1) : 0.005) << measure[m] << " non-cash, " << Cp1251ToUtf8(row[0]);
        EXPECT_NEAR(nal + bn, all, kg ? half * 3 : 0.005) << measure[m] << " overall, " << Cp1251ToUtf8(row[0]);
      }
      ++checked;
    }
    EXPECT_EQ(checked, 5) << "four fuels and the totals";
  }
}

// The measuring can's litres as every page of the demo's shift report
// gives them, of the last closed shifts one by one, of every closed shift
// at once and of the open one: the financial table's "Мерник" column (each
// fuel's and the total) and section 10's "Мерн." (each fuel's tanks and
// the total) are the dispenser table's can total and the counters' can
// figures (SMTRK); and in every shift the counters' can is what the sales
// log books on the can's pay type.
TEST_F(DemoFinancialTable, TheCanFiguresOfItsPagesAgree) {
  const std::string name = "Финансовый отчет.html"_utf8;
  ASSERT_EQ(Run({"finrep-table", root_ / "HostValues.set", root_ / ("FORMS/WEBREP/" + name)}), 0) << err_;
  const auto desc = ReadFinTableDesc(test::ReadFile(root_ / ("FORMS/WEBREP/" + name)), "table");
  ASSERT_TRUE(desc.has_value());
  // The can's litres of each shift and fuel by the counters, and the shifts whose counters and log differ.
  std::map<int, std::map<std::string, double>> byCounters;
  std::vector<std::vector<std::string>> differ;
  {
    auto db = test::OpenEmbedded(root_ / "DB/VELKMOVRA.FDB");
    for (const auto& r : Rows(*db, "SELECT SMNUM, GSMNAME, SUM(TRKSMENAM) FROM SMTRK GROUP BY 1, 2"))
      byCounters[static_cast<int>(Num(r[0]))][Utf8ToCp1251(r[1])] = Num(r[2]);
    differ = Rows(*db, "SELECT g.SMNUM, (SELECT SUM(t.TRKSMENAM) FROM SMTRK t WHERE t.SMNUM = g.SMNUM),"
                       " (SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = g.SMNUM AND MOD(l.VIDOPL, 100) = 5)"
                       " FROM SMLOG g WHERE ABS(COALESCE((SELECT SUM(t.TRKSMENAM) FROM SMTRK t WHERE t.SMNUM = g.SMNUM), 0) -"
                       " COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = g.SMNUM AND MOD(l.VIDOPL, 100) = 5),"
                       " 0)) > 0.0001 OR NOT EXISTS (SELECT 1 FROM SMTRK t WHERE t.SMNUM = g.SMNUM AND t.TRKSMENAM > 0)");
    db->Close();
  }
  EXPECT_EQ(byCounters.size(), 120u);
  EXPECT_TRUE(differ.empty()) << "shifts whose can the sales log books otherwise:\n" << Shown(differ);
  const std::vector<std::tuple<std::string, int, int>> reports = {
      {"shift 118", 118, 118}, {"shift 119", 119, 119}, {"shift 120", 120, 120}, {"every closed shift", 1, 120}, {"the open shift", -1, -1}};
  const std::string sections = "[2, 2, \"Smena1.FRM\", 2, 102, \"Информация о ТРК.html\", 4, 4, \"Smena3.FRM\", 4, 104, \""_utf8 +
                               name + "\", 10, 10, \"Smena2_1.FRM\", 10, 110, \"Финансовый отчет нестандартный.html\"]"_utf8;
  for (const auto& [what, from, to] : reports) {
    SCOPED_TRACE(what);
    std::map<std::string, double> expected;  // by fuel; "" the total
    for (int s = std::max(from, 1); s <= to; ++s)
      for (const auto& [fuel, litres] : byCounters[s]) expected[fuel] += litres, expected[""] += litres;
    const std::string html = root_ / "out.html";
    ASSERT_EQ(Run({"sheetmill-run", root_ / "HostValues.set", "45",
                   "[" + std::to_string(from) + ", " + std::to_string(to) + ", " + sections + ", -1, 0, \"\", false]",
                   root_ / "out.txt", html}),
              0)
        << err_;
    // Where the can's litres stand in a row of the financial table: after the groups before its own.
    std::size_t canAt = 0;
    for (const TFinColumnGroup& g : desc->Groups) {
      if (!g.Enabled) continue;
      if (g.VidOpl == 5) {
        ASSERT_TRUE(g.VisVolume);
        canAt += g.VisKolvo ? 1 : 0;
        break;
      }
      canAt += (g.VisKolvo ? 1 : 0) + (g.VisVolume ? 1 : 0) + (g.VisMassa ? 1 : 0) + (g.VisSumma ? 1 : 0);
    }
    std::map<std::string, double> financial, section10;  // by fuel; "" the total
    double dispensers = -1;
    for (const std::vector<std::string>& row : figures::HtmlRows(test::ReadFile(html))) {
      if (row.empty()) continue;
      const std::string first = figures::Trimmed(row[0]);
      const bool total = first == "Итого:"_cp;
      const bool fuel = first.rfind("АИ-"_cp, 0) == 0 || first == "ДТ"_cp;
      if (total && row.size() == 4) dispensers = figures::Amount(row[3]);  // the dispenser table's
      if ((total || fuel) && row.size() > 20)  // the financial table's, the widest
        financial[total ? "" : first] += figures::Amount(row.at((total ? 1 : 2) + canAt));
      if ((total || fuel) && row.size() == 20) section10[total ? "" : first] += figures::Amount(row[9]);
    }
    EXPECT_NEAR(dispensers, expected[""], 0.0005) << "the dispenser table's can total";
    ASSERT_EQ(financial.size(), 5u) << "four fuels and the total of the financial table";
    ASSERT_EQ(section10.size(), 5u) << "four fuels and the total of section 10";
    for (const auto& [fuel, litres] : financial) {
      EXPECT_NEAR(litres, expected[fuel], 0.005) << "the financial table's can, " << Cp1251ToUtf8(fuel);
      EXPECT_NEAR(section10[fuel], expected[fuel], 0.0005) << "section 10's can, " << Cp1251ToUtf8(fuel);
    }
    if (from > 0) {
      EXPECT_GT(expected[""], 0) << "the can had pours";
    }
  }
}

// Nothing of the demo's station or office is dated after its moment: every
// date-time column of every table.
TEST(DemoMoment, NoRecordAfterTheMoment) {
  test::ScopedBasekitSettings embedded(0);
  fixture::TFixtureOptions o;
  o.Seed = 1;
  o.Shifts = 120;
  o.LogTranRows = 6000;
  o.Until = kMoment;
  const std::string station = test::ScratchDbPath("demo-moment-station"), office = test::ScratchDbPath("demo-moment-office");
  fixture::CreateFixtureDb(station, o);
  o.Kind = fixture::TFixtureKind::Office;
  o.StationPaths = {"C:\\KORU\\DB\\"};
  fixture::CreateFixtureDb(office, o);
  for (const std::string& path : {station, office}) {
    auto db = test::OpenEmbedded(path);
    const auto columns = Rows(*db,
                              "SELECT TRIM(rf.RDB$RELATION_NAME), TRIM(rf.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS rf JOIN"
                              " RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE JOIN RDB$RELATIONS r ON"
                              " r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME WHERE f.RDB$FIELD_TYPE = 35 AND"
                              " COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2");
    ASSERT_GT(columns.size(), 10u) << path;
    for (const auto& c : columns) {
      const auto later = Rows(*db, "SELECT COUNT(*), MAX(\"" + c[1] + "\") FROM \"" + c[0] + "\" WHERE \"" + c[1] +
                                       "\" > '" + Cp1251ToUtf8(FormatDateTime("yyyy-mm-dd hh:nn:ss", kMoment)) + "'");
      EXPECT_EQ(later.at(0).at(0), "0") << c[0] << "." << c[1] << " up to " << later.at(0).at(1);
    }
    db->Close();
  }
}

}  // namespace

namespace {

// finrep-table refuses what it cannot make a table from, or write to, with
// the reason, and leaves nothing behind.
TEST(FinRepTableProgram, BadInputIsRefusedAndNothingWritten) {
  test::TempDir dir;
  const std::string good = test::SourceDir() + "/standins/host/HostValues.set";
  test::WriteFile(dir / "nopay.set", "[Values]\r\n46=i:0\r\n");
  fs::create_symlink(dir / "elsewhere.html", dir / "link.html");
  struct TCase {
    const char* What;
    std::vector<std::string> Args;
    int Exit;
    std::string Says, Out;
  };
  const TCase cases[] = {
      {"no output named", {good}, 2, "usage: finrep-table", ""},
      {"a host values file that is not there", {dir / "none.set", dir / "out.html"}, 1, "none.set", dir / "out.html"},
      {"host values without pay types", {dir / "nopay.set", dir / "out.html"}, 1, "no pay type", dir / "out.html"},
      {"an output folder that is not there", {good, dir / "no/out.html"}, 1, "its folder does not exist", dir / "no/out.html"},
      {"an output that is a link", {good, dir / "link.html"}, 1, "it is a link", dir / "elsewhere.html"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {test::BinaryDir() + "/bin/finrep-table"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const std::string err = dir / "stderr.txt";
    EXPECT_EQ(test::RunProgram({args, dir / "stdout.txt", err, {"KORU_ROOT=" + dir.path()}}), c.Exit) << c.What;
    EXPECT_NE(test::ReadFile(err).find(c.Says), std::string::npos) << c.What << ": " << test::ReadFile(err);
    if (!c.Out.empty()) {
      EXPECT_FALSE(fs::exists(c.Out)) << c.What;
    }
  }
}

}  // namespace
