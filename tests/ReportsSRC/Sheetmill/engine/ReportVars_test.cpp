// Standard report variables, report settings, RoundToDigits and DensityTo20.
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// What the host answers, and which values were asked.
int g_volumeDecimals = 3;
// Each host question as its id and sub, in the order asked; tests compare the whole list, so an
// extra, missing or reordered question fails them.
std::vector<std::pair<int, int>> g_asked;

// Stands in for the host. The question is noted before the switch, so an id that then throws is on
// record too. Register answers carry sub in their text ("num2"), which shows a value asked for the
// wrong register.
void HostGetValue_(Variant& result, std::int32_t id, std::int32_t sub) {
  g_asked.emplace_back(id, sub);
  switch (id) {
    case HostValue::StationName: result = Variant("АЗС №1"_cp); break;
    case HostValue::VolumeDecimals: result = Variant(g_volumeDecimals); break;
    case HostValue::KkmModel: result = Variant("model" + std::to_string(sub)); break;
    case HostValue::KkmFactoryNumber: result = Variant("num" + std::to_string(sub)); break;
    case HostValue::KkmRegNumber: result = Variant("reg" + std::to_string(sub)); break;
    default: throw Exception("unexpected host value " + std::to_string(id));
  }
}

TDateTime FixedNow() { return EncodeDateTime(2024, 5, 7, 9, 3, 4, 5); }

class ReportVarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(root / "INI");
    // The empty second field names no settings file, which leaves the choice to the file passed in
    // the call or to the default INI/cnf.set.
    SetReportVarsSource({&HostGetValue_, ""});
    SetNowFunction(&FixedNow);
    g_asked.clear();
  }
  void TearDown() override {
    SetNowFunction(nullptr);
    SetReportVarsSource({});
  }
  // The form is empty because these tests read the generator's variables and print nothing. The
  // generator is given the address of the fixture's out, so it must not outlive the fixture.
  std::unique_ptr<TRepGen> Generator() {
    test::WriteFile(root / "f.frm", "");
    return std::make_unique<TRepGen>(root / "f.frm", &out, 0, 1);
  }
  test::ScopedKoruRoot root;
  TRepStringStream out;
};

}  // namespace

TEST_F(ReportVarsTest, EmptyOrganizationAndNoRegister) {
  test::WriteFile(root / "INI/cnf.set", "[Organization]\r\n");
  auto g = Generator();
  // Register -1 means no register: the three KKM variables are then absent, not empty, and the
  // host is asked for the station name alone.
  AddCommonReportVars("", g.get(), nullptr, -1);
  const auto& v = g->Variables();
  EXPECT_EQ(v.at("INN/KPP"), "/");
  for (const char* n : {"ORGNAME", "SUBORGNAME", "ADDRESS", "INN", "KPP", "RSCHET", "KSCHET", "BANKNAME", "BIK",
                        "OKPO", "HEADNAME", "ACCOUNTANTNAME", "MANAGERNAME", "OPERATORNAME"})
    EXPECT_EQ(v.at(n), "") << n;
  EXPECT_EQ(v.at("MOVRA"), "АЗС №1"_cp);
  EXPECT_EQ(v.at("CURDATE"), "07.05.2024");
  EXPECT_EQ(v.at("CURTIME"), "09:03:04");
  EXPECT_EQ(v.at("CURDATETIME"), "07.05.2024 09:03:04");
  EXPECT_EQ(v.count("KKMMODEL") + v.count("KKMNUM") + v.count("KKMRNUM"), 0u);
  EXPECT_EQ(g_asked, (std::vector<std::pair<int, int>>{{13, 0}}));
}

TEST_F(ReportVarsTest, OrganizationAndRegisterZero) {
  test::WriteFile(root / "INI/cnf.set",
                  "[Organization]\r\nOrgName=ООО Ромашка\r\nINN=7701\r\nKPP=7702\r\nBank=Банк\r\n"_cp);
  auto g = Generator();
  // Register 0 is a real register, so only a negative number may switch the KKM variables off.
  AddCommonReportVars("", g.get(), nullptr, 0);
  const auto& v = g->Variables();
  EXPECT_EQ(v.at("ORGNAME"), "ООО Ромашка"_cp);
  EXPECT_EQ(v.at("INN/KPP"), "7701/7702");
  EXPECT_EQ(v.at("BANKNAME"), "Банк"_cp);
  EXPECT_EQ(v.at("KKMMODEL"), "model0");
  EXPECT_EQ(v.at("KKMNUM"), "num0");
  EXPECT_EQ(v.at("KKMRNUM"), "reg0");
  EXPECT_EQ(g_asked, (std::vector<std::pair<int, int>>{{13, 0}, {43, 0}, {44, 0}, {18, 0}}));
}

// The request's station settings file serves when the source names none;
// a file the source names wins over it.
TEST_F(ReportVarsTest, TheRequestsStationFileWhenTheSourceNamesNone) {
  test::WriteFile(root / "INI/cnf.set", "[Organization]\r\nOrgName=Default\r\n");
  test::MakeDirs(root / "ST2/INI");
  test::WriteFile(root / "ST2/INI/cnf.set", "[Organization]\r\nOrgName=Station two\r\n");
  test::WriteFile(root / "INI/own.set", "[Organization]\r\nOrgName=Own\r\n");
  auto g = Generator();
  AddCommonReportVars("C:\\KORU\\ST2\\INI\\cnf.set", g.get(), nullptr, -1);
  EXPECT_EQ(g->Variables().at("ORGNAME"), "Station two");
  // The same generator is filled again, so this also shows that a second call replaces the values
  // of the first.
  AddCommonReportVars("", g.get(), nullptr, -1);
  EXPECT_EQ(g->Variables().at("ORGNAME"), "Default");
  SetReportVarsSource({&HostGetValue_, "C:\\KORU\\INI\\own.set"});
  AddCommonReportVars("C:\\KORU\\ST2\\INI\\cnf.set", g.get(), nullptr, -1);
  EXPECT_EQ(g->Variables().at("ORGNAME"), "Own");
}

TEST_F(ReportVarsTest, IntoTheTemplateEngine) {
  test::WriteFile(root / "INI/cnf.set", "[Organization]\r\nINN=1\r\n");
  test::WriteFile(root / "t.html",
                  "<html><body><p>&lt;#MOVRA&gt; &lt;#INN/KPP&gt; &lt;#CurDate&gt; &lt;#KKMNum&gt;</p></body></html>");
  THTML_Jet jet(root / "t.html");
  jet.Init();
  // Only the template engine is given here. The file has INN but no KPP, so the joined value keeps
  // its slash and prints as "1/".
  AddCommonReportVars("", nullptr, &jet, 2);
  jet.EndDoc();
  std::string html;
  jet.GetReady(html);
  EXPECT_NE(html.find("АЗС №1"_cp + " 1/ 07.05.2024 num2"), std::string::npos) << html;
  EXPECT_EQ(g_asked, (std::vector<std::pair<int, int>>{{13, 0}, {43, 2}, {44, 2}, {18, 2}}));
}

TEST_F(ReportVarsTest, BothTargetsNullStillReadsTheFile) {
  test::WriteFile(root / "INI/cnf.set", "[Organization]\r\n");
  AddCommonReportVars("", nullptr, nullptr, 5);
  // With neither target given the host is not asked at all, not even about register 5.
  EXPECT_TRUE(g_asked.empty());
  SetReportVarsSource({nullptr, ""});
  auto g = Generator();
  // Both ways to a getter are now closed, the source's and the global one, and only then does the
  // call throw.
  HostGetValue = nullptr;
  EXPECT_THROW(AddCommonReportVars("", g.get(), nullptr, -1), Exception);  // no host getter
  HostGetValue = &HostGetValue_;  // the host's installed getter serves when none is bound
  AddCommonReportVars("", g.get(), nullptr, -1);
  EXPECT_EQ(g->Variables().at("MOVRA"), "АЗС №1"_cp);
  HostGetValue = nullptr;
}

// DecL falls back to 2, while DecL2 and DecKg2 fall back to the host's volume decimals: with the
// host at 9 and only DecL2=1 set, DecKg2 becomes 9. NotRoundRVal is the reverse of RoundRVal, and
// a missing key counts as 0. RepSmType keeps one byte, so 258 gives 258 - 256 = 2.
TEST_F(ReportVarsTest, LoadReportSettings) {
  struct Case {
    std::string body;
    int hostDecimals;
    int decL, decL2, decKg2;
    std::string decL2Format;
    bool notRound;
    std::uint8_t smType;
  } cases[] = {
      {"", 3, 2, 3, 3, "%.3n", true, 0},
      {"DecL=4\r\nDecL2=1\r\nRoundRVal=1\r\nRepSmType=258\r\n", 9, 4, 1, 9, "%.1n", false, 2},
      {"RoundRVal=0\r\nDecKg2=0\r\n", 2, 2, 2, 0, "%.2n", true, 0},
  };
  for (const Case& c : cases) {
    test::WriteFile(root / "INI/Reports.set", "[Reports]\r\n" + c.body);
    g_volumeDecimals = c.hostDecimals;
    TJetSettings s;
    LoadReportSettings(s);
    const TReportNumberSettings& n = s.Numbers;
    EXPECT_EQ(n.DecL, c.decL) << c.body;
    EXPECT_EQ(n.DecL2, c.decL2) << c.body;
    EXPECT_EQ(n.DecKg2, c.decKg2) << c.body;
    EXPECT_EQ(n.DecL2Format, c.decL2Format) << c.body;
    EXPECT_EQ(n.DecKg2Format, "%." + std::to_string(c.decKg2) + "n") << c.body;
    EXPECT_EQ(n.NotRoundRVal, c.notRound) << c.body;
    EXPECT_EQ(n.RepSmType, c.smType) << c.body;
  }
  // SetUp does not reset this value, so the last case's 2 would otherwise stay for later tests.
  g_volumeDecimals = 3;
}

TEST_F(ReportVarsTest, SeparatorsAndHeaderDefault) {
  const TFormatSettings& fs = DefaultFormatSettings();
  // "2E" is ".", "2E2E" two characters (ignored), "20" a blank.
  test::WriteFile(root / "INI/Reports.set",
                  "[Reports]\r\nDecimalSeparator=2E2E\r\nThousandSeparator=20\r\nRepeatH=0\r\n");
  TJetSettings s;
  LoadReportSettings(s);
  EXPECT_EQ(s.ReportFormatSettings.DecimalSeparator, fs.DecimalSeparator);
  EXPECT_EQ(s.ReportFormatSettings.ThousandSeparator, ' ');
  EXPECT_FALSE(s.RepeatTableHeaderDefault);
  test::WriteFile(root / "INI/Reports.set", "[Reports]\r\nDecimalSeparator=2E\r\n");
  // A fresh object, so the defaults checked below cannot be left over from the first load.
  s = TJetSettings();
  LoadReportSettings(s);
  EXPECT_EQ(s.ReportFormatSettings.DecimalSeparator, '.');
  EXPECT_EQ(s.ReportFormatSettings.ThousandSeparator, fs.ThousandSeparator);
  EXPECT_TRUE(s.RepeatTableHeaderDefault);
  // One request's settings: the two-character value gives the process's own separator.
  test::WriteFile(root / "INI/Reports.set", "[Reports]\r\nDecimalSeparator=2E2E\r\nRepeatH=0\r\n");
  TJetSettings one;
  // A value neither the file nor the process would give: it shows that an ignored setting
  // overwrites the field instead of leaving it as it was.
  one.ReportFormatSettings.DecimalSeparator = '#';
  LoadReportSettings(one);
  EXPECT_EQ(one.ReportFormatSettings.DecimalSeparator, fs.DecimalSeparator);
  EXPECT_FALSE(one.RepeatTableHeaderDefault);
  // Loading into one request's object must leave the global settings alone, although RepeatH=0 was
  // just read.
  EXPECT_TRUE(GlobalJetSettings().RepeatTableHeaderDefault);
  SetGlobalJetSettings(TJetSettings{});
}

// Halves go away from zero (2.5 to 3, -2.5 to -3). Negative digits round to the left of the point:
// -1 takes 15 to 20, -2 takes 149.99 to 100.
TEST(RoundToDigits, Table) {
  struct Case {
    int digits;
    long double value, expected;
  } cases[] = {
      {2, 1.005L, 1.01L}, {0, 2.5L, 3},   {0, -2.5L, -3},      {-1, 15, 20},      {-2, 149.99L, 100},
      {2, 2.344L, 2.34L}, {3, -0.0005L, -0.001L}, {0, 0, 0}, {1, 0.04999L, 0}, {2, 1e12L + 0.125L, 1e12L + 0.13L},
  };
  // Near 1e12 neighbouring doubles lie about 0.0001 apart, so for the last case the 1e-9 tolerance
  // in effect demands the same double.
  for (const Case& c : cases)
    EXPECT_NEAR(static_cast<double>(RoundToDigits(static_cast<signed char>(c.digits), c.value)),
                static_cast<double>(c.expected), 1e-9)
        << c.digits << " " << static_cast<double>(c.value);
}

TEST(DensityTo20, TableEntriesAndShape) {
  const std::pair<int, double> fixed[] = {
      {1, 0.6900},   {2, 0.6909},   {3, 0.6918},   {40, 0.7248},  {64, 0.7454},  {65, 0.7462},
      {66, 0.7471},  {69, 0.7496},  {70, 0.7505},  {74, 0.7538},  {75, 0.7546},  {80, 0.7588},
      {120, 0.7910}, {160, 0.8215}, {200, 0.8505}, {240, 0.8779}, {280, 0.9040}, {320, 0.9288},
      {360, 0.9522}, {400, 0.9744}, {434, 0.9925}, {435, 0.9930}, {439, 0.9950}, {440, 0.9955}};
  for (auto [k, v] : fixed) EXPECT_NEAR(static_cast<double>(DensityTableEntry(k)), v, 1e-12) << k;
  // Entries count from 1 to 440; the loop stops at 439 because it reads k + 1.
  for (int k = 1; k < 440; ++k) {
    const double step = static_cast<double>(DensityTableEntry(k + 1) - DensityTableEntry(k));
    EXPECT_GT(step, 0.00049) << k;
    EXPECT_LT(step, 0.00091) << k;
  }
  // Steps shrink along the table: the mean step of each 40 entries falls.
  double last = 1;
  // Covers ten blocks, from 1..41 to 361..401; the entries after 401 are checked only by the step
  // bounds above. Starting last at 1 lets the first block pass.
  for (int k = 1; k + 40 <= 440; k += 40) {
    const double mean = static_cast<double>(DensityTableEntry(k + 40) - DensityTableEntry(k)) / 40;
    EXPECT_LT(mean, last) << k;
    last = mean;
  }
}

// 0.75 lies between entries 69 (0.7496) and 70 (0.7505), 4/9 of the way. Each degree away from 20
// moves both rows by one: at 15 they become 64 and 65, giving 0.7454 + 0.0008 * 4/9 = 0.745756.
// Half rows round to the even one, so at 15.5 the rows 64.5 and 65.5 become 64 and 66. Where a row
// falls outside the table, the density comes back unchanged.
TEST(DensityTo20, WorkedExamples) {
  struct Case {
    double d, t, expected;
  } cases[] = {
      {0.75, 20, 0.75},
      {0.75, 15, 0.7454 + 0.0008 * 4 / 9},
      {0.75, 25, 0.7538 + 0.0008 * 4 / 9},
      {0.69, 15, 0.69},     // at entry 1
      {0.5, 20, 0.5},       // below the table
      {0.996, 25, 0.996},   // row beyond the table
      {0.996, 15, 0.9935},  // extrapolated from the last pair
      {0.75, 16.5, 0.7471}, // both rows round to 66
      {0.75, 15.5, 0.7454 + (0.7471 - 0.7454) * 4 / 9},
      {0.75, -500, 0.75},
      {std::nan(""), 20, std::nan("")},
  };
  for (const Case& c : cases) {
    const double r = static_cast<double>(DensityTo20(c.d, c.t));
    // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not pass for that
    // case.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(r));
    else
      EXPECT_NEAR(r, c.expected, 1e-9) << c.d << " at " << c.t;
  }
  // The same two results as plain numbers, independent of the fractions the cases are written
  // with.
  EXPECT_NEAR(static_cast<double>(DensityTo20(0.75, 15)), 0.745756, 1e-6);
  EXPECT_NEAR(static_cast<double>(DensityTo20(0.75, 25)), 0.754156, 1e-6);
}
