// The station-side reference requests (stations, shifts, counterparties)
// over real embedded fixture databases in server, office and shop modes.
#include <algorithm>
#include <functional>
#include <regex>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jsongate/requests/RequestTestKit.h"
#include "support/FbTestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;
using ojson = nlohmann::ordered_json;

namespace {

class StationRequests : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    auto make = [](const std::string& native, TFixtureKind kind, std::uint32_t seed,
                   std::vector<std::string> stations = {}) {
      fixture::TFixtureOptions o;
      o.Kind = kind;
      o.Seed = seed;
      o.LogTranRows = 40;
      o.StationPaths = std::move(stations);
      test::CreateFixtureDbAt(native, o);
    };
    make(Root() / "OFFICEDB/OFFICE.FDB", TFixtureKind::Office, 1,
         {"C:\\KORU\\DB\\ST1\\", "C:\\KORU\\DB\\ST2\\", "C:\\KORU\\DB\\ST3"});
    make(Root() / "DB/ST1/VELKMOVRA.FDB", TFixtureKind::Station, 1);
    make(Root() / "DB/ST3/VELKMOVRA.FDB", TFixtureKind::Station, 3);
    make(Root() / "DB/VELKMOVRA.FDB", TFixtureKind::Station, 7);
  }
  void SetUp() override {
    RequestSuite::SetUp();
    ctx_.AppMode = kModeServer;
    ctx_.ReadStationName = [] { return "Станция"_cp; };
  }

  int Run(const TParamList& params, std::string& text, int limit = 200000) {
    return RequestSuite::Run(test::JTypeOf(params), params, text, limit);
  }
  ojson RunOk(const TParamList& params) {
    std::string text;
    EXPECT_EQ(Run(params, text), 200) << text;
    return ojson::parse(text);
  }
  // The values of one key in the rows of the first station.
  static std::vector<int> Nums(const ojson& j, const char* key) { return test::IntsOf(j["Data"][0]["Data"], key); }
};

}  // namespace

TEST_F(StationRequests, OfficeStationListWithFilters) {
  ctx_.AppMode = kModeOffice;
  ojson j = RunOk({{"JType", "1"}});
  // The deleted station and the one kept out of reports are not listed.
  ASSERT_EQ(j["Data"].size(), 3u);
  EXPECT_EQ(count_, 3);
  const ojson& s1 = j["Data"][0];
  EXPECT_EQ(s1["Number"], 1);
  EXPECT_EQ(s1["Name"], "АЗС №1"_utf8);
  EXPECT_EQ(s1["Code"], 101);
  EXPECT_EQ(s1["Version"], "5.2.1");
  // The office took the station's data when its last shift (the fixture's sixth) closed.
  EXPECT_EQ(s1["LastSm"], 6);
  EXPECT_EQ(s1["LastDate"].get<std::string>().substr(0, 19), "2024-05-04T07:59:59");
  EXPECT_DOUBLE_EQ(s1["Latitude"].get<double>(), 55.8);

  j = RunOk({{"JType", "1"}, {"NUM", "2,4,5"}});
  ASSERT_EQ(j["Data"].size(), 1u);
  EXPECT_EQ(j["Data"][0]["Number"], 2);

  std::string text;
  EXPECT_EQ(Run({{"JType", "1"}, {"NUM", "2;DROP"}}, text), 400) << text;
}

// CODE is a list of station codes, which are numbers: a code that is no
// 32-bit number is refused with the parameter error before the office
// database is read. Never a database failure.
TEST_F(StationRequests, OfficeStationCodes) {
  ctx_.AppMode = kModeOffice;
  struct Case {
    const char* code;
    int status;
    std::vector<int> numbers;  // of the stations listed
    std::string error;         // UTF-8, for 400
  };
  const std::vector<Case> cases = {
      {"102", 200, {2}, ""},
      {"101:102,103", 200, {1, 2, 3}, ""},
      {"900,901", 200, {}, ""},  // a deleted station and one kept out of reports
      {"-5,0", 200, {}, ""},
      {"S101", 400, {}, "Ошибка значения параметра: «CODE»: «S101»"_utf8},
      {"101,abc", 400, {}, "Ошибка значения параметра: «CODE»: «abc»"_utf8},
      {"99999999999", 400, {}, "Ошибка значения параметра: «CODE»: «99999999999» Выход за пределы диапазона значения: 99999999999"_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string text;
    ASSERT_EQ(Run({{"JType", "1"}, {"CODE", c.code}}, text), c.status) << text;
    if (c.status == 200) {
      EXPECT_EQ(test::IntsOf(ojson::parse(text)["Data"], "Number"), c.numbers);
    }
    else EXPECT_EQ(text, c.error);
  }
}

// An office database that keeps its station codes as text, as one made by
// other means may: compared by the numbers the codes spell; a code that
// spells none never matches and goes out as its text.
class TextCodeStationRequests : public test::RequestSuite {
 protected:
  static void SetUpTestSuite() {
    OpenSuiteRoot();
    const std::string office = Root() / "OFFICEDB/OFFICE.FDB";
    fixture::TFixtureOptions o;
    o.Kind = TFixtureKind::Office;
    o.Seed = 1;
    o.StationPaths = {"C:\\KORU\\DB\\ST1\\", "C:\\KORU\\DB\\ST2\\", "C:\\KORU\\DB\\ST3"};
    test::CreateFixtureDbAt(office, o);
    auto db = test::OpenEmbedded(office);
    test::ExecSql(*db, {"ALTER TABLE OFFICE ALTER COLUMN MOVRACODE TYPE VARCHAR(20)"});
    test::ExecSql(*db, {"UPDATE OFFICE SET MOVRACODE = 'S101' WHERE MOVRANUMBER = 1",
                        "UPDATE OFFICE SET MOVRACODE = ' 102 ' WHERE MOVRANUMBER = 2"});
  }
};

TEST_F(TextCodeStationRequests, CodesComparedByTheNumbersTheySpell) {
  ctx_.AppMode = kModeOffice;
  struct Case {
    const char* code;
    int status;
    std::vector<int> numbers;
  };
  const std::vector<Case> cases = {
      {"102", 200, {2}},
      {"101:103", 200, {2, 3}},  // station 1's code "S101" spells no number
      {"101", 200, {}},
      {"S101", 400, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string text;
    ASSERT_EQ(Run(1, {{"JType", "1"}, {"CODE", c.code}}, text), c.status) << text;
    if (c.status == 200) {
      EXPECT_EQ(test::IntsOf(ojson::parse(text)["Data"], "Number"), c.numbers);
    }
  }
  std::string text;
  ASSERT_EQ(Run(1, {{"JType", "1"}}, text), 200) << text;
  const ojson rows = ojson::parse(text)["Data"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["Code"], "S101");
  EXPECT_EQ(rows[1]["Code"], 102);
  EXPECT_EQ(rows[2]["Code"], 103);
}

TEST_F(StationRequests, ServerStationFromSettingsFile) {
  const std::string cnf = Root() / "INI/CNF.SET";
  test::MakeDirs(Root() / "INI");
  test::WriteFile(cnf, "[Port]\r\nPort=211\r\n");
  ojson j = RunOk({{"JType", "1"}});
  EXPECT_EQ(j["Data"].dump(), R"([{"Name":"МОВРА","Address":""}])"_utf8);
  test::WriteFile(cnf, Utf8ToCp1251("[Port]\r\nName=АЗС-7\r\n[Organization]\r\nAddress=Шоссе 1\r\n"_utf8));
  j = RunOk({{"JType", "1"}});
  EXPECT_EQ(j["Data"].dump(), R"([{"Name":"АЗС-7","Address":"Шоссе 1"}])"_utf8);
  std::remove(cnf.c_str());
  std::string text;
  EXPECT_EQ(Run({{"JType", "1"}}, text), 200);
  EXPECT_NE(text.find("Ошибка обработки файла настроек сервера"_utf8), std::string::npos) << text;
}

TEST_F(StationRequests, ShiftsByPeriodAndFilterType) {
  // Shift n begins 2024-05-01 08:00 + (n-1) * 12 h and lasts 12 h less a second.
  struct Case {
    const char* name;
    TParamList params;
    std::vector<int> shifts;
  } cases[] = {
      {"all", {}, {1, 2, 3, 4, 5, 6}},
      {"numbers", {{"NUM", "2,4:5"}}, {2, 4, 5}},
      {"overlap", {{"FilterType", "0"}, {"BDateTime", "2024-05-01T08:00:00"}, {"EDateTime", "2024-05-02T08:00:00"}},
       {1, 2, 3}},
      {"inside", {{"FilterType", "1"}, {"BDateTime", "2024-05-01T08:00:00"}, {"EDateTime", "2024-05-02T08:00:00"}},
       {1, 2}},
      {"begun on the days", {{"FilterType", "2"}, {"BDateTime", "2024-05-01T10:00:00"}, {"EDateTime", "2024-05-01T10:00:00"}},
       {1, 2}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TParamList p = c.params;
    p.insert(p.begin(), {"JType", "4"});
    ojson j = RunOk(p);
    EXPECT_EQ(Nums(j, "Num"), c.shifts);
  }
  ojson j = RunOk({{"JType", "4"}, {"NUM", "1"}});
  const ojson& row = j["Data"][0]["Data"][0];
  std::vector<std::string> keys;
  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Num", "BegTime", "EndTime", "Operator", "Operator2", "Operator3",
                                            "Operator4"}));
  EXPECT_EQ(row["BegTime"].get<std::string>().substr(0, 19), "2024-05-01T08:00:00");
}

// A list's values reach the station's statement only as its parameters.
TEST_F(StationRequests, ListValuesBoundAsParameters) {
  struct Case {
    TParamList params;
    const char* column;
    const char* condition;  // with each parameter's name written as P
    std::vector<int> rows;
  } cases[] = {
      {{{"JType", "4"}, {"NUM", "2,4:5"}}, "Num", "((SMNUM BETWEEN P AND P) OR (SMNUM IN (P)))", {2, 4, 5}},
      // The station's counterparties are 1 to 4.
      {{{"JType", "10"}, {"ID", "5:3,1"}}, "Id", "WHERE ((CONTR_ID BETWEEN P AND P) OR (CONTR_ID IN (P)))", {1, 3, 4}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.condition);
    ojson j = RunOk(c.params);
    EXPECT_EQ(Nums(j, c.column), c.rows);
    const std::string text = std::regex_replace(sql_, std::regex(":PL[0-9]+"), "P");
    EXPECT_NE(text.find(c.condition), std::string::npos) << sql_;
  }
}

TEST_F(StationRequests, ShiftAndCounterpartyLimitsAndModes) {
  std::string text;
  // Six shifts against a limit of 3: the station fails before it writes a row.
  EXPECT_EQ(Run({{"JType", "4"}}, text, 3), 416);
  EXPECT_NE(text.find("более 3 записей"_utf8), std::string::npos) << text;
  EXPECT_EQ(Run({{"JType", "4"}, {"FilterType", "3"}}, text), 400) << text;
  EXPECT_EQ(Run({{"JType", "4"}, {"NUM", "x"}}, text), 400) << text;
  ctx_.AppMode = kModeShop;
  EXPECT_EQ(Run({{"JType", "4"}}, text), 406) << text;
  EXPECT_EQ(Run({{"JType", "10"}}, text), 406) << text;
}

TEST_F(StationRequests, CounterpartiesInOfficeMode) {
  ctx_.AppMode = kModeOffice;
  ojson j = RunOk({{"JType", "10"}, {"ID", "3:5"}});
  ASSERT_EQ(j["Data"].size(), 3u);
  // Station 2 has no database: its row has no data.
  EXPECT_FALSE(j["Data"][1].contains("Data"));
  for (int s : {0, 2}) {
    // The counterparty query has no ORDER BY: rows in storage order.
    ojson rows = j["Data"][s]["Data"];
    std::sort(rows.begin(), rows.end(),
              [](const ojson& a, const ojson& b) { return a["Id"].get<int>() < b["Id"].get<int>(); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["Id"], 3);
    EXPECT_EQ(rows[0]["Deleted"], false);
    EXPECT_EQ(rows[1]["Id"], 4);
    EXPECT_EQ(rows[1]["Deleted"], true);
    EXPECT_EQ(rows[0]["Name"].get<std::string>().empty(), false);
  }
  EXPECT_EQ(count_, 4);
}

TEST_F(StationRequests, PayKindsFromSettingsFile) {
  const std::string cnf = Root() / "INI/CNF.SET";
  test::MakeDirs(Root() / "INI");
  test::WriteFile(cnf, Utf8ToCp1251("[PayList]\r\nCount=5\r\nP0=0\r\nP1=105\r\nP2=111\r\nP3=3\r\nP4=4\r\n"_utf8 +
                                    "[Misc]\r\nVidOplN0=Нал\r\nVidOpl0=1\r\nVidOplC111_1=6\r\nVidOplC3=6\r\n"_utf8 +
                                    "[Port]\r\nDscOptions4=0\r\n[Payments]\r\nNalogSystem3=2\r\nAccessLevel3=9\r\n"_utf8));
  ojson j = RunOk({{"JType", "2"}});
  const ojson& rows = j["Data"][0]["Data"];
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0]["Name"], "Нал"_utf8);
  EXPECT_EQ(rows[0]["Enabled"], true);
  EXPECT_EQ(rows[1]["BaseNum"], 5);
  EXPECT_EQ(rows[1]["Name"], "Мерник"_utf8);
  EXPECT_FALSE(rows[1].contains("Enabled"));
  EXPECT_EQ(rows[2]["CheckType"], 6);
  EXPECT_EQ(rows[2]["CheckTypeStr"], "");
  EXPECT_EQ(rows[3]["CheckType"], 5);
  EXPECT_EQ(rows[3]["CheckTypeStr"], "Нет"_utf8);
  EXPECT_EQ(rows[3]["NalogSystemStr"], "УСН доход"_utf8);
  EXPECT_EQ(rows[3]["AccessLevelStr"], "");
  EXPECT_EQ(rows[4]["DscOptions"], 0);
  EXPECT_EQ(rows[1]["DscOptions"], 2);

  j = RunOk({{"JType", "2"}, {"NUM", "105"}});
  ASSERT_EQ(j["Data"][0]["Data"].size(), 1u);
  EXPECT_EQ(j["Data"][0]["Data"][0]["Num"], 105);
  // A damaged Count is capped; missing items read as -1 and are written.
  test::WriteFile(cnf, "[PayList]\r\nCount=2000000000\r\nP0=1\r\n");
  j = RunOk({{"JType", "2"}, {"NUM", "1"}});
  EXPECT_EQ(j["Data"][0]["Data"].size(), 1u);
  EXPECT_NE(log_.find("Count (2000000000)"), std::string::npos);
  std::remove(cnf.c_str());
  j = RunOk({{"JType", "2"}});
  EXPECT_TRUE(j["Data"][0]["Data"].empty());
}

TEST_F(StationRequests, FuelsFromSettingsFile) {
  const std::string gsm = Root() / "INI/QWGSM.SET";
  test::MakeDirs(Root() / "INI");
  test::WriteFile(gsm, Utf8ToCp1251("[GSM]\r\nCount=3\r\nItem0=АИ-92\r\nItem0Price=52.10\r\nItem1=ДТ\r\n"_utf8 +
                                    "Item1FullName=Дизельное топливо\r\nItem1EdIzm=л\r\nItem2=АИ-95\r\n"_utf8));
  ojson j = RunOk({{"JType", "3"}});
  EXPECT_EQ(j["ReplacementTable"], false);
  const ojson& rows = j["Data"][0]["Data"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].dump(),
            R"({"Name":"АИ-92","FullName":"","Price":"52.10","Type":"","Measure":"","AltTable":false})"_utf8);
  j = RunOk({{"JType", "3"}, {"NAME", "ДТ"_utf8}});
  ASSERT_EQ(j["Data"][0]["Data"].size(), 1u);
  EXPECT_EQ(j["Data"][0]["Data"][0]["FullName"], "Дизельное топливо"_utf8);
  std::remove(gsm.c_str());
}

// Debug answers name the station database in one form for every request
// type: the Windows form under the install root (as the sales and
// receptions requests give it), never the native path it was opened by.
TEST_F(StationRequests, DebugAnswersNameTheStationDatabaseInTheWindowsForm) {
  // Every "DBFile" value of an answer.
  std::function<void(const ojson&, std::vector<std::string>&)> files = [&](const ojson& j,
                                                                             std::vector<std::string>& out) {
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() == "DBFile") out.push_back(it.value().get<std::string>());
        files(it.value(), out);
      }
    } else if (j.is_array()) {
      for (const ojson& e : j) files(e, out);
    }
  };
  const struct {
    int mode;
    std::vector<std::string> expected;
  } modes[] = {{kModeServer, {"C:\\KORU\\DB\\VELKMOVRA.FDB"}},
               {kModeOffice, {"C:\\KORU\\DB\\ST1\\VELKMOVRA.FDB", "C:\\KORU\\DB\\ST3\\VELKMOVRA.FDB"}}};
  for (const auto& m : modes) {
    ctx_.AppMode = m.mode;
    for (const char* jtype : {"4", "10"}) {
      SCOPED_TRACE(std::string("mode ") + std::to_string(m.mode) + ", type " + jtype);
      std::string text;
      ASSERT_EQ(RequestSuite::Run(std::stoi(jtype), {{"JType", jtype}}, text, 200000, "", true), 200) << text;
      std::vector<std::string> got;
      files(ojson::parse(text), got);
      EXPECT_EQ(got, m.expected) << text;
    }
  }
}
