// Station server connections: the marker folders choose the transport's
// settings, connecting checks the server and the key, failures name the
// address and carry the system's context, and COM bookkeeping stays per
// worker thread.
#include "Library/DCOMUtils.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/link/LinkServer.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

class DCOMUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.Key = "dcom-utils-test-key-0123";
    settings.TimeoutMs = 2000;
    settings.ConnectTimeoutMs = 1000;
    server = std::make_unique<TLinkServer>("127.0.0.1", 0, settings, [](const std::string& target, const std::string&) {
      return target == "/Ping" ? std::string("pong") : std::string("answer of ") + target;
    });
    port = server->Start();
    settings.Port = port;  // connections made without the socket setting go here
    WriteLinkSettings(root / "INI/StationLink.set", settings);
    InitServerConnectionUnit();
  }
  void TearDown() override { InitServerConnectionUnit(); }

  test::ScopedKoruRoot root;
  TLinkSettings settings;
  std::unique_ptr<TLinkServer> server;
  int port = 0;
};

std::string PortText(int p) { return "127.0.0.1:" + std::to_string(p); }

}  // namespace

TEST_F(DCOMUtilsTest, MarkerFoldersChooseTheTransportSettings) {
  EXPECT_FALSE(UseSocket);
  EXPECT_FALSE(CheckLinkra);
  auto dcom = CreateServerConnection(kStationServerGUID, "", true);
  EXPECT_EQ(dcom->Transport(), TServerConnection::TTransport::Dcom);
  EXPECT_TRUE(dcom->Connected());
  EXPECT_EQ(dcom->Address(), PortText(port));  // the link settings' port
  SetServerPort(*dcom, 1);                      // nothing for DCOM connections
  EXPECT_EQ(dcom->CallMethod("CallFuncModule", "x"), "answer of /CallFuncModule");
  FreeServerConnection(dcom);
  EXPECT_EQ(dcom, nullptr);

  test::MakeDirs(root / "UseSocket");
  test::MakeDirs(root / "CheckLinkra");
  InitServerConnectionUnit();
  EXPECT_TRUE(UseSocket);
  EXPECT_TRUE(CheckLinkra);
  ServerPort = port;  // as the host's value 103 sets it
  auto sock = CreateServerConnection(kStationServerGUID, ServerHost, true);
  EXPECT_EQ(sock->Transport(), TServerConnection::TTransport::Socket);
  EXPECT_EQ(GetServerHost(*sock), "127.0.0.1");
  EXPECT_EQ(sock->Address(), PortText(port));
  FreeServerConnection(sock);
}

TEST_F(DCOMUtilsTest, FailuresNameTheAddressAndCarryTheContext) {
  test::MakeDirs(root / "UseSocket");
  InitServerConnectionUnit();
  server->Stop();
  ServerPort = port;
  try {
    CreateServerConnection(kStationServerGUID, "127.0.0.1", true);
    FAIL() << "connected to a stopped server";
  } catch (const EStationLinkError& e) {
    const std::string m = e.Message();
    EXPECT_EQ(m.rfind("Создание DCOM-объекта -> Подключение к DCOM-серверу -> "_cp, 0), 0u) << m;
    EXPECT_NE(m.find(PortText(port)), std::string::npos) << m;
    EXPECT_NE(m.find(" <# EStationLinkError #>"), std::string::npos) << m;
  }
  // Unconnected, it is made; the failure comes when it is used.
  auto conn = CreateServerConnection(kStationServerGUID, "127.0.0.1", false);
  EXPECT_FALSE(conn->Connected());
  EXPECT_THROW(conn->CallMethod("CallFuncModule", ""), EStationLinkError);
  FreeServerConnection(conn);  // freeing a connection to a server that has gone never fails
}

TEST_F(DCOMUtilsTest, MissingLinkSettingsFailAtFirstUseNotAtCreation) {
  std::remove((root / "INI/StationLink.set").c_str());
  auto conn = CreateServerConnection(kStationServerGUID, "", false);
  try {
    ConnectServer(*conn);
    FAIL();
  } catch (const EStationLinkError& e) {
    EXPECT_NE(e.Message().find("StationLink.set"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(conn->Connected());
}

TEST_F(DCOMUtilsTest, ComIsInitialisedOncePerWorkerThreadAndNeverOnTheMain) {
  auto conn = CreateServerConnection(kStationServerGUID, "", false);
  ConnectServer(*conn);
  EXPECT_FALSE(IsThreadCoInitialized(std::this_thread::get_id()));
  DisconnectServer(*conn);

  const std::size_t before = CoInitThreadCount();
  bool afterTwo = false, afterDisconnect = true, afterFailed = true;
  std::thread worker([&] {
    auto a = CreateServerConnection(kStationServerGUID, "", false);
    auto b = CreateServerConnection(kStationServerGUID, "", false);
    ConnectServer(*a);
    ConnectServer(*b);
    ConnectServer(*b);  // already connected: only the bookkeeping
    afterTwo = IsThreadCoInitialized(std::this_thread::get_id()) && CoInitThreadCount() == before + 1;
    DisconnectServer(*a);  // the first disconnect ends the thread's COM
    afterDisconnect = IsThreadCoInitialized(std::this_thread::get_id());
    server->Stop();
    auto c = CreateServerConnection(kStationServerGUID, "", false);
    EXPECT_THROW(ConnectServer(*c), EStationLinkError);
    afterFailed = IsThreadCoInitialized(std::this_thread::get_id());
  });
  worker.join();
  EXPECT_TRUE(afterTwo);
  EXPECT_FALSE(afterDisconnect);
  EXPECT_FALSE(afterFailed);
  EXPECT_EQ(CoInitThreadCount(), before);
}
