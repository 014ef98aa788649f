// The bank bonus report over a busy period: report 107 with 10,000 sale
// transactions of the bank terminal (half of them bonus payments of fuel
// sales, half shop payments, a tenth of each returned in part) against a
// trade department of 50,000 documents that name terminal transactions.
// Prints the median time of the report and the peak resident memory.
//   BankBonus_bench [terminal rows] [shop documents] [folder of the databases]
// The databases are built once (seeded) and kept for later runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchClock.h"
#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

using namespace koru;
using koru::bench::Median;
using koru::bench::PeakKb;
using koru::bench::Seconds;
namespace fs = std::filesystem;

namespace {

constexpr int kShifts = 2;

void Host(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 1) v = Variant::Date(fixture::ShiftBegin(kShifts + 1));
  if (id == 5) v = Variant("C:\\KORU\\DB\\");
  if (id == 8) v = Variant(false);
  if (id == 13) v = Variant("АЗС"_cp);
}

std::string Timestamp(double t) { return "'" + DateTimeToDBStr(false, t) + "'"; }

// The station: fuel sales, the first half of the terminal rows paying
// bonus on them (receipt "R" + sale number), the second half paying in the
// shop (ids from 1,000,001); every tenth row returned in part.
void BuildStation(const std::string& path, int terminalRows) {
  fixture::TFixtureOptions o;
  o.Shifts = kShifts;
  o.LogTranRows = terminalRows;
  fixture::CreateFixtureDb(path, o);
  auto db = bench::OpenEmbedded(path);
  const int fuel = terminalRows / 2;
  db->ExecuteImmediate(Format("INSERT INTO LOGTRANDSC (INDEXSALE, DSCTYPE, DSCTRAN) SELECT lt.INDEXSALE, 3, 'R' || "
                              "lt.INDEXSALE FROM LOGTRAN lt WHERE lt.INDEXSALE <= %d",
                              {fuel}));
  db->ExecuteImmediate(Format("INSERT INTO TERMINALTRANSACTIONS (TRANSACTIONID, RECEIPTID, TRANSACTIONTYPE, "
                              "REVERSESTATUS, \"DATETIME\", BNSCHANGE) SELECT lt.INDEXSALE, 'R' || lt.INDEXSALE, 0, 0, "
                              "lt.DATA, -(MOD(lt.INDEXSALE, 500) + 1) * 10 FROM LOGTRAN lt WHERE lt.INDEXSALE <= %d",
                              {fuel}));
  db->ExecuteImmediate(Format(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= %d) DO BEGIN "
      "INSERT INTO TERMINALTRANSACTIONS (TRANSACTIONID, TRANSACTIONTYPE, REVERSESTATUS, \"DATETIME\", BNSCHANGE) "
      "VALUES (1000000 + :i, 0, 0, DATEADD(:i * 5 SECOND TO CAST(%s AS TIMESTAMP)), -(MOD(:i, 300) + 1) * 10); "
      "i = i + 1; END END",
      {terminalRows - fuel, Timestamp(fixture::ShiftBegin(1))}));
  db->ExecuteImmediate(
      "INSERT INTO TERMINALTRANSACTIONS (TRANSACTIONID, TRANSACTIONTYPE, REVERSESTATUS, \"DATETIME\", "
      "RETURNTRANSACTIONID, BNSCHANGE) SELECT 5000000 + tt.TRANSACTIONID, 2, 0, tt.\"DATETIME\", tt.TRANSACTIONID, 10 "
      "FROM TERMINALTRANSACTIONS tt WHERE MOD(tt.TRANSACTIONID, 10) = 0");
  db->Close();
}

// The department: documents naming the shop payments, every other one
// written as the hexadecimal text of the number ended by NUL, the rest as
// the number; ids past the terminal's shop rows match nothing.
void BuildDepartment(const std::string& path, int documents) {
  fixture::TFixtureOptions o;
  o.Kind = fixture::TFixtureKind::Trade;
  fixture::CreateFixtureDb(path, o);
  auto db = bench::OpenEmbedded(path);
  db->ExecuteImmediate(Format(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 1; DECLARE s VARCHAR(20); DECLARE h VARCHAR(60); DECLARE k INTEGER; "
      "BEGIN WHILE (i <= %d) DO BEGIN s = CAST(1000000 + i AS VARCHAR(20)); h = ''; k = 1; "
      "WHILE (k <= CHAR_LENGTH(s)) DO BEGIN h = h || '3' || SUBSTRING(s FROM k FOR 1); k = k + 1; END "
      "INSERT INTO DOCUMENTS (ID_DOC, \"TYPE\", DATA, DEBITTRANSACTION) VALUES (100000 + :i, 2, "
      "DATEADD(:i SECOND TO CAST(%s AS TIMESTAMP)), IIF(MOD(:i, 2) = 0, :h || '00', :s)); i = i + 1; END END",
      {documents, Timestamp(fixture::ShiftBegin(1))}));
  db->Close();
}

}  // namespace

int main(int argc, char** argv) {
  const int terminalRows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int documents = argc > 2 ? std::atoi(argv[2]) : 50000;
  const fs::path store = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  const std::string tag = std::to_string(terminalRows) + "-" + std::to_string(documents);
  const std::string station = (store / ("koru-bench-bankbonus-" + tag + ".fdb")).string();
  const std::string shop = (store / ("koru-bench-bankbonus-shop-" + tag + ".fdb")).string();
  if (!fs::exists(station) || !fs::exists(shop)) {
    std::printf("building %s and %s...\n", station.c_str(), shop.c_str());
    auto t = std::chrono::steady_clock::now();
    BuildStation(station + ".tmp", terminalRows);
    BuildDepartment(shop + ".tmp", documents);
    fs::rename(station + ".tmp", station);
    fs::rename(shop + ".tmp", shop);
    std::printf("built in %.1f s\n", Seconds(t));
  }
  const fs::path root = fs::temp_directory_path() / ("koru-bench-bankbonus-root-" + std::to_string(::getpid()));
  fs::create_directories(root / "DB/SHOP");
  fs::create_directories(root / "INI");
  fs::copy_file(station, root / "DB/VELKMOVRA.FDB");
  fs::copy_file(shop, root / "DB/SHOP/SHOP.FDB");
  std::ofstream(root / "INI/Departments.set", std::ios::binary) << "Магазин=C:\\KORU\\DB\\SHOP\r\n"_cp;
  ::setenv("KORU_ROOT", root.c_str(), 1);
  RegisterFormPatterns();
  RegisterWebFormPatterns();
  RestoreMissingPatterns(WebFormPatternList(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");
  FrameHooks().GetValue = &Host;
  FrameHooks().WorkMode = [] { return 1; };
  FrameHooks().Log = [](int, const std::string&) {};
  SetReportVarsSource({&Host, std::string()});
  SetGetValue(&Host);

  const double beg = fixture::ShiftBegin(1), end = fixture::ShiftBegin(kShifts + 1);
  std::vector<double> times;
  std::size_t htmlBytes = 0;
  std::string shopCell;
  for (int i = 0; i < 3; ++i) {
    TReportCreator creator;
    auto t = std::chrono::steady_clock::now();
    std::string html;
    try {
      html = CreateBankBonusReport(creator, 1, kShifts, beg, end, Variant(), 58, 0, "", false, 0);
    } catch (const std::exception& e) {
      std::printf("the report failed: %s\n", Cp1251ToUtf8(e.what()).c_str());
      fs::remove_all(root);
      return 2;
    }
    times.push_back(Seconds(t));
    htmlBytes = html.size();
    // The shop bonus is the last value of the page.
    const std::size_t cell = html.rfind("<nobr>");
    shopCell = cell == std::string::npos ? std::string() : html.substr(cell + 6, html.find("</nobr>", cell) - cell - 6);
  }
  fs::remove_all(root);
  std::printf("report 107, %d terminal rows against %d shop documents: %.3f s (HTML %zu bytes)\n", terminalRows,
              documents, Median(times), htmlBytes);
  std::printf("shop bonus: %s\n", Cp1251ToUtf8(shopCell).c_str());
  std::printf("peak resident memory: %ld KB\n", PeakKb());
  return htmlBytes > 0 && !shopCell.empty() ? 0 : 1;
}
