// Fuel sales over a real embedded station database in server and office
// modes: period and shift filters, limits, counterparties and fuel names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Library/Tools.h"
#include "jsongate/requests/RequestTestKit.h"
#include "support/FbTestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;
using ojson = nlohmann::ordered_json;

namespace {

constexpr int kSalesRows = 60, kSalesShifts = 6;

class SalesRequest : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    const std::string st = Root() / "DB/VELKMOVRA.FDB";
    test::MakeDirs(Root() / "INI");
    fixture::TFixtureOptions o;
    o.Seed = 5;
    o.LogTranRows = kSalesRows;
    o.Shifts = kSalesShifts;
    test::CreateFixtureDbAt(st, o);
    // A sale with neither litres nor sum, a counterparty sale (base pay type
    // 4) and a pay type 3 sale with a counterparty text that is not reported.
    auto db = test::OpenEmbedded(st);
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL("INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, SUMMA, IDCNT) "
             "VALUES (:I, 1, :D, :V, :G, :L, :S, :C)");
    auto add = [&](int i, int vo, double l, double s, const char* cnt) {
      q.ParamByName("I").SetAsInteger(i);
      q.ParamByName("D").SetAsDateTime(fixture::ShiftBegin(1) + 0.01 * (i - 1000));
      q.ParamByName("V").SetAsInteger(vo);
      q.ParamByName("G").SetAsString("ДТ"_cp);
      q.ParamByName("L").SetAsFloat(l);
      q.ParamByName("S").SetAsFloat(s);
      q.ParamByName("C").SetAsString(cnt);
      q.ExecSQL();
    };
    add(1001, 1, 0, 0, "");
    add(1002, 104, 10, 500, "7");
    add(1003, 3, 10, 500, "8");
    // A sale with neither litres nor sum in shift 5 too, so that a shift
    // filter of two runs must keep it out of the second run as well.
    q.ParamByName("I").SetAsInteger(1004);
    q.ParamByName("D").SetAsDateTime(fixture::ShiftBegin(5) + 0.01);
    q.ParamByName("V").SetAsInteger(1);
    q.ParamByName("G").SetAsString("ДТ"_cp);
    q.ParamByName("L").SetAsFloat(0);
    q.ParamByName("S").SetAsFloat(0);
    q.ParamByName("C").SetAsString("");
    q.ExecSQL();
    db->DefaultTransaction()->Commit();
    db.reset();
  }
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeServer;
    ctx_.ReadStationName = [] { return "Станция"_cp; };
  }
  int Run(const TParamList& params, std::string& text, int limit = 200000) {
    return RequestSuite::Run(101, test::WithJType(101, params), text, limit);
  }
  ojson Rows(const TParamList& params) {
    std::string text;
    EXPECT_EQ(Run(params, text), 200) << text;
    return test::FirstRows(text);
  }
};

const TParamList kSalesWholePeriod = {{"BDateTime", "2024-04-01T00:00:00"}, {"EDateTime", "2024-06-01T00:00:00"}};

}  // namespace

TEST_F(SalesRequest, PeriodRowsAndFields) {
  ojson rows = Rows(kSalesWholePeriod);
  // Every generated sale plus the two extra ones with litres.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSalesRows + 2));
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1]["Date"], rows[i]["Date"]);
  std::map<int, const ojson*> byIndex;
  int contragents = 0;
  for (const auto& r : rows) {
    if (r.contains("Contragent")) {
      ++contragents;
      EXPECT_EQ(r["VO"], 104);
      EXPECT_EQ(r["Contragent"], "7");
    }
    EXPECT_TRUE(r.contains("SmNum") || r["Kolvo"] == 10.0) << r.dump();
  }
  EXPECT_EQ(contragents, 1);
  // The generated rows carry their shift and their values.
  for (int i : {1, 17, kSalesRows}) {
    fixture::TLogTranRow want = fixture::MakeLogTranRow(5, i, kSalesShifts, kSalesRows);
    bool found = false;
    for (const auto& r : rows) {
      if (r["Date"].get<std::string>().substr(0, 16) != DateTimeToIso8601(want.Data).substr(0, 16)) continue;
      if (r["Kolvo"].get<double>() != want.Liter) continue;
      found = true;
      EXPECT_EQ(r["SmNum"], want.SmNum);
      EXPECT_EQ(r["GSMName"], Cp1251ToUtf8(want.GsmName));
      EXPECT_DOUBLE_EQ(r["Summa"].get<double>(), static_cast<double>(want.Summa) / 10000.0);
      EXPECT_EQ(r["VO"], want.VidOpl);
      EXPECT_EQ(r["TankNum"], want.SiloNum);
    }
    EXPECT_TRUE(found) << i;
  }
}

TEST_F(SalesRequest, ShiftFilters) {
  auto shiftsOf = [](const ojson& rows) {
    std::set<int> s;
    for (const auto& r : rows)
      if (r.contains("SmNum")) s.insert(r["SmNum"].get<int>());
    return s;
  };
  // Two runs of consecutive shifts.
  ojson rows = Rows({{"FilterType", "1"}, {"SmNum", "2:3,5"}});
  EXPECT_EQ(shiftsOf(rows), (std::set<int>{2, 3, 5}));
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(3 * kSalesRows / kSalesShifts));
  // No shift number lists every shift.
  EXPECT_EQ(shiftsOf(Rows({{"FilterType", "1"}})), (std::set<int>{1, 2, 3, 4, 5, 6}));
  // No such shift: no rows.
  EXPECT_TRUE(Rows({{"FilterType", "1"}, {"SmNum", "40"}}).empty());
  // Shifts begun on 2024-05-02: 3 (08:00) and 4 (20:00).
  EXPECT_EQ(shiftsOf(Rows({{"FilterType", "2"}, {"BDateTime", "2024-05-02T10:00:00"},
                           {"EDateTime", "2024-05-02T09:00:00"}})),
            (std::set<int>{3, 4}));
}

// The period reaches the statement as parameters: the SQL text holds no
// date of the request or of the shifts found, and the rows are those of the
// period or shifts asked.
TEST_F(SalesRequest, PeriodBoundAsParameters) {
  struct Case {
    const char* what;
    TParamList params;
    std::size_t rows;
  };
  const Case cases[] = {
      {"a period", kSalesWholePeriod, static_cast<std::size_t>(kSalesRows + 2)},
      {"two runs of shifts", {{"FilterType", "1"}, {"SmNum", "2:3,5"}}, static_cast<std::size_t>(3 * kSalesRows / kSalesShifts)},
      {"the shifts begun on a day",
       {{"FilterType", "2"}, {"BDateTime", "2024-05-02T10:00:00"}, {"EDateTime", "2024-05-02T09:00:00"}},
       static_cast<std::size_t>(2 * kSalesRows / kSalesShifts)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    ASSERT_EQ(Run(c.params, text), 200) << text;
    EXPECT_EQ(test::FirstRows(text).size(), c.rows);
    EXPECT_NE(sql_.find(":PD0"), std::string::npos) << sql_;
    EXPECT_EQ(sql_.find('\''), std::string::npos) << sql_;
    EXPECT_EQ(sql_.find("2024"), std::string::npos) << sql_;
  }
}

TEST_F(SalesRequest, LimitAndBadInput) {
  std::string text;
  EXPECT_EQ(Run(kSalesWholePeriod, text, kSalesRows + 1), 406) << text;
  EXPECT_NE(text.find("более 61 записей"_utf8), std::string::npos) << text;
  EXPECT_EQ(Run(kSalesWholePeriod, text, kSalesRows + 2), 200) << text;
  struct Case {
    const char* name;
    TParamList params;
    int status;
  } cases[] = {
      {"no period", {}, 400},
      {"bad date", {{"BDateTime", "2024-13-01"}, {"EDateTime", "2024-05-01"}}, 400},
      {"filter type 3", {{"FilterType", "3"}, {"BDateTime", "2024-05-01"}, {"EDateTime", "2024-05-02"}}, 400},
      {"bad shift list", {{"FilterType", "1"}, {"SmNum", "1) OR (1=1"}}, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.params, text), c.status) << c.name << ": " << text;
  ctx_.AppMode = kModeShop;
  EXPECT_EQ(Run(kSalesWholePeriod, text), 403) << text;
}

TEST_F(SalesRequest, FuelNameReplacement) {
  const std::string set = Root() / "INI/REPORTS.SET";
  test::WriteFile(set, "[REPORTS]\r\nGSMTbl=1\r\nGSMNames2" + StrToHex("Станция"_cp) + "=" +
                           Utf8ToCp1251("ДТ=Дизель|АИ-92= \r\n"_utf8));
  ojson rows = Rows(kSalesWholePeriod);
  std::remove(set.c_str());
  std::set<std::string> names;
  for (const auto& r : rows) names.insert(r["GSMName"].get<std::string>());
  EXPECT_TRUE(names.count("Дизель"_utf8));
  EXPECT_FALSE(names.count("ДТ"_utf8));
  EXPECT_TRUE(names.count("АИ-92"_utf8));
}

TEST_F(SalesRequest, BrokenShiftLogs) {
  // Shift 2 made to touch, overlap or end where it begins; the request names
  // the shift and the station database of the failure.
  struct Case {
    const char* name;
    const char* update;
    int status;
    std::string text;
  } cases[] = {
      {"touching", "UPDATE SMLOG SET BEGTIME = (SELECT ENDTIME FROM SMLOG WHERE SMNUM = 1) WHERE SMNUM = 2", 200, ""},
      {"overlap", "UPDATE SMLOG SET BEGTIME = BEGTIME - 0.25 WHERE SMNUM = 2", 500,
       "Ошибка добавления смены: №2"_utf8},
      {"zero length", "UPDATE SMLOG SET ENDTIME = BEGTIME WHERE SMNUM = 2", 500, "TShiftList.Add: Ошибка №2"_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    SetKoruRoot(root.path());
    fixture::TFixtureOptions o;
    o.LogTranRows = 12;
    o.Shifts = 3;
    test::CreateFixtureDbAt(root / "DB/VELKMOVRA.FDB", o);
    test::ExecSql(*test::OpenEmbedded(root / "DB/VELKMOVRA.FDB"), {c.update});
    std::string text;
    EXPECT_EQ(Run({{"FilterType", "1"}}, text), c.status) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    if (c.status != 200) {
      EXPECT_NE(text.find("VELKMOVRA.FDB"), std::string::npos) << text;
    }
  }
}

TEST_F(SalesRequest, ReadsOnlyTheColumnsItWrites) {
  // A station database of an older layout: no driver directory, no
  // dispenser density, car, waybill or trucker columns. The answer needs
  // none of them, and gives the same rows as over the full layout.
  ojson full = Rows(kSalesWholePeriod);
  test::TempDir root;
  SetKoruRoot(root.path());
  fixture::TFixtureOptions o;
  o.Seed = 5;
  o.LogTranRows = kSalesRows;
  o.Shifts = kSalesShifts;
  test::CreateFixtureDbAt(root / "DB/VELKMOVRA.FDB", o);
  test::ExecSql(*test::OpenEmbedded(root / "DB/VELKMOVRA.FDB"),
                {"DROP TABLE VDDRIVER", "ALTER TABLE LOGTRAN DROP TRKDENSITY, DROP IDCAR, DROP IDDRV, DROP PLISTNUM, "
                                        "DROP ID2CNT, DROP INN, DROP KODGSM"});
  ojson old = Rows(kSalesWholePeriod);
  // The suite's own database has the three extra sales of its set-up.
  ASSERT_EQ(old.size(), static_cast<std::size_t>(kSalesRows));
  std::size_t matched = 0;
  for (const auto& r : old)
    for (const auto& f : full)
      if (f == r) {
        ++matched;
        break;
      }
  EXPECT_EQ(matched, old.size());
}
