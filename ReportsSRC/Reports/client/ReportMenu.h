// The report client's entry and its menus: InitReportMenu keeps what the
// host gave, initialises the client and inserts the report items into the
// host's menu tree (the journals root, the settings roots, the hidden
// per-dispenser shortcuts and the office root). Each item's click goes to
// one handler of TReport; the handlers themselves live elsewhere and join
// with TReport::SetHandler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ReportsSRC/Common/ReportRecords.h"
#include "ReportsSRC/Reports/client/HostApi.h"

namespace koru {

// The handler kinds: one each menu row of ReportRecords.h declares (Own),
// in the rows' order, then those of the items outside the journals menu.
enum class TReportHandler : int {
#define KORU_HANDLER_KIND_Own(Handler) Handler,
#define KORU_HANDLER_KIND_Shared(Handler)
#define KORU_HANDLER_KIND(kind, Handler, ...) KORU_HANDLER_KIND_##kind(Handler)
#define KORU_HANDLER_KIND_SEPARATOR(kind)
  KORU_REPORT_MENU(KORU_HANDLER_KIND, KORU_HANDLER_KIND_SEPARATOR)
#undef KORU_HANDLER_KIND_SEPARATOR
#undef KORU_HANDLER_KIND
#undef KORU_HANDLER_KIND_Shared
#undef KORU_HANDLER_KIND_Own
  ReportSettings,     // "Настройка" / "Отчеты"
  SelectRoleForTTN,   // "Настройка" / the waybill rights
  HiddenTrkItem,      // the hidden per-dispenser sales-history items
  OfficeLoginHistory, // "Отчеты по офису" / the logins
  Count_
};
// A Shared row takes a kind an Own row declared: one that none declares
// fails here.
#define KORU_HANDLER_SHARED_Own(Handler)
#define KORU_HANDLER_SHARED_Shared(Handler) static_assert(static_cast<int>(TReportHandler::Handler) >= 0);
#define KORU_HANDLER_SHARED(kind, Handler, ...) KORU_HANDLER_SHARED_##kind(Handler)
#define KORU_HANDLER_SHARED_SEPARATOR(kind)
KORU_REPORT_MENU(KORU_HANDLER_SHARED, KORU_HANDLER_SHARED_SEPARATOR)
#undef KORU_HANDLER_SHARED_SEPARATOR
#undef KORU_HANDLER_SHARED
#undef KORU_HANDLER_SHARED_Shared
#undef KORU_HANDLER_SHARED_Own

// The handler's name as the click methods are known ("ShiftReportClick").
std::string HandlerName(TReportHandler h);
// A report's name as the client's messages quote it: in double quotes, or,
// when the name has double quotes of its own (Отчет по картам "Дальнобойщик"),
// in guillemets, so that the quotes do not run together.
std::string QuotedReportName(const std::string& name);

// One row of the journals menu as ReportRecords.h gives it.
enum class TMenuRowKind { Item, Separator, SeparatorTwice };
enum class TMenuCond { Always, Office, KeeperMove, OilDepot, NotOilDepot };
enum class TMenuHook { None, H00, H20, H030, Late, LateAndH00, LateStatement };
// A Shifts chooser: the shift chooser's caption, then request 35 with the
// record's sub-number and the elements its list names.
struct TShiftRangeChooser {
  bool Used = false;
  std::int32_t Sub = 0;
  std::string Caption;
  std::vector<rq::records::TShiftElement> Elements;
};
struct TReportMenuRow {
  TMenuRowKind Kind = TMenuRowKind::Item;
  std::string Caption, Hint;  // the hint as the item shows it
  int HelpContext = 0;
  TShortCut ShortCut = scNone;
  TMenuCond Cond = TMenuCond::Always;
  TReportHandler Handler = TReportHandler::Count_;  // Count_ for a separator
  TMenuHook Hook = TMenuHook::None;
  TShiftRangeChooser Chooser;
};
// The journals menu's rows, top to bottom.
const std::vector<TReportMenuRow>& ReportMenuRows();
// The row whose Shifts chooser asks sub-report Sub (nullptr when none).
const TReportMenuRow* ShiftRangeRow(std::int32_t sub);

// A click as the handler receives it: the handler and the item's caption.
struct TReportClick {
  TReportHandler Handler;
  std::string Caption;
};

// The click handlers' owner (one per loaded client).
class TReport {
 public:
  using THandler = std::function<void(const TReportClick&)>;
  void SetHandler(TReportHandler h, THandler fn);
  // Runs the handler; one not joined yet says so in an information box.
  // A handler's failure is shown in an error box and logged.
  void Click(const TReportClick& click);
  // Sees every click first (tests, the workplace stand-in's status line).
  void SetClickObserver(THandler observer) { observer_ = std::move(observer); }

 private:
  THandler handlers_[static_cast<int>(TReportHandler::Count_)];
  THandler observer_;
};
TReport& Report();

// The hidden sales-history items need the dispenser list of the station
// server ("GetMOVRAConfig"); the data module supplies it unless a source is
// set (tests).
using TMovraConfigSource = std::function<Variant()>;
void SetMovraConfigSource(TMovraConfigSource source);

// The entry: keeps the host's table, initialises the client and builds the
// menus. A second call builds the menus again.
void InitReportMenuImpl(const THostApi& api);
// The menu building alone, over the kept host table.
void BuildReportMenuRoot(TMenuItem* hostMenu);
// The host's table as kept by InitReportMenu (the waybill module is given
// four of its values).
const THostApi& KeptHostApi();
// The host's second getter as kept by InitReportMenu (null when none was given).
TGetValue2Proc HostGetValue2();
// The host's print procedure for text as kept by InitReportMenu (null when none was given).
TPrintTextProc HostPrintText();
// Host value 116 as read when the menu was built: the menu holds only the
// period card-fuelling item, whose report is then built in this process.
bool InProcessCardReport();
// B := A when B is 0, then the host's hook.
void CallMenuItemHook(TMenuItem* item, std::uint8_t a, std::uint8_t b);

// The key of the n-th dispenser (from 1): '1'..'9', '0', then the letters of
// "QWERTYUIOPASDF"; 0 from the 25th on (no shortcut).
char DispenserKey(int n);

// Forgets the kept host procedures and flags (library unload, tests).
void ResetReportMenu();

}  // namespace koru
