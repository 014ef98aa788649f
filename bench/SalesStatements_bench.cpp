// The period statement and the counterparty statement over stations of
// 100,000 and 200,000 statement sales with 1,000 counterparties (each with
// four litre limits; one counterparty holds a tenth of the sales). Prints
// the median times, the growth from 100,000 to 200,000 sales, and the peak
// resident memory each report adds once the database engine's caches are
// warm, against the size of its HTML: the whole of it, the database
// engine's share (the report's statements run bare on a connection of
// their own) and the report's own (the rest). Fails when the 200,000-sale
// report takes more than 2.3 times the 100,000-sale one, or the peak memory
// it adds (the engine's share included) exceeds 4 times its HTML.
//   SalesStatements_bench [folder for the databases]
// The databases are built once (seeded) and kept for later runs. The
// embedded engine and the allocator run with the report library's settings
// (UseReportEngineRoot, UseReportMemorySettings), as in a report host that
// has not used the engine before.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "bench/BenchQuery.h"
#include "platform/db/EngineRoot.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

constexpr double kBegin = 44986.0;  // 1 March 2023

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}
// Starts a new peak of the resident memory (the kernel's high-water mark),
// with the memory freed by earlier runs given back first: memory the heap
// keeps resident would otherwise serve this run without showing.
void ResetPeak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

void Host(Variant& v, std::int32_t id, std::int32_t) {
  switch (id) {
    case 5: v = Variant("C:\\KORU\\DB\\"); break;
    case 8: v = Variant(false); break;
    case 13: v = Variant("АЗС"_cp); break;
    case 23: v = VarArrayOf({Variant("Наличные"_cp), Variant("Карта"_cp), Variant("Талоны"_cp), Variant("Прочее"_cp),
                             Variant("Ведомость"_cp), Variant("Ведомость 2"_cp)});
      break;
    case 56: v = Variant(1); break;
    case 57: {
      std::vector<Variant> o;
      for (int code : {0, 1, 2, 3, 4, 104}) o.push_back(VarArrayOf({Variant(code), Variant(static_cast<std::uint8_t>(0)), Variant(true)}));
      v = VarArrayOf(o);
      break;
    }
    default: break;
  }
}

void Build(const std::string& path, int sales) {
  fixture::TFixtureOptions o;
  o.Shifts = 1;
  o.LogTranRows = 1;
  fixture::CreateFixtureDb(path, o);
  auto db = std::make_unique<TIBDatabase>();
  db->DatabaseName = path;
  db->Params.SetValue("user_name", "SYSDBA");
  db->Params.SetValue("lc_ctype", "WIN1251");
  db->Open();
  db->ExecuteImmediate("DELETE FROM CONTRAGENTTYPE");
  db->ExecuteImmediate("DELETE FROM CONTRAGENT");
  db->ExecuteImmediate(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 1; DECLARE t INTEGER; BEGIN WHILE (i <= 1000) DO BEGIN "
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (:i, '"_cp + "Контрагент "_cp + "' || :i); "
      "INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (:i, 1, 4); t = 0; "
      "WHILE (t < 4) DO BEGIN INSERT INTO VDLIMITS (ID, CID, CONTR_ID, CARID, DRIVERID, LIMITTYPE, LITERS) "
      "VALUES (:i * 4 + :t, :i, :i, NULL, NULL, :t, 100 * :t + :i); "
      "t = t + 1; END i = i + 1; END END");
  db->ExecuteImmediate(Format(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %d) DO BEGIN "
      "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, GSMPRICE, SUMMA, PLOTN, MASSA, IDCNT, IDDRV,"
      " IDCAR, PLISTNUM, KA) VALUES (100000 + :i, 1, DATEADD(:i * 10 SECOND TO TIMESTAMP '2023-03-01 00:00:00'), "
      "IIF(MOD(:i, 3) = 0, 104, 4), DECODE(MOD(:i, 5), 0, '"_cp + "АИ-92"_cp + "', 1, '"_cp + "АИ-95"_cp + "', 2, '"_cp +
          "ДТ"_cp + "', 3, '"_cp + "АИ-80"_cp + "', '"_cp + "Газ"_cp +
          "'), 10 + MOD(:i, 40), 50, 500 + MOD(:i, 40) * 50, 0.75, NULL, "
          "IIF(MOD(:i, 10) = 0, '1', CAST(MOD(:i, 1000) + 1 AS VARCHAR(10))), MOD(:i, 3) + 1, MOD(:i, 3) + 1, "
          "'PL-' || :i, 0); i = i + 1; END END",
      {sales}));
  db->Close();
}

struct TRun {
  double Seconds = 0;
  std::size_t Html = 0;
  long PeakKb = 0;
  long EngineKb = 0;  // the engine's share of PeakKb
  long OwnKb() const { return PeakKb - EngineKb; }
};

// The engine's share of a report: the peak resident memory its statements
// add when run bare, each on a connection of its own as the report opens
// one, every row fetched and dropped (the lowest of three runs). The
// engine's page cache, its sorts and its statement memory are there; none
// of them is reachable from the report's code, which reads every row once
// and forward only, so they are counted apart from what the report holds.
long EngineShare(const std::string& db, const std::vector<std::string>& statements) {
  long best = -1;
  for (int i = 0; i < 3; ++i) {
    ResetPeak();
    const long base = StatusKb("VmRSS:");
    for (const std::string& sql : statements) {
      bench::TBenchQuery q(db, sql, true);
      while (!q.q.Eof()) q.q.Next();
    }
    const long peak = StatusKb("VmHWM:") - base;
    best = best < 0 ? peak : std::min(best, peak);
  }
  return best;
}

TRun Run(char number, const Variant& params) {
  std::vector<double> times;
  TRun r;
  for (int i = 0; i < 3; ++i) {
    TReportCreator creator;
    std::string text;
    ResetPeak();
    const long base = StatusKb("VmRSS:");
    auto t = std::chrono::steady_clock::now();
    creator.MakeReport(number, params, text);
    times.push_back(Seconds(t));
    // The first run also warms the database engine's page and sort caches,
    // which stay with the process; the later runs show what a report adds.
    if (i > 0) r.PeakKb = i == 1 ? StatusKb("VmHWM:") - base : std::min(r.PeakKb, StatusKb("VmHWM:") - base);
    r.Html = creator.Html().size();
    if (text.find("Ошибка"_cp) != std::string::npos) {
      std::printf("report %d failed: %s\n", number, Cp1251ToUtf8(text).c_str());
      std::exit(2);
    }
  }
  r.Seconds = Median(times);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  RegisterReportFamilies();
  FrameHooks().GetValue = &Host;
  FrameHooks().WorkMode = [] { return 1; };
  FrameHooks().Log = [](int, const std::string&) {};
  FrameHooks().UpdateVidOpl = [] { UpdateVidOpl(); };
  FrameHooks().PayTypeCodes = [] { return std::vector<std::int32_t>{0, 1, 2, 3, 4, 104}; };
  HostGetValue = &Host;
  SetReportVarsSource({&Host, std::string()});

  // One install root for the whole run, its engine settings in force before
  // anything here opens a database.
  const fs::path root = fs::temp_directory_path() / ("koru-bench-statements-root-" + std::to_string(::getpid()));
  fs::create_directories(root / "DB");
  fs::create_directories(root / "INI");
  ::setenv("KORU_ROOT", root.c_str(), 1);
  UseReportEngineRoot();
  UseReportMemorySettings();
  std::printf("engine root %s: ServerMode %s, TempCacheLimit %lld bytes\n", EngineRootDirectory().c_str(),
              EngineSetting("ServerMode").c_str(), EngineNumberSetting("TempCacheLimit"));
  RegisterFormPatterns();
  RegisterWebFormPatterns();
  RestoreMissingPatterns(FormPatternList(), "C:\\KORU\\FORMS\\REPORT\\", ".frm");
  RestoreMissingPatterns(WebFormPatternList(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");
  // Reports.set: no row cap in the way of a big report.
  std::ofstream(root / "INI/Reports.set") << "[Reports]\r\nMaxRows=1000000\r\nMaxSize=500\r\n";

  // The statements the two reports run, with the values of the requests
  // below (the selected pay types 4 and 104, counterparty 1, grouped by
  // driver and car): the period statement reads its sales once, bare, and
  // has the engine order only the fuel and counterparty names.
  const std::string range = " a.DATA BETWEEN TIMESTAMP '2023-03-01 00:00:00' AND TIMESTAMP '2023-04-30 00:00:00' ";
  const std::vector<std::string> periodSql = {
      "SELECT a.VidOpl, a.GSMName, a.IDCnt, a.Liter, a.Summa, a.MASSA, a.Plotn, CASE WHEN (1 = 1 AND (a.KA = 0))"
      " THEN 1 ELSE 0 END AS COUNTED FROM LogTran a WHERE (" + range + ") and a.VidOpl in (4,104)",
      "SELECT GSM, DENSE_RANK() OVER (ORDER BY CAST(GSM AS TYPE OF COLUMN LOGTRAN.GSMNAME)) AS GSMRANK FROM (WITH"
      " RECURSIVE F (REST, GSM) AS (SELECT CAST('"_cp + "АИ-92|АИ-95|ДТ|АИ-80|Газ|"_cp + "' AS VARCHAR(32765)),"
      " CAST(NULL AS VARCHAR(32765)) FROM RDB$DATABASE UNION ALL SELECT SUBSTRING(REST FROM POSITION('|' IN REST) + 1),"
      " SUBSTRING(REST FROM 1 FOR POSITION('|' IN REST) - 1) FROM F WHERE REST <> '') SELECT GSM FROM F"
      " WHERE GSM IS NOT NULL)",
      "SELECT CONTR_ID AS CNT, LimitType, Min(Liters) AS LimLiter FROM vdLimits WHERE LimitType BETWEEN 0 AND 3 AND "
      "CarID IS NULL AND DriverID IS NULL GROUP BY CONTR_ID, LimitType",
      "SELECT CONTR_ID AS ID, NAME, DENSE_RANK() OVER (ORDER BY NAME) AS NAMERANK FROM CONTRAGENT ORDER BY NAME, CONTR_ID"};
  const std::vector<std::string> agentSql = {
      "select a.GSMName as GSM, a.Data, c.NAME as Number, c.MARKA, d.Name as DriverName, a.PListNum as ListNumber,"
      " a.Liter, a.Summa, a.GSMPrice as Price, a.VidOpl, a.Massa from LogTran a LEFT JOIN VDDriver d ON a.IDDrv = d.ID"
      " LEFT JOIN VDCar c ON a.IDCar = c.ID WHERE" + range + "AND (a.IDCnt IN ('1')) and (a.VidOpl in (4,104))"
      " AND (a.KA = 0) ORDER BY d.Name, c.NAME, a.Data, a.GSMName"};

  const Variant flags = VarArrayOf({Variant(0), Variant(0), Variant(0), Variant(0), Variant(1), Variant(1)});
  const Variant period = VarArrayOf({Variant::Date(kBegin), Variant::Date(kBegin + 60), flags});
  const Variant agent = VarArrayOf({Variant::Date(kBegin), Variant::Date(kBegin + 60), Variant("Контрагент 1"_cp),
                                    Variant(true), Variant(true), Variant(true), flags});
  std::vector<std::pair<int, std::vector<TRun>>> results;
  for (int sales : {100000, 200000}) {
    const std::string db = (folder / ("koru-bench-statements-" + std::to_string(sales) + ".fdb")).string();
    if (!fs::exists(db)) {
      std::printf("building %s (%d sales)...\n", db.c_str(), sales);
      auto t = std::chrono::steady_clock::now();
      Build(db + ".tmp", sales);
      fs::rename(db + ".tmp", db);
      std::printf("built in %.1f s\n", Seconds(t));
    }
    const std::string station = (root / "DB/VELKMOVRA.FDB").string();
    fs::copy_file(db, station, fs::copy_options::overwrite_existing);
    TRun p = Run(11, period), c = Run(12, agent);
    p.EngineKb = EngineShare(station, periodSql);
    c.EngineKb = EngineShare(station, agentSql);
    results.push_back({sales, {p, c}});
  }
  fs::remove_all(root);
  int failed = 0;
  const char* names[] = {"period statement (11)", "counterparty statement (12, one counterparty of a tenth)"};
  for (int k = 0; k < 2; ++k) {
    const TRun &a = results[0].second[static_cast<std::size_t>(k)], &b = results[1].second[static_cast<std::size_t>(k)];
    const double growth = b.Seconds / a.Seconds;
    auto times = [](long kb, std::size_t html) { return static_cast<double>(kb) * 1024.0 / static_cast<double>(html); };
    std::printf("%s: 100,000 sales %.3f s, 200,000 sales %.3f s (x%.2f); HTML %zu / %zu bytes;\n"
                "  peak added %ld / %ld KB (x%.2f / x%.2f the HTML), the engine's share %ld / %ld KB,"
                " the report's own %ld / %ld KB (x%.2f / x%.2f the HTML)\n",
                names[k], a.Seconds, b.Seconds, growth, a.Html, b.Html, a.PeakKb, b.PeakKb, times(a.PeakKb, a.Html),
                times(b.PeakKb, b.Html), a.EngineKb, b.EngineKb, a.OwnKb(), b.OwnKb(), times(a.OwnKb(), a.Html),
                times(b.OwnKb(), b.Html));
    if (growth > 2.3) {
      std::printf("  FAILED: 200,000 sales take more than 2.3 times 100,000\n");
      ++failed;
    }
    if (times(b.PeakKb, b.Html) > 4.0) {
      std::printf("  FAILED: the peak memory added above 4 times the HTML\n");
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
