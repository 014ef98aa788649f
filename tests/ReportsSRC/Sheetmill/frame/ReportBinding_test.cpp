// The typed binding of report builders: the dispatcher's arguments reach a
// builder as its own parameter types, registration refuses a builder that
// does not fit its rows or a name no row gives, and the coverage check finds
// a misnamed builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "FrameTestSupport.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace frametest;

namespace {

// What VozvratAct last received. A builder returns only text, so the test reads the converted
// arguments from here; nothing resets it between reports.
struct TSeen {
  int Kind = 0, Mode = 0, Sub = 0;
  std::string Operator;
  TDateTime From = 0, To = 0;
};
TSeen& Seen() {
  static TSeen s;
  return s;
}

std::string VozvratAct(TReportCreator&, int kind, const std::string& op, TDateTime from, TDateTime to, int mode,
                       int sub) {
  // The braces follow the member order of TSeen (Kind, Mode, Sub, Operator, From, To), not the
  // parameter order. Kind, Mode and Sub are all integers, so a swap among them would compile
  // unnoticed.
  Seen() = {kind, mode, sub, op, from, to};
  return "act " + op;
}
std::string VozvratActTooShort(TReportCreator&, int kind) { return std::to_string(kind); }
// Differs from VozvratAct only in its second parameter, an integer where report 21 gives the
// operator's text. The error message therefore speaks of parameter 2: the creator reference is not
// counted.
std::string VozvratActWrongType(TReportCreator&, int, int, TDateTime, TDateTime, int, int) { return ""; }
std::string VozvratActAsIs(TReportCreator&, Variant, Variant, Variant, Variant, Variant, Variant) { return "as is"; }
// Tells in its text whether the first argument arrived as an array, so a flattened argument would
// show up as "whole".
std::string Vozvrat(TReportCreator&, Variant flags, Variant first) {
  return flags.IsArray() ? "array " + first.AsString() : "whole";
}
std::string Section(TReportCreator&, int doc, const std::string& kind) { return kind + std::to_string(doc); }

// Runs the creator without a database and fills host values that report 22 turns into builder
// arguments. TearDown empties the builder registry, which is shared by the process, so that no
// registration leaks into the next test.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallHooks(false);
    HostMap().clear();
    HostMap()[{0, 0}] = Variant(77);
    // Day 45999 at a quarter past midnight in day fractions, that is 06:00; the fraction shows
    // whether the time of day survives the binding.
    HostMap()[{1, 0}] = Variant::Date(45999.25);
    HostMap()[{2, 0}] = Variant("Петров"_cp);
    HostMap()[{5, 0}] = Variant("C:\\KORU\\DB\\");
    // With 3 here the creator does not read the open shift from the registry, so these tests need
    // no registry store.
    HostMap()[{46, 0}] = Variant(3);
    HostMap()[{56, 0}] = Variant(1);
  }
  void TearDown() override {
    UnregisterAll();
    FrameHooks() = TFrameHooks();
  }
  test::ScopedKoruRoot root_;
};

}  // namespace

TEST_F(Binding, BuilderGetsItsOwnTypes) {
  RegisterReportBuilder(bn::CreateVozvratActReport, Bind(&VozvratAct));
  RegisterReportBuilder(bn::CreateVozvratReport, Bind(&Vozvrat));
  TReportCreator c;
  std::string text;
  // Report 21: the kind comes as a text and reaches the builder as an integer.
  ASSERT_TRUE(c.MakeReport(21, VarArrayOf({Variant(45000.0), Variant(45001.5), Variant("8"), Variant("Op")}), text));
  EXPECT_EQ(text, "act Op");
  // The request's order is from, to, kind, operator, while the builder takes kind, operator, from,
  // to. The text "8" is the third request value and the first builder argument.
  EXPECT_EQ(Seen().Kind, 8);
  EXPECT_EQ(Seen().Operator, "Op");
  EXPECT_EQ(Seen().From, 45000.0);
  EXPECT_EQ(Seen().To, 45001.5);
  // The request holds four values and the builder takes six: Mode 1 and Sub -1 come from the
  // dispatch row, not from the caller.
  EXPECT_EQ(Seen().Mode, 1);
  EXPECT_EQ(Seen().Sub, -1);
  // Report 22 fills the same parameters from host values.
  ASSERT_TRUE(c.MakeReport(22, VarArrayOf({Variant(2), Variant(4)}), text));
  EXPECT_EQ(text, "act " + "Петров"_cp);
  EXPECT_EQ(Seen().Kind, 77);
  EXPECT_EQ(Seen().From, 45999.25);
  // Here the request's own two values, 2 and 4, become Mode and Sub, the two that the row fixed
  // for report 21.
  EXPECT_EQ(Seen().Mode, 2);
  EXPECT_EQ(Seen().Sub, 4);
  // Variant parameters take structured arguments as they came.
  ASSERT_TRUE(c.MakeReport(34, VarArrayOf({VarArrayOf({1, 0}), VarArrayOf({Variant("x"), Variant(2)})}), text));
  EXPECT_EQ(text, "array x");
}

TEST_F(Binding, RegistrationRefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    std::string_view name;
    TBoundBuilder builder;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"fewer parameters than the rows give", bn::CreateVozvratActReport, Bind(&VozvratActTooShort),
       "the builder takes 1 arguments, report 21 gives 6"},
      {"an integer where the row gives a text", bn::CreateVozvratActReport, Bind(&VozvratActWrongType),
       "parameter 2 does not take argument 2 of report 21"},
      {"Variant parameters take any argument", bn::CreateVozvratActReport, Bind(&VozvratActAsIs), nullptr},
      {"a misspelt name", "CreateVozvratActRepor", Bind(&VozvratAct), "no dispatch row names the builder"},
      {"the name of a builder of another shape", bn::CreateTovarCheckReport, Bind(&Section),
       "the builder takes 2 arguments, report 35/8 gives 4"},
  };
  for (Case& k : cases) {
    // The third case is accepted and stays registered, so the registry is emptied before each case
    // to keep the final registration check meaningful.
    UnregisterAll();
    if (!k.message) {
      // The builder is moved out of the table, so a case can be registered only once.
      EXPECT_NO_THROW(RegisterReportBuilder(k.name, std::move(k.builder))) << k.what;
      EXPECT_TRUE(IsReportBuilderRegistered(k.name)) << k.what;
      continue;
    }
    try {
      RegisterReportBuilder(k.name, std::move(k.builder));
      ADD_FAILURE() << k.what << ": accepted";
    } catch (const EReportFrameError& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.what << ": " << e.what();
    }
    // A refusal must also leave the registry untouched, not merely throw.
    EXPECT_FALSE(IsReportBuilderRegistered(k.name)) << k.what;
  }
}

TEST_F(Binding, EveryNameConstantIsATableName) {
  std::set<std::string_view> table;
  for (const TDispatchRow& r : DispatchTable())
    for (const TDispatchVariant& v : r.Variants)
      if (!v.Builder.empty()) table.insert(v.Builder);
  // The set comparison fails in both directions: on a constant that no row uses and on a row name
  // without a constant.
  const std::set<std::string_view> names(AllReportBuilderNames().begin(), AllReportBuilderNames().end());
  EXPECT_EQ(names, table);
  // A set folds duplicates, so a list of n names with one repeated gives n - 1 here.
  EXPECT_EQ(names.size(), AllReportBuilderNames().size()) << "a name listed twice";
}

// A family that registers its builder under a neighbour's name (same
// parameters, so registration cannot tell) leaves its own name uncovered.
TEST_F(Binding, CoverageFindsAMisnamedBuilder) {
  // Taking both names off the copy makes the check demand builders for them, whether or not the
  // real list still holds them.
  std::vector<std::string_view> later = ReportsNotYetBuilt();
  std::erase(later, bn::CreateTTNGoodsSection);
  std::erase(later, bn::CreateTTNTransportSection);
  auto registerFamilies = [](std::string_view goodsName) {
    UnregisterAll();
    // An untyped builder takes its arguments as one vector, so the same lambda serves names whose
    // rows give different parameters.
    for (std::string_view n : AllReportBuilderNames())
      if (std::find(ReportsNotYetBuilt().begin(), ReportsNotYetBuilt().end(), n) == ReportsNotYetBuilt().end() &&
          n != bn::CreateTTNGoodsSection && n != bn::CreateTTNTransportSection)
        RegisterReportBuilder(n, BindUntyped([](TReportCreator&, const std::vector<Variant>&) { return ""; }));
    RegisterReportBuilder(goodsName, Bind(&Section));
    RegisterReportBuilder(bn::CreateTTNTransportSection, Bind(&Section));
  };

  registerFamilies(bn::CreateTTNGoodsSection);
  EXPECT_EQ(BuilderCoverageProblems(RegisteredReportBuilders(), later), std::vector<std::string>());

  // Both sections take an integer and a text, so the registration itself succeeds and only the
  // coverage check can notice the gap.
  registerFamilies(bn::CreateTTNTransportSection);
  EXPECT_EQ(BuilderCoverageProblems(RegisteredReportBuilders(), later),
            std::vector<std::string>{
                "CreateTTNGoodsSection: named by the dispatch table, neither registered nor listed as not yet built"});
}

// Passes hand-made lists to the check instead of the live registry, so it needs neither hooks nor
// registrations.
TEST(BuilderCoverage, ListAndRegistryMustAgree) {
  const std::vector<std::string_view> later = ReportsNotYetBuilt();
  // The table names minus the postponed ones. The cases use built[0], so at least one report must
  // be built.
  std::vector<std::string> built;
  for (std::string_view n : AllReportBuilderNames())
    if (std::find(later.begin(), later.end(), n) == later.end()) built.emplace_back(n);
  struct Case {
    const char* what;
    std::vector<std::string> registered;
    std::vector<std::string_view> later;
    std::vector<std::string> problems;
  } cases[] = {
      {"all agree", built, later, {}},
      {"a built report that nobody registers", std::vector<std::string>(built.begin() + 1, built.end()), later,
       {built[0] + ": named by the dispatch table, neither registered nor listed as not yet built"}},
      {"a report that landed and stayed listed", built,
       [&] {
         auto l = later;
         // The view points into the string held by built, which therefore has to stay alive and
         // unchanged while the cases run.
         l.push_back(built[0]);
         return l;
       }(),
       {built[0] + ": registered and still listed as not yet built"}},
      {"a listed name no row gives", built,
       [&] {
         auto l = later;
         l.push_back("CreateNoSuchReport");
         return l;
       }(),
       {"CreateNoSuchReport: listed as not yet built, named by no dispatch row"}},
      {"a registered name no row gives", [&] {
         auto r = built;
         r.push_back("CreateTovarChekReport");
         return r;
       }(),
       later, {"CreateTovarChekReport: registered, named by no dispatch row"}},
  };
  // Compares the whole list, so a case also fails when its one mistake is reported twice or brings
  // a second complaint.
  for (const Case& k : cases) EXPECT_EQ(BuilderCoverageProblems(k.registered, k.later), k.problems) << k.what;
}
