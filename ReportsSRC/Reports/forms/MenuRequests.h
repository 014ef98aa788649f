// The requests of the report menu's handlers beyond the shift-chooser ones
// of ShiftHandlers.h: the shift report and its part settings, the bank
// bonus report, the bonus, cash-flow and fuel journal reports, the
// statements over a period and over shifts, the coupon, card and
// pay-subtype reports and the dispenser sales history. Each is built from
// what the dialog answered and the settings read for that choice; the
// dialog loops are qt/MenuReportHandlers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ReportsSRC/Reports/forms/ShiftHandlers.h"
#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"

namespace koru {

struct TPayTypes;
class TServerConnection;

// ---- The shift report's part settings --------------------------------------

// The report settings as the shift report reads them (tests give a table).
struct TRepPropReader {
  std::function<bool(const std::string& section, const std::string& key)> Exists;
  std::function<std::int32_t(const std::string& section, const std::string& key, std::int32_t def)> Integer;
  std::function<std::string(const std::string& section, const std::string& key, const std::string& def)> String;
};
// The report settings over the server connection (its copy when the station
// takes them from the server).
TRepPropReader ConnectionRepProps(TServerConnection* conn);

inline constexpr const char* kShiftReportFolder = "C:\\KORU\\FORMS\\REPORT\\";
inline constexpr const char* kShiftWebReportFolder = "C:\\KORU\\FORMS\\WEBREP\\";
// A bare name gets the folder; an empty name and a name with a folder stay.
std::string ShiftSectionFileName(const std::string& name, const char* folder);

// The sections array (position, part or part + 100, file name; one empty
// element last) sorted by position, and the two options of "Reports".
struct TShiftSections {
  Variant Sections;
  std::int32_t RoundRVal = 0, SiloReportSortField = 0;
};
TShiftSections GetShiftReportSections(const TRepPropReader& props);

// What request 45 and 107 carry besides the shifts.
struct TShiftReportContext {
  TShiftSections Parts;
  Variant CashRegister;       // host value 58 as the host gives it
  std::string Departments;    // list text (45 chosen shifts) or the current folder (45 open shift, 107)
  bool Office = false;        // workplace mode 3
  TPayTypeChoice Pays;        // "VedomRep", filter 4 (not in 107)
};
// 45 for the chooser's answer ("Выбор": ten elements; "Текущая (F4)": -1, -1).
TShiftReportRequest ShiftReportRequest(const TShiftChoice& c, const TShiftReportContext& ctx);
// 45 for the open shift without a chooser: nine elements, no codes.
TShiftReportRequest CurrentShiftReportRequest(const TShiftReportContext& ctx);
// 107: ten elements; the open shift sends -1, -1 and the chooser's zero times.
TShiftReportRequest BankBonusRequest(const TShiftChoice& c, const TShiftReportContext& ctx);

// ---- Bonus, cash flow, fuel journals ---------------------------------------

struct TBonusOptions {
  bool NullStr = false, AllVO = false, ShowGSMItog = true, ShowSubVidoplItog = true;
  TPayTypeChoice Pays;  // "BonusRep", filter -2
};
// Request 9; the open shift sends the host's current shift number (second
// getter's code 5, as the host gives it) as first and last.
TShiftReportRequest BonusReportRequest(const TShiftChoice& c, const TBonusOptions& o, const Variant& currentShift);
// Request 35/20; the open shift from its begin (host value 1) to now.
TShiftReportRequest CashFlowRequest(const TShiftChoice& c, TDateTime openShiftBegin, TDateTime now);

// Journal kinds: 1 receipts, 0 pump-outs, 2 transfers between tanks.
inline constexpr int kPumpOutJournal = 0, kReceiptJournal = 1, kTransferJournal = 2;
// The journal's filter; host value 56 above 0 hides the corrections.
std::string FuelJournalFilter(int kind, std::int32_t hostValue56);
std::string FuelJournalChooserCaption(int kind);
std::string FuelJournalCaption(int kind);
// Request 0, 31 or 35/19 over the chosen operations.
TShiftReportRequest FuelJournalRequest(int kind, std::int32_t begOpNum, std::int32_t endOpNum);
// A row of the fuel journal as the shift journals read it.
struct TPrxRow {
  std::int32_t OpNum = 0;
  TDateTime BegTime = 0;
  std::int32_t Prihod = 0;
};
// The operations of the chosen shifts: rows whose begin time lies in the
// range and whose direction matches; the least such row's number first, the
// greatest last ([1, 0] without rows).
std::pair<std::int32_t, std::int32_t> FuelShiftOpRange(const std::vector<TPrxRow>& rowsInOrder, TDateTime beg,
                                                       TDateTime end, bool receipts);
std::string FuelShiftChooserCaption(bool receipts);
// Request 0 or 31; the open shift sends -1, -1 (one-byte signed).
TShiftReportRequest FuelShiftRequest(bool receipts, bool current, std::pair<std::int32_t, std::int32_t> ops);

// ---- Statements ------------------------------------------------------------

// Kinds of the period statement: 0 statement, 1 counterparty, 2 car,
// 3 driver, 4 limit detail.
struct TStatementKindFrame {
  bool OrgEnabled = false, SecondEnabled = false, GroupShown = false;
  bool Drivers = false;  // the second list lists drivers (else cars)
};
TStatementKindFrame StatementKindFrame(int kind);  // raises for a kind outside 0..4
// What the parameters form answered.
struct TStatementChoice {
  TDateTime Begin = 0, End = 0;
  std::string Org, Second;  // "Name" of the highlighted rows, empty when none
  bool ByDriver = false, ByCar = false, DriversFirst = true;
  TPayTypeChoice Pays;      // "VedomProp", filter 4
};
// The end time the form starts with: 23:59:59.999.
inline constexpr double kStatementDayEnd = 0.999999988425926;
TShiftReportRequest PeriodStatementRequest(int kind, const TStatementChoice& s, const TPayTypes& payTypes);
// "ОТПУСК ПО "<pay type 4>" ЗА ВЫБРАННЫЙ ПЕРИОД" and the others; kind 0
// has empty quotes when the host gave fewer than five pay types.
std::string PeriodStatementCaption(int kind, const TPayTypes& payTypes);
// Request 15: the shift choice, the operator of its first shift (from the
// shift list), the form's answer.
TShiftReportRequest CounterpartyShiftRequest(const TShiftChoice& c, const std::string& firstShiftOperator,
                                             const TStatementChoice& s);
// Request 17, the open shift: no times.
TShiftReportRequest CurrentShiftCounterpartyRequest(const TStatementChoice& s);
// The counterparty lists: the counterparty table's statement buyers, else
// the older contractor table; and the cars and drivers.
std::string CounterpartyListSql(bool counterpartyTable);
std::string CarListSql();
std::string DriverListSql();
// The detail list's key: "CONTR_ID;NAME" when the counterparty table is in
// use and the list has CONTR_ID, else "CID;NAME".
std::string DetailIndexFields(bool counterpartyTable, bool listHasContrId);

// ---- Coupons, cards, pay subtypes ------------------------------------------

// Request 46: the open shift's times are 0.
TShiftReportRequest CouponFuellingRequest(const TShiftChoice& c, const TPayTypeChoice& pays);
// The sub-reports of 35 asked over a shift range (the menu rows of
// ReportRecords.h with a Shifts chooser: the coupon stock and change
// reports 35/21, 35/25, 35/26, 35/22): the chooser's caption and the
// report's title.
struct TShiftRangeReportKind {
  std::int32_t Sub;
  std::string ChooserCaption, Caption;
};
TShiftRangeReportKind ShiftRangeReportKind(std::int32_t sub);  // raises for another sub-number
// The elements the row's list names ([sub, first, last]); the open
// shift sends 0 for first and last.
TShiftReportRequest ShiftRangeReportRequest(std::int32_t sub, const TShiftChoice& c);

// Card report kinds: 4 the card report, 10 the "Дальнобойщик" cards.
inline constexpr int kCardReport = 4, kTruckerReport = 10;
std::string CardReportSection(int kind);
std::int32_t CardReportFilter(int kind);
// The card box's text with every "*" as "%".
std::string CardMask(const std::string& boxText);
std::string CardReportCaption(const std::string& mask);
struct TCardOptions {
  int Kind = kCardReport;
  TPayTypeChoice Pays;
  std::string Mask;
  bool Discount = false;       // "CardRep" / "PayTypeLOGTRANDSC"
  std::int32_t BuyerStatus = -1;
};
// Why a card report can list nothing, said before it is asked (the report
// generator's own words): no pay type chosen in its properties, and no
// discount-card sales to give sections of their own (never in the
// "Дальнобойщик" report). Empty when it can be asked.
std::string CardReportRefusal(const TCardOptions& o);
// Request 52; the open shift's four leading elements are one-byte zeros.
TShiftReportRequest CardReportRequest(const TShiftChoice& c, const TCardOptions& o);
// Request 109; the open shift's four leading elements are one-byte zeros.
TShiftReportRequest SubVidOplRequest(const TShiftChoice& c, const TPayTypeChoice& pays);

// ---- Direct and period handlers ---------------------------------------------

// 35/18 over the chosen period.
TShiftReportRequest PriceHistoryRequest(TDateTime begin, TDateTime end);
// 35/27: the station's logins, or the office's.
TShiftReportRequest LoginHistoryRequest(TDateTime begin, TDateTime end, bool fromOffice);

// ---- Dispenser sales history -----------------------------------------------

// Whether the station database has the dispenser meter table: asked of the
// system tables, so that a failing connection is not taken for "no table".
std::string SmTrkProbeSql();
// The dispenser list: with the meter table its dispensers (and, outside the
// office, the dispensers with a sales event in the three days before now);
// without it every dispenser that ever had a sales event.
std::string DispenserListSql(bool hasSmTrk, bool office, TDateTime now);
// Request 10; the open shift from a day before now to a day after.
TShiftReportRequest TrkHistoryRequest(const std::string& trk, const TShiftChoice& c, bool bySales, TDateTime now,
                                      bool oilDepot);
std::string TrkChooserCaption(bool oilDepot);
// S without its first "&".
std::string DeleteFirstAmpersand(const std::string& s);
// The dispenser name of a hidden item's caption: from its sixth character,
// at most 255 characters, its first "&" removed.
std::string HiddenTrkName(const std::string& caption);

}  // namespace koru
