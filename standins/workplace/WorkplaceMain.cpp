// koru-workplace: the workplace stand-in window.
//   koru-workplace [--host-values FILE] [--screenshot PNG]
// The host values default to <root>/INI/HostValues.set of the install root
// (KORU_ROOT). With --screenshot the window is drawn once into the PNG file
// and the program ends.
#include <QApplication>

#include <iostream>
#include <string>

#include "ReportsSRC/Common/qt/MessageBoxesQt.h"
#include "standins/workplace/WorkplaceWindow.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

using namespace koru;

int main(int argc, char** argv) {
  std::string hostValues, screenshot;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 < argc && a == "--host-values") hostValues = argv[++i];
    else if (i + 1 < argc && a == "--screenshot") screenshot = argv[++i];
    else {
      std::cerr << "usage: koru-workplace [--host-values FILE] [--screenshot PNG]\n";
      return 2;
    }
  }
  try {
    RequireKoruRoot();  // a wrong KORU_ROOT is refused, never made
  } catch (const std::exception& e) {
    std::cerr << "koru-workplace: " << Cp1251ToUtf8(e.what()) << "\n";
    return 2;
  }
  if (hostValues.empty()) hostValues = RootPath("INI\\HostValues.set");
  // The report window's browser engine shares its drawing contexts, which
  // must be said before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TScopedQtMessageBoxes boxes;
  if (!InstallQtTranslations())
    std::cerr << "koru-workplace: Qt's Russian translations are not installed; standard dialogs stay in English\n";
  try {
    TWorkplaceWindow window(hostValues);
    if (!screenshot.empty()) return window.SaveScreenshot(screenshot) ? 0 : 1;
    window.show();
    return app.exec();
  } catch (const std::exception& e) {
    std::cerr << "koru-workplace: " << Cp1251ToUtf8(e.what()) << "\n";
    return 1;
  }
}
