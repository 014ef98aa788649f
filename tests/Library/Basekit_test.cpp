// Binding of the database utility library: loading and its search order, the
// wrappers, the database helpers and the fetch timing log line.
#include "Library/Basekit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "HelperProcess.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;

namespace {

// State of the fake clock: gFakeTicks is what the next reading returns, and gFakeStep is how far
// each reading then moves it on.
std::uint32_t gFakeTicks = 0;
std::uint32_t gFakeStep = 0;
// Returns the current count and only then adds the step, so two readings in a row differ by
// exactly gFakeStep. A measured time is therefore a chosen number and does not depend on the speed
// of the machine.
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
  // Both sides are made canonical, so links or relative parts in either path do not make one file
  // look like two.
  EXPECT_EQ(std::filesystem::canonical(BasekitLoadedPath()), std::filesystem::canonical(BuiltLibrary()));
  EXPECT_EQ(CallerModuleName(), "test_Library");
}

TEST(Basekit, SettingsGiveUserPasswordAndPort) {
  test::ScopedBasekitSettings s(3050, "pw1");
  EXPECT_EQ(GetFBPort(), 3050);
  EXPECT_EQ(GetFBPassword(), "pw1");
  // A second settings object takes over while the first is still alive. The next reads must give 0
  // and an empty password, so values from the earlier reads may not be kept.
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
    // The fourth argument asks for a default transaction and the eighth for connecting at once.
    // With no owner component given, the unique_ptr alone has to free the database.
    std::unique_ptr<TIBDatabase> db(
        CreateIBDatabase(c.path, "pw", c.port, true, nullptr, "SYSDBA", c.host, false, "", "WIN1251"));
    EXPECT_EQ(db->DatabaseName, c.name);
    EXPECT_EQ(db->Name(), "");
    EXPECT_EQ(db->Params.Value("user_name"), "SYSDBA");
    EXPECT_EQ(db->Params.Value("lc_ctype"), "WIN1251");
    ASSERT_NE(db->DefaultTransaction(), nullptr);
    EXPECT_EQ(db->DefaultTransaction()->Name(), "DefTran_RO");
    // The database owns its default transaction, so a caller must not free that transaction
    // separately.
    EXPECT_EQ(db->DefaultTransaction()->Owner(), db.get());
    EXPECT_FALSE(db->Connected());
  }
  // With the fourth argument false there is no default transaction, so callers must expect a null
  // pointer here.
  std::unique_ptr<TIBDatabase> named(CreateIBDatabase("/x.fdb", "", 0, false, nullptr, "SYSDBA", "127.0.0.1",
                                                      false, "RepGSM", "WIN1251"));
  EXPECT_EQ(named->Name(), "RepGSM");
  EXPECT_EQ(named->DefaultTransaction(), nullptr);
}

TEST(Basekit, CreateIBDatabaseFreesWhatFailed) {
  // The owner is passed in so that a database left behind by a failed connection would show up as
  // one of its components.
  TComponent owner;
  const std::string missing = test::ScratchDbPath("nothere");
  try {
    CreateIBDatabase(missing, "", 0, true, &owner, "SYSDBA", "127.0.0.1", true, "", "WIN1251");
    FAIL() << "no error";
  } catch (const EIBInterBaseError& e) {
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
  }
  // Zero components means the half-made database was freed before the error left the function, so
  // the caller has nothing to clean up.
  EXPECT_EQ(owner.ComponentCount(), 0);

  std::unique_ptr<TIBDatabase> ok(CreateIBDatabase(test::FixtureDbPath(TFixtureKind::Station), "", 0, true,
                                                   nullptr, "SYSDBA", "127.0.0.1", true, "", "WIN1251"));
  EXPECT_TRUE(ok->Connected());
  // release() gives up the pointer first; otherwise the unique_ptr would delete the same database
  // a second time.
  FreeIBDatabase(ok.release());
  FreeIBDatabase(nullptr);
  FreeIBDatabase(new TIBDatabase());  // not connected: freed without the library
}

TEST(Basekit, DataSetWrappersMakeNamedDataSetsWithTheirOwnTransaction) {
  std::unique_ptr<TIBDatabase> db(CreateIBDatabase(test::FixtureDbPath(TFixtureKind::Station), "", 0, true,
                                                   nullptr, "SYSDBA", "127.0.0.1", true, "RepGSM", "WIN1251"));
  TComponent owner;
  // A null transaction argument makes the wrapper create a separate transaction for this dataset,
  // not borrow the default one of the database. The dataset itself belongs to the owner passed in.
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
  // This dataset has no owner, so it is held here. Being declared last, it is destroyed first,
  // while ds and the database whose transaction it uses still exist.
  std::unique_ptr<TIBDataSet> hold(w);
  EXPECT_EQ(w->Transaction(), ds->Transaction());
}

TEST(Basekit, TimedFetchAllLogsOnlyAbove3000ms) {
  test::ScopedBasekitSettings s;
  std::unique_ptr<TIBDatabase> db(CreateIBDatabase(test::FixtureDbPath(TFixtureKind::Station), "", 0, true,
                                                   nullptr, "SYSDBA", "127.0.0.1", true, "", "WIN1251"));
  // The fake clock goes in only after the database is connected, and each round sets its start and
  // step again before the fetch is timed.
  SetTickCountFunction(&FakeTicks);
  // The two steps stand on either side of the limit: 3000 ms must stay silent and 3001 ms must be
  // logged, so the comparison is strictly greater.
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
  // The hook is shared by the whole process, so the fake is taken out before other tests run.
  SetTickCountFunction(nullptr);
  std::string log = test::ReadFile(s.LogFile());
  EXPECT_EQ(log.find("3000 ms"), std::string::npos) << log;
  EXPECT_NE(log.find(", SmTrk, 3001 ms)"), std::string::npos) << log;
  EXPECT_NE(log.find("[test_Library] TAB:FETCHALL (d"), std::string::npos) << log;
  // The second search starts one character after the first hit. Finding nothing there proves that
  // the two fetches left exactly one timing line.
  EXPECT_EQ(log.find("TAB:FETCHALL", log.find("TAB:FETCHALL") + 1), std::string::npos);
}

// The flag decides whether milliseconds are written. Without it they are cut off, not rounded:
// 23:59:59.999 on 31 December stays 23:59:59 and does not roll over into the new year.
TEST(Basekit, FBDateTimeToStrForSqlLiterals) {
  const TDateTime t = EncodeDateTime(2023, 12, 31, 23, 59, 59, 999);
  EXPECT_EQ(FBDateTimeToStr(true, t), "2023-12-31 23:59:59.999");
  EXPECT_EQ(FBDateTimeToStr(false, t), "2023-12-31 23:59:59");
  // Every part is padded with zeros to a fixed width, so 5 ms becomes .005 and not .5.
  EXPECT_EQ(FBDateTimeToStr(true, EncodeDateTime(2024, 5, 7, 9, 3, 4, 5)), "2024-05-07 09:03:04.005");
}

TEST(Basekit, ProgramKeepsTheLibraryUnlessTheFlagIsExactlyOne) {
  BasekitUnitInit();
  // The path is copied before unloading, because it is needed after the entry pointers have been
  // cleared.
  const std::string path = BasekitLoadedPath();
  for (const char* flag : {"yes", " 1", ""}) {
    SCOPED_TRACE(flag);
    // The previous round cleared the entry pointers, so each round has to load the library again.
    BasekitUnitInit();
    ::setenv("BASEKITDLL_ISLOADED", flag, 1);
    BasekitUnitDone();
    EXPECT_FALSE(BasekitIsLoaded());  // entry pointers cleared
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is still in the process.
    // That handle adds a reference, which the dlclose below gives back.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still) dlclose(still);
  }
  ::unsetenv("BASEKITDLL_ISLOADED");
  // Leaves the library bound again for the tests that run later in this process.
  BasekitUnitInit();
  EXPECT_TRUE(BasekitIsLoaded());
}

// The search order runs in a fresh process each, so that no copy is loaded yet.
class BasekitSearch : public ::testing::Test {
 protected:
  // The threadsafe style starts the test program anew for each death test. A plain fork would
  // inherit the copy that earlier tests had already loaded, and the search would not be seen.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The program folder is empty, so the search has to go on to the install root. Exit code 3 means
// the expected copy was loaded and 4 means some other one was.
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

// Copies lie in both places, and comparing canonical paths tells which was taken although their
// contents are the same.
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

// Neither folder holds a copy. Code 5 would mean that loading returned to its caller; the expected
// end is code 1 with the library's name on the standard error stream.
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

namespace {

// Turns an error into its text, and the lack of one into "<no error>", so that a call which
// wrongly succeeds shows up as a plain string mismatch.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace

// The library's settings file is read only as a regular file of a settings
// file's size: a FIFO (which held every caller, and the settings' lock, for
// ever), a link to /dev/zero (read until memory ran out), a file too large
// and one that is there but cannot be read are refused by name at once,
// again on the next call; a missing file still gives the defaults.
TEST(Basekit, ASettingsFileThatIsNoRegularFileIsRefusedByName) {
  test::TempDir dir;
  const std::string path = dir / "Basekit.set";
  test::ScopedBasekitSettings keep;
  ::setenv("KORU_BASEKIT_SETTINGS", path.c_str(), 1);
  EXPECT_EQ(GetFBPort(), 0);  // missing
  struct Case {
    const char* what;
    // Puts the bad object at the path. An ASSERT inside it leaves only this function, not the
    // whole test.
    std::function<void()> plant;
    std::string reason;  // Windows-1251
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "это не обычный файл"_cp},
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, "это не обычный файл"_cp},
      {"too large",
       [&] {
         test::WriteFile(path, "[Firebird]\r\nPort=3050\r\n");
         // Gives 16777217 bytes, one more than the limit named in the message. The start of the
         // file stays valid, so only the size can be the cause of refusal.
         ASSERT_EQ(::truncate(path.c_str(), (16 << 20) + 1), 0);
       },
       "он больше 16777216 байт"_cp},
      {"folder", [&] { test::MakeDirs(path); }, "это папка"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Handles whatever the last case planted, a folder included, and removes a link without
    // touching its target.
    std::filesystem::remove_all(path);
    c.plant();
    for (int call = 0; call < 2; ++call)
      EXPECT_EQ(ErrorOf([] { GetFBPort(); }), "Basekit: не удалось прочитать файл настроек "_cp + path + ": " + c.reason);
  }
  std::filesystem::remove_all(path);
  test::WriteFile(path, "[Firebird]\r\nPort=3050\r\n");
  EXPECT_EQ(GetFBPort(), 3050);
  // One that cannot be read, by an account that cannot read it.
  if (::geteuid() == 0) {
    // Root can read a file whatever its mode, so under root the folder and file go to uid 65534,
    // the account the helper switches to.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // The helper returns 0 for the right message, 2 if it could not change account, 3 for another
  // message and 99 for an unknown job; WaitHelper gives -1 if it did not exit normally.
  EXPECT_EQ(test::WaitHelper(test::StartHelper(dir.path(), "UnreadableBasekitSettings", {path})), 0);
}

KORU_HELPER_JOB(UnreadableBasekitSettings) {
  // The group is changed first, because after setuid the process no longer has the right to do it.
  // Without root neither call is made.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
  ::setenv("KORU_BASEKIT_SETTINGS", args.at(0).c_str(), 1);
  const std::string want = "Basekit: не удалось прочитать файл настроек "_cp + args.at(0) + ": " + "нет прав на чтение"_cp;
  const std::string got = ErrorOf([] { GetFBPort(); });
  if (got == want) return 0;
  std::fprintf(stderr, "got: %s\n", got.c_str());
  return 3;
}

// LogFile= of the settings is opened as every log is: never through a link,
// only into a regular file of ours with no other links, wherever it names.
// A refused log stops no caller; the standard error stream says why once.
TEST(Basekit, TheLogIsWrittenOnlyIntoAFileOfOurs) {
  test::ScopedBasekitSettings s;
  // The target of the links lies outside the settings' own folder; its text and mode are compared
  // after each case.
  test::TempDir outside;
  const std::string victim = outside / "victim";
  test::WriteFile(victim, "root only\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const std::string log = s.LogFile();
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"link", [&] { ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0); }, "it is a link"},
      {"hard link", [&] { ASSERT_EQ(::link(victim.c_str(), log.c_str()), 0); }, "it has other links"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }, "it is not a regular file"},
      {"another account's file",
       [&] {
         test::WriteFile(log, "");
         ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
       },
       "it belongs to another account (uid 65534, gid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can give a file to another account, so this case is skipped for other users.
    if (std::string(c.what) == "another account's file" && ::geteuid() != 0) continue;
    std::filesystem::remove_all(log);
    c.plant();
    // Two messages must give one line of explanation, and the exact comparison also proves that
    // the text of the refused messages does not appear in it. Each new reason is reported again,
    // even for the same path.
    const std::string said = test::StderrOf([] {
      FBLogMessage("s3cret one", 0);
      FBLogMessage("s3cret two", 0);
    });
    EXPECT_EQ(said, "Basekit: log " + log + " is not written: " + c.reason + "\n");
    EXPECT_EQ(test::ReadFile(victim), "root only\n");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must still be the 0600
    // set above.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // Once the obstacle is gone the next message creates the log and is written without a restart,
  // and nothing more goes to the standard error stream.
  std::filesystem::remove_all(log);
  EXPECT_EQ(test::StderrOf([] { FBLogMessage("back", 0); }), "");
  EXPECT_NE(test::ReadFile(log).find("] back\r\n"), std::string::npos);
}
