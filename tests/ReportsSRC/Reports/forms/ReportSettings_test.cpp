// The per-report settings: the boxes each report kind lists with their
// defaults, the keys a save writes into the kind's section of the local file
// "Reports", and a save that stops when the station server cannot be reached.
#include "ReportsSRC/Reports/forms/ReportSettings.h"

#include <gtest/gtest.h>

#include "Library/ConfUtils.h"
#include "Library/DCOMUtils.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "support/HostPayTypes.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

using test::PayTypeHost;

// Runs the settings model against a temporary root and a made-up pay type list. A test builds a
// model for a report kind, changes its boxes, saves it, and then reads the keys directly or builds
// a second model to see what was kept.
class ReportSettings : public ::testing::Test {
 protected:
  // The order matters: the list and the getter must be in place before UpdateVidOpl reads the pay
  // types that Build later takes from CurrentPayTypes.
  void SetUp() override {
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
    // Each entry is a name and its code. Codes 4 and 104 are there because they belong to the same
    // report kinds, and 300 shows how a code without a rule of its own is treated.
    test::HostPayTypes() = {{"Наличные"_cp, 0}, {"Кредит"_cp, 1}, {"Ведомость"_cp, 4}, {"Ведомость 2"_cp, 104},
                  {"Талоны"_cp, 5},   {"Договор"_cp, 8}, {"Талон 9"_cp, 9},  {"Бонусы"_cp, 11}, {"Особый"_cp, 300}};
    HostGetValue = &PayTypeHost;
    UpdateVidOpl();
  }
  // These are globals shared by the whole test program; left set, they would change the tests that
  // run afterwards.
  void TearDown() override {
    HostGetValue = nullptr;
    RepPropsFromServer = false;
    ResetPaymentUnit();
  }
  // Each call makes a new model that reads the stored settings, so building again after a save
  // checks the full round trip. The null pointer means that no server connection is used.
  TPropFormModel Build(int kind) {
    TPropFormModel m;
    m.InitForReport(kind, *CurrentPayTypes(), nullptr);
    return m;
  }
  std::string Key(const std::string& section, const std::string& key) {
    return ConfReadString(CnfFileName("Reports"), section, key, "<none>");
  }
  test::ScopedKoruRoot root;
};

// Joins the caption and the tick into one text, "+" for ticked and "-" for not, so one comparison
// covers order, captions and defaults.
std::vector<std::string> Captions(const TPropFormModel& m) {
  std::vector<std::string> out;
  for (const auto& b : m.Boxes) out.push_back(b.Caption + (b.Checked ? "+" : "-"));
  return out;
}

TEST_F(ReportSettings, EachKindListsItsPayTypesWithTheirDefaults) {
  struct Case {
    int kind;
    std::string section;
    std::vector<std::string> boxes;
  } cases[] = {
      {1, "BackRep", {"Наличные+"_cp, "Кредит+"_cp, "Ведомость+"_cp, "Ведомость 2+"_cp, "Талоны-"_cp, "Договор+"_cp,
                      "Талон 9+"_cp, "Бонусы-"_cp, "Особый+"_cp}},
      {3, "BonusRep", {"Наличные+"_cp, "Кредит+"_cp, "Ведомость+"_cp, "Ведомость 2+"_cp, "Талоны-"_cp, "Договор+"_cp,
                       "Талон 9+"_cp, "Бонусы-"_cp, "Особый+"_cp, "ВСЕ ВИДЫ ОПЛАТЫ-"_cp}},
      {4, "CardRep", {"Наличные+"_cp, "Кредит+"_cp, "Ведомость-"_cp, "Ведомость 2-"_cp, "Талоны-"_cp, "Договор-"_cp,
                      "Талон 9-"_cp, "Бонусы-"_cp, "Особый+"_cp, "ДОПОЛНИТЕЛЬНЫЕ СКИДКИ-"_cp}},
      {6, "VedomRep", {"Ведомость+"_cp, "Ведомость 2+"_cp}},
      {7, "DogovorRep", {"Договор+"_cp}},
      {8, "TalonRep", {"Талон 9+"_cp}},
      {10, "TruckerRep", {"Кредит+"_cp}},
      {44, "CardSubVO", {"Наличные+"_cp, "Кредит+"_cp, "Ведомость-"_cp, "Ведомость 2-"_cp, "Талоны-"_cp, "Договор-"_cp,
                         "Талон 9-"_cp, "Бонусы-"_cp, "Особый+"_cp}},
      {5, "", {}},
      {2, "", {}},
  };
  // Kinds 5 and 2 have neither a section nor boxes. Kinds 4 and 44 have the same pay type
  // defaults, but only kind 4 adds the discounts box.
  for (const auto& c : cases) {
    const TPropFormModel m = Build(c.kind);
    EXPECT_EQ(m.Section(), c.section) << c.kind;
    EXPECT_EQ(Captions(m), c.boxes) << c.kind;
  }
  const TPropFormModel one = Build(1);
  EXPECT_TRUE(one.NullShown && one.GroupTrkShown);
  EXPECT_FALSE(one.TotalsShown);
  EXPECT_EQ(one.NullSecondLine, "по которым не было возвратных чеков"_cp);
  const TPropFormModel three = Build(3);
  EXPECT_TRUE(three.TotalsShown && three.ShowGSMItog && three.ShowSubVidoplItog);
  EXPECT_FALSE(Build(6).NullShown);
}

TEST_F(ReportSettings, SavingWritesTheKindsKeys) {
  const std::string file = CnfFileName("Reports");
  // Kind 6 lists codes 4 and 104 only and writes only their keys.
  TPropFormModel six = Build(6);
  // Boxes keep the order of the pay type list, so index 1 is code 104 and its key must become 0
  // while PayType4 stays 1.
  six.Boxes[1].Checked = false;
  six.Save(nullptr);
  std::vector<std::string> keys;
  // Passing true returns "key=value" lines in the order written; the empty list test passes false
  // and gets the names only.
  ConfReadSection(file, "VedomRep", true, &keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"PayType4=1", "PayType104=0"}));
  EXPECT_EQ(Captions(Build(6)), (std::vector<std::string>{"Ведомость+"_cp, "Ведомость 2-"_cp}));

  // Kind 1: a stored RepProp of 2 with NullStr 0 shows the box off; saving
  // writes RepProp from the boxes and the hidden totals as 0.
  ConfWriteInteger(file, "BackRep", "RepProp", 2);
  ConfWriteInteger(file, "BackRep", "NullStr", 0);
  TPropFormModel one = Build(1);
  EXPECT_FALSE(one.NullChecked);
  one.GroupTrkChecked = true;
  one.Save(nullptr);
  // The 4 comes from the dispenser grouping box alone. The earlier 2 is replaced, not merged,
  // which would have given 6.
  EXPECT_EQ(Key("BackRep", "RepProp"), "4");
  EXPECT_EQ(Key("BackRep", "NullStr"), "0");
  EXPECT_EQ(Key("BackRep", "ShowGSMItog"), "0");
  EXPECT_EQ(Key("BackRep", "ShowSubVidoplItog"), "0");
  // Unticked boxes are written as 0 as well, so after the first save the stored value decides and
  // the default no longer applies.
  EXPECT_EQ(Key("BackRep", "PayType5"), "0");
  EXPECT_EQ(Key("BackRep", "PayType0"), "1");

  TPropFormModel card = Build(4);
  // This box is found by its control name but stored with the "PayType" prefix in place of "CB";
  // CBAllVO below is stored under its own name unchanged.
  card.Box("CBLOGTRANDSC")->Checked = true;
  card.Save(nullptr);
  EXPECT_EQ(Key("CardRep", "PayTypeLOGTRANDSC"), "1");
  EXPECT_EQ(Key("CardRep", "PayType8"), "0");
  TPropFormModel bonus = Build(3);
  bonus.Box("CBAllVO")->Checked = true;
  bonus.NullChecked = true;
  bonus.Save(nullptr);
  EXPECT_EQ(Key("BonusRep", "CBAllVO"), "1");
  EXPECT_EQ(Key("BonusRep", "ShowGSMItog"), "1");
  // Kind 3 must show the tick again from what was stored, without help from the first model.
  const TPropFormModel again = Build(3);
  EXPECT_TRUE(again.NullChecked);

  // A kind not in the table writes nothing.
  const std::string before = test::ReadFile(root / "INI/Reports.set");
  Build(5).Save(nullptr);
  // Comparing the whole file also catches an empty section or a reordered key.
  EXPECT_EQ(test::ReadFile(root / "INI/Reports.set"), before);
}

TEST_F(ReportSettings, EmptyPayTypeListWritesOnlyTheFlags) {
  test::HostPayTypes().clear();
  // The list from SetUp is already loaded, so the emptied one has to be read again before the
  // model is built.
  UpdateVidOpl();
  TPropFormModel one = Build(1);
  EXPECT_TRUE(one.Boxes.empty());
  one.Save(nullptr);
  std::vector<std::string> keys;
  ConfReadSection(CnfFileName("Reports"), "BackRep", false, &keys);
  // No PayType key may appear, yet the four flags are written even without a single box.
  EXPECT_EQ(keys, (std::vector<std::string>{"RepProp", "NullStr", "ShowGSMItog", "ShowSubVidoplItog"}));
}

TEST_F(ReportSettings, UnreachableServerStopsTheSaveAndSaysWhatWasWritten) {
  TPropFormModel six = Build(6);
  // The connection unit is initialised before a connection object is made. Nothing listens for it
  // in this test, so the attempt to reach the server fails.
  InitServerConnectionUnit();
  TServerConnection conn(TServerConnection::TTransport::Socket);
  RepPropsFromServer = true;
  try {
    six.Save(&conn);
    FAIL() << "saved without a server";
  } catch (const EReportSettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("Ни один параметр не сохранен."_cp), std::string::npos)
        << Cp1251ToUtf8(e.what());
  }
  RepPropsFromServer = false;
  // The missing local section shows that the server is tried before anything is written here; a
  // failure must not leave the two places with different settings.
  EXPECT_FALSE(ConfSectionExists(CnfFileName("Reports"), "VedomRep"));
  EXPECT_FALSE(ServerSettingsWarning().empty());
  EXPECT_NE(ServerSettingsWarning().find("\r\n\r\nВы все равно хотите сохранить параметры?\r\n"_cp), std::string::npos);
}

}  // namespace
}  // namespace koru
