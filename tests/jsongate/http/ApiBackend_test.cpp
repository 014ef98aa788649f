// The endpoint joined to the service core: users with hashed passwords, the
// request object behind "/GetJson", and the server built from a settings file.
#include "jsongate/http/ApiBackend.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <tuple>

#include <nlohmann/json.hpp>

#include "Library/ConfUtils.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/Settings.h"
#include "jsongate/RequestTypesKit.h"
#include "support/TestEnv.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/win/RootPath.h"

using namespace koru;
using namespace koru::test;
using ojson = nlohmann::ordered_json;

namespace {

// Runs requests through the whole path from parameters to JSON answer. Most tests put their own
// handlers in a TTestTypes, give TJsonGateCore a hook that brings them into the request context,
// wrap the core in a TCoreApiBackend and hand that to a TServerClass. Requests then come as curl
// calls over loopback or as direct GetJsonAPI calls, and the checks read the status, the JSON and
// the log lines. The settings-file test also depends on the module name and an environment
// variable, and the pool test on process-wide limits, so both undo their changes before they end.
const std::string kSet = "C:\\KORU\\INI\\JsonGate.set";

// The request types with one whose handler writes two rows without a database.
constexpr int kType = 5;
// The handler calls AddDataCount itself after each EndRow; the "DataCount: 2" line looked for in
// the log rests on those calls. NAME goes in as Windows-1251, while the client must get it as
// UTF-8.
TTestTypes TwoRows() {
  TTestTypes types;
  types.Handle(kType, [](TAPI& api) {
    api.StartData();
    for (int i = 1; i <= 2; ++i) {
      auto& row = api.BeginRow();
      api.WriteIntField("ID", row, i);
      api.WriteStrField("NAME", row, "Отдел "_cp + std::to_string(i));
      api.EndRow();
      api.AddDataCount();
    }
  });
  return types;
}

// "off" has the same password as "demo", so when it is refused with the right password only its
// Enabled flag can be the cause.
TUsers DemoUsers() {
  TUsers users;
  users.Items().push_back(EnabledUser("demo", "demo"));
  TUser off = EnabledUser("off", "demo");
  off.Enabled = false;
  users.Items().push_back(off);
  return users;
}

TEST(ApiBackend, RequestsRunThroughTheCore) {
  const TTestTypes types = TwoRows();
  TJsonGateSettings js;
  // Mode 6 lets type 5 through and refuses type 1, so one server gives both the 200 and the 403
  // answer.
  js.Mode = 6;
  CapturedLog log;
  // The hook holds the types by reference, so they must outlive the core and the server; being
  // declared first, they are destroyed last.
  auto core = std::make_shared<const TJsonGateCore>(js, DemoUsers(), "", log.Sink(),
                                                    [&types](TRequestContext& ctx) { types.UseIn(ctx); });
  TServerClass server(LoopbackServerSettings(js), std::make_unique<TCoreApiBackend>(core), log.Sink());
  ASSERT_TRUE(server.StartServer());
  TempDir dir;
  // The settings ask for port 0, so the real port number comes from the system and is read only
  // after StartServer.
  std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

  CurlResult ok = Curl({"-u", "demo:demo", base + "/GetJson?JType=5"}, dir / "h.txt");
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto j = nlohmann::json::parse(ok.body);
  // The answer repeats the request's parameters: the login given through Basic authentication
  // appears there, the password only as asterisks.
  EXPECT_EQ(j["Request"]["Password"], "***");
  EXPECT_EQ(j["Request"]["Login"], "demo");
  ASSERT_EQ(j["Data"].size(), 2u);
  EXPECT_EQ(j["Data"][1]["NAME"], "\xD0\x9E\xD1\x82\xD0\xB4\xD0\xB5\xD0\xBB 2");  // "Отдел 2" in UTF-8
  EXPECT_EQ(j["Success"], true);
  EXPECT_TRUE(log.Contains("TServerClass.GetJsonAPI: DataCount: 2"));

  struct Case {
    const char* name;
    std::vector<std::string> auth;
    std::string query;
    int status;
    std::string errorMsg;
  };
  // The three refused logins share one message, so the answer does not tell a wrong password from
  // a disabled user or a login in the wrong letter case. A number with no request type gives 422,
  // while a known type barred by the mode gives 403.
  const std::vector<Case> cases = {
      {"wrong password", {"-u", "demo:Demo"}, "JType=5", 401, "Ошибка авторизации"_cp},
      {"disabled user", {"-u", "off:demo"}, "JType=5", 401, "Ошибка авторизации"_cp},
      {"login in another case", {"-u", "DEMO:demo"}, "JType=5", 401, "Ошибка авторизации"_cp},
      {"unknown type", {"-u", "demo:demo"}, "JType=999", 422,
       "Ошибка при формировании JSON: GetRequestName: Неизвестный тип запроса"_cp},
      {"type not allowed in shop mode", {"-u", "demo:demo"}, "JType=1", 403,
       "Ошибка при формировании JSON: Запрос недоступен в данном режиме работы. Mode: 6; JType: 1"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.auth;
    args.push_back(base + "/GetJson?" + c.query);
    CurlResult r = Curl(args, dir / "h.txt");
    EXPECT_EQ(r.status, c.status);
    // ErrorMsgOf turns the UTF-8 message into Windows-1251, the encoding of the expected texts.
    EXPECT_EQ(ErrorMsgOf(r.body), c.errorMsg);
  }
  server.StopServer();
}

// A row's list parameters are read from the query string and from a JSON
// body alike, though the body's fixed keys do not name them; a body key no
// row reads (a row's name in another letter case among them) is named in the
// log; a reader that reads a list its row does not name fails (500).
TEST(ApiBackend, ARowsListParametersComeFromTheQueryAndTheBody) {
  TTestTypes types;
  const int listed = FirstUnusedJType(types.Rows());
  // The handler sends Param("TRK") back in its row, which lets the client side compare exactly
  // what the reader got.
  types.Add({.JType = listed, .Name = "Список ТРК"_cp, .Lists = {"TRK", "DEP"}, .Handler = [](TAPI& api) {
               api.MakeListFilter("TRK", "t.TRK", nullptr);  // refused when the row does not name it
               api.StartData();
               auto& row = api.BeginRow();
               api.WriteStrField("TRK", row, api.Param("TRK"));
               api.EndRow();
               api.AddDataCount();
             }});
  const int unlisted = listed + 1;
  types.Add({.JType = unlisted, .Name = "Без списка"_cp, .Handler = [](TAPI& api) {
               api.MakeListFilter("TRK", "t.TRK", nullptr);
             }});
  TJsonGateSettings js;
  js.Mode = 6;
  CapturedLog log;
  auto core = std::make_shared<const TJsonGateCore>(js, DemoUsers(), "", log.Sink(),
                                                    [&types](TRequestContext& ctx) { types.UseIn(ctx); });
  TServerClass server(LoopbackServerSettings(js), std::make_unique<TCoreApiBackend>(core), log.Sink());
  ASSERT_TRUE(server.StartServer());
  TempDir dir;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/GetJson";
  const std::string jtype = std::to_string(listed);
  struct Case {
    const char* name;
    std::string query, body;
    std::string trk;      // the value the reader got
    std::string ignored;  // the log's note of the keys no row reads ('' none)
  };
  // Names in the query string match in any letter case, but body keys must match exactly: "trk" in
  // the query gives "3", in the body it gives an empty value and a note in the log. A JSON number
  // reaches the reader as text. In the last case the note lists PUMP before Unknown, though the
  // body sends them the other way round, and leaves out TRK and JType, which are read.
  const std::vector<Case> cases = {
      {"query string", "?JType=" + jtype + "&TRK=3", "", "3", ""},
      {"query string in another case", "?jtype=" + jtype + "&trk=3", "", "3", ""},
      {"body, a text", "", R"({"JType":)" + jtype + R"(,"TRK":"1,3:4"})", "1,3:4", ""},
      {"body, a number", "", R"({"JType":)" + jtype + R"(,"TRK":3})", "3", ""},
      {"body, the key in another case", "", R"({"JType":)" + jtype + R"(,"trk":"3"})", "", "«trk»"_cp},
      {"body, an unknown key and a list no row reads", "",
       R"({"JType":)" + jtype + R"(,"Unknown":"x","PUMP":"1,2","TRK":"2"})", "2", "«PUMP», «Unknown»"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-u", "demo:demo"};
    // With --data-binary curl sends a POST with the body's bytes unchanged; a case with no body
    // stays a GET with its query string.
    if (!c.body.empty()) args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", c.body});
    args.push_back(base + c.query);
    // The log is shared by all cases, so only lines added after this point count for the current
    // one.
    const std::size_t before = log.Lines().size();
    CurlResult r = Curl(args, dir / "h.txt");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto j = nlohmann::json::parse(r.body);
    ASSERT_EQ(j["Data"].size(), 1u) << r.body;
    EXPECT_EQ(j["Data"][0]["TRK"], c.trk);
    std::string note;
    const auto lines = log.Lines();
    for (std::size_t i = before; i < lines.size(); ++i)
      if (lines[i].find("CG: JSON: "_cp) != std::string::npos) note = lines[i];
    // A case that expects no ignored keys requires that no "CG: JSON: " line was written at all.
    if (c.ignored.empty())
      EXPECT_EQ(note, "");
    else
      EXPECT_NE(note.find("ключи тела, которых не читает ни один тип запроса: "_cp + c.ignored),
                std::string::npos)
          << note;
  }
  CurlResult bad = Curl({"-u", "demo:demo", base + "?JType=" + std::to_string(unlisted) + "&TRK=1"}, dir / "h.txt");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(ErrorMsgOf(bad.body), "Ошибка при формировании JSON: Параметр TRK не указан в списках типа запроса "_cp +
                                      std::to_string(unlisted));
  server.StopServer();
}

// The server's request entry over a real settings file: login rules, the
// request type and a profile edit that applies to the next request.
TEST(ApiBackend, RequestEntry) {
  ScopedKoruRoot root;
  koru::test::WriteFile(root / "DB/VELKMOVRA.FDB", "x");
  // The station name is stored in Windows-1251 and is expected back in UTF-8 as MOVRAName.
  koru::test::WriteFile(root / "INI/CNF.SET", Utf8ToCp1251("[Port]\r\nName=АЗС Северная\r\n"_utf8));
  TUsers users;
  // The order matters: "u" is there twice, and the password of the second entry must be refused,
  // so the first entry with a login decides. "nopw" has an empty password, and a request that
  // sends no password must still not log in as that user.
  for (auto [login, pw, on, profile] :
       {std::tuple{"u", "pw", true, ""}, std::tuple{"u", "second", true, "P"}, std::tuple{"off", "pw", false, ""},
        std::tuple{"nopw", "", true, ""}, std::tuple{"p", "pw", true, "P"}}) {
    TUser u;
    u.Login = login;
    u.SetPassword(pw);
    u.Enabled = on;
    u.Profile = profile;
    users.Items().push_back(u);
  }
  // Users and mode go into the same settings file and must both be there before Load reads it
  // below.
  users.SaveToSettings(kSet);
  ConfWriteInteger(kSet, "Main", "Mode", 1);
  TTestTypes types;
  types.Handle(2, [](TAPI& api) {
    // The row has three fields so that the effect of a profile shows: user "u" gets BaseNum, an
    // unknown profile loses it, and the edited profile "P" keeps only Name.
    api.ProcessAll(
        [](TAPI& a, const TAPI::DeptReader&) {
          TJsonWriter& row = a.BeginRow();
          a.WriteStrField("Name", row, "n");
          a.WriteIntField("Num", row, 1);
          a.WriteIntField("BaseNum", row, 7);
          a.EndRow();
          a.AddDataCount();
        },
        nullptr);
  });
  std::string log;
  const TLogSink sink = [&log](const std::string& l) { log += l + "\n"; };
  std::shared_ptr<const TJsonGateCore> core =
      TJsonGateCore::Load(kSet, sink, [&types](TRequestContext& ctx) { types.UseIn(ctx); });
  EXPECT_EQ(core->AppMode(), 1);
  // This server is never started: GetJsonAPI is called directly, so the parameters arrive in
  // exactly the order and letter case given here, with no HTTP parsing between.
  TServerClass server(LoopbackServerSettings(core->Settings()), std::make_unique<TCoreApiBackend>(core), sink);
  struct Case {
    TParamList params;
    int status;
    std::string error;
  };
  const std::string authFailed = "Ошибка авторизации"_cp;
  // For a repeated parameter the first one counts, whatever its letter case. An empty Login
  // followed by "u" is refused, while "login" = "u" followed by "Login" = "off" answers 200; had
  // the later one won, the disabled user would give 401. A missing or empty login has its own
  // message, and "2x" is an error rather than type 2.
  const Case cases[] = {
      {{{"JType", "2"}}, 401, "Ошибка авторизации. Проблема с Login"_cp},
      {{{"Login", ""}, {"Login", "u"}, {"Password", "pw"}, {"JType", "2"}}, 401, "Ошибка авторизации. Проблема с Login"_cp},
      {{{"Login", "u"}, {"Password", "second"}, {"JType", "2"}}, 401, authFailed},
      {{{"Login", "U"}, {"Password", "pw"}, {"JType", "2"}}, 401, authFailed},
      {{{"Login", "off"}, {"Password", "pw"}, {"JType", "2"}}, 401, authFailed},
      {{{"Login", "nopw"}, {"JType", "2"}}, 401, authFailed},
      {{{"Login", "u"}, {"Password", "pw"}}, 400, "Отсутствует тип запроса"_cp},
      {{{"Login", "u"}, {"Password", "pw"}, {"JType", "2x"}}, 400, "Ошибка в параметре типа запроса"_cp},
      {{{"Login", "u"}, {"Password", "pw"}, {"JType", std::to_string(FirstUnusedJType())}}, 422,
       "Ошибка при формировании JSON: GetRequestName: Неизвестный тип запроса"_cp},
      {{{"login", "u"}, {"password", "pw"}, {"Login", "off"}, {"JType", "2"}}, 200, ""},
  };
  for (const auto& c : cases) {
    std::string answer;
    int status = server.GetJsonAPI(c.params, answer);
    EXPECT_EQ(status, c.status) << answer;
    ojson j = ojson::parse(answer);
    if (c.status == 200) {
      EXPECT_EQ(j["Success"], true);
      EXPECT_EQ(j["Data"][0]["MOVRAName"], "АЗС Северная"_utf8);
      EXPECT_EQ(j["Data"][0]["Data"][0]["BaseNum"], 7);
    } else {
      // Both sides are parsed and dumped again, so differences in escaping or spacing do not
      // matter, but the order of the keys still does.
      EXPECT_EQ(j.dump(), ojson::parse(MakeErrorJson(c.error, TJsonEscape::Full)).dump()) << answer;
    }
  }
  // Profiles are read for every request: an edit applies to the next one.
  std::string answer;
  ASSERT_EQ(server.GetJsonAPI({{"Login", "p"}, {"Password", "pw"}, {"JType", "2"}}, answer), 200);
  // An unknown profile gets the default profile's fields, not every field.
  EXPECT_EQ(ojson::parse(answer)["Data"][0].dump(), R"({"MOVRAName":"АЗС Северная","Data":[{"Name":"n","Num":1}]})"_utf8);
  // The same core goes on serving, without a new Load. Profile "P" now names only Name for type 2,
  // so Num goes, and so does MOVRAName one level above it.
  ConfWriteString(kSet, "Profiles", "GSMProfiles",
                  Utf8ToCp1251(R"({"FieldProfiles":[{"ProfileName":"По умолчанию"},{"ProfileName":"P","FieldGroups":[{"JType":2,"Fields":["Name"]}]}]})"_utf8));
  ASSERT_EQ(server.GetJsonAPI({{"Login", "p"}, {"Password", "pw"}, {"JType", "2"}}, answer), 200);
  EXPECT_EQ(ojson::parse(answer)["Data"][0].dump(), R"({"Data":[{"Name":"n"}]})");
  // Profiles that cannot be parsed make the request fail; it does not fall back to the default
  // fields.
  ConfWriteString(kSet, "Profiles", "GSMProfiles", "{broken");
  EXPECT_EQ(server.GetJsonAPI({{"Login", "p"}, {"Password", "pw"}, {"JType", "2"}}, answer), 500);
  EXPECT_NE(log.find("IniMode: 1"), std::string::npos);
  // The search also matches the login "nopw", so a log line naming that user would fail the test
  // as well.
  EXPECT_EQ(log.find("pw"), std::string::npos);
}

TEST(ApiBackend, ServerFromTheSettingsFile) {
  ScopedKoruRoot root;
  // The module name has to be set before GetModuleSetFileName is asked for the file's path.
  SetModuleNameForSettings("JsonGate");
  const std::string setFile = GetModuleSetFileName();
  MakeDirs(root / "INI");
  setenv("KORU_JSONGATE_BIND", "127.0.0.1", 1);
  CapturedLog log;
  // A port found free can be taken by another program before the server
  // binds it (tests run side by side): then the settings name another.
  std::unique_ptr<TServerClass> server;
  int port = 0;
  // An attempt is repeated with a new port only if StartServer returns false or its error names
  // this port; any other exception ends the test.
  for (int attempt = 0; attempt < 5 && !server; ++attempt) {
    port = FreeLoopbackPort();
    // Both detailed logs are switched on, so the password checks at the end run over the fuller
    // log.
    WriteFile(root / "INI/JsonGate.set", "[Main]\r\nMode=1\r\nDetailedLog=1\r\nDetailedQueryLog=1\r\n[Server]\r\nHTTPServerPort=" +
                                             std::to_string(port) + "\r\n");
    // The users live in this same file, so every attempt saves them again after writing its text.
    DemoUsers().SaveToSettings(setFile);
    auto made = MakeServiceServer(log.Sink());
    try {
      if (made->StartServer()) server = std::move(made);
    } catch (const Exception& e) {
      if (e.Message().find("HTTP сервера. Порт: "_cp + std::to_string(port)) == std::string::npos) throw;
    }
  }
  ASSERT_TRUE(server);
  EXPECT_EQ(server->Port(), port);
  TempDir dir;
  CurlResult ok = Curl({"-u", "demo:demo", "http://127.0.0.1:" + std::to_string(port) + "/GetJson?JType=5"}, dir / "h.txt");
  EXPECT_EQ(ok.status, 200) << ok.body;
  // Here the login and password come in the query string instead of a Basic header, so the log
  // check below covers that way too.
  CurlResult bad = Curl({"http://127.0.0.1:" + std::to_string(port) + "/GetJson?JType=5&Login=demo&Password=demo2"},
                        dir / "h.txt");
  EXPECT_EQ(bad.status, 401);
  // The server is gone before the lines are checked, so those written during its shutdown are
  // included.
  server.reset();
  for (const auto& l : log.Lines()) {
    // This text is also the start of "Password=demo2", so the refused password is covered along
    // with the right one.
    EXPECT_EQ(l.find("Password=demo"), std::string::npos) << l;
    EXPECT_EQ(l.find("ZGVtbzpkZW1v"), std::string::npos) << l;  // base64 of demo:demo
  }
  // The users are stored as hashes, never in the clear.
  std::string stored = ReadFile(root / "INI/JsonGate.set");
  EXPECT_NE(stored.find("pbkdf2"), std::string::npos);
  unsetenv("KORU_JSONGATE_BIND");
  SetModuleNameForSettings("");
}

}  // namespace

// The station connection pool's bound from the settings: the default for the
// workers and slices, one, and a value above what they can use (held to it,
// with a line in the log).
TEST(ApiBackend, StationConnectionPoolFromTheSettings) {
  TJsonGateSettings js;
  js.Mode = 6;
  js.WorkerThreads = 4;
  js.SalesSlices = 2;
  // With 4 workers and 2 slices the most that can be used is 4 * 2 = 8. A setting of 0 means that
  // default and is not logged, 1 is kept, and both 10000 and -1 become 8 with a log line.
  struct Case {
    int setting, bound;
    bool noted;
  } cases[] = {{0, 8, false}, {1, 1, false}, {10000, 8, true}, {-1, 8, true}};
  for (const auto& c : cases) {
    // Each case has a fresh log, so a line from an earlier case cannot count for it.
    CapturedLog log;
    js.IdleConnectionsPerDatabase = c.setting;
    ConfigureWalkPool(js, log.Sink());
    EXPECT_EQ(WalkPoolIdlePerFile(), c.bound) << c.setting;
    EXPECT_EQ(log.Contains("IdleConnectionsPerDatabase=" + std::to_string(c.setting)), c.noted) << c.setting;
  }
  // The pool's limits belong to the process, not to this test, so they are set back for the tests
  // that run after it.
  SetWalkPoolIdlePerFile(DefaultWalkPoolIdlePerFile());
  SetWalkPoolIdleTimeout(std::chrono::seconds(60));
}
