// The shift report's table sections through report 45 on the busy shift:
// dispensers, tanks, the non-standard financial report, receipts and
// pump-outs and the retired forms, their values as probe forms and
// templates print them, their errors, and one busy shift against kept files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/ReportFamilies.h"
#include "ReportsSRC/Sheetmill/reports/shift/PrxSection.h"
#include "SectionTestKit.h"

using namespace koru;
using namespace shifttest;

namespace {

struct TAnswer {
  bool Made = false;
  std::string Text, Html;
};

class TableSections : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterShiftReports(); }
  explicit TableSections(bool optional = true) : env_(optional) {
    RunSql(Db(), kBusyShift);
    if (optional) RunSql(Db(), kBusyShiftOptional);
    // The report settings come from the station's settings file, as the library reads them.
    FrameHooks().LoadReportSettings = [](TJetSettings& s) { LoadReportSettings(s); };
    ReportSettings("RoundRVal=1\r\n");
    HostValues()[{9, 0}] = Variant(2);  // decimals of the second litres and kilograms
    AltDataMode(false);
  }
  ~TableSections() override { SetGlobalJetSettings(TJetSettings()); }
  std::string Db() const { return env_ / "DB/VELKMOVRA.FDB"; }
  TAnswer Report45(int beg, int end, const std::vector<std::vector<Variant>>& sections) {
    auto creator = env_.Creator();
    TAnswer a;
    a.Made = creator->MakeReport(45, VarArrayOf({Variant(beg), Variant(end), Sections(sections)}), a.Text);
    a.Html = creator->Html;
    return a;
  }
  TAnswer Busy(const std::vector<std::vector<Variant>>& sections) { return Report45(15, 15, sections); }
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

}  // namespace


TEST_F(TableSections, DispensersShowTheirCountersSharesAndTotals) {
  Probe({"TN", "TrkBeg", "TrkEnd", "TrkBeg2", "TrkAll2", "TrkEl", "PP", "PL", "TrkSm", "TrkSmenaR", "Flow"},
        {"ItogoRub", "STrkSm", "SmNum", "Operator"}, {"SmNum", "Operator", "BegTime", "End", "EndT"},
        {"TN", "Gsm", "TrkBeg", "TrkEnd", "PL", "PP", "TrkSm"}, {"TrkSm", "TrkSmenaR"});
  struct TCase {
    bool Alt;
    TStrings TrkBeg, TrkEl, TrkSmItog;
  };
  // The nozzles in the list's order: 3 (ДТ, excess), 1 (1000 l), 2 (second counter 50..150.33).
  for (const TCase& c : std::vector<TCase>{
           {false, {"    5_000", "    1_000", "      300"}, {"  402,50", "1_000,00", "  100,13"}, {"1_500,25"}},
           {true, {"    5_000", "    1_000", "       50"}, {"  402,50", "1_000,00", "  100,13"}, {"1_500,25"}}}) {
    AltDataMode(c.Alt);
    TAnswer a = Busy({Section(2, "probe.frm", "probe.html")});
    ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(Column(a.Text, "row:", "TN"), (TStrings{"3", "1", "2"})) << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(Column(a.Text, "row:", "TrkBeg"), c.TrkBeg) << c.Alt;
    // The second counter shows in every mode.
    EXPECT_EQ(Column(a.Text, "row:", "TrkBeg2"), (TStrings{"        0", "        0", "       50"}));
    EXPECT_EQ(Column(a.Text, "row:", "TrkAll2"), (TStrings{"    0,00", "    0,00", "  100,33"}));
    EXPECT_EQ(Column(a.Text, "row:", "TrkEl"), c.TrkEl);
    EXPECT_EQ(Column(a.Text, "row:", "PP"), (TStrings{" 0,25", " 0,25", " 0,25"}));
    EXPECT_EQ(Column(a.Text, "row:", "PL"), (TStrings{" 1,00", " 2,50", " 0,25"}));
    EXPECT_EQ(Column(a.Text, "row:", "Flow"), (TStrings{"    0,00", "    0,00", "    1,50"}));
    // Money adds the nozzles' rounded sums; volume rounds the sum of the volumes.
    EXPECT_EQ(Column(a.Text, "tot:", "ItogoRub"), (TStrings{"     50_500,26"}));
    EXPECT_EQ(Column(a.Text, "tot:", "STrkSm"), (TStrings{"1_500,25"}));
    // The header goes with the first row: the totals line has none of it.
    EXPECT_EQ(Column(a.Text, "head:", "SmNum"), (TStrings{"15"}));
    EXPECT_EQ(Column(a.Text, "tot:", "SmNum"), (TStrings{""}));
    // The HTML has no header, and its totals are the engine's column sums.
    EXPECT_EQ(Column(a.Html, "row:", "TrkBeg"), (TStrings{"5_000", "1_000", c.Alt ? "50" : "300"}));
    EXPECT_EQ(Column(a.Html, "row:", "PP"), (TStrings{"0,25", "0,25", "0,25"}));
    EXPECT_EQ(Column(a.Html, "row:", "Gsm"), (TStrings{"ДТ"_cp, "АИ-95"_cp, "АИ-95"_cp}));
    EXPECT_EQ(Column(a.Html, "itog:", "TrkSm"), (TStrings{"1_500,26"}));
  }
}

TEST_F(TableSections, DispenserHeaderForOneShiftARangeAndTheOpenShift) {
  Probe({"TN"}, {}, {"SmNum", "Operator", "Operator2", "Beg", "End", "EndT", "EndTime"});
  TAnswer one = Busy({Section(2, "probe.frm", "probe.html")});
  const std::string head = Marked(one.Text, "head:").at(0);
  EXPECT_EQ(ValueIn(head, "SmNum"), "15");
  EXPECT_NE(ValueIn(head, "Operator"), "");
  EXPECT_EQ(ValueIn(head, "End"), FormatDateTime("dd.mm.yy", fixture::ShiftBegin(15)));
  TAnswer range = Report45(12, 15, {Section(2, "probe.frm", "probe.html")});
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
    TAnswer a = Busy({Section(3, "probe.frm", "probe.html")});
    const std::string row = Marked(a.Text, "row:").at(1);
    EXPECT_EQ(ValueIn(row, "S"), "3") << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(ValueIn(row, "BOL"), c.Bol) << c.Setting;
    EXPECT_EQ(ValueIn(row, "SBegL"), c.SBegL) << c.Setting;
    EXPECT_EQ(ValueIn(row, "REL"), std::string(c.Bol).size() == 6 ? "    0" : "   0,00") << c.Setting;
    EXPECT_EQ(Column(a.Text, "tot:", "ItogoRub"), (TStrings{c.ItogoRub})) << c.Setting;
    EXPECT_EQ(ValueIn(Marked(a.Html, "row:").at(1), "BOL"), c.HtmlBol) << c.Setting;
  }
  // Tank 1 has no capacity: neither it nor the free volume.
  TAnswer a = Busy({Section(3, "probe.frm", "probe.html")});
  EXPECT_EQ(Column(a.Text, "row:", "Volume"), (TStrings{"", "30000", "5000"}));
  EXPECT_EQ(ValueIn(Marked(a.Text, "row:").at(0), "FreeV"), "");
}

TEST_F(TableSections, TankSortIsUndoneForTheNextSection) {
  Probe({"S"}, {}, {}, {"S", "Gsm"});
  for (const auto& [setting, order] : std::vector<std::pair<std::string, TStrings>>{
           {"SiloReportSortField=1\r\n", {"2", "3", "1"}}, {"SiloReportSortField=0\r\n", {"1", "3", "2"}}}) {
    ReportSettings(setting);
    // Sections 3 and 6 share the tank list: the movement form sees the list's own order.
    TAnswer a = Busy({Section(3, "probe.frm", "probe.html"), Section(6, "", "")});
    EXPECT_EQ(Column(a.Text, "row:", "S"), order) << setting;
    EXPECT_EQ(Column(a.Html, "row:", "S"), order) << setting;
    const std::string movement = a.Text.substr(a.Text.find("Движение нефтепродуктов"_cp));
    EXPECT_LT(movement.find("|1  |"), movement.find("|3  |")) << Cp1251ToUtf8(movement);
    EXPECT_LT(movement.find("|3  |"), movement.find("|2  |"));
  }
}

TEST_F(TableSections, TankTotalsLeaveBufferTanksOutAndGroupByGrade) {
  const TStrings row = {"S", "Gsm", "BOL", "EOL", "RNL", "RBL", "IRL", "IRR", "Blocked", "BlockedB", "WtB", "WaitPrxL"};
  Probe({"S", "BOL", "RNL", "RBL", "RNR", "SRsx", "Rash"}, {"ItogoRub"}, {}, row, {"BOL", "EOL", "RNL", "IRR", "IBLKFL", "IBLKCL", "IWaitPrxL"},
        {"IBLKFL", "IBLKFKg"});
  ReportSettings("RoundRVal=1\r\nRezGrGSM=1\r\n");
  TAnswer a = Busy({Section(3, "probe.frm", "probe.html")});
  ASSERT_TRUE(a.Made);
  // Tanks 1, 3 and the buffer tank 2 (sales only); check type 6 counts nowhere,
  // pay type 105 with a receipt counts as cash.
  EXPECT_EQ(Column(a.Text, "row:", "BOL"), (TStrings{" 1000,00", "12345,67", ""})) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(Column(a.Text, "row:", "RNL"), (TStrings{"  400,00", "  904,00", "  100,00"}));
  EXPECT_EQ(Column(a.Text, "row:", "RBL"), (TStrings{"    0,00", "  150,00", "    0,00"}));
  EXPECT_EQ(Column(a.Text, "row:", "SRsx"), (TStrings{"  400,00", " 1054,00", "  100,00"}));
  EXPECT_EQ(Column(a.Text, "row:", "Rash"), (TStrings{"  400,00", " 2000,00", ""}));
  EXPECT_EQ(Column(a.Text, "tot:", "ItogoRub"), (TStrings{"        74200,00"}));
  // Three tank rows, then one row per grade in the order of its first tank.
  const std::vector<std::string> rows = Marked(a.Html, "row:");
  ASSERT_EQ(rows.size(), 5u) << Cp1251ToUtf8(a.Html);
  EXPECT_EQ(Column(a.Html, "row:", "S"), (TStrings{"1", "3", "2", "<b>Итого:</b>"_cp, "<b>Итого:</b>"_cp}));
  EXPECT_EQ(ValueIn(rows[3], "Gsm"), "<b>ДТ</b>"_cp);
  EXPECT_EQ(ValueIn(rows[4], "Gsm"), "<b>АИ-95</b>"_cp);
  // The grade row of АИ-95 holds tank 3's quantities and both tanks' sales.
  EXPECT_EQ(ValueIn(rows[4], "BOL"), "12345,67");
  EXPECT_EQ(ValueIn(rows[4], "IRL"), "1_154,00");
  EXPECT_EQ(ValueIn(rows[4], "WtB"), "    0,00");
  EXPECT_EQ(ValueIn(rows[4], "WaitPrxL"), "0,00");
  // Tank 3 is blocked at the end only; the blocked buffer tank shows nothing.
  EXPECT_EQ(ValueIn(rows[1], "Blocked"), "Да"_cp);
  EXPECT_EQ(ValueIn(rows[1], "BlockedB"), "Нет"_cp);
  EXPECT_EQ(ValueIn(rows[2], "Blocked"), "&nbsp");
  EXPECT_EQ(ValueIn(rows[1], "WtB"), "   11,00");
  const std::string total = Marked(a.Html, "itog:").at(0);
  EXPECT_EQ(ValueIn(total, "BOL"), "13345,67") << Cp1251ToUtf8(total);
  EXPECT_EQ(ValueIn(total, "IRR"), "81_700,00");
  EXPECT_EQ(ValueIn(total, "IBLKFL"), " 10000,00");
  EXPECT_EQ(ValueIn(total, "IBLKCL"), " 10010,00");
  EXPECT_EQ(ValueIn(total, "IWaitPrxL"), "   300,00");
  EXPECT_EQ(ValueIn(Marked(a.Html, "after:").at(0), "IBLKFL"), " 10000,00");
}
