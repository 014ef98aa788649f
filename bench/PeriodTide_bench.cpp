// The card fuelling report over a period on a busy office: 200,000 card
// transactions of 50 stations, 2,000 cards and 5 fuels in the period.
// Times the report by date (kind 0) and by fuel and card (kind 2, whose
// per-card sums are read once, not once per fuel) against the bare fetch of
// the same rows, and prints the peak resident memory.
//   PeriodTide_bench [rows] [database path]
// The database is built once and kept for later runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}
// The vector is taken by value, so sorting leaves the caller's run order alone. It needs at least
// one sample, because an empty vector would be indexed out of range. With the three runs of main
// it returns element 1; an even count gives the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
// The kernel's high-water mark covers the process since its start, so a run that also builds the
// database counts the building too. The +6 skips the label "VmHWM:", and atol passes over the
// blanks and stops before the unit. Returns -1 when the line is not there.
long PeakKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Answers id 46 alone; for other ids v stays as the caller passed it.
void Office(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 46) v = Variant(3);
}

std::unique_ptr<TIBDatabase> Open(const std::string& path) {
  auto db = std::make_unique<TIBDatabase>();
  db->DatabaseName = path;
  db->Params.SetValue("user_name", "SYSDBA");
  db->Params.SetValue("lc_ctype", "WIN1251");
  db->Open();
  // The transaction becomes the connection's default one, which main fetches again through
  // DefaultTransaction for the bare query and both reports.
  auto* tr = new TIBTransaction(db.get());
  tr->SetDefaultDatabase(db.get());
  db->SetDefaultTransaction(tr);
  return db;
}

// Day number of 1 May 2024, counted from 30 December 1899. It must agree with the date literal in
// Build, or the period would miss the generated rows.
constexpr double kBegin = 45413.0;  // the period: 30 days from here

void Build(const std::string& path, int rows) {
  fixture::TFixtureOptions o;
  o.Kind = fixture::TFixtureKind::Office;
  fixture::CreateFixtureDb(path, o);
  auto db = Open(path);
  // Stations get the numbers 1000 to 1049, the same range that the transactions below reach with
  // 1000 + MOD(i, 50).
  db->ExecuteImmediate("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 50) DO BEGIN "
                       "INSERT INTO OFFICE (MOVRANUMBER, MOVRANAME, MOVRATYPE) VALUES (1000 + :i, 'S' || :i, 0); "
                       "i = i + 1; END END");
  db->ExecuteImmediate("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 2000) DO BEGIN "
                       "INSERT INTO TY_CARD (ID, HOLDER, NEMITENT) VALUES (:i, 'Holder ' || :i, MOD(:i, 7)); "
                       "i = i + 1; END END");
  // 2592000 is 30 days in seconds, so each time falls inside the period. 7919 shares no factor
  // with it, so times repeat only after 2,592,000 rows. Row 50, for example, is a return (ISBACK
  // 1) of 10.37 + 11 = 21.37 litres of FUEL-0 at station 1000 on card 50. As 5 divides 2000, a
  // card keeps one fuel: card c has fuel c mod 5.
  db->ExecuteImmediate(Format(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %d) DO BEGIN "
      "INSERT INTO TY_LOGTRAN_BK (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME,"
      " PLOTN, MOVRANUMBER) VALUES (:i, DATEADD(MOD(:i * 7919, 2592000) SECOND TO CAST('2024-05-01' AS TIMESTAMP)),"
      " '70050001' || LPAD(MOD(:i, 2000), 11, '0'), MOD(:i, 2000), IIF(MOD(:i, 50) = 0, 1, 0), 10.37 + MOD(:i, 13),"
      " (10.37 + MOD(:i, 13)) * 45.1, 46.2, 45.1, 'FUEL-' || MOD(:i, 5), 0.75, 1000 + MOD(:i, 50));"
      " i = i + 1; END END",
      {rows}));
  db->Close();
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
  const std::string path = argc > 2 ? argv[2]
                                    : (fs::temp_directory_path() / ("koru-bench-tide-" + std::to_string(rows) + ".fdb")).string();
  // An existing file is used as it stands; the row count is not compared with it, which matters
  // when a path is given on the command line.
  if (!fs::exists(path)) {
    std::printf("building %s (%d card transactions)...\n", path.c_str(), rows);
    std::fflush(stdout);
    // A build that was cut short leaves its .tmp file behind, so it is cleared first. The final
    // name appears only with the rename after a complete build, and so the existence test above
    // never accepts a half-filled database.
    fs::remove(path + ".tmp");
    auto t = std::chrono::steady_clock::now();
    Build(path + ".tmp", rows);
    fs::rename(path + ".tmp", path);
    std::printf("built in %.1f s\n", Seconds(t));
  }
  const fs::path root = fs::temp_directory_path() / ("koru-bench-tide-root-" + std::to_string(::getpid()));
  fs::create_directories(root / "LogFiles");
  ::setenv("KORU_ROOT", root.c_str(), 1);
  RegisterWebFormPatterns();
  RestoreMissingPatterns(WebFormPatternList(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");

  // The whole period in one document: above the default row and size caps.
  TJetSettings settings = GlobalJetSettings();
  settings.MaxReportRows = 1000000;
  settings.MaxReportSize = 1000;
  auto db = Open(path);
  TPeriodTideRequest r;
  r.Settings = &settings;
  r.BegDate = kBegin;
  r.EndDate = kBegin + 30;
  std::vector<double> fetch, byDate, byFuel;
  std::size_t fetched = 0, dateBytes = 0, fuelBytes = 0;
  // All three passes share one connection, so the first may run with colder caches than the
  // others; the median keeps a single slow pass out of the result.
  for (int i = 0; i < 3; ++i) {
    auto t = std::chrono::steady_clock::now();
    TIBDataSet q;
    q.SetDatabase(db.get());
    q.SetTransaction(db->DefaultTransaction());
    // BETWEEN takes in both ends. The last generated second lies before the end bound, so the
    // fetch returns the whole generated table.
    q.SetSQL("SELECT * FROM TY_LOGTRAN_BK lt WHERE lt.Data BETWEEN :B AND :E ORDER BY lt.GSMNAME, lt.Data");
    q.ParamByName("B").SetAsDateTime(r.BegDate);
    q.ParamByName("E").SetAsDateTime(r.EndDate);
    q.Open();
    q.FetchAll();
    fetched = static_cast<std::size_t>(q.RecordCount());
    q.Close();
    fetch.push_back(Seconds(t));

    TIBTransaction* tr = db->DefaultTransaction();
    std::string html;
    r.Kind = 0;
    t = std::chrono::steady_clock::now();
    BuildPeriodTideReport(html, db.get(), tr, r, &Office);
    byDate.push_back(Seconds(t));
    // The size is taken here because the kind 2 report writes into the same string.
    dateBytes = html.size();
    r.Kind = 2;
    t = std::chrono::steady_clock::now();
    BuildPeriodTideReport(html, db.get(), tr, r, &Office);
    byFuel.push_back(Seconds(t));
    fuelBytes = html.size();
  }
  db->Close();
  fs::remove_all(root);
  std::printf("bare fetch of the period's %zu rows: %.3f s\n", fetched, Median(fetch));
  std::printf("kind 0 (by date): %.3f s, HTML %zu bytes\n", Median(byDate), dateBytes);
  std::printf("kind 2 (by fuel and card, 5 fuels x 2000 cards): %.3f s, HTML %zu bytes\n", Median(byFuel), fuelBytes);
  std::printf("peak resident memory: %ld KB\n", PeakKb());
  // A period without rows makes the timings meaningless, so it ends with exit code 1.
  return fetched > 0 ? 0 : 1;
}
