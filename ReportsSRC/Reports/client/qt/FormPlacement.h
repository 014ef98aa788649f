// Where a report window or dialog stood and how large it was, kept between runs in the
// registry store of the current user: one subkey per window under the key
// its form names ("<key>\<window>"), integer values Left, Top, Width, Height
// and Maximized. A stored placement that cannot be a window on this screen
// (a value that is not a number, a size of 0 or less or beyond any screen,
// a window lying off every screen) is not used: that part of the window
// keeps its design place or size.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace koru {

// The registry keys (current user) under which the dialogs keep their
// placements and remembered values.
inline constexpr const char* kCommonRegKey = "Software\\Groven\\VELK MOVRA\\common";
inline constexpr const char* kSheetdeskRegKey = "Software\\Groven\\VELK MOVRA\\sheetdesk";

// The values as found: absent when missing or not an integer.
struct TStoredPlacement {
  std::optional<int> Left, Top, Width, Height;
  bool Maximized = false;
};

// What of a stored placement a window takes.
struct TPlacementChoice {
  std::optional<QSize> Size;
  std::optional<QPoint> Position;
  bool Maximized = false;
};
// screens: the available areas of the screens. The position is taken only
// when a piece of the window (at least 40 x 20 pixels, or all of a smaller
// window) lies on one of them, with the stored size when that is taken and
// the window's current size otherwise.
TPlacementChoice ChoosePlacement(const TStoredPlacement& stored, QSize currentSize, const std::vector<QRect>& screens);

// Keeps the window at least as wide as its whole title beside the title
// bar's icon and buttons, now and whenever the title changes (a chooser
// named for each report, a form titled by its record): a title cut by the
// window manager hides what the window is for.
void KeepTitleWhole(QWidget& window);
// The width that shows the window's whole title.
int WidthForTitle(const QWidget& window);

class TFormPlacement {
 public:
  TFormPlacement(std::string key, std::string window);
  // The subkey that holds the window's values.
  std::string WindowKey() const;

  TStoredPlacement Read() const;
  // Puts back what can be used; false when nothing was.
  bool Restore(QWidget& window) const;
  // Writes the window's placement (its normal one when maximized). A store
  // that cannot be written is left as it was: the placement is a
  // convenience and never keeps a window from closing.
  void Save(const QWidget& window) const;

 private:
  std::string key_, window_;
};

}  // namespace koru
