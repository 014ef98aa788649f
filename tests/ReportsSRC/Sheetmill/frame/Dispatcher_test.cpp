// The dispatcher: every report number and sub-request row with its converted
// and defaulted arguments, the answer forms, the error answers and log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "FrameTestSupport.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"
#include "support/TestEnv.h"
#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/ReportRecords.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

using namespace koru;
using namespace frametest;

namespace {

// Builds a request's parameter array, numbered from 0 in the order given. Calls nest: an inner P
// becomes one array element of the outer one.
Variant P(std::vector<Variant> v) { return VarArrayOf(v); }
Variant In(int v) { return Variant(v); }
// A value typed as a date. The expected lists use it where the requests send a plain double, so
// the tables show the conversion the dispatcher makes.
Variant Dt(double v) { return Variant::Date(v); }
Variant Tx(const std::string& v) { return Variant(v); }
Variant Bo(bool v) { return Variant(v); }
// An empty variant, expected where a request leaves out an optional array or value. It is not the
// same as EmptyArr, which is an array that has no elements.
Variant Em() { return Variant(); }
// Bounds from 0 to -1 make an array of zero elements. The shift report rows expect this, and not
// an empty variant, when the request names no list.
Variant EmptyArr() { return VarArrayCreate({0, -1}, varVariant); }
// An array whose elements are numbered from 1.
Variant From1(const std::vector<Variant>& v) {
  // The bounds run from 1 to the size, so From1({2, 3}) holds 2 at index 1 and 3 at index 2, and
  // reading index 0 is out of bounds.
  Variant a = VarArrayCreate({1, static_cast<int>(v.size())}, varVariant);
  for (std::size_t i = 0; i < v.size(); ++i) a.Put({static_cast<int>(i) + 1}, v[i]);
  return a;
}

// The time the replaced clock returns, as a day number with a fraction: .5 is noon. The shift
// begins at .25, 06:00 on the day before. Reports 16 and 47 are expected to cover kShiftBegin to
// kNow, while report 22 ends a day later, at 46001.5.
const double kNow = 46000.5;
const double kShiftBegin = 45999.25;

// Runs requests through a real TReportCreator with its surroundings replaced. Recorders stand
// where the report builders would, note their name and arguments in Calls() and return "R:" plus
// the name; host values come from HostMap() and log output lands in LogLines(). These stores, the
// clock, the hooks and the alternative data mode are shared by the tests, so SetUp fills or clears
// them and TearDown undoes what could reach later tests.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed clock lets arguments that default to the current time be compared exactly.
    SetNowFunction([] { return kNow; });
    InstallHooks(false);
    HostMap().clear();
    // Host values that stand in for arguments a request does not carry. This 77 is expected as the
    // text "77" by report 16 and as a number by report 22, and {2, 0} gives the operator name in
    // both.
    HostMap()[{0, 0}] = Variant(77);
    HostMap()[{1, 0}] = Variant::Date(kShiftBegin);
    HostMap()[{2, 0}] = Variant("Петров"_cp);
    HostMap()[{5, 0}] = Variant("C:\\KORU\\DB\\");
    HostMap()[{46, 0}] = Variant(3);
    // With value 56 at 1 the alternative data mode is off, so the tests start from the plain mode
    // unless they change this entry.
    HostMap()[{56, 0}] = Variant(1);
    // The mode set by a new call or by code stays in force for later requests, so it is reset both
    // before and after a test. Otherwise the result would depend on the order in which tests run.
    ResetAltDataModeForTests();
    Calls().clear();
    LogLines().clear();
    // Comes before the test body, so a test that needs its own builder registers it over the
    // recorder.
    RegisterRecorders();
  }
  void TearDown() override {
    // Some tests register builders and hooks whose lambdas refer to locals of the test body. Those
    // locals are gone by now, so the lambdas must be removed before another test can call them.
    UnregisterAll();
    SetNowFunction(nullptr);
    FrameHooks() = TFrameHooks();
    ResetAltDataModeForTests();
  }
  // Being a member, it exists before SetUp runs and is released after TearDown, so the directory
  // is there for the whole test. RequestValuesAltModeAndLimits writes its settings file under it.
  test::ScopedKoruRoot root_;
};

// One request with the builder call and the answer expected for it.
struct Row {
  int No;
  // The request's parameter array. For report 35 its first element is the sub-number, and the
  // builder's arguments are taken from the elements after it.
  Variant Params;
  const char* Builder;  // nullptr: no builder runs
  // The full argument list the builder must receive, defaults included, in the builder's own
  // order, which often differs from the request's.
  std::vector<Variant> Args;
  // Says where the result goes. Text: into the caller's text, with Html() saying that no HTML was
  // made. Html, HtmlReport and HtmlFixed: into Html(), while the text gets a notice that differs
  // between the three. Keep: into Html(), with the caller's text left alone. Fixed: no builder
  // runs and the text is FixedText. Unchanged: no builder runs and neither form is set.
  enum Form { Text, Html, HtmlReport, HtmlFixed, Keep, Fixed, Unchanged } Answer;
  // Read for the Fixed form alone; the default lets the other rows leave it out.
  std::string FixedText = {};
};

}  // namespace

// Table test of the argument mapping. A request is often listed several times with a growing
// number of elements, so the rows show which default fills a missing tail and which element
// replaces it. Rows marked Unchanged also cover arrays that are too short: report 9 needs six
// elements and report 19 needs four, and with fewer they return without calling a builder.
TEST_F(Dispatch, EveryRowGetsItsArguments) {
  // Two arrays with different contents, so that passing one in the other's place fails the
  // comparison.
  const Variant flags = P({In(1), In(0)}), list = P({In(3), In(5)});
  const std::string e;
  // The same instants in two forms: D1 and D2 are dates, as the builders must receive them, and d
  // below makes the plain numbers that the requests carry.
  const Variant D1 = Dt(45000), D2 = Dt(45001.5);
  auto d = [](double v) { return Variant(v); };
  // Examples of the mapping. Report 4 with 5 and "7" calls CreateShiftReport with 5 and 7, the
  // text converted to a number; report 2 with 5 alone passes 5 twice, and report 3 passes -1
  // twice. Report 14 with 12 as its third element passes it as the text "12" in two places with
  // mode 1; a fifth element of 14 replaces the second "12" by "14" and turns the mode to -1.
  // Reports 31 and 35/19 share CreatePrxReport and differ in its last flag.
  const std::vector<Row> rows = {
      {0, P({In(5), In(6)}), "CreatePrxReport", {In(5), In(6), Bo(true), Bo(false)}, Row::Text},
      {2, P({In(5)}), "CreateShiftReport", {In(5), In(5), EmptyArr(), In(-1), In(0), Tx(e), Bo(false), Em(), In(0), Em()}, Row::Text},
      {3, P({}), "CreateShiftReport", {In(-1), In(-1), EmptyArr(), In(-1), In(0), Tx(e), Bo(false), Em(), In(0), Em()}, Row::Text},
      {4, P({In(5), Tx("7")}), "CreateShiftReport", {In(5), In(7), EmptyArr(), In(-1), In(0), Tx(e), Bo(false), Em(), In(0), Em()}, Row::Text},
      {9, P({In(1), list, In(1), In(2), Bo(true), Bo(false)}), "CreateBonusReport", {In(1), list, Bo(true), In(2), Bo(true), Bo(false), Bo(false), Em()}, Row::Text},
      {9, P({In(1), list, In(0), In(2), Bo(true), Bo(false), Bo(true)}), "CreateBonusReport", {In(1), list, Bo(false), In(2), Bo(true), Bo(false), Bo(true), Em()}, Row::Text},
      {9, P({In(1), list, In(0), In(2), Bo(true), Bo(false), Bo(true), flags}), "CreateBonusReport", {In(1), list, Bo(false), In(2), Bo(true), Bo(false), Bo(true), flags}, Row::Text},
      {9, P({In(1), list, In(0), In(2), Bo(true)}), nullptr, {}, Row::Unchanged},
      {10, P({Tx("ТРК1"_cp), In(-1)}), "CreateTrkHistoryReport", {Tx("ТРК1"_cp), In(-1), Dt(0), Dt(0), Bo(false), Bo(false), Bo(true)}, Row::Text},
      {10, P({Tx("T"), In(3), d(45000), d(45001.5), Bo(true), Bo(true), Bo(false)}), "CreateTrkHistoryReport", {Tx("T"), In(3), D1, D2, Bo(true), Bo(true), Bo(false)}, Row::Text},
      {11, P({d(45000), d(45001.5)}), "CreateVedPeriodReport", {Tx(e), Tx(e), D1, D2, In(0), Tx(e), Em(), Tx(e), Tx(e), Tx(e), Em()}, Row::Text},
      {11, P({d(45000), d(45001.5), flags}), "CreateVedPeriodReport", {Tx(e), Tx(e), D1, D2, In(0), Tx(e), flags, Tx(e), Tx(e), Tx(e), Em()}, Row::Text},
      {11, P({d(45000), d(45001.5), flags, list, In(9)}), "CreateVedPeriodReport", {Tx(e), Tx(e), D1, D2, In(0), Tx(e), flags, Tx(e), Tx(e), Tx(e), list}, Row::Text},
      {12, P({d(45000), d(45001.5), Tx("Орг"_cp), In(1), In(0), Bo(true)}), "CreateVedAgentReport", {Tx("Орг"_cp), Tx(e), D1, D2, Tx(e), Em(), In(0), Bo(true), Bo(false), Bo(true), Tx(e), Em()}, Row::Text},
      {12, P({d(45000), d(45001.5), Tx("O"), In(1), In(0), Bo(true), flags}), "CreateVedAgentReport", {Tx("O"), Tx(e), D1, D2, Tx(e), flags, In(0), Bo(true), Bo(false), Bo(true), Tx(e), Em()}, Row::Text},
      {12, P({d(45000), d(45001.5), Tx("O"), In(1), In(0), Bo(true), flags, list}), "CreateVedAgentReport", {Tx("O"), Tx(e), D1, D2, Tx(e), flags, In(0), Bo(true), Bo(false), Bo(true), Tx(e), list}, Row::Text},
      {13, P({d(45000), d(45001.5), Tx("O"), Tx("A123")}), "CreateVedMobilReport", {Tx("O"), Tx("A123"), D1, D2, Bo(false), Em(), Em()}, Row::Text},
      {13, P({d(45000), d(45001.5), Tx("O"), Tx("A"), flags}), "CreateVedMobilReport", {Tx("O"), Tx("A"), D1, D2, Bo(false), flags, Em()}, Row::Text},
      {13, P({d(45000), d(45001.5), Tx("O"), Tx("A"), flags, list}), "CreateVedMobilReport", {Tx("O"), Tx("A"), D1, D2, Bo(false), flags, list}, Row::Text},
      {53, P({d(45000), d(45001.5), Tx("O"), Tx("Иванов"_cp)}), "CreateVedMobilReport", {Tx("O"), Tx("Иванов"_cp), D1, D2, Bo(true), Em(), Em()}, Row::Text},
      {14, P({d(45000), d(45001.5), In(12), Tx("Op")}), "CreateVedPeriodReport", {Tx("12"), Tx("Op"), D1, D2, In(1), Tx("12"), Em(), Tx(e), Tx(e), Tx(e), Em()}, Row::Text},
      {14, P({d(45000), d(45001.5), In(12), Tx("Op"), In(14)}), "CreateVedPeriodReport", {Tx("12"), Tx("Op"), D1, D2, In(-1), Tx("14"), Em(), Tx(e), Tx(e), Tx(e), Em()}, Row::Text},
      {14, P({d(45000), d(45001.5), In(12), Tx("Op"), In(14), flags}), "CreateVedPeriodReport", {Tx("12"), Tx("Op"), D1, D2, In(-1), Tx("14"), flags, Tx(e), Tx(e), Tx(e), Em()}, Row::Text},
      {14, P({d(45000), d(45001.5), In(12), Tx("Op"), In(14), flags, Tx("1,2")}), "CreateVedPeriodReport", {Tx("12"), Tx("Op"), D1, D2, In(-1), Tx("14"), flags, Tx(e), Tx(e), Tx("1,2"), Em()}, Row::Text},
      {14, P({d(45000), d(45001.5), In(12), Tx("Op"), In(14), flags, Tx("1,2"), list}), "CreateVedPeriodReport", {Tx("12"), Tx("Op"), D1, D2, In(-1), Tx("14"), flags, Tx(e), Tx(e), Tx("1,2"), list}, Row::Text},
      {15, P({d(45000), d(45001.5), Tx("O"), In(3), Tx("Op")}), "CreateVedAgentReport", {Tx("O"), Tx("3"), D1, D2, Tx("Op"), Em(), In(1), Bo(false), Bo(false), Bo(true), Tx(e), Em()}, Row::Text},
      {15, P({d(45000), d(45001.5), Tx("O"), In(3), Tx("Op"), In(4), flags, Bo(true), Bo(true), Bo(false)}), "CreateVedAgentReport", {Tx("O"), Tx("3"), D1, D2, Tx("Op"), flags, In(-1), Bo(true), Bo(true), Bo(false), Tx("4"), Em()}, Row::Text},
      {15, P({d(45000), d(45001.5), Tx("O"), In(3), Tx("Op"), In(4), flags, Bo(true), Bo(true), Bo(false), list}), "CreateVedAgentReport", {Tx("O"), Tx("3"), D1, D2, Tx("Op"), flags, In(-1), Bo(true), Bo(true), Bo(false), Tx("4"), list}, Row::Text},
      {16, P({}), "CreateVedPeriodReport", {Tx("77"), Tx("Петров"_cp), Dt(kShiftBegin), Dt(kNow), In(2), Tx(e), Em(), Tx(e), Tx(e), Tx(e), Em()}, Row::Text},
      {16, P({flags, list}), "CreateVedPeriodReport", {Tx("77"), Tx("Петров"_cp), Dt(kShiftBegin), Dt(kNow), In(2), Tx(e), flags, Tx(e), Tx(e), Tx(e), list}, Row::Text},
      {17, P({Tx("O")}), "CreateCurrentShiftVedAgentReport", {Tx("O"), Em(), Bo(false), Bo(false), Bo(true), Em()}, Row::Text},
      {17, P({Tx("O"), flags, Bo(true), Bo(false), Bo(false)}), "CreateCurrentShiftVedAgentReport", {Tx("O"), flags, Bo(true), Bo(false), Bo(false), Em()}, Row::Text},
      {17, P({Tx("O"), flags, Bo(true), Bo(false), Bo(false), list}), "CreateCurrentShiftVedAgentReport", {Tx("O"), flags, Bo(true), Bo(false), Bo(false), list}, Row::Text},
      {18, P({}), "CreateCurrentShiftBackCardReport", {}, Row::Text},
      {19, P({In(4), d(45000), d(45001.5), Tx("Op")}), "CreateBackCardReport", {In(4), In(1), D1, D2, Tx("Op"), In(4), Tx(e), Tx(e)}, Row::Text},
      {19, P({In(4), d(45000), d(45001.5), Tx("Op"), In(6)}), "CreateBackCardReport", {In(4), In(1), D1, D2, Tx("Op"), In(6), Tx(e), Tx(e)}, Row::Text},
      {19, P({In(4), d(45000), d(45001.5)}), nullptr, {}, Row::Unchanged},
      {21, P({d(45000), d(45001.5), In(8), Tx("Op")}), "CreateVozvratActReport", {In(8), Tx("Op"), D1, D2, In(1), In(-1)}, Row::Text},
      {21, P({d(45000), d(45001.5), In(8), Tx("Op"), In(2)}), "CreateVozvratActReport", {In(8), Tx("Op"), D1, D2, In(2), In(-1)}, Row::Text},
      {21, P({d(45000), d(45001.5), In(8), Tx("Op"), In(2), In(3)}), "CreateVozvratActReport", {In(8), Tx("Op"), D1, D2, In(2), In(3)}, Row::Text},
      {22, P({In(2)}), "CreateVozvratActReport", {In(77), Tx("Петров"_cp), Dt(kShiftBegin), Dt(kNow + 1.0), In(2), In(-1)}, Row::Text},
      {22, P({In(2), In(4)}), "CreateVozvratActReport", {In(77), Tx("Петров"_cp), Dt(kShiftBegin), Dt(kNow + 1.0), In(2), In(4)}, Row::Text},
      {25, P({d(45000), d(45001.5), In(8), Tx("Op")}), "CreateBNEReport", {Tx("8"), Tx("Op"), D1, D2, In(1), Em(), Em()}, Row::Text},
      {25, P({d(45000), d(45001.5), In(8), Tx("Op"), flags}), "CreateBNEReport", {Tx("8"), Tx("Op"), D1, D2, In(1), flags, Em()}, Row::Text},
      {25, P({d(45000), d(45001.5), In(8), Tx("Op"), flags, list}), "CreateBNEReport", {Tx("8"), Tx("Op"), D1, D2, In(1), flags, list}, Row::Text},
      {26, P({In(0)}), "CreateCurrentShiftBNEReport", {Em(), Em()}, Row::Text},
      {26, P({In(0), flags}), "CreateCurrentShiftBNEReport", {flags, Em()}, Row::Text},
      {26, P({In(0), flags, list}), "CreateCurrentShiftBNEReport", {flags, list}, Row::Text},
      {31, P({In(5), In(6)}), "CreatePrxReport", {In(5), In(6), Bo(false), Bo(false)}, Row::Text},
      {34, P({flags, P({Tx("x"), In(2)})}), "CreateVozvratReport", {flags, Tx("x")}, Row::Text},
      {34, P({In(1), In(2), In(3)}), "CreateVozvratReport", {P({In(1), In(2), In(3)}), Em()}, Row::Text},
      {45, P({In(5), In(6), list}), "CreateShiftReport", {In(5), In(6), list, In(-1), In(0), Tx(e), Bo(false), Em(), In(0), Em()}, Row::Text},
      {45, P({In(5), In(6), list, In(1), In(2), Tx("s"), Bo(true), flags, In(9), In(10)}), "CreateShiftReport", {In(5), In(6), list, In(1), In(2), Tx("s"), Bo(true), flags, In(9), In(10)}, Row::Text},
      {46, P({d(45000), d(45001.5), flags, list}), "CreateCouponReport", {flags, list, D1, D2}, Row::Text},
      {46, P({d(45000), d(45001.5), flags}), "CreateCouponReport", {flags, Em(), D1, D2}, Row::Text},
      {46, P({d(45000), d(45001.5)}), "CreateCouponReport", {Em(), Em(), D1, D2}, Row::Text},
      {47, P({}), "CreateCouponReport", {Em(), Em(), Dt(kShiftBegin), Dt(kNow)}, Row::Text},
      {52, P({In(1), In(2), d(45000), d(45001.5), flags, Tx("77*"), Bo(true), list, In(3), Tx("M")}), "CreateCardReport", {In(1), In(2), D1, D2, flags, Tx("77*"), Bo(true), list, In(3), Tx("M")}, Row::Text},
      {52, P({In(1), In(2), d(45000), d(45001.5), flags, Tx("77*"), Bo(true), list}), "CreateCardReport", {In(1), In(2), D1, D2, flags, Tx("77*"), Bo(true), list, In(0), Tx("CardRep")}, Row::Text},
      {52, P({In(1), In(2), d(45000), d(45001.5), flags, Tx("77*"), Bo(true)}), "CreateCardReport", {In(1), In(2), D1, D2, flags, Tx("77*"), Bo(true), Em(), In(0), Tx("CardRep")}, Row::Text},
      {52, P({In(1), In(2), d(45000), d(45001.5), flags}), "CreateCardReport", {In(1), In(2), D1, D2, flags, Tx(e), Bo(false), Em(), In(0), Tx("CardRep")}, Row::Text},
      {107, P({In(1), In(2), d(45000), d(45001.5), flags, In(5), In(6), Tx("s"), Bo(true), In(9)}), "CreateBankBonusReport", {In(1), In(2), D1, D2, flags, In(5), In(6), Tx("s"), Bo(true), In(9)}, Row::Html},
      {109, P({In(1), In(2), d(45000), d(45001.5), flags, list}), "CreateSubVidOplReport", {In(1), In(2), D1, D2, flags, list}, Row::Html},
      {35, P({In(1), In(2), Tx("77*"), Tx("*")}), "CreateDscCardReport", {In(2), Tx("77*"), Tx("*")}, Row::Text},
      {35, P({In(2), Tx("SELECT 1"), In(0)}), "GetProviderDataPacket", {Tx("SELECT 1"), In(0)}, Row::Text},
      {35, P({In(3), Tx("q"), Tx("r"), In(4), Bo(true)}), "BuildDocumentsTable", {Tx("q"), Tx("r"), In(4), Bo(true), Tx(e), Tx(e), Tx(e), Tx(e), Tx(e), Bo(false)}, Row::HtmlFixed},
      {35, P({In(4), In(12)}), "CreateTTNGoodsSection", {In(12), Tx("ТТН"_cp)}, Row::Text},
      {35, P({In(5), In(12)}), "CreateTTNTransportSection", {In(12), Tx("ТТН"_cp)}, Row::Text},
      {35, P({In(6), In(12)}), "CreateInvoiceReport", {In(12)}, Row::Text},
      {35, P({In(7), In(12), In(2)}), "CreateTorg12Report", {In(12), In(2)}, Row::Text},
      {35, P({In(8), In(100), Tx("K"), Tx("P"), Tx("C")}), "CreateTovarCheckReport", {In(100), Tx("K"), Tx("P"), Tx("C")}, Row::Text},
      {35, P({Tx("8"), In(100), Tx("K"), Tx("P"), Tx("C")}), "CreateTovarCheckReport", {In(100), Tx("K"), Tx("P"), Tx("C")}, Row::Text},
      {35, P({In(9), In(3)}), "GetTovarCheckTemplate", {In(3)}, Row::Text},
      {35, P({In(10), In(1), In(2)}), "CreateMernikReport", {In(1), In(2)}, Row::Text},
      {35, P({In(11), d(45000), d(45001.5), In(3), In(4)}), "CreateResetTrkReport", {In(3), In(4), D1, D2, Tx(e)}, Row::Html},
      {35, P({In(12)}), "CreateLimitBalanceReport", {}, Row::Html},
      {35, P({In(13), Tx("O"), d(45000), d(45001.5)}), "CreateLimitDetailReport", {Tx("O"), D1, D2}, Row::Html},
      {35, P({In(14)}), nullptr, {}, Row::Fixed, "OK"},
      {35, P({In(15), In(7), d(45000), d(45001.5)}), "CreateKeeperMoveReport", {In(7), D1, D2}, Row::Html},
      {35, P({In(16), In(12)}), "CreateShipmentReceipt", {In(12)}, Row::Text},
      {35, P({In(17)}), nullptr, {}, Row::Unchanged},
      {35, P({In(18), d(45000), d(45001.5)}), "CreateGSMRepriceReport", {D1, D2}, Row::HtmlReport},
      {35, P({In(19), In(1), In(2)}), "CreatePrxReport", {In(1), In(2), Bo(false), Bo(true)}, Row::Text},
      {35, P({In(20), In(1), In(2), d(45000), d(45001.5)}), "CreateMoneyMoveReport", {In(1), In(2), D1, D2}, Row::Html},
      {35, P({In(21), In(1), In(2)}), "CreateCouponUnusedReport", {In(1), In(2)}, Row::Html},
      {35, P({In(22), In(1), In(2)}), "CreateNoChangeReport", {In(1), In(2)}, Row::Html},
      {35, P({In(23), d(45000), d(45001.5)}), "CreateScanDocReport", {D1, D2}, Row::Html},
      {35, P({In(24), In(1), d(45000), d(45001.5), Tx("c"), Tx("s"), In(6), Bo(true), Tx("x")}), "DoCreatePeriodTideReport", {In(1), D1, D2, Tx("c"), Tx("s"), In(6), Bo(true), Tx("x")}, Row::Html},
      {35, P({In(25), In(1), In(2)}), "CreateCouponIssuedReport", {In(1), In(2)}, Row::Html},
      {35, P({In(26), In(1), In(2)}), "CreateCouponMoveReport", {In(1), In(2)}, Row::Html},
      {35, P({In(27), d(45000), d(45001.5)}), "CreateLoginHistoryReport", {Bo(false), D1, D2}, Row::Keep},
      {35, P({In(27), d(45000), d(45001.5), Bo(true)}), "CreateLoginHistoryReport", {Bo(true), D1, D2}, Row::Keep},
      {35, P({In(28), In(5)}), "CreateProductionDocReport", {In(5), In(0)}, Row::Keep},
      {35, P({In(29), In(5)}), "CreateProductionDocReport", {In(5), In(1)}, Row::Keep},
      {35, P({In(30), In(12)}), "CreateTTNGoodsSection", {In(12), Tx("ТН"_cp)}, Row::Text},
      {35, P({In(31), In(12)}), "CreateTTNTransportSection", {In(12), Tx("ТН"_cp)}, Row::Text},
      {35, P({In(32), d(45000), d(45001.5)}), "CreateBanknoteReport", {In(-1), In(-1), D1, D2, Bo(true), Bo(true), Bo(true), Bo(true)}, Row::Html},
      {35, P({In(32), d(45000), d(45001.5), In(3), In(4), Bo(false), Bo(false), Bo(true), Bo(false)}), "CreateBanknoteReport", {In(3), In(4), D1, D2, Bo(false), Bo(false), Bo(true), Bo(false)}, Row::Html},
      {35, P({In(1000)}), nullptr, {}, Row::Fixed, "Отчет [1000] не сформирован!"_cp},
      {35, P({In(40)}), nullptr, {}, Row::Unchanged},
      {35, P({In(0)}), nullptr, {}, Row::Unchanged},
      {35, P({In(-3)}), nullptr, {}, Row::Unchanged},
  };
  // What Html() answers while the creator has no HTML form to give.
  const std::string notSet = "HTML-отчет не сформирован!"_cp;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // The sub-number serves the failure label here. AsInteger also converts text, so the row that
    // sends "8" is labelled 35/8.
    int sub = r.No == 35 ? r.Params.Get({0}).AsInteger() : 0;
    std::string where = "row " + std::to_string(i) + " report " + std::to_string(r.No) + "/" + std::to_string(sub);
    // Emptied for each row, so the size checks below count this request's calls and log lines
    // alone.
    Calls().clear();
    LogLines().clear();
    TReportCreator c;
    // A known starting text: finding it again afterwards proves that the dispatcher did not write
    // to the caller's string.
    std::string text = "caller";
    // The number travels as a char. True is expected even for rows where no builder runs, so the
    // return value does not tell whether a report was made.
    ASSERT_TRUE(c.MakeReport(static_cast<char>(r.No), r.Params, text)) << where;
    if (r.Builder) {
      // An assertion that stops the test, because the lines after it read Calls()[0]. The size
      // check on the arguments protects the loop in the same way.
      ASSERT_EQ(Calls().size(), 1u) << where;
      EXPECT_EQ(Calls()[0].Builder, r.Builder) << where;
      ASSERT_EQ(Calls()[0].Args.size(), r.Args.size()) << where;
      for (std::size_t k = 0; k < r.Args.size(); ++k)
        EXPECT_TRUE(Calls()[0].Args[k] == r.Args[k]) << where << " argument " << k << ": " << Calls()[0].Args[k]
                                                     << " want " << r.Args[k];
    } else {
      // Proves that a rejected or fixed request did not reach a builder, which the answer text
      // alone would not show.
      EXPECT_TRUE(Calls().empty()) << where;
    }
    const std::string result = std::string("R:") + (r.Builder ? r.Builder : "");
    // The title lookup takes only an integer element as the sub-number.
    std::string title =
        GetReportRecord(static_cast<std::uint8_t>(r.No), r.No == 35 ? SafeGetIntegerParam(r.Params, 0, -1) : 0).Title;
    // The text and the HTML form are both checked for each answer form, so a result sent to the
    // wrong place, or to both, fails.
    switch (r.Answer) {
      case Row::Text: EXPECT_EQ(text, result) << where; EXPECT_EQ(c.Html(), notSet) << where; break;
      case Row::Html:
        // The notice carries the title from the report record. The row that sends the sub-number
        // as text is not of this form, so its failed title lookup has no effect here.
        EXPECT_EQ(text, "\"" + title + "\" доступен только в HTML-версии"_cp) << where;
        EXPECT_EQ(c.Html(), result) << where;
        break;
      case Row::HtmlReport:
        // The title in this notice is fixed wording and is not taken from the report record.
        EXPECT_EQ(text, "Отчет \"История переоценки ГСМ\" доступен только в HTML-версии"_cp) << where;
        EXPECT_EQ(c.Html(), result) << where;
        break;
      case Row::HtmlFixed:
        // This notice names no title at all.
        EXPECT_EQ(text, "Доступен только в HTML-версии"_cp) << where;
        EXPECT_EQ(c.Html(), result) << where;
        break;
      // The caller's text stays as it was, without even a notice, so the result can be had from
      // Html() alone.
      case Row::Keep: EXPECT_EQ(text, "caller") << where; EXPECT_EQ(c.Html(), result) << where; break;
      case Row::Fixed: EXPECT_EQ(text, r.FixedText) << where; EXPECT_EQ(c.Html(), notSet) << where; break;
      case Row::Unchanged: EXPECT_EQ(text, "caller") << where; EXPECT_EQ(c.Html(), notSet) << where; break;
    }
    // One line per request at level 1, also for rows where no builder ran: for the log those count
    // as made.
    ASSERT_EQ(LogLines().size(), 1u) << where;
    EXPECT_EQ(LogLines()[0].first, 1) << where;
    // rfind with position 0 finds a match at the very start or nowhere, so this is a starts-with
    // test. What follows the prefix is not compared.
    EXPECT_EQ(LogLines()[0].second.rfind("Отчет \""_cp + title + "\" (" + std::to_string(r.No) + ") сформирован за "_cp, 0), 0u)
        << where << ": " << LogLines()[0].second;
  }
}

// Two kinds of failure. An error while the report is prepared still returns true, puts the message
// into both answer forms and logs at level 2. A number that has no report returns false, leaves
// the caller's text alone and logs at level 1.
TEST_F(Dispatch, ErrorAnswersAndUnknownNumbers) {
  // Numbers no record gives, taken from the records so that a new report
  // does not make them known: the lowest (a gap below the records' highest)
  // and the highest below 128. Answered "not made" under their titles.
  auto given = [](int n) {
    return std::find(std::begin(rq::records::kNumbers), std::end(rq::records::kNumbers), n) !=
           std::end(rq::records::kNumbers);
  };
  // The searches move inwards from both ends: with records 1, 2 and 4, low would stop at 3. The
  // upper one starts at 127 because the number is passed as a char, and 127 is the largest value a
  // signed char holds.
  int low = 1, high = 127;
  while (given(low)) ++low;
  while (given(high)) --high;
  auto notMade = [](int n) {
    // Takes the title from the record lookup, so the expected line stays right whatever title is
    // given for a number without a record.
    return "Отчет \""_cp + GetReportRecord(static_cast<std::uint8_t>(n), 0).Title + "\" (" + std::to_string(n) +
           ") НЕ сформирован!"_cp;
  };
  // Most cases break on the parameters. Report 14 with three elements fails on the missing fourth,
  // and report 52 with six fails on the missing seventh, although the table above shows that five
  // or seven are accepted. The title in the message is empty when the parameters are no array, or
  // when report 35 has no readable sub-number.
  struct Case {
    int No;
    Variant Params;
    bool Result;
    std::string Text;  // "caller" when unchanged
    // Level 2 marks an error case and also switches on the HTML check in the loop.
    int LogLevel;
    std::string Log;
  } cases[] = {
      {14, P({Variant(45000.0), Variant(45001.0), In(1)}), true,
       "Ошибка при формировании отчета \"Отпуск по ведомости по закрытой смене\": Variant or safe array index out of bounds"_cp,
       2, "Ошибка формирования отчета \"Отпуск по ведомости по закрытой смене\" №14: Variant or safe array index out of bounds"_cp},
      {52, P({In(1), In(2), Variant(45000.0), Variant(45001.0), In(0), Tx("m")}), true,
       "Ошибка при формировании отчета \"Отпуск по отливам\": Variant or safe array index out of bounds"_cp, 2,
       "Ошибка формирования отчета \"Отпуск по отливам\" №52: Variant or safe array index out of bounds"_cp},
      {0, Variant(5), true, "Ошибка при формировании отчета \"\": Variant is not an array"_cp, 2,
       "Ошибка формирования отчета \"\" №0: Variant is not an array"_cp},
      {35, Variant("x"), true, "Ошибка при формировании отчета \"\": SafeGetIntegerParam: Variant is not an array"_cp, 2,
       "Ошибка формирования отчета \"\" №35: SafeGetIntegerParam: Variant is not an array"_cp},
      // A value of the wrong type for its conversion.
      {0, P({Tx("пять"_cp), In(6)}), true,
       "Ошибка при формировании отчета \"Отчет по поступлениям топлива\": Could not convert variant of type (OleStr) into type (Integer)"_cp,
       2, "Ошибка формирования отчета \"Отчет по поступлениям топлива\" №0: Could not convert variant of type (OleStr) into type (Integer)"_cp},
      {10, P({Tx("T"), In(3), Tx("вчера"_cp)}), true,
       "Ошибка при формировании отчета \"История продаж по ТРК\": Could not convert variant of type (OleStr) into type (Date)"_cp,
       2, "Ошибка формирования отчета \"История продаж по ТРК\" №10: Could not convert variant of type (OleStr) into type (Date)"_cp},
      // 35/3 without its fifth element: the empty-text default is no Boolean.
      {35, P({In(3), Tx("q"), Tx("r"), In(4)}), true,
       "Ошибка при формировании отчета \"SQL-выборка + генерация таблицы\": Could not convert variant of type (OleStr) into type (Boolean)"_cp,
       2, "Ошибка формирования отчета \"SQL-выборка + генерация таблицы\" №35: Could not convert variant of type (OleStr) into type (Boolean)"_cp},
      // Elements numbered from 1: element 0 is missing.
      {35, From1({In(2), In(3)}), true,
       "Ошибка при формировании отчета \"\": SafeGetIntegerParam: Variant or safe array index out of bounds"_cp, 2,
       "Ошибка формирования отчета \"\" №35: SafeGetIntegerParam: Variant or safe array index out of bounds"_cp},
      {31, From1({In(2), In(3)}), true,
       "Ошибка при формировании отчета \"Отчет по откачкам топлива\": Variant or safe array index out of bounds"_cp, 2,
       "Ошибка формирования отчета \"Отчет по откачкам топлива\" №31: Variant or safe array index out of bounds"_cp},
      {high, P({}), false, "caller", 1, notMade(high)},
      {low, P({}), false, "caller", 1, notMade(low)},
  };
  // Requests run with a new creator each, so an HTML form kept from one case cannot satisfy the
  // check of the next.
  for (const Case& k : cases) {
    LogLines().clear();
    TReportCreator c;
    std::string text = "caller";
    EXPECT_EQ(c.MakeReport(static_cast<char>(k.No), k.Params, text), k.Result) << k.No;
    EXPECT_EQ(text, k.Text) << k.No;
    if (k.LogLevel == 2) {
      // The same error text, escaped for the page.
      EXPECT_EQ(c.Html(), HtmlEscape(k.Text)) << k.No;
    }
    ASSERT_EQ(LogLines().size(), 1u) << k.No;
    EXPECT_EQ(LogLines()[0].first, k.LogLevel) << k.No;
    EXPECT_EQ(LogLines()[0].second, k.Log) << k.No;
  }
}

// Two ways a known report can fail at its builder: one that throws, and one that is not
// registered.
TEST_F(Dispatch, FailingBuilderAndUnbuiltBuilder) {
  // Replaces the recorder for report 107. Normally that report answers in HTML with a notice as
  // its text; when the builder throws, both forms carry the error message.
  RegisterReportBuilder(bn::CreateBankBonusReport,
                        BindUntyped([](TReportCreator&, const std::vector<Variant>&) -> std::string {
                          throw Exception("нет связи"_cp);
                        }));
  Variant p = P({In(1), In(2), Variant(1.0), Variant(2.0), Em(), In(5), In(6), Tx("s"), Bo(true), In(9)});
  TReportCreator c;
  std::string text;
  // The exception does not leave MakeReport, and the return value is still true: the error text is
  // the answer.
  EXPECT_TRUE(c.MakeReport(107, p, text));
  const std::string want = "Ошибка при формировании отчета \"Отчет по бонусам Спасибо от Сбербанка\": нет связи"_cp;
  EXPECT_EQ(text, want);
  EXPECT_EQ(c.Html(), HtmlEscape(want));
  // A builder this library does not carry: answered as an unknown report.
  UnregisterReportBuilder(bn::CreateCardReport);
  // The failed request above has logged its own line, which would upset the count below.
  LogLines().clear();
  text = "caller";
  // The record for 52 still exists, so the log line has its title, but without a builder the call
  // returns false and the caller's text stays untouched.
  EXPECT_FALSE(c.MakeReport(52, P({In(1), In(2), Variant(1.0), Variant(2.0), Em()}), text));
  EXPECT_EQ(text, "caller");
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0].second, "Отчет \"Отпуск по отливам\" (52) НЕ сформирован!"_cp);
}

// A wrapped request has four elements: one left empty here, the marker text, the report's real
// parameters, and a mode code. The answer joins the text and the HTML form with #RepDelimiter#, so
// the caller gets both at once.
TEST_F(Dispatch, NewCallWrapper) {
  // The inner array is what the report sees, so this runs as 35/19 and reaches CreatePrxReport.
  // The outer array must not be read for the sub-number.
  Variant wrapped = P({Em(), Tx("#GetReportNewCall#"), P({In(19), In(1), In(2)}), In(5)});
  TReportCreator c;
  std::string text;
  EXPECT_TRUE(c.MakeReport(35, wrapped, text));
  EXPECT_EQ(text, "R:CreatePrxReport#RepDelimiter#HTML-отчет не сформирован!"_cp);
  // Code 5 records a mode without turning the alternative one on, so "set" and "on" are separate
  // facts. Code 0 further down turns it on.
  EXPECT_TRUE(AltDataModeSet());
  EXPECT_FALSE(StickyAltDataMode());
  // Sub-request 1000 inside a wrapper: the wrapper's mode applies.
  text.clear();
  EXPECT_TRUE(c.MakeReport(35, P({Em(), Tx("#GetReportNewCall#"), P({In(1000)}), In(0)}), text));
  // Even a fixed answer that runs no builder is joined with the HTML part.
  EXPECT_EQ(text, "Отчет [1000] не сформирован!#RepDelimiter#HTML-отчет не сформирован!"_cp);
  EXPECT_TRUE(StickyAltDataMode());
  // Three elements: fails before any report work, out of the dispatcher.
  EXPECT_THROW(c.MakeReport(35, P({Em(), Tx("#GetReportNewCall#"), P({In(19)})}), text), std::exception);
  // Other letter case: the array is the report's own parameters.
  Calls().clear();
  text.clear();
  // The marker is compared with regard to letter case. Here it is just the second parameter of
  // report 34, and the answer comes back without the delimiter.
  EXPECT_TRUE(c.MakeReport(34, P({In(3), Tx("#getreportnewcall#"), In(9)}), text));
  EXPECT_EQ(text, "R:CreateVozvratReport");
}

// The report client sends the sub-number of request 35 as a one-byte
// integer: the report's title comes from it as from a 32-bit one.
TEST_F(Dispatch, SubNumberOfOneByteGivesTheTitle) {
  TReportCreator c;
  // The same sub-number in three integer types. An integer check that knew the 32-bit type alone
  // would still run the report but lose its title in the log.
  for (Variant sub : {Variant(static_cast<unsigned char>(19)), Variant(static_cast<signed char>(19)), In(19)}) {
    LogLines().clear();
    std::string text;
    EXPECT_TRUE(c.MakeReport(35, P({Em(), Tx("#GetReportNewCall#"), P({sub, In(1), In(2)}), In(1)}), text));
    ASSERT_EQ(LogLines().size(), 1u);
    const std::string& line = LogLines()[0].second;
    EXPECT_EQ(line.find("tr35"), std::string::npos) << Cp1251ToUtf8(line);
    // The number in brackets is that of the request, 35, while the title belongs to sub-number 19.
    // Cp1251ToUtf8 serves just to make a failure message readable.
    EXPECT_NE(line.find("\"" + GetReportRecord(35, 19).Title + "\" (35)"), std::string::npos) << Cp1251ToUtf8(line);
  }
}

// The request's values reach the builder in its context: the data mode
// (from host value 56, else 8), the builders' alternative data (that mode
// and host value 8) and the limits of the settings file; the library's
// defaults keep their own values.
TEST_F(Dispatch, RequestValuesAltModeAndLimits) {
  // Filled by the builder while the report runs. The settings are copied, because the creator
  // whose context holds them is gone by the time some of the checks are made.
  TJetSettings seen;
  std::optional<bool> seenData;
  // Report 0 ends in this builder, so a plain request for it is enough to look at the context.
  RegisterReportBuilder(bn::CreatePrxReport, BindUntyped([&](TReportCreator& c, const std::vector<Variant>&) {
                          seen = c.Context().Settings();
                          // Reset first, so that a value from an earlier case cannot linger.
                          // AltData is read only if host value 8 exists; otherwise seenData stays
                          // empty and counts as false in the check.
                          seenData.reset();
                          if (HostMap().count({8, 0})) seenData = c.Context().AltData();
                          return std::string("ok");
                        }));
  // Value 56 decides first: 0 turns the mode on and 1 turns it off, even with value 8 true. If 56
  // is missing or is text such as "abc", value 8 decides, and with both missing the mode is off.
  // The alternative data needs the mode and value 8 together: with 56 at 0 and 8 false, the mode
  // is on but the data is not.
  struct Case {
    const char* what;
    Variant v56;  // empty: value 56 raises
    bool has56;
    Variant v8;
    bool has8;
    bool want, wantData;
  } cases[] = {
      {"56 = 0", Variant(0), true, Variant(false), true, true, false},
      {"56 = 0, 8 true", Variant(0), true, Variant(true), true, true, true},
      {"56 = 1", Variant(1), true, Variant(true), true, false, false},
      {"56 raises, 8 true", Variant(), false, Variant(true), true, true, true},
      {"56 raises, 8 false", Variant(), false, Variant(false), true, false, false},
      {"56 text, 8 true", Variant("abc"), true, Variant(true), true, true, true},
      {"both raise", Variant(), false, Variant(), false, false, false},
  };
  for (const Case& k : cases) {
    // Both entries are removed, since SetUp has set 56 and the case before may have left 8. A case
    // without a value then really has none.
    HostMap().erase({56, 0});
    HostMap().erase({8, 0});
    if (k.has56) HostMap()[{56, 0}] = k.v56;
    if (k.has8) HostMap()[{8, 0}] = k.v8;
    TReportCreator c;
    std::string text;
    // The return value is not needed: the builder has put what the request saw into seen and
    // seenData.
    c.MakeReport(0, P({In(1), In(2)}), text);
    EXPECT_EQ(seen.AltDataMode, k.want) << k.what;
    EXPECT_EQ(seenData.value_or(false), k.wantData) << k.what;
    // The limits in force before the settings file is written below.
    EXPECT_EQ(seen.MaxReportSize, 30) << k.what;
    EXPECT_EQ(seen.MaxReportRows, 30000) << k.what;
  }
  // Settings file values, and the engine's own values outside the request.
  test::MakeDirs(root_ / "INI");
  // Written after the loop, so the cases above ran without these values. The next request uses a
  // new creator and must see 7 and 123.
  test::WriteFile(root_ / "INI/Reports.set", "[Reports]\r\nMaxSize=7\r\nMaxRows=123\r\n");
  {
    TReportCreator c;
    std::string text;
    c.MakeReport(0, P({In(1), In(2)}), text);
  }
  EXPECT_EQ(seen.MaxReportSize, 7);
  EXPECT_EQ(seen.MaxReportRows, 123);
  // The limits from the file belong to the request's context. Had they been written to the global
  // settings, they would also apply to work done outside a request.
  EXPECT_NE(GlobalJetSettings().MaxReportRows, 123);
  EXPECT_NE(GlobalJetSettings().MaxReportSize, 7);
  // Sticky after SetStickyAltDataModeFromCode, whatever the host says.
  HostMap()[{56, 0}] = Variant(0);
  SetStickyAltDataModeFromCode(3);
  {
    TReportCreator c;
    std::string text;
    c.MakeReport(0, P({In(1), In(2)}), text);
  }
  EXPECT_FALSE(seen.AltDataMode);
  // A new call's own mode is its request's, and the one later requests keep.
  {
    TReportCreator c;
    std::string text;
    // The wrapper works for report 0 as well as for 35. Code 3 held the mode off until now, so
    // finding it on can come only from the wrapper's code 0.
    c.MakeReport(0, P({Em(), Tx("#GetReportNewCall#"), P({In(1), In(2)}), In(0)}), text);
    EXPECT_TRUE(seen.AltDataMode);
    // A plain request on the same creator, without a mode code of its own.
    c.MakeReport(0, P({In(1), In(2)}), text);
    EXPECT_TRUE(seen.AltDataMode);
  }
}

// Request 55 asks for the HTML form a creator has kept. This creator has made no report yet, so
// the answer is an empty text, and the call still returns true and is logged as made.
TEST_F(Dispatch, Request55AnswersTheKeptForm) {
  int refreshes = 0;
  FrameHooks().UpdateVidOpl = [&] { ++refreshes; };
  TReportCreator c;
  // Calls made while the creator was being built are dropped here, so the check below concerns
  // MakeReport alone.
  refreshes = 0;  // an office creator reloads the pay types itself
  std::string text = "x";
  EXPECT_TRUE(c.MakeReport(55, P({}), text));
  // The text started as "x", so an empty string shows that it was overwritten and not left as it
  // was.
  EXPECT_EQ(text, "");
  EXPECT_EQ(refreshes, 0);
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0].second.rfind("Отчет \"Запрос HTML-версии\" (55) сформирован за "_cp, 0), 0u);
}
