// The report menu handlers' requests (see MenuRequests.h).
#include "ReportsSRC/Reports/forms/MenuRequests.h"

#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {
namespace {

using rq::Byte;
using rq::ShortInt;
using rq::Int;
using rq::Time;
// These two complete the set of typed makers used below, so that each element of a request array
// is built with a stated type and none is left to an implicit conversion.
Variant Bool(bool b) { return Variant(b); }
Variant Text(const std::string& s) { return Variant(s); }

// One section entry held whole while sorting, so that a swap moves position, part and file name
// together; the flat array is written only after the order is final.
struct TTriple {
  std::int32_t Position, Part;
  std::string File;
};

}  // namespace

// The three functions keep the bare connection pointer and do not own it, so the connection must
// outlive the reader and every copy of it.
TRepPropReader ConnectionRepProps(TServerConnection* conn) {
  TRepPropReader r;
  r.Exists = [conn](const std::string& s, const std::string& k) { return RepPropExists(conn, s, k); };
  r.Integer = [conn](const std::string& s, const std::string& k, std::int32_t d) {
    return ReadRepPropInteger(conn, s, k, d);
  };
  r.String = [conn](const std::string& s, const std::string& k, const std::string& d) {
    return ReadRepPropString(conn, s, k, d);
  };
  return r;
}

// A backslash, a slash or a colon anywhere counts as a folder, so "D:a.rep" stays as it is. The
// folder is joined without adding a separator and must therefore end with one. An empty name stays
// empty, so an unset path does not turn into a bare folder name.
std::string ShiftSectionFileName(const std::string& name, const char* folder) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return name;
  return folder + name;
}

// Works only through the reader's three functions, so the settings can come from any source that
// fills them.
TShiftSections GetShiftReportSections(const TRepPropReader& props) {
  std::vector<TTriple> triples;
  for (int n = 0; n <= 22; ++n) {
    // The index m has no upper limit; only the first missing key ends the scan of a part. With
    // Rep3_0, Rep3_1 and Rep3_3 present but no Rep3_2, the last one is not read.
    for (int m = 0;; ++m) {
      const std::string suffix = std::to_string(n) + "_" + std::to_string(m);
      if (!props.Exists("SmenaRep", "Rep" + suffix)) break;
      const std::int32_t position = props.Integer("SmenaRep", "Rep" + suffix, -1);
      // A position of zero or below switches the entry off, yet its key still counts as present,
      // so the scan goes on to the next m.
      if (position <= 0) continue;
      // Each kept key gives two entries with the same position. Rep3_0 = 5 yields (5, 3, the
      // RepPath3_0 file) and (5, 103, the WebRepPath3_0 file). As n ends at 22, the parts raised
      // by 100 cannot meet the plain ones. An entry is added even when its file name is empty.
      triples.push_back(
          {position, n, ShiftSectionFileName(props.String("SmenaRep", "RepPath" + suffix, ""), kShiftReportFolder)});
      triples.push_back({position, n + 100,
                         ShiftSectionFileName(props.String("SmenaRep", "WebRepPath" + suffix, ""), kShiftWebReportFolder)});
    }
  }
  TShiftSections out;
  out.RoundRVal = props.Integer("Reports", "RoundRVal", 0);
  out.SiloReportSortField = props.Integer("Reports", "SiloReportSortField", 0);
  // Selection sort: the first strictly smaller position found wins, which
  // fixes the order of equal positions.
  for (std::size_t i = 0; i < triples.size(); ++i) {
    std::size_t min = i;
    for (std::size_t j = i + 1; j < triples.size(); ++j)
      if (triples[j].Position < triples[min].Position) min = j;
    // The swap throws the displaced entry to where the smaller one stood, so equal positions may
    // change places: 2a, 2b, 1 becomes 1, 2b, 2a. A stable sort would leave 2a before 2b and so
    // give another section order.
    if (min != i) std::swap(triples[i], triples[min]);
  }
  // The bound is inclusive, so the array has one element more than the entries fill: two entries
  // give bounds 0 to 6, with 0 to 5 written. Without entries a single unfilled element remains.
  const int high = static_cast<int>(triples.size()) * 3;
  out.Sections = VarArrayCreate({0, high}, varVariant);
  for (std::size_t k = 0; k < triples.size(); ++k) {
    const int at = static_cast<int>(k) * 3;
    out.Sections.Put({at}, Int(triples[k].Position));
    out.Sections.Put({at + 1}, Int(triples[k].Part));
    out.Sections.Put({at + 2}, Text(triples[k].File));
  }
  return out;
}

// The elements are told apart by place alone, so their order is part of the request. For the open
// shift the range is not read, and -1 goes out as a ShortInt where a chosen shift number is an
// Int.
TShiftReportRequest ShiftReportRequest(const TShiftChoice& c, const TShiftReportContext& ctx) {
  const Variant first = c.Current ? ShortInt(-1) : Int(c.Range.BegSmNum);
  const Variant last = c.Current ? ShortInt(-1) : Int(c.Range.EndSmNum);
  return {rq::kShiftReport,
          VarArrayOf({first, last, ctx.Parts.Sections, ctx.CashRegister, Int(ctx.Parts.RoundRVal), Text(ctx.Departments),
                      Bool(ctx.Office), ctx.Pays.Flags, Int(ctx.Parts.SiloReportSortField), ctx.Pays.Codes}),
          "Сменный отчет"_cp};
}

// Repeats the first nine elements of ShiftReportRequest for an open shift, so a change of order
// there has to be made here too.
TShiftReportRequest CurrentShiftReportRequest(const TShiftReportContext& ctx) {
  return {rq::kShiftReport,
          VarArrayOf({ShortInt(-1), ShortInt(-1), ctx.Parts.Sections, ctx.CashRegister, Int(ctx.Parts.RoundRVal),
                      Text(ctx.Departments), Bool(ctx.Office), ctx.Pays.Flags, Int(ctx.Parts.SiloReportSortField)}),
          "Сменный отчет"_cp};
}

// Unlike the shift numbers, the two times are taken from the range in both cases, so for the open
// shift the range must already hold the times to be sent. The context's pay types are not used.
TShiftReportRequest BankBonusRequest(const TShiftChoice& c, const TShiftReportContext& ctx) {
  const Variant first = c.Current ? ShortInt(-1) : Int(c.Range.BegSmNum);
  const Variant last = c.Current ? ShortInt(-1) : Int(c.Range.EndSmNum);
  return {rq::kBankBonus,
          VarArrayOf({first, last, Time(c.Range.BegTime), Time(c.Range.EndTime), ctx.Parts.Sections, ctx.CashRegister,
                      Int(ctx.Parts.RoundRVal), Text(ctx.Departments), Bool(ctx.Office),
                      Int(ctx.Parts.SiloReportSortField)}),
          "Отчет по бонусам Спасибо от Сбербанка"_cp};
}

// The first and last shifts are not neighbours here: the pay flags and NullStr stand between them.
// The current shift's Variant is passed on with whatever type it came with.
TShiftReportRequest BonusReportRequest(const TShiftChoice& c, const TBonusOptions& o, const Variant& currentShift) {
  const Variant first = c.Current ? currentShift : Int(c.Range.BegSmNum);
  const Variant last = c.Current ? currentShift : Int(c.Range.EndSmNum);
  return {rq::kBonus,
          VarArrayOf({first, o.Pays.Flags, Bool(o.NullStr), last, Bool(o.ShowGSMItog), Bool(o.ShowSubVidoplItog),
                      Bool(o.AllVO), o.Pays.Codes}),
          AnsiUpperCase("Сменный отчет по бонусам и скидкам"_cp)};
}

// With the open shift the numbers are 0 and the two times alone mark the span. The present moment
// is a parameter, so the request depends on nothing but its arguments.
TShiftReportRequest CashFlowRequest(const TShiftChoice& c, TDateTime openShiftBegin, TDateTime now) {
  const Variant p = c.Current ? VarArrayOf({Byte(rq::kSubMoneyMove), Int(0), Int(0), Time(openShiftBegin), Time(now)})
                              : VarArrayOf({Byte(rq::kSubMoneyMove), Int(c.Range.BegSmNum), Int(c.Range.EndSmNum),
                                            Time(c.Range.BegTime), Time(c.Range.EndTime)});
  return {rq::kSubRequest, p, "Отчет о движении денежных средств"_cp};
}

// The receipt and pump-out filters leave out AUTO = 4, which is just what the transfer filter
// selects, so no row falls into two journals.
std::string FuelJournalFilter(int kind, std::int32_t hostValue56) {
  std::string f = kind == kReceiptJournal ? "Prihod = 1 AND AUTO <> 4 "
                  : kind == kPumpOutJournal ? "Prihod = 0 AND AUTO <> 4 "
                                            : " AUTO = 4 ";
  // The added condition starts with its own space and AND, so it can only follow one of the texts
  // above. Kind 1 with host value 1 gives the receipt condition and then AND COR <> 1.
  if (hostValue56 > 0) f += " AND COR <> 1 ";
  return f;
}

std::string FuelJournalChooserCaption(int kind) {
  return kind == kReceiptJournal ? "Выберите приход ГСМ"_cp
         : kind == kPumpOutJournal ? "Выберите откачку ГСМ"_cp
                                   : "Выберите перекачку ГСМ"_cp;
}

std::string FuelJournalCaption(int kind) {
  return kind == kReceiptJournal ? "Журнал поступления топлива"_cp
         : kind == kPumpOutJournal ? "Журнал откачки топлива"_cp
                                   : "Журнал перекачки топлива"_cp;
}

// Transfers travel as a sub-request, so their array has the sub-number in front of the two
// operation numbers; the other two kinds have request codes of their own and send just the
// numbers. Expects one of the three journal kinds.
TShiftReportRequest FuelJournalRequest(int kind, std::int32_t beg, std::int32_t end) {
  if (kind == kTransferJournal)
    return {rq::kSubRequest, VarArrayOf({Byte(rq::kSubPrxTransfers), Int(beg), Int(end)}), FuelJournalCaption(kind)};
  return {kind == kReceiptJournal ? rq::kPrxReceipts : rq::kPrxPumpOuts, VarArrayOf({Int(beg), Int(end)}),
          FuelJournalCaption(kind)};
}

std::pair<std::int32_t, std::int32_t> FuelShiftOpRange(const std::vector<TPrxRow>& rows, TDateTime beg, TDateTime end,
                                                       bool receipts) {
  // The least and the greatest number of the chosen rows: the journal's order
  // is no order of numbers (rows sharing a begin time come in any order).
  bool any = false;
  std::int32_t least = 0;
  std::int32_t greatest = 0;
  for (const TPrxRow& r : rows) {
    // Both ends of the time range are included. Prihod must be exactly 1 for receipts or exactly 0
    // for pump-outs; a row with another value matches neither.
    if (r.BegTime < beg || r.BegTime > end || r.Prihod != (receipts ? 1 : 0)) continue;
    // The first matching row sets both bounds whatever its number, so the starting zeros never
    // take part in the comparison. Numbers 12, 7, 9 give 7 and 12.
    if (!any || r.OpNum < least) least = r.OpNum;
    if (!any || r.OpNum > greatest) greatest = r.OpNum;
    any = true;
  }
  // A first number above the last cannot come from real rows, since least never exceeds greatest,
  // so this pair tells the caller that nothing matched.
  if (!any) return {1, 0};
  return {least, greatest};
}

std::string FuelShiftChooserCaption(bool receipts) {
  return "Выберите смену ("_cp + (receipts ? "поступление топлива"_cp : "откачка топлива"_cp) + ")";
}

// For the open shift ops is not read, so the caller need not work out a range first.
TShiftReportRequest FuelShiftRequest(bool receipts, bool current, std::pair<std::int32_t, std::int32_t> ops) {
  const Variant p = current ? VarArrayOf({ShortInt(-1), ShortInt(-1)}) : VarArrayOf({Int(ops.first), Int(ops.second)});
  return {receipts ? rq::kPrxReceipts : rq::kPrxPumpOuts, p, FuelJournalCaption(receipts ? kReceiptJournal : kPumpOutJournal)};
}

// The values stand in the order of the struct's fields: first list, second list, grouping,
// drivers. Grouping is shown for kind 1 alone, which is also the one kind whose request carries
// ByDriver, ByCar and DriversFirst. Kinds 2 and 3 differ just in what the second list holds.
TStatementKindFrame StatementKindFrame(int kind) {
  switch (kind) {
    case 0: return {false, false, false, false};
    case 1: return {true, false, true, false};
    case 2: return {true, true, false, false};
    case 3: return {true, true, false, true};
    case 4: return {true, false, false, false};
    default: break;
  }
  throw Exception("Неизвестный вид отчета по ведомости: "_cp + std::to_string(kind));
}

std::string PeriodStatementCaption(int kind, const TPayTypes& payTypes) {
  switch (kind) {
    case 0: {
      const std::string name = payTypes.StatementName();
      return "ОТПУСК ПО \""_cp + name + "\" ЗА ВЫБРАННЫЙ ПЕРИОД"_cp;
    }
    case 1: return "ОТПУСК ПО КОНТРАГЕНТУ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp;
    case 2: return "ОТПУСК ПО АВТОМОБИЛЮ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp;
    case 3: return "ОТПУСК ВОДИТЕЛЮ ЗА ВЫБРАННЫЙ ПЕРИОД"_cp;
    case 4: return "ДЕТАЛИЗАЦИЯ ПО УБЫВАЮЩИМ ЛИМИТАМ"_cp;
    default: break;
  }
  (void)StatementKindFrame(kind);  // raises
  // No kind gets this far: those that leave the switch are the ones StatementKindFrame throws for.
  // Both switches must therefore know the same kinds.
  return std::string();
}

TShiftReportRequest PeriodStatementRequest(int kind, const TStatementChoice& s, const TPayTypes& payTypes) {
  // Built before the switch because it throws for an unknown kind; that is why the default branch
  // below can stand for kind 4 alone.
  const std::string caption = PeriodStatementCaption(kind, payTypes);
  const Variant b = Time(s.Begin), e = Time(s.End);
  switch (kind) {
    case 0: return {rq::kStatementPeriod, VarArrayOf({b, e, s.Pays.Flags, s.Pays.Codes}), caption};
    case 1:
      return {rq::kCounterpartyPeriod,
              VarArrayOf({b, e, Text(s.Org), Bool(s.ByDriver), Bool(s.ByCar), Bool(s.DriversFirst), s.Pays.Flags,
                          s.Pays.Codes}),
              caption};
    case 2: return {rq::kCarPeriod, VarArrayOf({b, e, Text(s.Org), Text(s.Second), s.Pays.Flags, s.Pays.Codes}), caption};
    case 3:
      return {rq::kDriverPeriod, VarArrayOf({b, e, Text(s.Org), Text(s.Second), s.Pays.Flags, s.Pays.Codes}), caption};
    // Here the name comes before the two times, and no pay types are sent, unlike in the other
    // four kinds.
    default: return {rq::kSubRequest, VarArrayOf({Byte(rq::kSubLimitDetail), Text(s.Org), b, e}), caption};
  }
}

// Reads the range without looking at Current; the open shift has its own request,
// CurrentShiftCounterpartyRequest. The shift numbers go out as text, not as integers, with the
// operator's name between them.
TShiftReportRequest CounterpartyShiftRequest(const TShiftChoice& c, const std::string& firstShiftOperator,
                                             const TStatementChoice& s) {
  const TShiftRange& r = c.Range;
  return {rq::kCounterpartyShift,
          VarArrayOf({Time(r.BegTime), Time(r.EndTime), Text(s.Org), Text(std::to_string(r.BegSmNum)),
                      Text(firstShiftOperator), Text(std::to_string(r.EndSmNum)), s.Pays.Flags, Bool(s.ByDriver),
                      Bool(s.ByCar), Bool(s.DriversFirst), s.Pays.Codes}),
          "СМЕННЫЙ ОТПУСК ПО КОНТРАГЕНТУ"_cp};
}

TShiftReportRequest CurrentShiftCounterpartyRequest(const TStatementChoice& s) {
  return {rq::kCounterpartyCurrentShift,
          VarArrayOf({Text(s.Org), s.Pays.Flags, Bool(s.ByDriver), Bool(s.ByCar), Bool(s.DriversFirst), s.Pays.Codes}),
          "ТЕКУЩИЙ СМЕННЫЙ ОТПУСК ПО КОНТРАГЕНТУ"_cp};
}

// PARAM1 - PARAM1 / 100 * 100 is the remainder by 100 and relies on integer division: 304 gives
// 304 - 300 = 4 and is listed, 305 is not. The CTYPE test stands in WHERE, so counterparties
// without a type row drop out despite the LEFT JOIN. A NULL ISDELETE counts as not deleted in the
// first query, while the second requires a stored 0.
std::string CounterpartyListSql(bool counterpartyTable) {
  if (counterpartyTable)
    return "SELECT c.CONTR_ID AS ID, c.NAME, ct.PARAM1 AS VIDOPL FROM CONTRAGENT c LEFT JOIN CONTRAGENTTYPE ct ON "
           "ct.CONTR_ID = c.CONTR_ID WHERE COALESCE(c.ISDELETE, 0) = 0 AND (ct.CTYPE=1) AND "
           "(ct.PARAM1 - ct.PARAM1 / 100 * 100 = 4) ORDER BY c.NAME";
  return "SELECT * FROM VDCONTRACTOR WHERE ISDELETE=0 ORDER BY NAME";
}
std::string CarListSql() { return "SELECT * FROM VDCAR WHERE ISDELETE=0 ORDER BY NAME"; }
std::string DriverListSql() { return "SELECT * FROM VDDRIVER WHERE ISDELETE=0 ORDER BY NAME"; }

// Both conditions are needed: a list may lack CONTR_ID even while the counterparty table is in
// use, and an index over an absent field could not work.
std::string DetailIndexFields(bool counterpartyTable, bool listHasContrId) {
  return counterpartyTable && listHasContrId ? "CONTR_ID;NAME" : "CID;NAME";
}

TShiftReportRequest CouponFuellingRequest(const TShiftChoice& c, const TPayTypeChoice& pays) {
  const TDateTime b = c.Current ? 0 : c.Range.BegTime, e = c.Current ? 0 : c.Range.EndTime;
  return {rq::kCouponFuelling, VarArrayOf({Time(b), Time(e), pays.Flags, pays.Codes}), "Отливы по талонам"_cp};
}

// The table row is checked first, so an unknown sub-number ends in an exception before the row is
// read or the report's title is looked up.
TShiftRangeReportKind ShiftRangeReportKind(std::int32_t sub) {
  const TReportMenuRow* row = ShiftRangeRow(sub);
  if (!row) throw Exception("Неизвестный отчет по талонам: "_cp + std::to_string(sub));
  return {sub, row->Chooser.Caption, GetReportRecord(rq::kSubRequest, sub).Title};
}

TShiftReportRequest ShiftRangeReportRequest(std::int32_t sub, const TShiftChoice& c) {
  // This call also serves as the check of sub: it throws when there is no row, so the row pointer
  // used in the loop below cannot be null.
  const TShiftRangeReportKind k = ShiftRangeReportKind(sub);
  std::vector<Variant> p;
  // The row's list decides which elements are sent and in what order. With the list Sub, First,
  // Last, sub-number 21 and shifts 100 to 105, the result is [21, 100, 105]; for the open shift it
  // is [21, 0, 0].
  for (const rq::records::TShiftElement e : ShiftRangeRow(sub)->Chooser.Elements) {
    switch (e) {
      case rq::records::TShiftElement::Sub: p.push_back(Byte(sub)); break;
      case rq::records::TShiftElement::First: p.push_back(Int(c.Current ? 0 : c.Range.BegSmNum)); break;
      case rq::records::TShiftElement::Last: p.push_back(Int(c.Current ? 0 : c.Range.EndSmNum)); break;
    }
  }
  return {rq::kSubRequest, VarArrayOf(p), k.Caption};
}

std::string CardReportSection(int kind) { return kind == kTruckerReport ? "TruckerRep" : "CardRep"; }
// Must branch on the same kind as CardReportSection, so that the section and the filter used for
// reading pay types belong together. Each kind other than kTruckerReport takes the card report's
// values.
std::int32_t CardReportFilter(int kind) { return kind == kTruckerReport ? -4 : -3; }

std::string CardReportRefusal(const TCardOptions& o) {
  const Variant& codes = o.Pays.Codes;
  // A value that is no array and an array whose high bound lies below its low one, such as 0 to
  // -1, both mean that no pay type was chosen. The array test comes first because bounds exist
  // only for arrays.
  const bool none = !VarIsArray(codes) || VarArrayHighBound(codes, 1) < VarArrayLowBound(codes, 1);
  // The discount option makes up for missing pay types in the card report but not in the trucker
  // one, where an empty choice is refused regardless.
  if (!none || (o.Discount && o.Kind != kTruckerReport)) return {};
  // The box names the report whose "Свойства" hold the pay types it lacks:
  // the "Дальнобойщик" cards keep theirs apart from the card report's.
  return "Не выбран ни один вид оплаты для формирования отчета. Выберите виды оплаты в свойствах отчёта "_cp +
         (o.Kind == kTruckerReport ? "«Отчет по картам \"Дальнобойщик\"»"_cp : "\"Отчет по отливам\""_cp);
}

// The percent sign is the SQL LIKE wildcard for any run of characters, so "7*12" becomes "7%12".
// An underscore, also a LIKE wildcard, is left as typed.
std::string CardMask(const std::string& boxText) {
  std::string m = boxText;
  for (char& ch : m)
    if (ch == '*') ch = '%';
  return m;
}

// Looks at emptiness alone, so a mask of a single "%" already takes the caption for a card number.
std::string CardReportCaption(const std::string& mask) {
  return mask.empty() ? "Отливы по пластиковым картам"_cp : "Отливы по номеру карты"_cp;
}

TShiftReportRequest CardReportRequest(const TShiftChoice& c, const TCardOptions& o) {
  const TShiftRange& r = c.Range;
  // The zeros are made with Byte, so the open shift differs from a chosen one in element type as
  // well as in value.
  const Variant head[4] = {c.Current ? Byte(0) : Int(r.BegSmNum), c.Current ? Byte(0) : Int(r.EndSmNum),
                           c.Current ? Byte(0) : Time(r.BegTime), c.Current ? Byte(0) : Time(r.EndTime)};
  return {rq::kCardReport,
          VarArrayOf({head[0], head[1], head[2], head[3], o.Pays.Flags, Text(o.Mask), Bool(o.Discount), o.Pays.Codes,
                      Int(o.BuyerStatus), Text(CardReportSection(o.Kind))}),
          CardReportCaption(o.Mask)};
}

// Both forms have six elements, so the pay types keep their places whichever shift was chosen.
TShiftReportRequest SubVidOplRequest(const TShiftChoice& c, const TPayTypeChoice& pays) {
  const TShiftRange& r = c.Range;
  const Variant p = c.Current ? VarArrayOf({Byte(0), Byte(0), Byte(0), Byte(0), pays.Flags, pays.Codes})
                              : VarArrayOf({Int(r.BegSmNum), Int(r.EndSmNum), Time(r.BegTime), Time(r.EndTime),
                                            pays.Flags, pays.Codes});
  return {rq::kSubVidOpl, p, "Отчет по подвидам оплаты"_cp};
}

TShiftReportRequest PriceHistoryRequest(TDateTime begin, TDateTime end) {
  return {rq::kSubRequest, VarArrayOf({Byte(rq::kSubGSMReprice), Time(begin), Time(end)}),
          "ИСТОРИЯ ИЗМЕНЕНИЯ ЦЕН НА ГСМ"_cp};
}

TShiftReportRequest LoginHistoryRequest(TDateTime begin, TDateTime end, bool fromOffice) {
  return {rq::kSubRequest, VarArrayOf({Byte(rq::kSubLoginHistory), Time(begin), Time(end), Bool(fromOffice)}),
          "История входов пользователей"_cp};
}

// COUNT returns a row even when nothing matches, so a missing table reads as 0 and stays distinct
// from a query that failed. The name is in capitals because Firebird stores unquoted identifiers
// that way.
std::string SmTrkProbeSql() {
  return "SELECT COUNT(*) AS CNT FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SMTRK'";
}

std::string DispenserListSql(bool hasSmTrk, bool office, TDateTime now) {
  if (!hasSmTrk) return "SELECT DISTINCT Trk FROM Trk WHERE (OP1=999) ORDER BY Trk";
  // The moment is the code's own clock value written in the database's
  // timestamp form; nothing from outside enters the statement.
  std::string sql = "SELECT DISTINCT TRK FROM\r\n(\r\nSELECT DISTINCT TRKNUM AS TRK FROM SMTRK\r\n";
  // TDateTime counts days, so subtracting 3.0 goes back 72 hours. UNION ALL may repeat a dispenser
  // found in both tables; the outer DISTINCT removes the repeat. TIME is quoted because it is a
  // keyword in Firebird.
  if (!office)
    sql += "UNION ALL\r\nSELECT DISTINCT Trk FROM Trk WHERE \"TIME\" > '" + DateTimeToDBStr(true, now - 3.0) +
           "' AND OP1 = 999\r\n";
  return sql + ") ORDER BY 1";
}

TShiftReportRequest TrkHistoryRequest(const std::string& trk, const TShiftChoice& c, bool bySales, TDateTime now,
                                      bool oilDepot) {
  // The open shift has no range to read, so a window of one day either side of now is sent
  // together with the Current flag. Chosen shifts use their own times.
  const TDateTime b = c.Current ? now - 1.0 : c.Range.BegTime, e = c.Current ? now + 1.0 : c.Range.EndTime;
  return {rq::kTrkHistory,
          VarArrayOf({Text(trk), ShortInt(-1), Time(b), Time(e), Bool(c.Current), Bool(false), Bool(bySales)}),
          oilDepot ? "История продаж по АСН"_cp : "История продаж по ТРК"_cp};
}

std::string TrkChooserCaption(bool oilDepot) { return oilDepot ? "Выберите номер АСН"_cp : "Выберите номер ТРК"_cp; }

std::string DeleteFirstAmpersand(const std::string& s) {
  std::string out = s;
  if (const std::size_t at = out.find('&'); at != std::string::npos) out.erase(at, 1);
  return out;
}

// Index 5 is the sixth character, so a caption of five or fewer has no name in it; the check also
// keeps substr from throwing on a shorter one. "Item_&12" gives "12". The cut to 255 comes before
// the ampersand is removed, so a long name containing one ends up with 254 characters.
std::string HiddenTrkName(const std::string& caption) {
  if (caption.size() < 6) return std::string();
  return DeleteFirstAmpersand(caption.substr(5, 255));
}

}  // namespace koru
