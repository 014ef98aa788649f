// The request object's walk over real embedded Firebird databases: an office
// with three stations (one database missing), the station filter, the record
// limit, two trade departments of a station, and server mode.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "jsongate/Api.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiRequests.h"
#include "Library/OfcDBUtils.h"
#include "platform/db/StatementClock.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/FbTestEnv.h"
#include "jsongate/RequestTypesKit.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;
using ojson = nlohmann::ordered_json;

namespace {

constexpr int kRows1 = 20, kRows3 = 30;

int CountRows(TIBDatabase& db, const std::string& table) {
  TIBDataSet q;
  q.SetDatabase(&db);
  q.SetTransaction(db.DefaultTransaction());
  q.SetSQL("SELECT COUNT(*) AS N FROM " + table);
  q.Open();
  int n = q.FieldByName("N").AsInteger();
  q.Close();
  return n;
}

// Station reader: one row with the number of fuel sales of the station.
void StationRows(TAPI& api, const TAPI::DeptReader&) {
  int n = CountRows(*api.DB(), "LOGTRAN");
  api.CheckLimit(static_cast<std::int64_t>(api.DataCount()) + n);
  TJsonWriter& row = api.BeginRow();
  api.WriteIntField("Sales", row, n);
  api.EndRow();
  api.AddDataCount(n);
}

// Department reader: opens the department's trade database itself.
void DepartmentRows(TAPI& api) {
  auto db = test::OpenEmbedded(MapPath(api.DepDBFile()));
  TJsonWriter& row = api.BeginRow();
  api.WriteIntField("Goods", row, CountRows(*db, "GOODS"));
  api.EndRow();
  api.AddDataCount();
}

class Walk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new test::TempDir();
    SetKoruRoot(root_->path());
    auto make = [](const std::string& native, TFixtureKind kind, std::uint32_t seed, int rows,
                   std::vector<std::string> stations = {}) {
      test::MakeDirs(native.substr(0, native.rfind('/')));
      fixture::TFixtureOptions o;
      o.Kind = kind;
      o.Seed = seed;
      o.LogTranRows = rows;
      o.StationPaths = std::move(stations);
      fixture::CreateFixtureDb(native, o);
    };
    make(*root_ / "OFFICEDB/OFFICE.FDB", TFixtureKind::Office, 1, 0,
         {"C:\\KORU\\DB\\ST1\\", "C:\\KORU\\DB\\ST2\\", "C:\\KORU\\DB\\ST3"});
    make(*root_ / "DB/ST1/VELKMOVRA.FDB", TFixtureKind::Station, 1, kRows1);
    make(*root_ / "DB/ST3/VELKMOVRA.FDB", TFixtureKind::Station, 3, kRows3);
    make(*root_ / "DB/VELKMOVRA.FDB", TFixtureKind::Station, 7, kRows1);
    make(*root_ / "DB/SHOP1/SHOP1.FDB", TFixtureKind::Trade, 1, 0);
    make(*root_ / "DB/CAFE/CAFE.FDB", TFixtureKind::Trade, 2, 0);
    test::WriteFile(*root_ / "INI/TRADEOFFICEDEPARTMENTS.SET",
                    Utf8ToCp1251("[АЗС №1]\r\nМагазин=C:\\KORU\\DB\\SHOP1\tкасса 1\r\nКафе=C:\\KORU\\DB\\CAFE\\\r\n"_utf8
                                 "[Другая]\r\nСклад=C:\\KORU\\DB\\STORE\r\n"_utf8));
    test::WriteFile(*root_ / "INI/REPORTS.SET", Utf8ToCp1251("[TradeDepCodes]\r\nКафе=12\r\n"_utf8));
    test::WriteFile(*root_ / "INI/CNF.SET", Utf8ToCp1251("[Port]\r\nName=Станция\r\n"_utf8));
  }
  static void TearDownTestSuite() {
    SetKoruRoot("");
    delete root_;
  }
  void SetUp() override {
    SetKoruRoot(root_->path());
    ctx_.AppMode = kModeOffice;
    ctx_.OnLog = [this](const std::string& l) { log_ += l + "\n"; };
    ctx_.ReadStationName = [] { return "Станция"_cp; };
    UseFirebirdWalk(ctx_);
    types_.Handle(2, [](TAPI& api) { api.ProcessAll(StationRows, nullptr); });
    types_.Handle(6, [](TAPI& api) { api.ProcessAll(&TAPI::ProcessAllDepartments, DepartmentRows); });
    types_.UseIn(ctx_);
  }

  int Run(int jtype, const TParamList& params, std::string& text, int limit = 200000, bool debug = false) {
    try {
      TAPI api(ctx_, jtype, params, limit, "", debug);
      api.Process(text);
      return 200;
    } catch (const std::exception& e) {
      text = ExceptionMessage(e);
      return StatusOf(e);
    }
  }

  static test::TempDir* root_;
  test::TTestTypes types_;
  TRequestContext ctx_;
  std::string log_;
};
test::TempDir* Walk::root_ = nullptr;

}  // namespace

TEST_F(Walk, OfficeStationsWithOneDatabaseMissing) {
  std::string text;
  ASSERT_EQ(Run(2, {{"JType", "2"}}, text, 200000, true), 200) << text;
  ojson j = ojson::parse(text);
  // The deleted station and the one kept out of reports are not walked.
  ASSERT_EQ(j["Data"].size(), 3u);
  EXPECT_EQ(j["Data"][0].dump(), R"({"MOVRAName":"АЗС №1","MOVRANum":1,"Data":[{"Sales":20}]})"_utf8);
  // The station without a database has no data and says why.
  EXPECT_EQ(j["Data"][1].dump(),
            R"({"MOVRAName":"АЗС №2","MOVRANum":2,"DataWarning":"ProcessMOVRA: ОШИБКА!!! Отсутствует файл БД: C:\\KORU\\DB\\ST2\\VELKMOVRA.FDB"})"_utf8);
  EXPECT_EQ(j["Data"][2].dump(), R"({"MOVRAName":"АЗС №3","MOVRANum":3,"Data":[{"Sales":30}]})"_utf8);
  EXPECT_EQ(j["DataCount"], kRows1 + kRows3);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Mode", "RepName", "Encoding", "DateTime", "Request", "RepSource",
                                            "UserProfile", "DataFiles", "Queries", "Data", "OfficeQueryTime",
                                            "DataLimit", "DataCount", "ResponceTime", "Success"}));
  EXPECT_NE(log_.find("ProcessMOVRA: ОШИБКА!!! Отсутствует файл БД: C:\\KORU\\DB\\ST2\\VELKMOVRA.FDB"_cp),
            std::string::npos);
  EXPECT_NE(log_.find("ProcessAllOfficeMOVRA... MOVRACount: 3"), std::string::npos);
}

TEST_F(Walk, StationFilterAndRecordLimit) {
  struct Case {
    std::string movra;
    int status;
    std::vector<int> stations;
    std::string error;
  };
  const Case cases[] = {
      {"2:1", 200, {1, 2}, ""},
      {"3", 200, {3}, ""},
      {"1, 3", 200, {1, 3}, ""},
      {"4,5", 200, {}, ""},
      {"x", 400, {}, "Ошибка значения параметра: «MOVRA»: «x»"_cp},
      {"1 OR 1=1", 400, {}, "Ошибка значения параметра: «MOVRA»: «1 OR 1=1»"_cp},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_EQ(Run(2, {{"JType", "2"}, {"MOVRA", c.movra}}, text), c.status) << c.movra << ": " << text;
    if (c.status != 200) {
      EXPECT_EQ(text, c.error);
      continue;
    }
    std::vector<int> got;
    ojson j = ojson::parse(text);
    for (const auto& s : j["Data"]) got.push_back(s["MOVRANum"].get<int>());
    EXPECT_EQ(got, c.stations) << c.movra;
  }
  std::string text;
  EXPECT_EQ(Run(2, {{"JType", "2"}}, text, kRows1 + kRows3 - 1), 406);
  EXPECT_NE(text.find("За указанный период более 49 записей. Такое количество (50) невозможно передать в одном запросе"_cp),
            std::string::npos)
      << text;
  EXPECT_EQ(Run(2, {{"JType", "2"}}, text, kRows1 + kRows3), 200) << text;
}

TEST_F(Walk, DepartmentsOfEachStation) {
  std::string text;
  ASSERT_EQ(Run(6, {{"JType", "6"}}, text), 200) << text;
  ojson j = ojson::parse(text);
  ASSERT_EQ(j["Data"].size(), 3u);
  const auto& deps = j["Data"][0]["Data"];
  ASSERT_EQ(deps.size(), 2u);
  EXPECT_EQ(deps[0]["DepName"], "Магазин"_utf8);
  EXPECT_FALSE(deps[0].contains("DepCode"));
  EXPECT_EQ(deps[1]["DepName"], "Кафе"_utf8);
  EXPECT_EQ(deps[1]["DepCode"], 12);
  EXPECT_EQ(deps[0]["Data"].size(), 1u);
  EXPECT_GT(deps[0]["Data"][0]["Goods"].get<int>(), 0);
  EXPECT_FALSE(j["Data"][1].contains("Data"));          // no database: no department walk
  EXPECT_EQ(j["Data"][2]["Data"].dump(), "[]");          // no section for that station

  ASSERT_EQ(Run(6, {{"JType", "6"}, {"DEP", "12"}, {"MOVRA", "1"}}, text), 200) << text;
  j = ojson::parse(text);
  ASSERT_EQ(j["Data"][0]["Data"].size(), 1u);
  EXPECT_EQ(j["Data"][0]["Data"][0]["DepName"], "Кафе"_utf8);
}

// The office connection goes back to the pool once the office rows are read,
// before the first station is: requests running at once then share its idle
// connections instead of each holding one, and opening more, while it reads
// its stations.
TEST_F(Walk, OfficeConnectionIsBackBeforeTheStationsAreRead) {
  std::vector<bool> idle;  // an idle office connection there while each station is read
  types_.Handle(2, [&](TAPI& api) {
    api.ProcessAll(
        [&](TAPI& a, const TAPI::DeptReader& dept) {
          bool reused = false;
          ConnectOfficeWalkDatabase(&reused);  // the one the office rows came from, idle
          idle.push_back(reused);
          StationRows(a, dept);
        },
        nullptr);
  });
  std::string text;
  ASSERT_EQ(Run(2, {{"JType", "2"}}, text), 200) << text;
  // The two stations that have a database.
  EXPECT_EQ(idle, (std::vector<bool>{true, true}));
  EXPECT_EQ(ojson::parse(text)["Data"].size(), 3u) << text;
}

TEST_F(Walk, ServerModeReadsTheOneStation) {
  ctx_.AppMode = kModeServer;
  std::string text;
  ASSERT_EQ(Run(2, {{"JType", "2"}}, text), 200) << text;
  EXPECT_EQ(ojson::parse(text)["Data"].dump(), R"([{"MOVRAName":"Станция","Data":[{"Sales":20}]}])"_utf8);
}

// The office database is the one cnf.set [OFCDB] names, taken from the
// pool for each request and given back also when a station fails.
TEST_F(Walk, OfficeDatabaseFromTheSharedSettings) {
  auto make = [](const std::string& native, TFixtureKind kind, std::vector<std::string> stations) {
    test::MakeDirs(native.substr(0, native.rfind('/')));
    fixture::TFixtureOptions o;
    o.Kind = kind;
    o.LogTranRows = 5;
    o.StationPaths = std::move(stations);
    o.Overwrite = true;
    fixture::CreateFixtureDb(native, o);
  };
  // The office fixture's own station folders (STATION1..3), of which only
  // the second holds a database; and an office whose second station's
  // database file is not a database.
  make(*root_ / "OFFICE2/DEFAULT.FDB", TFixtureKind::Office, {});
  make(*root_ / "DB/STATION2/VELKMOVRA.FDB", TFixtureKind::Station, {});
  make(*root_ / "OFFICE3/BAD.FDB", TFixtureKind::Office, {"C:\\KORU\\DB\\ST1", "C:\\KORU\\DB\\BROKEN\\"});
  test::MakeDirs(*root_ / "DB/BROKEN");
  test::WriteFile(*root_ / "DB/BROKEN/VELKMOVRA.FDB", std::string(4096, 'x'));

  const std::string cnf = test::ReadFile(*root_ / "INI/CNF.SET");
  struct Case {
    const char* what;
    std::string connStr;  // [OFCDB] ConnStr; "" writes no key
    int status;
    std::vector<std::string> rows;  // per station: "data" or "missing"
    std::string error;
  };
  const Case cases[] = {
      {"no key: the default office path", "", 200, {"data", "missing", "data"}, ""},
      {"the fixture's default station folders", "127.0.0.1/{fbport}:C:\\KORU\\OFFICE2\\DEFAULT.FDB", 200,
       {"missing", "data", "missing"}, ""},
      {"localhost in any case", "LocalHost/{fbport}:C:\\KORU\\OFFICE2\\DEFAULT.FDB", 200,
       {"missing", "data", "missing"}, ""},
      {"a station database that fails to open", "127.0.0.1/{fbport}:C:\\KORU\\OFFICE3\\BAD.FDB", 500, {},
       "DB: C:\\KORU\\DB\\BROKEN\\VELKMOVRA.FDB"},
      {"an office database that does not exist", "127.0.0.1/{fbport}:C:\\KORU\\NONE\\NONE.FDB", 500, {},
       "OfficeDB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(*root_ / "INI/CNF.SET",
                    cnf + "[OFCDB]\r\n" + (c.connStr.empty() ? "" : "ConnStr=" + c.connStr + "\r\n"));
    std::string text;
    ASSERT_EQ(Run(2, {{"JType", "2"}}, text), c.status) << text;
    if (c.error != "OfficeDB") {  // the office connection is back, idle
      bool reused = false;
      ConnectOfficeWalkDatabase(&reused);
      EXPECT_TRUE(reused);
    }
    if (c.status != 200) {
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      continue;
    }
    ojson j = ojson::parse(text);
    ASSERT_EQ(j["Data"].size(), c.rows.size()) << text;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const bool data = c.rows[i] == "data";
      EXPECT_EQ(j["Data"][i].contains("Data"), data) << i;
      EXPECT_EQ(j["Data"][i].contains("DataWarning"), !data) << i;
    }
  }
  test::WriteFile(*root_ / "INI/CNF.SET", cnf);
}

// The office connection stays in the pool between requests, and the next
// request reads the station list as the office database has it then: a
// station added, kept out (deleted) and removed is seen at once, by the
// walk of the station requests and by the station list (type 1) alike, each
// in the kept connection's running transaction (none is started).
TEST_F(Walk, StationsAddedOrDeletedInTheOfficeAreSeenByTheNextRequest) {
  ResetOfficeDBConnection();  // the default office path, whatever a test before named
  types_.Handle(1, GetMOVRAList);
  struct Request {
    const char* What;
    int JType;
    const char* Number;  // the station number's member in a row of "Data"
  } const requests[] = {{"the walk", 2, "MOVRANum"}, {"the station list", 1, "Number"}};
  // The stations a request lists, and whether it started a transaction.
  auto stations = [&](const Request& r, bool& started) {
    std::string text;
    TStatementClock clock;
    EXPECT_EQ(Run(r.JType, {{"JType", std::to_string(r.JType)}}, text), 200) << text;
    started = false;
    for (const TStatementTime& s : clock.Statements()) started = started || s.Sql == "(transaction start)";
    std::vector<int> got;
    const ojson j = ojson::parse(text);
    for (const auto& st : j["Data"]) got.push_back(st[r.Number].get<int>());
    return got;
  };
  auto office = [&](const std::string& sql) {
    auto db = test::OpenEmbedded(*root_ / "OFFICEDB/OFFICE.FDB");
    db->ExecuteImmediate(Utf8ToCp1251(sql));
    db->Close();
  };
  bool started = false;
  for (const Request& r : requests) ASSERT_EQ(stations(r, started), (std::vector<int>{1, 2, 3})) << r.What;
  const std::int64_t opened = WalkPoolCounts().Opened;
  struct Case {
    const char* What;
    std::string Sql;
    std::vector<int> Stations;
  } cases[] = {
      {"added", "INSERT INTO OFFICE (MOVRANUMBER, MOVRANAME, DBPATH) VALUES (9, 'АЗС №9', 'C:\\KORU\\DB\\ST1\\')"_utf8,
       {1, 2, 3, 9}},
      {"deleted", "UPDATE OFFICE SET ISDELETE = 1 WHERE MOVRANUMBER = 9", {1, 2, 3}},
      {"back", "UPDATE OFFICE SET ISDELETE = 0 WHERE MOVRANUMBER = 9", {1, 2, 3, 9}},
      {"kept out of reports", "UPDATE OFFICE SET USEFORREPORTS = 0 WHERE MOVRANUMBER = 9", {1, 2, 3}},
      {"removed", "DELETE FROM OFFICE WHERE MOVRANUMBER = 9", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    office(c.Sql);
    for (const Request& r : requests) {
      EXPECT_EQ(stations(r, started), c.Stations) << c.What << ", " << r.What;
      EXPECT_FALSE(started) << c.What << ", " << r.What;
    }
  }
  // Every request after the first took a connection the pool kept.
  EXPECT_EQ(WalkPoolCounts().Opened, opened);
}
