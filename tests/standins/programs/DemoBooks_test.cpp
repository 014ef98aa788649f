// The report demo's dated station as an accountant checks its books, over
// every shift and the open one (closed into the shift tables as its host
// hands its rows over): each tank begins where it ended the shift before,
// gives out what was sold from it, pumped out of it and moved from it, and
// ends with what is left; each nozzle's counters move by what it gave out
// and what went into the measuring can; the financial table the demo's
// station has (finrep-table, from the station's pay-type list) has a column
// for every pay type it sells, so that its columns add up to its totals in
// the shift report sheetmill-run makes; and nothing is dated after the
// demo's moment.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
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
double One(TIBDatabase& db, const std::string& sql) { return StrToFloat(Utf8ToCp1251(Rows(db, sql).at(0).at(0))); }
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
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "LogFiles");
    test::MakeDirs(root_ / "FORMS/WEBREP");
    fixture::CreateFixtureDb(Db(), o);
  }
  std::string Db() const { return root_ / "DB/VELKMOVRA.FDB"; }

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
  const std::string received =
      "COALESCE((SELECT SUM(COALESCE(ps.FACTL, p.FACT1)) FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE"
      " p.PRIHOD = 1 AND COALESCE(ps.TYPEOPER, 0) = 0 AND p.SMNUM = s.SMNUM AND"
      " COALESCE(ps.SILONAME, p.SILONAME) = s.SILONAME), 0)";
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
      {"its inflow is the receipts as measured", "ABS(COALESCE(s.PRIHOD, 0) - " + received + ") > 0.001"},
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
  // Among them: shifts that sold nothing, and tanks of a shift that gave
  // fuel out only by pump-outs and transfers.
  if (GetParam().Sales < GetParam().Shifts) {
    EXPECT_GE(One(*db, "SELECT COUNT(*) FROM SMLOG g WHERE NOT EXISTS (SELECT 1 FROM LOGTRAN l WHERE l.SMNUM = g.SMNUM)"),
              1);
    EXPECT_GE(One(*db, "SELECT COUNT(*) FROM SMSILO s WHERE s.RASHOD > 0 AND " + sold + " = 0" + shifts), 1);
  }
  // Every tank of every shift, the open one's too, and the fuel that left
  // otherwise than sold among them.
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM SMSILO s WHERE s.SMNUM <= " + std::to_string(open)), 4.0 * open);
  EXPECT_GE(One(*db, "SELECT COUNT(*) FROM PRX p JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE ps.TYPEOPER = 1 AND"
                     " p.SMNUM = " + std::to_string(open)),
            1);
  EXPECT_GE(One(*db, "SELECT COUNT(DISTINCT p.SMNUM) FROM PRX p JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE"
                     " ps.TYPEOPER = 1 AND p.PRIHOD = 0 AND p.\"AUTO\" <> 4"),
            1);
  db->Close();
}

// Each nozzle's counters over every shift and the open one.
TEST_P(DemoBooks, EveryCounterMovesByWhatItsNozzleGaveAndTheCan) {
  const int open = CloseTheOpenShift(Db());
  auto db = test::OpenEmbedded(Db());
  const std::string given =
      "COALESCE((SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = t.SMNUM AND l.TRKNUM = t.TRKNUM AND"
      " l.PISTOLET = t.PISTOLET AND l.GSMNAME = t.GSMNAME), 0)";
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
                           " (SELECT SUM(l.LITER) FROM LOGTRAN l WHERE l.SMNUM = t.SMNUM) FROM SMTRK t WHERE t.SMNUM <= " +
                               std::to_string(open) + " GROUP BY 1 ORDER BY 1");
  ASSERT_EQ(totals.size(), static_cast<std::size_t>(open));
  double can = 0;
  for (const auto& r : totals) {
    EXPECT_NEAR(figures::Amount(r[1]), figures::Amount(r[2]), 0.01) << "shift " << r[0];
    can += figures::Amount(r[2]) - figures::Amount(r[3]);
  }
  EXPECT_GT(can, 0) << "no litres went into the can";
  db->Close();
}

INSTANTIATE_TEST_SUITE_P(Stations, DemoBooks, ::testing::ValuesIn(kStations),
                         [](const auto& info) { return std::string(info.param.Shifts == 120 ? "Demo" : "FewSales"); });

// The demo's financial table, made for the station's pay-type list as the
// demo makes it, in the shift report of a closed shift, of every closed
// shift at once and of the open one: in each fuel's row and in the totals
// row, the pay-type columns add up to the cash, non-cash and overall
// totals, in transactions, litres and money.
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
        const int side = g.VidOpl == 0 ? 0 : 1;  // the station's only cash pay type
        auto take = [&](bool shown, double* sum) {
          if (!shown) return;
          ASSERT_LT(at, row.size());
          if (sum) sum[side] += figures::Amount(row[at]);
          ++at;
        };
        take(g.VisKolvo, count);
        take(g.VisVolume, litres);
        take(g.VisMassa, mass);
        masses[side] += g.VisMassa ? 1 : 0;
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
