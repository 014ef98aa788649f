// A JSON endpoint for load tests: the real server object, users list and
// request object, with request type 4 answered from memory as a station of
// a given number of shifts would answer it (no database), so that wrk
// measures the transport, authentication, answer building and compression.
//   jsongate_bench_server [--shifts N] [--tls FILE.p12 PASSWORD] [--workers N]
// Prints "port N" when listening; runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "jsongate/http/ApiBackend.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

int main(int argc, char** argv) {
  int shifts = 100;
  int workers = 8;
  TJsonGateSettings js;
  js.Mode = 1;
  js.DetailedLog = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--shifts" && i + 1 < argc) shifts = std::atoi(argv[++i]);
    else if (a == "--workers" && i + 1 < argc) workers = std::atoi(argv[++i]);
    else if (a == "--tls" && i + 2 < argc) {
      js.HTTPServerSSL = true;
      js.CertFile = argv[++i];
      js.KeyPassword = argv[++i];
    }
  }
  // The service's table with type 4 writing made-up shifts, no database.
  std::vector<TRequestType> types = RequestTypes();
  for (auto& t : types)
    if (t.JType == 4) t.Handler = [shifts](TAPI& api) {
    api.StartData();
    auto& station = api.BeginRow();
    api.WriteStrField("MOVRAName", station, "АЗС №1"_cp);
    station.BeginArray("Data");
    for (int n = 1; n <= shifts; ++n) {
      station.BeginObject();
      api.WriteIntField("SmNum", station, n);
      api.WriteStrField("BDateTime", station, "2024-01-" + std::to_string(1 + n % 28) + "T08:00:00.000+03:00");
      api.WriteStrField("EDateTime", station, "2024-01-" + std::to_string(1 + n % 28) + "T20:00:00.000+03:00");
      api.WriteStrField("Operator", station, "Иванов И.И."_cp);
      api.WriteIntField("Closed", station, 1);
      station.EndObject();
      api.AddDataCount();
    }
    station.EndArray();
    api.EndRow();
  };
  TUsers users;
  TUser u;
  u.Login = "demo";
  u.Enabled = true;
  u.SetPassword("demo");
  users.Items().push_back(u);
  auto core = std::make_shared<const TJsonGateCore>(js, std::move(users), "", TLogFn(),
                                                    [&types](TRequestContext& ctx) { ctx.Types = &types; });
  TServerSettings s = ServerSettingsOf(js);
  s.certFile = js.CertFile;
  s.port = 0;
  s.transport.bindAddress = "127.0.0.1";
  s.transport.workerThreads = workers;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  TServerClass server(s, std::make_unique<TCoreApiBackend>(core), TLogSink());
  server.StartServer();
  std::printf("port %d\n", server.Port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  server.StopServer();
  return 0;
}
