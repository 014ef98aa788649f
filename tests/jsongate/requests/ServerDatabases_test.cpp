// With a server port in the database utility library's settings, the walk
// opens station and trade department databases through the loopback
// Firebird server, with the library's login: a wrong password fails where an
// embedded open would not look at it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jsongate/requests/RequestTestKit.h"
#include "support/FbTestEnv.h"

using namespace koru;
using ojson = nlohmann::ordered_json;

TEST(ServerDatabases, StationAndDepartmentsThroughTheServer) {
  KORU_NEED_TEST_SERVER(server);
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "DB/SHOP1");
  test::MakeDirs(root / "INI");
  // Made through the server, so that only the server ever opens them.
  fixture::TFixtureOptions o;
  o.User = server.User;
  o.Password = server.Password;
  o.LogTranRows = 10;
  fixture::CreateFixtureDb(server.ConnStr(root / "DB/VELKMOVRA.FDB"), o);
  o.Kind = fixture::TFixtureKind::Trade;
  fixture::CreateFixtureDb(server.ConnStr(root / "DB/SHOP1/SHOP1.FDB"), o);
  {
    // The storehouse columns the storehouse reader asks for, where the
    // fixture lacks them.
    TIBDatabase db;
    db.DatabaseName = server.ConnStr(root / "DB/SHOP1/SHOP1.FDB");
    db.Params.SetValue("user_name", server.User);
    db.Params.SetValue("password", server.Password);
    db.Params.SetValue("lc_ctype", "WIN1251");
    db.Open();
    TIBTransaction tr(&db);
    tr.SetDefaultDatabase(&db);
    for (const char* col : {"KOD VARCHAR(20)", "ISDELETE SMALLINT", "INTERNAL SMALLINT", "INN VARCHAR(12)",
                            "KPP VARCHAR(9)"}) {
      const std::string name(col, std::string(col).find(' '));
      TIBDataSet q;
      q.SetDatabase(&db);
      q.SetTransaction(&tr);
      q.SetSQL("SELECT COUNT(*) AS N FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'STOREHOUSE' AND "
               "RDB$FIELD_NAME = :F");
      q.ParamByName("F").SetAsString(name);
      q.Open();
      const bool has = q.FieldByName("N").AsInteger() > 0;
      q.Close();
      if (has) continue;
      q.SetSQL(std::string("ALTER TABLE STOREHOUSE ADD ") + col);
      q.ExecSQL();
      tr.Commit();
    }
    if (tr.InTransaction()) tr.Commit();
    db.Close();
  }
  test::WriteFile(root / "INI/DEPARTMENTS.SET", Utf8ToCp1251("Магазин=C:\\KORU\\DB\\SHOP1\r\n"_utf8));
  TRequestContext ctx;
  test::InstallRequestReaders(ctx);
  ctx.ReadStationName = [] { return "Станция"_cp; };
  struct Case {
    const char* what;
    int mode, jtype;
    std::string password;  // of the library's settings
    int status;
  };
  const std::string wrong = server.Password + "x";
  const Case cases[] = {
      {"shifts of the station", kModeServer, 4, server.Password, 200},
      {"storehouses of the station's department", kModeServer, 9, server.Password, 200},
      {"storehouses of the shop's department", kModeShop, 9, server.Password, 200},
      {"station with a wrong password", kModeServer, 4, wrong, 500},
      {"department with a wrong password", kModeShop, 9, wrong, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedBasekitSettings settings(server.Port, c.password, server.User);
    ctx.AppMode = c.mode;
    std::string text;
    ASSERT_EQ(test::RunRequest(ctx, c.jtype, test::WithJType(c.jtype, {}), text), c.status) << text;
    if (c.status != 200) continue;
    ojson j = ojson::parse(text);
    // Server mode: station row -> (department row ->) rows; shop mode: department row -> rows.
    const ojson& rows = c.jtype == 4 ? j["Data"][0]["Data"]
                        : c.mode == kModeServer ? j["Data"][0]["Data"][0]["Data"]
                                                : j["Data"][0]["Data"];
    EXPECT_GT(rows.size(), 0u) << text;
  }
}

// Through the server, a station database that is shut down refuses every new
// connection and ends the idle ones of the pool: each request gets its error
// at once, and once the database is back the pool's dead connections are
// replaced and every request answers again.
TEST(ServerDatabases, ShutDownDatabaseFailsRequestsUntilItIsBack) {
  KORU_NEED_TEST_SERVER(server);
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "INI");
  fixture::TFixtureOptions o;
  o.User = server.User;
  o.Password = server.Password;
  o.LogTranRows = 10;
  const std::string file = root / "DB/VELKMOVRA.FDB";
  test::MakeDirs(root / "DB");
  fixture::CreateFixtureDb(server.ConnStr(file), o);
  test::ScopedBasekitSettings settings(server.Port, server.Password, server.User);
  TRequestContext ctx;
  test::InstallRequestReaders(ctx);
  ctx.AppMode = kModeServer;
  ctx.ReadStationName = [] { return "Станция"_cp; };
  auto ask = [&] {
    std::string text;
    const int status = test::RunRequest(ctx, 4, test::WithJType(4, {}), text);
    return std::make_pair(status, text);
  };
  // The login of the administration tool goes through its environment.
  auto gfix = [&](std::vector<std::string> args) {
    test::TProgramRun run;
    run.Args = {"/usr/bin/gfix"};
    run.Args.insert(run.Args.end(), args.begin(), args.end());
    run.Args.push_back(server.ConnStr(file));
    run.Env = {"ISC_USER=" + server.User, "ISC_PASSWORD=" + server.Password};
    return test::RunProgram(run);
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ask().first, 200);
  ASSERT_GE(WalkPoolIdleCount(), 1);
  const TWalkPoolCounts before = WalkPoolCounts();
  ASSERT_EQ(gfix({"-shut", "full", "-force", "0"}), 0);
  for (int i = 0; i < 3; ++i) {
    const auto [status, text] = ask();
    EXPECT_EQ(status, 500) << text;
    EXPECT_NE(text.find("shutdown"), std::string::npos) << text;
  }
  ASSERT_EQ(gfix({"-online"}), 0);
  for (int i = 0; i < 3; ++i) {
    const auto [status, text] = ask();
    EXPECT_EQ(status, 200) << text;
  }
  EXPECT_GE(WalkPoolCounts().Dropped - before.Dropped, 1);
  ClearWalkPool();
}

// Through the server, a station database that lets one attachment in and
// refuses every other (shut down to a single user, whose one attachment is
// taken): a request answers the engine's refusal at once, never waiting for
// an attachment; with the one attachment free, a request over it answers,
// while a sales period read in slices, which needs a second one, fails with
// the refusal instead of waiting for the first to come back. Once the
// database is open again the pool's dead attachments are replaced.
TEST(ServerDatabases, RefusedAttachmentsFailRequestsAtOnce) {
  KORU_NEED_TEST_SERVER(server);
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "INI");
  test::MakeDirs(root / "DB");
  fixture::TFixtureOptions o;
  o.User = server.User;
  o.Password = server.Password;
  o.LogTranRows = 120;
  o.Shifts = 6;
  const std::string file = root / "DB/VELKMOVRA.FDB";
  fixture::CreateFixtureDb(server.ConnStr(file), o);
  test::ScopedBasekitSettings settings(server.Port, server.Password, server.User);
  TRequestContext ctx;
  test::InstallRequestReaders(ctx);
  ctx.AppMode = kModeServer;
  ctx.ReadStationName = [] { return "Станция"_cp; };
  ctx.SalesSlices = 2;
  ctx.SalesSliceMinRows = 1;
  const TParamList period = {{"BDateTime", "2024-04-01T00:00:00"}, {"EDateTime", "2024-06-01T00:00:00"}};
  auto ask = [&](int jtype) {
    std::string text;
    const int status = test::RunRequest(ctx, jtype, test::WithJType(jtype, jtype == 101 ? period : TParamList{}), text);
    return std::make_pair(status, text);
  };
  auto gfix = [&](std::vector<std::string> args) {
    test::TProgramRun run;
    run.Args = {"/usr/bin/gfix"};
    run.Args.insert(run.Args.end(), args.begin(), args.end());
    run.Args.push_back(server.ConnStr(file));
    run.Env = {"ISC_USER=" + server.User, "ISC_PASSWORD=" + server.Password};
    return test::RunProgram(run);
  };
  auto holdTheOne = [&] {
    auto db = std::make_unique<TIBDatabase>();
    db->DatabaseName = server.ConnStr(file);
    db->Params.SetValue("user_name", server.User);
    db->Params.SetValue("password", server.Password);
    db->Open();
    return db;
  };
  {
    const auto [status, text] = ask(101);
    ASSERT_EQ(status, 200) << text;
  }
  ASSERT_GE(WalkPoolIdleCount(), 2);  // the station's and the second slice's
  const TWalkPoolCounts before = WalkPoolCounts();
  ASSERT_EQ(gfix({"-shut", "single", "-force", "0"}), 0);
  {
    std::unique_ptr<TIBDatabase> one = holdTheOne();
    for (int jtype : {4, 101}) {
      SCOPED_TRACE(jtype);
      const auto [status, text] = ask(jtype);
      EXPECT_EQ(status, 500) << text;
      EXPECT_NE(text.find("shutdown"), std::string::npos) << text;
    }
    one->Close();
  }
  // The one attachment is free: a request over one answers, one that needs
  // two gets the refusal of the second.
  {
    const auto [status, text] = ask(4);
    EXPECT_EQ(status, 200) << text;
  }
  {
    const auto [status, text] = ask(101);
    EXPECT_EQ(status, 500) << text;
    EXPECT_NE(text.find("shutdown"), std::string::npos) << text;
  }
  ClearWalkPool();
  ASSERT_EQ(gfix({"-online"}), 0);
  for (int i = 0; i < 2; ++i) {
    const auto [status, text] = ask(101);
    EXPECT_EQ(status, 200) << text;
  }
  EXPECT_GE(WalkPoolCounts().Dropped - before.Dropped, 1);
  ClearWalkPool();
}
