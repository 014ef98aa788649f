// The service face of the JSON service and the program's main routine.
#include "jsongate/program/JsonGateService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Library/KernelObjects.h"
#include "Library/RVNLogger.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/SysInfo.h"
#include "jsongate/service/InstanceSignal.h"
#include "jsongate/service/ServiceControl.h"
#include "jsongate/window/ConfigWindow.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MemorySettings.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string MessageText(const std::exception& e) {
  if (auto* k = dynamic_cast<const Exception*>(&e)) return k->Message();
  return e.what();
}

const std::string kDash = "—"_cp;

// A start-up failure also goes to the console, so that whoever started the
// program in a terminal (or a script reading its output) sees why it ended.
void ConsoleError(const std::string& cp1251Text) {
  std::fprintf(stderr, "%s\n", Cp1251ToUtf8(cp1251Text).c_str());
  std::fflush(stderr);
}

// The switch word of an argument introduced by "-", "--", "/" or "\", in
// lower case; '' for any other argument.
std::string SwitchWord(const std::string& a) {
  if (a.empty() || (a[0] != '-' && a[0] != '/' && a[0] != '\\')) return {};
  std::size_t k = a.size() > 1 && a[0] == '-' && a[1] == '-' ? 2 : 1;
  return AnsiLowerCase(a.substr(k));
}

const char* const kUsage =
    "usage: jsongate [--service | --install | --uninstall | --types | --help]\n"
    "  (no argument)  the configuration window (settings, service state, API users,\n"
    "                 field profiles); it needs a display\n"
    "  --service      run the JSON service in the foreground, as systemd runs it\n"
    "                 (SIGTERM or Ctrl-C stops it)\n"
    "  --install      install the systemd unit of the service (also -install, /install);\n"
    "                 the unit runs the service as $KORU_JSONGATE_USER, else as the\n"
    "                 owner of the install root (an account that cannot use the root\n"
    "                 is refused); it writes only the unit, also while the service runs\n"
    "  --uninstall    remove the systemd unit (also -uninstall, /uninstall)\n"
    "  --types        the request types, a line each: JType, \"period\" when it reads\n"
    "                 one (else \"-\"), what shop mode answers (all, 403, 406), name,\n"
    "                 its list parameters (NUM,MOVRA; \"-\" when none)\n"
    "  --help         this text\n"
    "Settings: <root>/INI/JsonGate.set (jsongate-setup writes it), log:\n"
    "<root>/LogFiles/jsongate.log (Windows-1251); <root> is $KORU_ROOT (default\n"
    "/opt/koru). The service listens on [Server] HTTPServerPort (default 888, which\n"
    "only root or a unit given the right may bind) on every interface, or only on\n"
    "the address $KORU_JSONGATE_BIND names. The settings files of each working\n"
    "mode: docs/install.md.\n";

// What the command line asks for. Help stops at the first help switch; the
// first argument that is no known switch is the unknown one.
struct TCommandLine {
  bool help = false;
  bool types = false;
  bool install = false;
  bool service = false;
  bool uninstall = false;
  std::string unknown;
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  cl.install = IsInstallCommandLine(args);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string word = SwitchWord(args[i]);
    if (word == "help" || word == "h" || word == "?") {
      cl.help = true;
      return cl;
    }
    if (word == "service" && args[i][0] != '\\') cl.service = true;
    else if (word == "types") cl.types = true;
    else if (word == "uninstall") cl.uninstall = true;
    else if (word == "install") {
    } else if (cl.unknown.empty()) {
      cl.unknown = args[i];
    }
  }
  return cl;
}

// True when a window can be shown: an X or Wayland display, or a Qt
// platform named in QT_QPA_PLATFORM (offscreen among them).
bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

std::string TJsonGate::DisplayName() { return "ВЕЛК Служба JSON API"_cp; }

TJsonGate::TJsonGate(std::vector<std::string> args, TServerFactory factory, TLogSink log, TEventSink eventLog)
    : args_(std::move(args)), factory_(std::move(factory)), log_(std::move(log)), eventLog_(std::move(eventLog)) {}

TJsonGate::~TJsonGate() {
  if (server_) ServiceDestroy();
}

void TJsonGate::ServiceCreate() {
  std::string exe = args_.empty() ? std::string() : args_[0];
  log_("ServiceCreate. Версия: "_cp + GetModuleVersion(4) + "  " + exe);
  log_(std::string("Service.Name: ") + kServiceName);
  log_("Service.DisplayName: " + DisplayName());
  if (!IsInstallCommandLine(args_)) server_ = factory_(log_);
}

void TJsonGate::ServiceStart(bool& started) {
  started = false;
  log_(Repeat(kDash, 42) + " ЗАПУСК СЛУЖБЫ "_cp + Repeat(kDash, 5));
  try {
    if (!server_) throw Exception("server object not created");
    started = server_->StartServer();
    eventLog_(TEventType::Information, "Служба успешно запущена."_cp, 0);
  } catch (const std::exception& e) {
    std::string text = "Ошибка запуска службы: "_cp + MessageText(e);
    log_(text);
    eventLog_(TEventType::Error, text, 2);
    startError_ = text;
    started = false;
  }
}

void TJsonGate::ServiceStop(bool& stopped) {
  stopped = false;
  log_(Repeat(kDash, 42) + " ОСТАНОВКА СЛУЖБЫ "_cp + Repeat(kDash, 5));
  try {
    if (server_) server_->StopServer();
    stopped = true;
    eventLog_(TEventType::Information, "Служба успешно остановлена."_cp, 0);
  } catch (const std::exception& e) {
    std::string text = "Ошибка остановки службы: "_cp + MessageText(e);
    log_(text);
    eventLog_(TEventType::Error, text, 0);
  }
}

void TJsonGate::ServiceShutdown() {
  log_(Repeat(kDash, 42) + " ВЫКЛЮЧЕНИЕ КОМПЬЮТЕРА "_cp + Repeat(kDash, 5));
  try {
    if (server_) server_->StopServer();
  } catch (const std::exception& e) {
    eventLog_(TEventType::Error, "Ошибка остановки службы: "_cp + MessageText(e), 0);
  }
  log_("Служба: HTTP сервер остановлен."_cp);
}

void TJsonGate::ServiceDestroy() {
  server_.reset();
  log_("ServiceDestroy");
}

void TJsonGate::ServiceAfterInstall() {
  log_(Format("Служба \"%s\" установлена"_cp, {std::string(kServiceName)}));
}

void TJsonGate::ServiceAfterUninstall() {
  log_(Format("Служба \"%s\" удалена"_cp, {std::string(kServiceName)}));
}

namespace {

// The exit status of a stop that has been asked for: 1 until the service has
// stopped, then what its stop returned.
std::atomic<int> gStopStatus{1};

// Once a stop signal has been taken, the process ends within Bound even when
// what is left of its end waits: a station connection still being opened on
// a database server that never answers (the end of the program waits for
// it), or a request that does not let go of the server. The log is written
// out first.
void EndWithin(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::thread([bound, deadline] {
    // The log line and its writing out get the last quarter of a second; a
    // log that cannot take them (a request holding what it waits for) does
    // not move the end.
    const auto lead = std::min<std::chrono::milliseconds>(bound / 4, std::chrono::milliseconds(250));
    std::this_thread::sleep_until(deadline - lead);
    std::thread([bound] {
      ServiceLog("The stop did not end within " + std::to_string(bound.count()) +
                 " ms: the process ends without waiting for the rest");
      StopLazyThread(true);
      std::_Exit(gStopStatus.load());
    }).detach();
    std::this_thread::sleep_until(deadline);
    std::_Exit(gStopStatus.load());
  }).detach();
}

}  // namespace

bool IsServiceCommandLine(const std::vector<std::string>& args) {
  const TCommandLine cl = ParseCommandLine(args);
  return cl.service && !cl.help && !cl.install && cl.unknown.empty();
}

int RunServiceForeground(TJsonGate& service, TStopSignals& stop, std::chrono::milliseconds stopBound) {
  // The stop signals are blocked in every thread since the program's start
  // and taken by a thread of their own: a signal during the start ends the
  // process unless the start finishes within its grace.
  try {
    service.ServiceCreate();
  } catch (const std::exception& e) {
    std::string text = "Ошибка запуска службы: "_cp + MessageText(e);
    ServiceLog(text);
    WriteEventLog(TEventType::Error, text, 2);
    ConsoleError(text);
    return 1;
  }
  bool started = false;
  service.ServiceStart(started);
  if (!started) {
    // The log has the reason; the console gets it too.
    ConsoleError(service.StartError().empty() ? "Ошибка запуска службы"_cp : service.StartError());
    service.ServiceDestroy();
    return 1;
  }
  stop.Serving();
  // Whoever started it in a terminal learns that it listens, and where.
  if (TServerClass* server = service.Server()) {
    const char* bind = std::getenv("KORU_JSONGATE_BIND");
    const std::string where = bind && *bind ? std::string(bind) + ":" + std::to_string(server->Port())
                                            : "port " + std::to_string(server->Port()) + " of every interface";
    std::printf("jsongate: the service listens on %s (log: %s); SIGTERM or Ctrl-C stops it\n", where.c_str(),
                ServiceLogFile().c_str());
    std::fflush(stdout);
  }
  stop.Wait();
  EndWithin(stopBound);
  bool stopped = false;
  service.ServiceStop(stopped);
  service.ServiceDestroy();
  gStopStatus = stopped ? 0 : 1;
  return stopped ? 0 : 1;
}

namespace {

// True when the install root is this account's own, closed to every other.
bool RootIsOwn() { return RootOwnershipProblem(::geteuid()).empty(); }

// Install and uninstall write the unit only: they take no lock (the service
// may be running, and root may not use the lock folder of another account's
// root) and read no settings; the unit names the account that will run the
// service, and that account is checked against the root before it is written.
int InstallOrUninstall(const std::vector<std::string>& args, bool uninstall, const TServerFactory& factory,
                       const TLogSink& log) {
  log("Start as service...");
  auto eventLog = [](TEventType t, const std::string& m, int c) { WriteEventLog(t, m, c); };
  TJsonGate gate(args, factory, log, eventLog);
  gate.ServiceCreate();
  std::error_code ec;
  std::string exe = std::filesystem::canonical("/proc/self/exe", ec).string();
  if (ec) exe = args.empty() ? std::string("jsongate") : args[0];
  const std::string unit = UnitFilePath(TJsonGate::kServiceName);
  const int state = GetServiceStatus(TJsonGate::kServiceName);
  const bool running = state == kServiceRunning || state == kServiceStartPending;
  if (uninstall) {
    struct stat unitSt {};
    if (state == kServiceNotInstalled && ::lstat(unit.c_str(), &unitSt) != 0) {
      std::fprintf(stderr, "JsonGate: no service is installed (there is no unit %s); nothing was removed\n",
                   unit.c_str());
      return 1;
    }
    int rc = UninstallService(TJsonGate::kServiceName, nullptr);
    if (rc < 0) {
      std::fprintf(stderr, "JsonGate: the service could not be removed (%s)\n", unit.c_str());
      return 1;
    }
    gate.ServiceAfterUninstall();
    std::printf("JsonGate: service removed (%s)%s\n", unit.c_str(),
                running ? "; it was running and was stopped first" : "");
    return 0;
  }
  bool written = false;
  try {
    written = InstallService(exe, TJsonGate::kServiceName, TJsonGate::DisplayName(), kStartAutomatic,
                             {TJsonGate::kFirebirdService});
  } catch (const Exception& e) {
    std::fprintf(stderr, "JsonGate: %s\n", Cp1251ToUtf8(e.Message()).c_str());
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "JsonGate: cannot write %s\n", unit.c_str());
    return 1;
  }
  gate.ServiceAfterInstall();
  std::printf("JsonGate: service installed (%s), run as %s%s\n", unit.c_str(), ServiceAccount().c_str(),
              SystemdPresent() ? "" : "; systemd is not running here, nothing was reloaded");
  if (running)
    std::printf("JsonGate: the service is running as it was started; systemctl restart JsonGate runs it from "
                "the new unit\n");
  return 0;
}

int RunJsonGateMain(const std::vector<std::string>& args, const TServerFactory& factory, TStopSignals& stop) {
  // The usage needs no install root and writes no log.
  const TCommandLine cl = ParseCommandLine(args);
  if (cl.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cl.types && cl.unknown.empty() && !cl.install && !cl.service && !cl.uninstall) {
    std::fputs(RequestTypesText().c_str(), stdout);
    return 0;
  }
  const bool install = cl.install, service = cl.service, uninstall = cl.uninstall;
  const std::string& unknown = cl.unknown;
  // The window face needs a display; without one only the usage is shown,
  // whether or not the install root exists.
  if (unknown.empty() && !install && !service && !DisplayAvailable()) {
    std::fputs(kUsage, stderr);
    std::fputs("jsongate: no display for the configuration window\n", stderr);
    return 2;
  }
  // A wrong KORU_ROOT, or one that is not this account's alone, is refused
  // before anything (the log first) is read or written under it. Install
  // and uninstall write only the unit: the root is checked for the account
  // the unit names.
  // A root path no unit can carry is refused before the install logs a line.
  // An unknown argument is named whatever the root: with a root that
  // cannot be used it is refused without the log line below.
  const auto refuseUnknown = [&unknown] {
    std::fprintf(stderr, "jsongate: unknown argument: %s\n%s", unknown.c_str(), kUsage);
    return 2;
  };
  if (install && !uninstall) {
    try {
      CheckUnitEnvironment();
    } catch (const Exception& e) {
      if (!unknown.empty()) return refuseUnknown();
      std::fprintf(stderr, "JsonGate: %s\n", Cp1251ToUtf8(e.Message()).c_str());
      return 1;
    }
  }
  try {
    // Uninstall removes the unit only and needs no root at all.
    if (install && !uninstall) RequireKoruRootFolder();
    else if (!install) RequireKoruRoot();
  } catch (const Exception& e) {
    if (!unknown.empty()) return refuseUnknown();
    std::fprintf(stderr, "jsongate: %s\n", Cp1251ToUtf8(e.Message()).c_str());
    return 2;
  }
  ShareAllocatorArenas();
  // Installing for a root another account owns makes nothing there (a log
  // of root's would shut that account's service out of its own log): the
  // lines go to the system log instead.
  // Uninstalling beside a root that is gone logs to the system log as well.
  struct stat rootSt {};
  const bool ownLog = !install || (RootIsOwn() && ::stat(KoruRoot().c_str(), &rootSt) == 0 && S_ISDIR(rootSt.st_mode));
  TLogSink log = [ownLog](const std::string& s) {
    if (ownLog) ServiceLog(s);
    else WriteEventLog(TEventType::Information, s, 0);
  };
  log(Repeat("…"_cp, 90));
  log(Repeat("\\", 30) + Repeat("¦"_cp, 30) + Repeat("/", 30));
  for (std::size_t i = 0; i < args.size(); ++i) log("ParamStr" + std::to_string(i) + ": " + args[i]);
  log(SystemInfoText());
  double zone = GetTimeZoneHours();
  log(Format("Системный часовой пояс: %s"_cp, {(zone >= 0 ? "+" : "") + FormatFloat("0.##", zone)}));

  if (!unknown.empty()) {
    log("Неизвестный параметр: "_cp + unknown);
    return refuseUnknown();
  }
  if (install) return InstallOrUninstall(args, uninstall, factory, log);
  if (service) {
    log("Start as service...");
    std::uint32_t lastError = 0;
    auto mutex = CreateGlobalMutex("JsonGate_Mutex_Service", &lastError);
    if (lastError == kErrorAlreadyExists) {
      log("Предотвращен повторный запуск!"_cp);
      std::fprintf(stderr, "%s\n", Cp1251ToUtf8("Предотвращен повторный запуск!"_cp).c_str());
      return 1;
    }
    auto eventLog = [](TEventType t, const std::string& m, int c) { WriteEventLog(t, m, c); };
    TJsonGate gate(args, factory, log, eventLog);
    return RunServiceForeground(gate, stop);
  }

  log("Start as application...");
  std::uint32_t lastError = 0;
  auto mutex = CreateGlobalMutex("JsonGate_Mutex_Application", &lastError);
  if (lastError == kErrorAlreadyExists) {
    log("Предотвращен повторный запуск!"_cp);
    // Ask the open window to come to the front, then end.
    SignalFirstInstance("JsonGateMutex_Service");
    return 0;
  }
  return RunConfigWindow(args);
}

}  // namespace

int JsonGateMain(const std::vector<std::string>& args, const TServerFactory& factory, TStopSignals& stop) {
  // A root the program cannot use (its lock folder another account's, or a
  // link) is refused with the reason, not with an abort.
  try {
    return RunJsonGateMain(args, factory, stop);
  } catch (const std::exception& e) {
    ConsoleError(std::string("jsongate: ") + MessageText(e));
    return 1;
  }
}

}  // namespace koru
