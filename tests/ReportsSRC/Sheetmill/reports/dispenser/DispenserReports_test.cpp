// The dispenser reports through the dispatcher on a small station database:
// resets (detail, current and summary modes, state and kind texts), the
// measuring-vessel cross table, the sales history window, fuellings without
// change, the login history, and their bad inputs.
#include <gtest/gtest.h>

#include "../shift/ShiftTestEnv.h"
#include "Library/Tools.h"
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
};

class DispenserReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterShiftReports();
    RegisterDispenserReports();
  }
  void SetUp() override {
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
    db->Close();
  }
  struct TAnswer {
    bool Made = false;
    std::string Text, Html;
  };
  TAnswer Ask(int reportNo, const std::vector<Variant>& params) {
    auto creator = env_.Creator();
    TAnswer a;
    a.Made = creator->MakeReport(static_cast<char>(reportNo), VarArrayOf(params), a.Text);
    a.Html = creator->Html;
    return a;
  }
  TShiftEnv env_;
};

bool Has(const std::string& s, const std::string& utf8) { return s.find(Utf8ToCp1251(utf8)) != std::string::npos; }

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
  if (hidden != std::string::npos) EXPECT_GT(hidden, html.find("<!--div"));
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
