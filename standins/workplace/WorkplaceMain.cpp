// koru-workplace: the workplace stand-in window.
//   koru-workplace [--host-values FILE] [--screenshot PNG]
// The host values default to <root>/INI/HostValues.set of the install root
// (KORU_ROOT). With --screenshot the window is drawn once into the PNG file
// and the program ends. Without a display it says so and exits with 1;
// SIGTERM and SIGINT close the window as "Выход" does and exit with 0.
#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/db/EngineRoot.h"
#include "ReportsSRC/Common/qt/MessageBoxesQt.h"
#include "standins/workplace/WorkplaceWindow.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/ProgramArgs.h"
#include "platform/win/RootPath.h"

using namespace koru;

namespace {

// SIGTERM and SIGINT end the program as its own "Выход" does: the handler
// only writes a byte, and the event loop closes the window (which saves its
// settings) and leaves.
int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

void CatchStopSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = &OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

// Where no display can be reached, Qt ends the process with an abort; the
// window program says so and exits with 1 instead.
bool NoDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string p = platform ? platform : "";
  if (!p.empty() && p.rfind("xcb", 0) != 0 && p.rfind("wayland", 0) != 0) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (!x || !*x) && (!w || !*w);
}

const char* const kUsage = "usage: koru-workplace [--host-values FILE] [--screenshot PNG]\n";
const char* const kHelp =
    "The workplace window: its menus open the report library's reports, dialogs and\n"
    "viewer. It needs a display (QT_QPA_PLATFORM=offscreen for a window nobody sees).\n"
    "  --host-values FILE  the host values the libraries are answered with\n"
    "                      (default <root>/INI/HostValues.set)\n"
    "  --screenshot PNG    draw the window once into PNG and end\n"
    "  --help, -h          this text\n"
    "<root> is $KORU_ROOT (default /opt/koru). SIGTERM and SIGINT close the window,\n"
    "its settings saved, with status 0.\n";

QtMessageHandler g_qtHandler = nullptr;

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::cerr << "koru-workplace: the window cannot be shown (no usable display): " << message.toStdString() << "\n";
    std::_Exit(1);
  }
  if (g_qtHandler) g_qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  // The engine stops when main ends, while its character set module is still loaded.
  koru::TEngineShutdownAtExit engineShutdown;
  std::string hostValues, screenshot;
  if (HelpAsked(argc, argv)) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  try {
    TProgramArgs args(argc, argv);
    while (args.More()) {
      const std::string a = args.Next();
      if (a == "--host-values") hostValues = args.ValueOf(a);
      else if (a == "--screenshot") screenshot = args.ValueOf(a);
      else throw EBadCall(UnknownArgument(a));
    }
  } catch (const EBadCall& e) {
    return RefuseCall("koru-workplace", e.what(), kUsage, "explains every option");
  }
  try {
    RequireKoruRoot();  // a wrong KORU_ROOT is refused, never made
  } catch (const std::exception& e) {
    std::cerr << "koru-workplace: " << Cp1251ToUtf8(e.what()) << "\n";
    return 2;
  }
  if (hostValues.empty()) hostValues = RootPath("INI\\HostValues.set");
  // From here on a stop signal waits in the pipe until the window takes it.
  CatchStopSignals();
  // The report window's browser engine shares its drawing contexts, which
  // must be said before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (NoDisplay()) {
    std::cerr << "koru-workplace: no display: neither DISPLAY nor WAYLAND_DISPLAY is set (start it in a desktop "
                 "session, or with QT_QPA_PLATFORM=offscreen for a window nobody sees)\n";
    return 1;
  }
  g_qtHandler = qInstallMessageHandler(&StartupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(g_qtHandler);
  TScopedQtMessageBoxes boxes;
  if (!InstallQtTranslations())
    std::cerr << "koru-workplace: Qt's Russian translations are not installed; standard dialogs stay in English\n";
  try {
    TWorkplaceWindow window(hostValues);
    if (!screenshot.empty()) return window.SaveScreenshot(screenshot) ? 0 : 1;
    window.show();
    if (g_signalPipe[0] >= 0) {
      auto* stop = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
      QObject::connect(stop, &QSocketNotifier::activated, &app, [&window] {
        char b;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &b, 1);
        window.close();
        QApplication::quit();
      });
    }
    return app.exec();
  } catch (const std::exception& e) {
    std::cerr << "koru-workplace: " << Cp1251ToUtf8(e.what()) << "\n";
    return 1;
  }
}
