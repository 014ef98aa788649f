// The card report over a busy period: report 52 with every pay type chosen
// over about 200,000 sales, in both output forms, and the same with the
// discount-card branch. Prints the median times, the output sizes and the
// peak resident memory of the process.
//   CardReport_bench [sales] [database path]
// The database is built once (seeded) and kept for later runs.
#include <algorithm>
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
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;
using koru::bench::Median;
using koru::bench::PeakKb;
using koru::bench::Seconds;
namespace fs = std::filesystem;

namespace {

// Times CreateCardReport on a seeded station database, with and without the discount-card branch.
// main builds the database when none is found, copies it under a root folder of this process,
// points KORU_ROOT there, and then restores the form patterns and installs Host as the source of
// host values. Three passes follow, each running both branches, and the medians are printed once
// the root is removed.
constexpr int kShifts = 31;
constexpr int kPayTypes = 13;

// Answers a few ids and leaves v as it came for the rest. main installs it in three places, so the
// frame hooks, the report variables and SetGetValue all work from the same answers.
void Host(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 5) v = Variant("C:\\KORU\\DB\\");
  if (id == 8) v = Variant(false);
  if (id == 13) v = Variant("АЗС"_cp);
  if (id == 23) {
    std::vector<Variant> names;
    // Names are numbered from 0 and there are kPayTypes of them, as many as the flags main passes
    // to the report.
    for (int i = 0; i < kPayTypes; ++i) names.push_back(Variant("Вид оплаты "_cp + std::to_string(i)));
    v = VarArrayOf(names);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int sales = argc > 1 ? std::atoi(argv[1]) : 200000;
  const std::string db = argc > 2 ? argv[2]
                                  : (fs::temp_directory_path() / ("koru-bench-cards-" + std::to_string(sales) + ".fdb")).string();
  if (!fs::exists(db)) {
    std::printf("building %s (%d sales)...\n", db.c_str(), sales);
    auto t = std::chrono::steady_clock::now();
    fixture::TFixtureOptions o;
    o.Shifts = kShifts;
    o.LogTranRows = sales;
    fixture::CreateFixtureDb(db + ".tmp", o);
    // The final name appears only after a complete build. One that breaks off leaves just the .tmp
    // name, which the exists test above does not take for a database.
    fs::rename(db + ".tmp", db);
    std::printf("built in %.1f s\n", Seconds(t));
  }
  const fs::path root = fs::temp_directory_path() / ("koru-bench-cards-root-" + std::to_string(::getpid()));
  fs::create_directories(root / "DB");
  fs::create_directories(root / "INI");
  fs::copy_file(db, root / "DB/VELKMOVRA.FDB");
  ::setenv("KORU_ROOT", root.c_str(), 1);
  RegisterFormPatterns();
  RegisterWebFormPatterns();
  RestoreMissingPatterns(FormPatternList(), "C:\\KORU\\FORMS\\REPORT\\", ".frm");
  RestoreMissingPatterns(WebFormPatternList(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");
  FrameHooks().GetValue = &Host;
  FrameHooks().WorkMode = [] { return 1; };
  FrameHooks().Log = [](int, const std::string&) {};
  SetReportVarsSource({&Host, std::string()});
  SetGetValue(&Host);
  UpdateVidOpl();
  // One line a sale and a few subtotals: above the interactive row limit.
  SetMaxReportRows(10 * sales);
  SetMaxReportSize(2000);

  std::vector<Variant> flags;
  for (int i = 0; i < kPayTypes; ++i) flags.push_back(Variant(1));
  const Variant all = VarArrayOf(flags);
  // The period ends where shift 32 begins, so shifts 1 to 31 lie wholly inside it.
  const double beg = fixture::ShiftBegin(1), end = fixture::ShiftBegin(kShifts + 1);
  std::vector<double> plain, discount;
  std::size_t textBytes = 0, htmlBytes = 0;
  for (int i = 0; i < 3; ++i) {
    // Both branches run in each pass, so a slow spell of the machine touches both. Each ends with
    // three times, and Median takes index 3 / 2 = 1 of the sorted list, the middle one.
    for (bool withCards : {false, true}) {
      TReportCreator creator;
      auto t = std::chrono::steady_clock::now();
      std::string text;
      try {
        text = CreateCardReport(creator, 1, kShifts, beg, end, all, "", withCards, Variant(), 0, "CardRep");
      } catch (const std::exception& e) {
        std::printf("the report failed: %s\n", Cp1251ToUtf8(e.what()).c_str());
        return 2;
      }
      (withCards ? discount : plain).push_back(Seconds(t));
      textBytes = text.size();
      htmlBytes = creator.Html().size();
    }
  }
  fs::remove_all(root);
  std::printf("report 52, %d sales, all pay types: %.3f s (text %zu bytes, HTML %zu bytes)\n", sales, Median(plain),
              textBytes, htmlBytes);
  std::printf("the same with the discount-card branch: %.3f s\n", Median(discount));
  // The mark counts from the start of the process, so a run that had to build the database
  // includes that work.
  std::printf("peak resident memory: %ld KB\n", PeakKb());
  return htmlBytes > 0 ? 0 : 1;
}
