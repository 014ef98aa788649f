// The shared parts of the statement reports: period line, header, pay-type
// selection and its SQL forms, counterparty clauses, system-table probes and
// the output pair.
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"

#include <atomic>
#include <cstdio>

#include "Library/AbstractPayment.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru::statements {

// Turns the raw arguments of a statement report into what its builder needs: header variables, SQL
// clauses with their bound parameters, and file paths. The shift mode is resolved first, because
// the header code expects a resolved one. SelectPayTypes then yields the selection from which the
// clause functions make their SQL text, for the fuel query here and the sales queries of the
// builders. The counterparty functions return a clause and append its values to the caller's
// params, so both must reach the same query.
int ResolveShiftMode(int shiftMode, const std::string& begSmenaText, const std::string& endSmenaText) {
  if (shiftMode >= 0) return shiftMode;
  return begSmenaText == endSmenaText ? 1 : 0;
}

bool PeriodLine(int mode, const std::string& begSmenaText, TDateTime beg, TDateTime end, std::string& line) {
  switch (mode) {
    case 0: line = "Период с "_cp + DateTimeToStr(beg) + " по "_cp + DateTimeToStr(end); return true;
    case 1: line = "Смена №"_cp + begSmenaText + " c " + DateTimeToStr(beg) + " по "_cp + DateTimeToStr(end); return true;
    // The end time is left out for the open shift, though callers still pass one.
    case 2: line = "Смена №"_cp + begSmenaText + " c " + DateTimeToStr(beg) + " - текущая"_cp; return true;
    default: return false;
  }
}

std::string StationName() {
  if (!HasHostGetter()) return std::string();
  return VarToStr(AskHost(HostValue::StationName));
}

void SetHeaderVars(TFileRepGen* gen, THTML_Jet* jet, const THeader& h) {
  const std::string station = StationName();
  // The clock is read once, so the date and time agree with each other and between the two forms,
  // even around midnight.
  const TDateTime now = Now();
  if (gen) {
    gen->SetVar("MOVRA", station);
    gen->SetVar("Data", DateToStr(now));
    gen->SetVar("Time", TimeToStr(now));
  }
  if (jet) {
    jet->AddText("MOVRA", station);
    jet->AddDateTime("CurDate", "dd.mm.yyyy", now);
    jet->AddDateTime("CurTime", "hh:nn:ss", now);
  }
  // Mode 0 is a span of time with no single shift behind it, so no operator is set.
  if (h.SetOperator && h.Mode > 0) {
    if (gen) gen->SetVar("Operator", h.Operator);
    if (jet) jet->AddText("Operator", h.Operator);
  }
  std::string line;
  if (PeriodLine(h.Mode, h.BegSmenaText, h.Beg, h.End, line)) {
    if (gen) gen->SetVar("Date", line);
    if (jet) jet->AddText(h.HtmlPeriodVar, line);
  }
}

std::vector<TPayType> SelectPayTypes(Variant flags, const Variant& list, int kind) {
  // The pointer is held for the whole call, so the count, codes and names below come from one and
  // the same list.
  const std::shared_ptr<const TPayTypes> payTypes = CurrentPayTypes();
  const int count = payTypes->Table.IsArray() ? payTypes->Count : 0;
  // An array without elements counts as no list and leaves the flags as they came.
  if (list.IsArray() && VarArrayHighBound(list, 1) >= VarArrayLowBound(list, 1)) BuildVidOplSelection(flags, list);
  if (!flags.IsArray()) {
    // Here kind serves as a position from 0, so the statement kind 4 needs at least five pay types
    // in the list.
    if (kind >= count)
      throw EStatementError(Format("Вид оплаты по умолчанию (позиция %d в списке видов оплаты) отсутствует: в списке %d"_cp,
                                   {kind, count}));
    flags = VarArrayCreate({0, count - 1}, varInteger);
    // With kind 4 and six pay types the flags become 0,0,0,0,1,0. The position chosen this way
    // must still pass the code test in the loop below.
    for (int i = 0; i < count; ++i) flags.Put({i}, Variant(i == kind ? 1 : 0));
  }
  std::vector<TPayType> selected;
  const int low = VarArrayLowBound(flags, 1);
  // Both bounds are clamped to the pay-type list: flags 0..9 over six pay types stop at 5, and an
  // empty list gives -1, so the loop does not run.
  const int last = std::min(VarArrayHighBound(flags, 1), count - 1);
  for (int i = std::max(low, 0); i <= last; ++i) {
    const Variant f = flags.Get({i});
    if (VarIsClear(f) || f.AsInteger() != 1) continue;
    const std::int32_t code = payTypes->Code(i);
    // The kind is in the last two digits of the code: 4, 104 and 204 pass for kind 4, while 108 is
    // of kind 8.
    if (code % 100 != kind) continue;
    selected.push_back({i, code, VarToStr(payTypes->Table.Get({i, kPayTypeName}))});
  }
  return selected;
}

std::string CodeList(const std::vector<TPayType>& selected) {
  std::string codes;
  for (const TPayType& p : selected) {
    if (!codes.empty()) codes += ',';
    codes += std::to_string(p.Code);
  }
  return codes;
}

std::string FuelListClause(const std::vector<TPayType>& selected) {
  // The codes are integers taken from the pay-type list, so they go into the SQL as text instead
  // of being bound.
  return selected.empty() ? std::string() : "and a.VidOpl in (" + CodeList(selected) + ")";
}

std::string RowFilterClause(const std::vector<TPayType>& selected) {
  // An empty "in ()" is not valid SQL, so an empty selection gets a comparison instead and the row
  // query can still run.
  return selected.empty() ? std::string(" and (a.VidOpl = 999) ") : " and (a.VidOpl in (" + CodeList(selected) + ")) ";
}

std::vector<std::string> FuelColumns(TIBDatabase& db, TReportQuery::TRowCap cap, const std::vector<TPayType>& selected,
                                     TDateTime beg, TDateTime end) {
  std::vector<std::string> fuels;
  // Without this return the clause would be empty and the query would list the fuels of every pay
  // type.
  if (selected.empty()) return fuels;
  TReportQuery q(db, "SELECT GSMName\r\nfrom LogTran a\r\nWHERE (a.DATA BETWEEN :BegDate AND :EndDate) " +
                         FuelListClause(selected) + "\r\nGROUP BY A.GSMName\r\nORDER BY a.GSMName",
                 {{"BegDate", TDbValue::DateTime(beg)}, {"EndDate", TDbValue::DateTime(end)}}, cap);
  for (q.Open(); !q.Eof(); q.Next()) fuels.push_back(q.Field("GSMNAME").AsString());
  CheckFuelColumnCount(static_cast<int>(fuels.size()));
  return fuels;
}

void CheckFuelColumnCount(int n) {
  if (n > kMaxFuelColumns)
    throw EStatementError(Format("Слишком много видов ГСМ для отчета: %d (не более %d)"_cp, {n, kMaxFuelColumns}));
}

std::string PayTypeName(std::int32_t code) {
  const std::shared_ptr<const TPayTypes> payTypes = CurrentPayTypes();
  // The first match wins; a table that is not an array goes straight to the fallback text.
  for (int i = 0; payTypes->Table.IsArray() && i < payTypes->Count; ++i)
    if (payTypes->Code(i) == code) return VarToStr(payTypes->Table.Get({i, kPayTypeName}));
  return "Вид оплаты: "_cp + std::to_string(code);
}

int SaleSumMode(const TReportContext& context) {
  const int mode = context.Numbers().RepSmType;
  if (mode == 0 || mode == 1) return mode;
  static std::atomic<bool> logged{false};
  // exchange lets just one caller log, even when reports run in parallel; a different unknown
  // value later is not logged.
  if (!logged.exchange(true))
    ReportsLog(2, Format("Ведомости: неизвестное значение RepSmType=%d, суммы берутся как записаны (0)"_cp, {mode}));
  return 0;
}

std::string CounterpartyClause(const TReportContext& context) {
  if (context.AltData()) return std::string();
  // A negative value means no such pay type; 0 is a pay type like the others.
  const int voMimo = GetVOMimo();
  const std::string mimo = voMimo < 0 ? std::string() : Format(" OR (a.VIDOPL=%d) ", {voMimo});
  // With pay type 7 the condition reads (a.KA = 0) OR (a.VIDOPL=7). The outer brackets keep the OR
  // from loosening the conditions joined around it.
  return StringReplace(" AND ((a.KA = 0) #VOMIMO#) ", "#VOMIMO#", mimo, rfReplaceAll);
}

std::string OrgIdsClause(const TReportContext& context, const std::string& orgIds, TReportQuery::TParams& params) {
  const std::string ids = Trim(orgIds);
  if (ids.empty()) return CounterpartyClause(context);
  std::string list;
  std::size_t from = 0;
  for (int n = 1;; ++n) {
    const std::size_t comma = ids.find(',', from);
    const std::string piece = Trim(ids.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    std::int64_t id = 0;
    // An empty piece, as after a trailing comma, is not a number either and raises the error.
    if (!TryStrToInt64(piece, id))
      throw EStatementError("Неверный код контрагента в списке \""_cp + orgIds + "\": \"" + piece + "\"");
    const std::string name = "OrgId" + std::to_string(n);
    // The parsed number is written out again as text, so "007" is bound as "7".
    params.push_back({name, TDbValue(std::to_string(id))});
    list += (n > 1 ? "," : "") + (":" + name);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // For "12, 34" the list is ":OrgId1,:OrgId2". Given ids replace the counterparty clause, so its
  // VOMimo alternative does not apply here.
  return " AND (a.KA = 0) AND (a.IDCnt IN (" + list + ")) ";
}

std::string PutOrgWhere(const std::string& sql, const std::string& clause) {
  return StringReplace(sql, "$ORGWHERE$", clause, rfReplaceAll);
}

std::string CounterpartyNameFilter(TIBDatabase& db, TReportQuery::TRowCap cap, bool contragent, const std::string& name,
                                   TReportQuery::TParams& params) {
  TReportQuery q(db, contragent ? "SELECT CONTR_ID AS ID FROM CONTRAGENT WHERE UPPER(NAME) = :OrgName"
                                : "SELECT ID FROM VDContractor WHERE UPPER(NAME) = :OrgName",
                 {{"OrgName", TDbValue(AnsiUpperCase(name))}}, cap);
  // Several counterparties may share the name; each id found gets its own parameter.
  std::string list;
  int n = 0;
  for (q.Open(); !q.Eof(); q.Next()) {
    // Skipped before n grows, so the parameter numbers have no gaps and n counts usable ids.
    if (q.Field("ID").IsNull()) continue;
    const std::string param = "Cnt" + std::to_string(++n);
    const std::int64_t id = q.Field("ID").AsLargeInt();
    params.push_back({param, contragent ? TDbValue(std::to_string(id)) : TDbValue(static_cast<long long>(id))});
    list += (n > 1 ? "," : "") + (":" + param);
  }
  return n == 0 ? std::string(" AND (1 = 0) ") : " AND (a.IDCnt IN (" + list + ")) ";
}

bool UseContragentScheme(TReportCreator& creator) { return UseContragentTable(creator); }




const std::string& LitreFormat(const TReportContext& context) { return context.Numbers().DecL2Format; }
const std::string& KgFormat(const TReportContext& context) { return context.Numbers().DecKg2Format; }
const std::string& MoneyFormat(const TReportContext& context) { return context.MoneyFormat(); }

TReportOutput::TTextForm StatementForm(const std::string& formFile, const std::string& defaultForm, int formColumns) {
  // formColumns may be one more than the fuel limit: 255 passes and 256 fails, the message then
  // naming 255 fuels.
  if (formColumns > kMaxFuelColumns + 1 || formColumns < 0)
    throw EStatementError(Format("Слишком много колонок ГСМ в отчете: %d (не более %d)"_cp,
                                 {formColumns - 1, kMaxFuelColumns}));
  return {formFile.empty() ? TextFormFile(defaultForm) : formFile, formColumns};
}

std::string StatementTemplate(const std::string& htmlFile, const std::string& defaultTitle) {
  return htmlFile.empty() ? TemplateFile(defaultTitle + ".html") : htmlFile;
}

void FuelHeadings(TReportOutput& out, const std::vector<std::string>& columns) {
  // Numbering starts at 1 and follows the order of columns, so the cells of each row must be
  // filled in that same order.
  for (std::size_t i = 0; i < columns.size(); ++i) out.Text().SetVar("GSM" + std::to_string(i + 1), columns[i]);
  out.Html().AddStringsText("GSM", columns);
}

}  // namespace koru::statements
