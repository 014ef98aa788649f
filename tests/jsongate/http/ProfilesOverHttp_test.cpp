// Field profiles over HTTP: the running endpoint with real station
// databases, asked with curl by users of different profiles; each row may
// carry only the fields its profile names (nested ones by dotted names).
#include <gtest/gtest.h>

#include <set>

#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/Settings.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/win/RootPath.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
using json = nlohmann::json;

namespace {

// Every leaf of a row as a dotted path ("PrxResult.Volume"); array elements
// share their array's name.
void Leaves(const json& v, const std::string& prefix, std::set<std::string>& out) {
  // Member names extend the path, and an empty prefix adds no leading dot:
  // {"A":{"B":1},"C":[{"D":2},{"D":3}]} gives "A.B" and "C.D". A null value counts as a leaf,
  // while an empty object or array adds nothing.
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) Leaves(it.value(), prefix.empty() ? it.key() : prefix + "." + it.key(), out);
  } else if (v.is_array()) {
    for (const auto& e : v) Leaves(e, prefix, out);
  } else {
    out.insert(prefix);
  }
}

}  // namespace

// One server answers all the cases, so they differ only in user, query and expected names. Each
// case checks the station row's keys exactly, then that no row has a leaf outside the allowed set,
// then that every required leaf turned up somewhere.
TEST(ProfilesOverHttp, RowsCarryOnlyTheProfilesFields) {
  ScopedKoruRoot root;
  MakeDirs(root / "INI");
  MakeDirs(root / "DB");
  fixture::TFixtureOptions o;
  o.LogTranRows = 40;
  fixture::CreateFixtureDb(root / "DB/VELKMOVRA.FDB", o);
  WriteFile(root / "INI/CNF.SET", "[Port]\r\nName=" + "Станция"_cp + "\r\n[Organization]\r\nAddress=" + "Трасса"_cp + "\r\n");
  // The JSON is joined without line breaks because it becomes the value of a single GSMProfiles
  // line. Type 10 asks for "id" although the rows spell it "Id", which tests matching without
  // regard to letter case.
  const std::string profiles = Utf8ToCp1251(
      R"({"FieldProfiles":[{"ProfileName":"По умолчанию","FieldGroups":[)"_utf8
      R"({"JType":101,"Fields":["MOVRAName","Date","Summa"]}]},)"_utf8
      R"({"ProfileName":"Узкий","FieldGroups":[{"JType":1,"Fields":["Name"]},)"_utf8
      R"({"JType":4,"Fields":["MOVRAName","Num","EndTime"]},{"JType":10,"Fields":["id","Deleted"]},)"_utf8
      R"({"JType":101,"Fields":["Date","Summa","User","SmNum"]},)"_utf8
      R"({"JType":102,"Fields":["BegTime","PrxResult.Volume","TTNInfo.Num","CarInfo.Name"]}]}]})"_utf8);
  const std::string setFile = root / "INI/JsonGate.set";
  WriteFile(setFile, "[Main]\r\nMode=1\r\n[Profiles]\r\nGSMProfiles=" + profiles + "\r\n");
  TUsers users;
  // The third user's profile name matches none in the settings: it differs from the narrow one in
  // its ending.
  users.Items() = {EnabledUser("full", "pw"), EnabledUser("narrow", "pw", "Узкий"_cp),
                   EnabledUser("typo", "pw", "Узкая"_cp)};
  // The settings come from the file just written, so the profiles pass through the real reader;
  // the file has to exist first.
  TJsonGateSettings js = ReadJsonGateSettings(setFile);
  // Declared before the core and the server, which receive its sink, so it outlives them even when
  // an ASSERT leaves the test early.
  CapturedLog log;
  auto core = std::make_shared<const TJsonGateCore>(js, std::move(users), setFile, log.Sink(),
                                                  [](TRequestContext& ctx) { UseFirebirdWalk(ctx); });
  TServerClass server(LoopbackServerSettings(js), std::make_unique<TCoreApiBackend>(core), log.Sink());
  ASSERT_TRUE(server.StartServer());
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/GetJson";
  const std::string period = "&BDateTime=2024-01-01&EDateTime=2025-01-01";

  struct Case {
    const char* what;
    std::string user, query, body;  // a body goes as a JSON POST
    // Also tells where the rows are: with an empty set they are the elements of the top "Data"
    // itself, otherwise they lie in each station's own "Data".
    std::set<std::string> station;  // keys of the station row ({} for type 1)
    std::set<std::string> allowed;  // leaves a row may carry ({} : any)
    std::set<std::string> required; // leaves some row must carry
  };
  // MOVRAName belongs to the station row, so a profile naming it shows up in the station keys and
  // not among the leaves. The narrow profile names it for type 4 but not for type 101, hence
  // {"MOVRAName", "Data"} against {"Data"}.
  const std::vector<Case> cases = {
      {"stations, narrow", "narrow", "JType=1", "", {}, {"Name"}, {"Name"}},
      {"stations, every field", "full", "JType=1", "", {}, {}, {"Name", "Address"}},
      {"shifts, narrow", "narrow", "JType=4", "", {"MOVRAName", "Data"}, {"Num", "EndTime"}, {"Num", "EndTime"}},
      {"shifts, narrow, JSON body", "narrow", "", R"({"JType":4,"NUM":"1:2"})", {"MOVRAName", "Data"},
       {"Num", "EndTime"}, {"Num", "EndTime"}},
      {"counterparties, names without letter case", "narrow", "JType=10", "", {"Data"}, {"Id", "Deleted"},
       {"Id", "Deleted"}},
      {"sales, narrow", "narrow", "JType=101" + period, "", {"Data"}, {"Date", "Summa", "User", "SmNum"},
       {"Date", "Summa", "User", "SmNum"}},
      {"sales, unknown profile gets the default one", "typo", "JType=101" + period, "", {"MOVRAName", "Data"},
       {"Date", "Summa"}, {"Date", "Summa"}},
      {"receptions, nested by dotted names", "narrow", "JType=102" + period, "", {"Data"},
       {"BegTime", "PrxResult.Volume", "TTNInfo.Num", "CarInfo.Name"}, {"BegTime", "PrxResult.Volume", "TTNInfo.Num"}},
      {"receptions, every field", "full", "JType=102" + period, "", {"MOVRAName", "Data"}, {},
       {"BegTime", "GSMName", "PrxResult.Volume", "PrxResult.Massa", "TTNInfo.Date", "OperationInfo.Direction"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-u", c.user + ":pw"};
    if (!c.body.empty()) {
      // With -d curl sends a POST, and the URL has no query, so the type can come only from the
      // body.
      args.insert(args.end(), {"-H", "Content-Type: application/json", "-d", c.body, base});
    } else {
      args.push_back(base + "?" + c.query);
    }
    CurlResult r = Curl(args, dir / "h.txt");
    ASSERT_EQ(r.status, 200) << r.body;
    json j = json::parse(r.body);
    std::vector<json> rows;
    if (c.station.empty()) {
      for (const auto& row : j["Data"]) rows.push_back(row);
    } else {
      for (const auto& st : j["Data"]) {
        std::set<std::string> keys;
        for (auto it = st.begin(); it != st.end(); ++it) keys.insert(it.key());
        EXPECT_EQ(keys, c.station);
        for (const auto& row : st["Data"]) rows.push_back(row);
      }
    }
    // Without rows the check of allowed leaves would pass having looked at nothing.
    ASSERT_FALSE(rows.empty()) << r.body;
    // Gathered over all rows, since a single row need not carry every required field.
    std::set<std::string> seen;
    for (const auto& row : rows) {
      std::set<std::string> leaves;
      Leaves(row, "", leaves);
      for (const auto& l : leaves)
        if (!c.allowed.empty()) {
          EXPECT_TRUE(c.allowed.count(l)) << l << " in " << row.dump();
        }
      seen.insert(leaves.begin(), leaves.end());
    }
    for (const auto& want : c.required) EXPECT_TRUE(seen.count(want)) << want;
  }
  server.StopServer();
}
