// The message box sink of a process with a Qt GUI: each box is a modal dialog
// on the GUI thread (the thread of the QApplication). A box asked from another
// thread is handed to the GUI thread and the asking thread waits for the
// answer, so the GUI thread must be running its event loop (or a dialog of its
// own) meanwhile; a thread that blocks the GUI thread waiting for a worker that
// asks for a box deadlocks. No Qt header is needed to install the sink.
#pragma once

#include <cstdint>
#include <string>

#include "ReportsSRC/Common/MessageBoxes.h"

class QWidget;

namespace koru {

class TQtMessageBoxSink final : public TMessageBoxSink {
 public:
  // Without a QApplication (none made yet, or already gone) nobody can press
  // a button: the box gives the safe default answer.
  std::int32_t Show(const std::string& text, const std::string& caption, std::int32_t iconFlags,
                    std::int32_t buttons) override;
};

// Shows the box on the calling thread, which must be the GUI thread, above
// the active window (or above parent; nullptr: a box of its own).
std::int32_t ShowQtMessageBox(const std::string& text, const std::string& caption, std::int32_t iconFlags,
                              std::int32_t buttons);
std::int32_t ShowQtMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                              std::int32_t iconFlags, std::int32_t buttons);

// Installs the Qt sink for its lifetime and puts back the previous one after.
class TScopedQtMessageBoxes {
 public:
  TScopedQtMessageBoxes() : previous_(SetMessageBoxSink(&sink_)) {}
  ~TScopedQtMessageBoxes() { SetMessageBoxSink(previous_); }
  TScopedQtMessageBoxes(const TScopedQtMessageBoxes&) = delete;
  TScopedQtMessageBoxes& operator=(const TScopedQtMessageBoxes&) = delete;

 private:
  TQtMessageBoxSink sink_;
  TMessageBoxSink* previous_;
};

}  // namespace koru
