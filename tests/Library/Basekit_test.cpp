// Binding of the database utility library: loading and its search order, the
// wrappers, the database helpers and the fetch timing log line.
#include "Library/Basekit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;

namespace {

std::uint32_t gFakeTicks = 0;
std::uint32_t gFakeStep = 0;
std::uint32_t FakeTicks() {
  std::uint32_t t = gFakeTicks;
  gFakeTicks += gFakeStep;
  return t;
}

std::string BuiltLibrary() { return test::BinaryDir() + "/bin/Basekit.so"; }

}  // namespace

TEST(Basekit, LoadsBesideTheProgramAndNamesTheCaller) {
  BasekitUnitInit();
  ASSERT_TRUE(BasekitIsLoaded());
  EXPECT_EQ(std::filesystem::canonical(BasekitLoadedPath()), std::filesystem::canonical(BuiltLibrary()));
  EXPECT_EQ(CallerModuleName(), "test_Library");
}

TEST(Basekit, SettingsGiveUserPasswordAndPort) {
  test::ScopedBasekitSettings s(3050, "pw1");
  EXPECT_EQ(GetFBPort(), 3050);
  EXPECT_EQ(GetFBPassword(), "pw1");
  test::ScopedBasekitSettings t(0, "");
  EXPECT_EQ(GetFBPort(), 0);
  EXPECT_EQ(GetFBPassword(), "");
}

TEST(Basekit, CreateIBDatabaseNamesAndDefaults) {
  test::ScopedKoruRoot root;
  struct Case {
    std::string path;
    int port;
    std::string host;
    std::string name;
  };
  const Case cases[] = {
      {"/data/a.fdb", 0, "127.0.0.1", "/data/a.fdb"},
      {"C:\\DB\\A.FDB", 3050, "127.0.0.1", "127.0.0.1/3050:/DB/A.FDB"},
      {"C:\\KORU\\DB\\B.FDB", 0, "x", root.path() + "/DB/B.FDB"},
      {"/d/c.fdb", 30050, "srv", "srv/30050:/d/c.fdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TIBDatabase> db(
        CreateIBDatabase(c.path, "pw", c.port, true, nullptr, "SYSDBA", c.host, false, "", "WIN1251"));
    EXPECT_EQ(db->DatabaseName, c.name);
    EXPECT_EQ(db->Name(), "");
    EXPECT_EQ(db->Params.Value("user_name"), "SYSDBA");
    EXPECT_EQ(db->Params.Value("lc_ctype"), "WIN1251");
    ASSERT_NE(db->DefaultTransaction(), nullptr);
    EXPECT_EQ(db->DefaultTransaction()->Name(), "DefTran_RO");
    EXPECT_EQ(db->DefaultTransaction()->Owner(), db.get());
    EXPECT_FALSE(db->Connected());
  }
  std::unique_ptr<TIBDatabase> named(CreateIBDatabase("/x.fdb", "", 0, false, nullptr, "SYSDBA", "127.0.0.1",
                                                      false, "RepGSM", "WIN1251"));
  EXPECT_EQ(named->Name(), "RepGSM");
  EXPECT_EQ(named->DefaultTransaction(), nullptr);
}

TEST(Basekit, CreateIBDatabaseFreesWhatFailed) {
  TComponent owner;
  const std::string missing = test::ScratchDbPath("nothere");
  try {
    CreateIBDatabase(missing, "", 0, true, &owner, "SYSDBA", "127.0.0.1", true, "", "WIN1251");
    FAIL() << "no error";
  } catch (const EIBInterBaseError& e) {
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
  }
  EXPECT_EQ(owner.ComponentCount(), 0);

  std::unique_ptr<TIBDatabase> ok(CreateIBDatabase(test::FixtureDbPath(TFixtureKind::Station), "", 0, true,
                                                   nullptr, "SYSDBA", "127.0.0.1", true, "", "WIN1251"));
  EXPECT_TRUE(ok->Connected());
  FreeIBDatabase(ok.release());
  FreeIBDatabase(nullptr);
  FreeIBDatabase(new TIBDatabase());  // not connected: freed without the library
}

TEST(Basekit, DataSetWrappersMakeNamedDataSetsWithTheirOwnTransaction) {
  std::unique_ptr<TIBDatabase> db(CreateIBDatabase(test::FixtureDbPath(TFixtureKind::Station), "", 0, true,
                                                   nullptr, "SYSDBA", "127.0.0.1", true, "RepGSM", "WIN1251"));
  TComponent owner;
  TIBDataSet* ds = FBCreateDataSetForRead2(db.get(), true, nullptr, &owner, "SMLOG");
  EXPECT_EQ(ds->Name(), "SMLOG");
  EXPECT_EQ(ds->Owner(), &owner);
  ASSERT_NE(ds->Transaction(), nullptr);
  EXPECT_NE(ds->Transaction(), db->DefaultTransaction());
  ds->SetSQL("SELECT \"OPERATOR\" FROM SMLOG WHERE SMNUM = :N");
  ds->ParamByName("N") = 1;
  ds->Open();
  EXPECT_EQ(ds->Fields(0).AsString(), "Сидоров Пётр"_cp);
  // A second dataset in the same transaction.
  TIBDataSet* w = FBCreateDataSetForWrite2(db.get(), true, ds->Transaction(), nullptr, "");
  std::unique_ptr<TIBDataSet> hold(w);
  EXPECT_EQ(w->Transaction(), ds->Transaction());
}

TEST(Basekit, TimedFetchAllLogsOnlyAbove3000ms) {
  test::ScopedBasekitSettings s;
  std::unique_ptr<TIBDatabase> db(CreateIBDatabase(test::FixtureDbPath(TFixtureKind::Station), "", 0, true,
                                                   nullptr, "SYSDBA", "127.0.0.1", true, "", "WIN1251"));
  SetTickCountFunction(&FakeTicks);
  for (std::uint32_t step : {3000u, 3001u}) {
    SCOPED_TRACE(step);
    gFakeTicks = 0xFFFFF000u;  // the tick count wraps in between
    gFakeStep = step;
    std::unique_ptr<TIBDataSet> ds(FBCreateDataSetForRead2(db.get(), true, nullptr, nullptr, "SmTrk"));
    ds->SetSQL("SELECT * FROM SMTRK");
    ds->Open();
    TimedFetchAll(*ds);
    EXPECT_EQ(ds->RecordCount(), 48);
  }
  SetTickCountFunction(nullptr);
  std::string log = test::ReadFile(s.LogFile());
  EXPECT_EQ(log.find("3000 ms"), std::string::npos) << log;
  EXPECT_NE(log.find(", SmTrk, 3001 ms)"), std::string::npos) << log;
  EXPECT_NE(log.find("[test_Library] TAB:FETCHALL (d"), std::string::npos) << log;
  EXPECT_EQ(log.find("TAB:FETCHALL", log.find("TAB:FETCHALL") + 1), std::string::npos);
}

TEST(Basekit, FBDateTimeToStrForSqlLiterals) {
  const TDateTime t = EncodeDateTime(2023, 12, 31, 23, 59, 59, 999);
  EXPECT_EQ(FBDateTimeToStr(true, t), "2023-12-31 23:59:59.999");
  EXPECT_EQ(FBDateTimeToStr(false, t), "2023-12-31 23:59:59");
  EXPECT_EQ(FBDateTimeToStr(true, EncodeDateTime(2024, 5, 7, 9, 3, 4, 5)), "2024-05-07 09:03:04.005");
}

TEST(Basekit, ProgramKeepsTheLibraryUnlessTheFlagIsExactlyOne) {
  BasekitUnitInit();
  const std::string path = BasekitLoadedPath();
  for (const char* flag : {"yes", " 1", ""}) {
    SCOPED_TRACE(flag);
    BasekitUnitInit();
    ::setenv("BASEKITDLL_ISLOADED", flag, 1);
    BasekitUnitDone();
    EXPECT_FALSE(BasekitIsLoaded());  // entry pointers cleared
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still) dlclose(still);
  }
  ::unsetenv("BASEKITDLL_ISLOADED");
  BasekitUnitInit();
  EXPECT_TRUE(BasekitIsLoaded());
}

// The search order runs in a fresh process each, so that no copy is loaded yet.
class BasekitSearch : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BasekitSearch, RootCopyWhenNoneBesideTheProgram) {
  EXPECT_EXIT(
      {
        test::ScopedKoruRoot root;
        std::filesystem::copy_file(BuiltLibrary(), root / "Basekit.so");
        test::TempDir program;
        BasekitUnitInitFrom(program.path());
        bool ok = std::filesystem::canonical(BasekitLoadedPath()) == std::filesystem::canonical(root / "Basekit.so");
        std::_Exit(ok ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(BasekitSearch, CopyBesideTheProgramWins) {
  EXPECT_EXIT(
      {
        test::ScopedKoruRoot root;
        std::filesystem::copy_file(BuiltLibrary(), root / "Basekit.so");
        test::TempDir program;
        std::filesystem::copy_file(BuiltLibrary(), program / "Basekit.so");
        BasekitUnitInitFrom(program.path());
        bool ok =
            std::filesystem::canonical(BasekitLoadedPath()) == std::filesystem::canonical(program / "Basekit.so");
        std::_Exit(ok ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(BasekitSearch, MissingLibraryEndsTheProcessWithAMessage) {
  EXPECT_EXIT(
      {
        test::ScopedKoruRoot root;
        test::TempDir program;
        BasekitUnitInitFrom(program.path());
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(1), "Basekit\\.so");
}
