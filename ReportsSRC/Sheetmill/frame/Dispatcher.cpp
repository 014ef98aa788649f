// TReportCreator::MakeReport: one report request turned into its text and
// HTML forms through the dispatch table: the row is resolved, the builder's
// arguments are made and the answer is formed. The registry of builders.
#include "ReportsSRC/Sheetmill/frame/Dispatcher.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "Library/ConfUtils.h"
#include "Library/ErrorTexts.h"
#include "Library/HostCallbacks.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Guards the map returned by Builders. It is held for lookups and changes but not while a builder
// runs: std::mutex cannot be locked twice by one thread, and a builder may itself reach
// FindBuilder through CallReportBuilder.
std::mutex g_buildersLock;
// The map is created at first use, so the order of static initialisation does not matter. The
// transparent std::less<> lets find take a string_view without making a string.
std::map<std::string, TReportBuilder, std::less<>>& Builders() {
  static std::map<std::string, TReportBuilder, std::less<>> b;
  return b;
}

// Returns a copy, so a report already running keeps its builder if the name is unregistered or
// replaced meanwhile. An unknown name gives an empty function, which callers must test before
// calling.
TReportBuilder FindBuilder(std::string_view name) {
  std::lock_guard<std::mutex> l(g_buildersLock);
  auto it = Builders().find(name);
  return it == Builders().end() ? TReportBuilder() : it->second;
}

// The open upper end of a variant's element count.
constexpr int N = INT_MAX;
using K = TArgKind;
using F = TAnswerForm;

// The short functions below make the argument descriptions used in the dispatch rows. The number
// is the element's index in the request, from zero. A form without a default reads the element
// directly; a form with one accepts a request too short to hold it. Id(3, -1), for example, gives
// -1 when there are only three elements.
TArgSpec I(int i) { return {K::Int, i, false, Variant()}; }
TArgSpec Id(int i, int d) { return {K::Int, i, true, Variant(d)}; }
TArgSpec D(int i) { return {K::Date, i, false, Variant()}; }
TArgSpec Dd(int i, double d) { return {K::Date, i, true, Variant(d)}; }
TArgSpec T(int i) { return {K::Text, i, false, Variant()}; }
TArgSpec Td(int i) { return {K::Text, i, true, Variant(std::string())}; }
TArgSpec B(int i) { return {K::Bool, i, false, Variant()}; }
TArgSpec Bd(int i, bool d) { return {K::Bool, i, true, Variant(d)}; }
// BdText and BdEmpty differ from Bd in the type of the default: an empty string and an empty
// variant. MakeArg applies AsBoolean to the default too, so the three are not interchangeable.
TArgSpec BdText(int i) { return {K::Bool, i, true, Variant(std::string())}; }
TArgSpec BdEmpty(int i) { return {K::Bool, i, true, Variant()}; }
TArgSpec V(int i) { return {K::AsIs, i, false, Variant()}; }
TArgSpec Vd(int i) { return {K::AsIs, i, true, Variant()}; }
// Constants keep their value in the Default field with HasDefault false. MakeArg returns that
// field directly and does not look at the request.
TArgSpec CI(int v) { return {K::ConstInt, 0, false, Variant(v)}; }
TArgSpec CB(bool v) { return {K::ConstBool, 0, false, Variant(v)}; }
TArgSpec CT(const std::string& v) { return {K::ConstText, 0, false, Variant(v)}; }
TArgSpec E() { return {K::Empty, 0, false, Variant()}; }
TArgSpec EA() { return {K::EmptyArray, 0, false, Variant()}; }
// For the host kinds the index field holds the id of a host value, not a position in the request.
TArgSpec HIT(int id) { return {K::HostIntText, id, false, Variant()}; }
TArgSpec HI(int id) { return {K::HostInt, id, false, Variant()}; }
TArgSpec HT(int id) { return {K::HostText, id, false, Variant()}; }
TArgSpec HD(int id) { return {K::HostDate, id, false, Variant()}; }
TArgSpec NOW() { return {K::Now, 0, false, Variant()}; }
TArgSpec NOW1() { return {K::NowPlusDay, 0, false, Variant()}; }
TArgSpec F0(int i) { return {K::FirstOfArray, i, false, Variant()}; }
TArgSpec WP() { return {K::WholeParams, 0, false, Variant()}; }
TArgSpec XL() { return {K::ExcelAvailable, 0, false, Variant()}; }

// Both ends of the range are inclusive: Var(4, 4, ...) matches exactly four elements.
TDispatchVariant Var(int lo, int hi, std::string_view builder, std::vector<TArgSpec> args, F form = F::TextResult) {
  TDispatchVariant v;
  v.MinCount = lo;
  v.MaxCount = hi;
  v.Builder = std::string(builder);
  v.Args = std::move(args);
  v.Answer = form;
  return v;
}
TDispatchVariant All(std::string_view builder, std::vector<TArgSpec> args, F form = F::TextResult) {
  return Var(0, N, builder, std::move(args), form);
}
// No count range is set here. As the only variant of its row it is found for any count, because
// ResolveVariant falls back to the last variant.
TDispatchVariant Fixed(const std::string& text) {
  TDispatchVariant v;
  v.Answer = F::FixedText;
  v.FixedText = text;
  return v;
}
// FormAnswer reports success for such a variant but leaves the text and the HTML form as they
// were.
TDispatchVariant NoneRuns(int lo = 0, int hi = N) { return Var(lo, hi, {}, {}, F::NoBuilder); }

// The shift report's arguments after the shift range (2, 3, 4).
std::vector<TArgSpec> ShiftRest(TArgSpec a, TArgSpec b) {
  // Ten arguments, of which only the first two vary between rows. Their number and types must fit
  // the builder's parameters, or RegisterReportBuilder refuses a typed builder.
  return std::vector<TArgSpec>{a, b, EA(), CI(-1), CI(0), CT(""), CB(false), E(), CI(0), E()};
}
// The car and driver statements (13, 53).
std::vector<TDispatchVariant> Mobil(bool byDriver) {
  // The three variants give the same seven arguments in one order, so a single builder serves
  // them. Elements 4 and 5 are optional: with five elements the sixth argument is element 4 and
  // the seventh is empty. The texts at 2 and 3 go before the dates at 0 and 1, so the builder's
  // order is not the request's.
  return std::vector<TDispatchVariant>{
      Var(4, 4, bn::CreateVedMobilReport, {T(2), T(3), D(0), D(1), CB(byDriver), E(), E()}),
      Var(5, 5, bn::CreateVedMobilReport, {T(2), T(3), D(0), D(1), CB(byDriver), V(4), E()}),
      Var(6, N, bn::CreateVedMobilReport, {T(2), T(3), D(0), D(1), CB(byDriver), V(4), V(5)})};
}

// A row a record of ReportRecords.h, in the records' order: the numbered
// reports, then the sub-requests of 35.
#define KORU_ROW_Run(builder, form, ...) 1, {All(bn::builder, {__VA_ARGS__}, F::form)}
// The answer macros expand to a flag, 1 for a row or 0 for none, followed by the list of variants.
// KORU_ROW_PICK reads the flag.
#define KORU_ROW_Also KORU_ROW_Run
#define KORU_ROW_Fixed(text) 1, {Fixed(text)}
#define KORU_ROW_Rows(...) 1, {__VA_ARGS__}
// The expression is already a vector of variants, such as the result of Mobil, so it gets no
// braces of its own.
#define KORU_ROW_List(expression) 1, expression
#define KORU_ROW_NoRow 0, {}
// The handler is dropped here; the wrapped answer alone decides whether the record has a row.
#define KORU_ROW_BeforeFrame(handler, answer) KORU_ROW_##answer
#define KORU_ROW_PICK_1(number, sub, ...) {number, sub, __VA_ARGS__},
#define KORU_ROW_PICK_0(number, sub, ...)
#define KORU_ROW_PICK(number, sub, has, ...) KORU_ROW_PICK_##has(number, sub, __VA_ARGS__)
// This extra step is needed because the answer expands to text with commas. Passing it on through
// __VA_ARGS__ splits it again, so that KORU_ROW_PICK gets the flag as a separate argument it can
// paste into a name. Fixed(text) under number n thus becomes 1, {Fixed(text)} and then the row {n,
// -1, {Fixed(text)}}.
#define KORU_ROW_EXPAND(number, sub, ...) KORU_ROW_PICK(number, sub, __VA_ARGS__)
// Numbered rows carry -1 as their sub-number, the value FindDispatchRow compares with for numbers
// other than 35.
#define KORU_NUMBERED_ROW(number, Name, answer, title, ...) KORU_ROW_EXPAND(number, -1, KORU_ROW_##answer)
#define KORU_SUB_ROW(sub, Name, answer, title, ...) KORU_ROW_EXPAND(35, sub, KORU_ROW_##answer)
std::vector<TDispatchRow> MakeTable() {
  std::vector<TDispatchRow> t = {KORU_NUMBERED_REPORTS(KORU_NUMBERED_ROW) KORU_SUB_REPORTS(KORU_SUB_ROW)};
  return t;
}
#undef KORU_SUB_ROW
#undef KORU_NUMBERED_ROW
#undef KORU_ROW_EXPAND
#undef KORU_ROW_PICK
#undef KORU_ROW_PICK_0
#undef KORU_ROW_PICK_1
#undef KORU_ROW_NoRow
#undef KORU_ROW_BeforeFrame
#undef KORU_ROW_List
#undef KORU_ROW_Rows
#undef KORU_ROW_Fixed
#undef KORU_ROW_Also
#undef KORU_ROW_Run

// Returns the raw element; the conversion is left to MakeArg. The default covers a missing element
// only, so a present value of the wrong type still goes on to the conversion.
Variant Element(const Variant& p, const TArgSpec& a) {
  if (a.HasDefault) {
    Variant v;
    SafeGetVariantParam(p, a.Index, a.Default, v);
    return v;
  }
  return p.Get({a.Index});
}

// A host value a row passes on: the open shift's values as the request read
// them when it started, any other value asked now.
Variant HostArg(const TReportContext& request, std::int32_t id) {
  const TRequestShift& shift = request.Shift();
  switch (id) {
    case HostValue::ShiftNumber: return Variant(shift.Number());
    case HostValue::ShiftBegin: return Variant::Date(shift.Begin());
    case HostValue::ShiftOperator: return Variant(shift.Operator(1));
    case HostValue::ShiftOperator2: return Variant(shift.Operator(2));
    case HostValue::ShiftOperator3: return Variant(shift.Operator(3));
    default: return AskHost(id);
  }
}

// Makes one builder argument. The typed kinds are converted here, so a builder gets the variant
// type its parameter expects, whatever type the client sent. The result types must stay in step
// with ParamTypeOf, which registration relies on.
Variant MakeArg(const TReportContext& request, const Variant& p, const TArgSpec& a) {
  switch (a.Kind) {
    case K::Int: return Variant(Element(p, a).AsInteger());
    case K::Date: return Variant::Date(Element(p, a).AsDateTime());
    case K::Text: return Variant(Element(p, a).AsString());
    case K::Bool: return Variant(Element(p, a).AsBoolean());
    case K::AsIs: return Element(p, a);
    case K::ConstInt:
    case K::ConstBool:
    case K::ConstText: return a.Default;
    case K::Empty: return Variant();
    // A high bound below the low one makes an array without elements, which differs from the empty
    // variant of K::Empty: IsArray holds for it and its element count is 0.
    case K::EmptyArray: return VarArrayCreate({0, -1}, varVariant);
    case K::HostIntText: return Variant(IntToStr(HostArg(request, a.Index).AsInteger()));
    case K::HostInt: return Variant(HostArg(request, a.Index).AsInteger());
    case K::HostText: return Variant(HostArg(request, a.Index).AsString());
    case K::HostDate: return Variant::Date(HostArg(request, a.Index).AsDateTime());
    case K::Now: return Variant::Date(koru::Now());
    // Dates count in days, so adding 1.0 gives the same time tomorrow.
    case K::NowPlusDay: return Variant::Date(koru::Now() + 1.0);
    // The element must itself be an array with something at index 0; no default is applied.
    case K::FirstOfArray: return p.Get({a.Index}).Get({0});
    case K::WholeParams: return p;
    case K::ExcelAvailable: return Variant(ExcelInstalled());
  }
  return Variant();
}

// The steady clock does not jump when the system time is set, so a difference of two readings is a
// true duration.
std::int64_t TickMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Request arrays start at zero, so bounds 0..4 mean five elements. Parameters that are no array
// count as none.
int ElementCount(const Variant& p) { return p.IsArray() ? VarArrayHighBound(p, 1) + 1 : 0; }

std::string RowName(const TDispatchRow& r) {
  return std::to_string(r.Number) + (r.Sub >= 0 ? "/" + std::to_string(r.Sub) : std::string());
}

}  // namespace

// Has three outcomes. A variant means there is an answer to form. A null with unknown set makes
// MakeReport return false. A null without it, for an unlisted sub-number of 35 or a row without
// variants, makes MakeReport succeed with the text untouched.
const TDispatchVariant* ResolveRequest(int number, const Variant& p, bool& unknown) {
  unknown = false;
  const TDispatchRow* row = FindDispatchRow(number, -1);
  // The sub-number is looked up only if 35 has a row of its own. AsInteger takes any integer type
  // here, the client's one-byte numbers included.
  if (row && number == 35) row = FindDispatchRow(35, p.Get({0}).AsInteger());
  if (!row) {
    unknown = number != 35;
    return nullptr;
  }
  if (row->Variants.empty()) return nullptr;
  // The variant lives in the static dispatch table, so the pointer stays valid after the return.
  return &ResolveVariant(*row, ElementCount(p));
}

namespace {

// Puts the variant's answer into text and html (the creator's HTML form);
// false when its builder is not built into this library.
bool FormAnswer(TReportCreator& creator, std::string& html, const TDispatchVariant& v, const Variant& p,
                const std::string& title, std::string& text) {
  // These forms need no builder and must be answered before the lookup, which would fail on their
  // names. HtmlRequest copies out the page that html holds at this moment.
  switch (v.Answer) {
    case F::FixedText: text = v.FixedText; return true;
    case F::NoBuilder: return true;
    case F::HtmlRequest: text = html; return true;
    default: break;
  }
  const TReportBuilder builder = FindBuilder(v.Builder);
  // Tested before the arguments are made, so a missing builder costs no questions to the host.
  if (!builder) return false;
  const std::vector<Variant> args = MakeBuilderArgs(v, p, creator.Context());
  const std::string htmlOnly = "\"" + title + "\"" + " доступен только в HTML-версии"_cp;
  switch (v.Answer) {
    case F::TextResult: text = builder(creator, args); break;
    // In the HTML-only forms the builder's result goes to html, and the text becomes a notice
    // naming the report. If the builder raises, MakeReport replaces both.
    case F::HtmlOnly:
      text = htmlOnly;
      html = builder(creator, args);
      break;
    case F::HtmlOnlyReport:
      text = "Отчет "_cp + htmlOnly;
      html = builder(creator, args);
      break;
    case F::HtmlOnlyFixed:
      text = "Доступен только в HTML-версии"_cp;
      html = builder(creator, args);
      break;
    // The caller's text stays as it came in; only the page is new.
    case F::HtmlKeepText: html = builder(creator, args); break;
    default: KORU_ASSERT(!"an answer form without a builder");
  }
  return true;
}

}  // namespace

// Runs a builder by name from inside another report. The arguments do not pass through the
// dispatch table, so the caller must give them in the builder's order and types. A missing builder
// raises here, whereas FormAnswer returns false.
std::string CallReportBuilder(std::string_view name, TReportCreator& creator, const std::vector<Variant>& args) {
  const TReportBuilder builder = FindBuilder(name);
  if (!builder) throw EReportFrameError("Отчет не встроен в эту версию: "_cp + std::string(name));
  return builder(creator, args);
}

// Marks the builder as untyped, so registration checks only its name and not its parameters.
TBoundBuilder BindUntyped(TReportBuilder fn) {
  TBoundBuilder b;
  b.Typed = false;
  b.Call = std::move(fn);
  return b;
}

// Compares the builder with each dispatch variant that names it before storing anything, so a
// refused builder leaves the registry as it was. A mismatch thus shows at registration and not
// when somebody asks for the report.
void RegisterReportBuilder(std::string_view name, TBoundBuilder builder) {
  KORU_ASSERT(builder.Call);
  const std::string who = "RegisterReportBuilder(" + std::string(name) + "): ";
  bool named = false;
  for (const TDispatchRow& r : DispatchTable())
    for (const TDispatchVariant& v : r.Variants) {
      if (v.Builder != name) continue;
      named = true;
      if (!builder.Typed) continue;
      if (v.Args.size() != builder.Params.size())
        throw EReportFrameError(who + "the builder takes " + std::to_string(builder.Params.size()) +
                                " arguments, report " + RowName(r) + " gives " + std::to_string(v.Args.size()));
      for (std::size_t i = 0; i < v.Args.size(); ++i) {
        const TParamType t = builder.Params[i];
        // A parameter of type Any takes every argument kind, but not the other way round: an Int
        // parameter accepts CI(0) and refuses V(4), whose type is known only when the request
        // arrives.
        if (t != TParamType::Any && t != ParamTypeOf(v.Args[i].Kind))
          throw EReportFrameError(who + "parameter " + std::to_string(i + 1) + " does not take argument " +
                                  std::to_string(i + 1) + " of report " + RowName(r));
      }
    }
  // A name found in no row is accepted only if it is listed as embedded; otherwise no request
  // could reach the builder.
  if (!named && !IsEmbeddedReportName(name)) throw EReportFrameError(who + "no dispatch row names the builder");
  std::lock_guard<std::mutex> l(g_buildersLock);
  // Registering a name again replaces the earlier builder.
  Builders()[std::string(name)] = std::move(builder.Call);
}

void UnregisterReportBuilder(std::string_view name) {
  std::lock_guard<std::mutex> l(g_buildersLock);
  if (auto it = Builders().find(name); it != Builders().end()) Builders().erase(it);
}

bool IsReportBuilderRegistered(std::string_view name) { return static_cast<bool>(FindBuilder(name)); }

std::vector<std::string> RegisteredReportBuilders() {
  std::lock_guard<std::mutex> l(g_buildersLock);
  std::vector<std::string> names;
  for (const auto& b : Builders()) names.push_back(b.first);
  return names;
}

// Compares three sets of names: those in the dispatch table, those registered and those listed as
// not yet built. A table name should be in exactly one of the other two. Sets remove repeats,
// since a builder may serve several rows, and put the messages in name order. An empty result
// means the three agree.
std::vector<std::string> BuilderCoverageProblems(const std::vector<std::string>& registered,
                                                 const std::vector<std::string_view>& notYetBuilt) {
  std::set<std::string, std::less<>> table;
  for (const TDispatchRow& r : DispatchTable())
    for (const TDispatchVariant& v : r.Variants)
      if (!v.Builder.empty()) table.insert(v.Builder);
  const std::set<std::string, std::less<>> reg(registered.begin(), registered.end());
  const std::set<std::string, std::less<>> later(notYetBuilt.begin(), notYetBuilt.end());
  std::vector<std::string> problems;
  for (const std::string& n : table)
    if (!reg.count(n) && !later.count(n))
      problems.push_back(n + ": named by the dispatch table, neither registered nor listed as not yet built");
  for (const std::string& n : later) {
    if (reg.count(n)) problems.push_back(n + ": registered and still listed as not yet built");
    if (!table.count(n)) problems.push_back(n + ": listed as not yet built, named by no dispatch row");
  }
  // Embedded reports are excepted because they are registered without a dispatch row.
  for (const std::string& n : reg)
    if (!table.count(n) && !IsEmbeddedReportName(n)) problems.push_back(n + ": registered, named by no dispatch row");
  return problems;
}

const std::vector<TDispatchRow>& DispatchTable() {
  static const std::vector<TDispatchRow> t = MakeTable();
  return t;
}

const std::string& HtmlNotMadeText() {
  static const std::string text = "HTML-отчет не сформирован!"_cp;
  return text;
}

// The sub-number counts only for 35; for other numbers it is ignored and the row with -1 is
// sought. The first match wins, so a second row with the same numbers would not be reached.
const TDispatchRow* FindDispatchRow(int number, int sub) {
  for (const TDispatchRow& r : DispatchTable())
    if (r.Number == number && r.Sub == (number == 35 ? sub : -1)) return &r;
  return nullptr;
}

// The first variant whose range holds the count wins, so overlapping ranges depend on their order.
// When none fits, the last one is used: for the ranges 4..4, 5..5 and 6..N, five elements take the
// second variant and three take the last.
const TDispatchVariant& ResolveVariant(const TDispatchRow& row, int count) {
  KORU_ASSERT(!row.Variants.empty());
  for (const TDispatchVariant& c : row.Variants)
    if (count >= c.MinCount && count <= c.MaxCount) return c;
  return row.Variants.back();
}

// The results stand in the order of the variant's Args, which is the builder's parameter order. An
// element that cannot be read or converted raises before the builder has run.
std::vector<Variant> MakeBuilderArgs(const TDispatchVariant& v, const Variant& params, const TReportContext& request) {
  std::vector<Variant> args;
  args.reserve(v.Args.size());
  for (const TArgSpec& a : v.Args) args.push_back(MakeArg(request, params, a));
  return args;
}

// Groups the argument kinds by the type MakeArg produces for them. HostIntText counts as text
// because the number is already turned into a string. A new kind has to be added to both
// functions, or the check at registration would accept or refuse the wrong builders.
TParamType ParamTypeOf(TArgKind kind) {
  switch (kind) {
    case K::Int:
    case K::ConstInt:
    case K::HostInt: return TParamType::Int;
    case K::Date:
    case K::HostDate:
    case K::Now:
    case K::NowPlusDay: return TParamType::Date;
    case K::Text:
    case K::ConstText:
    case K::HostText:
    case K::HostIntText: return TParamType::Text;
    case K::Bool:
    case K::ConstBool:
    case K::ExcelAvailable: return TParamType::Bool;
    case K::AsIs:
    case K::Empty:
    case K::EmptyArray:
    case K::FirstOfArray:
    case K::WholeParams: return TParamType::Any;
  }
  return TParamType::Any;
}

namespace {
// Element 0 of P when it holds a one-byte integer (signed or not), else def.
int SubNumberOfByte(const Variant& p, int def) {
  if (!p.IsArray() || VarArrayHighBound(p, 1) < 0) return def;
  const Variant v = p.Get({0});
  const TVarType t = v.Deref().VType() & varTypeMask;
  // Other types give def, so this complements SafeGetIntegerParam, which takes the wider integers.
  return t == varByte || t == varShortInt ? v.Deref().AsInteger() : def;
}
}  // namespace

bool TReportCreator::MakeReport(char reportNo, Variant p, std::string& text) {
  // A char may be signed: without the cast, number 200 would arrive as -56 and match no row.
  const int number = static_cast<unsigned char>(reportNo);
  const std::int64_t start = TickMs();
  context_.ClearFailures();
  bool newCall = false;
  // A new call names its own data mode: it is this request's, whatever
  // another request sets meanwhile, and the one later old calls keep.
  std::optional<bool> ownMode;
  // A new call wraps the request: element 2 holds the real parameters and element 3 the data mode.
  // Everything below works on the inner parameters.
  if (IsNewCallRequest(p)) {
    newCall = true;
    const std::int32_t mode = p.Get({3}).AsInteger();
    SetStickyAltDataModeFromCode(mode);
    // Code 0 turns the alternative mode on, and other codes turn it off.
    ownMode = mode == 0;
    // The inner value is held separately before p, which contains it, is overwritten.
    Variant inner = p.Get({2});
    p = inner;
  }
  // Request 55 leaves html_ alone, so the page made by an earlier report stays available to it.
  // For other numbers the "not made" text stands until a builder replaces it.
  if (number != 55) {
    if (FrameHooks().UpdateVidOpl) FrameHooks().UpdateVidOpl();
    html_ = HtmlNotMadeText();
  }
  // The request's own copy of the engine values, kept in its context (and in
  // force on this thread until the request ends), so that concurrent
  // requests keep theirs; the library's defaults are only read.
  TJetSettings settings = GlobalJetSettings();
  // The data mode comes from the first source that has one: this new call, then the host if no
  // mode has been set before, then the mode kept from earlier calls.
  if (ownMode) {
    settings.AltDataMode = *ownMode;
  } else if (!AltDataModeSet()) {
    bool alt = false;
    try {
      Variant v = AskHost(HostValue::AltDataMode);
      // A host value of 0 means the alternative mode, while null or any other number means the
      // normal one. If asking fails, the fallback value is tried, and if that fails too the mode
      // is off.
      alt = !v.IsNull() && v.AsDouble() == 0;
    } catch (...) {
      try {
        alt = AskHost(HostValue::AltDataFallback).AsBoolean();
      } catch (...) {
        alt = false;
      }
    }
    settings.AltDataMode = alt;
  } else {
    settings.AltDataMode = StickyAltDataMode();
  }
  // The limits are read before the LoadReportSettings hook runs, so that the hook can override
  // them.
  settings.MaxReportSize = ConfReadInteger(CnfFileName("Reports"), "Reports", "MaxSize", 30);
  settings.MaxReportRows = ConfReadInteger(CnfFileName("Reports"), "Reports", "MaxRows", 30000);
  if (number != 55 && FrameHooks().LoadReportSettings) FrameHooks().LoadReportSettings(settings);
  // The station's own settings file reaches the standard report variables.
  settings.StationCnfFile = CnfFile();
  // Must come before the builder runs, because it works with the settings held in the context.
  context_.SetSettings(settings);

  bool result = true;
  std::string title;
  try {
    int sub = 0;
    if (number == 35) {
      // The sub-number found here serves the title only; ResolveRequest reads it again to choose
      // the row. -1 marks a value that was missing or not a wide integer.
      sub = SafeGetIntegerParam(p, 0, -1);
      // The report client sends the sub-number as a one-byte integer; the
      // report is found by it, and so is its title.
      if (sub == -1) sub = SubNumberOfByte(p, -1);
    } else
      (void)VarArrayHighBound(p, 1);
    title = GetReportRecord(static_cast<std::uint8_t>(number), sub).Title;
    if (number == 55) title = "Запрос HTML-версии"_cp;

    bool unknown = false;
    // A null without the unknown flag skips FormAnswer and leaves result true.
    const TDispatchVariant* v = ResolveRequest(number, p, unknown);
    if (unknown)
      result = false;
    else if (v)
      result = FormAnswer(*this, html_, *v, p, title, text);
  } catch (const std::exception& e) {
    const std::string msg = e.what();
    // The log keeps the whole text; the caller gets it without the SQL of a
    // failing statement and without file paths (the database's among them).
    ReportsLog(2, Format("Ошибка формирования отчета \"%s\" №%d: %s"_cp, {title, number, msg}));
    // An error counts as an answered request: the caller gets the message as the report's text and
    // true as the result. False is kept for an unknown report or a builder that is not there.
    text = Format("Ошибка при формировании отчета \"%s\": %s"_cp, {title, ClientErrorText(msg, TPathsShown::FileNames)});
    // The message may carry database or request text: the page shows it as text.
    html_ = HtmlEscape(text);
    return true;
  }
  // The text is copied first because the same string is both an input and the output of the join.
  if (newCall) JoinReportAnswer(std::string(text), html_, text);
  const std::int64_t elapsed = TickMs() - start;
  if (result)
    ReportsLog(1, Format("Отчет \"%s\" (%d) сформирован за %d мс"_cp, {title, number, static_cast<int>(elapsed)}));
  else
    ReportsLog(1, Format("Отчет \"%s\" (%d) НЕ сформирован!"_cp, {title, number}));
  return result;
}

}  // namespace koru
