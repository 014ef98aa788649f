// Window placement kept in an ini file through QSettings.
#include "ReportsSRC/Common/qt/WindowPlacement.h"

#include <QRect>
#include <QSettings>
#include <QWidget>

#include <utility>

namespace koru {

namespace {
// A stored size outside this range is a damaged file, not a window.
constexpr int kMaxExtent = 32767;
}  // namespace

TWindowPlacement::TWindowPlacement(QString file, QString section)
    : file_(std::move(file)), section_(std::move(section)) {}

QString TWindowPlacement::UserSettingsFile(const QString& organization, const QString& application) {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, organization, application).fileName();
}

void TWindowPlacement::Save(const QWidget& window) const {
  const bool maximized = window.isMaximized();
  const QRect normal = window.normalGeometry();
  // A maximized window is stored by its normal rectangle, so that leaving the maximized state
  // after a restart gives the old size back; without a valid one the current geometry is written.
  const bool useNormal = maximized && normal.isValid();
  QSettings s(file_, QSettings::IniFormat);
  s.beginGroup(section_);
  s.setValue("Left", useNormal ? normal.x() : window.x());
  s.setValue("Top", useNormal ? normal.y() : window.y());
  s.setValue("Width", useNormal ? normal.width() : window.width());
  s.setValue("Height", useNormal ? normal.height() : window.height());
  s.setValue("Maximized", maximized);
  s.endGroup();
  // Writes the file now instead of leaving it to the event loop or the destructor.
  s.sync();
}

bool TWindowPlacement::Restore(QWidget& window, TRestore what) const {
  QSettings s(file_, QSettings::IniFormat);
  s.beginGroup(section_);
  if (what != TRestore::Size) {
    bool okLeft = false, okTop = false;
    const int left = s.value("Left").toInt(&okLeft);
    const int top = s.value("Top").toInt(&okTop);
    // A missing key fails the conversion just as a damaged one does. Returning here, before
    // move(), also skips the size.
    if (!okLeft || !okTop) return false;
    window.move(left, top);
  }
  if (what != TRestore::Position) {
    bool okWidth = false, okHeight = false;
    const int width = s.value("Width").toInt(&okWidth);
    const int height = s.value("Height").toInt(&okHeight);
    // A width of 0 or 40000 makes the pair unusable, and the window keeps its present size.
    const bool usable = okWidth && okHeight && width > 0 && height > 0 && width <= kMaxExtent && height <= kMaxExtent;
    if (usable) window.resize(width, height);
    if (s.value("Maximized").toBool()) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    // With PositionAndSize a bad size still returns true, as the position has already been
    // applied.
    if (!usable && what == TRestore::Size) return false;
  }
  return true;
}

}  // namespace koru
