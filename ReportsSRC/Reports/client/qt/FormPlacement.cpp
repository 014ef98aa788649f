// Window placement in the registry store (see FormPlacement.h).
#include "ReportsSRC/Reports/client/qt/FormPlacement.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "platform/win/Registry.h"

namespace koru {
namespace {

// A stored extent beyond this is a damaged value, not a window.
constexpr int kMaxExtent = 32767;
// How much of a window must lie on a screen for the user to reach it.
constexpr int kVisibleWidth = 40, kVisibleHeight = 20;

const char* const kLeft = "Left";
const char* const kTop = "Top";
const char* const kWidth = "Width";
const char* const kHeight = "Height";
const char* const kMaximized = "Maximized";

std::optional<int> ReadInt(const TRegistry& reg, const char* name) {
  if (!reg.ValueExists(name)) return std::nullopt;
  try {
    return reg.ReadInteger(name);
  } catch (const std::exception&) {
    return std::nullopt;  // a value of another type or not a number
  }
}

bool Reachable(const QRect& window, const std::vector<QRect>& screens) {
  for (const QRect& s : screens) {
    const QRect on = window.intersected(s);
    if (on.width() >= std::min(kVisibleWidth, window.width()) && on.height() >= std::min(kVisibleHeight, window.height()) &&
        !on.isEmpty())
      return true;
  }
  return false;
}

std::vector<QRect> ScreenAreas() {
  std::vector<QRect> out;
  for (QScreen* s : QGuiApplication::screens()) out.push_back(s->availableGeometry());
  return out;
}

// The title bar's icon and its three buttons in the usual window managers,
// and the bold face most of them write the title in.
constexpr int kTitleBarExtras = 140;

class TTitleKeeper : public QObject {
 public:
  static constexpr const char* kName = "TitleKeeper";
  explicit TTitleKeeper(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(kName);
    Fit();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == &window_ && (e->type() == QEvent::WindowTitleChange || e->type() == QEvent::Show)) Fit();
    return false;
  }

 private:
  // A minimum width set on the window takes the place of the one its layout
  // gives, which then no longer keeps the controls at their whole texts: the
  // width set is the larger of the two, and the window opens at least as
  // wide. A window that sets its own minimum after this keeps it (its
  // design's limit, which the title only raises).
  void Fit() {
    int width = WidthForTitle(window_);
    QLayout* layout = window_.layout();
    if (layout && (window_.minimumWidth() == set_ || window_.minimumWidth() == 0)) {
      layout->activate();
      width = std::max(width, layout->totalMinimumSize().width());
    }
    if (window_.minimumWidth() < width) {
      window_.setMinimumWidth(width);
      set_ = width;
    }
    if (window_.width() < width) window_.resize(width, window_.height());
  }
  QWidget& window_;
  int set_ = -1;  // the minimum width this keeper set last
};

}  // namespace

int WidthForTitle(const QWidget& window) {
  QFont bold = window.font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(window.windowTitle()) + kTitleBarExtras;
}

void KeepTitleWhole(QWidget& window) {
  // Found by its name: the keeper is a plain object without its own type information.
  if (window.findChild<QObject*>(TTitleKeeper::kName, Qt::FindDirectChildrenOnly)) return;
  window.installEventFilter(new TTitleKeeper(window));
}

TPlacementChoice ChoosePlacement(const TStoredPlacement& stored, QSize currentSize, const std::vector<QRect>& screens) {
  TPlacementChoice c;
  if (stored.Width && stored.Height && *stored.Width > 0 && *stored.Height > 0 && *stored.Width <= kMaxExtent &&
      *stored.Height <= kMaxExtent)
    c.Size = QSize(*stored.Width, *stored.Height);
  if (stored.Left && stored.Top) {
    const QRect window(QPoint(*stored.Left, *stored.Top), c.Size ? *c.Size : currentSize);
    if (Reachable(window, screens)) c.Position = window.topLeft();
  }
  // A maximized window comes back maximized on the screen it was on.
  c.Maximized = stored.Maximized && c.Position.has_value();
  return c;
}

TFormPlacement::TFormPlacement(std::string key, std::string window) : key_(std::move(key)), window_(std::move(window)) {}

std::string TFormPlacement::WindowKey() const { return key_ + "\\" + window_; }

TStoredPlacement TFormPlacement::Read() const {
  TStoredPlacement p;
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(WindowKey())) return p;
  p.Left = ReadInt(reg, kLeft);
  p.Top = ReadInt(reg, kTop);
  p.Width = ReadInt(reg, kWidth);
  p.Height = ReadInt(reg, kHeight);
  p.Maximized = ReadInt(reg, kMaximized).value_or(0) != 0;
  return p;
}

bool TFormPlacement::Restore(QWidget& window) const {
  TStoredPlacement stored;
  try {
    stored = Read();
  } catch (const std::exception&) {
    return false;  // an unreadable store: the design placement stays
  }
  const TPlacementChoice c = ChoosePlacement(stored, window.size(), ScreenAreas());
  if (c.Size) window.resize(*c.Size);
  if (c.Position) window.move(*c.Position);
  if (c.Maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
  return c.Size || c.Position;
}

void TFormPlacement::Save(const QWidget& window) const {
  const QRect normal = window.normalGeometry();
  const bool useNormal = window.isMaximized() && normal.isValid();
  const QRect frame(window.pos(), window.size());
  const QRect r = useNormal ? QRect(normal.topLeft(), normal.size()) : frame;
  try {
    TRegistry reg;
    if (!reg.OpenKey(WindowKey(), true)) return;
    reg.WriteInteger(kLeft, r.x());
    reg.WriteInteger(kTop, r.y());
    reg.WriteInteger(kWidth, r.width());
    reg.WriteInteger(kHeight, r.height());
    reg.WriteInteger(kMaximized, window.isMaximized() ? 1 : 0);
  } catch (const std::exception&) {
    // Remembering the placement is a convenience.
  }
}

}  // namespace koru
