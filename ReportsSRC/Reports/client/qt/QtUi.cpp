// Installation of the client's Qt wait window and message boxes.
#include "ReportsSRC/Reports/client/qt/QtUi.h"

#include <QApplication>

#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"
#include "ReportsSRC/Reports/client/qt/WaitForm.h"
#include "ReportsSRC/Common/qt/MessageBoxesQt.h"

namespace koru {
namespace {
// Plugs the Qt wait window, message boxes and report window into the client's hooks and takes them
// out again. The presenter and sink are static, so the pointers handed out stay valid while
// installed, and g_installed makes repeated calls harmless.
TQtWaitPresenter g_presenter;
TQtMessageBoxSink g_boxes;
bool g_installed = false;
}  // namespace

void InstallQtUi() {
  // A plain QCoreApplication cannot show widgets; the cast fails for it and nothing is installed.
  if (g_installed || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  SetWaitPresenter(&g_presenter);
  SetMessageBoxSink(&g_boxes);
  SetReportViewer(&ShowReportWindow);
  g_installed = true;
}

void RemoveQtUi() {
  if (!g_installed) return;
  SetWaitPresenter(nullptr);
  SetMessageBoxSink(nullptr);
  SetReportViewer(nullptr);
  g_installed = false;
}

}  // namespace koru
