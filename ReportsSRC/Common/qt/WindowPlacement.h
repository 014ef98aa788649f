// The window placement store: where a window stood and how large it was, kept
// in an ini file between runs, one section per window (keys Left, Top, Width,
// Height, Maximized). The base dialog and the JSON service's windows keep
// their placement through it.
#pragma once

#include <QString>

class QWidget;

namespace koru {

class TWindowPlacement {
 public:
  // File: the native path of the ini file; section: the window's section.
  TWindowPlacement(QString file, QString section);

  // The ini file that holds a user's settings of an application.
  static QString UserSettingsFile(const QString& organization, const QString& application);

  // What Restore puts back; the maximized state comes back with the size.
  enum class TRestore { Position, Size, PositionAndSize };

  // Writes the window's placement (its normal one when it is maximized).
  void Save(const QWidget& window) const;
  // Puts the window where it was saved; false (window untouched) when nothing
  // usable was saved.
  bool Restore(QWidget& window, TRestore what = TRestore::PositionAndSize) const;

  const QString& File() const { return file_; }
  const QString& Section() const { return section_; }

 private:
  QString file_, section_;
};

}  // namespace koru
