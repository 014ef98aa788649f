// Every request the report client can send, resolved by the report
// generator's own dispatch table with its builders registered as the
// library registers them: the request reaches the builder it is meant for,
// the element count is one the builder's row takes (not the row's fallback),
// every argument the row reads from the array is there (no default standing
// in for it) and is of a type the builder's parameter takes, and the element
// types are those the handler's request table gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "ReportsSRC/Reports/client/DirectRequests.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/forms/BanknotesParam.h"
#include "ReportsSRC/Reports/forms/MenuRequests.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/forms/ShiftHandlers.h"
#include "ReportsSRC/Reports/forms/TidePeriod.h"
#include "ReportsSRC/Reports/forms/TrkHistory.h"
#include "ReportsSRC/Sheetmill/frame/BuilderNames.h"
#include "ReportsSRC/Sheetmill/frame/Dispatcher.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// The builder a record of 35 names (Run or Also), empty for none.
std::string_view RecordBuilder(std::int32_t sub) {
// The leading word of each answer in KORU_SUB_REPORTS is pasted onto KORU_RECORD_BUILDER_ to pick
// one of these macros. Run and Also give the builder's name; BeforeFrame drops its handler and
// pastes the inner answer again, so a wrapped Run still names its builder.
#define KORU_RECORD_BUILDER_Run(builder, ...) bn::builder
#define KORU_RECORD_BUILDER_Also(builder, ...) bn::builder
#define KORU_RECORD_BUILDER_Fixed(text) std::string_view()
#define KORU_RECORD_BUILDER_Rows(...) std::string_view()
#define KORU_RECORD_BUILDER_List(expression) std::string_view()
#define KORU_RECORD_BUILDER_NoRow std::string_view()
#define KORU_RECORD_BUILDER_BeforeFrame(handler, answer) KORU_RECORD_BUILDER_##answer
// An answer form without a macro above would expand to an undeclared name, so the build stops here
// until the new form is given a meaning.
#define KORU_RECORD_BUILDER(number, Name, answer, ...) {number, KORU_RECORD_BUILDER_##answer},
  static const std::map<std::int32_t, std::string_view> builders = {KORU_SUB_REPORTS(KORU_RECORD_BUILDER)};
#undef KORU_RECORD_BUILDER
#undef KORU_RECORD_BUILDER_NoRow
#undef KORU_RECORD_BUILDER_BeforeFrame
#undef KORU_RECORD_BUILDER_List
#undef KORU_RECORD_BUILDER_Rows
#undef KORU_RECORD_BUILDER_Fixed
#undef KORU_RECORD_BUILDER_Also
#undef KORU_RECORD_BUILDER_Run
  const auto it = builders.find(sub);
  // An unlisted number looks the same as a record without a builder; the dispatch test reads both
  // as "no builder expected".
  return it == builders.end() ? std::string_view() : it->second;
}

// The cases fill this by position, so the order of the fields matters. A case that sets the last
// one has to pass {} for MeantDefaults first.
struct TCase {
  std::string Name;           // handler and button
  TShiftReportRequest Request;
  std::string_view Builder;   // empty: answered without a builder
  // One code per element, separated by spaces: b byte, sb short integer, i integer, t date, s
  // text, B Boolean, a array. Letter case matters, b and B being different types.
  std::string Types;          // element types as the request tables give them
  // Elements the handler's own description leaves out, whose builder
  // default is meant to stand in.
  std::set<int> MeantDefaults = {};
  // The dialogs of the office and card forms send the sub-number as a 32-bit
  // integer, as their own descriptions give it; every other sub-number
  // travels as one byte.
  bool IntSubNumber = false;
};

// Tells which argument kinds take their value from the request array; the type check skips the
// rest. A new kind that reads an element has to be listed here, or the default leaves its
// arguments unchecked.
bool ReadsElement(TArgKind k) {
  switch (k) {
    case TArgKind::Int:
    case TArgKind::Date:
    case TArgKind::Text:
    case TArgKind::Bool:
    case TArgKind::AsIs:
    case TArgKind::FirstOfArray: return true;
    default: return false;
  }
}
// Rows with one of these kinds are kept out of the MakeBuilderArgs call, which runs with a
// default-constructed report context.
bool AsksHost(TArgKind k) {
  return k == TArgKind::HostInt || k == TArgKind::HostIntText || k == TArgKind::HostText || k == TArgKind::HostDate;
}

// Bridges the dispatcher's parameter types and the rq vocabulary so that ElementTakenAs can judge
// them. A type without a case of its own leaves the switch and counts as Any.
rq::TTakes TakesOf(TParamType t) {
  switch (t) {
    case TParamType::Int: return rq::TTakes::Int;
    case TParamType::Date: return rq::TTakes::Date;
    case TParamType::Text: return rq::TTakes::Text;
    case TParamType::Bool: return rq::TTakes::Bool;
    case TParamType::Any: break;
  }
  return rq::TTakes::Any;
}

// The fixtures the cases are built from.
const TDateTime kBeg = 46000.25, kEnd = 46001.75, kNow = 46002.5;
TShiftChoice Closed() {
  TShiftChoice c;
  c.Range = {12, 14, kBeg, kEnd};
  c.RowSmNum = 14;
  c.RowOperator = "Иванов"_cp;
  c.OneShiftOperator = "";
  return c;
}
// The running shift has the same number at both ends, zero for both times and the Current flag
// set. Many requests below are expected in a different shape for it than for Closed().
TShiftChoice Open() {
  TShiftChoice c;
  c.Current = true;
  c.Range = {15, 15, 0, 0};
  return c;
}
TPayTypeChoice Pays() { return {VarArrayOf({Variant(1), Variant(0), Variant(1)}), VarArrayOf({Variant(4), Variant(104)})}; }
TPayTypes FivePayTypes() {
  TPayTypes p;
  p.Count = 5;
  p.Names = VarArrayOf({Variant("Нал"_cp), Variant("Карта"_cp), Variant("Талон"_cp), Variant("Договор"_cp),
                        Variant("Ведомость"_cp)});
  return p;
}
// Reads the sections from an in-memory property reader. ShiftReport, built with departments, is
// expected to have an array as its last element; CurrentShiftReport, built without them, sends
// elements 0 to 8 and leaves element 9 to the row's default.
TShiftReportContext ShiftContext(bool withDepartments) {
  TShiftReportContext ctx;
  std::map<std::string, std::int32_t> ints = {{"Rep0_0", 2}, {"Rep4_0", 1}};
  TRepPropReader props;
  props.Exists = [ints](const std::string&, const std::string& k) { return ints.count(k) > 0; };
  props.Integer = [ints](const std::string&, const std::string& k, std::int32_t d) {
    auto it = ints.find(k);
    return it == ints.end() ? d : it->second;
  };
  props.String = [](const std::string&, const std::string&, const std::string& d) { return d; };
  ctx.Parts = GetShiftReportSections(props);
  ctx.CashRegister = Variant(3);
  // The literal is split before Cafe because C, a, f and e are hexadecimal digits: written
  // together, the escape \x03 would swallow the whole word. The _cp suffix still covers both
  // pieces.
  ctx.Departments = withDepartments ? "АЗС 1\x01\x02\x03Kiosk\x01\x02\x03"_cp "Cafe" : "C:\\KORU\\DEP\\Kiosk";
  ctx.Office = false;
  ctx.Pays = Pays();
  return ctx;
}
TStatementChoice Statement() {
  TStatementChoice s;
  s.Begin = kBeg;
  s.End = kEnd;
  s.Org = "ООО \"Ромашка\""_cp;
  s.Second = "А123ВС"_cp;
  s.ByDriver = true;
  s.DriversFirst = false;
  s.Pays = Pays();
  return s;
}
TShiftReportRequest Req(std::uint8_t func, Variant params) { return {func, std::move(params), std::string()}; }

// The chooser handlers are built twice, for a closed range and for the open shift, since the two
// can differ in element count, types or even builder. ReturnsReport, for example, sends nine
// elements closed and four open.
std::vector<TCase> Cases() {
  const TPayTypes payTypes = FivePayTypes();
  std::vector<TCase> t;
  for (const bool open : {false, true}) {
    const TShiftChoice c = open ? Open() : Closed();
    const std::string b = open ? " (Текущая)"_cp : " (Выбор)"_cp;
    // Shift-chooser handlers joined before.
    t.push_back({"ReturnsReport" + b, ReturnsReportRequest(c, Pays().Flags, 5, Variant(3), 1), bn::CreateVozvratReport,
                 open ? "a i i i" : "a i i t t i s i i"});
    // Wrapping leaves two elements, both arrays, where the plain request has nine or four. The
    // same builder is expected for this shape too.
    t.push_back({"ReturnsReport wrapped" + b,
                 {34, WrapReturnsParams(ReturnsReportRequest(c, Pays().Flags, 5, Variant(3), 1).Params, Pays().Codes, "OK"), ""},
                 bn::CreateVozvratReport, "a a"});
    t.push_back({"TerminalReturnsReport" + b, TerminalReturnsRequest(c), bn::CreateBackCardReport, "i t t s i"});
    t.push_back({"RestartsReport" + b, RestartsRequest(c), bn::CreateResetTrkReport, "b t t i i"});
    t.push_back({"MeterReport" + b, MeterRequest(c), bn::CreateMernikReport, "b i i"});
    t.push_back({"StatementShiftReport" + b, StatementShiftRequest(c, Pays(), payTypes),
                 bn::CreateVedPeriodReport, open ? "a a" : "t t s s s a s a"});
    // This shift-chooser handlers.
    t.push_back({"ShiftReport" + b, ShiftReportRequest(c, ShiftContext(true)), bn::CreateShiftReport,
                 open ? "sb sb a i i s B a i a" : "i i a i i s B a i a"});
    t.push_back({"BankBonus" + b, BankBonusRequest(c, ShiftContext(false)), bn::CreateBankBonusReport,
                 open ? "sb sb t t a i i s B i" : "i i t t a i i s B i"});
    t.push_back({"BonusReport" + b, BonusReportRequest(c, TBonusOptions{true, false, true, false, Pays()}, Variant(15)),
                 bn::CreateBonusReport, "i a B i B B B a"});
    t.push_back({"CashFlowReport" + b, CashFlowRequest(c, kBeg, kNow), bn::CreateMoneyMoveReport, "b i i t t"});
    // The sample operation lies at 46000.35, inside the period from 46000.25 to 46001.75, and its
    // last field is 1 or 0 in step with the receipts flag.
    for (const bool receipts : {true, false})
      t.push_back({std::string(receipts ? "FuelReceiptShift" : "FuelPumpOutShift") + b,
                   FuelShiftRequest(receipts, open, FuelShiftOpRange({{7, kBeg + 0.1, receipts ? 1 : 0}}, kBeg, kEnd, receipts)),
                   bn::CreatePrxReport, open ? "sb sb" : "i i"});
    // Open and closed shifts go through different request functions to different builders, so the
    // flag chooses the request, the builder and the types together.
    t.push_back({"CounterpartyShiftReport" + b,
                 open ? CurrentShiftCounterpartyRequest(Statement()) : CounterpartyShiftRequest(c, "Петров"_cp, Statement()),
                 open ? bn::CreateCurrentShiftVedAgentReport : bn::CreateVedAgentReport,
                 open ? "s a B B B a" : "t t s s s s a B B B a"});
    t.push_back({"TrkHistory" + b, TrkHistoryRequest("3", c, true, kNow, false), bn::CreateTrkHistoryReport,
                 "s sb t t B B B"});
    // Coupons, cards, pay subtypes.
    t.push_back({"CouponFuelling" + b, CouponFuellingRequest(c, Pays()), bn::CreateCouponReport, "t t a a"});
    // Every menu row with a shift chooser (ReportRecords.h): its record's
    // builder, the elements its list names (the sub-number one byte, the
    // shifts 32-bit).
    for (const TReportMenuRow& row : ReportMenuRows()) {
      if (!row.Chooser.Used) continue;
      std::string types;
      // The expected types are derived from the row itself, not from a literal: a sub-number
      // followed by two shifts gives "b i i".
      for (const rq::records::TShiftElement e : row.Chooser.Elements)
        types += std::string(types.empty() ? "" : " ") + (e == rq::records::TShiftElement::Sub ? "b" : "i");
      t.push_back({HandlerName(row.Handler) + b, ShiftRangeReportRequest(row.Chooser.Sub, c),
                   RecordBuilder(row.Chooser.Sub), types});
    }
    // Both kinds share one builder and one shape. The open shift sends four bytes where closed
    // shifts send two integers and two dates.
    for (const int kind : {kCardReport, kTruckerReport}) {
      TCardOptions o;
      o.Kind = kind;
      o.Pays = Pays();
      o.Mask = CardMask("*1234");
      o.BuyerStatus = kind == kTruckerReport ? 2 : -1;
      t.push_back({std::string(kind == kCardReport ? "CardReport" : "TruckerReport") + b, CardReportRequest(c, o),
                   bn::CreateCardReport, open ? "b b b b a s B a i s" : "i i t t a s B a i s"});
    }
    t.push_back({"SubVidOplReport" + b, SubVidOplRequest(c, Pays()), bn::CreateSubVidOplReport,
                 open ? "b b b b a a" : "i i t t a a"});
  }
  // The open shift's own handlers (no chooser).
  t.push_back({"CurrentShiftReport", CurrentShiftReportRequest(ShiftContext(false)), bn::CreateShiftReport,
               "sb sb a i i s B a i", {9}});
  t.push_back({"CurrentShiftContracts", CurrentShiftContractsRequest(Pays()), bn::CreateCurrentShiftBNEReport, "b a a"});
  t.push_back({"ContractsShiftReport (Выбор)"_cp, ContractsShiftRequest(Closed(), Pays()), bn::CreateBNEReport,
               "t t s s a a"});
  // The empty builder name marks a request that is expected to resolve without a builder; its
  // single element is the sub-number.
  t.push_back({"ReturnsProbe", Req(34 + 1, ReturnsProbeParams()), "", "b"});
  // Fuel journals over operations.
  t.push_back({"FuelReceiptJournal", FuelJournalRequest(kReceiptJournal, 3, 9), bn::CreatePrxReport, "i i"});
  t.push_back({"FuelPumpOutJournal", FuelJournalRequest(kPumpOutJournal, 3, 9), bn::CreatePrxReport, "i i"});
  t.push_back({"FuelTransferJournal", FuelJournalRequest(kTransferJournal, 3, 9), bn::CreatePrxReport, "b i i"});
  // Period statements, kinds 0 to 4.
  const char* const kinds[] = {"StatementPeriod", "CounterpartyPeriod", "CarPeriod", "DriverPeriod", "LimitDetail"};
  const std::string_view builders[] = {bn::CreateVedPeriodReport, bn::CreateVedAgentReport, bn::CreateVedMobilReport,
                                       bn::CreateVedMobilReport, bn::CreateLimitDetailReport};
  // Read in step with kinds and builders by the kind number k, so a new kind needs an entry in all
  // three arrays and a higher loop bound. Kinds 2 and 3 share a builder and a shape.
  const char* const types[] = {"t t a a", "t t s B B B a a", "t t s s a a", "t t s s a a", "b s t t"};
  for (int k = 0; k <= 4; ++k)
    t.push_back({kinds[k], PeriodStatementRequest(k, Statement(), payTypes), builders[k], types[k]});
  // Direct and form handlers.
  // What the dialog-free handler sends.
  t.push_back({"LimitBalancesReport", Req(35, LimitBalancesParams()), bn::CreateLimitBalanceReport, "b"});
  t.push_back({"PriceHistoryReport", PriceHistoryRequest(kBeg, kEnd), bn::CreateGSMRepriceReport, "b t t"});
  t.push_back({"LoginHistory", LoginHistoryRequest(kBeg, kEnd, false), bn::CreateLoginHistoryReport, "b t t B"});
  t.push_back({"OfficeLoginHistory", LoginHistoryRequest(kBeg, kEnd, true), bn::CreateLoginHistoryReport, "b t t B"});
  TBanknotesParam banknotes;
  banknotes.SetPeriod(kBeg, kEnd);
  t.push_back({"BanknotesReport", Req(35, banknotes.RequestParams()), bn::CreateBanknoteReport, "b t t i i B B B B"});
  const TKeeperItem keeper{"Хранитель"_cp, 42};
  t.push_back({"KeeperMove", Req(35, KeeperMoveParams(&keeper, kBeg, kEnd)), bn::CreateKeeperMoveReport, "i i t t", {}, true});
  t.push_back({"DiscountCardList", Req(35, DiscountCardParams(1, true, "", true, {})), bn::CreateDscCardReport, "i i s s", {}, true});
  TTideRequest tide;
  tide.Begin = kBeg;
  tide.End = kEnd;
  tide.CardMasks = "%";
  tide.Stations = "%";
  tide.Emitters = "%";
  // Five fields are set above, yet nine elements are expected: the fields left alone still travel,
  // with their own defaults.
  t.push_back({"CardFuellingPeriod", Req(35, TideReportParams(tide)), bn::DoCreatePeriodTideReport, "i i t t s s i B s", {},
               true});
  // The dispenser journal's printed history: name and row only, the rest
  // is the history report's own defaults.
  t.push_back({"HiddenTrkItem print", Req(10, TrkHistoryReportParams("3", 5)), bn::CreateTrkHistoryReport, "s i",
               {2, 3, 4, 5, 6}});
  return t;
}

class RequestCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library's own registration: it refuses a builder whose parameters
    // differ from a row that names it.
    RegisterReportFamilies();
  }
};

// Takes each case through the dispatch table: the shape of the array, the row chosen, then the
// arguments against the elements they read. After an EXPECT failure the remaining cases still run;
// an ASSERT failure ends the whole test.
TEST_F(RequestCheck, EveryClientRequestReachesItsBuilderWithEveryArgumentOfItsType) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const Variant& p = c.Request.Params;
    ASSERT_TRUE(p.IsArray());
    // The count below is the high bound plus one, which is right just for arrays that start at 0:
    // the open ReturnsReport has high bound 3 and so four elements.
    ASSERT_EQ(VarArrayLowBound(p, 1), 0);
    const int count = VarArrayHighBound(p, 1) + 1;
    EXPECT_EQ(rq::ElemTypeLetters(p), c.Types);
    if (c.Request.Func == rq::kSubRequest) {
      ASSERT_GE(count, 1);
      EXPECT_EQ(rq::ElemTypeOf(p.Get({0})), c.IntSubNumber ? rq::TElemType::Int : rq::TElemType::Byte);
    }
    // Starts as true so that ResolveRequest has to clear it; a call that left it alone would fail
    // the next check.
    bool unknown = true;
    const TDispatchVariant* v = ResolveRequest(c.Request.Func, p, unknown);
    EXPECT_FALSE(unknown);
    if (c.Builder.empty()) {
      // Either no row or a row without a builder will do, and there are then no builder arguments
      // to check.
      EXPECT_TRUE(!v || v->Builder.empty());
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Builder, c.Builder);
    // The right builder name is not enough, because a fallback row could name it as well; the
    // count range shows that the row was meant for this shape.
    EXPECT_TRUE(count >= v->MinCount && count <= v->MaxCount)
        << count << " elements reach the row's fallback variant";
    const std::vector<std::string_view>& later = ReportsNotYetBuilt();
    EXPECT_TRUE(IsReportBuilderRegistered(c.Builder) || std::find(later.begin(), later.end(), c.Builder) != later.end())
        << c.Builder << " is neither registered nor a report not yet built";
    bool host = false;
    for (std::size_t i = 0; i < v->Args.size(); ++i) {
      const TArgSpec& a = v->Args[i];
      // Gathered before the skip below, since host arguments do not read elements and would
      // otherwise be missed.
      host = host || AsksHost(a.Kind);
      if (!ReadsElement(a.Kind)) continue;
      // A missing element passes when the row has a default and the case lists it. "HiddenTrkItem
      // print" sends elements 0 and 1 and lists 2 to 6; an omission that no case declares fails.
      if (a.Index >= count) {
        EXPECT_TRUE(a.HasDefault && c.MeantDefaults.count(a.Index))
            << "argument " << i + 1 << " reads missing element " << a.Index;
        continue;
      }
      // The other direction: an element listed as left to its default but sent means the case no
      // longer describes the request.
      EXPECT_FALSE(c.MeantDefaults.count(a.Index)) << "element " << a.Index << " is sent after all";
      const rq::TElemType e = rq::ElemTypeOf(p.Get({a.Index}));
      // The argument kind gives the parameter type, and that gives what it takes: a byte read as
      // an integer passes, a text read as an integer fails.
      EXPECT_TRUE(rq::ElementTakenAs(e, TakesOf(ParamTypeOf(a.Kind))))
          << "argument " << i + 1 << " from element " << a.Index << " (" << rq::ElemTypeLetter(e) << ")";
    }
    if (!host) {
      EXPECT_NO_THROW(MakeBuilderArgs(*v, p, TReportContext()));
    }
  }
}

// The vocabulary's own rules: what a parameter takes of each element type.
TEST_F(RequestCheck, ElementTypesAndWhatParametersTakeOfThem) {
  // One sample per element type in a single array; the floating-point 1.25 has no letter of its
  // own and gives "?".
  EXPECT_EQ(rq::ElemTypeLetters(VarArrayOf({rq::Byte(2), rq::ShortInt(-1), Variant(7), Variant::Date(1.5), Variant("x"),
                                            Variant(true), VarArrayOf({}), Variant(), Variant(1.25)})),
            "b sb i t s B a e ?");
  // Refusals are listed as well as acceptances: a byte passes as an integer or a date, while an
  // integer is refused for text and for Boolean.
  struct {
    rq::TElemType e;
    rq::TTakes takes;
    bool taken;
  } const rows[] = {
      {rq::TElemType::Byte, rq::TTakes::Int, true},   {rq::TElemType::ShortInt, rq::TTakes::Int, true},
      {rq::TElemType::Text, rq::TTakes::Int, false},  {rq::TElemType::Empty, rq::TTakes::Int, false},
      {rq::TElemType::Byte, rq::TTakes::Date, true},  {rq::TElemType::Text, rq::TTakes::Date, false},
      {rq::TElemType::Int, rq::TTakes::Text, false},  {rq::TElemType::Int, rq::TTakes::Bool, false},
      {rq::TElemType::Array, rq::TTakes::Any, true},  {rq::TElemType::Other, rq::TTakes::Date, false},
  };
  for (const auto& r : rows) EXPECT_EQ(rq::ElementTakenAs(r.e, r.takes), r.taken) << rq::ElemTypeLetter(r.e);
}

}  // namespace
}  // namespace koru
