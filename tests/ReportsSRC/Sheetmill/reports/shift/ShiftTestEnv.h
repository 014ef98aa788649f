// Shared set-up of the shift report tests: a small station database with
// known tank, nozzle and sales rows, and a private install root holding it,
// the built-in templates, the settings files and a host whose values a test
// can change.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../ReportTestKit.h"
#include "Library/AbstractPayment.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

namespace shifttest {

using namespace koru;

// Tanks 0 (АИ-92, two prices in the range) and 1 (ДТ) over shifts 12 to 14,
// shift 15 without rows; nozzle 1 over the three shifts, nozzle 2 on a tank
// that has no row (7). A revised sale in shift 13, a tank outflow revision
// in shifts 13 and 14, a repeated pay type in shift 14.
inline const std::string kShiftRows[] = {
    "DELETE FROM SMSILO", "DELETE FROM SILOVO", "DELETE FROM SMTRK",
    "INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, GSMPRICE, MAXVOLUME, SILOBEGL, SILOENDL, UDVESBEG, UDVES,"
    " UDVESEND, SILOBEGCALCL, SILOENDCALCL, SILOBEGCALCKG, SILOENDCALCKG, SILOBEG, SILOEND, SILOPRX, SILORASHL,"
    " SILORSXREV, SILORSXREVR) VALUES (12, 0, 'Р1', 'АИ-92', 45.50, 20000, 1000, 900, 0.75, 0.75, 0.75, 1000, 890,"_utf8
    " 750, 667.5, 500, 450, 0, 100, 0, 0)",
    "INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, GSMPRICE, MAXVOLUME, SILOBEGL, SILOENDL, UDVESBEG, UDVES,"
    " UDVESEND, SILOBEGCALCL, SILOENDCALCL, SILOBEGCALCKG, SILOENDCALCKG, SILOBEG, SILOEND, SILOPRX, SILORASHL,"
    " SILORSXREV, SILORSXREVR) VALUES (13, 0, 'Р1', 'АИ-92', 45.50, 20000, 900, 850, 0.75, 0.75, 0.75, 890, 840,"_utf8
    " 667.5, 630, 450, 425, 0, 50, 7, 318.5)",
    "INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, GSMPRICE, MAXVOLUME, SILOBEGL, SILOENDL, UDVESBEG, UDVES,"
    " UDVESEND, SILOBEGCALCL, SILOENDCALCL, SILOBEGCALCKG, SILOENDCALCKG, SILOBEG, SILOEND, SILOPRX, SILORASHL,"
    " SILORSXREV, SILORSXREVR) VALUES (14, 0, 'Р1', 'АИ-92', 46.10, 20000, 850, 1830, 0.75, 0.75, 0.76, 840, 1830,"_utf8
    " 630, 1390.8, 425, 915, 1000, 10, 10, 461)",
    "INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, GSMPRICE, MAXVOLUME, SILOBEGL, SILOENDL, UDVESBEG, UDVES,"
    " UDVESEND, SILOBEGCALCL, SILOENDCALCL, SILOBEGCALCKG, SILOENDCALCKG, SILOBEG, SILOEND, SILOPRX, SILORASHL,"
    " SILORSXREV, SILORSXREVR) VALUES (12, 1, 'Р2', 'ДТ', 55.00, 10000, 5000, 4800, 0.84, 0.84, 0.84, 5000, 4800,"_utf8
    " 4200, 4032, 2000, 1920, 0, 200, 0, 0)",
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES (12, 0, 'АИ-92', 0, 0,"_utf8
    " 100, 75, 4550)",
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES (12, 0, 'АИ-92', 2, 1,"_utf8
    " 10, 7.5, 450)",
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES (13, 0, 'АИ-92', 0, 0,"_utf8
    " 50, 37.5, 2275)",
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES (14, 0, 'АИ-92', 2, 1,"_utf8
    " 5, 3.75, 230)",
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES (14, 0, 'АИ-92', 2, 1,"_utf8
    " 5, 3.75, 230)",
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES (12, 1, 'ДТ', 0, 0,"_utf8
    " 200, 168, 11000)",
    "INSERT INTO SMTRK (SMNUM, TRKINDEX, TRKNUM, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKBEG, TRKEND, BEGELCOUNTER,"
    " ENDELCOUNTER, ELCOUNTER, TRKSMENA, TRKSMENACOR, TRKSMENAM) VALUES (12, 1, 1, 1, 'АИ-92', 0, 45.50, 1000, 1100,"_utf8
    " 5000, 5101, 101, 100, 0, 0)",
    "INSERT INTO SMTRK (SMNUM, TRKINDEX, TRKNUM, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKBEG, TRKEND, BEGELCOUNTER,"
    " ENDELCOUNTER, ELCOUNTER, TRKSMENA, TRKSMENACOR, TRKSMENAM) VALUES (13, 1, 1, 1, 'АИ-92', 0, 45.50, 1100, 1250,"_utf8
    " 5101, 5251, 150, 150, 0, 5)",
    "INSERT INTO SMTRK (SMNUM, TRKINDEX, TRKNUM, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKBEG, TRKEND, BEGELCOUNTER,"
    " ENDELCOUNTER, ELCOUNTER, TRKSMENA, TRKSMENACOR, TRKSMENAM) VALUES (14, 1, 1, 1, 'АИ-92', 0, 46.10, 1250, 1300,"_utf8
    " 5251, 5301, 50, 50, 2, 0)",
    "INSERT INTO SMTRK (SMNUM, TRKINDEX, TRKNUM, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKBEG, TRKEND, BEGELCOUNTER,"
    " ENDELCOUNTER, ELCOUNTER, TRKSMENA, TRKSMENACOR, TRKSMENAM) VALUES (12, 2, 1, 2, 'ДТ', 7, 55.00, 10, 20,"_utf8
    " 10, 20, 10, 10, 0, 0)",
};
// The revised sale (only where the column exists).
inline const std::string kRevisedRow =
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA, REVLITRE, REVKG, REVSUMMA)"
    " VALUES (13, 0, 'АИ-92', 3, 0, 0, 0, 0, 4, 3, 182)"_utf8;

// Builds the station database on the first call for each flag value and caches its path, so a test
// process pays for at most two builds. TShiftEnv works on a copy of the file; write to that copy,
// because changes made to the file at this path would reach every later test. The returned
// reference stays valid when the other variant is added, since std::map doesn't move its elements.
inline const std::string& ShiftDb(bool optionalColumns = true) {
  static std::map<bool, std::string> paths;
  std::string& p = paths[optionalColumns];
  if (p.empty()) {
    p = test::ScratchDbPath(optionalColumns ? "shift_station" : "shift_station_old");
    fixture::TFixtureOptions o;
    o.Shifts = 16;
    // Has to stay below kOpenShift, which must not have a shift-log row.
    o.LogTranRows = 64;
    o.OptionalColumns = optionalColumns;
    fixture::CreateFixtureDb(p, o);
    auto db = test::OpenEmbedded(p);
    // The array's order matters: its first three statements empty the tables that the inserts then
    // fill, so only the known rows remain. The literals are UTF-8 in the source and are converted
    // here because the statements go to the database in code page 1251.
    for (const std::string& s : kShiftRows) db->ExecuteImmediate(Utf8ToCp1251(s));
    // This insert names REVLITRE, REVKG and REVSUMMA, so it would fail on a database built without
    // the optional columns.
    if (optionalColumns) db->ExecuteImmediate(Utf8ToCp1251(kRevisedRow));
    // Closed before the path is handed out, because the caller copies the database as a plain
    // file.
    db->Close();
  }
  return p;
}

// One map for the whole process, keyed by value id and sub-id. A test may change an entry at any
// time, and the next Host call sees it.
inline std::map<std::pair<int, int>, Variant>& HostValues() {
  static std::map<std::pair<int, int>, Variant> v;
  return v;
}
// Answers a host value request from HostValues. An exact id and sub-id match wins over an entry
// with sub-id -1, which serves every sub-id of that id. With neither, v keeps what the caller put
// in it: with only {5, 0} set, a request for (5, 3) changes nothing.
inline void Host(Variant& v, std::int32_t id, std::int32_t sub) {
  auto it = HostValues().find({id, sub});
  if (it == HostValues().end()) it = HostValues().find({id, -1});
  if (it != HostValues().end()) v = it->second;
}
// Filled by the Log hook that TShiftEnv installs and emptied when the next environment is
// constructed, so lines can still be read after a report has finished.
inline std::vector<std::pair<int, std::string>>& LogLines() {
  static std::vector<std::pair<int, std::string>> l;
  return l;
}
// The level must be equal, while part may stand anywhere in the line. The comparison is by bytes,
// so Cyrillic text has to be in the encoding of the logged line.
inline bool Logged(int level, const std::string& part) {
  for (const auto& [l, t] : LogLines())
    if (l == level && t.find(part) != std::string::npos) return true;
  return false;
}

// The open shift of the host: number 17 (no shift-log row), begun at noon
// of the fixture's 17th day.
inline constexpr int kOpenShift = 17;

// Keep only one instance alive at a time: the clock, the frame hooks, the report variable source,
// HostValues and LogLines are process-wide. A second constructor would overwrite the first one's
// set-up, and either destructor would remove the hooks for both.
class TShiftEnv {
 public:
  // The argument of a delegating constructor is evaluated before any member exists, so a
  // first-time database build happens before the private root and the replaced clock are in place.
  explicit TShiftEnv(bool optionalColumns = true) : TShiftEnv(ShiftDb(optionalColumns)) {}
  // The same install root over a copy of the station database at stationDb.
  explicit TShiftEnv(const std::string& stationDb) {
    SetNowFunction(&test::FarClock);
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    // copy_file needs an existing target folder and throws if the file is already there, hence the
    // DB folder made above and a fresh root for each environment.
    std::filesystem::copy_file(stationDb, root_ / "DB/VELKMOVRA.FDB");
    test::WriteFile(root_ / "INI/cnf.set",
                    Utf8ToCp1251("[Organization]\r\nOrgName=ООО \"Ромашка\"\r\nSubOrgName=АЗС №5\r\nOKPO=01234567\r\n"_utf8));
    // Registration comes before restoring, because RestoreMissingPatterns is given the registered
    // lists.
    RegisterFormPatterns();
    RegisterWebFormPatterns();
    RestoreMissingPatterns(FormPatternList(), "C:\\KORU\\FORMS\\REPORT\\", ".frm");
    RestoreMissingPatterns(WebFormPatternList(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");
    // Drops what an earlier test set, such as {9, 0} or {56, 0}, before the defaults go in.
    HostValues().clear();
    HostValues()[{5, 0}] = Variant("C:\\KORU\\DB\\");
    HostValues()[{0, 0}] = Variant(kOpenShift);
    HostValues()[{1, 0}] = Variant::Date(fixture::ShiftBegin(kOpenShift));
    HostValues()[{8, 0}] = Variant(true);
    HostValues()[{13, 0}] = Variant(Utf8ToCp1251("АЗС №5 \"Ромашка\""_utf8));
    LogLines().clear();
    TFrameHooks& h = FrameHooks();
    // Starts from default hooks so that none is inherited. A test that needs further hooks must
    // set them after constructing the environment.
    h = TFrameHooks();
    h.GetValue = &Host;
    h.WorkMode = [] { return 1; };
    h.Log = [](int level, const std::string& t) { LogLines().push_back({level, t}); };
    // Pay types 0 and 2 of kShiftRows are in this list; type 3 of kRevisedRow is not.
    h.PayTypeCodes = [] { return std::vector<std::int32_t>{0, 1, 2, 104}; };
    // The report variables use the same Host function as the frame, so one change in HostValues
    // reaches both.
    SetReportVarsSource({&Host, std::string()});
  }
  // The body runs before the members are destroyed, so the global hooks are gone before the root
  // is. HostValues and LogLines keep their content until the next constructor.
  ~TShiftEnv() {
    SetNowFunction(nullptr);
    FrameHooks() = TFrameHooks();
    SetReportVarsSource({});
  }
  std::string operator/(const std::string& name) const { return root_ / name; }
  std::unique_ptr<TReportCreator> Creator() { return std::make_unique<TReportCreator>(); }

 private:
  // Declared first, so it is constructed before embedded_ and destroyed after it.
  test::ScopedKoruRoot root_;
  test::ScopedBasekitSettings embedded_{0};
};

// The shift report's settings of a request: the alternative data mode (the
// host's value 8 is true here), RepSmType and FinPrcDelim.
struct TShiftSettings {
  bool AltData = false;
  // UseSettings narrows this to eight bits, so keep it within 0 to 255; 256 would arrive as 0.
  int RepSmType = 0;
  bool FinPrcDelim = false;
};
inline TShiftSettings Settings(bool altData = false, int repSmType = 0, bool finPrcDelim = false) {
  return {altData, repSmType, finPrcDelim};
}
// Gives the creator's request those settings.
inline void UseSettings(TReportCreator& creator, const TShiftSettings& s) {
  // Works on a copy of the current settings and changes three fields, so the request keeps all its
  // other settings.
  TJetSettings j = creator.Context().Settings();
  j.AltDataMode = s.AltData;
  j.Numbers.RepSmType = static_cast<std::uint8_t>(s.RepSmType);
  j.Numbers.FinPrcDelim = s.FinPrcDelim;
  creator.SetRequestSettings(j);
}

using reporttest::ExpectKeptFile;

// One section of a request as six consecutive values. Section(5, "", t) gives 5, 5, "", 5, 105, t.
inline std::vector<Variant> Section(int no, const std::string& textForm, const std::string& htmlTemplate) {
  return {Variant(no), Variant(no), Variant(textForm), Variant(no), Variant(no + 100), Variant(htmlTemplate)};
}
// Joins the groups into one flat array without separators, so each group must have exactly the six
// values of Section: the 19 groups of EverySection become 114 elements.
inline Variant Sections(const std::vector<std::vector<Variant>>& groups) {
  std::vector<Variant> all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  // An upper bound one below the lower bound makes an array of no elements, so a request without
  // sections still carries an array.
  if (all.empty()) return VarArrayCreate({0, -1}, varVariant);
  return VarArrayOf(all);
}
inline std::string Header() { return "Шапка сменного отчета.html"_cp; }
inline std::string Footer() { return "Подвал сменного отчета.html"_cp; }
// Every section of the shift report, each with its built-in template.
inline std::vector<std::vector<Variant>> EverySection() {
  // The report follows the order of this list, not the section numbers, which is why section 1
  // with the footer stands last. Sections 6 and 7 have no template, and only section 12 names a
  // text form.
  return {Section(0, "", Header()),
          Section(2, "", "Информация о ТРК.html"_cp),
          Section(3, "", "Информация о резервуарах.html"_cp),
          Section(4, "", "Финансовый отчет.html"_cp),
          Section(5, "", "Расшифровка поступления топлива.html"_cp),
          Section(6, "", ""),
          Section(7, "", ""),
          Section(10, "", "Финансовый отчет нестандартный.html"_cp),
          Section(12, "SmenaSink.frm", "Расшифровка откачки топлива.html"_cp),
          Section(13, "", "Финансовый отчет по кассам.html"_cp),
          Section(14, "", "Непроизведенные возвраты на терминал.html"_cp),
          Section(15, "", "Отчет по ведомостям за период.html"_cp),
          Section(16, "", "Отчет по бонусам и скидкам.html"_cp),
          Section(17, "", "Информация по перезагрузкам.html"_cp),
          Section(18, "", "Отчет по картам.html"_cp),
          Section(19, "", "Отливы без сдачи.html"_cp),
          Section(20, "", "Отчет по ТТН.html"_cp),
          Section(21, "", "Отчёт по подвидам оплаты.html"_cp),
          Section(1, "", Footer())};
}

// The date and time of printing written as "DD.MM.YYYY", "DD.MM.YY",
// "HH:NN:SS" and "HH:NN" (same widths), for every second the report may
// have printed between before and after, so that outputs compare with kept
// files.
inline std::string MaskPrintTime(std::string text, double before, double after) {
  const double second = 1.0 / 86400;
  std::vector<double> times;
  for (double t = before; t < after; t += second) times.push_back(t);
  // The steps can stop short of the last second. From 10:00:00.9 to 10:00:01.1 the loop yields
  // only 10:00:00, and this entry adds 10:00:01. It also covers before being equal to after.
  times.push_back(after);
  // Longer pictures go before the shorter ones they contain. With "hh:nn" first, 14:05:09 would
  // become HH:NN:09 and the full time would no longer match; in 2020 the short date 05.03.20 would
  // likewise match the start of 05.03.2020.
  for (const auto& [picture, mask] : {std::pair<const char*, const char*>{"dd.mm.yyyy", "DD.MM.YYYY"},
                                      {"dd.mm.yy", "DD.MM.YY"}, {"hh:nn:ss", "HH:NN:SS"}, {"hh:nn", "HH:NN"}})
    for (double t : times) {
      const std::string v = FormatDateTime(picture, t);
      // Searching again from the same position ends because the mask has no digits and so can't
      // match v.
      for (std::size_t p = text.find(v); p != std::string::npos; p = text.find(v, p)) text.replace(p, v.size(), mask);
    }
  return text;
}

}  // namespace shifttest
