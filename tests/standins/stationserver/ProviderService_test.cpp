// The station-server stand-in serving the report data module's providers,
// its counterparty providers and numbers over the signed link, on a real
// station database; a stranger's key and a replayed signed request (curl)
// reach no provider.
#include "standins/stationserver/StationServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>

#include "Library/DCOMUtils.h"
#include "Library/RemoteProviders.h"
#include "Library/AbstractPayment.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"
#include "standins/host/HostStandIn.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

TDeltaField Set(const char* name, TDbValue old, TDbValue now) { return {name, std::move(old), std::move(now), true}; }
TDeltaField Keep(const char* name, TDbValue old) { return {name, std::move(old), TDbValue(), false}; }

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), dir / "VELKMOVRA.FDB");
    InstallIdGenerator(&generator);
  }
  void TearDown() override { InstallIdGenerator(nullptr); }
  test::TempDir dir;
  test::ScopedBasekitSettings embedded{0};
  TIdGenerator generator;
};

}  // namespace

TEST_F(DataModuleTest, ServesProvidersOverTheSignedLink) {
  test::ScopedKoruRoot root;
  TLinkSettings s;
  s.Key = "data-module-test-key-0123456789";
  s.TimeoutMs = 20000;
  TStationServerOptions o;
  o.Root = root.path();
  o.Link = s;
  TStationServer server(o);
  TStationProviders orgs(server.Providers(), dir / "VELKMOVRA.FDB", "");
  server.Providers().SetContragentNumbers([&] { return orgs.NewContragentNumber(); });
  TDCOMDataModule module(server.Providers(), {dir / "VELKMOVRA.FDB", "", 0});
  const int port = server.Start();
  s.Port = port;
  WriteLinkSettings(root / "INI/StationLink.set", s);
  InitServerConnectionUnit();
  auto conn = CreateServerConnection(kStationServerGUID, "", true);
  TRemoteProviders remote(*conn);

  EXPECT_EQ(remote.GetRecords("DSPRepDBConnect").Columns.at(0).Name, "ID");
  const TDbValue first = remote.GetRecords("DSPRepTTNID").Rows.at(0).at(0);
  EXPECT_EQ(remote.GetRecords("DSPRepTTNID").Rows.at(0).at(0), TDbValue(std::get<std::int64_t>(first.Get()) + 1));
  const std::string list = "SELECT CONTR_ID, NAME FROM CONTRAGENT ORDER BY CONTR_ID";
  const std::size_t before = remote.GetRecords("OrgListProvider", list).Rows.size();
  const std::int32_t n1 = remote.GetNewContragentNumber(), n2 = remote.GetNewContragentNumber();
  EXPECT_EQ(n2, n1 + 1);
  TApplyResult r = remote.ApplyUpdates("OrgListProvider", {{TUpdateKind::ukInsert, {Set("CONTR_ID", {}, n1), Set("NAME", {}, "ООО \"Ромашка\""_cp)}}});
  EXPECT_EQ(r.Applied, 1);
  r = remote.ApplyUpdates("OrgListProvider", {{TUpdateKind::ukModify, {Keep("CONTR_ID", n1), Set("NAME", "x", "ООО Ромашка"_cp)}}});
  EXPECT_EQ(r.Applied, 1);
  r = remote.ApplyUpdates("OrgListProvider", {{TUpdateKind::ukDelete, {Keep("CONTR_ID", n1)}}});
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_NE(r.Errors[0].Message.find("не удаляет записи"_cp), std::string::npos);
  TDataPacket p = remote.GetRecords("OrgListProvider", list);
  ASSERT_EQ(p.Rows.size(), before + 1);
  EXPECT_EQ(p.Rows.back(), (std::vector<TDbValue>{TDbValue(n1), TDbValue("ООО Ромашка"_cp)}));
  EXPECT_GT(n1, 0);
  r = remote.ApplyUpdates("OrgTypeProvider", {{TUpdateKind::ukInsert, {Set("CONTR_ID", {}, n1), Set("CTYPE", {}, 2)}},
                                              {TUpdateKind::ukInsert, {Set("CONTR_ID", {}, n1), Set("CTYPE", {}, 3)}}});
  EXPECT_EQ(r.Applied, 2);
  r = remote.ApplyUpdates("OrgTypeProvider", {{TUpdateKind::ukDelete, {Keep("CONTR_ID", n1), Keep("CTYPE", 2), Keep("PARAM1", {})}}});
  EXPECT_EQ(r.Applied, 1);
  const std::string types = "SELECT CTYPE FROM CONTRAGENTTYPE WHERE CONTR_ID = " + std::to_string(n1);
  EXPECT_EQ(remote.GetRecords("OrgTypeProvider", types).Rows, (std::vector<std::vector<TDbValue>>{{TDbValue(3)}}));

  // Failures come back as the server's error of the call.
  EXPECT_THROW(remote.GetRecords("NoSuchProvider"), EOleException);
  EXPECT_NE(Message([&] { remote.GetRecords("NoSuchProvider"); }).find("Провайдер не найден на сервере: NoSuchProvider"_cp),
            std::string::npos);
  EXPECT_THROW(remote.GetRecords("DSPRepTTNID", "SELECT 1 FROM RDB$DATABASE"), EOleException);

  // A client with another key reaches no provider.
  TLinkSettings wrong = s;
  wrong.Key = "not-the-key-of-this-station-000";
  TLinkClient stranger("127.0.0.1", port, wrong);
  const std::string insert = EncodeApplyUpdates({"OrgListProvider", {{TUpdateKind::ukInsert, {Set("CONTR_ID", {}, n2), Set("NAME", {}, "чужой"_cp)}}}});
  EXPECT_THROW(stranger.Call("/AS_ApplyUpdates", insert), EStationLinkError);
  // A signed request sent twice (curl, a real HTTP client) is taken once.
  test::TempDir tmp;
  test::WriteFile(tmp / "body", insert);
  const std::string time = std::to_string(static_cast<long long>(std::time(nullptr))), nonce = LinkNewNonce();
  const std::string sign = LinkRequestSignature(s.Key, "/AS_ApplyUpdates", time, nonce, insert);
  const std::string head = LinkHeadSignature(s.Key, "/AS_ApplyUpdates", time, nonce, insert.size());
  const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' --data-binary @" + tmp / "body" +
                          " -H 'Content-Type: application/octet-stream' -H '" + kLinkTimeHeader + ": " + time + "' -H '" +
                          kLinkNonceHeader + ": " + nonce + "' -H '" + kLinkSignHeader + ": " + sign + "' -H '" + kLinkHeadSignHeader + ": " + head +
                          "' http://127.0.0.1:" + std::to_string(port) + "/AS_ApplyUpdates";
  auto run = [&] {
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    char buf[64];
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    if (f) ::pclose(f);
    return out;
  };
  EXPECT_EQ(run(), "200");
  EXPECT_EQ(run(), "401");
  p = remote.GetRecords("OrgListProvider", "SELECT COUNT(*) FROM CONTRAGENT WHERE CONTR_ID = " + std::to_string(n2));
  EXPECT_EQ(p.Rows.at(0).at(0), TDbValue(1));
  conn.reset();
  server.Stop();
  InitServerConnectionUnit();
}

// A save the database refuses comes back in the answer, not as a failed
// call; its text reaches the client as every other failure's does: the
// database's reason without the statement or the native path of the file.
// The server's log keeps the whole text.
TEST_F(DataModuleTest, RefusedSaveTellsTheReasonWithoutStatementOrPath) {
  test::ScopedKoruRoot root;
  TLinkSettings s;
  s.Key = "data-module-test-key-0123456789";
  s.TimeoutMs = 20000;
  TStationServerOptions o;
  o.Root = root.path();
  o.Link = s;
  std::mutex logMutex;
  std::string log;
  o.Log = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    log += line + "\n";
  };
  // The database inside the root, as on a station.
  fs::create_directories(root / "DB");
  fs::copy_file(dir / "VELKMOVRA.FDB", root / "DB/VELKMOVRA.FDB");
  TStationServer server(o);
  TStationProviders orgs(server.Providers(), root / "DB/VELKMOVRA.FDB", "");
  server.Providers().SetContragentNumbers([&] { return orgs.NewContragentNumber(); });
  const int port = server.Start();
  s.Port = port;
  WriteLinkSettings(root / "INI/StationLink.set", s);
  InitServerConnectionUnit();
  auto conn = CreateServerConnection(kStationServerGUID, "", true);
  TRemoteProviders remote(*conn);

  const std::int32_t n = remote.GetNewContragentNumber();
  const TDeltaRecord insert{TUpdateKind::ukInsert, {Set("CONTR_ID", {}, n), Set("NAME", {}, "ООО Дубль"_cp)}};
  ASSERT_EQ(remote.ApplyUpdates("OrgListProvider", {insert}).Applied, 1);
  struct Case {
    const char* what;
    const char* provider;
    std::vector<TDeltaRecord> delta;
    const char* reason;  // the database's words the client still gets
  } cases[] = {
      {"the same key again", "OrgListProvider", {insert}, "PRIMARY or UNIQUE KEY"},
      {"a category without its code", "OrgTypeProvider",
       {{TUpdateKind::ukInsert, {Set("CONTR_ID", {}, n), Set("CTYPE", {}, TDbValue())}}}, "validation error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TApplyResult r = remote.ApplyUpdates(c.provider, c.delta);
    ASSERT_EQ(r.Errors.size(), 1u);
    EXPECT_EQ(r.Applied, 0);
    const std::string& text = r.Errors[0].Message;
    EXPECT_NE(text.find(c.reason), std::string::npos) << Cp1251ToUtf8(text);
    EXPECT_EQ(text.find("INSERT"), std::string::npos) << Cp1251ToUtf8(text);
    EXPECT_EQ(text.find(root.path()), std::string::npos) << Cp1251ToUtf8(text);
    EXPECT_EQ(text.find("VELKMOVRA"), std::string::npos) << Cp1251ToUtf8(text);
  }
  {
    std::lock_guard lock(logMutex);
    EXPECT_NE(log.find("Ошибка сохранения OrgListProvider"_cp), std::string::npos) << Cp1251ToUtf8(log);
    EXPECT_NE(log.find("INSERT"), std::string::npos) << Cp1251ToUtf8(log);
    EXPECT_NE(log.find(root.path() + "/DB/VELKMOVRA.FDB"), std::string::npos) << Cp1251ToUtf8(log);
  }
  // Nothing of the refused saves was written.
  const TDataPacket p =
      remote.GetRecords("OrgListProvider", "SELECT COUNT(*) FROM CONTRAGENT WHERE CONTR_ID = " + std::to_string(n));
  EXPECT_EQ(p.Rows.at(0).at(0), TDbValue(1));
  conn.reset();
  server.Stop();
  InitServerConnectionUnit();
}

// Every dataset of the report client's data module that names a provider
// opens through the stand-in on a station database made by koru-mkdb, with
// the fields the client requires, and the journals hold the database's rows:
// the shift list newest first, the receipt journal, the dispenser and truck
// lists of their command texts, and the dispensers' history.
TEST_F(DataModuleTest, ServesEveryProviderTheReportClientReads) {
  test::ScopedKoruRoot root;
  TLinkSettings s;
  s.Key = "client-module-test-key-0123456789";
  s.TimeoutMs = 20000;
  TStationServerOptions o;
  o.Root = root.path();
  o.Link = s;
  TStationServer server(o);
  TStationProviders orgs(server.Providers(), dir / "VELKMOVRA.FDB", "");
  TDCOMDataModule module(server.Providers(), {dir / "VELKMOVRA.FDB", "", 0});
  s.Port = server.Start();
  WriteLinkSettings(root / "INI/StationLink.set", s);
  InitServerConnectionUnit();
  THostStandIn host(THostValues::FromText("[Values]\n7=s:127.0.0.1\n46=i:1\n"));
  host.Install();
  HostGetValue = THostStandIn::GetValueProc();
  {
    TDBFrm frm;
    std::vector<std::string> opened;
    for (const std::string& name : frm.DataSetNames()) {
      TRemoteDataSet& ds = frm.DataSet(name);
      // The sale list always gets its statement from the form that shows it.
      if (ds.Def().Provider.empty() || name == "dsAllLogTran") continue;
      // The dispenser journal sends its statement for one dispenser, without parameters.
      if (name == "TrkLog") ds.Params.clear();
      try {
        ds.Open();
        opened.push_back(name);
      } catch (const std::exception& e) {
        ADD_FAILURE() << name << " (" << ds.Def().Provider << "): " << Cp1251ToUtf8(e.what());
      }
    }
    EXPECT_EQ(opened.size(), 11u);
    TClientDataSet& shifts = frm.DataSet("SmLogtable").Data();
    ASSERT_FALSE(shifts.Eof());
    EXPECT_EQ(shifts.FieldByName("SmNum").AsInteger(), 6);  // the fixture's last shift comes first
    EXPECT_FALSE(shifts.FieldByName("Operator").AsString().empty());
    EXPECT_FALSE(frm.DataSet("PrxTable").Data().Eof());
    TClientDataSet& trks = frm.DataSet("cdsTrkList").Data();
    ASSERT_FALSE(trks.Eof());
    EXPECT_EQ(trks.FieldByName("TRK").AsInteger(), 1);
    EXPECT_FALSE(frm.DataSet("cdsAutoList").Data().Eof());
  }
  HostGetValue = nullptr;
  server.Stop();
  InitServerConnectionUnit();
}
