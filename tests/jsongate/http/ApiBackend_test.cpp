// The endpoint joined to the service's request object: statuses and the
// answer of a request type served through the real request object.
#include "jsongate/http/ApiBackend.h"

#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "jsongate/http/HttpTestKit.h"

using namespace koru;
using namespace koru::test;

namespace {

TEST(ApiBackend, RequestsRunThroughTheRequestObject) {
  // A request type whose handler writes two rows without a database.
  const int kType = 5;
  RegisterRequestHandler(kType, [](TAPI& api) {
    api.StartData();
    for (int i = 1; i <= 2; ++i) {
      auto& row = api.BeginRow();
      api.WriteIntField("ID", row, i);
      api.WriteStrField("NAME", row, "Отдел "_cp + std::to_string(i));
      api.EndRow();
      api.AddDataCount();
    }
  });
  TRequestContext ctx;
  ctx.ReadProfiles = [] { return std::string(); };
  ctx.ReadStationName = [] { return std::string("Station"); };
  auto backend = std::make_unique<TServiceApiBackend>(ctx, [](const std::string& login, TApiUserInfo& user) {
    if (login != "demo") return false;
    user = {"demo", "demo", "", true};
    return true;
  });
  CapturedLog log;
  TServerSettings s;
  s.mode = 6;
  s.port = 0;
  s.maxRecords = 30000;
  s.transport.bindAddress = "127.0.0.1";
  TServerClass server(s, std::move(backend), log.Sink());
  ASSERT_TRUE(server.StartServer());
  TempDir dir;
  std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

  CurlResult ok = Curl({"-u", "demo:demo", base + "/GetJson?JType=5"}, dir / "h.txt");
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto j = nlohmann::json::parse(ok.body);
  EXPECT_EQ(j["Request"]["Password"], "***");
  EXPECT_EQ(j["Request"]["Login"], "demo");
  ASSERT_EQ(j["Data"].size(), 2u);
  EXPECT_EQ(j["Data"][1]["NAME"], "\xD0\x9E\xD1\x82\xD0\xB4\xD0\xB5\xD0\xBB 2");  // "Отдел 2" in UTF-8
  EXPECT_EQ(j["Success"], true);
  EXPECT_TRUE(log.Contains("TServerClass.GetJsonAPI: DataCount: 2"));

  struct Case {
    const char* name;
    std::string query;
    int status;
    std::string errorMsg;
  };
  const Case cases[] = {
      {"unknown type", "JType=999", 422, "Ошибка при формировании JSON: GetRequestName: Неизвестный тип запроса"_cp},
      {"type not allowed in shop mode", "JType=1", 403,
       "Ошибка при формировании JSON: Запрос недоступен в данном режиме работы. Mode: 6; JType: 1"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurlResult r = Curl({"-u", "demo:demo", base + "/GetJson?" + c.query}, dir / "h.txt");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(ErrorMsgOf(r.body), c.errorMsg);
  }
  server.StopServer();
  UnregisterRequestHandler(kType);
}

}  // namespace
