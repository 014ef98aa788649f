// Object-style binding and the connection pool of the database utility
// library, against real embedded databases (and the loopback server).
#include "Library/ibxBasekit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "Library/Basekit.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;

namespace {

// Gives each test its own connection to the station database. The pool is reached through the
// global BasekitUtils and not through this class, so the pool tests register profiles under
// different names.
class IbxBasekit : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, so both unit initialisers are called repeatedly in one process
    // and have to allow it.
    BasekitUnitInit();
    IbxBasekitUnitInit();
    db_.reset(CreateIBDatabase(test::FixtureDbPath(TFixtureKind::Station), "", 0, true, nullptr, "SYSDBA",
                               "127.0.0.1", true, "", "WIN1251"));
  }
  // Data sets that a test body holds in local variables are destroyed before the fixture object,
  // so they are gone by the time this connection is released.
  std::unique_ptr<TIBDatabase> db_;
};

// Host and port stay empty and 0, so the path is opened locally without a server. Registering does
// not connect; a bad path shows up when a connection is borrowed.
void Register(const std::string& profile, const std::string& path) {
  BasekitUtils->Pool->AddConnectionProfile(profile, "", 0, path, "SYSDBA", "", "WIN1251");
}

// Puts the class name before the message so that one substring search can check either. When f
// does not throw, the result is "no error", which makes the caller's search fail with a readable
// text. Exceptions not derived from Exception pass through.
std::string BasekitMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no error";
}

}  // namespace

TEST_F(IbxBasekit, PackageCheckKnowsTheSharedDatasetLayer) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so the check runs
  // in the copy the test itself uses and never in a freshly loaded one.
  void* h = dlopen("Basekit.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  auto check = reinterpret_cast<bool (*)(const void*)>(dlsym(h, "ibxFBPackagesIsCorrect"));
  ASSERT_NE(check, nullptr);
  // The function takes the address of a type_info as an untyped pointer. It accepts the one for
  // TIBDatabase and rejects the one for TIBDataSet, so passing just any type is not enough.
  EXPECT_TRUE(check(&typeid(TIBDatabase)));
  EXPECT_FALSE(check(&typeid(TIBDataSet)));
  // Gives back the reference that dlopen added, which it does even with RTLD_NOLOAD.
  dlclose(h);
}

TEST_F(IbxBasekit, DataSetsFromSqlWithNamedParameters) {
  // The caller owns the returned data set, hence the unique_ptr. With a null transaction the data
  // set is given one of its own, separate from the default transaction of the database, as the
  // checks below show.
  std::unique_ptr<TIBDataSet> ds(BasekitUtils->FBGetAndOpenDataSet(
      db_.get(), nullptr, "SELECT COUNT(*) AS N, SUM(SUMMA) AS S FROM LOGTRAN WHERE SMNUM = :SM AND VIDOPL = :V",
      {"SM", "V"}, {Variant(1), Variant(1)}));
  EXPECT_TRUE(ds->Active());
  EXPECT_NE(ds->Transaction(), nullptr);
  EXPECT_NE(ds->Transaction(), db_->DefaultTransaction());
  std::int64_t sum = 0;
  int n = 0;
  // Works out the expected count and sum from the row generator, with the same filter on VidOpl as
  // the SQL, so no totals are hard-coded here. The sum stays an integer, which avoids rounding in
  // the comparison.
  for (int i = 1; i <= 50; ++i) {
    fixture::TLogTranRow r = fixture::MakeLogTranRow(1, i, 6, 300);
    if (r.VidOpl == 1) {
      sum += r.Summa;
      ++n;
    }
  }
  EXPECT_EQ(ds->FieldByName("N").AsInteger(), n);
  EXPECT_EQ(ds->FieldByName("S").AsCurrency(), sum);

  // The ID is passed as the string "2", so a parameter value need not have the type of its column.
  std::unique_ptr<TIBDataSet> open(BasekitUtils->FBCreateAndOpenDataSet(
      db_.get(), nullptr, "SELECT NAME FROM VDDRIVER WHERE ID = :ID", {"ID"}, {Variant("2")}, 0));
  EXPECT_EQ(open->Fields(0).AsString(), "Захарченко Яков"_cp);
  // This variant only prepares the data set; it stays closed until the caller opens it.
  std::unique_ptr<TIBDataSet> closed(BasekitUtils->FBGetDataSet(db_.get(), nullptr, "SELECT * FROM SMLOG"));
  EXPECT_FALSE(closed->Active());
  closed->Open();
  EXPECT_EQ(closed->FieldByName("SMNUM").AsInteger(), 1);

  // Two names with one value must be refused, and the message has to state both counts.
  std::string m = BasekitMessage([&] {
    std::unique_ptr<TIBDataSet> x(BasekitUtils->FBGetAndOpenDataSet(db_.get(), nullptr, "SELECT * FROM SMLOG WHERE SMNUM = :A",
                                                                    {"A", "B"}, {Variant(1)}));
  });
  EXPECT_NE(m.find("2 parameter names and 1 values"), std::string::npos) << m;
}

// Three outcomes are kept apart: a matching row gives its value, no matching row gives the
// default, and a matching row whose field is NULL gives NULL and not the default.
TEST_F(IbxBasekit, TableFieldValueOrDefault) {
  EXPECT_EQ(BasekitUtils
                ->FBGetTableFieldValues(db_.get(), nullptr, "CONTRAGENT", "NAME", {"CONTR_ID"}, {Variant(2)},
                                        Variant("???"))
                .AsString(),
            "ИП Кузнецов"_cp);
  EXPECT_EQ(BasekitUtils
                ->FBGetTableFieldValues(db_.get(), nullptr, "CONTRAGENT", "NAME", {"CONTR_ID"}, {Variant(99)},
                                        Variant("???"))
                .AsString(),
            "???");
  EXPECT_TRUE(BasekitUtils
                  ->FBGetTableFieldValues(db_.get(), nullptr, "CONTRAGENT", "INN", {"CONTR_ID"}, {Variant(4)},
                                          Variant("???"))
                  .IsNull());
  // Names that are not plain identifiers never reach the SQL text.
  for (const char* table : {"CONTRAGENT; DROP TABLE SMLOG", "CONTRAGENT\" --", ""}) {
    std::string m = BasekitMessage([&] {
      BasekitUtils->FBGetTableFieldValues(db_.get(), nullptr, table, "NAME", {"CONTR_ID"}, {Variant(2)},
                                          Variant("???"));
    });
    EXPECT_NE(m.find("is not a table or field name"), std::string::npos) << m;
  }
}

TEST_F(IbxBasekit, LoginComesFromTheSettingsFile) {
  // The settings are written after SetUp has initialised the units, so the getters must not answer
  // with a login remembered from then. The object has to stay alive while they are called.
  test::ScopedBasekitSettings s(0, "s3cret", "REPORTER");
  EXPECT_EQ(BasekitUtils->GetUserName(), "REPORTER");
  EXPECT_EQ(BasekitUtils->GetPassword(), "s3cret");
}

TEST_F(IbxBasekit, PoolEightThreadsBorrowAndReturnWithoutDoubleUse) {
  Register("OfficeDB", test::FixtureDbPath(TFixtureKind::Office));
  std::mutex m;
  std::set<TIBDatabase*> inUse;
  std::atomic<int> doubleUse{0}, errors{0}, queries{0};
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop variable changes while the threads are
  // already running; the shared counters are captured by reference.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        TIBTransaction* tr = nullptr;
        TIBDatabase* db = nullptr;
        try {
          // The third argument is the connection limit. With 0, eight threads can each hold a
          // connection at the same time without an error, whereas 1 in
          // PoolErrorsLeaveThePoolUsable makes a second borrow fail.
          db = BasekitUtils->Pool->GetConnectionByProfile("OfficeDB", &tr, 0, 2, 3);
          {
            std::lock_guard<std::mutex> l(m);
            // insert reports false when the pointer is already in the set, which means that two
            // threads hold the same connection at once.
            if (!inUse.insert(db).second) ++doubleUse;
          }
          // As t is below 8, thread t queries at i = t, t + 250, t + 500 and t + 750. That makes 4
          // queries per thread and 32 in total, spread out so that the threads do not all query on
          // the same pass.
          if (i % 250 == t % 250) {
            TIBDataSet q;
            q.SetDatabase(db);
            q.SetTransaction(tr);
            q.SetSQL("SELECT COUNT(*) FROM OFFICE");
            q.Open();
            if (q.Fields(0).AsInteger() == 5) ++queries;
          }
          {
            std::lock_guard<std::mutex> l(m);
            // The entry must go before the connection is returned. In the reverse order another
            // thread could borrow the connection and insert it while the old entry is still there,
            // and be counted as a double use.
            inUse.erase(db);
          }
          BasekitUtils->Pool->ReturnConnection(db);
        } catch (const Exception&) {
          ++errors;
          // db is still null when the borrow itself failed, and then there is nothing to give
          // back.
          if (db) BasekitUtils->Pool->ReturnConnection(db);
        }
      }
    });
  // The threads use local variables of this test, so all must finish before the counters are read
  // and the variables go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(doubleUse, 0);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(queries, 8 * 4);
  // Starting from -1 makes the checks below fail if GetSize leaves the values untouched.
  int open = -1, borrowed = -1;
  BasekitUtils->Pool->GetSize("OfficeDB", open, borrowed);
  EXPECT_EQ(borrowed, 0);
  EXPECT_GE(open, 1);
  EXPECT_LE(open, 8);
}

TEST_F(IbxBasekit, RegisteringAgainReplacesTheProfile) {
  const std::string office = test::FixtureDbPath(TFixtureKind::Office);
  const std::string trade = test::FixtureDbPath(TFixtureKind::Trade);
  Register("Swap", office);
  TIBDatabase* a = BasekitUtils->Pool->GetConnectionByProfile("Swap", nullptr, 0, 2, 3);
  EXPECT_EQ(a->DatabaseName, office);
  BasekitUtils->Pool->ReturnConnection(a);
  // The same parameters again keep the idle connection.
  Register("Swap", office);
  TIBDatabase* again = BasekitUtils->Pool->GetConnectionByProfile("Swap", nullptr, 0, 2, 3);
  // The same pointer proves that the idle connection was reused, not closed and opened again. It
  // stays borrowed while the profile is replaced below.
  EXPECT_EQ(again, a);
  Register("Swap", trade);
  TIBDatabase* b = BasekitUtils->Pool->GetConnectionByProfile("Swap", nullptr, 0, 2, 3);
  EXPECT_EQ(b->DatabaseName, trade);
  int open = 0, borrowed = 0;
  BasekitUtils->Pool->GetSize("Swap", open, borrowed);
  // Counts both the connection borrowed under the old path and the one from the new profile, so
  // replacing a profile does not lose track of connections still in use.
  EXPECT_EQ(borrowed, 2);
  BasekitUtils->Pool->ReturnConnection(again);  // of the old profile: closed, not kept
  BasekitUtils->Pool->ReturnConnection(b);
  BasekitUtils->Pool->GetSize("Swap", open, borrowed);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(borrowed, 0);
  std::string host, path, user, cs;
  int port = -1;
  // Registered as "Swap" and looked up as "swap": profile names ignore case.
  ASSERT_TRUE(BasekitUtils->Pool->GetProfile("swap", host, port, path, user, cs));
  EXPECT_EQ(path, trade);
  EXPECT_EQ(cs, "WIN1251");
}

TEST_F(IbxBasekit, PoolErrorsLeaveThePoolUsable) {
  Register("Good", test::FixtureDbPath(TFixtureKind::Office));
  // No database is created at this path, so the borrow fails with an I/O error that must name both
  // the profile and the file.
  const std::string missing = test::ScratchDbPath("gone");
  Register("Broken", missing);
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> parts;
  };
  // Declared outside the table because the "returned twice" lambda captures it by reference and
  // runs later, in the loop.
  TIBDatabase* loose = nullptr;
  const Case cases[] = {
      {"unknown profile", [] { BasekitUtils->Pool->GetConnectionByProfile("NoSuch", nullptr, 0, 2, 3); },
       {"EIBClientError", "\"NoSuch\" is not registered"}},
      {"missing database", [] { BasekitUtils->Pool->GetConnectionByProfile("Broken", nullptr, 0, 2, 3); },
       {"EIBInterBaseError", "profile \"Broken\"", missing, "I/O error"}},
      {"returned twice",
       [&] {
         loose = BasekitUtils->Pool->GetConnectionByProfile("Good", nullptr, 0, 2, 3);
         BasekitUtils->Pool->ReturnConnection(loose);
         BasekitUtils->Pool->ReturnConnection(loose);
       },
       {"was not borrowed from the pool"}},
      {"limit reached",
       [] {
         TIBDatabase* one = BasekitUtils->Pool->GetConnectionByProfile("Good", nullptr, 1, 2, 3);
         try {
           // With a limit of 1 and one connection out, this second borrow must throw. The handler
           // returns the first connection, so it does not stay borrowed, and rethrows so that
           // BasekitMessage sees the error.
           BasekitUtils->Pool->GetConnectionByProfile("Good", nullptr, 1, 2, 3);
         } catch (...) {
           BasekitUtils->Pool->ReturnConnection(one);
           throw;
         }
       },
       {"all 1 connections of \"Good\" are in use"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string m = BasekitMessage(c.run);
    for (const std::string& p : c.parts) EXPECT_NE(m.find(p), std::string::npos) << m;
  }
  TIBTransaction* tr = nullptr;
  // Borrows from "Good" again after the double return and the exceeded limit, to show that neither
  // left the profile unusable.
  TIBDatabase* db = BasekitUtils->Pool->GetConnectionByProfile("Good", &tr, 0, 2, 3);
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->Params, (std::vector<std::string>{"read_committed", "rec_version", "nowait", "read"}));
  TIBDataSet q;
  q.SetDatabase(db);
  q.SetTransaction(tr);
  q.SetSQL("SELECT MOVRANAME FROM OFFICE WHERE MOVRANUMBER = 1");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "АЗС №1"_cp);
  q.Close();
  BasekitUtils->Pool->ReturnConnection(db);
  int open = 0, borrowed = 0;
  BasekitUtils->Pool->GetSize("Broken", open, borrowed);
  // The failed attempt to open the missing database must not be counted as an open connection.
  EXPECT_EQ(open, 0);
}

TEST_F(IbxBasekit, PoolThroughTheServerWithAWrongPassword) {
  KORU_NEED_TEST_SERVER(server);
  const std::string path = test::ScratchDbPath("pooled");
  fixture::TFixtureOptions o;
  o.Kind = TFixtureKind::Office;
  fixture::CreateFixtureDb(path, o);
  BasekitUtils->Pool->AddConnectionProfile("Served", server.Host, server.Port, path, server.User,
                                           "wrong-" + server.Password, "WIN1251");
  std::string m = BasekitMessage([] { BasekitUtils->Pool->GetConnectionByProfile("Served", nullptr, 0, 2, 3); });
  EXPECT_NE(m.find("user name and password are not defined"), std::string::npos) << m;
  EXPECT_NE(m.find("\"Served\""), std::string::npos) << m;
  // The wrong password contains the correct one, so this single search shows that neither appears
  // in the message.
  EXPECT_EQ(m.find(server.Password), std::string::npos);
  // Registering the same name with the correct password replaces the failing profile, and the next
  // borrow has to use the new login.
  BasekitUtils->Pool->AddConnectionProfile("Served", server.Host, server.Port, path, server.User, server.Password,
                                           "WIN1251");
  TIBDatabase* db = BasekitUtils->Pool->GetConnectionByProfile("Served", nullptr, 0, 2, 3);
  EXPECT_EQ(db->DatabaseName, server.ConnStr(path));
  TIBDataSet q;
  q.SetDatabase(db);
  q.SetSQL("SELECT COUNT(*) FROM OFFICE");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 5);
  q.Close();
  BasekitUtils->Pool->ReturnConnection(db);
}
