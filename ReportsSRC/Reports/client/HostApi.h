// What the host workplace program hands to the report client: a typed table
// of its callbacks (in place of procedure addresses passed as integers) and
// its main menu as an abstract menu tree. Plain C++; no GUI header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/HostCallbacks.h"
#include "ReportsSRC/Reports/client/MenuTree.h"

namespace koru {

// The host's second getter: codes 0 (offer the current-shift button), 2 (hook
// value of the bonus item), 3 and 4 (print text reports on the receipt
// printer), 5 (number of the open shift).
using TGetValue2Proc = void (*)(Variant& result, std::int32_t code);
// Registers a client procedure with the host (code 104: refresh pay types).
using TRegisteredProc = void (*)(void* arg);
using TRegisterProc = void (*)(Variant& result, std::int32_t code, TRegisteredProc proc, const Variant& caption);
// The host's printing of text (its receipt printer): the report window hands
// it the report's lines (Windows-1251) as (4, lines, true), numbers whose
// meaning is the host's; an exception thrown by it is shown to the user.
using TPrintTextProc = void (*)(std::int32_t kind, const std::vector<std::string>& lines, bool option);
// Lets the host adjust a report item; A and B have the host's meaning.
using TMenuItemHookProc = void (*)(TMenuItem* item, std::uint8_t a, std::uint8_t b);

// Every pointer may be null: a missing procedure is simply not called.
struct THostApi {
  std::uint32_t Size = sizeof(THostApi);  // of the table the host knows
  void* HostContext = nullptr;            // handed on unchanged
  TMenuItem* HostMenu = nullptr;          // root of the main menu: its children are the top menus
  TMenuItemFactoryProc CreateMenuItem = nullptr;
  TGetValueProc GetValue = nullptr;
  TGetValue2Proc GetValue2 = nullptr;
  TRegisterProc Register = nullptr;
  TMenuItemHookProc MenuHook = nullptr;
  TGetReportProc GetReport = nullptr;  // the in-process report callback
  TPrintTextProc PrintText = nullptr;  // text reports on the host's printer
};

}  // namespace koru
