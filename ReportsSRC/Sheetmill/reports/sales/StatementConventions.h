// What the statement reports (fuel sold on account, per counterparty, car,
// driver or buyer) do alike: the period line and header variables, the
// selection of pay types of one kind and its three SQL forms, the
// counterparty clause, the two counterparty schemes, and the files of the
// kit's output object (text form and HTML template filled together).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

class TReportCreator;
class TReportContext;
class TIBDatabase;
class TFileRepGen;
class THTML_Jet;
class TReportOutput;

// Bad input of a statement report (a counterparty id that is not a number,
// a pay-type list without its default position, too many fuel columns).
KORU_EXCEPTION(EStatementError, Exception);

namespace statements {

// Pay kinds: the remainder of a pay-type code modulo 100.
inline constexpr int kStatementKind = 4;
inline constexpr int kContractKind = 8;

// The text form's repeated column block is counted in one byte.
inline constexpr int kMaxFuelColumns = 254;

// ---- Period line and header -------------------------------------------

// Shift modes: 0 a period of time, 1 shifts by number, 2 the open shift; a
// negative mode is decided by the shift texts (equal: 1, else 0).
int ResolveShiftMode(int shiftMode, const std::string& begSmenaText, const std::string& endSmenaText);

// The period line of a resolved mode; false (line untouched) for a mode
// other than 0, 1 and 2. "Период с" has the Cyrillic letter, the " c " after
// the shift number the Latin one, as the reports have always printed it.
bool PeriodLine(int mode, const std::string& begSmenaText, TDateTime beg, TDateTime end, std::string& line);

struct THeader {
  int Mode = 0;                    // resolved shift mode
  std::string BegSmenaText;
  std::string Operator;
  TDateTime Beg = 0, End = 0;
  std::string HtmlPeriodVar = "Date";  // the counterparty statement uses "Period"
  bool SetOperator = true;         // false: the builder sets it itself later
};

// MOVRA, Data/CurDate, Time/CurTime, Operator (mode > 0) and the period line,
// into the text form and the HTML engine (either may be null).
void SetHeaderVars(TFileRepGen* gen, THTML_Jet* jet, const THeader& h);

// ---- Pay types --------------------------------------------------------

struct TPayType {
  int Position = 0;  // in the pay-type list, from 0
  std::int32_t Code = 0;
  std::string Name;
};

// The selected pay types of kind `kind`, in list order. `list`, when it holds
// anything, rebuilds `flags` from its codes; unassigned flags select the pay
// type at position `kind` alone (EStatementError naming the position when the
// list is shorter). Flags beyond the list are ignored, pay types beyond the
// flags are not selected, and only pay types of the kind count.
std::vector<TPayType> SelectPayTypes(Variant flags, const Variant& list, int kind);

// The codes joined by "," without spaces.
std::string CodeList(const std::vector<TPayType>& selected);
// "and a.VidOpl in (...)" for the fuel query (empty when none is selected:
// the caller then runs no fuel query).
std::string FuelListClause(const std::vector<TPayType>& selected);
// " and (a.VidOpl in (...)) ", or " and (a.VidOpl = 999) " selecting nothing.
std::string RowFilterClause(const std::vector<TPayType>& selected);

// The fuels sold in the period under the selected pay types, in name order
// (none, and no query, when nothing is selected); EStatementError beyond
// what the text form's column block holds.
std::vector<std::string> FuelColumns(TIBDatabase& db, TReportQuery::TRowCap cap, const std::vector<TPayType>& selected,
                                     TDateTime beg, TDateTime end);
// EStatementError for more fuel columns than the text form's block holds.
void CheckFuelColumnCount(int n);

// The name of a pay-type code in the list, else "Вид оплаты: " + the code.
std::string PayTypeName(std::int32_t code);

// The report setting RepSmType (how a sale's sum is taken: 0 as stored, 1
// price times rounded litres); any other value counts as 0, logged once a
// process.
int SaleSumMode(const TReportContext& context);

// ---- Counterparties ---------------------------------------------------

// " AND ((a.KA = 0) #VOMIMO#) " with the pay type of [Misc] VOMimo (cnf.set)
// put in, or nothing in the alternative data mode.
std::string CounterpartyClause(const TReportContext& context);
// The clause for a list of counterparty ids: each comma-separated piece
// trimmed, read as an integer (EStatementError otherwise) and bound as
// :OrgId1, :OrgId2 ... (added to params); an empty list gives the
// counterparty clause above.
std::string OrgIdsClause(const TReportContext& context, const std::string& orgIds, TReportQuery::TParams& params);
// sql with every "$ORGWHERE$" replaced by clause.
std::string PutOrgWhere(const std::string& sql, const std::string& clause);

// The sales of the counterparty named `name` (letter case aside): its ids
// read once from the counterparty table of the scheme and bound as
// :Cnt1, :Cnt2 ... (texts in the CONTRAGENT scheme, integers in the older
// one, as the sale's IDCnt meets them there); " AND (1 = 0) " when no
// counterparty has the name. The same rows as joining the counterparty
// table to every sale and comparing its name, without that join.
std::string CounterpartyNameFilter(TIBDatabase& db, TReportQuery::TRowCap cap, bool contragent, const std::string& name,
                                   TReportQuery::TParams& params);

// The counterparty scheme of the station database: CONTRAGENT (by
// CONTR_ID) when it holds a statement counterparty, else VDContractor.
bool UseContragentScheme(TReportCreator& creator);



// ---- Text -------------------------------------------------------------

// The request's litre, kilogram and money formats.
const std::string& LitreFormat(const TReportContext& context);
const std::string& KgFormat(const TReportContext& context);
const std::string& MoneyFormat(const TReportContext& context);

// The station name (host value 13); empty without a host.
std::string StationName();

// ---- Output -----------------------------------------------------------

// The text form of a statement report: formFile (a full path), or
// defaultForm of the report forms folder when empty, with formColumns
// columns in its repeated block (EStatementError beyond what the block
// holds).
TReportOutput::TTextForm StatementForm(const std::string& formFile, const std::string& defaultForm, int formColumns);
// The template: htmlFile (a path), or the template titled defaultTitle
// when empty.
std::string StatementTemplate(const std::string& htmlFile, const std::string& defaultTitle);
// The column heads of a repeated fuel block: GSM1, GSM2 ... in the text
// form, the list GSM in the HTML.
void FuelHeadings(TReportOutput& out, const std::vector<std::string>& columns);

}  // namespace statements
}  // namespace koru
