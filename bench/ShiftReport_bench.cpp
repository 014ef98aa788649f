// The shift report over a month of a busy station: report 45 with the title
// and closing parts, with the table sections (dispensers, tanks, the
// non-standard financial report, receipts and pump-outs, the retired fuel
// movement and non-cash sales forms), and with the money section and the
// cash-register financial report (together and each alone), over 31 shifts
// of about 2,200 sales each, the shift data lists over the same range, and the merge
// of 50 section documents of 200 KB. Prints the median times and the peak
// resident memory of the process.
//   ShiftReport_bench [sales per shift] [database path]
// The database is built once (seeded) and kept for later runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// Used both to build the database and as the last shift of the reported range, which starts at 1.
// With the default 2200 sales a shift the fixture is asked for 31 * 2200 = 68,200 sales.
constexpr int kShifts = 31;

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}
// Sorts its own copy. The samples must not be empty; with the five passes of main the result is
// element 2, the third smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
// This is the peak of the whole process, so it includes the database build when this run did one,
// and it cannot be split between the sections timed.
long PeakKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Answers the four ids tested here and leaves v untouched for others. Id 0 gets 32, one past the
// last shift of the range. Id 5 gets the DB folder of the install, where main puts its copy of the
// database.
void Host(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 5) v = Variant("C:\\KORU\\DB\\");
  if (id == 0) v = Variant(kShifts + 1);
  if (id == 8) v = Variant(false);
  if (id == 13) v = Variant("АЗС"_cp);
}

// A section list is one flat array with six values a section: the section number twice, the form
// name, the number again, the number plus 100, and the template name. Here sections 0 and 1 make
// 12 values, and a missing or extra value would shift all that follow.
Variant HeaderAndFooter() {
  return VarArrayOf({Variant(0), Variant(0), Variant(""), Variant(0), Variant(100), Variant("Шапка сменного отчета.html"_cp),
                     Variant(1), Variant(1), Variant(""), Variant(1), Variant(101), Variant("Подвал сменного отчета.html"_cp)});
}

// The table sections with their built-in forms and templates; the
// non-standard report with a small template of the bench's own.
Variant TableSections() {
  std::vector<Variant> all;
  // Appends one group of six in the same layout: add(3, "", html) gives 3, 3, "", 3, 103, html.
  auto add = [&](int no, const std::string& form, const std::string& html) {
    for (const Variant& v : {Variant(no), Variant(no), Variant(form), Variant(no), Variant(no + 100), Variant(html)})
      all.push_back(v);
  };
  add(2, "", "Информация о ТРК.html"_cp);
  add(3, "", "Информация о резервуарах.html"_cp);
  // This template is not a built-in one; main writes it into the template folder before the first
  // report.
  add(10, "", "bench_nonstd.html");
  add(5, "", "Расшифровка поступления топлива.html"_cp);
  add(12, "SmenaSink.frm", "Расшифровка откачки топлива.html"_cp);
  add(6, "", "");
  add(7, "", "");
  return VarArrayOf(all);
}

// The field marks are written with &lt; and &gt;, so they stand in the page as text and not as
// tags. The Repeat and Itog blocks are nested inside Group, and each opening mark needs its End
// mark.
const char* kNonStdTemplate =
    "<html><body>\r\n<p>&lt;#Group&gt;</p>\r\n<table>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
    "<tr><td>&lt;#R&gt;</td><td>&lt;#Gsm&gt;</td><td>&lt;#SiloSm&gt;</td><td>&lt;#Pog&gt;</td><td>&lt;#N&gt;</td>"
    "<td>&lt;#TrkRsx&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n<tr><td>&lt;#Itog&gt;</td></tr>\r\n"
    "<tr><td>&lt;#SiloSm&gt;</td><td>&lt;#TrkRsx&gt;</td></tr>\r\n<tr><td>&lt;#EndItog&gt;</td></tr>\r\n</table>\r\n"
    "<p>&lt;#EndGroup&gt;</p>\r\n</body></html>\r\n";

Variant Group(int no, const std::string& html) {
  return VarArrayOf({Variant(no), Variant(no), Variant(""), Variant(no), Variant(no + 100), Variant(html)});
}
// Flattens the groups into one array instead of nesting them, as the layout of six values a
// section requires. The high bound is inclusive, hence <=. Joining HeaderAndFooter, Money and
// Registers gives 12 + 6 + 6 = 24 values.
Variant Join(std::initializer_list<Variant> groups) {
  std::vector<Variant> all;
  for (const Variant& g : groups)
    for (int i = 0; i <= VarArrayHighBound(g, 1); ++i) all.push_back(g.Get({i}));
  return VarArrayOf(all);
}
Variant Money() { return Group(4, "Финансовый отчет.html"_cp); }
Variant Registers() { return Group(13, "Финансовый отчет по кассам.html"_cp); }

}  // namespace

int main(int argc, char** argv) {
  // With a database path given, this number only matters if the file has yet to be built;
  // otherwise it just appears in the printed result.
  const int perShift = argc > 1 ? std::atoi(argv[1]) : 2200;
  const std::string db = argc > 2 ? argv[2]
                                  : (fs::temp_directory_path() / ("koru-bench-shift-" + std::to_string(perShift) + ".fdb")).string();
  if (!fs::exists(db)) {
    std::printf("building %s (%d shifts, %d sales a shift)...\n", db.c_str(), kShifts, perShift);
    auto t = std::chrono::steady_clock::now();
    fixture::TFixtureOptions o;
    o.Shifts = kShifts;
    o.LogTranRows = kShifts * perShift;
    // Built under a temporary name and renamed when complete, so an interrupted build is not taken
    // for a finished database by the next run.
    fixture::CreateFixtureDb(db + ".tmp", o);
    fs::rename(db + ".tmp", db);
    std::printf("built in %.1f s\n", Seconds(t));
  }
  // A private install root holding the database and the built-in templates.
  const fs::path root = fs::temp_directory_path() / ("koru-bench-shift-root-" + std::to_string(::getpid()));
  fs::create_directories(root / "DB");
  fs::create_directories(root / "INI");
  // The reports work on a copy, so the kept database stays the same for later runs. The process id
  // in the folder name keeps parallel runs apart; copy_file without options throws if the target
  // already exists.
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
  {
    // The stream does not create folders, and main itself makes only DB and INI, so this must
    // follow the restoring of the templates. The temporary stream closes at the end of the
    // statement, which puts the text on file before a report reads it.
    std::ofstream(root / "FORMS/WEBREP/bench_nonstd.html") << kNonStdTemplate;
  }

  std::vector<double> report, bare, lists, merge, tables, full, money, registers;
  std::size_t fullHtml = 0;
  std::size_t textBytes = 0, htmlBytes = 0, tableTextBytes = 0, tableHtmlBytes = 0;
  int grades = 0, tanks = 0, nozzles = 0;
  for (int i = 0; i < 5; ++i) {
    TReportCreator creator;
    auto t = std::chrono::steady_clock::now();
    const std::string text = CreateShiftReport(creator, 1, kShifts, HeaderAndFooter(), -1, 0, "", false, Variant(), 0,
                                               Variant());
    report.push_back(Seconds(t));
    // Two line breaks in a row in the HTML are taken as the sign of a failed report. The returned
    // text is then printed, converted from Windows-1251 to UTF-8 for the terminal.
    if (creator.Html().find("<br><br>") != std::string::npos) {
      std::printf("the report failed: %s\n", Cp1251ToUtf8(text).c_str());
      return 2;
    }
    // Sizes are noted now because the same creator is used again for the next two reports.
    textBytes = text.size();
    htmlBytes = creator.Html().size();

    t = std::chrono::steady_clock::now();
    // An empty Variant asks for no sections, which leaves the cost of loading the data as a base
    // for the other times.
    CreateShiftReport(creator, 1, kShifts, Variant(), -1, 0, "", false, Variant(), 0, Variant());
    bare.push_back(Seconds(t));

    t = std::chrono::steady_clock::now();
    const std::string tableText =
        CreateShiftReport(creator, 1, kShifts, TableSections(), -1, 0, "", false, Variant(), 0, Variant());
    tables.push_back(Seconds(t));
    if (creator.Html().find("<br><br>") != std::string::npos) {
      std::printf("a table section failed: %s\n", Cp1251ToUtf8(tableText).c_str());
      return 2;
    }
    tableTextBytes = tableText.size();
    tableHtmlBytes = creator.Html().size();

    // Each entry pairs a section list with the vector that receives its times, so one loop can
    // time the three variants, each with a fresh creator.
    struct {
      Variant Sections;
      std::vector<double>* Times;
    } runs[] = {{Join({HeaderAndFooter(), Money(), Registers()}), &full}, {Money(), &money}, {Registers(), &registers}};
    for (auto& r : runs) {
      TReportCreator c;
      t = std::chrono::steady_clock::now();
      const std::string answer = CreateShiftReport(c, 1, kShifts, r.Sections, -1, 0, "", false, Variant(), 0, Variant());
      r.Times->push_back(Seconds(t));
      if (c.Html().find("<br><br>") != std::string::npos) {
        std::printf("a money section failed: %s\n", Cp1251ToUtf8(answer).c_str());
        return 2;
      }
      // The pointer tells which variant ran; only the combined report has its HTML size printed.
      if (r.Times == &full) fullHtml = c.Html().size();
    }

    TCloseSmenaRep rep(creator, 1, kShifts, Variant(), -1, "", false, Variant(), Variant());
    // The clock starts after the object is constructed, so the figure covers the load and the
    // lists only. LoadShiftData comes first, ahead of the lists built for the same range.
    t = std::chrono::steady_clock::now();
    rep.LoadShiftData();
    rep.BuildGsmList();
    rep.BuildGsmListByPayType({1, 2, 3, 4, 5, 7, 8});
    rep.FillSiloList();
    rep.FillTrkList();
    lists.push_back(Seconds(t));
    grades = rep.GsmList()->Count();
    tanks = rep.SiloList()->Count();
    nozzles = rep.TrkList()->Count();
  }
  // 50 section documents of about 200 KB each.
  std::string doc = "<HTML><HEAD><TITLE>x</TITLE></HEAD><BODY bgColor=#ffffff>";
  while (doc.size() < 200 * 1024) doc += "<tr><td>Строка отчета</td><td>12 345,67</td></tr>\r\n"_cp;
  // The closing tags come after the loop has passed 200 * 1024 = 204,800 bytes, so each document
  // is slightly larger than that and the 50 together exceed 10,240,000 bytes.
  doc += "</BODY></HTML>\r\n";
  std::string docs;
  for (int i = 0; i < 50; ++i) docs += doc;
  std::string merged;
  for (int i = 0; i < 5; ++i) {
    auto t = std::chrono::steady_clock::now();
    ClearHtmlReport(docs, merged);
    merge.push_back(Seconds(t));
  }
  // Removes the private root with its database copy; the kept database lies outside it.
  fs::remove_all(root);
  std::printf("report 45, sections 0 and 1, %d shifts x %d sales: %.3f s (text %zu bytes, HTML %zu bytes)\n", kShifts,
              perShift, Median(report), textBytes, htmlBytes);
  std::printf("the same without sections (the data load): %.3f s\n", Median(bare));
  std::printf("report 45, sections 2, 3, 10, 5, 12, 6 and 7 over the range: %.3f s (text %zu bytes, HTML %zu bytes)\n",
              Median(tables), tableTextBytes, tableHtmlBytes);
  std::printf("report 45, sections 0, 1, 4 and 13: %.3f s (HTML %zu bytes)\n", Median(full), fullHtml);
  std::printf("the money section alone (4): %.3f s; the cash-register report alone (13): %.3f s\n", Median(money),
              Median(registers));
  std::printf("load and all four data lists over the range: %.3f s (%d grades, %d tanks, %d nozzles)\n", Median(lists),
              grades, tanks, nozzles);
  std::printf("merge of 50 documents of 200 KB (%zu bytes): %.3f s\n", docs.size(), Median(merge));
  std::printf("peak resident memory: %ld KB\n", PeakKb());
  // The merge must come out shorter than the 50 documents set end to end; a result of the same
  // length or longer gives exit code 1.
  return merged.size() < docs.size() ? 0 : 1;
}
