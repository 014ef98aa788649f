// The shift report parts kept on the station server (the stand-in on
// 127.0.0.1): a save writes every new key before it removes the stale ones,
// so a server that fails in the middle of a save leaves every part it had;
// the missing templates are those the server lacks.
#include <gtest/gtest.h>

#include <filesystem>

#include "Library/AbstractPayment.h"
#include "Library/DCOMUtils.h"
#include "Library/ServixIntf.h"
#include "ReportsSRC/Reports/forms/ShiftPartsEditor.h"
#include "platform/link/ServerPath.h"
#include "platform/rtl/Cp1251.h"
#include "standins/stationserver/StationServer.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

class ShiftPartsOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
    test::MakeDirs(serverRoot / "INI");
    test::MakeDirs(serverRoot / "FORMS/WEBREP");
    TLinkSettings link;
    link.Key = "shift-parts-test-shared-key-5";
    link.TimeoutMs = 5000;
    link.ConnectTimeoutMs = 1000;
    TStationServerOptions opt;
    opt.Root = serverRoot.path();
    opt.Link = link;
    server = std::make_unique<TStationServer>(opt);
    link.Port = server->Start();
    WriteLinkSettings(root / "INI/StationLink.set", link);
    InitServerConnectionUnit();
    conn = CreateServerConnection(kStationServerGUID, "127.0.0.1", false);
    RepPropsFromServer = true;
  }
  void TearDown() override {
    RepPropsFromServer = false;
    FreeServerConnection(conn);
    server->Stop();
    InitServerConnectionUnit();
  }
  void Stored(const std::string& lines) {
    test::WriteFile(serverRoot / "INI/Reports.set", "[SmenaRep]\r\n" + lines);
  }
  std::string ServerSection() {
    std::string text = test::ReadFile(serverRoot / "INI/Reports.set");
    return text.substr(text.find("[SmenaRep]"));
  }
  std::vector<std::string> Rows(TShiftPartsModel& m) {
    std::vector<std::string> out;
    for (const auto* it : m.InRowOrder()) out.push_back(std::to_string(it->Part) + "." + std::to_string(it->Copy));
    return out;
  }
  bool Exists(const std::string& f) { return ServixUtils().FileExistsOnServer(*conn, f); }

  test::ScopedKoruRoot root;
  test::TempDir serverRoot;
  std::unique_ptr<TStationServer> server;
  TServerConnectionPtr conn;
};

TEST_F(ShiftPartsOnServer, NewKeysFirstThenTheStaleOnes) {
  Stored("Rep0_0=1\r\nRep4_0=2\r\nRep4_1=3\r\nWebRepPath4_1=Second.html\r\nRep6_0=4\r\nOther=1\r\n");
  test::WriteFile(serverRoot / "FORMS/WEBREP/" + "Финансовый отчет.html"_utf8, "x");
  TShiftPartsModel m;
  m.Load(conn.get(), false, true);
  EXPECT_EQ(Rows(m), (std::vector<std::string>{"0.0", "4.0", "4.1"}));
  EXPECT_EQ(m.AtRow(3)->Field, "Second.html");
  EXPECT_EQ(m.RemoveCopy(2), 2);  // copy 0 of part 4 goes; copy 1 becomes copy 0
  const std::vector<std::string> missing = m.Save(conn.get(), [&](const std::string& f) { return Exists(f); });
  EXPECT_EQ(ServerSection(), "[SmenaRep]\r\nRep0_0=1\r\nRep4_0=2\r\nRep6_0=4\r\nOther=1\r\nWebRepPath0_0="_cp +
                                 "Шапка сменного отчета.html\r\nRepPath0_0=SmenaBeg.FRM\r\nWebRepPath4_0=Second.html\r\n"_cp
                                 "RepPath4_0=Smena3.FRM\r\n"_cp);
  EXPECT_EQ(missing, (std::vector<std::string>{"- C:\\KORU\\FORMS\\WEBREP\\"_cp + "Шапка сменного отчета.html"_cp,
                                               "- C:\\KORU\\FORMS\\REPORT\\SmenaBeg.FRM",
                                               "- C:\\KORU\\FORMS\\WEBREP\\Second.html",
                                               "- C:\\KORU\\FORMS\\REPORT\\Smena3.FRM"}));
  // The local file holds only the chosen format.
  EXPECT_EQ(test::ReadFile(root / "INI/Reports.set").find("SmenaRep"), std::string::npos);
}

TEST_F(ShiftPartsOnServer, AServerFailingMidwayLosesNoPart) {
  Stored("Rep0_0=1\r\nRep1_0=2\r\nRep2_0=3\r\nRep3_0=4\r\n");
  TShiftPartsModel m;
  m.Load(conn.get(), false, true);
  ASSERT_EQ(m.RowCount, 4);
  m.Drag(1, 3);  // 0 and 3 trade places
  // After the third write the server's settings file cannot be written any
  // more (a folder stands in its place), so the next write fails there.
  const std::string file = serverRoot / "INI/Reports.set", aside = serverRoot / "INI/Reports.kept";
  int writes = 0;
  server->SetReplyFilter([&](int func, const Variant& reply) -> Variant {
    if (func == ServixFunc::IniWrite && ++writes == 3) {
      std::filesystem::rename(file, aside);
      std::filesystem::create_directory(file);
    }
    return reply;
  });
  EXPECT_ANY_THROW(m.Save(conn.get(), [](const std::string&) { return true; }));
  server->SetReplyFilter(nullptr);
  EXPECT_EQ(writes, 3);  // the fourth failed on the server and got no reply
  std::filesystem::remove(file);
  std::filesystem::rename(aside, file);
  // Every part is still there, each with a row of its own.
  TShiftPartsModel back;
  back.Load(conn.get(), false, true);
  EXPECT_EQ(back.RowCount, 4);
  EXPECT_EQ(Rows(back).size(), 4u);
  // Saved again, the order is the one chosen.
  m.Save(conn.get(), [](const std::string&) { return true; });
  TShiftPartsModel again;
  again.Load(conn.get(), false, true);
  EXPECT_EQ(Rows(again), (std::vector<std::string>{"3.0", "1.0", "2.0", "0.0"}));
}

}  // namespace
}  // namespace koru
