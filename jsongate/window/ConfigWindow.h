// The configuration face of the JSON service: the program started without
// arguments opens its configuration window. No Qt type appears here, so the
// program's units include it freely.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace koru {

// Runs the configuration window until it closes; returns the exit status.
// The window answers the second-instance signal "JsonGateMutex_Service" by
// coming to the front.
int RunConfigWindow(const std::vector<std::string>& args);

// Message boxes of the windows. Kind: the icon and buttons of the box.
enum class TBoxKind { Information, Warning, WarningYesNo, Question, QuestionYesNo, QuestionOkCancel, Error };
struct TBoxRequest {
  TBoxKind Kind;
  std::string Caption, Text;  // Windows-1251
};
// Answers: true for Yes or OK. A hook set here answers every box in place of
// the screen (tests); an empty hook restores the real boxes.
using TBoxHook = std::function<bool(const TBoxRequest&)>;
void SetBoxHook(TBoxHook hook);

}  // namespace koru
