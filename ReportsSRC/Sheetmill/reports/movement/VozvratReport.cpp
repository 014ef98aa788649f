// The refund check report: the money paid back for returned receipts (BCheck
// rows with a negative sum) grouped by pay type, as the refund act of one
// shift or the periodic refund report of a range of shifts, in both forms.
// The refund rows are read once and grouped in memory; the shift of each
// refund comes from the shift intervals of the period, read once.
#include <algorithm>
#include <map>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "ReportsSRC/Sheetmill/reports/movement/RefundReport.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

using namespace movement;

// Option bits of the request.
constexpr int kShowEmptyPayTypes = 1, kOneTable = 2, kByDispenser = 4;

// A copy of one BCheck row, so the query can be closed before the output begins. Summa keeps the
// negative sign of the database; the output turns it round.
struct TRefund {
  TDateTime Data = 0;
  int TrkIndex = 0;
  double Kolvo = 0, Price = 0, Summa = 0;
  std::string Gsm, CheckNum;
  std::int32_t VidOpl = 0;
  bool HasVidOpl = false;  // a refund without a pay type belongs to no pay-type group
  int Kkm = 0;
};

// Filled by position as begin, end, number, although the statement selects the number first.
struct TShiftSpan {
  TDateTime Beg, End;
  std::int32_t SmNum;
};

// Element i of the request; a shorter request is refused by name.
Variant Element(const Variant& p, int i) {
  // The index counts from the array's own lower bound. With bounds 0 to 3, element 3 is accepted
  // and element 4 is refused, because 3 - 0 is less than 4. A value that is no array is refused
  // for every index.
  if (!p.IsArray() || VarArrayHighBound(p, 1) - VarArrayLowBound(p, 1) < i)
    throw EReportFrameError(
        Format("Отчет по возвратным чекам: в запросе нет параметра %d"_cp, {i}));
  return p.Get({VarArrayLowBound(p, 1) + i});
}
int ElementCount(const Variant& p) {
  return p.IsArray() ? VarArrayHighBound(p, 1) - VarArrayLowBound(p, 1) + 1 : 0;
}
std::int32_t IntOf(const Variant& v) { return v.IsNull() || v.IsEmpty() ? 0 : v.AsInteger(); }

// The constructor decodes the request and Build produces the report. Build is meant to run once
// per object: the rows, shifts and report total are collected in members that are not cleared
// between runs.
class TRefundReport {
 public:
  // The request comes in two layouts that share elements 0 to 2: selection, options and cash desk.
  // The short one adds only the client mode and takes period, shift and operator from the open
  // shift. The long one brings begin, end, first shift, operator, last shift and client mode as
  // elements 3 to 8.
  TRefundReport(TReportCreator& creator, const Variant& params, const Variant& payCodes)
      : creator_(creator), db_(creator.StationDb()) {
    selection_ = Element(params, 0);
    BuildVidOplSelection(selection_, payCodes);
    pays_ = CurrentPayTypes();
    // An absent or empty selection means every pay type, written as one entry of 1 for each. The
    // max keeps a negative Count from turning into a huge vector size.
    if (!selection_.IsArray() || VarArrayHighBound(selection_, 1) < VarArrayLowBound(selection_, 1)) {
      std::vector<Variant> all(static_cast<std::size_t>(std::max(pays_->Count, 0)), Variant(1));
      selection_ = VarArrayOf(all);
    }
    options_ = IntOf(Element(params, 1));
    st_.Client = IntOf(Element(params, 2));
    // Four elements or fewer mark the short layout, so a truncated long request of five to eight
    // elements is refused by Element rather than read as the current shift.
    if (ElementCount(params) <= 4) {
      currentShift_ = true;
      clientMode_ = IntOf(Element(params, 3));
      st_.BegTime = OpenShiftBegin(creator_.Context());
      st_.EndTime = Now();
      begSmena_ = endSmena_ = OpenShiftNumber(creator_.Context());
      operator_ = OpenShiftOperator(creator_.Context());
    } else {
      st_.BegTime = Element(params, 3).AsDateTime();
      st_.EndTime = Element(params, 4).AsDateTime();
      begSmena_ = IntOf(Element(params, 5));
      operator_ = Element(params, 6).AsString();
      endSmena_ = IntOf(Element(params, 7));
      clientMode_ = IntOf(Element(params, 8));
    }
    const std::string reports = CnfFileName("Reports");
    // Mode 2 means all cash desks. Any value other than 0 or 1 becomes 2, and the OneBRep setting
    // forces it whatever the request says.
    if (clientMode_ < 0 || clientMode_ > 1 || ConfReadBool(reports, "Reports", "OneBRep", false)) clientMode_ = 2;
    st_.GoodsReturns = ConfReadString(reports, "REPORTS", "PutTovarBackSalesToAkt", "0") == "1";
  }

  std::string Build() {
    // Equal first and last shift numbers give the act of one shift, otherwise the periodic form.
    // The choice affects only the form files and the SmNum text; the rows are read by time in both
    // cases.
    const bool act = begSmena_ == endSmena_;
    TReportOutput out(creator_.Context(), {TextFormFile(act ? "AktVozvr2.frm" : "AktVozvrPr2.frm")},
                      TemplateFile(act ? "Акт возврата.html"_cp : "Периодический отчет о возврате.html"_cp));
    {
      TFileRepGen& gen = out.Text();
      THTML_Jet& jet = out.Html();
      AddCommonReportVars(creator_.Context().StationCnfFile(), &gen, &jet, st_.Client);
      st_.Out = &out;
      st_.LitreFormat = creator_.Context().Numbers().DecL2Format;
      st_.Formats = creator_.Context().Formats();
      st_.RowCap = creator_.Context().RowCap();
      // The refunds must be read before ReportVars, which may set EndTime to 0 for an open shift.
      // The refund statement binds EndTime as it stands, so in the opposite order it would find
      // nothing.
      ReadRefunds();
      ReportVars();
      // The single table is given up when goods returns are wanted, since those are fetched by pay
      // code. It also holds the refunds without a pay type, which the grouped form leaves out.
      if ((options_ & kOneTable) && !st_.GoodsReturns) {
        AddVozvratRows(-1, all_);
        jet.EndOGroup();
      } else {
        if (st_.GoodsReturns) FillTovarDepList(st_.Departments, FrameWorkMode() == 3);
        // The groups point into rows_, which must not change while they are in use. Within a pay
        // code the rows keep the order of the statement, on which the dispenser subtotals rely.
        std::map<std::int32_t, std::vector<const TRefund*>> byCode;
        for (const TRefund& r : rows_)
          if (r.HasVidOpl) byCode[r.VidOpl].push_back(&r);
        const int lo = VarArrayLowBound(selection_, 1), hi = VarArrayHighBound(selection_, 1);
        // Stands in for a pay type without refunds, so that the reference below always has a list
        // to bind to and nothing is copied.
        static const std::vector<const TRefund*> kNone;
        for (int i = 0; i < pays_->Count; ++i) {
          // Selection entries match the pay types by index, and only a positive one selects. A pay
          // type beyond the bounds of the selection is not shown.
          if (i < lo || i > hi || IntOf(selection_.Get({i})) <= 0) continue;
          const std::int32_t code = pays_->Code(i);
          auto it = byCode.find(code);
          const std::vector<const TRefund*>& group = it == byCode.end() ? kNone : it->second;
          // The goods count stands last because it may open the department databases; it is asked
          // only when there are no refunds and empty groups are not wanted. A pay type with goods
          // returns alone still gets its group.
          if (group.empty() && !(options_ & kShowEmptyPayTypes) && CountTovarBackDocs(st_, code) <= 0) continue;
          // Numbering starts again in each group and runs on through its goods rows.
          st_.Counter = 0;
          const std::string name = pays_->Names.Get({VarArrayLowBound(pays_->Names, 1) + i}).AsString();
          gen.SetVar("TypeName", name);
          jet.AddText("VidOpl", name);
          AddVozvratRows(code, group);
          gen.EndGroup();
          jet.EndOGroup();
        }
      }
      // The report total is complete only here, after AddVozvratRows has added the total of every
      // printed group.
      const std::string words = AmountInHostWords(reportTotal_);
      gen.SetVar("SmRes", creator_.Context().Number("%9.2n", reportTotal_));
      jet.AddMoney("SmRes", "", reportTotal_);
      gen.SetVar("SmResTxt", words);
      jet.AddText("SmResTxt", words);
      // Set a second time because the dispenser subtotals call ClearVars after ReportVars has set
      // it.
      gen.SetVar("Operator", operator_);
    }
    return out.FinishInto(creator_);
  }

 private:
  void ReadRefunds() {
    TSchemaProbe& schema = creator_.Schema();
    const bool hasKa = schema.HasColumn("BCHECK", "KA");
    hasCheckNum_ = schema.HasColumn("BCHECK", "CHECKNUM");
    hasKkm_ = schema.HasColumn("BCHECK", "KKM");
    // The flag goes into the shared state, so the goods returns are limited to the same cash desk.
    // A negative open shift number also lifts the limit.
    st_.ByClient = clientMode_ != 2 && OpenShiftNumber(creator_.Context()) >= 0;
    // Both ends of the period are included. The small negative bound keeps out zero sums and
    // rounding remainders.
    std::string sql = "SELECT bc.*\r\nFROM BCheck bc\r\nWHERE (bc.Data between :Data1 and :Data2)\r\n and (bc.Summa < -0.001)";
    // Asked for only if the column exists; a NULL counts as 0.
    if (hasKa && !creator_.Context().AltData()) sql += "\r\n AND (COALESCE(bc.KA, 0) = 0) ";
    if (st_.ByClient) sql += "\r\n and (Client = :Client)";
    // The subtotals compare neighbouring rows, so all rows of one dispenser have to stand
    // together.
    if (options_ & kByDispenser) sql += "\r\nORDER BY bc.TrkIndex";
    TReportQuery q(db_, sql, creator_.Context().RowCap());
    q.ParamByName("Data1").SetAsDateTime(st_.BegTime);
    q.ParamByName("Data2").SetAsDateTime(st_.EndTime);
    if (st_.ByClient) q.ParamByName("Client").SetAsInteger(st_.Client);
    q.Open();
    TField& data = q.FieldByName("DATA");
    TField& trk = q.FieldByName("TRKINDEX");
    TField& kolvo = q.FieldByName("KOLVO");
    TField& price = q.FieldByName("PRICE");
    TField& summa = q.FieldByName("SUMMA");
    TField& gsm = q.FieldByName("GSM");
    TField& vidOpl = q.FieldByName("VIDOPL");
    // Optional columns are looked up with FindField and tested for null; the required ones above
    // are references.
    TField* checkNum = q.FindField("CHECKNUM");
    TField* kkm = q.FindField("KKM");
    for (; !q.Eof(); q.Next()) {
      TRefund r;
      r.Data = data.AsDateTime();
      r.TrkIndex = trk.IsNull() ? 0 : trk.AsInteger();
      r.Kolvo = kolvo.IsNull() ? 0 : kolvo.AsFloat();
      r.Price = price.IsNull() ? 0 : price.AsFloat();
      r.Summa = summa.AsFloat();
      r.Gsm = gsm.IsNull() ? std::string() : gsm.AsString();
      // Code 0 may be a real pay type, so a missing one is remembered in a flag rather than by the
      // value.
      r.HasVidOpl = !vidOpl.IsNull();
      r.VidOpl = r.HasVidOpl ? vidOpl.AsInteger() : 0;
      if (checkNum && !checkNum->IsNull()) r.CheckNum = checkNum->AsString();
      if (kkm && !kkm->IsNull()) r.Kkm = kkm->AsInteger();
      rows_.push_back(std::move(r));
    }
    q.Close();
    // The pointers are taken only now that rows_ is complete: a growing vector moves its elements
    // and would leave earlier pointers dangling.
    for (const TRefund& r : rows_) all_.push_back(&r);
    // The shifts of the period, read once; each refund takes the shift whose
    // interval holds its moment.
    TReportQuery s(db_,
                   "SELECT SmNum, BegTime, EndTime FROM SmLog WHERE BegTime <= :E AND EndTime >= :B "
                   "ORDER BY BegTime, SmNum",
                   creator_.Context().RowCap());
    // The shift statement takes every interval that touches the period: it begins no later than E
    // and ends no earlier than B. A shift that started before the period is thus included.
    s.ParamByName("B").SetAsDateTime(st_.BegTime);
    s.ParamByName("E").SetAsDateTime(st_.EndTime == 0 ? Now() : st_.EndTime);
    s.Open();
    for (; !s.Eof(); s.Next())
      shifts_.push_back({s.Fields(1).AsDateTime(), s.Fields(2).AsDateTime(), s.Fields(0).AsInteger()});
    s.Close();
  }

  // Finds the first shift that begins after t and walks back to the nearest one that ends at t or
  // later. With shift 5 from 1.0 to 2.0 and shift 6 from 2.0 to 3.0, the moment 2.0 gives 6, so on
  // a shared boundary the later shift wins. A moment in no interval gives an empty text. The list
  // must be sorted by its beginnings, as the statement does.
  std::string ShiftOf(TDateTime t) const {
    auto it = std::upper_bound(shifts_.begin(), shifts_.end(), t,
                               [](TDateTime v, const TShiftSpan& s) { return v < s.Beg; });
    while (it != shifts_.begin()) {
      --it;
      if (it->End >= t) return std::to_string(it->SmNum);
      if (it == shifts_.begin()) break;
    }
    return std::string();
  }

  void ReportVars() {
    TRepGen& gen = st_.Out->Text();
    THTML_Jet& jet = st_.Out->Html();
    // One shift prints as "12", a range as "12 - 15".
    const std::string smNum =
        begSmena_ == endSmena_ ? std::to_string(begSmena_) : std::to_string(begSmena_) + " - " + std::to_string(endSmena_);
    gen.SetVar("SmNum", smNum);
    jet.Add("SmNum", smNum);
    gen.SetVar("BegTime", FormatDateTime("dd.mm.yyyy hh:nn", st_.BegTime));
    jet.AddDateTime("BegTime", "dd.mm.yyyy hh:nn", st_.BegTime);
    gen.SetVar("Operator", operator_);
    jet.AddText("Operator", operator_);
    const std::string now = FormatDateTime("dd.mm.yyyy hh:nn", Now());
    gen.SetVar("Date", now);
    jet.Add("Date", now);
    const std::string nkkm = AskHost(HostValue::KkmRegNumber, st_.Client).AsString();
    gen.SetVar("NKKM", nkkm);
    jet.AddText("NKKM", nkkm);
    // From here on an EndTime of 0 stands for an open shift: the heading says so with the present
    // time, and the goods returns are read up to now. A request in the long layout gets the same
    // treatment when its first shift is still kept open.
    if (currentShift_ || creator_.Context().Shift().IsKeptOpen(begSmena_)) st_.EndTime = 0;
    const std::string end = st_.EndTime == 0 ? "Не закрыта ("_cp + now + ")"
                                             : FormatDateTime("dd.mm.yyyy hh:nn", st_.EndTime);
    gen.SetVar("EndTime", end);
    jet.Add("EndTime", end);
  }

  // The rows of one group (code -1: every pay type) with their totals.
  void AddVozvratRows(std::int32_t payCode, const std::vector<const TRefund*>& rows) {
    TRepGen& gen = st_.Out->Text();
    THTML_Jet& jet = st_.Out->Html();
    // Any failure while the rows are written leaves through RaiseWrapped below, which is given the
    // name of this step.
    try {
      double cash = 0, nonCash = 0, dispenser = 0;
      // The group total is cleared here, but the row counter is not; the caller resets that one
      // before each group.
      st_.GroupTotal = 0;
      const std::string trkPrefix = jet.Params.Values("TrkPrefix");
      const std::string litres = creator_.Context().Settings().Numbers.DecL2Format;
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const TRefund& r = *rows[k];
        ++st_.Counter;
        // Dispenser indexes count from 0 and are shown from 1, so index 0 prints as 1. The prefix
        // from the template goes into the HTML form only.
        const std::string trk = Format("%3d", {r.TrkIndex + 1});
        const std::string gsmNoBr = HtmlNoBrText(r.Gsm);
        gen.SetVar("NN", Format("%3d", {st_.Counter}));
        jet.AddInteger("NN", st_.Counter);
        if (hasCheckNum_) {
          gen.SetVar("NNC", r.CheckNum);
          jet.AddText("NNC", r.CheckNum);
        }
        gen.SetVar("Data", FormatDateTime("dd.mm.yyyy", r.Data));
        jet.AddDateTime("Data", "dd.mm.yyyy", r.Data);
        gen.SetVar("Time", FormatDateTime("hh:nn:ss", r.Data));
        jet.AddDateTime("Time", "hh:nn:ss", r.Data);
        gen.SetVar("Trk", trk);
        jet.Add("Trk", trkPrefix + trk);
        gen.SetVar("Kolvo", creator_.Context().Number("%7.2n", r.Kolvo));
        jet.AddFloat("Kolvo", litres, r.Kolvo);
        gen.SetVar("Price", creator_.Context().Number("%7.2n", r.Price));
        jet.AddMoney("Price", "", r.Price);
        gen.SetVar("Summa", creator_.Context().Number("%9.2n", -r.Summa));
        jet.AddMoney("Summa", "", -r.Summa);
        gen.SetVar("GSM", r.Gsm);
        jet.Add("GSM", gsmNoBr);
        if (hasKkm_) jet.AddInteger("KKMType", r.Kkm + 1);
        const std::string smena = ShiftOf(r.Data);
        gen.SetVar("Smena", smena);
        jet.Add("Smena", smena);
        const bool isCash = PayTypeIsCash(r.VidOpl);
        const std::string payment = isCash ? "наличные"_cp : "безналичные"_cp;
        gen.SetVar("Payment", payment);
        jet.Add("Payment", payment);
        const std::string payName = PayTypeName(r.VidOpl);
        gen.SetVar("Payment1", payName);
        jet.AddText("Payment1", payName);
        // The sums are negative, so subtracting adds: a refund of -150 raises each total by 150.
        // Every refund goes into the group total, the dispenser subtotal and exactly one of cash
        // and nonCash.
        st_.GroupTotal -= r.Summa;
        dispenser -= r.Summa;
        (isCash ? cash : nonCash) -= r.Summa;
        gen.PrintRepeat();
        jet.EndLine();
        if (options_ & kByDispenser) {
          const bool last = k + 1 == rows.size();
          // A subtotal follows the last row of each run of equal indexes: for 0, 0, 1 it comes
          // after the second and the third row. The test for the last row comes first and keeps k
          // + 1 inside the list.
          if (last || rows[k + 1]->TrkIndex != r.TrkIndex) {
            // The subtotal names the fuel of its own dispenser's rows.
            gen.ClearVars();
            gen.SetVar("Trk", Format("%3d", {r.TrkIndex + 1}));
            gen.SetVar("Summa", creator_.Context().Number("%9.2n", dispenser));
            gen.PrintRepeat();
            jet.Add("NN", "Итого по ТРК"_cp);
            jet.AddInteger("Trk", r.TrkIndex + 1);
            jet.Add("GSM", gsmNoBr);
            jet.AddMoney("Summa", "", dispenser);
            jet.EndLine();
            // The next dispenser starts from zero, while the group totals run on.
            dispenser = 0;
          }
        }
      }
      // The goods go into GroupTotal but into neither cash nor nonCash, so SummaAll can be larger
      // than NSumma and BSumma together. The one-table call with code -1 has no single pay code to
      // ask for.
      if (payCode != -1 && st_.GoodsReturns) AddTovarBackRows(st_, payCode);
      const std::string money = creator_.Context().Settings().MoneyFormat;
      // Each total is written under the same name to the text form, to the HTML form and, in the
      // money format of the settings, to the totals outside the group.
      for (const auto& [name, value] : {std::pair<const char*, double>{"NSumma", cash}, {"BSumma", nonCash},
                                        {"SummaAll", st_.GroupTotal}}) {
        gen.SetVar(name, creator_.Context().Number("%9.2n", value));
        jet.AddMoney(name, "", value);
        jet.AddOutItogFloat(name, money, value);
      }
      const std::string words = AmountInHostWords(st_.GroupTotal);
      gen.SetVar("SummaText", words);
      jet.AddText("SummaText", words);
      // Added after the goods rows, so the report total includes them.
      reportTotal_ += st_.GroupTotal;
    } catch (...) {
      RaiseWrapped("DataOutPut");
    }
  }

  // The pay-type table's row of a code (row 0 when the code is not listed).
  int PayRow(std::int32_t code) const {
    // Row 0 is returned for an unlisted code, which then takes over the first pay type's name and
    // kind. The callers must make sure the table has rows, as both do by testing Count.
    for (int i = 0; i < pays_->Count; ++i)
      if (pays_->Code(i) == code) return i;
    return 0;
  }
  // Cash is the answer for attribute 0, for an attribute that is NULL or empty, and when there is
  // no pay-type table at all.
  bool PayTypeIsCash(std::int32_t code) const {
    if (!pays_->Table.IsArray() || pays_->Count == 0) return true;
    const Variant a = pays_->Table.Get({PayRow(code), kPayTypeAttr});
    return a.IsNull() || a.IsEmpty() || a.AsInteger() == 0;
  }
  std::string PayTypeName(std::int32_t code) const {
    if (!pays_->Table.IsArray() || pays_->Count == 0) return std::string();
    return pays_->Table.Get({PayRow(code), kPayTypeName}).AsString();
  }

  TReportCreator& creator_;
  TIBDatabase& db_;
  std::shared_ptr<const TPayTypes> pays_;
  // One entry per pay type by index; a positive one puts the type into the report.
  Variant selection_;
  int options_ = 0, clientMode_ = 0;
  bool currentShift_ = false, hasCheckNum_ = false, hasKkm_ = false;
  std::int32_t begSmena_ = 0, endSmena_ = 0;
  std::string operator_;
  // The goods return functions read their period, cash desk and formats from this state and write
  // their counter and totals back to it, so it has to be filled before they are called.
  TRefundState st_;
  std::vector<TRefund> rows_;
  // Pointers into rows_, in the order read; used for the single table.
  std::vector<const TRefund*> all_;
  std::vector<TShiftSpan> shifts_;
  // The sum of the group totals, never reset, which is one more reason for a new object per
  // report.
  double reportTotal_ = 0;
};

}  // namespace

// Each call builds its own report object, so no rows or totals carry over from one request to the
// next.
std::string CreateVozvratReport(TReportCreator& creator, Variant params, Variant payCodes) {
  TRefundReport report(creator, params, payCodes);
  return report.Build();
}

}  // namespace koru
