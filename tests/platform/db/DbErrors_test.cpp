// Failures of the database layer: each raises with Firebird's own message and
// the operation's context, never with the password, and leaves the objects
// usable. Also the same query embedded and through the loopback server.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/db/IBDataSet.h"
#include "support/FbTestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;

namespace {

// Puts the class name before the message, so a test can look for either in one string. "no error"
// contains none of the expected parts, so a call that does not throw fails the check and shows
// why.
std::string ExceptionMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no error";
}

// Builds a new scratch database, so a test can break connections or serve the file without
// touching the shared fixture. The 3000 sales give the fetch loop plenty of rows still to read.
std::string StationCopy(const std::string& name) {
  std::string path = test::ScratchDbPath(name);
  fixture::TFixtureOptions o;
  o.LogTranRows = 3000;
  fixture::CreateFixtureDb(path, o);
  return path;
}

}  // namespace

TEST(DbErrors, EachCarriesFirebirdsMessageAndContext) {
  auto db = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station));
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> parts;  // all must appear in the message
  };
  // Only the path is made; no database is created there, so opening it has to fail.
  const std::string missing = test::ScratchDbPath("missing");
  // The cases share one open connection but each builds its own dataset, so a failure in one must
  // not affect the next. A dataset given a name expects that name in its message.
  std::vector<Case> cases = {
      {"missing database file",
       [&] {
         TIBDatabase m;
         m.DatabaseName = missing;
         m.Params.SetValue("user_name", "SYSDBA");
         m.Open();
       },
       {"EIBInterBaseError", "Connect to database \"" + missing + "\" -> ", "I/O error", "open"}},
      {"syntax error",
       [&] {
         TIBDataSet q;
         q.SetName("SmLog");
         q.SetDatabase(db.get());
         q.SetSQL("SELEKT * FROM SMLOG");
         q.Open();
       },
       {"EIBInterBaseError", "Prepare of SmLog on", "SELEKT * FROM SMLOG", "Token unknown"}},
      {"unknown table",
       [&] {
         TIBDataSet q;
         q.SetDatabase(db.get());
         q.SetSQL("SELECT * FROM NO_SUCH_TABLE");
         q.Open();
       },
       {"Table unknown", "NO_SUCH_TABLE"}},
      {"unknown field",
       [&] {
         TIBDataSet q;
         q.SetName("Sales");
         q.SetDatabase(db.get());
         q.SetSQL("SELECT SMNUM FROM SMLOG");
         q.Open();
         q.FieldByName("NOPE");
       },
       {"EDatabaseError", "Sales: Field 'NOPE' not found"}},
      {"closed dataset",
       [&] {
         TIBDataSet q;
         q.SetName("Sales");
         q.SetDatabase(db.get());
         q.SetSQL("SELECT SMNUM FROM SMLOG");
         q.Open();
         q.Close();
         q.FieldByName("SMNUM").AsInteger();
       },
       {"EDatabaseError", "Sales: Cannot perform this operation on a closed dataset"}},
      {"next on a closed dataset",
       [&] {
         TIBDataSet q;
         q.SetDatabase(db.get());
         q.SetSQL("SELECT SMNUM FROM SMLOG");
         q.Next();
       },
       {"closed dataset"}},
      {"no database",
       [&] {
         // No database is set, so the client layer itself must refuse, with a class of its own
         // instead of the engine's error.
         TIBDataSet q;
         q.SetSQL("SELECT 1 FROM RDB$DATABASE");
         q.Open();
       },
       {"EIBClientError", "Database not assigned"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string m = ExceptionMessage(c.run);
    // The parts are searched for one by one, so the wording between them is free to change; a
    // failure prints the whole message.
    for (const std::string& part : c.parts) EXPECT_NE(m.find(part), std::string::npos) << m;
  }
  // The connection still answers.
  TIBDataSet q;
  q.SetDatabase(db.get());
  q.SetSQL("SELECT COUNT(*) FROM SMLOG");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 6);
}

TEST(DbErrors, DataSetOutlivingItsDatabaseForgetsIt) {
  // Declared outside the block so that it is destroyed after the database it points to.
  TIBDataSet q;
  {
    auto db = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station));
    q.SetDatabase(db.get());
    q.SetSQL("SELECT SMNUM FROM SMLOG");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
  }
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.Database(), nullptr);
  // Opening again must give the ordinary error for a missing database instead of reaching for the
  // destroyed one.
  std::string m = ExceptionMessage([&] { q.Open(); });
  EXPECT_NE(m.find("Database not assigned"), std::string::npos) << m;
}

TEST(DbErrors, ConnectionLostInTheMiddleOfAFetch) {
  const std::string path = StationCopy("lost");
  auto victim = test::OpenEmbedded(path);
  // A second connection to the same file is needed, as the victim is to be cut off from outside
  // while its cursor is open.
  auto killer = test::OpenEmbedded(path);
  TIBDataSet q;
  q.SetName("Sales");
  q.SetDatabase(victim.get());
  q.SetSQL("SELECT INDEXSALE FROM LOGTRAN ORDER BY INDEXSALE");
  q.Open();
  q.Next();
  TIBDataSet id;
  id.SetDatabase(victim.get());
  id.SetSQL("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  id.Open();
  // CURRENT_CONNECTION differs between connections, so the number has to be read on the victim
  // itself.
  const std::int64_t attachment = id.Fields(0).AsLargeInt();
  id.Close();

  TIBDataSet kill;
  kill.SetDatabase(killer.get());
  // In Firebird, deleting a row of MON$ATTACHMENTS ends that connection. The delete is committed
  // before the fetch goes on.
  kill.SetSQL("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID");
  kill.ParamByName("ID") = static_cast<long long>(attachment);
  kill.ExecSQL();
  killer->DefaultTransaction()->Commit();

  std::string m = ExceptionMessage([&] {
    // The empty body only drives Next until a fetch meets the dead connection. If the loop reached
    // the end, the result would be "no error" and the checks below would fail.
    for (; !q.Eof(); q.Next()) {
    }
  });
  EXPECT_NE(m.find("EIBInterBaseError"), std::string::npos) << m;
  EXPECT_NE(m.find("Fetch of Sales"), std::string::npos) << m;
  EXPECT_NE(m.find("shutdown"), std::string::npos) << m;
  // The broken connection can still be closed and opened again.
  q.Close();
  // Neither Close may throw on the dead connection, since an exception here would end the test
  // before the reopening.
  victim->Close();
  victim->Open();
  EXPECT_TRUE(victim->Connected());
}

TEST(DbServer, SameQueryEmbeddedAndThroughTheLoopbackServer) {
  KORU_NEED_TEST_SERVER(server);
  const std::string path = StationCopy("served");
  // The same code runs over both connections, and ORDER BY fixes the row order, so the joined
  // strings can be compared directly.
  auto run = [&](TIBDatabase& db) {
    TIBDataSet q;
    q.SetDatabase(&db);
    q.SetSQL("SELECT INDEXSALE, GSMNAME, SUMMA, DATA FROM LOGTRAN WHERE SMNUM = :S ORDER BY INDEXSALE");
    q.ParamByName("S") = 3;
    q.Open();
    std::string all;
    for (; !q.Eof(); q.Next())
      for (int i = 0; i < q.FieldCount(); ++i) all += q.Fields(i).AsString() + "|";
    return all;
  };
  std::string embedded;
  {
    // The block ends the embedded connection before the server opens the same file.
    auto db = test::OpenEmbedded(path);
    embedded = run(*db);
  }
  TIBDatabase remote;
  remote.DatabaseName = server.ConnStr(path);
  remote.Params.SetValue("user_name", server.User);
  remote.Params.SetValue("password", server.Password);
  remote.Params.SetValue("lc_ctype", "WIN1251");
  remote.Open();
  TIBTransaction tr(&remote);
  tr.SetDefaultDatabase(&remote);
  // run() gives its dataset only a database, so the remote one needs a default transaction, tied
  // in both directions.
  remote.SetDefaultTransaction(&tr);
  // Without this check two empty results would count as equal.
  EXPECT_FALSE(embedded.empty());
  EXPECT_EQ(run(remote), embedded);
  TIBDataSet proto;
  proto.SetDatabase(&remote);
  proto.SetSQL("SELECT MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
  proto.Open();
  // Shows that the second run really went over the network; comparing only the prefix accepts both
  // TCPv4 and TCPv6.
  EXPECT_EQ(proto.Fields(0).AsString().substr(0, 3), "TCP");
}

TEST(DbServer, WrongPasswordIsRefusedWithoutShowingIt) {
  KORU_NEED_TEST_SERVER(server);
  const std::string path = test::FixtureDbPath(TFixtureKind::Office);
  TIBDatabase db;
  db.DatabaseName = server.ConnStr(path);
  db.Params.SetValue("user_name", server.User);
  // The wrong password contains the right one, so the search for the right one further down would
  // find either of them in the message.
  db.Params.SetValue("password", "not-" + server.Password);
  std::string m = ExceptionMessage([&] { db.Open(); });
  EXPECT_NE(m.find("user name and password are not defined"), std::string::npos) << m;
  EXPECT_NE(m.find(server.ConnStr(path)), std::string::npos) << m;
  EXPECT_EQ(m.find(server.Password), std::string::npos);
  EXPECT_FALSE(db.Connected());
}
