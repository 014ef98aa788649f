// The tank operation journal and the refund check report on large inputs:
// the receipt journal with 50, 255, 2,000 and 10,000 result rows (operations
// over two tanks each, so that half the operation cells span), and the
// refund report of 10,000 refunds over 20 pay types. Prints the median time
// and the time per row of each, and fails when the cost per row of the
// largest journal exceeds four times that of the 2,000-row one (growth that
// is not linear).
//   MovementReports_bench [database path]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// Shared by the lists Host returns and the refunds FillRefunds writes, so each pay type number in
// the data, 0 to 19, has an entry in both lists.
constexpr int kPayTypes = 20;

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}
// Sorts its own copy; the list must not be empty. Of three times it returns the second.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Plays the host program for the report code, answering requests for values by number. An id
// without a case leaves v as the caller passed it.
void Host(Variant& v, std::int32_t id, std::int32_t) {
  switch (id) {
    case 0: v = Variant(7); break;
    case 1: v = Variant::Date(fixture::ShiftBegin(7)); break;
    case 2: v = Variant("Оператор"_cp); break;
    case 5: v = Variant("C:\\KORU\\DB\\"); break;
    case 8: v = Variant(false); break;
    case 13: v = Variant("АЗС"_cp); break;
    case 18: v = Variant("0001"); break;
    case 46: v = Variant(1); break;
    case 56: v = Variant(1); break;
    // The position in the array is the pay type number, so the order matters.
    case 23: {
      std::vector<Variant> names;
      for (int i = 0; i < kPayTypes; ++i) names.push_back(Variant("Вид оплаты "_cp + std::to_string(i)));
      v = VarArrayOf(names);
      break;
    }
    // One triple per pay type: its number, a value cycling through 0, 1 and 2, and true. Entry 5
    // is {5, 2, true}.
    case 57: {
      std::vector<Variant> items;
      for (int i = 0; i < kPayTypes; ++i) items.push_back(VarArrayOf({Variant(i), Variant(i % 3), Variant(true)}));
      v = VarArrayOf(items);
      break;
    }
    default: break;
  }
}

// The operation tables of a current station database, empty.
void MakeJournalTables(TIBDatabase& db) {
  // Both drops need the tables to exist, as they do in a fresh copy of the fixture; a second call
  // would also succeed, since the tables are made again below.
  db.ExecuteImmediate("DROP TABLE PRXSILO");
  db.ExecuteImmediate("DROP TABLE PRX");
  // The quoted column names are keywords, and the insert in FillJournal has to quote them in the
  // same way.
  db.ExecuteImmediate(
      "CREATE TABLE PRX (OPNUM INTEGER NOT NULL, \"DATE\" TIMESTAMP, SMNUM INTEGER, SILONUM INTEGER, CARVOLTTN DOUBLE"
      " PRECISION, SILONAME VARCHAR(20), \"OPERATOR\" VARCHAR(60), GSMNAME VARCHAR(40), BEGTIME TIMESTAMP, ENDTIME"
      " TIMESTAMP, FACT1 DOUBLE PRECISION, DOPUSK DOUBLE PRECISION, DELTA DOUBLE PRECISION, UDVES DOUBLE PRECISION,"
      " TEMPER DOUBLE PRECISION, PRIM VARCHAR(255), FACTPLOTN DOUBLE PRECISION, COR SMALLINT, PRIHOD SMALLINT,"
      " CARVOLFACT DOUBLE PRECISION, CARUDVESFACT DOUBLE PRECISION, CARTEMPERFACT DOUBLE PRECISION, \"AUTO\" SMALLINT,"
      " CARNAME VARCHAR(40), TTNDATA TIMESTAMP, TTNNUM VARCHAR(30), CONTR_ID INTEGER, MASSAFROMTTN DOUBLE PRECISION)");
  db.ExecuteImmediate(
      "CREATE TABLE PRXSILO (OPNUM INTEGER NOT NULL, SILONUM INTEGER, SILONAME VARCHAR(20), BEGTIME TIMESTAMP,"
      " ENDTIME TIMESTAMP, SILOLEVELBEFORE DOUBLE PRECISION, SILOLEVELAFTER DOUBLE PRECISION, FACTL DOUBLE PRECISION,"
      " FACTPLOTN DOUBLE PRECISION, TYPEOPER SMALLINT)");
  // Lets the tank rows of one operation be found without scanning the table, which would otherwise
  // make the cost per row grow with the journal.
  db.ExecuteImmediate("CREATE INDEX PRXSILO_OPNUM ON PRXSILO (OPNUM)");
}

// Receipts of `rows` result rows: rows / 2 operations over two tanks each.
void FillJournal(TIBDatabase& db, int rows) {
  // Each size replaces the one before it, so the journal holds just the rows asked for.
  db.ExecuteImmediate("DELETE FROM PRXSILO");
  db.ExecuteImmediate("DELETE FROM PRX");
  // The whole loop runs inside the server as one statement. Operations are numbered from 0, and
  // the two tank volumes, 6000 and 4000, add up to FACT1. Integer division sets the count: 2,000
  // rows make 1,000 operations, 255 make 127 operations with 254 tank rows.
  db.ExecuteImmediate(Utf8ToCp1251(Format(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %d) DO BEGIN "
      "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, ENDTIME, PRIM, GSMNAME, SILONAME, PRIHOD, \"AUTO\", CARVOLTTN, UDVES, "
      "FACT1, FACTPLOTN, CARVOLFACT, CARTEMPERFACT, CARUDVESFACT, TEMPER, CARNAME, TTNDATA, TTNNUM, CONTR_ID, "
      "\"OPERATOR\") VALUES (:i, 3, '2024-05-01 10:00:00', '2024-05-01 11:00:00', 'Водитель', 'АИ-92', 'Р1', 1, 0, "_utf8
      "10000, 0.75, 10000, 0.751, 9990, 14, 0.752, 15, 'А123ВС', '2024-04-30', 'ТТН-' || :i, 1, 'Оператор'); "_utf8
      "INSERT INTO PRXSILO (OPNUM, SILONUM, TYPEOPER, BEGTIME, ENDTIME, FACTL, FACTPLOTN) VALUES "
      "(:i, 1, 0, '2024-05-01 10:00:00', '2024-05-01 10:30:00', 6000, 0.751); "
      "INSERT INTO PRXSILO (OPNUM, SILONUM, TYPEOPER, BEGTIME, ENDTIME, FACTL, FACTPLOTN) VALUES "
      "(:i, 2, 0, '2024-05-01 10:30:00', '2024-05-01 11:00:00', 4000, 0.752); "
      "i = i + 1; END END"_utf8,
      {rows / 2})));
}

// refunds receipts with negative sums over the pay types, in shift 3.
void FillRefunds(TIBDatabase& db, int refunds) {
  db.ExecuteImmediate("DELETE FROM BCHECK");
  // Refunds lie two seconds apart, starting 0.01 day (864 s) into the shift. With 10,000 of them
  // the last falls 864 + 19,998 = 20,862 s after the start, about 5.8 hours, inside the half day
  // that main asks the report for. MOD spreads them evenly, 500 to a pay type.
  db.ExecuteImmediate(Utf8ToCp1251(Format(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %d) DO BEGIN "
      "INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT, GSM, VIDOPL, SUMMA, KOLVO, PRICE, TRKINDEX) VALUES "
      "(:i, DATEADD(:i * 2 SECOND TO CAST('%s' AS TIMESTAMP)), 1, 'АИ-92', MOD(:i, %d), -45.5, 1, 45.5, MOD(:i, 8)); "_utf8
      "i = i + 1; END END"_utf8,
      {refunds, DateTimeToDBStr(false, fixture::ShiftBegin(3) + 0.01), kPayTypes})));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string db = argc > 1 ? argv[1] : (fs::temp_directory_path() / "koru-bench-movement.fdb").string();
  if (!fs::exists(db)) {
    fixture::TFixtureOptions o;
    o.Shifts = 6;
    o.LogTranRows = 100;
    fixture::CreateFixtureDb(db + ".tmp", o);
    fs::rename(db + ".tmp", db);
  }
  // The process id keeps parallel runs apart. Working on a copy leaves the kept fixture database
  // untouched by the table changes below.
  const fs::path root = fs::temp_directory_path() / ("koru-bench-movement-root-" + std::to_string(::getpid()));
  fs::create_directories(root / "DB");
  fs::create_directories(root / "INI");
  fs::copy_file(db, root / "DB/VELKMOVRA.FDB");
  ::setenv("KORU_ROOT", root.c_str(), 1);
  // Registering comes first, since the restore calls below work from the registered lists.
  RegisterFormPatterns();
  RegisterWebFormPatterns();
  RestoreMissingPatterns(FormPatternList(), "C:\\KORU\\FORMS\\REPORT\\", ".frm");
  RestoreMissingPatterns(WebFormPatternList(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");
  // The same Host function serves all three places that ask for values, so they cannot give
  // different answers.
  FrameHooks().GetValue = &Host;
  FrameHooks().WorkMode = [] { return 1; };
  // Messages are dropped, so writing a log adds nothing to the measured times.
  FrameHooks().Log = [](int, const std::string&) {};
  SetReportVarsSource({&Host, std::string()});
  SetGetValue(&Host);
  UpdateVidOpl();
  // Raises the report limits well above the largest journal of 10,000 rows, so that a limit does
  // not cut short what is being timed. The other settings keep their values.
  TJetSettings big = GlobalJetSettings();
  big.MaxReportSize = 500;
  big.MaxReportRows = 1000000;
  SetGlobalJetSettings(big);

  {
    // The block ends this creator before the loop makes its own, so the table changes are finished
    // with before any filling starts.
    TReportCreator maker;
    MakeJournalTables(*maker.DB);
  }
  int status = 0;
  double perRow2000 = 0, perRow10000 = 0;
  for (int rows : {50, 255, 2000, 10000}) {
    {
      TReportCreator filler;
      FillJournal(*filler.DB, rows);
    }
    std::vector<double> times;
    std::size_t html = 0, text = 0;
    // A fresh creator for each run keeps one report's state out of the next. It is made before the
    // clock starts, so its setup is not counted.
    for (int i = 0; i < 3; ++i) {
      TReportCreator creator;
      const auto t = std::chrono::steady_clock::now();
      text = CreatePrxReport(creator, 0, rows, true, false).size();
      times.push_back(Seconds(t));
      // Read after the time is taken, so fetching the HTML is left out of the figure.
      html = creator.Html().size();
    }
    const double m = Median(times);
    // Only these two sizes are kept for the growth check at the end; the smaller ones are just
    // printed.
    if (rows == 2000) perRow2000 = m / rows;
    if (rows == 10000) perRow10000 = m / rows;
    std::printf("receipt journal, %5d rows: %.3f s (%.1f us a row; text %zu bytes, HTML %zu bytes)\n", rows, m,
                m / rows * 1e6, text, html);
  }
  {
    TReportCreator filler;
    FillRefunds(*filler.DB, 10000);
  }
  std::vector<double> times;
  std::size_t html = 0;
  for (int i = 0; i < 3; ++i) {
    TReportCreator creator;
    // The report takes its parameters by position. The first is an empty array, bounds 0 to -1,
    // and the two dates span half a day from the start of shift 3, where FillRefunds put its rows.
    std::vector<Variant> p = {VarArrayCreate({0, -1}, varVariant), Variant(0), Variant(1),
                              Variant::Date(fixture::ShiftBegin(3)), Variant::Date(fixture::ShiftBegin(3) + 0.5),
                              Variant(3), Variant("Оператор"_cp), Variant(3), Variant(0)};
    const auto t = std::chrono::steady_clock::now();
    CreateVozvratReport(creator, VarArrayOf(p), Variant());
    times.push_back(Seconds(t));
    html = creator.Html().size();
  }
  std::printf("refund report, 10000 refunds over %d pay types: %.3f s (%.1f us a refund; HTML %zu bytes)\n", kPayTypes,
              Median(times), Median(times) / 10000 * 1e6, html);
  fs::remove_all(root);
  // Linear work costs about the same per row at both sizes. Quadratic work over five times the
  // rows costs five times as much per row, say 500 us against 100, and passes the limit of four.
  // The refund report has no such check.
  if (perRow10000 > 4 * perRow2000) {
    std::printf("the journal's cost per row grows with its size: %.1f us at 10000 rows against %.1f us at 2000\n",
                perRow10000 * 1e6, perRow2000 * 1e6);
    status = 1;
  }
  return status;
}
