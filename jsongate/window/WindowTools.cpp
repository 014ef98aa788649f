// Message boxes, check images and window settings of the configuration windows.
#include "jsongate/window/WindowTools.h"

#include <QPainter>
#include <QSettings>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/MessageBoxesQt.h"
#include "ReportsSRC/Common/qt/WindowPlacement.h"

namespace koru {

namespace {

// Shows message boxes for the configuration windows, draws their check images and opens their
// per-user settings. ShowBox asks the hook kept by Hook() first and builds a real Qt box only when
// none is set, so SetBoxHook has to run before the first box that is to be answered without a
// user.
TBoxHook& Hook() {
  static TBoxHook hook;
  return hook;
}

}  // namespace

std::unique_ptr<QSettings> WindowSettings(const std::string& app) {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Groven", QString::fromStdString(app));
}

TWindowPlacement UserPlacement(const std::string& app, const char* section) {
  return TWindowPlacement(TWindowPlacement::UserSettingsFile("Groven", QString::fromStdString(app)), section);
}

void SetBoxHook(TBoxHook hook) { Hook() = std::move(hook); }

bool ShowBox(QWidget* parent, TBoxKind kind, const std::string& caption, const std::string& text) {
  // With a hook set, its answer is returned as it is and the parent is not used.
  if (Hook()) return Hook()({kind, caption, text});
  struct TForm {
    std::int32_t icon, buttons, yes;  // yes: the answer that counts as true
  };
  TForm f{MB_ICONINFORMATION, MB_OK, IDOK};
  switch (kind) {
    case TBoxKind::Information: break;
    case TBoxKind::Warning: f = {MB_ICONWARNING, MB_OK, IDOK}; break;
    case TBoxKind::Error: f = {MB_ICONERROR, MB_OK, IDOK}; break;
    case TBoxKind::Question: f = {MB_ICONQUESTION, MB_OK, IDOK}; break;
    case TBoxKind::WarningYesNo: f = {MB_ICONWARNING, MB_YESNO, IDYES}; break;
    case TBoxKind::QuestionYesNo: f = {MB_ICONQUESTION, MB_YESNO, IDYES}; break;
    case TBoxKind::QuestionOkCancel: f = {MB_ICONQUESTION, MB_OKCANCEL, IDOK}; break;
  }
  const bool yes = ShowQtMessageBox(parent, text, caption, f.icon, f.buttons) == f.yes;
  // A box with only an OK button gives true however it was closed. With WarningYesNo, the answer
  // No differs from IDYES and gives false.
  return f.buttons == MB_OK || yes;
}

QPixmap CheckImage(bool ticked) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  // The half-pixel offset puts the 1-wide pen exactly on whole pixels: the left edge at 1.5 covers
  // 1 to 2, the right edge at 13.5 covers 13 to 14.
  p.drawRect(QRectF(1.5, 1.5, 12, 12));
  if (ticked) {
    p.setPen(QPen(QColor(0, 110, 0), 2.2));
    p.drawLine(QPointF(4, 8), QPointF(7, 11));
    p.drawLine(QPointF(7, 11), QPointF(12, 4));
  }
  return pm;
}

}  // namespace koru
