// The progress window texts of the report client and its information box.
// No window of the progress class is ever created in this system, so only
// the process-wide texts are kept (a program may change them); the box goes
// through the report libraries' message boxes, callable from any thread.
#pragma once

#include <string>

namespace koru {

struct TProgressTexts {
  std::string AppName;      // set to the client's name when it loads
  std::string CancelButton;
  std::string Cancelled;
  std::string WaitLine1, WaitLine2;
  std::string TotalTime;    // Format pattern with one %s
  std::string FontName;
};
TProgressTexts& ProgressTexts();
// Back to the texts a fresh load starts with.
void ResetProgressTexts();

// Information box: default caption, information icon, OK only; returns when
// it was closed.
void ShowInfoBox(const std::string& text);

}  // namespace koru
