// The configuration face: the application object, the window and the answer
// to a second instance.
#include "jsongate/window/ConfigWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <cstdio>
#include <memory>

#include "jsongate/SysInfo.h"
#include "jsongate/service/InstanceSignal.h"
#include "jsongate/service/ProgramLog.h"
#include "jsongate/window/Forms.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Runs the configuration window inside a Qt event loop and returns 0 after it closes, or 1 when
// the form's constructor throws, while a listener that cannot start is only logged.
int RunConfigWindow(const std::vector<std::string>& args) {
  std::vector<std::string> keep(args);
  if (keep.empty()) keep.push_back("jsongate");
  // QApplication keeps references to argc and argv, so keep and argv are declared before app and
  // outlive it.
  std::vector<char*> argv;
  for (auto& a : keep) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(keep.size());
  QApplication app(argc, argv.data());
  std::unique_ptr<TConfigForm> form;
  try {
    form = std::make_unique<TConfigForm>(GetModuleSetFileName());
  } catch (const Exception& e) {
    ServiceLog("TConfigForm: " + e.Message());
    std::fprintf(stderr, "%s\n", Cp1251ToUtf8(e.Message()).c_str());
    // Without a screen nobody could answer the box.
    if (QGuiApplication::platformName() != "offscreen") ShowBox(nullptr, TBoxKind::Error, "Ошибка"_cp, e.Message());
    return 1;
  }
  std::unique_ptr<TInstanceListener> listener;
  try {
    TConfigForm* f = form.get();
    listener = std::make_unique<TInstanceListener>("JsonGateMutex_Service", [f] {
      // Queued, so Raise runs on the window's thread whichever thread the listener calls from.
      QMetaObject::invokeMethod(f, [f] { f->Raise(); }, Qt::QueuedConnection);
    });
  } catch (const Exception& e) {
    ServiceLog("TConfigForm: " + e.Message());
  }
  form->show();
  app.exec();
  // The listener goes first because its callback holds the bare form pointer.
  listener.reset();
  form.reset();
  return 0;
}

}  // namespace koru
