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

#include "ReportsSRC/Reports/client/HostApi.h"

namespace koru {

enum class TReportHandler : int {
  LoginHistory, DiscountCardList, PriceHistoryReport, CardFuellingPeriod, BanknotesReport, CouponUnused,
  CouponMove, CouponIssued, CouponFuelling, RestartsReport, LimitDetail, LimitBalancesReport, MeterReport,
  CashFlowReport, KeeperMove, TTNList, ScanDocuments, DriverPeriod, CarPeriod, CounterpartyPeriod,
  StatementPeriod, CounterpartyShiftReport, StatementShiftReport, SubVidOplReport, TrkHistory, BankBonus,
  ContractsShiftReport, TruckerReport, CardReport, TerminalReturnsReport, NoChange, ReturnsReport, BonusReport,
  CurrentShiftReport, ShiftReport, FuelTransferJournal, FuelPumpOutShift, FuelPumpOutJournal, FuelReceiptShift,
  FuelReceiptJournal, FuelReceiptCheck, ProductionForm, ReportSettings, SelectRoleForTTN, HiddenTrkItem,
  OfficeLoginHistory,
  Count_
};
// The handler's name as the click methods are known ("ShiftReportClick").
std::string HandlerName(TReportHandler h);
// A report's name as the client's messages quote it: in double quotes, or,
// when the name has double quotes of its own (Отчет по картам "Дальнобойщик"),
// in guillemets, so that the quotes do not run together.
std::string QuotedReportName(const std::string& name);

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
