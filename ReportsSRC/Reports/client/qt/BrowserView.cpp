// Which display stands behind the report window's web browser: the browser
// engine when the build has it and the window system can show it, else the
// light viewer.
#include <QGuiApplication>

#include "ReportsSRC/Reports/client/qt/HtmlView.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

bool BrowserEngineAvailable() {
#ifdef KORU_HAVE_WEBENGINE
  const QString platform = QGuiApplication::platformName();
  return !platform.isEmpty() && platform != "offscreen" && platform != "minimal";
#else
  return false;
#endif
}

#ifndef KORU_HAVE_WEBENGINE
std::unique_ptr<IHtmlView> MakeWebEngineView(QWidget*) {
  throw Exception("Браузер не входит в эту сборку программы"_cp);
}
#endif

std::unique_ptr<IHtmlView> MakeBrowserView(QWidget* parent) {
  return BrowserEngineAvailable() ? MakeWebEngineView(parent) : MakeTextBrowserView(parent);
}

}  // namespace koru
