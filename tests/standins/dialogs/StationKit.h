// The station of the dialogs' tests: a copy of the station fixture database
// with the test's own changes, the station-server stand-in serving the report
// data module's providers on it over the signed link, and a workplace whose
// host values and link settings reach that server.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Reports/forms/qt/FormsTestKit.h"
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"
#include "standins/client/ClientTestKit.h"
#include "standins/stationserver/StationServer.h"
#include "support/FbTestEnv.h"

namespace koru::test {

class StationTest : public ClientTest {
 protected:
  void SetUp() override {
    App();
    ClientTest::SetUp();
    std::filesystem::copy_file(FixtureDbPath(fixture::TFixtureKind::Station), DbPath());
    {
      auto db = OpenEmbedded(DbPath());
      for (const std::string& sql : changes) ExecSql(*db, {sql});
    }
    TLinkSettings link;
    link.Key = "dialogs-station-shared-key-0042";
    link.TimeoutMs = 20000;
    TStationServerOptions o;
    o.Root = server_root.path();
    o.Address = address;
    o.Link = link;
    o.Reports = reports;
    server = std::make_unique<TStationServer>(o);
    module = std::make_unique<TDCOMDataModule>(server->Providers(), TDataModuleOptions{DbPath(), "", 0});
    link.Port = server->Start();
    WriteLinkSettings(root / "INI/StationLink.set", link);
    // A remote workplace: reports go to the station server too.
    Host("46=i:1\n7=s:" + address + "\n102=b:1\n");
    InitRepProps(nullptr, nullptr);
  }
  void TearDown() override {
    if (server) server->Stop();
    module.reset();
    server.reset();
    ClientTest::TearDown();
  }
  std::string DbPath() const { return dir / "VELKMOVRA.FDB"; }

  // Set before SetUp: statements run on the copy, and the answers of the
  // server's "GetReportEx" (unset: refused).
  std::vector<std::string> changes;
  std::function<std::string(std::int32_t, const Variant&)> reports;
  // Where the server listens; another loopback address than 127.0.0.1 makes
  // it a computer of its own for the file calls (they copy, not short-cut).
  std::string address = "127.0.0.1";

  TempDir dir, server_root;
  ScopedBasekitSettings embedded{0};
  std::unique_ptr<TStationServer> server;
  std::unique_ptr<TDCOMDataModule> module;
};

}  // namespace koru::test
