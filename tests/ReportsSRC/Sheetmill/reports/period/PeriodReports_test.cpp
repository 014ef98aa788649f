// The period reports: each asked by its number through sheetmill-run on the
// station and office fixtures (golden HTML beside the test), the open shift
// through a fake save-current-data callback in process, the card fuelling
// export through dlsym from both report libraries, and the bad inputs.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "../ReportTestKit.h"
#include "PeriodFixture.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "support/FbTestEnv.h"

extern char** environ;

using namespace koru;
using namespace periodtest;
using shifttest::kOpenShift;

namespace {

std::string Dir() { return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/period/fixtures/"; }

// The moments of printing between before and after, in every picture with
// a date the templates print them (a bare time could match a fixture's), written as letters of the picture.
// An hour of one digit is masked as one of two: from 10 o'clock on the two
// pictures print the same text, and the kept outputs must not depend on the hour.
std::string MaskNow(std::string text, double before, double after) {
  const double second = 1.0 / 86400.0;
  for (const char* picture : {"dd.mm.yyyy hh:nn:ss", "dd.mm.yyyy h:nn:ss", "dd.mm.yyyy hh:nn", "dd.mm.yyyy",
                              "dd.mm.yy"})
    for (double t = before - second; t <= after + second; t += second) {
      const std::string v = FormatDateTime(picture, t);
      const std::string mask = std::string(picture) == "dd.mm.yyyy h:nn:ss" ? "DD.MM.YYYY HH:NN:SS" : AnsiUpperCase(picture);
      for (std::size_t p = text.find(v); p != std::string::npos; p = text.find(v, p + mask.size()))
        text.replace(p, v.size(), mask);
    }
  return text;
}

// Compares with the golden file (UTF-8); KORU_UPDATE_GOLDENS=1 rewrites it.
void ExpectGolden(const std::string& html, const std::string& name) {
  const std::string utf8 = Cp1251ToUtf8(html);
  if (const char* u = std::getenv("KORU_UPDATE_GOLDENS"); u && std::string(u) == "1") test::WriteFile(Dir() + name, utf8);
  EXPECT_EQ(utf8, test::ReadFile(Dir() + name)) << name;
}

bool Has(const std::string& cp, const std::string& utf8) { return cp.find(Utf8ToCp1251(utf8)) != std::string::npos; }

// A number as the reports print it ("%.2n"), in UTF-8 as Has takes it.
std::string Num(double v) { return Cp1251ToUtf8(Format("%.2n", {v})); }
std::string JsonDate(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.10f", v);
  return b;
}

// ---- through sheetmill-run ---------------------------------------------------

class PeriodRun : public ::testing::Test {
 protected:
  void SetUp() override {
    reporttest::WaitPastShiftBoundaryMinute();
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    std::filesystem::copy_file(shifttest::ShiftDb(), root_ / "DB/VELKMOVRA.FDB");
    AddStationRows(root_ / "DB/VELKMOVRA.FDB");
    test::WriteFile(root_ / "INI/cnf.set",
                    Utf8ToCp1251("[Organization]\r\nOrgName=ООО \"Ромашка\"\r\n[OFCDB]\r\nConnStr=localhost/{fbport}:"_utf8) +
                        OfficeDb() + "\r\n");
    Values(1);
  }
  void Values(int mode, const std::string& more = "") {
    test::WriteFile(root_ / "HostValues.set",
                    Utf8ToCp1251("[Values]\r\n0=i:17\r\n5=s:C:\\KORU\\DB\\\r\n8=b:0\r\n13=s:АЗС 'Ромашка'\r\n"_utf8
                                 "23=a:s:Наличные|s:Карта\r\n46=i:"_utf8) +
                        std::to_string(mode) + "\r\n" + more);
  }
  int Run(const std::string& number, const std::string& json) {
    before_ = Now();
    const reporttest::TRunAnswer a = reporttest::RunSheetmill(root_.path(), number, json);
    after_ = Now();
    err_ = a.Err;
    return a.Status;
  }
  // Report 35 with the sub-number and the rest of the parameters (JSON).
  std::string Ask35(int sub, const std::string& rest) {
    const int rc = Run("35", "[" + std::to_string(sub) + (rest.empty() ? "" : ", " + rest) + "]");
    EXPECT_EQ(rc, 0) << sub << ": " << err_;
    return Html();
  }
  std::string Text() { return test::ReadFile(root_ / "out.txt"); }
  std::string Html() { return test::ReadFile(root_ / "out.html"); }
  std::string Masked() { return MaskNow(Html(), before_, after_); }
  std::string Period() { return JsonDate(PeriodBeg()) + ", " + JsonDate(PeriodEnd()); }

  test::TempDir root_;
  test::ScopedBasekitSettings embedded_{0};
  std::string err_;
  double before_ = 0, after_ = 0;
};

TEST_F(PeriodRun, PriceHistoryShowsDifferencesAndMarksABrokenOrder) {
  const std::string html = Ask35(18, Period());
  EXPECT_TRUE(Has(Text(), "Отчет \"История переоценки ГСМ\" доступен только в HTML-версии"_utf8)) << Cp1251ToUtf8(Text());
  for (const std::string& part :
       {"Нет<br>2,00, 5,0%<br>50,00, —"_utf8, "Не определена / синхронизация с МОВРА"_utf8,
        "Количество элементов в списках \"Старые цены\" и \"Новые цены\" не совпадает"_utf8, ">не определена<"_utf8,
        "П-5 &lt;script&gt;"_utf8, "901<br>902"_utf8})
    EXPECT_TRUE(Has(html, part)) << part << "\n" << Cp1251ToUtf8(html);
  // The prices stored as "45.50", "40.00" and "0" are shown in the number
  // format of their differences beside them.
  EXPECT_TRUE(Has(html, "45,50<br>40,00<br>0,00"_utf8)) << Cp1251ToUtf8(html);
  EXPECT_FALSE(Has(html, "45.50"_utf8));
  EXPECT_FALSE(Has(html, "вне периода"_utf8));
  ExpectGolden(Masked(), "price_history.html");
  // A period without orders: the heading and an empty table.
  const std::string none = Ask35(18, JsonDate(Day(20)) + ", " + JsonDate(Day(21)));
  EXPECT_TRUE(Has(none, "История изменения цен на ГСМ"_utf8));
  EXPECT_FALSE(Has(none, "Сидоров"_utf8));
}

TEST_F(PeriodRun, CashFlowListsOperationsRevenueAndCashLeftPerShift) {
  const std::string html = Ask35(20, "12, 14, 0, 0");
  // Shift 12: revenue 15550 fuel + 1000.50 shop; cash left adds the deposit
  // and takes the collection; the type-2 operation is not listed.
  for (double v : {500.0, -300.25, 16550.50, 16750.25, 2275.0, 10.0, 19035.25, 18835.50})
    EXPECT_TRUE(Has(html, Num(v))) << Num(v) << "\n" << Cp1251ToUtf8(html);
  EXPECT_FALSE(Has(html, "не кассовая"_utf8));
  EXPECT_TRUE(Has(html, "Размен &lt;b&gt;"_utf8));
  ExpectGolden(Masked(), "cash_flow.html");
  // An empty range: every total 0.
  const std::string none = Ask35(20, "100, 101, 0, 0");
  EXPECT_TRUE(Has(none, "Остаток в кассе </B><nobr>"_utf8 + Num(0))) << Cp1251ToUtf8(none);
}

TEST_F(PeriodRun, BanknotesGroupByTerminalWithSumsAndSeparators) {
  const std::string html = Ask35(32, Period() + ", 12, 14, false, true, true, true");
  EXPECT_TRUE(Has(html, "Смены: 12-14"_utf8));
  EXPECT_TRUE(Has(html, Num(-300))) << Cp1251ToUtf8(html);
  EXPECT_TRUE(Has(html, "<font color=red>Ошибка</font>"_utf8));
  EXPECT_TRUE(Has(html, "<font color=red>Купюра застряла</font>"_utf8));
  EXPECT_TRUE(Has(html, "<font color=red>77</font>"_utf8));
  EXPECT_TRUE(Has(html, ">Наличные<"_utf8));
  ExpectGolden(Masked(), "banknotes.html");
  // Without the summaries: three terminal groups and the grand total of
  // 200 - 300 + 500 + 50 (the error counts nowhere).
  const std::string plain = Ask35(32, Period() + ", -1, -1, false, false, false, false");
  int groups = 0;
  for (std::size_t p = plain.find("Терминал:"_cp); p != std::string::npos; p = plain.find("Терминал:"_cp, p + 1)) ++groups;
  EXPECT_EQ(groups, 3);
  EXPECT_TRUE(Has(plain, Num(450))) << Cp1251ToUtf8(plain);
  // No operations: an empty report with the grand total 0.
  const std::string none = Ask35(32, JsonDate(Day(20)) + ", " + JsonDate(Day(21)));
  EXPECT_TRUE(Has(none, "Общий итог:"_utf8));
  EXPECT_FALSE(Has(none, "Терминал:"_utf8));
}

TEST_F(PeriodRun, ScannedDocumentsCarryHexLinksAndSkipDeletedOnes) {
  const std::string html = Ask35(23, Period());
  const std::string hex = StrToHex("АЗС1\\TTN007_2.png"_cp);
  EXPECT_NE(html.find("<img id=\"img\" src=\"./ScanDoc?ImgSize=0&Path=" + hex +
                      "\" onClick=\"openWindow('./ScanDoc?ImgSize=1&Path=" + hex + "'); return false;\""),
            std::string::npos)
      << Cp1251ToUtf8(html);
  int images = 0;
  for (std::size_t p = html.find("<img id="); p != std::string::npos; p = html.find("<img id=", p + 1)) ++images;
  EXPECT_EQ(images, 3);
  EXPECT_TRUE(Has(html, "ООО &quot;Нефть &amp; Газ&quot;"_utf8));
  EXPECT_TRUE(Has(html, "&lt;i&gt;срочно&lt;/i&gt;"_utf8));
  EXPECT_FALSE(Has(html, "удален"_utf8));
  EXPECT_FALSE(Has(html, "без типа"_utf8));
  ExpectGolden(Masked(), "scanned_documents.html");
}

TEST_F(PeriodRun, ProductionDocumentsSplitByStageAndSayTheSumInWords) {
  const std::string need = Ask35(28, "5");
  // 100 l at 50 and 100 l at 52 (shift 14); the density in two decimals.
  for (double v : {5000.0, 5200.0, 0.76}) EXPECT_TRUE(Has(need, Num(v))) << Num(v) << Cp1251ToUtf8(need);
  EXPECT_FALSE(Has(need, ">ДТ<"_utf8));
  ExpectGolden(Masked(), "production_requirement.html");
  const std::string back = Ask35(29, "5");
  EXPECT_TRUE(Has(back, ">ДТ<"_utf8)) << Cp1251ToUtf8(back);
  EXPECT_FALSE(Has(back, ">Р1<"_utf8));
  ExpectGolden(Masked(), "production_transfer.html");
  // A run without rows: the zero date.
  EXPECT_TRUE(Has(Ask35(28, "404"), "30.12.1899"_utf8));
}

// The production documents' lines are those of the outright outer joins of
// the journal, the run's operations and the tanks' shift rows, in the same
// order: also for an operation listed twice in its run, one in two runs, a
// run's operation the journal lacks, and runs without lines.
TEST_F(PeriodRun, ProductionLinesAreTheOuterJoinsRowsInTheirOrder) {
  auto db = test::OpenEmbedded(root_ / "DB/VELKMOVRA.FDB");
  for (const char* sql : {"INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (5, 9001, 1)",
                          "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (6, 9002, 1)",
                          "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (6, 9003, 2)",
                          "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (7, 424242, 2)"})
    db->ExecuteImmediate(sql);
  auto rows = [&db](const std::string& sql) {
    TIBTransaction tr;
    tr.SetDefaultDatabase(db.get());
    tr.StartTransaction();
    TIBDataSet q;
    q.SetDatabase(db.get());
    q.SetTransaction(&tr);
    q.SetSQL(sql);
    std::vector<std::string> out;
    for (q.Open(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += (q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsString()) + "|";
      out.push_back(row);
    }
    q.Close();
    tr.Commit();
    return out;
  };
  for (const int run : {5, 6, 7, 404})
    for (const bool requirement : {true, false}) {
      const std::string stage = requirement ? "<>2" : "=2";
      const std::vector<std::string> expected = rows(
          "select p.gsmname, p.begtime, p.fact1 as kolvo, (p.fact1*p.factplotn) as massa, p.factplotn, p.siloname,"
          " ss.gsmprice, (ss.gsmprice*p.fact1) as gsmsum, p.smnum from prx p left join productionprx pp on"
          " p.opnum = pp.opnum left join smsilo ss on (ss.smnum = p.smnum and ss.gsmname = p.gsmname and"
          " ss.siloname = p.siloname) where pp.production_id=" + std::to_string(run) + " and pp.stage " + stage);
      EXPECT_EQ(rows(period::ProductionLinesSql(run, requirement)), expected) << run << " " << stage;
    }
  EXPECT_EQ(rows(period::ProductionLinesSql(5, true)).size(), 3u);
  EXPECT_EQ(rows(period::ProductionLinesSql(6, true)).size(), 2u);
  db->Close();
}

// The four kinds over the office's card logs and the station's operations.
TEST_F(PeriodRun, CardFuellingKindsOverOfficeAndStation) {
  Values(3);
  const std::string masks = "\"%\", \"%\", 0, true, \"%\"";
  const std::string byDate = Ask35(24, "0, " + Period() + ", " + masks);
  EXPECT_TRUE(Has(Text(), "доступен только в HTML-версии"_utf8));
  // The holder at the sale's time, the depot's own name, a station missing
  // from the list kept.
  for (const std::string& part : {"Новый владелец"_utf8, "ООО Альфа"_utf8, "Нефтебаза \\ колонка 2"_utf8,
                                  std::string(">123456<"), std::string(">7005000123456789012<")})
    EXPECT_TRUE(Has(byDate, part)) << part << "\n" << Cp1251ToUtf8(byDate);
  EXPECT_FALSE(Has(byDate, "Закрытая"_utf8));
  EXPECT_TRUE(Has(byDate, Num(-5))) << "the refund lowers the litres";
  EXPECT_TRUE(Has(byDate, "Безналичные"_utf8));
  EXPECT_TRUE(Has(byDate, "Эмитенты: Все"_utf8));
  ExpectGolden(Masked(), "cards_office_by_date.html");
  Ask35(24, "2, " + Period() + ", " + masks);
  ExpectGolden(Masked(), "cards_office_by_fuel.html");
  // Masks, stations and emitters narrow the rows.
  const std::string narrow = Ask35(24, "1, " + Period() + ", \"7005*\", \"901\\r\\n902\", 0, true, \"7\"");
  EXPECT_TRUE(Has(narrow, "Эмитенты: 7."_utf8)) << Cp1251ToUtf8(narrow);
  EXPECT_FALSE(Has(narrow, "7005123456"_utf8));
  EXPECT_FALSE(Has(narrow, ">123456<"_utf8));
  // A quote in a mask is only a character of the mask.
  const std::string quoted = Ask35(24, "0, " + Period() + ", \"70'05*\", \"%\", 0, true, \"%\"");
  EXPECT_FALSE(Has(quoted, "ООО Альфа"_utf8));
  // Discount cards read the other log.
  EXPECT_TRUE(Has(Ask35(24, "0, " + Period() + ", \"%\", \"%\", 0, false, \"\""), "9999000011112222"_utf8));

  // The station: its own operations, its name bound (an apostrophe in it),
  // the filters ignored.
  Values(1);
  const std::string station = Ask35(24, "0, " + Period() + ", \"%\", \"abc\", 0, true, \"x\"");
  EXPECT_TRUE(Has(station, "АЗС &#39;Ромашка&#39;"_utf8)) << Cp1251ToUtf8(station);
  EXPECT_TRUE(Has(station, "Эмитенты: Все"_utf8));
  EXPECT_TRUE(Has(station, Num(-2)));
  EXPECT_FALSE(Has(station, ">123456<")) << "the discount sale is not a non-cash one";
  ExpectGolden(Masked(), "cards_station_by_date.html");
  Ask35(24, "2, " + Period() + ", \"%\", \"%\", 0, true, \"%\"");
  ExpectGolden(Masked(), "cards_station_by_fuel.html");
  // Sums per card read their own template.
  test::MakeDirs(root_ / "FORMS/WEBREP");
  test::WriteFile(root_ / "FORMS/WEBREP/Суммы отливов по картам.html"_utf8,
                  "<html><body>&lt;#Group&gt;<table><tr><td>&lt;#Repeat&gt;</td></tr><tr><td>&lt;#CardNumber&gt;</td>"
                  "<td>&lt;#Kolvo&gt;</td><td>&lt;#DscSumma&gt;</td></tr><tr><td>&lt;#EndRepeat&gt;</td></tr>"
                  "<tr><td>&lt;#Itog&gt;</td></tr><tr><td>I</td><td>&lt;#Kolvo&gt;</td><td></td></tr>"
                  "<tr><td>&lt;#EndItog&gt;</td></tr></table>&lt;#EndGroup&gt;</body></html>");
  const std::string sums = Ask35(24, "3, " + Period() + ", \"%\", \"%\", 0, true, \"%\"");
  EXPECT_TRUE(Has(sums, "7005000123456789012")) << Cp1251ToUtf8(sums);
  EXPECT_TRUE(Has(sums, Num(8))) << "10 sold less 2 refunded";
  EXPECT_TRUE(Has(sums, Num(28))) << "the total of both cards";
}

// The card fuelling rows' money as shown: the sum at list price to the
// kopeck, so that a sale at list price has no discount (not -0,01) and the
// three sums of a row add up.
TEST_F(PeriodRun, CardFuellingMoneyIsRoundedOnceAsShown) {
  {
    auto db = test::OpenEmbedded(root_ / "DB/VELKMOVRA.FDB");
    test::ExecSql(*db, {"DELETE FROM TYCARDMOVRAOPERATIONS",
                        // 10,125 l at 49,00: 496,125 at list price, paid 496,13.
                        "INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA)"
                        " VALUES (1, " + At(0.1) + ", '7001', 'A', 4, 10.125, 49, 49, 496.13)",
                        // The same at 48,50: 491,06 paid, 5,07 off.
                        "INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA)"
                        " VALUES (2, " + At(0.2) + ", '7002', 'A', 4, 10.125, 49, 48.5, 491.06)"});
    db->Close();
  }
  const std::string html = Ask35(24, "0, " + Period() + ", \"%\", \"%\", 0, true, \"%\"");
  auto cells = [&](const std::string& card) {
    std::vector<std::string> v;
    const std::size_t row = html.find(">" + card + "<");
    const std::size_t end = html.find("</tr>", row);
    for (std::size_t p = html.find("<nobr>", row); row != std::string::npos && p < end; p = html.find("<nobr>", p + 1))
      v.push_back(html.substr(p + 6, html.find("</nobr>", p) - p - 6));
    return v;
  };
  // Row cells after the card: litres, price, sum, sum at list price, discount, percent.
  EXPECT_EQ(cells("7001"), (std::vector<std::string>{"10,13", "49,00", "496,13", "496,13", "0,00", "0,00"}))
      << Cp1251ToUtf8(html);
  EXPECT_EQ(cells("7002"), (std::vector<std::string>{"10,13", "48,50", "491,06", "496,13", "5,07", "1,02"}));
  EXPECT_FALSE(Has(html, "-0,0")) << Cp1251ToUtf8(html);
  EXPECT_TRUE(Has(html, "992,26")) << "the list-price total is the rows' as shown";
}

// Bad input of the card fuelling report: each answer is the chained error.
TEST_F(PeriodRun, CardFuellingBadInputIsRefusedWithItsContext) {
  Values(3);
  struct TCase {
    std::string params, words;
  } cases[] = {
      {"4, " + Period() + ", \"%\", \"%\", 0, true, \"%\"", "Неизвестная форма отчета: 4"_utf8},
      {"0, " + Period() + ", \"%\", \"901\\r\\n9x1\", 0, true, \"%\"", "МОВРА: строка 2 \"9x1\" не является целым числом"_utf8},
      {"0, " + Period() + ", \"%\", \"%\", 0, true, \"7;DROP\"", "Эмитент: строка 1 \"7;DROP\" не является целым числом"_utf8},
      {"0, " + JsonDate(PeriodEnd()) + ", " + JsonDate(PeriodBeg()) + ", \"%\", \"%\", 0, true, \"%\"",
       "Дата начала отчетного периода не должна превышать дату его окончания"_utf8},
      // Sums per card without their template.
      {"3, " + Period() + ", \"%\", \"%\", 0, true, \"%\"", ".html"},
  };
  for (const TCase& c : cases) {
    // The error page is written; the program says the report was not made.
    ASSERT_EQ(Run("35", "[24, " + c.params + "]"), 1) << err_;
    const std::string text = Cp1251ToUtf8(Text());
    EXPECT_NE(text.find("Отчет по отливам за период -> "_utf8), std::string::npos) << c.params << ": " << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << c.params << ": " << text;
    EXPECT_NE(text.find(" <# "), std::string::npos) << text;
  }
}

// ---- in process, with the host's current data ----------------------------------

class PeriodOpenShift : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterReportFamilies();
  }
  void SetUp() override { AddStationRows(env_ / "DB/VELKMOVRA.FDB"); }
  std::string Ask(const std::vector<Variant>& params, bool withCallback, std::string* text = nullptr) {
    auto creator = env_.Creator();
    TRequestShift shift;  // as the host's registry says
    shift.SetKept({true, kOpenShift, 0});
    creator->SetRequestShift(shift);
    if (withCallback)
      creator->SaveCurrentData = [this](std::int32_t kind, TClientDataSet& t) {
        kinds_.push_back(kind);
        auto row = [&](const std::vector<std::pair<const char*, TDbValue>>& values) {
          t.Append();
          for (const auto& [name, v] : values) t.FieldByName(name).SetValue(v);
          t.Post();
        };
        if (kind == 1)
          row({{"SMNUM", TDbValue(17LL)}, {"BEGTIME", TDbValue::DateTime(Day(2.5))},
               {"ENDTIME", TDbValue::DateTime(Day(2.9))}, {"SUMMATOVARY", TDbValue(TCurrency{500000})}});
        if (kind == 6) {
          row({{"SMNUM", TDbValue(17LL)}, {"SUMMA", TDbValue(TCurrency{1000000})}, {"CHECKTYPE", TDbValue(1LL)}});
          row({{"SMNUM", TDbValue(17LL)}, {"SUMMA", TDbValue(TCurrency{2005000})}});
        }
        if (kind == 3) row({{"GSMNAME", TDbValue(std::string("АИ-92"_cp))}, {"GSMPRICE", TDbValue(TCurrency{612500})}});
      };
    std::string t;
    creator->MakeReport(35, VarArrayOf(params), t);
    if (text) *text = t;
    return creator->Html();
  }
  shifttest::TShiftEnv env_;
  std::vector<int> kinds_;
};

TEST_F(PeriodOpenShift, CashFlowTakesTheHostsShiftAndSales) {
  const std::string html = Ask({Variant(20), Variant(0), Variant(0), Variant::Date(0), Variant::Date(0)}, true);
  EXPECT_EQ(kinds_, (std::vector<int>{1, 6}));
  // Revenue 50 shop + 100 + 200.50 fuel (no check type test); the deposit
  // of shift 0 adds 100.
  for (double v : {350.50, 450.50, 100.0}) EXPECT_TRUE(Has(html, Num(v))) << Num(v) << "\n" << Cp1251ToUtf8(html);
  EXPECT_TRUE(Has(html, ">17<")) << "the host's shift number";
  std::string text;
  Ask({Variant(20), Variant(0), Variant(0), Variant::Date(0), Variant::Date(0)}, false, &text);
  EXPECT_NE(text.find("not assigned SaveCurrentData"), std::string::npos) << Cp1251ToUtf8(text);
}

TEST_F(PeriodOpenShift, ProductionOfTheOpenShiftTakesTheHostsPrice) {
  // Run 6 is of the open shift 17: 4 l at the host's 61.25, not SMSILO's.
  const std::string html = Ask({Variant(28), Variant(6)}, true);
  EXPECT_EQ(kinds_, (std::vector<int>{3}));
  EXPECT_TRUE(Has(html, Num(61.25))) << Cp1251ToUtf8(html);
  EXPECT_TRUE(Has(html, Num(245))) << Cp1251ToUtf8(html);
  // Without the callback the open shift's price is 0.
  EXPECT_TRUE(Has(Ask({Variant(28), Variant(6)}, false), Num(0)));
}

TEST(PeriodCardNumber, SplitsIntoEmitterEmissionAndShortNumber) {
  struct TCase {
    std::string number, emitent, emiss, shortNumber;
  } cases[] = {
      {"7005000123456789012", "70050001", "234", "56789012"},
      {"7005123456", "", "70", "05123456"},
      {"123456", "", "", "123456"},
      {"123456789012", "1", "234", "56789012"},
  };
  for (const TCase& c : cases) {
    const TCardNumberParts p = SplitCardNumber(c.number);
    EXPECT_EQ(p.Emitent, c.emitent) << c.number;
    EXPECT_EQ(p.Emiss, c.emiss) << c.number;
    EXPECT_EQ(p.ShortNumber, c.shortNumber) << c.number;
    EXPECT_EQ(p.EmissCardNum(), c.emiss + c.shortNumber);
  }
}

// ---- the export of both libraries -------------------------------------------------

std::map<std::pair<int, int>, Variant>& ExportValues() {
  static std::map<std::pair<int, int>, Variant> v;
  return v;
}
void ExportHost(Variant& v, std::int32_t id, std::int32_t sub) {
  auto it = ExportValues().find({id, sub});
  if (it != ExportValues().end()) v = it->second;
}

TEST(PeriodTideExport, BothLibrariesBuildTheReportOnTheCallersConnection) {
  test::ScopedKoruRoot root;
  ::setenv("KORU_ROOT", root.path().c_str(), 1);  // the loaded libraries' own root
  test::MakeDirs(root / "LogFiles");
  test::MakeDirs(root / "FORMS/WEBREP");
  // The template file is kept in UTF-8; the report reads Windows-1251.
  test::WriteFile(root / "FORMS/WEBREP/Отпуск по картам Тамриса.html"_utf8,
                  Utf8ToCp1251(test::ReadFile(test::SourceDir() +
                                              "/ReportsSRC/Sheetmill/templates/webrep/Отпуск по картам Тамриса.html"_utf8)));
  test::ScopedBasekitSettings embedded(0);
  auto office = test::OpenEmbedded(OfficeDb());
  for (const char* name : {"libSheetmill.so", "libSheetdesk.so"}) {
    void* lib = dlopen((test::BinaryDir() + "/lib/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto setGetValue = reinterpret_cast<void (*)(TGetValueProc)>(dlsym(lib, "SetGetValue"));
    auto report = reinterpret_cast<TDoCreatePeriodTideReport>(dlsym(lib, "DoCreatePeriodTideReport"));
    ASSERT_TRUE(setGetValue && report) << name;
    ExportValues().clear();
    ExportValues()[{46, 0}] = Variant(3);
    setGetValue(&ExportHost);
    std::string html;
    TIBTransaction* tr = office->DefaultTransaction();
    report(html, nullptr, office.get(), tr, 1, PeriodBeg(), PeriodEnd(), "7005*", "%", 0, true, "%");
    EXPECT_TRUE(Has(html, "ИП Бета"_utf8)) << name << Cp1251ToUtf8(html);
    EXPECT_FALSE(Has(html, ">123456<")) << name;
    EXPECT_EQ(tr, office->DefaultTransaction()) << "the caller's transaction stays";
    // Without a connection on a station the pool has no station profile.
    ExportValues()[{46, 0}] = Variant(1);
    setGetValue(&ExportHost);
    TIBTransaction* none = nullptr;
    try {
      report(html, nullptr, nullptr, none, 0, PeriodBeg(), PeriodEnd(), "%", "%", 0, true, "%");
      ADD_FAILURE() << name << ": no error";
    } catch (const std::exception& e) {
      const std::string m = Cp1251ToUtf8(e.what());
      EXPECT_EQ(m.rfind("Отчет по отливам за период -> "_utf8, 0), 0u) << name << ": " << m;
      EXPECT_NE(m.find("GSMDBProfile"), std::string::npos) << m;
    }
    EXPECT_EQ(none, nullptr);
    setGetValue(nullptr);
    // The client library stays loaded, as in a host: its Qt parts do not
    // unload cleanly.
    if (std::string(name) == "libSheetmill.so") dlclose(lib);
  }
  office->Close();
  ::unsetenv("KORU_ROOT");
}

}  // namespace
