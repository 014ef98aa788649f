// Host value binding and the pay-type list, driven through the host stand-in:
// names, host codes and the fallback codes, the statement pay type, the
// filters of LoadPayTypeFlags, SelectedPayTypeCodes, InitRepProps and the
// server root path, and hosts whose getter throws.
#include "Library/AbstractPayment.h"

#include <gtest/gtest.h>

#include "Library/ConfUtils.h"
#include "Library/DCOMUtils.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Beep.h"
#include "standins/host/HostStandIn.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// Counts beeps of 500 Hz for 100 ms; any other beep is ignored. The tests use it to see how often
// building the list fell back.
long g_beeps = 0;
void CountBeep(std::uint32_t freq, std::uint32_t ms) {
  if (freq == 500 && ms == 100) ++g_beeps;
}

class PaymentTest : public ::testing::Test {
 protected:
  // The payment and connection units keep global state, so they are reset before each test and
  // again in TearDown. The INI folder is made first for the tests that store settings.
  void SetUp() override {
    test::MakeDirs(root / "INI");
    ResetPaymentUnit();
    InitServerConnectionUnit();
    SetBeepHandler(&CountBeep);
    g_beeps = 0;
  }
  void TearDown() override {
    SetBeepHandler(nullptr);
    // The getter is cleared while the host still exists: the fixture's members are destroyed after
    // TearDown, and the global must not be left pointing at a host that is gone.
    HostGetValue = nullptr;
    RepPropsFromServer = false;
    ResetPaymentUnit();
    InitServerConnectionUnit();
  }
  // Installs a host answering the given [Values] lines, then SetGetValue.
  void Host(const std::string& values) {
    // Calling it again replaces the host but does not rebuild the pay-type list, so UpdateVidOpl
    // has to follow before the new names and codes are visible. SetGetValue asks for value 46 at
    // once, which is why every set of values passed here includes it.
    host = std::make_unique<THostStandIn>(THostValues::FromText("[Values]\n" + values));
    host->Install();
    SetGetValue(THostStandIn::GetValueProc());
  }
  // Looks up the current list on every call, so after a refresh it shows the new table. A test
  // that wants the old one must hold its own pointer.
  std::string Cell(int row, int col) const { return VarToStr(CurrentPayTypes()->Table.Get({row, col})); }

  test::ScopedKoruRoot root;
  std::unique_ptr<THostStandIn> host;
};

}  // namespace

TEST_F(PaymentTest, NamesLoseTheAcceleratorAndEmptyOnesGetAName) {
  host = std::make_unique<THostStandIn>(THostValues::Load(test::SourceDir() + "/standins/host/HostValues.set"));
  host->Install();
  SetGetValue(THostStandIn::GetValueProc());
  EXPECT_EQ(WorkMode, 0);
  EXPECT_FALSE(IsOfficeMode);
  UpdateVidOpl();
  ASSERT_EQ(CurrentPayTypes()->Count, 7);
  EXPECT_EQ(CurrentPayTypes()->Names[0].AsString(), "Наличные"_cp);
  EXPECT_EQ(CurrentPayTypes()->Names[5].AsString(), "Мерник"_cp);
  struct Row {
    std::string name, code, kind, attr;
    bool flag;
  } rows[] = {{"Наличные"_cp, "0", "0", "0", true},       {"Банковские карты"_cp, "1", "1", "2", true},
              {"Ведомость"_cp, "104", "4", "1", true},     {"Талоны"_cp, "9", "9", "3", false},
              {"Топливные карты"_cp, "2", "2", "4", true}, {"Мерник"_cp, "5", "5", "1", true},
              {"Договоры"_cp, "8", "8", "7", true}};
  // Only cash is a cash pay type (attribute 0).
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Cell(i, kPayTypeName), rows[i].name) << i;
    EXPECT_EQ(Cell(i, kPayTypeCode), rows[i].code) << i;
    EXPECT_EQ(Cell(i, kPayTypeKind), rows[i].kind) << i;
    EXPECT_EQ(Cell(i, kPayTypeAttr), rows[i].attr) << i;
    EXPECT_EQ(CurrentPayTypes()->Table.Get({i, kPayTypeFlag}).AsBoolean(), rows[i].flag) << i;
  }
  EXPECT_TRUE(CurrentPayTypes()->HasStatementPayType);  // 104 is of kind 4 and flagged
  EXPECT_EQ(g_beeps, 0);
  // A pay type the host gives no name.
  Host("46=i:0\n23=a:s:&A|s:\n57=a:[i:0|i:0|b:1]|[i:5|i:1|b:1]\n");
  UpdateVidOpl();
  ASSERT_EQ(CurrentPayTypes()->Count, 2);
  EXPECT_EQ(CurrentPayTypes()->Names[0].AsString(), "A");
  EXPECT_EQ(CurrentPayTypes()->Names[1].AsString(), "Вид оплаты без имени"_cp);
}

TEST_F(PaymentTest, StatementPayTypeNeedsKindFourAndTheFlag) {
  struct Case {
    // The first case has kind 4 but its flag is off. In the second, 204 counts as kind 4, as 104
    // does. In the third, 14 and 40 do not, although each contains a 4, so a check of a single
    // digit would be wrong.
    const char* objects;
    bool statement;
  } cases[] = {{"[i:4|i:0|b:0]|[i:1|i:0|b:1]", false},
               {"[i:204|i:0|b:1]|[i:1|i:0|b:1]", true},
               {"[i:14|i:0|b:1]|[i:40|i:0|b:1]", false}};
  for (const auto& c : cases) {
    Host(std::string("46=i:0\n23=a:s:A|s:B\n57=a:") + c.objects + "\n");
    UpdateVidOpl();
    EXPECT_EQ(CurrentPayTypes()->HasStatementPayType, c.statement) << c.objects;
  }
}

TEST_F(PaymentTest, WithoutAHostListCodesFollowTheIndex) {
  std::string names = "23=a:s:N0";
  for (int i = 1; i < 15; ++i) names += "|s:N" + std::to_string(i);
  // An empty value, a number and an empty string all count as no list, since none of them is an
  // array.
  for (const char* none : {"57=e:", "57=i:0", "57=s:"}) {
    g_beeps = 0;
    Host("46=i:0\n" + names + "\n" + none + "\n");
    UpdateVidOpl();
    ASSERT_EQ(CurrentPayTypes()->Count, 15) << none;
    for (int i = 0; i < 15; ++i) {
      // Fifteen names give rows 0 to 14. Rows 0 to 12 take their index as code; rows 13 and 14 get
      // 0 with a beep each, which makes the two beeps counted below.
      EXPECT_EQ(Cell(i, kPayTypeCode), std::to_string(i < 13 ? i : 0)) << none << " row " << i;
      EXPECT_EQ(Cell(i, kPayTypeAttr), "-1") << i;
      EXPECT_TRUE(CurrentPayTypes()->Table.Get({i, kPayTypeFlag}).AsBoolean()) << i;
    }
    EXPECT_EQ(g_beeps, 2) << none;  // one for each row past the twelfth
    // Row 4 received code 4 from its index and is flagged, so the statement pay type exists even
    // without a host list.
    EXPECT_TRUE(CurrentPayTypes()->HasStatementPayType);
  }
}

TEST_F(PaymentTest, ThrowingGetterIsSwallowedWhereTheListIsBuiltOnly) {
  // Value 57 failing costs only the host's codes, with a beep.
  Host("46=i:0\n23=a:s:A|s:B|s:C\n57=throw:нет списка\n"_cp);
  UpdateVidOpl();
  ASSERT_EQ(CurrentPayTypes()->Count, 3);
  EXPECT_EQ(Cell(2, kPayTypeCode), "2");
  // The single beep is for the failed value. Three names stay below the thirteenth row, so the
  // index codes add none.
  EXPECT_EQ(g_beeps, 1);

  // Value 23 failing leaves an empty list; UpdateVidOpl still returns.
  Host("46=i:0\n23=throw:нет видов оплаты\n"_cp);
  EXPECT_NO_THROW(UpdateVidOpl());
  EXPECT_EQ(CurrentPayTypes()->Count, 0);
  EXPECT_TRUE(CurrentPayTypes()->Table.IsEmpty());

  // A host list shorter than the names: the names stay, the table does not.
  Host("46=i:0\n23=a:s:&A|s:B\n57=a:[i:3|i:0|b:1]\n");
  // One code for two names cannot be matched by position, so the whole table is dropped and not
  // half filled. Code that reads the table must therefore check it and not rely on Count.
  EXPECT_NO_THROW(UpdateVidOpl());
  EXPECT_EQ(CurrentPayTypes()->Count, 2);
  EXPECT_EQ(CurrentPayTypes()->Names[0].AsString(), "A");
  EXPECT_TRUE(CurrentPayTypes()->Table.IsEmpty());

  // Elsewhere the getter's failure reaches the caller.
  host = std::make_unique<THostStandIn>(THostValues::FromText("[Values]\n46=throw:сбой хоста\n"_cp));
  host->Install();
  EXPECT_THROW(SetGetValue(THostStandIn::GetValueProc()), Exception);

  // No getter: the list is empty.
  HostGetValue = nullptr;
  UpdateVidOpl();
  EXPECT_EQ(CurrentPayTypes()->Count, 0);
}

TEST_F(PaymentTest, ARefreshPublishesANewListAndReadersKeepTheirs) {
  Host("46=i:0\n23=a:s:A|s:B\n57=e:\n");
  UpdateVidOpl();
  // Holding the shared pointer keeps this list alive and unchanged. The refresh replaces the
  // current list with a new object, so a reader in the middle of a loop does not see names and
  // table change under it.
  const std::shared_ptr<const TPayTypes> before = CurrentPayTypes();
  Host("46=i:0\n23=a:s:C\n57=e:\n");
  UpdateVidOpl();
  EXPECT_EQ(before->Count, 2);
  EXPECT_EQ(before->Names[0].AsString(), "A");
  EXPECT_EQ(VarToStr(before->Table.Get({1, kPayTypeName})), "B");
  EXPECT_EQ(CurrentPayTypes()->Count, 1);
  EXPECT_EQ(CurrentPayTypes()->Names[0].AsString(), "C");
}

TEST_F(PaymentTest, LoadPayTypeFlagsDefaultsByFilterAndStoredValuesWin) {
  const int codes[] = {0, 1, 3, 4, 5, 6, 7, 10, 11, 12, 103, 104, 105};
  std::string names = "23=a:", objects = "57=a:";
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    names += (i ? "|s:P" : "s:P") + std::to_string(codes[i]);
    objects += (i ? "|[i:" : "[i:") + std::to_string(codes[i]) + "|i:0|b:1]";
  }
  Host("46=i:0\n" + names + "\n" + objects + "\n");
  UpdateVidOpl();
  ASSERT_EQ(CurrentPayTypes()->Count, 13);
  struct Case {
    int filter;
    std::vector<int> flags;  // in the order of codes
  } cases[] = {
      {3, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},   {4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {-2, {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1}},  {-3, {1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0}},
      {-1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  {-4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Variant flags;
    LoadPayTypeFlags(nullptr, "Sales", c.filter, flags);
    ASSERT_EQ(VarArrayHighBound(flags, 1), 12);
    std::vector<int> got;
    for (int i = 0; i < 13; ++i) got.push_back(flags[i].AsInteger());
    EXPECT_EQ(got, c.flags) << "filter " << c.filter;
  }
  // Settings are stored by pay-type code, not by position, so they survive a change in the host's
  // order. They are written after the loop above because a stored value overrides the filter's
  // default.
  ConfWriteInteger("Reports", "Sales", "PayType103", 0);
  ConfWriteInteger("Reports", "Sales", "PayType4", 1);
  Variant flags;
  LoadPayTypeFlags(nullptr, "Sales", 3, flags);
  EXPECT_EQ(flags[10].AsInteger(), 0);  // 103 stored off
  EXPECT_EQ(flags[3].AsInteger(), 1);   // 4 stored on
  EXPECT_EQ(flags[2].AsInteger(), 1);   // 3 by default
  // With 103 off and 3 and 4 on, the first chosen position is 2, whose code is 3.
  EXPECT_EQ(VarToStr(SelectedPayTypeCodes(flags)[0]), "3");
}

TEST_F(PaymentTest, SelectedPayTypeCodesKeepListOrder) {
  Host("46=i:0\n23=a:s:A|s:B|s:C\n57=e:\n");
  UpdateVidOpl();
  struct Case {
    std::vector<int> flags, codes;
  } cases[] = {{{0, 1, 1}, {1, 2}}, {{1, 0, 1}, {0, 2}}, {{0, 0, 0}, {}}, {{2, 1, -1}, {1}}};
  for (const auto& c : cases) {
    Variant flags = VarArrayCreate({0, 2}, varInteger);
    for (int i = 0; i < 3; ++i) flags.Put({i}, Variant(c.flags[i]));
    Variant codes = SelectedPayTypeCodes(flags);
    EXPECT_EQ(VarType(codes), varArray | varInteger);
    // With nothing selected the result is still an integer array, empty, with the high bound -1,
    // so a loop up to the bound does not run.
    ASSERT_EQ(VarArrayHighBound(codes, 1), static_cast<int>(c.codes.size()) - 1);
    for (std::size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(codes[int(i)].AsInteger(), c.codes[i]);
  }
}

TEST_F(PaymentTest, InitRepPropsTakesTransportSettingsOutsideTheInProcessModes) {
  struct Case {
    int mode;
    const char* useDcom;
    bool local;  // "LoadRepPropsFromServer" stored as 0
    bool socket, fromServer, asks102;
    int port;
  } cases[] = {
      {3, "b:0", false, false, false, false, 30060},  {0, "b:0", false, false, false, false, 30060},
      {5, "b:0", false, true, true, true, 31555},     {5, "b:1", false, false, true, true, 30060},
      {5, "b:0", true, true, false, true, 31555},
  };
  for (const auto& c : cases) {
    // Puts the connection settings back to their defaults each round. Without it the port 31555 of
    // one case would still be there when a later one expects 30060.
    InitServerConnectionUnit();
    ConfWriteBool("Reports", "Reports", "LoadRepPropsFromServer", !c.local);
    Host("46=i:" + std::to_string(c.mode) + "\n7=s:SRV\n102=" + c.useDcom + "\n103=i:31555\n");
    // The two pointers are arbitrary marks; the check below compares the stored first one with
    // what was passed.
    InitRepProps(reinterpret_cast<void*>(1), reinterpret_cast<void*>(2));
    EXPECT_EQ(MenuItemFactory, reinterpret_cast<void*>(1));
    EXPECT_EQ(ServerHost, "SRV") << c.mode;
    EXPECT_EQ(UseSocket, c.socket) << c.mode << c.useDcom;
    EXPECT_EQ(ServerPort, c.port) << c.mode << c.useDcom;
    EXPECT_EQ(RepPropsFromServer, c.fromServer) << c.mode << c.useDcom;
    bool asked102 = false;
    // The host is new in each round, so its record holds this case's questions and not those of
    // earlier ones.
    for (const auto& [id, sub] : host->Asked()) asked102 |= id == 102 || id == 103;
    EXPECT_EQ(asked102, c.asks102) << c.mode;
  }
  // The last case ran in mode 5. Installing a host in mode 3 is enough to switch the flag, without
  // another InitRepProps.
  EXPECT_EQ(IsOfficeMode, false);
  Host("46=i:3\n");
  EXPECT_TRUE(IsOfficeMode);
}

TEST_F(PaymentTest, ServerRootPathFromTheSettingOrTheServerName) {
  Host("46=i:5\n7=s:SRV\n");
  // Without a setting the path is built from the server name in value 7, as a network path to its
  // C share. Once stored, the setting replaces it entirely.
  EXPECT_EQ(GetServerRootPath(), "\\\\SRV\\C\\KORU\\");
  ConfWriteString("Reports", "Reports", "ServerKORUPath", "Z:\\KORU\\");
  EXPECT_EQ(GetServerRootPath(), "Z:\\KORU\\");
}

TEST_F(PaymentTest, ReportsLoggerWritesTheSharedReportLog) {
  // The folder is made before the first write. The logger names its file by the C:\KORU path,
  // while the test reads it under the temporary root that stands for that folder.
  test::MakeDirs(root / "LogFiles");
  ReportsLogger().Write("Отчет построен"_cp, 1);
  const std::string log = test::ReadFile(root / "LogFiles/Reports.log");
  EXPECT_NE(log.find("Отчет построен"_cp), std::string::npos);
  EXPECT_EQ(&ReportsLogger(), &ReportsLogger());
  EXPECT_EQ(ReportsLogger().FileName(), "C:\\KORU\\LogFiles\\Reports.log");
}
