// The host stand-in's callbacks answer variants from its settings file.
#include "standins/host/HostStandIn.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {
// Loads the file anew on each call, so a value one test overrides through SetValue stays out of
// the other test's host.
THostValues Sample() { return THostValues::Load(test::SourceDir() + "/standins/host/HostValues.set"); }
}  // namespace

TEST(HostStandIn, GetterAnswersTheFileAsVariants) {
  THostStandIn host(Sample());
  host.Install();
  TGetValueProc get = THostStandIn::GetValueProc();
  struct Case {
    int id, sub;
    TVarType type;
    std::string text;
  } cases[] = {
      {5, 0, varOleStr, "C:\\KORU\\DB\\"}, {7, 0, varOleStr, "127.0.0.1"},
      {8, 0, varBoolean, ""},          {46, 0, varInteger, "0"},            {9, 0, varInteger, "3"},
      // The open shift is the station's, not the sample's: left out.
      {0, 0, varEmpty, ""},            {1, 0, varEmpty, ""},                {2, 0, varEmpty, ""},
      {87, 2, varOleStr, "руб."_cp},   {18, 1, varOleStr, "0001234567890123"},
      {23, 0, varArray | varVariant, ""}, {57, 0, varArray | varVariant, ""}, {999, 0, varEmpty, ""},
  };
  for (const auto& c : cases) {
    // The question goes through the static callback, not through the host object, so Install has
    // to come before it.
    Variant v = AskHostValue(get, c.id, c.sub);
    EXPECT_EQ(VarType(v), c.type) << c.id;
    // An empty text in the table means that only the type is checked, as for the booleans, arrays
    // and empty answers.
    if (!c.text.empty()) {
      EXPECT_EQ(v.AsString(), c.text) << c.id;
    }
  }
  Variant names = AskHostValue(get, 23);
  EXPECT_EQ(VarArrayHighBound(names, 1), 6);
  EXPECT_EQ(names[0].AsString(), "&Наличные"_cp);
  Variant objects = AskHostValue(get, 57);
  EXPECT_EQ(objects[2][0].AsInteger(), 104);
  EXPECT_TRUE(objects[2][2].AsBoolean());
  // Day 45419 is 2024-05-07 counted from 1899-12-30, and 08:00 adds 8/24 of a day.
  EXPECT_EQ(HostValueToVariant(ParseHostValue("t:2024-05-07 08:00:00")).AsDateTime(), 45419.0 + 8.0 / 24);
  ASSERT_GE(host.Asked().size(), 2u);
  EXPECT_EQ(host.Asked().front(), std::make_pair(5, 0));
  // Id 0 was asked above and is still not given: asking logs the id but adds no value for it.
  EXPECT_FALSE(host.Gives(0));
  EXPECT_TRUE(host.Gives(5));
}

TEST(HostStandIn, ReportAndSaveCallbacksAndThrowingValues) {
  THostStandIn host(Sample());
  host.Install();
  std::string answer;
  THostStandIn::GetReportProc()(answer, 29, Variant(1));
  EXPECT_EQ(answer, "Отчет хоста 29"_cp);
  // The station's host gives no report 95 (nor 255) between the shift
  // report's sections.
  THostStandIn::GetReportProc()(answer, 95, Variant(1));
  // The string still held report 29's text before this call, so the callback must clear it when it
  // has no such report.
  EXPECT_EQ(answer, "");
  THostStandIn::GetReportProc()(answer, 7, Variant());
  EXPECT_EQ(answer, "");
  // Calls that got no text are logged too, in the order they were made.
  EXPECT_EQ(host.ReportCalls(), (std::vector<std::int32_t>{29, 95, 7}));
  THostStandIn::SaveCurrentDataProc()(3, 4);
  ASSERT_EQ(host.SaveCalls().size(), 1u);
  EXPECT_EQ(host.SaveCalls()[0], std::make_pair(std::intptr_t(3), std::intptr_t(4)));

  // Set under sub-id -1 and asked below under 0: the value at -1 answers for the id when the
  // sub-id has none of its own. It also replaces the sample's array.
  host.SetValue(57, -1, ParseHostValue("throw:список недоступен"_cp));
  Variant v;
  try {
    THostStandIn::GetValueProc()(v, 57, 0);
    FAIL();
  } catch (const EHostStandInError& e) {
    EXPECT_EQ(e.Message(), "список недоступен"_cp);
  }
}

TEST(HostStandIn, NoInstalledHostIsAClearError) {
  { THostStandIn gone(THostValues{}); gone.Install(); }
  Variant v;
  // The host installed above is destroyed at the end of its block, so this holds only if
  // destroying a host also uninstalls it. Otherwise the callback would reach a dead object.
  EXPECT_THROW(THostStandIn::GetValueProc()(v, 46, 0), EHostStandInError);
}
