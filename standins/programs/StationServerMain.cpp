// station-server: the station server program's stand-in. Serves the
// server-side utility calls over the signed HTTP link on a sandbox folder.
//   station-server --root DIR [--address 127.0.0.1] [--port N]
//                  [--link-settings FILE] [--port-file FILE] [--level N]
//                  [--host-values FILE]
// With --host-values the report generator libSheetmill.so is loaded (its
// host values answered from FILE) and "GetReportEx" is answered by it.
// The link settings (shared key) default to DIR/INI/StationLink.set. The bound
// port is printed and, with --port-file, written to that file. Runs until
// SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "standins/host/HostStandIn.h"
#include "standins/stationserver/StationServer.h"
#include "standins/workplace/ReportLibrary.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {
int Usage() {
  std::cerr << "usage: station-server --root DIR [--address A] [--port N] [--link-settings FILE]"
               " [--port-file FILE] [--level N] [--host-values FILE]\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  TStationServerOptions opt;
  std::string linkFile, portFile, hostValues;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--root") opt.Root = v;
    else if (a == "--address") opt.Address = v;
    else if (a == "--port") opt.Port = std::atoi(v.c_str());
    else if (a == "--link-settings") linkFile = v;
    else if (a == "--port-file") portFile = v;
    else if (a == "--level") opt.UtilsLevel = std::atoi(v.c_str());
    else if (a == "--host-values") hostValues = v;
    else return Usage();
  }
  if (opt.Root.empty()) return Usage();
  if (linkFile.empty()) linkFile = opt.Root + "/INI/StationLink.set";
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before the server's thread starts
  try {
    opt.Link = LoadLinkSettings(linkFile);
    std::unique_ptr<THostStandIn> host;
    std::unique_ptr<TReportGenerator> reports;
    if (!hostValues.empty()) {
      host.reset(THostStandIn::LoadAndInstall(hostValues));
      reports = std::make_unique<TReportGenerator>();
      opt.Reports = [&reports](std::int32_t funcNo, const Variant& request) { return reports->Answer(funcNo, request); };
    }
    TStationServer server(opt);
    const int port = server.Start();
    if (!portFile.empty()) {
      const std::string tmp = portFile + ".tmp";
      std::ofstream(tmp) << port << "\n";
      std::rename(tmp.c_str(), portFile.c_str());
    }
    std::cout << "station-server: listening on " << opt.Address << ":" << port << std::endl;
    int sig = 0;
    sigwait(&set, &sig);
    server.Stop();
  } catch (const std::exception& e) {
    std::cerr << "station-server: " << Cp1251ToUtf8(e.what()) << "\n";
    return 1;
  }
  return 0;
}
