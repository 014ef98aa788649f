// Message boxes of the report libraries, callable from any thread. Where they
// appear is decided by the installed sink: a process with a GUI installs one
// that shows a dialog on its GUI thread (MessageBoxesQt); without one the
// headless sink writes the box to Reports.log and answers the safe default at
// once. No GUI header is needed here.
#pragma once

#include <cstdint>
#include <string>

namespace koru {

// Icon codes.
inline constexpr std::int32_t MB_ICONERROR = 16, MB_ICONQUESTION = 32, MB_ICONWARNING = 48,
                              MB_ICONINFORMATION = 64;
// Button set codes.
inline constexpr std::int32_t MB_OK = 0, MB_OKCANCEL = 1, MB_YESNO = 4, MB_RETRYCANCEL = 5;
// Results.
inline constexpr std::int32_t IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

// Where message boxes go. Show may be called from any thread.
class TMessageBoxSink {
 public:
  virtual ~TMessageBoxSink() = default;
  virtual std::int32_t Show(const std::string& text, const std::string& caption, std::int32_t iconFlags,
                            std::int32_t buttons) = 0;
};

// Installs a sink (nullptr restores the headless one); returns the previous.
TMessageBoxSink* SetMessageBoxSink(TMessageBoxSink* sink);

// The answer a box gives when nobody can press a button: OK for a lone OK,
// Cancel or No where there is a choice, and the window close (2) otherwise.
std::int32_t SafeDefaultResult(std::int32_t buttons);

// Shows a modal box; an empty caption becomes "ВНИМАНИЕ!". Returns the result.
std::int32_t ShowMessageBox(const std::string& text, const std::string& caption, std::int32_t iconFlags,
                            std::int32_t buttons);
// Warning box with the default caption and an OK button.
void ShowWarningBox(const std::string& msg);
// Error box captioned "ОШИБКА!" with an OK button.
void ShowErrorBox(const std::string& msg);

}  // namespace koru
