// station-server: the station server program's stand-in. Serves the
// server-side utility calls over the signed HTTP link on a sandbox folder.
//   station-server --root DIR [--address 127.0.0.1] [--port N]
//                  [--link-settings FILE] [--port-file FILE] [--level N]
//                  [--host-values FILE]
// With --host-values the report generator libSheetmill.so is loaded (its
// host values answered from FILE) and "GetReportEx" is answered by it.
//                  [--database DB [--work-mode N]]
// With --database the server also serves the station database's providers:
// the report data module's (as the report library makes it in workplace
// modes 0 and 3), its counterparty providers and GetNewContragentNumber.
// The link settings (shared key) default to DIR/INI/StationLink.set. The bound
// port is printed and, with --port-file, written to that file. Runs until
// SIGINT or SIGTERM: the statements that calls run are cancelled, and a call
// still running two seconds later does not hold the process (it ends with
// status 0 all the same). Failed calls (in full) and the link's events are
// logged on the standard error. A stop signal that comes while it still
// starts (reads its settings, opens its databases) and that the start does
// not outlast by two seconds ends it by that signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "platform/db/EngineRoot.h"
#include "platform/rtl/InputFiles.h"
#include "Library/Basekit.h"
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/StationProviders.h"
#include "standins/host/HostStandIn.h"
#include "standins/host/OpenShift.h"
#include "standins/stationserver/ServerFiles.h"
#include "standins/stationserver/StationServer.h"
#include "standins/workplace/ReportLibrary.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/ProgramArgs.h"
#include "platform/win/Beneath.h"
#include "platform/win/OwnFiles.h"
#include "platform/win/RootPath.h"
#include "platform/win/StopSignals.h"

using namespace koru;

namespace {

const char* const kUsage =
    "usage: station-server --root DIR [--address A] [--port N] [--link-settings FILE]\n"
    "                      [--port-file FILE] [--level N] [--host-values FILE]\n"
    "                      [--database DB [--work-mode N]]\n";
const char* const kHelp =
    "Serves the station server's utility calls over the signed HTTP link on the\n"
    "sandbox folder DIR until SIGINT or SIGTERM; prints the bound port.\n"
    "  --root DIR            the sandbox folder the calls work in (required)\n"
    "  --address A           the address to listen on (default 127.0.0.1)\n"
    "  --port N              the port to listen on, 0..65535 (default 0: any free one)\n"
    "  --link-settings FILE  the link's shared key (default DIR/INI/StationLink.set)\n"
    "  --port-file FILE      also write the bound port into FILE\n"
    "  --level N             the utility level it answers function 1 with (default 2;\n"
    "                        below 2 the clients read no blocks)\n"
    "  --host-values FILE    load libSheetmill.so, its host values read from FILE,\n"
    "                        and answer GetReportEx with it\n"
    "  --database DB         serve the station database's providers and\n"
    "                        GetNewContragentNumber from DB\n"
    "  --work-mode N         the workplace mode of the report data module (default 0)\n"
    "  --help                this text\n"
    "Failed calls and the link's events are logged on the standard error.\n";

}  // namespace

int main(int argc, char** argv) {
  // Before any thread is made: they inherit the blocked stop signals.
  TStopSignals stop;
  // The engine stops when main ends, while its character set module is still loaded.
  koru::TEngineShutdownAtExit engineShutdown;
  TStationServerOptions opt;
  std::string linkFile, portFile, hostValues, database;
  int workMode = 0;
  if (HelpAsked(argc, argv)) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  try {
    TProgramArgs args(argc, argv);
    while (args.More()) {
      const std::string a = args.Next();
      if (a == "--root") opt.Root = args.ValueOf(a);
      else if (a == "--address") opt.Address = args.ValueOf(a);
      else if (a == "--port") opt.Port = static_cast<int>(args.NumberOf(a, 0, 65535));
      else if (a == "--link-settings") linkFile = args.ValueOf(a);
      else if (a == "--port-file") portFile = args.ValueOf(a);
      else if (a == "--level") opt.UtilsLevel = static_cast<int>(args.NumberOf(a, 0, 1000000));
      else if (a == "--database") database = args.ValueOf(a);
      else if (a == "--work-mode") workMode = static_cast<int>(args.NumberOf(a, 0, 1000000));
      else if (a == "--host-values") hostValues = args.ValueOf(a);
      else throw EBadCall(UnknownArgument(a));
    }
    if (opt.Root.empty()) throw EBadCall("--root DIR is required");
  } catch (const EBadCall& e) {
    return RefuseCall("station-server", e.what(), kUsage, "explains every option");
  }
  const bool ownLinkFile = linkFile.empty();
  if (ownLinkFile) linkFile = opt.Root + "/INI/StationLink.set";
  std::mutex logMutex;
  opt.Log = [&logMutex](const std::string& line) {
    std::lock_guard lock(logMutex);
    std::cerr << "station-server: " << Cp1251ToUtf8(line) << std::endl;
  };
  opt.ProtectedFiles.push_back(linkFile);
  if (!database.empty()) opt.ProtectedFiles.push_back(database);
  try {
    // An install root (its locks, registry and logs) that is not this
    // account's alone is refused before anything is read or made in it.
    if (struct stat rootSt {}; ::lstat(KoruRoot().c_str(), &rootSt) == 0) RequireKoruRoot();
    // The sandbox is a root of this account's, judged before anything in it
    // is read; the link's key is read only from a file of this account's,
    // opened from the held sandbox (or its own folder) without following a link.
    {
      const int rootFd = OpenServerRoot(opt.Root);
      const TOwnerTest ours = [](const struct stat& st) { return st.st_uid == ::geteuid(); };
      TBeneathOpen r;
      int keyFd = -1;
      if (ownLinkFile) {
        keyFd = OpenFileBeneath(rootFd, "INI/StationLink.set", O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, r, ours);
      } else {
        TOwnFileOpen own;
        keyFd = OpenOwnFile(linkFile, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, own);
        r.Errno = own.Errno;
        r.Why = own.Why;
      }
      ::close(rootFd);
      if (keyFd < 0) {
        if (r.Errno == ENOENT)
          throw EStationLinkError("Не найден файл настроек связи с сервером станции "_cp + Utf8ToCp1251(linkFile));
        throw EStationLinkError("Файл настроек связи "_cp + Utf8ToCp1251(linkFile) + " нельзя использовать: "_cp +
                                RefusalText({0, r.Part.empty() ? r.Why : BeneathText(r), 0}));
      }
      try {
        opt.Link = LoadLinkSettingsFrom(keyFd, linkFile);
      } catch (...) {
        ::close(keyFd);
        throw;
      }
      ::close(keyFd);
    }
    std::unique_ptr<THostStandIn> host;
    std::unique_ptr<TReportGenerator> reports;
    if (!hostValues.empty()) {
      host.reset(THostStandIn::LoadAndInstall(hostValues));
      // The report generator before any database is opened: it gives the
      // engine the installation's settings for it (databases shared with
      // the workplaces' programs).
      reports = std::make_unique<TReportGenerator>();
      // The station server keeps its open shift's state, which the report
      // generator reads in workplace mode 0.
      const std::string kept = KeepOpenShiftState(*host);
      if (!kept.empty()) std::cout << "station-server: " << Cp1251ToUtf8(kept) << std::endl;
      opt.Reports = [&reports](std::int32_t funcNo, const Variant& request) { return reports->Answer(funcNo, request); };
    }
    TStationServer server(opt);
    TIdGenerator ids;
    std::unique_ptr<TStationProviders> orgs;
    std::unique_ptr<TDCOMDataModule> module;
    if (!database.empty()) {
      InstallIdGenerator(&ids);
      orgs = std::make_unique<TStationProviders>(server.Providers(), database, GetFBPassword());
      server.Providers().SetContragentNumbers([&orgs] { return orgs->NewContragentNumber(); });
      server.Providers().SetContragentNumberBlocks([&orgs](std::int32_t n) { return orgs->NewContragentNumbers(n); });
      module = std::make_unique<TDCOMDataModule>(server.Providers(), TDataModuleOptions{database, GetFBPassword(), workMode});
    }
    const int port = server.Start();
    stop.Serving();
    // The port file as every named output: in its judged folder, never
    // through a link at its name.
    if (!portFile.empty()) WriteOutputFile(portFile, std::to_string(port) + "\n");
    std::cout << "station-server: listening on " << opt.Address << ":" << port << std::endl;
    stop.Wait();
    if (!server.Stop(2000)) {
      // A call the engine did not let go: its thread still uses the
      // providers, so nothing is torn down under it.
      opt.Log("остановлен с незавершенным вызовом"_cp);
      std::_Exit(0);
    }
    module.reset();
    orgs.reset();
    InstallIdGenerator(nullptr);
  } catch (const std::exception& e) {
    std::cerr << "station-server: " << Cp1251ToUtf8(e.what()) << "\n";
    return 1;
  }
  return 0;
}
