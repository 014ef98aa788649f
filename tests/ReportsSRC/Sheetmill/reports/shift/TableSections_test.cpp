// The shift report's table sections through report 45 on the busy shift:
// dispensers, tanks, the non-standard financial report, receipts and
// pump-outs and the retired forms, their values as probe forms and
// templates print them, their errors, and one busy shift against kept files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/shift/PrxSection.h"
#include "SectionTestKit.h"

using namespace koru;
using namespace shifttest;

namespace {

struct TTableAnswer {
  bool Made = false;
  std::string Text, Html;
};

class TableSections : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  explicit TableSections(bool optional = true) : env_(optional) {
    RunSql(Db(), kBusyShift);
    if (optional) RunSql(Db(), kBusyShiftOptional);
    // The report settings come from the station's settings file, as the library reads them.
    FrameHooks().LoadReportSettings = [](TJetSettings& s) { LoadReportSettings(s); };
    ReportSettings("RoundRVal=1\r\n");
    HostValues()[{9, 0}] = Variant(2);  // decimals of the second litres and kilograms
    AltDataMode(false);
    SetGlobalTemplateVar("valuta", "руб."_cp);  // as the library sets it at load
  }
  ~TableSections() override {
    SetGlobalJetSettings(TJetSettings());
    SetGlobalTemplateVar("valuta", "");
  }
  std::string Db() const { return env_ / "DB/VELKMOVRA.FDB"; }
  TTableAnswer Report45(int beg, int end, const std::vector<std::vector<Variant>>& sections) {
    auto creator = env_.Creator();
    TTableAnswer a;
    a.Made = creator->MakeReport(45, VarArrayOf({Variant(beg), Variant(end), Sections(sections)}), a.Text);
    a.Html = creator->Html();
    return a;
  }
  TTableAnswer Busy(const std::vector<std::vector<Variant>>& sections) { return Report45(15, 15, sections); }
  // The report settings file's [Reports] section.
  void ReportSettings(const std::string& lines) { test::WriteFile(env_ / "INI/Reports.set", "[Reports]\r\n" + lines); }

  // A probe form and template under the names the request gives.
  void Probe(const std::vector<std::string>& row, const std::vector<std::string>& totals,
             const std::vector<std::string>& head = {}, const std::vector<std::string>& htmlRow = {},
             const std::vector<std::string>& htmlTotals = {}, const std::vector<std::string>& htmlAfter = {}) {
    WriteProbeForm(env_ / "FORMS/REPORT/probe.frm", row, totals, head);
    WriteProbeTemplate(env_ / "FORMS/WEBREP/probe.html", htmlRow, htmlTotals, htmlAfter);
  }
  // The host's alternative data mode: 0 asks for it.
  void AltDataMode(bool on) { HostValues()[{56, 0}] = Variant(on ? 0 : 1); }

  TShiftEnv env_;
};

class OlderStation : public TableSections {
 protected:
  OlderStation() : TableSections(false) {}
};

// One value of every printed line of a kind, in order.
std::vector<std::string> Column(const std::string& out, const std::string& marker, const std::string& name) {
  std::vector<std::string> v;
  for (const std::string& l : Marked(out, marker)) v.push_back(ValueIn(l, name));
  return v;
}
using TStrings = std::vector<std::string>;

std::string TableFixtureDir() { return test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/shift/fixtures"; }

// Compares with the kept file of this family (reporttest::ExpectKeptFile).
void ExpectTableGolden(const std::string& cp1251, const std::string& name) {
  reporttest::ExpectKeptFile(cp1251, TableFixtureDir() + "/" + name);
}

}  // namespace


TEST_F(TableSections, ABusyShiftWithEveryTableSectionMatchesTheKeptFiles) {
  RebuildJournal(Db(), {kAllPrxColumns, true});
  WriteNonStdTemplate(env_ / "FORMS/WEBREP/nonstd.html");
  const double before = Now();
  TTableAnswer a = Busy(BusyShiftSections());
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Text.find("Ошибка"_cp), std::string::npos) << Cp1251ToUtf8(a.Text);
  ExpectTableGolden(MaskPrintTime(a.Text, before, after), "busy_shift.txt");
  ExpectTableGolden(MaskPrintTime(a.Html, before, after), "busy_shift.html");
}

TEST_F(TableSections, DispensersShowTheirCountersSharesAndTotals) {
  Probe({"TN", "TrkBeg", "TrkEnd", "TrkBeg2", "TrkAll2", "TrkEl", "PP", "PL", "TrkSm", "TrkSmenaR", "Flow"},
        {"ItogoRub", "STrkSm", "SmNum", "Operator"}, {"SmNum", "Operator", "BegTime", "End", "EndT"},
        {"TN", "Gsm", "TrkBeg", "TrkEnd", "PL", "PP", "TrkSm"}, {"TrkSm", "TrkSmenaR"});
  struct TCase {
    bool Alt;
    TStrings TrkBeg, TrkEl, TrkSmItog;
  };
  // The nozzles in their dispensers' and numbers' order: 1 (1000 l), 2 (second counter 50..150.33), 3 (ДТ, excess).
  for (const TCase& c : std::vector<TCase>{
           {false, {"    1_000", "      300", "    5_000"}, {"1_000,00", "  100,13", "  402,50"}, {"1_500,25"}},
           {true, {"    1_000", "       50", "    5_000"}, {"1_000,00", "  100,13", "  402,50"}, {"1_500,25"}}}) {
    AltDataMode(c.Alt);
    TTableAnswer a = Busy({Section(2, "probe.frm", "probe.html")});
    ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(Column(a.Text, "row:", "TN"), (TStrings{"1", "2", "3"})) << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(Column(a.Text, "row:", "TrkBeg"), c.TrkBeg) << c.Alt;
    // The second counter shows in every mode.
    EXPECT_EQ(Column(a.Text, "row:", "TrkBeg2"), (TStrings{"        0", "       50", "        0"}));
    EXPECT_EQ(Column(a.Text, "row:", "TrkAll2"), (TStrings{"    0,00", "  100,33", "    0,00"}));
    EXPECT_EQ(Column(a.Text, "row:", "TrkEl"), c.TrkEl);
    EXPECT_EQ(Column(a.Text, "row:", "PP"), (TStrings{" 0,25", " 0,25", " 0,25"}));
    EXPECT_EQ(Column(a.Text, "row:", "PL"), (TStrings{" 2,50", " 0,25", " 1,00"}));
    EXPECT_EQ(Column(a.Text, "row:", "Flow"), (TStrings{"    0,00", "    1,50", "    0,00"}));
    // Money adds the nozzles' rounded sums; volume rounds the sum of the volumes.
    EXPECT_EQ(Column(a.Text, "tot:", "ItogoRub"), (TStrings{"     50_500,26"}));
    EXPECT_EQ(Column(a.Text, "tot:", "STrkSm"), (TStrings{"1_500,25"}));
    // The header goes with the first row: the totals line has none of it.
    EXPECT_EQ(Column(a.Text, "head:", "SmNum"), (TStrings{"15"}));
    EXPECT_EQ(Column(a.Text, "tot:", "SmNum"), (TStrings{""}));
    // The HTML has no header, and its totals are the engine's column sums.
    EXPECT_EQ(Column(a.Html, "row:", "TrkBeg"), (TStrings{"1_000", c.Alt ? "50" : "300", "5_000"}));
    EXPECT_EQ(Column(a.Html, "row:", "PP"), (TStrings{"0,25", "0,25", "0,25"}));
    EXPECT_EQ(Column(a.Html, "row:", "Gsm"), (TStrings{"АИ-95"_cp, "АИ-95"_cp, "ДТ"_cp}));
    EXPECT_EQ(Column(a.Html, "itog:", "TrkSm"), (TStrings{"1_500,26"}));
  }
}

TEST_F(TableSections, DispenserHeaderForOneShiftARangeAndTheOpenShift) {
  Probe({"TN"}, {}, {"SmNum", "Operator", "Operator2", "Beg", "End", "EndT", "EndTime"});
  TTableAnswer one = Busy({Section(2, "probe.frm", "probe.html")});
  const std::string head = Marked(one.Text, "head:").at(0);
  EXPECT_EQ(ValueIn(head, "SmNum"), "15");
  EXPECT_NE(ValueIn(head, "Operator"), "");
  EXPECT_EQ(ValueIn(head, "End"), FormatDateTime("dd.mm.yy", fixture::ShiftBegin(15)));
  TTableAnswer range = Report45(12, 15, {Section(2, "probe.frm", "probe.html")});
  const std::string rangeHead = Marked(range.Text, "head:").at(0);
  EXPECT_EQ(ValueIn(rangeHead, "SmNum"), "12 - 15");
  EXPECT_EQ(ValueIn(rangeHead, "Operator"), "");
  // The open shift from the host: not closed yet.
  auto creator = env_.Creator();
  creator->SaveCurrentData = [](std::int32_t kind, TClientDataSet& t) {
    t.Append();
    t.FieldByName("SMNUM").SetAsInteger(kind == 7 ? 0 : kOpenShift);
    if (kind == 1) t.FieldByName("BEGTIME").SetAsDateTime(fixture::ShiftBegin(kOpenShift));
    t.Post();
  };
  std::string text;
  ASSERT_TRUE(creator->MakeReport(45, VarArrayOf({Variant(-1), Variant(-1), Sections({Section(2, "probe.frm", "probe.html")})}),
                                  text));
  const std::string openHead = Marked(text, "head:").at(0);
  EXPECT_EQ(ValueIn(openHead, "End"), "не закрыта"_cp) << Cp1251ToUtf8(text);
  EXPECT_EQ(ValueIn(openHead, "EndTime"), "не закрыта"_cp);
  EXPECT_EQ(ValueIn(openHead, "EndT"), "");
}

TEST_F(TableSections, TankWidthsFollowTheRoundingSetting) {
  Probe({"S", "BOL", "SBegL", "SBM", "REL", "Volume", "FreeV"}, {"ItogoRub"}, {}, {"S", "BOL", "SBM"});
  struct TCase {
    const char* Setting;
    const char *Bol, *SBegL, *ItogoRub, *HtmlBol;
  };
  // Tank 3 begins with 12345.67 l.
  for (const TCase& c : {TCase{"RoundRVal=0\r\n", " 12346", "  12346", "         74200", " 12346"},
                         TCase{"", " 12346", "  12346", "         74200", " 12346"},
                         TCase{"RoundRVal=1\r\n", "12345,67", " 12345,67", "        74200,00", "12345,67"}}) {
    ReportSettings(c.Setting);
    TTableAnswer a = Busy({Section(3, "probe.frm", "probe.html")});
    const std::string row = Marked(a.Text, "row:").at(2);
    EXPECT_EQ(ValueIn(row, "S"), "3") << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(ValueIn(row, "BOL"), c.Bol) << c.Setting;
    EXPECT_EQ(ValueIn(row, "SBegL"), c.SBegL) << c.Setting;
    EXPECT_EQ(ValueIn(row, "REL"), std::string(c.Bol).size() == 6 ? "    0" : "   0,00") << c.Setting;
    EXPECT_EQ(Column(a.Text, "tot:", "ItogoRub"), (TStrings{c.ItogoRub})) << c.Setting;
    EXPECT_EQ(ValueIn(Marked(a.Html, "row:").at(2), "BOL"), c.HtmlBol) << c.Setting;
  }
  // Tank 1 has no capacity: neither it nor the free volume.
  TTableAnswer a = Busy({Section(3, "probe.frm", "probe.html")});
  EXPECT_EQ(Column(a.Text, "row:", "Volume"), (TStrings{"", "5000", "30000"}));
  EXPECT_EQ(ValueIn(Marked(a.Text, "row:").at(0), "FreeV"), "");
}

TEST_F(TableSections, TankSortIsUndoneForTheNextSection) {
  Probe({"S"}, {}, {}, {"S", "Gsm"});
  for (const auto& [setting, order] : std::vector<std::pair<std::string, TStrings>>{
           {"SiloReportSortField=1\r\n", {"2", "3", "1"}}, {"SiloReportSortField=0\r\n", {"1", "2", "3"}}}) {
    ReportSettings(setting);
    // Sections 3 and 6 share the tank list: the movement form sees the list's own order.
    TTableAnswer a = Busy({Section(3, "probe.frm", "probe.html"), Section(6, "", "")});
    EXPECT_EQ(Column(a.Text, "row:", "S"), order) << setting;
    EXPECT_EQ(Column(a.Html, "row:", "S"), order) << setting;
    const std::string movement = a.Text.substr(a.Text.find("Движение нефтепродуктов"_cp));
    EXPECT_LT(movement.find("|1  |"), movement.find("|2  |")) << Cp1251ToUtf8(movement);
    EXPECT_LT(movement.find("|2  |"), movement.find("|3  |"));
  }
}

TEST_F(TableSections, TankTotalsLeaveBufferTanksOutAndGroupByGrade) {
  const TStrings row = {"S", "Gsm", "BOL", "EOL", "RNL", "RBL", "IRL", "IRR", "Blocked", "BlockedB", "WtB", "WaitPrxL"};
  Probe({"S", "BOL", "RNL", "RBL", "RNR", "SRsx", "Rash"}, {"ItogoRub"}, {}, row, {"BOL", "EOL", "RNL", "IRR", "IBLKFL", "IBLKCL", "IWaitPrxL"},
        {"IBLKFL", "IBLKFKg"});
  ReportSettings("RoundRVal=1\r\nRezGrGSM=1\r\n");
  TTableAnswer a = Busy({Section(3, "probe.frm", "probe.html")});
  ASSERT_TRUE(a.Made);
  // Tank 1, the buffer tank 2 (sales only) and tank 3; check type 6 counts
  // nowhere, pay type 105 with a receipt counts as cash.
  EXPECT_EQ(Column(a.Text, "row:", "BOL"), (TStrings{" 1000,00", "", "12345,67"})) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(Column(a.Text, "row:", "RNL"), (TStrings{"  400,00", "  100,00", "  904,00"}));
  EXPECT_EQ(Column(a.Text, "row:", "RBL"), (TStrings{"    0,00", "    0,00", "  150,00"}));
  EXPECT_EQ(Column(a.Text, "row:", "SRsx"), (TStrings{"  400,00", "  100,00", " 1054,00"}));
  EXPECT_EQ(Column(a.Text, "row:", "Rash"), (TStrings{"  400,00", "", " 2000,00"}));
  EXPECT_EQ(Column(a.Text, "tot:", "ItogoRub"), (TStrings{"        74200,00"}));
  // Three tank rows, then one row per grade in the order of its first tank.
  const std::vector<std::string> rows = Marked(a.Html, "row:");
  ASSERT_EQ(rows.size(), 5u) << Cp1251ToUtf8(a.Html);
  EXPECT_EQ(Column(a.Html, "row:", "S"), (TStrings{"1", "2", "3", "<b>Итого:</b>"_cp, "<b>Итого:</b>"_cp}));
  EXPECT_EQ(ValueIn(rows[3], "Gsm"), "<b>ДТ</b>"_cp);
  EXPECT_EQ(ValueIn(rows[4], "Gsm"), "<b>АИ-95</b>"_cp);
  // The grade row of АИ-95 holds tank 3's quantities and both tanks' sales.
  EXPECT_EQ(ValueIn(rows[4], "BOL"), "12345,67");
  EXPECT_EQ(ValueIn(rows[4], "IRL"), "1_154,00");
  EXPECT_EQ(ValueIn(rows[4], "WtB"), "    0,00");
  EXPECT_EQ(ValueIn(rows[4], "WaitPrxL"), "0,00");
  // Tank 3 is blocked at the end only; the blocked buffer tank shows nothing.
  EXPECT_EQ(ValueIn(rows[2], "Blocked"), "Да"_cp);
  EXPECT_EQ(ValueIn(rows[2], "BlockedB"), "Нет"_cp);
  EXPECT_EQ(ValueIn(rows[1], "Blocked"), "&nbsp");
  EXPECT_EQ(ValueIn(rows[2], "WtB"), "   11,00");
  const std::string total = Marked(a.Html, "itog:").at(0);
  EXPECT_EQ(ValueIn(total, "BOL"), "13345,67") << Cp1251ToUtf8(total);
  EXPECT_EQ(ValueIn(total, "IRR"), "81_700,00");
  EXPECT_EQ(ValueIn(total, "IBLKFL"), " 10000,00");
  EXPECT_EQ(ValueIn(total, "IBLKCL"), " 10010,00");
  EXPECT_EQ(ValueIn(total, "IWaitPrxL"), "   300,00");
  EXPECT_EQ(ValueIn(Marked(a.Html, "after:").at(0), "IBLKFL"), " 10000,00");
}

TEST_F(TableSections, NonStandardReportGroupsNozzlesUnderTheirTanks) {
  Probe({"R", "SiloSm", "Pog", "Pog+", "Pog-", "SK", "BNSum", "SmM", "Mr", "NalL", "Card", "Cd", "N", "Trk", "TrkRsx",
         "TrkRsk", "PL"},
        {"Mer", "AC", "AS", "ABN", "NAL", "ItogoRub", "iPog", "iPog+", "iPog-", "Bezn"}, {"SmNum", "Operator"},
        {"R", "CEL2", "Pog", "SmM", "N"}, {"SmM"}, {"Bezn", "NAL", "ItogoRub", "SmNum"});
  TTableAnswer a = Busy({Section(10, "probe.frm", "probe.html")});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // Tank 1 with nozzle 3, the buffer tank 2 without nozzles, tank 3 with nozzles 1 and 2.
  EXPECT_EQ(Column(a.Text, "row:", "R"), (TStrings{"1", "2", "3", ""})) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(Column(a.Text, "row:", "N"), (TStrings{" 3", "", " 1", " 2"}));
  // 1000 l at the begin, 500 l received, 400 l out, 1090 l measured: 10 l short.
  EXPECT_EQ(Column(a.Text, "row:", "Pog"), (TStrings{"  -10", "   50", "-1785", ""}));
  EXPECT_EQ(Column(a.Text, "row:", "Pog-"), (TStrings{"   10", "", " 1785", ""}));
  EXPECT_EQ(Column(a.Text, "row:", "Pog+"), (TStrings{"", "   50", "", ""}));
  // Pay type 5 stays out of the tank's outflow, 105 counts in it; both are vessel pours.
  EXPECT_EQ(Column(a.Text, "row:", "SiloSm"), (TStrings{"  400,00", "  100,00", " 1061,00", ""}));
  // One line of a pay-type group shows (the tank's last), every line counts in the totals.
  EXPECT_EQ(Column(a.Text, "row:", "SmM")[0], "");
  EXPECT_NE(Column(a.Text, "row:", "SmM")[2], "");
  const std::pair<std::string, std::string> pay3{Column(a.Text, "row:", "SK")[2], Column(a.Text, "row:", "BNSum")[2]};
  EXPECT_TRUE(pay3 == std::make_pair(std::string("  20"), std::string("1000,00")) ||
              pay3 == std::make_pair(std::string("  30"), std::string("1500,00")))
      << pay3.first << " " << pay3.second;
  EXPECT_EQ(Column(a.Text, "row:", "Card"), (TStrings{"  0,00", "  0,00", "150,00", ""}));
  EXPECT_EQ(Column(a.Text, "row:", "Cd"), (TStrings{"   0", "   0", " 100", ""}));
  EXPECT_EQ(Column(a.Text, "row:", "Trk"), (TStrings{"400,13", "", "1000,00", "100,13"}));
  EXPECT_EQ(Column(a.Text, "row:", "TrkRsx"), (TStrings{"  400,13", "", "1_010,00", "  100,13"}));
  EXPECT_EQ(Column(a.Text, "row:", "TrkRsk"), (TStrings{"  336,11", "", "  759,52", "   75,30"}));
  EXPECT_EQ(Column(a.Text, "row:", "PL"), (TStrings{" 1,00", "", " 2,50", " 0,25"}));
  const std::string tot = Marked(a.Text, "tot:").at(0);
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"Mer", "   14"}, {"AC", " 100"}, {"AS", "  50"}, {"ABN", "2500,00"}, {"NAL", " 1404,00"},
           {"ItogoRub", " 74_200,00"}, {"iPog", "-1745"}, {"iPog+", "   50"}, {"iPog-", " 1795"}, {"Bezn", " 150,0"}})
    EXPECT_EQ(ValueIn(tot, name), value) << name;
  EXPECT_EQ(ValueIn(Marked(a.Text, "head:").at(0), "SmNum"), "15");
  // The HTML gets the tank's values on its first row.
  const std::vector<std::string> rows = Marked(a.Html, "row:");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(ValueIn(rows[0], "R"), "1");
  EXPECT_EQ(ValueIn(rows[0], "CEL2"), "1100");
  EXPECT_EQ(ValueIn(rows[0], "Pog"), "-10");
  const std::string after = Marked(a.Html, "after:").at(0);
  EXPECT_EQ(ValueIn(after, "Bezn"), "150,00");
  EXPECT_EQ(ValueIn(after, "NAL"), "1_404,00");
  EXPECT_EQ(ValueIn(after, "ItogoRub"), "74_200,00");
  EXPECT_EQ(ValueIn(after, "SmNum"), "15");
}

namespace {

const TStrings kPrxForm = {"NDoc", "Gsm", "CarName", "Vol", "VolF", "Mass"};
const TStrings kPrxTemplate = {"NDoc", "Gsm", "Vol", "Mass", "VolF", "TTNDate", "Supplier", "Keeper", "NAMESLIV",
                               "DensityBefore", "CARTYPE"};

}  // namespace

TEST_F(TableSections, ReceiptsAndPumpOutsGroupByCarAndGrade) {
  RebuildJournal(Db(), {kAllPrxColumns, true});
  Probe(kPrxForm, {"iVol", "iMass", "iVolF"}, {}, kPrxTemplate, {"iVol", "iMass"});
  TTableAnswer a = Busy({Section(5, "probe.frm", "probe.html")});
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // Operation 101 has three tank lines; 102 (same car and grade) none; 103 another grade.
  EXPECT_EQ(Column(a.Text, "row:", "NDoc"), (TStrings{"  101", "  101", "  101", "  102", "", "  103", "", ""}))
      << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(Column(a.Text, "row:", "Gsm"),
            (TStrings{"АИ-95"_cp, "АИ-95"_cp, "АИ-95"_cp, "АИ-95"_cp, "Итого:"_cp, "ДТ"_cp, "Итого:"_cp, ""}));
  TStrings volF = Column(a.Text, "row:", "VolF");
  std::sort(volF.begin(), volF.begin() + 3);  // the tank lines of one operation in any order
  EXPECT_EQ(volF, (TStrings{" 990,00", "2000,00", "3000,00", " 990,00", "6980,00", "1990,00", "1990,00", ""}));
  // The waybill's volume and mass count once per operation; the text form's
  // mass is always volume times density.
  EXPECT_EQ(Column(a.Text, "row:", "Vol"),
            (TStrings{"6000,00", "6000,00", "6000,00", "1000,00", "7000,00", "2000,00", "2000,00", ""}));
  EXPECT_EQ(Column(a.Text, "row:", "Mass"),
            (TStrings{"4500,00", "4500,00", "4500,00", " 750,00", "5260,00", "1500,00", "1500,00", ""}));
  // The grand totals print on one more repeat line (and stay for the form's end).
  const std::string grand = Marked(a.Text, "tot:").at(0);
  EXPECT_EQ(ValueIn(grand, "iVol"), "9000,00") << grand;
  EXPECT_EQ(ValueIn(grand, "iMass"), "6760,00");
  EXPECT_EQ(ValueIn(grand, "iVolF"), "8970,00");
  // The HTML marks the operation's first line; its mass is the waybill's own.
  EXPECT_EQ(Column(a.Html, "row:", "Vol"), (TStrings{"<b>6_000,00</b>", "6_000,00", "6_000,00", "<b>1_000,00</b>",
                                                     "<b>7_000,00</b>", "<b>2_000,00</b>", "<b>2_000,00</b>", "&nbsp"}));
  EXPECT_EQ(Column(a.Html, "row:", "Mass"), (TStrings{"<b>4_500,00</b>", "4_500,00", "4_500,00", "<b>760,00</b>",
                                                      "<b>5_260,00</b>", "<b>1_500,00</b>", "<b>1_500,00</b>", "&nbsp"}));
  EXPECT_EQ(Column(a.Html, "row:", "TTNDate"), (TStrings{"&nbsp", "&nbsp", "&nbsp", "01.05.2024", "&nbsp", "&nbsp", "&nbsp", "&nbsp"}));
  const std::string first = Marked(a.Html, "row:").at(0);
  EXPECT_EQ(ValueIn(first, "Supplier"), "Поставщик"_cp);
  EXPECT_EQ(ValueIn(first, "Keeper"), "Хранитель"_cp);
  EXPECT_EQ(ValueIn(first, "NAMESLIV"), "Слив 1"_cp);
  EXPECT_EQ(ValueIn(first, "DensityBefore"), "0,75");
  EXPECT_EQ(ValueIn(first, "CARTYPE"), "ППЦ"_cp);
  EXPECT_EQ(ValueIn(Marked(a.Html, "all:").at(0), "iVol"), "9_000,00");

  // Corrections only in the alternative data mode; pump-outs: the journal's
  // own and the tank lines taken out.
  AltDataMode(true);
  a = Busy({Section(5, "probe.frm", "probe.html")});
  EXPECT_EQ(Column(a.Text, "row:", "NDoc"),
            (TStrings{"  101", "  101", "  101", "  102", "", "  103", "", "  104", "", ""}));
  AltDataMode(false);
  a = Busy({Section(12, "probe.frm", "probe.html")});
  EXPECT_EQ(Column(a.Text, "row:", "NDoc"), (TStrings{"  106", "", "  107", "", ""})) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(Column(a.Text, "row:", "CarName"), (TStrings{"С333СС"_cp, "", "С333СС"_cp, "", ""}));
}

TEST_F(TableSections, ReceiptStatementFollowsTheJournalsColumns) {
  Probe(kPrxForm, {"iVol"}, {}, kPrxTemplate, {"iVol"});
  struct TCase {
    const char* Label;
    TJournalColumns Columns;
    TStrings Has, HasNot, Docs;
  };
  const TStrings grouped = {"  101", "  101", "  101", "  102", "", "  103", "", ""};
  for (const TCase& c : std::vector<TCase>{
           {"every column", {kAllPrxColumns, true},
            {"kp.NAME AS KPNAME", "LEFT JOIN CONTRAGENT kp", "p.MASSAFROMTTN", "ps.DensityBefore", "p.CARTYPE",
             "COALESCE(ps.SILONUM, p.SILONUM) AS SILONUM", "p.NAMESLIV", "COALESCE(p.COR, 0) = 0"},
            {}, grouped},
           {"supplier only", {{"CONTR_ID"}, false},
            {"ps.SILONUM AS SILONUM", "ps.SILOLEVELBEFORE AS SILOLEVELBEFORE", "LEFT JOIN CONTRAGENT c"},
            {"kp.", "MASSAFROMTTN", "DensityBefore", "CARTYPE", "NAMESLIV"}, grouped},
           {"keeper and waybill mass", {{"CONTR_ID", "KEEPER_ID", "MASSAFROMTTN"}, true},
            {"kp.INN AS KPINN", "p.MASSAFROMTTN", "ps.PressureAfter"}, {"NAMESLIV", "CARTYPE"}, grouped},
           // Without the supplier the journal is read alone, one row an operation,
           // its direction from its own column.
           {"no supplier", {{}, false}, {"SELECT p.* FROM Prx p", "p.Prihod = 1 and"}, {"PRXSILO", "TypeOper"},
            {"  101", "  102", "", "  103", "", "  107", "", ""}},
       }) {
    RebuildJournal(Db(), c.Columns);
    auto db = test::OpenEmbedded(Db());
    TSchemaProbe schema(*db);
    const std::string sql = PrxSelect(ProbePrxColumns(schema), true, false, false);
    db->Close();
    for (const std::string& part : c.Has) EXPECT_NE(sql.find(part), std::string::npos) << c.Label << ": " << part;
    for (const std::string& part : c.HasNot) EXPECT_EQ(sql.find(part), std::string::npos) << c.Label << ": " << part;
    TTableAnswer a = Busy({Section(5, "probe.frm", "probe.html")});
    EXPECT_EQ(a.Text.find("Ошибка"_cp), std::string::npos) << c.Label << ": " << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(Column(a.Text, "row:", "NDoc"), c.Docs) << c.Label;
  }
  // The open shift also takes the operations recorded under shift 0.
  RebuildJournal(Db(), {kAllPrxColumns, true});
  auto db = test::OpenEmbedded(Db());
  TSchemaProbe schema(*db);
  const std::string sql = PrxSelect(ProbePrxColumns(schema), true, true, false);
  TReportQuery q(*db, sql, {{"BEGSM", TDbValue(static_cast<long long>(kOpenShift))}}, TReportQuery::TRowCap::None);
  TStrings ops;
  for (q.Open(); !q.Eof(); q.Next()) ops.push_back(q.Field("OPNUM").AsString());
  EXPECT_EQ(ops, (TStrings{"105"}));
}

TEST_F(TableSections, RetiredSectionsFillTheirFormsAndLeaveANotice) {
  TTableAnswer a = Busy({Section(6, "", ""), Section(7, "", "")});
  ASSERT_TRUE(a.Made);
  EXPECT_NE(a.Html.find("\n\rФорма \"Движение НП\" из новой версии построителя отчетов исключена. Используйте вместо "_cp
                        "нее дополнительную копию шаблона Информации о резервуарах, присоединяемую к сменному отчету "_cp
                        "в окне Свойств."_cp),
            std::string::npos)
      << Cp1251ToUtf8(a.Html);
  EXPECT_NE(a.Html.find("\r\nФорма \"Расшифровка реализации по б/н\" из новой версии построителя отчетов исключена. "_cp
                        "Используйте вместо нее дополнительную копию шаблона Финансового отчета, присоединяемую к "_cp
                        "сменному отчету в окне Свойств."_cp),
            std::string::npos);
  // The fuel movement: cash and non-cash per tank, check type 6 in neither.
  WriteProbeForm(env_ / "FORMS/REPORT/probe6.frm", {"S", "BOL", "RNL", "RBL", "RNR", "Itog", "EOL"}, {"ItogoRub"});
  WriteProbeForm(env_ / "FORMS/REPORT/probe7.frm", {"Gsm", "Price", "BNL", "VL", "TL", "L0", "L1", "L2", "L3", "K3"}, {});
  a = Busy({Section(6, "probe6.frm", ""), Section(7, "probe7.frm", "")});
  const std::string movement = a.Text.substr(0, a.Text.find("row:Gsm="));
  EXPECT_EQ(Column(movement, "row:", "S"), (TStrings{"1", "2", "3"})) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(Column(movement, "row:", "BOL"), (TStrings{"   1000", "   3000", "  12346"}));
  EXPECT_EQ(Column(movement, "row:", "RNL"), (TStrings{"  400,00", "  100,00", "  904,00"}));
  EXPECT_EQ(Column(movement, "row:", "RBL"), (TStrings{"    0,00", "    0,00", "  150,00"}));
  EXPECT_EQ(Column(movement, "tot:", "ItogoRub"), (TStrings{"        74_200"}));
  // Non-cash sales by grade: the named pairs of pay types 3 and 4, the
  // numbered pairs of every item with non-cash lines (pay type 103 has no name).
  const std::string sales = a.Text.substr(a.Text.find("row:Gsm="));
  const std::vector<std::string> grades = Marked(sales, "row:");
  ASSERT_EQ(grades.size(), 2u) << Cp1251ToUtf8(sales);
  EXPECT_EQ(ValueIn(grades[0], "Gsm"), "АИ-95"_cp);
  EXPECT_EQ(ValueIn(grades[0], "Price"), "   50,00");
  EXPECT_EQ(ValueIn(grades[0], "BNL"), " 20,00");
  EXPECT_EQ(ValueIn(grades[0], "VL"), "100,00");
  EXPECT_EQ(ValueIn(grades[0], "TL"), "");
  EXPECT_EQ(ValueIn(grades[0], "L3"), " 30,00");
  EXPECT_EQ(ValueIn(grades[0], "K3"), " 22,50");
  EXPECT_EQ(ValueIn(grades[1], "BNL"), "");
}

// The numbers of a text as runs of digits and separators: how many are
// written in the style ".", "_" (decimal point, thousands by "_"), and the
// runs that show the process's own separators between digits instead.
struct TNumberStyles {
  int Configured = 0;
  std::vector<std::string> Other;
};
TNumberStyles NumberStyles(const std::string& text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto part = [&](char c) { return digit(c) || c == '.' || c == ',' || c == '_' || c == '\xA0'; };
  TNumberStyles r;
  for (std::size_t i = 0; i < text.size();) {
    if (!digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && part(text[j])) ++j;
    const std::string run = text.substr(i, j - i);
    for (std::size_t k = 1; k + 1 < run.size(); ++k)
      if ((run[k] == ',' || run[k] == '\xA0') && digit(run[k - 1]) && digit(run[k + 1])) {
        r.Other.push_back(run);
        break;
      }
    const std::size_t dot = run.find('.');
    if (dot != std::string::npos && run.find('.', dot + 1) == std::string::npos && run.size() - dot == 3 &&
        digit(run.back()))
      ++r.Configured;
    i = j;
  }
  return r;
}

// Separators set in the report settings reach every section's text form:
// one report, one style of numbers.
TEST_F(TableSections, ReportSeparatorsGiveOneStyleInEverySectionsTextForm) {
  ReportSettings("RoundRVal=1\r\nDecimalSeparator=2E\r\nThousandSeparator=5F\r\n");
  for (int shift : {12, 15}) {
    const TTableAnswer a = Report45(shift, shift, EverySection());
    ASSERT_TRUE(a.Made);
    const TNumberStyles styles = NumberStyles(a.Text);
    EXPECT_GT(styles.Configured, 10) << shift << "\n" << Cp1251ToUtf8(a.Text);
    EXPECT_TRUE(styles.Other.empty()) << shift << ": " << Cp1251ToUtf8(styles.Other.front()) << "\n"
                                      << Cp1251ToUtf8(a.Text);
  }
}

TEST_F(TableSections, AMissingTemplateOrFormGivesTheSectionsOwnError) {
  test::WriteFile(env_ / "FORMS/WEBREP/nonstd.html", "x");
  struct TCase {
    int Section;
    std::string Form, Template, Error;
  };
  for (const TCase& c : std::vector<TCase>{
           {2, "", "Нет.html"_cp, "Ошибка при формировании отчета по ТРК: "_cp},
           {3, "", "Нет.html"_cp, "Ошибка при формировании отчета по резервуарам: "_cp},
           {10, "", "Нет.html"_cp, "Ошибка при формировании нестандартного финансового отчета: "_cp},
           {5, "", "Нет.html"_cp, "Ошибка при формировании отчета \"Поступление/Откачка НП\": "_cp},
           {12, "", "Нет.html"_cp, "Ошибка при формировании отчета \"Поступление/Откачка НП\": "_cp},
           {2, "нет.frm"_cp, "Информация о ТРК.html"_cp, "Ошибка при формировании отчета по ТРК: "_cp},
           {6, "нет.frm"_cp, "", "Ошибка при формировании отчета \"Движение НП\": "_cp},
           {7, "нет.frm"_cp, "", "Ошибка при формировании отчета \"Расшифровка реализации по б/н\": "_cp},
       }) {
    TTableAnswer footer = Busy({Section(1, "", Footer())});
    TTableAnswer a = Busy({Section(c.Section, c.Form, c.Template), Section(1, "", Footer())});
    ASSERT_TRUE(a.Made) << c.Section;
    EXPECT_EQ(a.Text.find(c.Error), 0u) << c.Section << ": " << Cp1251ToUtf8(a.Text);
    EXPECT_NE(a.Html.find("<br><br>" + HtmlEscape(c.Error)), std::string::npos) << c.Section;
    EXPECT_TRUE(Logged(2, c.Error)) << c.Section;
    // The report goes on with the next section.
    EXPECT_EQ(a.Text.substr(a.Text.size() - footer.Text.size()), footer.Text) << c.Section;
  }
}

TEST_F(OlderStation, SectionsRunWithoutTheOptionalColumnsOnEmptyAndNullRows) {
  RebuildJournal(Db(), {{"CONTR_ID"}, false});
  WriteNonStdTemplate(env_ / "FORMS/WEBREP/nonstd.html");
  // A shift without any rows: no repeat lines, totals of zero.
  Probe({"S"}, {"ItogoRub"}, {}, {"S"}, {"S", "BOL"});
  TTableAnswer none = Report45(16, 16, {Section(3, "probe.frm", "probe.html")});
  EXPECT_TRUE(Marked(none.Text, "row:").empty()) << Cp1251ToUtf8(none.Text);
  EXPECT_EQ(Column(none.Text, "tot:", "ItogoRub"), (TStrings{"            0,00"}));
  EXPECT_EQ(Column(none.Html, "itog:", "S"), (TStrings{"<b>Итого:</b>"_cp}));
  EXPECT_EQ(Column(none.Html, "itog:", "BOL"), (TStrings{"    0,00"}));
  // Without the buffer column the third tank is an ordinary one.
  ReportSettings("RoundRVal=1\r\n");
  Probe({"S", "BOL"}, {}, {}, {"S"}, {"S"});
  TTableAnswer old = Busy({Section(3, "probe.frm", "probe.html")});
  TStrings begin = Column(old.Text, "row:", "BOL");
  std::sort(begin.begin(), begin.end());
  EXPECT_EQ(begin, (TStrings{" 1000,00", " 3000,00", "12345,67"}));
  TTableAnswer empty = Report45(16, 16, BusyShiftSections());
  EXPECT_EQ(empty.Text.find("Ошибка"_cp), std::string::npos) << Cp1251ToUtf8(empty.Text);
  // Every nullable column null.
  RunSql(Db(), {"UPDATE SMSILO SET SILONAME = NULL, GSMNAME = NULL, GSMPRICE = NULL, MAXVOLUME = NULL, SILOBEGL = NULL,"
                " SILOENDL = NULL, UDVES = NULL, UDVESBEG = NULL, UDVESEND = NULL, SILOTEMPER = NULL, SILOWASSER = NULL,"
                " SILOPRX = NULL, SILORASHL = NULL WHERE SMNUM = 15",
                "UPDATE SMTRK SET GSMNAME = NULL, GSMPRICE = NULL, TRKBEG = NULL, TRKEND = NULL, TRKSMENA = NULL,"
                " TRKSMENAM = NULL, ELCOUNTER = NULL WHERE SMNUM = 15",
                "UPDATE SILOVO SET LITRE = NULL, KG = NULL, SUMMA = NULL, VIDOPL = NULL WHERE SMNUM = 15",
                "UPDATE PRX SET CARNAME = NULL, GSMNAME = NULL, CARVOLTTN = NULL, UDVES = NULL, BEGTIME = NULL,"
                " PRIM = NULL, TTNDATA = NULL, CONTR_ID = NULL"});
  TTableAnswer nulls = Busy(BusyShiftSections());
  EXPECT_TRUE(nulls.Made);
  EXPECT_EQ(nulls.Text.find("Ошибка"_cp), std::string::npos) << Cp1251ToUtf8(nulls.Text);
}
