// Office database connection: the settings cases and a real office database
// reached through the registered "OfficeDB" profile.
#include "Library/OfcDBUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Library/Basekit.h"
#include "Library/TextCipher.h"
#include "Library/ibxBasekit.h"
#include "platform/win/RootPath.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;

namespace {

// Gives the enciphered form that the Password key of the settings holds, so the cases can state
// their passwords in plain text.
std::string Enc(const std::string& plain) {
  std::string c;
  EncryptText(plain, c);
  return c;
}

struct TProfileSeen {
  std::string host, path, user, cs;
  // No case expects port -1, so a profile lookup that leaves the port unset shows up.
  int port = -1;
};

TProfileSeen Profile() {
  TProfileSeen p;
  // A missing profile is reported here and the call still returns, with empty texts and port -1.
  // An ASSERT could not be used because it needs a function returning void.
  EXPECT_TRUE(BasekitUtils->Pool->GetProfile("OfficeDB", p.host, p.port, p.path, p.user, p.cs));
  return p;
}

class OfcDBUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    BasekitUnitInit();
    IbxBasekitUnitInit();
    // The connection values are kept outside the fixture, so they are reset before and after each
    // test to keep one test's settings out of the next.
    ResetOfficeDBConnection();
  }
  void TearDown() override { ResetOfficeDBConnection(); }
  void WriteCnf(const std::string& section) {
    // Another section comes first, so the keys must be read from OFCDB and not just from the top
    // of the file.
    test::WriteFile(root_ / "INI/cnf.set", "[Misc]\r\nX=1\r\n[OFCDB]\r\n" + section);
  }
  test::ScopedKoruRoot root_;
};

}  // namespace

TEST_F(OfcDBUtils, SettingsCases) {
  struct Case {
    const char* what;
    std::string ofcdb;  // body of section OFCDB ("-" : no settings file)
    std::string connStr, password;
    std::string host;
    int port;
    std::string path;
  };
  // The two passwords differ so that each case shows which source was used.
  const std::string lib = "libpw", def = "defpw";
  const std::vector<Case> cases = {
      {"no settings file", "-", "127.0.0.1/3050:C:\\KORU\\OFFICEDB\\Office.FDB", lib, "127.0.0.1", 3050,
       "C:\\KORU\\OFFICEDB\\Office.FDB"},
      {"no ConnStr key", "Other=1\r\n", "127.0.0.1/3050:C:\\KORU\\OFFICEDB\\Office.FDB", lib, "127.0.0.1", 3050,
       "C:\\KORU\\OFFICEDB\\Office.FDB"},
      {"port placeholder and LocalHost", "ConnStr=LocalHost/{fbport}:D:\\DB\\O.FDB\r\n",
       "127.0.0.1/3050:D:\\DB\\O.FDB", lib, "127.0.0.1", 3050, "D:\\DB\\O.FDB"},
      {"no slash gives 30050", "ConnStr=srv:D:\\O.FDB\r\n", "srv:D:\\O.FDB", lib, "srv", 30050, "D:\\O.FDB"},
      {"enciphered password", "ConnStr=h/1:P.FDB\r\nPassword=" + Enc("office!") + "\r\n", "h/1:P.FDB", "office!",
       "h", 1, "P.FDB"},
      {"UseDefFB3Password wins", "ConnStr=h/1:P.FDB\r\nUseDefFB3Password=1\r\nPassword=" + Enc("office!") + "\r\n",
       "h/1:P.FDB", def, "h", 1, "P.FDB"},
      {"{fbpassword} placeholder", "ConnStr=h/1:P.FDB\r\nPassword=" + Enc("{fbpassword}") + "\r\n", "h/1:P.FDB",
       lib, "h", 1, "P.FDB"},
      {"undecipherable password", "ConnStr=h/1:P.FDB\r\nPassword=nothex\r\n", "h/1:P.FDB", lib, "h", 1, "P.FDB"},
      {"empty password", "ConnStr=h/1:P.FDB\r\nPassword=\r\n", "h/1:P.FDB", lib, "h", 1, "P.FDB"},
  };
  // The library holds the password "libpw" (GetPassword and GetFBPassword
  // alike), the default office password "defpw" and the port 3050.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetOfficeDBConnection();
    test::ScopedBasekitSettings s(3050, lib, "SYSDBA", def);
    std::error_code ec;
    // The previous case's file must go, or "no settings file" would read it. The error code form
    // keeps a file that is not there from throwing.
    std::filesystem::remove(root_ / "INI/cnf.set", ec);
    if (c.ofcdb != "-") WriteCnf(c.ofcdb);
    BuildOfficeDBConnection(true);
    EXPECT_EQ(OfficeConnStr(), c.connStr);
    EXPECT_EQ(OfficePassword(), c.password);
    TProfileSeen p = Profile();
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    // Only a path with a drive letter is mapped to the local file system; "P.FDB" is registered as
    // it stands.
    EXPECT_EQ(p.path, (c.path.size() > 1 && c.path[1] == ':') ? MapPath(c.path) : c.path);
    EXPECT_EQ(p.user, "SYSDBA");
    EXPECT_EQ(p.cs, "WIN1251");
  }
}

TEST_F(OfcDBUtils, WithoutRegisteringOnlyTheValuesChange) {
  test::ScopedBasekitSettings s(3050, "pw");
  WriteCnf("ConnStr=first/1:A.FDB\r\n");
  BuildOfficeDBConnection(true);
  WriteCnf("ConnStr=second/2:B.FDB\r\n");
  // With false the settings are read again, so the connection string changes, but the pool keeps
  // the profile with the host "first".
  BuildOfficeDBConnection(false);
  EXPECT_EQ(OfficeConnStr(), "second/2:B.FDB");
  EXPECT_EQ(Profile().host, "first");
  // A port that is not a number raises and registers nothing.
  WriteCnf("ConnStr=srv/abc:D:\\O.FDB\r\n");
  // "abc" is converted before the profile is touched, so even with true the earlier registration
  // stays in force.
  EXPECT_THROW(BuildOfficeDBConnection(true), EConvertError);
  EXPECT_EQ(Profile().host, "first");
}

TEST_F(OfcDBUtils, OfficeDatabaseThroughTheProfile) {
  // This port 0 is what replaces {fbport} in the connection string below.
  test::ScopedBasekitSettings s(0, "");
  const std::string office = test::FixtureDbPath(TFixtureKind::Office);
  WriteCnf("ConnStr=localhost/{fbport}:" + office + "\r\n");
  BuildOfficeDBConnection(true);
  EXPECT_EQ(Profile().port, 0);  // port 0: opened embedded
  TIBTransaction* tr = nullptr;
  // The pool also hands out a transaction through tr, and the data set must be given both before
  // it is opened.
  TIBDatabase* db = BasekitUtils->Pool->GetConnectionByProfile("OfficeDB", &tr, 0, 2, 3);
  TIBDataSet q;
  q.SetDatabase(db);
  q.SetTransaction(tr);
  q.SetSQL("SELECT COUNT(*) FROM OFFICE WHERE ISDELETE = 0 AND USEFORREPORTS = 1");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 3);
  q.Close();
  // The data set is closed first, since the pool may lend the connection to someone else once it
  // is returned.
  BasekitUtils->Pool->ReturnConnection(db);
}

TEST_F(OfcDBUtils, OfficeDatabaseThroughTheLoopbackServer) {
  KORU_NEED_TEST_SERVER(server);
  const std::string office = test::ScratchDbPath("office");
  fixture::TFixtureOptions o;
  o.Kind = TFixtureKind::Office;
  fixture::CreateFixtureDb(office, o);
  test::ScopedBasekitSettings s(server.Port, server.Password, server.User);
  // Host in capitals, port placeholder and enciphered password placeholder all have to be
  // resolved, or the login to the server would fail.
  WriteCnf("ConnStr=LOCALHOST/{fbport}:" + office + "\r\nPassword=" + Enc("{fbpassword}") + "\r\n");
  BuildOfficeDBConnection(true);
  TIBDatabase* db = BasekitUtils->Pool->GetConnectionByProfile("OfficeDB", nullptr, 0, 2, 3);
  // The name that the connection was opened with must equal the server's own form of it, so no
  // placeholder is left.
  EXPECT_EQ(db->DatabaseName, server.ConnStr(office));
  TIBDataSet q;
  q.SetDatabase(db);
  q.SetSQL("SELECT MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
  q.Open();
  // Firebird names the protocol of a network attachment with a text such as TCPv4 and leaves it
  // null for an embedded one. Three characters are enough to prove that the server was used,
  // whatever the IP version.
  EXPECT_EQ(q.Fields(0).AsString().substr(0, 3), "TCP");
  q.Close();
  BasekitUtils->Pool->ReturnConnection(db);
}
