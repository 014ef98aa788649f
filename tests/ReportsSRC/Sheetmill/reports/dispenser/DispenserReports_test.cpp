// The dispenser reports through the dispatcher on a small station database:
// resets (detail, current and summary modes, state and kind texts), the
// measuring-vessel cross table, the sales history window, fuellings without
// change, the login history, and their bad inputs; each report also
// against a kept file, and sections 17 and 19 inside the shift report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <tuple>

#include <unistd.h>

#include "../shift/ShiftTestEnv.h"
#include "Library/Basekit.h"
#include "Library/OfcDBUtils.h"
#include "Library/Tools.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/win/RootPath.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"

using namespace koru;
using namespace shifttest;

namespace {

// Journal and reset tables as the reports read them, with known rows.
const std::string kRows[] = {
    "DROP TABLE RESETTRK",
    "CREATE TABLE RESETTRK (STARTDATA TIMESTAMP, TRKNUM INTEGER, TRKNAME VARCHAR(20), GSM VARCHAR(40), VIDOPL INTEGER,"
    " CLIENT INTEGER, POKUPATEL VARCHAR(60), STARTLITER NUMERIC(15,2), STARTSUMMA NUMERIC(15,2), TYPESTART INTEGER,"
    " LITER_PROG DOUBLE PRECISION, LITER_DB DOUBLE PRECISION, LITER_TRK_SUM DOUBLE PRECISION, LITER_TRK DOUBLE"
    " PRECISION, LITER_MANUAL DOUBLE PRECISION, LASTDATA TIMESTAMP, LASTSTATE INTEGER, DATA_LAST_KKM TIMESTAMP,"
    " SUMMA_LAST_KKM NUMERIC(15,2), LITER_LAST_KKM NUMERIC(15,2), RESETWINDOWS INTEGER, PRIM VARCHAR(100),"
    " INDEXSALE INTEGER, FIXEDDATA TIMESTAMP, PISTOLET INTEGER)",
    // The dispenser event journal as the station writes it.
    "DROP TABLE TRK",
    "CREATE TABLE TRK (TRK VARCHAR(10), \"TIME\" TIMESTAMP, INDEXSALE INTEGER, OPERATION INTEGER, CLIENT INTEGER,"
    " GSM VARCHAR(40), OP1 INTEGER, OP2 INTEGER, LITERS DOUBLE PRECISION, SUMMA DOUBLE PRECISION, TRKDENSITY DOUBLE"
    " PRECISION, AUTOMOBIL VARCHAR(40))",
    // Sales 45..48 are shift 12's: a car from counterparty 2, a counterparty
    // id that is not a number, one that is not on file, none.
    "UPDATE LOGTRAN SET IDCNT = '2' WHERE INDEXSALE = 45",
    "UPDATE LOGTRAN SET IDCNT = '12a' WHERE INDEXSALE = 46",
    "UPDATE LOGTRAN SET IDCNT = '77' WHERE INDEXSALE = 47",
    "UPDATE LOGTRAN SET IDCNT = NULL WHERE INDEXSALE = 48",
    // Sale 45 was paid 1000 at 50 a litre and 19.5 litres were poured: two
    // receipts, the earlier one counts.
    "UPDATE LOGTRAN SET LITER = 19.5, GSMNAME = 'АИ-95' WHERE INDEXSALE = 45"_utf8,
    "INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME) VALUES (45, 'ОТЛИВБЕЗСДАЧИ')"_utf8,
    "INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, PRICE, TRKINDEX, \"NUMBER\")"
    " SELECT 45, DATA + 0.001, 1, 'АИ-95', 0, 0, 1000, 20, 50, 1, 9001 FROM LOGTRAN WHERE INDEXSALE = 45"_utf8,
    "INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT, GSM, VIDOPL, CHECKTYPE, SUMMA, KOLVO, PRICE, TRKINDEX, \"NUMBER\")"
    " SELECT 45, DATA + 0.002, 1, 'АИ-95', 0, 0, 1, 1, 1, 1, 9002 FROM LOGTRAN WHERE INDEXSALE = 45"_utf8,
    // A failed login of an unknown kind of program.
    "INSERT INTO HISTAUTENF (DATA, USRNAME, CLIENT, ISOK, COMPNAME, DESCR, APPLTYPE, WINUSRNAME) VALUES"
    " ('2024-05-01 09:00:00', 'Гость', 3, 1, 'KASSA3', 'Неверный пароль', 12, 'guest')"_utf8,
};

// Journal rows of dispenser "3" in shift 12 (begun at ShiftBegin(12)):
// minute, sale, operation, pay type, kind, fuel, litres, car.
struct TJournalRow {
  int Minute, Sale, Operation, PayType, Kind;
  std::string Gsm;
  double Liters;
  std::string Car;
};
const TJournalRow kJournal[] = {
    {1, 45, 0, 0, 0, "АИ-92"_utf8, 10, ""},      {2, 45, 1, 0, 0, "АИ-92"_utf8, 10, ""},
    {3, 45, 3, 0, 0, "АИ-92"_utf8, 10, ""},      {4, 45, 999, 0, 8, "АИ-92"_utf8, 10.5, ""},
    {5, 46, 0, 104, 1, "ДТ"_utf8, 20, ""},       {6, 46, 4, 104, 1, "ДТ"_utf8, 19.2, ""},
    {7, 47, 0, 1, 2, "АИ-92"_utf8, 30, ""},      {8, 47, 5, 1, 4, "АИ-92"_utf8, 0, ""},
    {9, 48, 6, 2, 0, "АИ-92"_utf8, 5, "А777АА77"_utf8}, {10, 48, 7, 2, 0, "ДТ"_utf8, 5, ""},
    {11, 48, 8, 2, 9, "АИ-92"_utf8, 5, ""},      {12, 48, 130, 2, 128, "АИ-92"_utf8, 5, ""},
};

// A number as SQL writes it (a point, whatever the report settings say).
std::string Sql(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", v);
  return b;
}

// The clock of these tests: real seconds from a moment far from every time
// of the fixture, so that masking the print time never meets a data time.
TDateTime FarClock() {
  static const auto start = std::chrono::steady_clock::now();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return EncodeDateTime(2026, 6, 1, 3, 17, 0, 0) + secs / 86400.0;
}

class DispenserReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterReportFamilies();
  }
  void TearDown() override { SetNowFunction(nullptr); }
  void SetUp() override {
    SetNowFunction(&FarClock);
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    for (const std::string& s : kRows) db->ExecuteImmediate(Utf8ToCp1251(s));
    const double t = fixture::ShiftBegin(12) + 0.1;
    auto ins = [&](double at, const std::string& name, const std::string& gsm, int type, int state, const char* kkmSum,
                   const char* lastKkm) {
      db->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO RESETTRK (STARTDATA, TRKNUM, TRKNAME, GSM, VIDOPL, CLIENT, STARTLITER, STARTSUMMA, TYPESTART,"
          " LASTSTATE, SUMMA_LAST_KKM, DATA_LAST_KKM, RESETWINDOWS) VALUES ('%s', 3, '%s', '%s', 0, 1, 10, 500, %d, %d,"
          " %s, %s, 1)",
          {DateTimeToDBStr(false, at), name, gsm, type, state, std::string(kkmSum),
           std::string(lastKkm)})));
    };
    ins(t, "3", "АИ-92"_utf8, 2, 129, "320", "NULL");
    ins(t + 0.01, "3a", "аи-92"_utf8, 20, 20, "500", "'2000-01-02 10:00:00'");
    auto journal = [&](const std::string& trk, double at, int sale, int op, int payType, int kind,
                       const std::string& gsm, double liters, const std::string& car) {
      db->ExecuteImmediate(Utf8ToCp1251(Format(
          "INSERT INTO TRK (TRK, \"TIME\", INDEXSALE, OPERATION, CLIENT, GSM, OP1, OP2, LITERS, SUMMA, TRKDENSITY,"
          " AUTOMOBIL) VALUES ('%s', '%s', %d, %d, 2, '%s', %d, %d, %s, %s, %s, '%s')",
          {trk, DateTimeToDBStr(false, at), sale, op, gsm, payType, kind, Sql(liters), Sql(liters * 50),
           std::string(gsm == "ДТ"_utf8 ? "0.8405" : "NULL"), car})));
    };
    const double minute = 1.0 / 1440;
    for (const TJournalRow& r : kJournal)
      journal("3", fixture::ShiftBegin(12) + r.Minute * minute, r.Sale, r.Operation, r.PayType, r.Kind, r.Gsm,
              r.Liters, r.Car);
    // Within shift 12's times but a sale of shift 13; a row of shift 13; the
    // dispenser "3a".
    journal("3", fixture::ShiftBegin(12) + 20 * minute, 49, 3, 0, 0, "АИ-92"_utf8, 1, "");
    journal("3", fixture::ShiftBegin(13) + minute, 49, 3, 0, 0, "АИ-92"_utf8, 2, "");
    journal("3a", fixture::ShiftBegin(12) + 30 * minute, 48, 3, 0, 0, "АИ-92"_utf8, 3, "");
    db->Close();
    // Host value 77: the fuel list; АИ-92 is counted in kilograms, ДТ is not listed.
    Variant fuel = VarArrayCreate({0, 5}, varVariant);
    fuel.Put({0}, Variant("АИ-92"_cp));
    fuel.Put({5}, Variant(2));
    Variant fuels = VarArrayCreate({0, 0}, varVariant);
    fuels.Put({0}, fuel);
    HostValues()[{77, 0}] = fuels;
  }
  struct TAnswer {
    bool Made = false;
    std::string Text, Html;
  };
  TAnswer Ask(int reportNo, const std::vector<Variant>& params) {
    auto creator = env_.Creator();
    TAnswer a;
    a.Made = creator->MakeReport(static_cast<char>(reportNo), VarArrayOf(params), a.Text);
    a.Html = creator->Html();
    return a;
  }
  TShiftEnv env_;
};

bool Has(const std::string& s, const std::string& utf8) { return s.find(Utf8ToCp1251(utf8)) != std::string::npos; }

std::string KeptFile(const std::string& name) {
  return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/dispenser/fixtures/" + name;
}

// The body lines of the text history (the rows between the column header and
// the closing rule).
std::vector<std::string> HistoryRows(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t at = 0;
  int rules = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A text wider than its cell goes on below its row on a line whose
    // litres and sum are blank; that line belongs to the row above.
    const std::size_t sum = line.rfind('|', line.size() >= 2 ? line.size() - 2 : 0);
    const std::size_t litres = sum == std::string::npos || sum == 0 ? std::string::npos : line.rfind('|', sum - 1);
    const bool continued = litres != std::string::npos &&
                           line.find_first_not_of(' ', litres + 1) == sum &&
                           line.find_first_not_of(' ', sum + 1) == line.size() - 1;
    if (line.rfind("+--", 0) == 0) ++rules;
    else if (rules == 2 && line.rfind("|", 0) == 0 && !(continued && !rows.empty())) rows.push_back(Cp1251ToUtf8(line));
    at = end + 1;
  }
  return rows;
}

}  // namespace

TEST_F(DispenserReports, ResetDetailShowsStatesKindsAndTheAbsentReceipt) {
  const double beg = fixture::ShiftBegin(12), end = fixture::ShiftBegin(13);
  TAnswer a = Ask(35, {Variant(11), Variant::Date(beg), Variant::Date(end), Variant(12), Variant(12)});
  ASSERT_TRUE(a.Made);
  EXPECT_TRUE(Has(a.Text, "\"Информация по перезагрузкам\" доступен только в HTML-версии"_utf8)) << Cp1251ToUtf8(a.Text);
  for (const std::string& part : {"Выполняется отлив"_utf8, "Неизвестно:20"_utf8, "До полного(сумма)"_utf8, "ТРК: 3"_utf8, std::string(">3a"), "ЧЕК НЕ ВЫБИТ!"_utf8,
                           "<b>ДА</b>"_utf8, "Смена: <nobr>№ 12</nobr>"_utf8})
    EXPECT_TRUE(Has(a.Html, part)) << part << "\n" << Cp1251ToUtf8(a.Html);
}

TEST_F(DispenserReports, ResetSummaryEmbedsTwoFinishedSubReports) {
  const double beg = fixture::ShiftBegin(11), end = fixture::ShiftBegin(14);
  auto creator = env_.Creator();
  const std::string html = CallReportBuilder(bn::CreateResetTrkReport, *creator,
                                             {Variant(11), Variant(13), Variant::Date(beg), Variant::Date(end),
                                              Variant(Utf8ToCp1251("Информация по перезагрузкам.html"_utf8))});
  EXPECT_TRUE(Has(html, "Суммарная информация по перезагрузкам"_utf8));
  EXPECT_TRUE(Has(html, "Незавершенных отливов"_utf8));
  EXPECT_TRUE(Has(html, "Пробитая сумма"_utf8));
  // Fuel names differing only in letter case fall into one entry.
  EXPECT_FALSE(Has(html, ">аи-92<"_utf8));
  // The absent-receipt paragraph stays commented out.
  const std::size_t hidden = html.find("Вероятно по кассе"_cp);
  if (hidden != std::string::npos) {
    EXPECT_GT(hidden, html.find("<!--div"));
  }
}

// Resets of the open shift (which has no shift-log row yet), asked as the
// current shift (begin time 0) or inside a closed range: every group of the
// open shift is headed "Текущая" with the host's shift number and operator,
// through the header's own number format; a logged shift keeps its number.
TEST_F(DispenserReports, ResetsOfTheOpenShiftAreHeadedAsTheCurrentShift) {
  {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate(Utf8ToCp1251(Format(
        "INSERT INTO RESETTRK (STARTDATA, TRKNUM, TRKNAME, GSM, VIDOPL, CLIENT, STARTLITER, STARTSUMMA, TYPESTART,"
        " LASTSTATE, RESETWINDOWS) VALUES ('%s', 2, '2', 'ДТ', 0, 0, 5, 250, 0, 2, 0)"_utf8,
        {DateTimeToDBStr(false, fixture::ShiftBegin(kOpenShift) + 0.01)})));
    db->Close();
  }
  HostValues()[{2, 0}] = Variant(Utf8ToCp1251("Оператор Смирнова"_utf8));
  const std::string current = "Смена: Текущая (17); Кассир: Оператор Смирнова</B>"_utf8;
  const std::string logged = "Смена: <nobr>№ 12</nobr>; Кассир: "_utf8;
  const double open = fixture::ShiftBegin(kOpenShift);
  const struct {
    const char* Name;
    std::vector<Variant> Params;
    std::vector<std::string> Headers;
  } cases[] = {
      {"current shift", {Variant(11), Variant(0.0), Variant(0.0), Variant(0), Variant(0)}, {current}},
      {"closed range over the open shift",
       {Variant(11), Variant::Date(open), Variant::Date(open + 0.4), Variant(17), Variant(17)},
       {current}},
      {"range over a logged and the open shift",
       {Variant(11), Variant::Date(fixture::ShiftBegin(12)), Variant::Date(open + 0.4), Variant(12), Variant(12)},
       {current, logged}},
  };
  for (const auto& c : cases) {
    TAnswer a = Ask(35, c.Params);
    ASSERT_TRUE(a.Made) << c.Name;
    const std::string html = Cp1251ToUtf8(a.Html);
    std::size_t headers = 0;
    for (std::size_t p = 0; (p = html.find("Смена: "_utf8, p)) != std::string::npos; ++p) ++headers;
    EXPECT_EQ(headers, c.Headers.size()) << c.Name << "\n" << html;
    for (const std::string& h : c.Headers) EXPECT_NE(html.find(h), std::string::npos) << c.Name << ": " << h << "\n" << html;
    EXPECT_EQ(html.find("&lt;#"), std::string::npos) << c.Name;
  }
  // An open shift whose begin time lies ahead of the clock has no reset yet.
  HostValues()[{1, 0}] = Variant::Date(Now() + 1);
  TAnswer ahead = Ask(35, {Variant(11), Variant(0.0), Variant(0.0), Variant(0), Variant(0)});
  ASSERT_TRUE(ahead.Made);
  EXPECT_EQ(ahead.Html,
            "<br><font size=3>За указанный период перезагрузок с незавершенными отливами не было.</font><br><br>"_cp);
}

// The absent-receipt figures: a fill-up by money whose receipt fell short
// counts (500 ordered, 320 and 100 of 400 on the receipt), one paid in full
// does not. The built-in summary carries them only in its hidden paragraph;
// a template of the user's own shows them, and nothing when none is absent.
TEST_F(DispenserReports, AbsentReceiptFiguresFillTheHiddenParagraphAndAUsersTemplate) {
  // The currency name inside the sum's format, as the library sets it at load.
  struct TValuta {
    TValuta() { SetGlobalTemplateVar("valuta", "руб."_cp); }
    ~TValuta() { SetGlobalTemplateVar("valuta", ""); }
  } valuta;
  auto exec = [&](const std::string& sql) {
    auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
    db->ExecuteImmediate(Utf8ToCp1251(sql));
    db->Close();
  };
  const double t = fixture::ShiftBegin(12) + 0.2;
  for (const auto& [at, summa, kkm] : {std::tuple<double, const char*, const char*>{t, "500", "500"}, {t + 0.01, "400", "100"}})
    exec(Format("INSERT INTO RESETTRK (STARTDATA, TRKNUM, TRKNAME, GSM, VIDOPL, CLIENT, STARTLITER, STARTSUMMA,"
                " TYPESTART, LASTSTATE, SUMMA_LAST_KKM) VALUES ('%s', 3, '3', 'АИ-92', 0, 1, 10, %s, 2, 2, %s)"_utf8,
                {DateTimeToDBStr(false, at), std::string(summa), std::string(kkm)}));
  auto summary = [&] {
    auto creator = env_.Creator();
    return Cp1251ToUtf8(CallReportBuilder(bn::CreateResetTrkReport, *creator,
                                          {Variant(11), Variant(13), Variant::Date(fixture::ShiftBegin(11)),
                                           Variant::Date(fixture::ShiftBegin(14)),
                                           Variant(Utf8ToCp1251("Информация по перезагрузкам.html"_utf8))}));
  };
  const std::string html = summary();
  EXPECT_NE(html.find("<!--div><font color=\"#000000\"><nobr>Вероятно по кассе не было пробито чеков: 2 шт. </nobr>"_utf8
                      " <nobr> на сумму: 480,00 руб.</nobr></font></div-->"_utf8),
            std::string::npos)
      << html;
  std::string shown = html;  // the text outside comments
  for (std::size_t at; (at = shown.find("<!--")) != std::string::npos;) shown.erase(at, shown.find("-->", at) + 3 - at);
  EXPECT_EQ(shown.find("Вероятно"_utf8), std::string::npos) << shown;

  test::WriteFile(env_ / "FORMS/WEBREP/Недобитые чеки.html"_utf8,
                  Utf8ToCp1251("<HTML><BODY>\r\n<DIV>Не пробито: &lt;#AbsentCheckCount(%.0f шт.)&gt;; на сумму: "_utf8
                               "&lt;#AbsentCheckSumma&gt;; счетчик: &lt;#KKMAbsentCount&gt;; смены: &lt;#SmenaList&gt;"_utf8
                               "</DIV>\r\n<DIV align=center>&lt;#Group&gt;</DIV><B>&lt;#SmNum&gt;</B>\r\n"
                               "<table border=1><TBODY>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n"
                               "<tr><td>&lt;#StTime&gt;</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n"
                               "</TBODY></table>\r\n<DIV align=center>&lt;#EndGroup&gt;</DIV>\r\n</BODY></HTML>\r\n"_utf8));
  auto own = [&] {
    auto creator = env_.Creator();
    return Cp1251ToUtf8(CallReportBuilder(bn::CreateResetTrkReport, *creator,
                                          {Variant(12), Variant(12), Variant::Date(fixture::ShiftBegin(12)),
                                           Variant::Date(fixture::ShiftBegin(13)),
                                           Variant(Utf8ToCp1251("Недобитые чеки.html"_utf8))}));
  };
  EXPECT_NE(own().find("Не пробито: <nobr>2 шт.</nobr>; на сумму: <nobr>480,00</nobr>; счетчик: <nobr>2</nobr>; "_utf8
                       "смены: 12 (4 шт)</DIV>"_utf8),
            std::string::npos)
      << own();
  exec("UPDATE RESETTRK SET SUMMA_LAST_KKM = STARTSUMMA");
  EXPECT_NE(own().find("Не пробито: &nbsp;; на сумму: &nbsp;; счетчик: &nbsp;; смены: 12 (4 шт)</DIV>"_utf8),
            std::string::npos)
      << own();
  const std::string none = summary();
  EXPECT_NE(none.find("<!--div><font color=\"#000000\">&nbsp; &nbsp;</font></div-->"), std::string::npos) << none;
}

TEST_F(DispenserReports, NoResetsGiveTheNotice) {
  auto creator = env_.Creator();
  const std::string html = CallReportBuilder(bn::CreateResetTrkReport, *creator,
                                             {Variant(1), Variant(1), Variant::Date(fixture::ShiftBegin(1)),
                                              Variant::Date(fixture::ShiftBegin(1) + 0.01), Variant(std::string())});
  EXPECT_EQ(html, "<br><font size=3>За указанный период перезагрузок с незавершенными отливами не было.</font><br><br>"_cp);
}

TEST_F(DispenserReports, MeasuringVesselCrossTableAndTheOpenShiftWithoutCallback) {
  TAnswer a = Ask(35, {Variant(10), Variant(12), Variant(14)});
  ASSERT_TRUE(a.Made);
  EXPECT_EQ(a.Text, "Отчет по мернику доступен только в HTML-версии!"_cp);
  EXPECT_TRUE(Has(a.Html, "№ 13"_utf8)) << Cp1251ToUtf8(a.Html);
  EXPECT_TRUE(Has(a.Html, ">X<")) << Cp1251ToUtf8(a.Html);
  TAnswer open = Ask(35, {Variant(10), Variant(kOpenShift), Variant(kOpenShift)});
  EXPECT_NE(open.Text.find("not assigned SaveCurrentData"), std::string::npos) << Cp1251ToUtf8(open.Text);
}

TEST_F(DispenserReports, LoginHistoryAndNoChangeReportsFill) {
  TAnswer login = Ask(35, {Variant(27), Variant::Date(0), Variant::Date(Now() + 3650)});
  ASSERT_TRUE(login.Made);
  EXPECT_TRUE(Has(login.Html, "История входов пользователей"_utf8));
  TAnswer none = Ask(35, {Variant(22), Variant(1000), Variant(1001)});
  ASSERT_TRUE(none.Made);
  EXPECT_TRUE(Has(none.Html, "Итого:"_utf8));
}

// The sales history of one dispenser (report 10): which rows a period, a
// count and the selection flags give, oldest first.
TEST_F(DispenserReports, SalesHistoryWindowAndSelection) {
  const double beg = fixture::ShiftBegin(12), end = fixture::ShiftBegin(12) + 0.5 - 1.0 / 86400;
  struct TCase {
    const char* Name;
    std::string Trk;
    int Count;
    double Beg, End;
    bool ByTimeOnly;
    std::size_t Rows;
    const char* FirstTime;  // of the first (oldest) row printed
  } cases[] = {
      // One closed shift selects by its sale range: the row timed inside the
      // shift but of a later sale is left out.
      {"one closed shift", "3", -1, beg, end, false, 12, "20:01:00"},
      {"the same times only", "3", -1, beg, end, true, 13, "20:01:00"},
      {"no period: since 2000", "3", -1, 0, 0, false, 14, "20:01:00"},
      // From the fifth newest row towards the newest.
      {"count 5", "3", 5, 0, 0, false, 5, "20:10:00"},
      {"count beyond the rows", "3", 100, 0, 0, false, 14, "20:01:00"},
      {"count 0 is the newest", "3", 0, 0, 0, false, 1, "08:01:00"},
      {"another dispenser", "3a", -1, 0, 0, false, 1, "20:30:00"},
      {"a name is a value, never SQL", "3' OR '1'='1", -1, 0, 0, false, 0, ""},
  };
  for (const TCase& c : cases) {
    TAnswer a = Ask(10, {Variant(c.Trk), Variant(c.Count), Variant::Date(c.Beg), Variant::Date(c.End), Variant(false),
                         Variant(c.ByTimeOnly)});
    ASSERT_TRUE(a.Made) << c.Name << ": " << Cp1251ToUtf8(a.Text);
    const std::vector<std::string> rows = HistoryRows(a.Text);
    EXPECT_EQ(rows.size(), c.Rows) << c.Name << "\n" << Cp1251ToUtf8(a.Text);
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].rfind(std::string("|") + c.FirstTime, 0), 0u) << c.Name << ": " << rows[0];
    }
  }
}

// What each row shows: event and kind texts, the unit of the row's own fuel,
// the fuelling-figures row, the car from the counterparty; kept in both forms.
TEST_F(DispenserReports, SalesHistoryRowsAgainstKeptFiles) {
  const double beg = fixture::ShiftBegin(12), end = fixture::ShiftBegin(12) + 0.5 - 1.0 / 86400;
  const double before = Now();
  TAnswer a = Ask(10, {Variant("3"), Variant(-1), Variant::Date(beg), Variant::Date(end)});
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  for (const std::string& part : {"  Заказано  "_utf8, "Прод.отлива "_utf8, "Авар.останов"_utf8, " Ком. СТОП  "_utf8,
                                  "до заполнения: кг"_utf8, "Оплата 104"_utf8, "А777АА77"_utf8, "???"_utf8})
    EXPECT_TRUE(Has(a.Html, part)) << part << "\n" << Cp1251ToUtf8(a.Html);
  const std::vector<std::string> rows = HistoryRows(a.Text);
  ASSERT_EQ(rows.size(), 12u);
  // The fuelling-figures row has no time, cash register, fuel or pay type of
  // its own.
  EXPECT_TRUE(Has(a.Html, "<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td> </td><td>&nbsp;</td><td class=mso-str>&nbsp;"
                          "</td><td>до заполнения: кг</td>"_utf8));
  // ДТ is not in the host's fuel list: no unit, never the previous row's.
  EXPECT_EQ(rows[9].find("кг"_utf8), std::string::npos) << rows[9];
  EXPECT_NE(rows[8].find("кг"_utf8), std::string::npos) << rows[8];
  ExpectKeptFile(MaskPrintTime(a.Text, before, after), KeptFile("sales_history.txt"));
  ExpectKeptFile(MaskPrintTime(a.Html, before, after), KeptFile("sales_history.html"));
}

// Fuellings without change: the earlier receipt of a sale against what was
// poured, once a sale.
TEST_F(DispenserReports, NoChangeFiguresAgainstKeptFile) {
  const double before = Now();
  TAnswer a = Ask(35, {Variant(22), Variant(12), Variant(12)});
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Text, "\"Отливы без сдачи\" доступен только в HTML-версии"_cp);
  ExpectKeptFile(MaskPrintTime(a.Html, before, after), KeptFile("no_change.html"));
}

// The kit's shift range: the first shift's opening to the last one's
// closing in the shift log, a last shift not closed running until now, the
// open shift from the host, a range the log lacks an error or an empty
// period as the report asks.
TEST_F(DispenserReports, ShiftRangesTakeTheirPeriodFromTheShiftLog) {
  auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
  const auto logged = [&](int smNum, const char* column) {
    TReportQuery q(*db, std::string("SELECT ") + column + " FROM SMLOG WHERE SMNUM = :N", {{"N", smNum}},
                   TReportQuery::TRowCap::None);
    q.Open();
    return q.Field(column).AsDateTime();
  };
  const double open12 = logged(12, "BEGTIME"), open13 = logged(13, "BEGTIME"), close13 = logged(13, "ENDTIME"),
               close14 = logged(14, "ENDTIME");
  db->ExecuteImmediate("UPDATE SMLOG SET ENDTIME = NULL WHERE SMNUM = 15");
  db->ExecuteImmediate("UPDATE SMLOG SET BEGTIME = NULL WHERE SMNUM = 14");
  db->Close();
  auto creator = env_.Creator();
  const double before = Now();
  struct TCase {
    const char* What;
    int Beg, End;
    double BegDate, EndDate;  // -1: now
    bool Open;
  } cases[] = {
      {"closed shifts", 12, 13, open12, close13, false},
      {"one shift", 13, 13, open13, close13, false},
      {"the last shift not closed", 12, 15, open12, -1, false},
      {"the first shift's opening not recorded", 14, 14, 0, close14, false},
      {"the open shift", 0, 0, fixture::ShiftBegin(kOpenShift), -1, true},
  };
  for (const TCase& c : cases) {
    const TShiftRange r = ShiftLogRange(*creator, c.Beg, c.End);
    EXPECT_EQ(r.BegSmena, c.Beg) << c.What;
    EXPECT_EQ(r.EndSmena, c.End) << c.What;
    EXPECT_DOUBLE_EQ(r.BegDate, c.BegDate) << c.What;
    if (c.EndDate < 0) {
      EXPECT_GE(r.EndDate, before) << c.What;
      EXPECT_LE(r.EndDate, Now()) << c.What;
    } else {
      EXPECT_DOUBLE_EQ(r.EndDate, c.EndDate) << c.What;
    }
    EXPECT_EQ(r.Open, c.Open) << c.What;
  }
  try {
    ShiftLogRange(*creator, 90, 95);
    ADD_FAILURE() << "a range the shift log lacks is an error";
  } catch (const EReportFrameError& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.what()), "Смены 90 - 95 не найдены"_utf8);
  }
  const TShiftRange none = ShiftLogRange(*creator, 90, 95, TMissingShifts::EmptyPeriod);
  EXPECT_EQ(none.BegDate, 0);
  EXPECT_EQ(none.EndDate, 0);
}

// The kit's output: the text form's temporary file is gone when the object
// goes, also when the template is missing; an HTML-only output makes none.
TEST_F(DispenserReports, ReportOutputsLeaveNoTemporaryFile) {
  auto creator = env_.Creator();
  namespace fs = std::filesystem;
  // The folder is the account's, shared by every test program running at
  // once: only this process's files (named "P<pid>Tr...") are looked at.
  const std::string own = "P" + std::to_string(::getpid()) + "Tr";
  const auto files = [&own] {
    std::set<std::string> names;
    const fs::path folder = MapPath(GetTempDir() + "Groven/VELKMOVRA/Reports/");
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(own, 0) == 0) names.insert(name);
      }
    return names;
  };
  const std::set<std::string> at = files();
  const auto NewFiles = [](const std::set<std::string>& before, const std::set<std::string>& now) {
    std::set<std::string> added;
    for (const std::string& n : now)
      if (!before.count(n)) added.insert(n);
    return added;
  };
  std::string tempFile;
  {
    TReportOutput out(creator->Context(), {TextFormFile("history.frm")}, TemplateFile("История продаж по ТРК.html"_cp));
    tempFile = out.TempFile();
    EXPECT_TRUE(fs::exists(MapPath(tempFile)));
    out.Text().SetVar("TrkN", "3");
    const TReportOutput::TAnswer a = out.Finish();
    EXPECT_FALSE(a.Text.empty());
    EXPECT_FALSE(a.Html.empty());
  }
  EXPECT_FALSE(fs::exists(MapPath(tempFile)));
  EXPECT_ANY_THROW(TReportOutput(creator->Context(), {TextFormFile("history.frm")}, TemplateFile("Нет такого.html"_cp)));
  {
    TReportOutput html(creator->Context(), TemplateFile("История продаж по ТРК.html"_cp));
    EXPECT_FALSE(html.HasText());
    EXPECT_EQ(html.TempFile(), "");
    EXPECT_EQ(NewFiles(at, files()), std::set<std::string>{});
  }
  // Only what this case made is looked at: a file another case's report
  // had in the folder may go meanwhile, and other programs add theirs.
  EXPECT_EQ(NewFiles(at, files()), std::set<std::string>{});
}

// Fuellings without change in the order their discount rows were stored,
// whatever the order of their sales: sale 47's row stored before sale 46's.
TEST_F(DispenserReports, NoChangeRowsInTheOrderTheirDiscountRowsWereStored) {
  auto db = test::OpenEmbedded(env_ / "DB/VELKMOVRA.FDB");
  for (const auto& [sale, summa] : {std::pair<int, int>{47, 471}, {46, 463}}) {
    db->ExecuteImmediate(Format("INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME) VALUES (%d, '", {sale}) +
                         "ОТЛИВБЕЗСДАЧИ"_cp + "')");
    db->ExecuteImmediate(Format("INSERT INTO BCHECK (INDEXSALE, DATA, CLIENT, VIDOPL, SUMMA, KOLVO, PRICE)"
                                " SELECT %d, DATA, 1, 0, %d, 1, 1 FROM LOGTRAN WHERE INDEXSALE = %d",
                                {sale, summa, sale}));
  }
  db->Close();
  TAnswer a = Ask(35, {Variant(22), Variant(12), Variant(12)});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  const std::size_t first = a.Html.find(">471,00<"), second = a.Html.find(">463,00<");
  ASSERT_NE(first, std::string::npos) << Cp1251ToUtf8(a.Html);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

// The login history from the station (kept file) and from the office; an
// office that does not answer fails the report and gives its connection back.
TEST_F(DispenserReports, LoginHistoryFromStationAndOffice) {
  const double before = Now();
  TAnswer station = Ask(35, {Variant(27), Variant::Date(fixture::ShiftBegin(1)), Variant::Date(fixture::ShiftBegin(3))});
  const double after = Now();
  ASSERT_TRUE(station.Made) << Cp1251ToUtf8(station.Text);
  for (const std::string& part : {"Успешно"_utf8, "Ошибка входа"_utf8, "Неизвестный"_utf8})
    EXPECT_TRUE(Has(station.Html, part)) << part;
  ExpectKeptFile(MaskPrintTime(station.Html, before, after), KeptFile("login_history.html"));
  const double nine = EncodeDate(2024, 5, 1) + 9.0 / 24, minute = 1.0 / 1440;
  TAnswer unknownKind = Ask(35, {Variant(27), Variant::Date(nine - minute), Variant::Date(nine + minute)});
  ASSERT_TRUE(unknownKind.Made);
  EXPECT_TRUE(Has(unknownKind.Html, "Гость"_utf8));
  for (const std::string& kind : {"МОВРА-Сервер"_utf8, "МОВРА-Клиент"_utf8}) EXPECT_FALSE(Has(unknownKind.Html, kind));

  BasekitUnitInit();
  IbxBasekitUnitInit();
  const std::string cnf = env_ / "INI/cnf.set";
  const std::string organization = test::ReadFile(cnf);
  auto office = [&](const std::string& connStr) {
    test::WriteFile(cnf, organization + "[OFCDB]\r\nConnStr=" + connStr + "\r\n");
    BuildOfficeDBConnection(true);
    return Ask(35, {Variant(27), Variant::Date(0), Variant::Date(Now() + 3650), Variant(true)});
  };
  TAnswer fromOffice = office("localhost/{fbport}:" + test::FixtureDbPath(fixture::TFixtureKind::Office));
  ASSERT_TRUE(fromOffice.Made) << Cp1251ToUtf8(fromOffice.Text);
  EXPECT_TRUE(Has(fromOffice.Html, "Оператор офиса"_utf8));
  EXPECT_FALSE(Has(fromOffice.Html, "Неизвестный"_utf8));
  // The pool's error is the whole answer: no table was begun.
  TAnswer unreachable = office("127.0.0.1/1:/nonexistent/office.fdb");
  EXPECT_EQ(unreachable.Html.rfind(HtmlEscape("Ошибка при формировании отчета \"История входов пользователей\": "_cp +
                                                  "Basekit pool: connection of the profile \"OfficeDB\" -> "),
                                   0),
            0u)
      << Cp1251ToUtf8(unreachable.Html);
  EXPECT_EQ(unreachable.Html.find("<table"), std::string::npos);
  int open = 0, borrowed = -1;
  BasekitUtils->Pool->GetSize("OfficeDB", open, borrowed);
  EXPECT_EQ(borrowed, 0);
  // An office database without the login journal fails the report half-way,
  // after the connection was had: it is given back all the same, and the
  // next report gets one again.
  TAnswer midway = office("localhost/{fbport}:" + test::FixtureDbPath(fixture::TFixtureKind::Trade));
  EXPECT_EQ(midway.Text.rfind("Ошибка при формировании отчета \"История входов пользователей\": "_cp, 0), 0u)
      << Cp1251ToUtf8(midway.Text);
  borrowed = -1;
  BasekitUtils->Pool->GetSize("OfficeDB", open, borrowed);
  EXPECT_EQ(borrowed, 0);
  TAnswer again = office("localhost/{fbport}:" + test::FixtureDbPath(fixture::TFixtureKind::Office));
  ASSERT_TRUE(again.Made) << Cp1251ToUtf8(again.Text);
  EXPECT_TRUE(Has(again.Html, "Оператор офиса"_utf8));
}

// The measuring-vessel and reset reports against kept files.
TEST_F(DispenserReports, MeasuringVesselAndResetsAgainstKeptFiles) {
  const double before = Now();
  TAnswer mernik = Ask(35, {Variant(10), Variant(12), Variant(14)});
  TAnswer resets = Ask(35, {Variant(11), Variant::Date(fixture::ShiftBegin(12)), Variant::Date(fixture::ShiftBegin(13)),
                            Variant(12), Variant(12)});
  const double after = Now();
  ASSERT_TRUE(mernik.Made && resets.Made);
  ExpectKeptFile(MaskPrintTime(mernik.Html, before, after), KeptFile("measuring_vessel.html"));
  ExpectKeptFile(MaskPrintTime(resets.Html, before, after), KeptFile("resets.html"));
}

// The measuring-vessel template groups inside its table; an installed copy
// that groups around the table instead gives the same rows and total.
TEST_F(DispenserReports, MeasuringVesselRowsWithEveryGroupLayout) {
  const std::string file = env_ / "FORMS/WEBREP/Отчет по мернику.html"_utf8;
  const std::string builtIn = test::ReadFile(file);
  auto rows = [](const std::string& html) {
    std::vector<std::string> r;
    for (std::size_t p = 0; (p = html.find("<tr align=right", p)) != std::string::npos; ++p)
      r.push_back(html.substr(p, html.find("</tr>", p) - p));
    return r;
  };
  const std::vector<std::string> want = rows(Ask(35, {Variant(10), Variant(12), Variant(14)}).Html);
  ASSERT_EQ(want.size(), 4u);  // three shifts and the total
  EXPECT_NE(want.back().find("ИТОГО:"_cp), std::string::npos);
  auto without = [](std::string text, const std::string& row) {
    const std::size_t at = text.find(row);
    EXPECT_NE(at, std::string::npos) << row;
    if (at != std::string::npos) text.erase(at, row.size());
    return text;
  };
  const std::string groupRow = "<tr align=center><td colSpan=3><FONT size=2>&lt;#Group&gt;</FONT></td></tr>\r\n";
  const std::string endRow = "<tr align=center><td colSpan=3><FONT size=2>&lt;#EndGroup&gt;</FONT></td></tr>\r\n";
  std::string outer = without(without(builtIn, groupRow), endRow);
  outer.insert(outer.find("<table"), "<DIV align=center>&lt;#Group&gt;</DIV>\r\n");
  outer.insert(outer.find("</TBODY></table>\r\n") + 18, "<DIV align=center>&lt;#EndGroup&gt;</DIV>\r\n");
  const struct {
    const char* Name;
    std::string Text;
  } layouts[] = {{"outer group", outer}};
  for (const auto& l : layouts) {
    test::WriteFile(file, l.Text);
    TAnswer a = Ask(35, {Variant(10), Variant(12), Variant(14)});
    ASSERT_TRUE(a.Made) << l.Name;
    EXPECT_EQ(rows(a.Html), want) << l.Name << "\n" << Cp1251ToUtf8(a.Html);
  }
  test::WriteFile(file, builtIn);
}

// Sections 17 and 19 of the shift report are these reports; a section whose
// template is missing says so in its own words and the report goes on.
TEST_F(DispenserReports, ShiftSectionsSeventeenAndNineteen) {
  auto creator = env_.Creator();
  std::string text;
  const Variant sections = Sections({Section(17, "", "Информация по перезагрузкам.html"_cp), Section(19, "", "")});
  ASSERT_TRUE(creator->MakeReport(45, VarArrayOf({Variant(12), Variant(12), sections}), text)) << Cp1251ToUtf8(text);
  EXPECT_TRUE(Has(creator->Html(), "ЧЕК НЕ ВЫБИТ!"_utf8)) << Cp1251ToUtf8(creator->Html());
  EXPECT_TRUE(Has(creator->Html(), "Отливы без сдачи"_utf8));

  auto missing = env_.Creator();
  const Variant broken = Sections({Section(17, "", "Нет такого шаблона.html"_cp), Section(19, "", "")});
  ASSERT_TRUE(missing->MakeReport(45, VarArrayOf({Variant(12), Variant(12), broken}), text));
  // The error text as the page shows it: escaped like any other text.
  EXPECT_TRUE(Has(missing->Html(), "Ошибка при формировании отчета &quot;Информация по перезагрузкам&quot;: "_utf8))
      << Cp1251ToUtf8(missing->Html());
  EXPECT_TRUE(Has(text, "Ошибка при формировании отчета \"Информация по перезагрузкам\": "_utf8)) << Cp1251ToUtf8(text);
  EXPECT_TRUE(Has(missing->Html(), "Отливы без сдачи"_utf8));
}
