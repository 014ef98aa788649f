// The station-server stand-in's report calls over the real link:
// "GetReportEx" answered by the report handler the program installs (refused
// without one or with the wrong arguments) and "GetMOVRAConfig" from its
// settings file, gaps and a missing file included.
#include <gtest/gtest.h>

#include "Library/VariantStream.h"
#include "standins/stationserver/StationServer.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// Members are destroyed in reverse order, so the client goes first, then the server, then the
// folder the server has as its root.
class ReportCallsTest : public ::testing::Test {
 protected:
  // Must run before Call, which dereferences the client. The client can only be built once the
  // server has started, because Start returns the port it connects to; both sides share the key in
  // opt.Link.
  void Start(bool withReports) {
    TStationServerOptions opt;
    opt.Root = root.path();
    opt.Link.Key = "report-calls-shared-key-1";
    if (withReports)
      opt.Reports = [](std::int32_t funcNo, const Variant& request) {
        // Echoes the number and the request's second element, so 12 with "#GetReportNewCall#"
        // proves both arguments crossed the link intact.
        return "отчет "_cp + std::to_string(funcNo) + ": " + VarToStr(request[1]);
      };
    server = std::make_unique<TStationServer>(opt);
    client = std::make_unique<TLinkClient>("127.0.0.1", server->Start(), opt.Link);
  }
  Variant Call(const std::string& method, const Variant& args) {
    return VariantFromStream(client->Call("/" + method, VariantToStream(args)));
  }
  test::TempDir root;
  std::unique_ptr<TStationServer> server;
  std::unique_ptr<TLinkClient> client;
};

}  // namespace

TEST_F(ReportCallsTest, GetReportExGoesToTheReportHandler) {
  Start(true);
  const Variant request = VarArrayOf({Variant(), Variant("#GetReportNewCall#"), VarArrayOf({}), Variant(1)});
  const Variant answer = Call("GetReportEx", VarArrayOf({Variant(12), request}));
  EXPECT_EQ(answer.AsString(), "отчет 12: #GetReportNewCall#"_cp);
  EXPECT_THROW(Call("GetReportEx", VarArrayOf({Variant(12)})), EOleException);
}

TEST_F(ReportCallsTest, GetReportExWithoutReportLibraryIsRefused) {
  Start(false);
  try {
    Call("GetReportEx", VarArrayOf({Variant(12), Variant()}));
    // Reached only when the call did not throw; an exception of another type is not caught below
    // and fails the test too.
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "GetReportEx: сервер станции не формирует отчеты"_cp);
  }
}

TEST_F(ReportCallsTest, DispenserListComesFromTheSettingsFile) {
  Start(false);
  Variant config = Call("GetMOVRAConfig", VarArrayOf({}));
  // Four elements, 0 to 3; an assertion, since config[3] is indexed next.
  ASSERT_EQ(VarArrayHighBound(config, 1), 3);
  EXPECT_EQ(VarArrayHighBound(config[3], 1), -1);  // no file: no dispensers
  test::MakeDirs(root / "INI");
  test::WriteFile(root / "INI/MOVRAConfig.set", "[Trk]\r\nCount=4\r\nTrk1=1\r\nTrk2=\r\nTrk4=АИ-4\r\n"_cp);
  // The same running server must pick up a file written after its first answer.
  config = Call("GetMOVRAConfig", VarArrayOf({}));
  // Trk2 is blank and Trk3 absent, so Count=4 yields two entries: Trk1 at index 0 and Trk4 at
  // index 1.
  ASSERT_EQ(VarArrayHighBound(config[3], 1), 1);
  EXPECT_EQ(config[3][0][0].AsString(), "1");
  EXPECT_EQ(config[3][1][0].AsString(), "АИ-4"_cp);
}
