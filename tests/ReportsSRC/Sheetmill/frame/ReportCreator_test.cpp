// The report creator against a fixture station database, the open shift from
// the registry store, and the builders' shared services.
#include <gtest/gtest.h>

#include <filesystem>

#include "FrameTestSupport.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

using namespace koru;
using namespace frametest;

namespace {

// Gives each test its own install root with a copy of the station database, so updates and
// deletions never reach the shared fixture file. Host value 46 is 0, the mode in which the creator
// reads the open shift from the registry; a test has to write that key before it constructs a
// creator.
class Creator : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallHooks(true);
    HostMap().clear();
    test::MakeDirs(root_ / "DB");
    std::filesystem::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), root_ / "DB/VELKMOVRA.FDB");
    HostMap()[{5, 0}] = Variant("C:\\KORU\\DB\\");
    HostMap()[{46, 0}] = Variant(0);
  }
  void TearDown() override { FrameHooks() = TFrameHooks(); }
  // Takes only the value lines, each ended by CRLF, and puts the key header before them. An
  // existing store must be replaced before the creator is constructed, since the shift is read in
  // the constructor.
  void WriteShift(const std::string& text) {
    test::MakeDirs(root_ / "Registry");
    test::WriteFile(root_ / "Registry/HKEY_LOCAL_MACHINE.reg", "[SOFTWARE\\Torvick\\MOVRA]\r\n" + text);
  }
  test::ScopedKoruRoot root_;
};

}  // namespace

TEST_F(Creator, OpensTheStationDatabaseAndReadsTheOpenShift) {
  // Writes through the registry class rather than a prepared file, so the value types it stores
  // are checked against those the creator expects.
  TRegistry w(HKEY_LOCAL_MACHINE_NAME);
  ASSERT_TRUE(w.OpenKey(kSmenaRegistryKey, true));
  w.WriteInteger("IsSmenaOpen", 1);
  w.WriteInteger("SmenaNum", 12);
  // Noon of day 45000. It has to be written as a float: an integer in this value is refused, as
  // BadInput shows.
  w.WriteFloat("SmenaBeginTime", 45000.5);
  TReportCreator c;
  EXPECT_TRUE(c.DB && c.DB->Connected());
  // The creator reports the Windows-style path, while the file itself lies under the test root.
  EXPECT_EQ(c.DatabaseFile(), "C:\\KORU\\DB\\VELKMOVRA.FDB");
  const TRequestShift& shift = c.Context().Shift();
  EXPECT_TRUE(shift.Kept().Open);
  EXPECT_EQ(shift.Kept().Number, 12);
  EXPECT_EQ(shift.Kept().Begin, 45000.5);
  EXPECT_TRUE(shift.IsKeptOpen(12));
  EXPECT_EQ(c.CnfFile(), "C:\\KORU\\INI\\cnf.set");
  EXPECT_EQ(c.Context().StationCnfFile(), c.CnfFile());
}

// The station database opens with the database utility library's login and
// port: through the server when a port is set, refused with a wrong password.
TEST_F(Creator, OpensThroughTheUtilityLibrarysLoginAndPort) {
  KORU_NEED_TEST_SERVER(server);
  // A closed shift is enough here, but the key must exist: without it the constructor throws
  // before the login matters.
  WriteShift("IsSmenaOpen=dword:0\r\n");
  {
    test::ScopedBasekitSettings settings(server.Port, server.Password, server.User);
    TReportCreator c;
    ASSERT_TRUE(c.DB && c.DB->Connected());
    // A search from the end limited to position 0 is a "starts with" test: the name must begin
    // with the host and the port.
    EXPECT_EQ(c.DB->DatabaseName.rfind("127.0.0.1/" + std::to_string(server.Port) + ":", 0), 0u) << c.DB->DatabaseName;
  }
  test::ScopedBasekitSettings wrong(server.Port, server.Password + "x", server.User);
  EXPECT_ANY_THROW(TReportCreator());
}

TEST_F(Creator, StatementCounterpartiesDecideTheCounterpartyTable) {
  WriteShift("IsSmenaOpen=dword:0\r\n");
  TReportCreator c;
  // The fixture's first counterparty buys on statement pay type 104 (kind 4).
  EXPECT_TRUE(UseContragentTable(c));
  // The updates are committed and build on one another. The first leaves no pay type of kind 4, so
  // the second proves that a 4 on another row type does not count. The last three rewrite one row:
  // 1204 counts as kind 4 (1204 % 100 = 4), 114 does not (114 % 100 = 14).
  struct Case {
    const char* what;
    const char* update;
    bool want;
  } cases[] = {
      {"no pay type of kind 4", "UPDATE CONTRAGENTTYPE SET PARAM1 = 3 WHERE CTYPE = 1", false},
      {"4 on a row that is not a pay type (fuel supplier)", "UPDATE CONTRAGENTTYPE SET PARAM1 = 4 WHERE CTYPE = 2", false},
      {"pay type 4 itself", "UPDATE CONTRAGENTTYPE SET PARAM1 = 4 WHERE CONTR_ID = 3", true},
      {"kind 4 of a pay type above 1000", "UPDATE CONTRAGENTTYPE SET PARAM1 = 1204 WHERE CONTR_ID = 3", true},
      {"kind 14 is not kind 4", "UPDATE CONTRAGENTTYPE SET PARAM1 = 114 WHERE CONTR_ID = 3", false},
  };
  // Each change is committed, as the workplace commits its own: the test
  // reads in a read-only transaction of its own.
  TIBDataSet q;
  // The query borrows the creator's connection; declared after the creator, it is destroyed before
  // the connection goes.
  q.SetDatabase(c.DB.get());
  for (const Case& k : cases) {
    q.SetSQL(k.update);
    q.ExecSQL();
    c.DB->DefaultTransaction()->Commit();
    EXPECT_EQ(UseContragentTable(c), k.want) << k.what;
  }
}

TEST_F(Creator, CounterpartyTableTestOnADatabaseWithoutTheTables) {
  WriteShift("IsSmenaOpen=dword:0\r\n");
  // SetUp has already put the station database under this name, so the copy must be allowed to
  // overwrite it.
  std::filesystem::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Office), root_ / "DB/VELKMOVRA.FDB",
                             std::filesystem::copy_options::overwrite_existing);
  // Constructed outside the try block: opening this database must succeed, and only the table test
  // may raise the expected error.
  TReportCreator c;
  try {
    UseContragentTable(c);
    FAIL() << "no error";
  } catch (const EIBInterBaseError& e) {
    EXPECT_NE(e.Message().find("CONTRAGENT"), std::string::npos) << e.Message();
  }
}

TEST_F(Creator, ShiftStates) {
  WriteShift("IsSmenaOpen=dword:1\r\n");
  {
    TReportCreator c;
    EXPECT_TRUE(c.Context().Shift().Kept().Open);
    // An open shift without a stored number keeps -1, and IsKeptOpen then matches -1.
    EXPECT_EQ(c.Context().Shift().Kept().Number, -1);
    EXPECT_TRUE(c.Context().Shift().IsKeptOpen(-1));
  }
  WriteShift("IsSmenaOpen=dword:0\r\nSmenaNum=dword:12\r\n");
  {
    TReportCreator c;
    EXPECT_FALSE(c.Context().Shift().Kept().Open);
    // The stored 12 is ignored because the shift is closed.
    EXPECT_EQ(c.Context().Shift().Kept().Number, -1);
  }
  // Office mode: the registry is not read, even with a wrong value in it.
  WriteShift("IsSmenaOpen=sz:1\r\n");
  // The mode is looked up when a creator is constructed, so the change has to come before the next
  // one.
  HostMap()[{46, 0}] = Variant(3);
  TReportCreator c;
  EXPECT_FALSE(c.Context().Shift().Kept().Open);
  EXPECT_EQ(c.CnfFile(), "C:\\KORU\\DB\\cnf.ini");
  EXPECT_EQ(c.Context().StationCnfFile(), c.CnfFile());
}

TEST_F(Creator, BadInput) {
  // Registry contents of the open shift in mode 0 that the creator refuses
  // (nullptr: no key at all).
  struct Case {
    const char* store;
    std::string message;
  } cases[] = {
      {nullptr, "TReportCreator.CollectSmenaInfo: Не удалось прочесть данные из реестра!"_cp},
      {"IsSmenaOpen=sz:1\r\n", "Invalid data type for 'IsSmenaOpen'"},
      {"IsSmenaOpen=dword:1\r\nSmenaNum=sz:12\r\n", "Invalid data type for 'SmenaNum'"},
      {"IsSmenaOpen=dword:1\r\nSmenaBeginTime=dword:45000\r\n", "Invalid data type for 'SmenaBeginTime'"},
      {"IsSmenaOpen=dword:1\r\nSmenaBeginTime=hex:00,00,00,00\r\n", "Invalid data type for 'SmenaBeginTime'"},
  };
  for (const Case& k : cases) {
    // Removed in each round, so that the nullptr case really finds no key; removing a file that is
    // not there is no error.
    std::filesystem::remove(root_ / "Registry/HKEY_LOCAL_MACHINE.reg");
    if (k.store) WriteShift(k.store);
    try {
      TReportCreator c;
      ADD_FAILURE() << (k.store ? k.store : "no key") << ": no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), k.message) << (k.store ? k.store : "no key");
    }
  }
  // A wrong value is not read when no shift is open.
  WriteShift("IsSmenaOpen=dword:0\r\nSmenaNum=sz:12\r\n");
  EXPECT_NO_THROW(TReportCreator c);
  // No station database in the data folder.
  std::filesystem::remove(root_ / "DB/VELKMOVRA.FDB");
  try {
    TReportCreator c;
    ADD_FAILURE() << "no error without a database";
  } catch (const EIBError& e) {
    EXPECT_NE(e.Message().find("VELKMOVRA.FDB"), std::string::npos) << e.Message();
  }
}

TEST_F(Creator, TemplateLocationAndDepartments) {
  std::string f;
  // With this value true, a template that exists in WEBREPNB wins, even when the caller passes a
  // full WEBREP path. b.html exists in neither folder and still gets its WEBREP path, so the
  // fallback does not check for the file.
  HostMap()[{80, 0}] = Variant(true);
  test::MakeDirs(root_ / "FORMS/WEBREPNB");
  test::WriteFile(root_ / "FORMS/WEBREPNB/a.html", "x");
  GetWebRepFileName("a.html", f);
  EXPECT_EQ(f, "C:\\KORU\\FORMS\\WEBREPNB\\a.html");
  GetWebRepFileName("b.html", f);
  EXPECT_EQ(f, "C:\\KORU\\FORMS\\WEBREP\\b.html");
  GetWebRepFileName("C:\\KORU\\FORMS\\WEBREP\\a.html", f);
  EXPECT_EQ(f, "C:\\KORU\\FORMS\\WEBREPNB\\a.html");
  HostMap()[{80, 0}] = Variant(false);
  GetWebRepFileName("C:\\KORU\\FORMS\\WEBREP\\a.html", f);
  EXPECT_EQ(f, "C:\\KORU\\FORMS\\WEBREP\\a.html");

  test::MakeDirs(root_ / "DB/Dep1");
  test::MakeDirs(root_ / "INI");
  test::WriteFile(root_ / "INI/Departments.set",
                  "Склад=C:\\KORU\\DB\\Dep1\\\r\nНет=C:\\KORU\\DB\\Missing\r\nX##=C:\\KORU\\DB\\Dep1\r\n"_cp);
  // The old entry shows that the list is replaced, not extended. Of the three lines in the file
  // one survives, with its trailing backslash dropped: the second names a folder that does not
  // exist, and the "X##" line is left out although its folder does.
  std::vector<std::string> list = {"old"};
  FillTovarDepList(list, false);
  EXPECT_EQ(list, std::vector<std::string>{"Склад=C:\\KORU\\DB\\Dep1"_cp});
  // With a blank host value 13 and the flag set, the list comes back empty, without the entry of
  // the previous call.
  HostMap()[{13, 0}] = Variant("  ");
  FillTovarDepList(list, true);
  EXPECT_TRUE(list.empty());
}
