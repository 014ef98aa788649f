// Fuel receptions over a real embedded station database: the rows and their
// nested objects, profiles, the period and shift filters and the limit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "jsongate/requests/RequestTestKit.h"
#include "support/FbTestEnv.h"

using namespace koru;
using ojson = nlohmann::ordered_json;

namespace {

// The fixture holds operations 1-4 in shifts 1-4 (2 without a tank side,
// 3 with a waybill dated 1998, 4 a pump-out whose tank side has type 1).
// Added here, in shift 5: 5 an automatic receipt with a waybill dated
// 1999-12-31; 6 a transfer whose PRX time lies outside every shift but whose
// tank side's time lies in shift 5, type 1 on a receipt; 7 a row that is
// neither receipt nor pump-out.
class ReceptionsRequest : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    const std::string st = Root() / "DB/VELKMOVRA.FDB";
    test::MakeDirs(Root() / "INI");
    fixture::TFixtureOptions o;
    o.LogTranRows = 12;
    o.Shifts = 6;
    test::CreateFixtureDbAt(st, o);
    auto db = test::OpenEmbedded(st);
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL("INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, ENDTIME, GSMNAME, PRIHOD, \"AUTO\", FACT1, FACTPLOTN, TTNDATA,"
             " TTNNUM) VALUES (:OP, 5, :B, :B, :G, :PR, :A, 500, 0.8, :T, 'W')");
    auto add = [&](int op, double beg, int prihod, int autoOp, double ttn) {
      q.ParamByName("OP").SetAsInteger(op);
      q.ParamByName("B").SetAsDateTime(beg);
      q.ParamByName("G").SetAsString("ДТ"_cp);
      q.ParamByName("PR").SetAsInteger(prihod);
      q.ParamByName("A").SetAsInteger(autoOp);
      q.ParamByName("T").SetAsDateTime(ttn);
      q.ExecSQL();
    };
    const double y1999 = 36525;  // 1999-12-31
    add(5, fixture::ShiftBegin(5) + 0.1, 1, 2, y1999);
    add(6, 45392, 1, 4, 45413);  // PRX time 2024-04-10
    add(7, fixture::ShiftBegin(5) + 0.3, 2, 0, 45413);
    q.SetSQL("INSERT INTO PRXSILO (OPNUM, SILONUM, TYPEOPER, BEGTIME, ENDTIME, FACTL) VALUES (6, 1, 1, :B, :B, 400)");
    q.ParamByName("B").SetAsDateTime(fixture::ShiftBegin(5) + 0.2);
    q.ExecSQL();
    db->DefaultTransaction()->Commit();
    db.reset();
  }
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeServer;
    ctx_.ReadStationName = [] { return "Станция"_cp; };
  }
  int Run(const TParamList& params, std::string& text, int limit = 200000, const std::string& profile = "") {
    return RequestSuite::Run(102, test::WithJType(102, params), text, limit, profile);
  }
  ojson Rows(const TParamList& params, const std::string& profile = "") {
    std::string text;
    EXPECT_EQ(Run(params, text, 200000, profile), 200) << text;
    if (text.empty() || text[0] != '{') return ojson::array();
    return test::FirstRows(text);
  }
  static std::vector<int> Ops(const ojson& rows) { return test::IntsOf(rows, "OpNum"); }
};

const TParamList kWholePeriod = {{"BDateTime", "2024-04-01T00:00:00"}, {"EDateTime", "2024-06-01T00:00:00"}};

std::string Minutes(double t) { return DateTimeToIso8601(t).substr(0, 16); }

}  // namespace

TEST_F(ReceptionsRequest, RowsFieldsAndObjects) {
  ojson rows = Rows(kWholePeriod);
  // Receipts and pump-outs only, by shift and operation.
  ASSERT_EQ(Ops(rows), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  const ojson& r1 = rows[0];
  // The tank side's time and tank number win over the operation's own.
  EXPECT_EQ(r1["BegTime"].get<std::string>().substr(0, 16), Minutes(fixture::ShiftBegin(1) + 0.05 + 0.001));
  EXPECT_EQ(r1["SmNum"], 1);
  EXPECT_EQ(r1["TankNum"], 2);
  EXPECT_EQ(r1["Contragent"], 2);
  EXPECT_EQ(r1["Description"], "Приход по ТТН"_utf8);
  EXPECT_EQ(r1["TTNInfo"]["Num"], "TTN-101");
  EXPECT_EQ(r1["TTNInfo"]["Date"].get<std::string>().substr(0, 10), "2024-05-01");
  EXPECT_DOUBLE_EQ(r1["TTNInfo"]["Massa"].get<double>(), 10001.0 * 0.75);
  EXPECT_DOUBLE_EQ(r1["CarInfo"]["Massa"].get<double>(), 9995.0 * 0.752);
  EXPECT_EQ(r1["CarInfo"]["Section"], "1");
  EXPECT_DOUBLE_EQ(r1["TankStateBefore"]["Volume"].get<double>(), 20000.0);
  EXPECT_DOUBLE_EQ(r1["TankStateAfter"]["Volume"].get<double>(), 30000.0);
  EXPECT_DOUBLE_EQ(r1["TankStateAfter"]["Press"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(r1["PrxResult"]["Volume"].get<double>(), 9981.0);
  EXPECT_DOUBLE_EQ(r1["PrxResult"]["Massa"].get<double>(), 9981.0 * 0.7505);
  // Without a tank side: the shift's tank number plus one and the operation's own values.
  const ojson& r2 = rows[1];
  EXPECT_EQ(r2["BegTime"].get<std::string>().substr(0, 16), Minutes(fixture::ShiftBegin(2) + 0.1));
  EXPECT_EQ(r2["TankNum"], 3);
  EXPECT_DOUBLE_EQ(r2["PrxResult"]["Volume"].get<double>(), 9992.0);
  EXPECT_DOUBLE_EQ(r2["PrxResult"]["Plotn"].get<double>(), 0.751);

  struct Case {
    int op;
    bool direction, isAuto, isMove, waybill;
  } cases[] = {
      {1, true, true, false, true},    {2, true, false, false, true},
      {3, true, true, false, false},   // waybill of 1998
      {4, false, false, false, true},  // pump-out
      {5, true, true, false, false},   // AUTO 2, waybill of 1999-12-31
      {6, false, false, true, true},   // AUTO 4, tank side of type 1
  };
  for (const auto& c : cases) {
    const ojson& r = rows[c.op - 1];
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["OperationInfo"]["Direction"], c.direction);
    EXPECT_EQ(r["OperationInfo"]["IsAuto"], c.isAuto);
    EXPECT_EQ(r["OperationInfo"]["IsMove"], c.isMove);
    EXPECT_EQ(r.contains("TTNInfo"), c.waybill);
    for (const char* k : {"CarInfo", "TankStateBefore", "TankStateAfter", "PrxResult"}) EXPECT_TRUE(r.contains(k)) << k;
  }
}

TEST_F(ReceptionsRequest, ProfilesSwitchNestedObjects) {
  profiles_ = Utf8ToCp1251(R"({"FieldProfiles":[{"ProfileName":"По умолчанию","FieldGroups":[]},
      {"ProfileName":"ТТН","FieldGroups":[{"JType":102,"Fields":["TTNInfo.Num"]}]},
      {"ProfileName":"Машина","FieldGroups":[{"JType":102,"Fields":["OpNum","CarInfo.Name","TankStateAfter.Volume",
        "OperationInfo.IsMove"]}]}]})"_utf8);
  ojson rows = Rows(kWholePeriod, "ТТН"_cp);
  ASSERT_EQ(rows.size(), 6u);
  // The always-present objects stay empty; the waybill object has its one member.
  EXPECT_EQ(rows[0].dump(), R"({"OperationInfo":{},"TTNInfo":{"Num":"TTN-101"},"PrxResult":{}})");
  EXPECT_EQ(rows[2].dump(), R"({"OperationInfo":{},"PrxResult":{}})");

  rows = Rows(kWholePeriod, "Машина"_cp);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[5].dump(), R"({"OpNum":6,"OperationInfo":{"IsMove":true},"CarInfo":{"Name":""},)"
                            R"("TankStateAfter":{"Volume":0},"PrxResult":{}})");
  EXPECT_EQ(rows[0]["CarInfo"].size(), 1u);
}

TEST_F(ReceptionsRequest, PeriodAndShiftFilters) {
  struct Case {
    const char* name;
    TParamList params;
    std::vector<int> ops;
  } cases[] = {
      // Operation 6 counts by its tank side's time, never by its own.
      {"period of shift 5", {{"BDateTime", "2024-05-03T01:00:00"}, {"EDateTime", "2024-05-04T00:00:00"}}, {5, 6}},
      {"period of op 6's own time", {{"BDateTime", "2024-04-10T00:00:00"}, {"EDateTime", "2024-04-11T00:00:00"}}, {}},
      {"first hours", {{"BDateTime", "2024-05-01T00:00:00"}, {"EDateTime", "2024-05-01T10:00:00"}}, {1}},
      {"shift runs", {{"FilterType", "1"}, {"SmNum", "2:3,5"}}, {2, 3, 5, 6}},
      {"every shift", {{"FilterType", "1"}}, {1, 2, 3, 4, 5, 6}},
      {"no such shift", {{"FilterType", "1"}, {"SmNum", "40"}}, {}},
      // Shifts begun on 2024-05-02: 3 (08:00) and 4 (20:00); the times of day do not count.
      {"shifts of a day",
       {{"FilterType", "2"}, {"BDateTime", "2024-05-02T10:00:00"}, {"EDateTime", "2024-05-02T09:00:00"}},
       {3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(Ops(Rows(c.params)), c.ops) << c.name;
}

TEST_F(ReceptionsRequest, LimitAndBadInput) {
  std::string text;
  EXPECT_EQ(Run(kWholePeriod, text, 5), 406) << text;
  EXPECT_NE(text.find("более 5 записей"_utf8), std::string::npos) << text;
  EXPECT_EQ(Run(kWholePeriod, text, 6), 200) << text;
  struct Case {
    const char* name;
    TParamList params;
    int status;
  } cases[] = {
      {"no period", {}, 400},
      {"bad date", {{"BDateTime", "2024-05-01"}, {"EDateTime", "2024-05-32"}}, 400},
      {"filter type 3", {{"FilterType", "3"}, {"BDateTime", "2024-05-01"}, {"EDateTime", "2024-05-02"}}, 400},
      {"bad shift list", {{"FilterType", "1"}, {"SmNum", "1) OR (1=1"}}, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.params, text), c.status) << c.name << ": " << text;
  ctx_.AppMode = kModeShop;
  EXPECT_EQ(Run(kWholePeriod, text), 403) << text;
  ctx_.AppMode = kModeServer;
  // The handler refuses a request of another type.
  TParamList p = kWholePeriod;
  p.insert(p.begin(), {"JType", "101"});
  TAPI other(ctx_, 101, p, 100, "", false);
  try {
    GetReceptions(other);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(StatusOf(e), 500);
    EXPECT_EQ(ExceptionMessage(e), "GetReceptions: Неправильный вызов функции"_cp);
  }
}

namespace {

// Office mode: two station databases and one station without a database.
class OfficeReceptions : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    auto make = [](const std::string& native, fixture::TFixtureKind kind, std::vector<std::string> stations = {}) {
      fixture::TFixtureOptions o;
      o.Kind = kind;
      o.LogTranRows = 12;
      o.StationPaths = std::move(stations);
      test::CreateFixtureDbAt(native, o);
    };
    make(Root() / "OFFICEDB/OFFICE.FDB", fixture::TFixtureKind::Office,
         {"C:\\KORU\\DB\\ST1\\", "C:\\KORU\\DB\\ST2\\", "C:\\KORU\\DB\\ST3"});
    make(Root() / "DB/ST1/VELKMOVRA.FDB", fixture::TFixtureKind::Station);
    make(Root() / "DB/ST3/VELKMOVRA.FDB", fixture::TFixtureKind::Station);
  }
  // Office mode, a silent log and no profiles.
  int Run(std::string& text, int limit) {
    TRequestContext ctx;
    test::InstallRequestReaders(ctx);
    ctx.AppMode = kModeOffice;
    ctx.OnLog = [](const std::string&) {};
    return test::RunRequest(ctx, 102, test::WithJType(102, kWholePeriod), text, limit);
  }
};

}  // namespace

TEST_F(OfficeReceptions, RowsPerStationAndLimit) {
  std::string text;
  ASSERT_EQ(Run(text, 200000), 200) << text;
  ojson j = ojson::parse(text);
  ASSERT_EQ(j["Data"].size(), 3u);
  EXPECT_FALSE(j["Data"][1].contains("Data"));
  for (int s : {0, 2}) EXPECT_EQ(j["Data"][s]["Data"].size(), 4u) << s;
  // The second station would pass the limit: it fails before any of its rows.
  EXPECT_EQ(Run(text, 6), 406) << text;
  EXPECT_NE(text.find("ST3"), std::string::npos) << text;
  EXPECT_NE(text.find("более 6 записей"_utf8), std::string::npos) << text;
  EXPECT_EQ(Run(text, 8), 200) << text;
}
