// The general report settings: what each workplace mode shows and writes,
// defaults for missing keys, separators stored as hexadecimal text and
// refused when not one character, and the server folder check.
#include "ReportsSRC/Reports/forms/RepPropSettings.h"

#include <gtest/gtest.h>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

class RepPropSettings : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeDirs(root / "INI"); }
  void TearDown() override { RepPropsFromServer = false; }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    ConfReadSection("Reports", "Reports", false, &keys);
    return keys;
  }
  test::ScopedKoruRoot root;
};

TEST_F(RepPropSettings, EachModeShowsAndWritesItsOwnKeys) {
  const std::vector<std::string> common = {"DecL",       "DecKg",         "DecL2",   "DecKg2",    "RepSmType",
                                           "DecimalSeparator", "ThousandSeparator", "SiloReportSortField",
                                           "RoundRVal", "MaxSize", "MaxRows", "FinPrcDelim", "RezGrGSM", "RepeatH"};
  std::vector<std::string> mode0 = common;
  mode0.insert(mode0.end(), {"OneBRep", "AllowExportReports", "AllowOldReports"});
  std::vector<std::string> mode3 = common;
  mode3.insert(mode3.end(), {"AllowExportReports", "AllowOldReports"});
  const std::vector<std::string> remote = {"LoadRepPropsFromServer", "ServerKORUPath", "AllowExportReports",
                                           "AllowOldReports"};
  struct Case {
    int Mode;
    bool SecondPage, ServerPath, LoadFromServer, OneBack;
    std::vector<std::string> Written;
  } cases[] = {{0, true, false, false, true, mode0},  {3, true, false, false, false, mode3},
               {1, false, true, true, false, remote}, {2, false, true, true, false, remote},
               {5, false, true, false, false, remote}};
  for (const auto& c : cases) {
    ConfEraseValue("Reports", "Reports", "");
    const TRepPropLayout l = RepPropLayout(c.Mode);
    EXPECT_EQ(l.SecondPage, c.SecondPage) << c.Mode;
    EXPECT_EQ(l.ServerPath, c.ServerPath) << c.Mode;
    EXPECT_EQ(l.LoadFromServer, c.LoadFromServer) << c.Mode;
    EXPECT_EQ(l.OneBackReport, c.OneBack) << c.Mode;
    TRepPropValues v = LoadRepProps(c.Mode);
    v.LoadRepPropsFromServer = false;
    RepPropsFromServer = true;
    SaveRepProps(c.Mode, v);
    EXPECT_EQ(Keys(), c.Written) << c.Mode;
    // The running switch follows the box at once where the box is the workplace's.
    EXPECT_EQ(RepPropsFromServer, c.Mode == 0 || c.Mode == 3) << c.Mode;
  }
}

// A host whose volume decimals (value 9) are the test's.
Variant gVolumeDecimals;
void VolumeHost(Variant& result, std::int32_t id, std::int32_t) { result = id == 9 ? gVolumeDecimals : Variant(); }

TEST_F(RepPropSettings, SecondDecimalsDefaultToWhatTheReportsUse) {
  // Without keys the reports take the host's volume decimals for the second
  // litre and kilogram formats; the form shows them, and OK without a change
  // writes them, so no report changes its decimals.
  const TGetValueProc saved = HostGetValue;
  struct TCase {
    bool Host;
    Variant Answer;
    int Want;
  } cases[] = {{true, Variant(3), 3}, {true, Variant(0), 0}, {true, Variant(), 2}, {false, Variant(), 2}};
  for (const TCase& c : cases) {
    ConfEraseValue("Reports", "Reports", "");
    HostGetValue = c.Host ? &VolumeHost : nullptr;
    gVolumeDecimals = c.Answer;
    TRepPropValues v = LoadRepProps(0);
    EXPECT_EQ(v.DecL2, c.Want) << c.Want;
    EXPECT_EQ(v.DecKg2, c.Want) << c.Want;
    EXPECT_EQ(v.DecL, 2);
    SaveRepProps(0, v);
    EXPECT_EQ(ConfReadString("Reports", "Reports", "DecL2", ""), std::to_string(c.Want));
    // A stored value wins over the host's.
    ConfWriteString("Reports", "Reports", "DecKg2", "1");
    EXPECT_EQ(LoadRepProps(3).DecKg2, 1);
  }
  HostGetValue = saved;
}

TEST_F(RepPropSettings, DefaultsSeparatorsAndRounding) {
  TRepPropValues v = LoadRepProps(0);
  EXPECT_EQ(v.DecL, 2);
  EXPECT_EQ(v.MaxSize, 30);
  EXPECT_EQ(v.MaxRows, 30000);
  EXPECT_TRUE(v.RoundCB && v.RepeatH && v.AllowExportReports);
  EXPECT_FALSE(v.AllowOldReports || v.OneBRep || v.FinPrcDelim);
  EXPECT_EQ(v.DecimalSeparator, ",");
  EXPECT_EQ(v.ThousandSeparator, "\xA0");
  v.DecimalSeparator = ",";
  v.ThousandSeparator = "\xA0";
  v.RoundCB = false;
  v.RepSmType = 1;
  SaveRepProps(0, v);
  EXPECT_EQ(ConfReadString("Reports", "Reports", "DecimalSeparator", ""), "2C");
  EXPECT_EQ(ConfReadString("Reports", "Reports", "ThousandSeparator", ""), "A0");
  EXPECT_EQ(ConfReadString("Reports", "Reports", "RoundRVal", ""), "1");
  EXPECT_EQ(ConfReadString("Reports", "Reports", "RepSmType", ""), "1");
  v.DecimalSeparator = ".";
  SaveRepProps(3, v);
  EXPECT_EQ(ConfReadString("Reports", "Reports", "DecimalSeparator", ""), "2E");
  EXPECT_FALSE(LoadRepProps(0).RoundCB);
  // A stored separator of two characters shows the system's own.
  ConfWriteString("Reports", "Reports", "DecimalSeparator", "2C2C");
  ConfWriteString("Reports", "Reports", "RepSmType", "7");
  EXPECT_EQ(LoadRepProps(0).DecimalSeparator, ",");
  EXPECT_EQ(LoadRepProps(0).RepSmType, 1);

  EXPECT_EQ(SeparatorHint(","), "Код символа: 0x2C"_cp);
  EXPECT_EQ(SeparatorHint("\xA0"), "Код символа: 0xA0"_cp);
  EXPECT_EQ(SeparatorHint("\t"), "Код символа: 0x9"_cp);
  for (const std::string& bad : {std::string(), std::string(",.")}) {
    try {
      SeparatorHint(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Разделитель может состоять только из одного символа!"_cp);
    }
  }
  TRepPropValues two = v;
  two.ThousandSeparator = "  ";
  try {
    CheckSeparators(0, two);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Длина разделителя должна быть равна 1"_cp);
  }
  EXPECT_NO_THROW(CheckSeparators(2, two));  // a remote workplace does not edit them
}

TEST_F(RepPropSettings, AServerFolderNeedsItsFormsFolder) {
  test::MakeDirs(root / "Server/FORMS");
  test::MakeDirs(root / "Empty");
  EXPECT_EQ(CheckServerFolder("C:\\KORU\\Server"), "C:\\KORU\\Server\\");
  EXPECT_EQ(CheckServerFolder("C:\\KORU\\Server\\"), "C:\\KORU\\Server\\");
  try {
    CheckServerFolder("C:\\KORU\\Empty");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Каталог с формами отчетов не найден"_cp);
  }
  // The stored server path is what a remote workplace shows.
  ConfWriteString("Reports", "Reports", "ServerKORUPath", "C:\\KORU\\Server\\");
  EXPECT_EQ(LoadRepProps(2).ServerKORUPath, "C:\\KORU\\Server\\");
}

}  // namespace
}  // namespace koru
