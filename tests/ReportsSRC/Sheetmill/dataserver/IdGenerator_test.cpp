// The cross-process identifier generator on a real station database: its key
// names, seeding from the table, the lower bound, and distinct numbers for
// threads of one process and for two processes drawing at once.
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

extern char** environ;

using namespace koru;

namespace {

void Exec(TIBDatabase& db, const std::string& sql) {
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  TIBDataSet ds;
  ds.SetDatabase(&db);
  ds.SetTransaction(&tr);
  ds.SetSQL(sql);
  ds.ExecSQL();
  tr.Commit();
}

// A small station database of its own (the tests write rows into it).
std::string NewStationDb(const std::string& name) {
  std::string path = test::ScratchDbPath(name);
  fixture::TFixtureOptions o;
  o.Shifts = 1;
  o.LogTranRows = 1;
  fixture::CreateFixtureDb(path, o);
  auto db = test::OpenEmbedded(path);
  Exec(*db, "DELETE FROM SCANDOCUMENTS");
  Exec(*db, "DELETE FROM SCANDOCTYPES");
  return path;
}

std::int32_t Draw(TIdGenerator& g, TIBDatabase& db, const std::string& folder, const char* table = "SCANDOCUMENTS",
                  std::int32_t minValue = 1) {
  return g.NewID(folder, db, *db.DefaultTransaction(), table, "ID", minValue);
}

std::unique_ptr<TIBDatabase> OpenThroughServer(const test::TTestServer& s, const std::string& path) {
  auto db = std::make_unique<TIBDatabase>();
  db->DatabaseName = s.ConnStr(path);
  db->Params.SetValue("user_name", s.User);
  db->Params.SetValue("password", s.Password);
  db->Params.SetValue("lc_ctype", "WIN1251");
  db->Open();
  auto* tr = new TIBTransaction(db.get());
  tr->SetDefaultDatabase(db.get());
  db->SetDefaultTransaction(tr);
  return db;
}

}  // namespace

TEST(IdGeneratorKey, NamesTheFolderTableAndColumn) {
  struct TCase {
    std::string path, table, field, key;
  } cases[] = {
      {"C:\\KORU\\DB\\", "SCANDOCUMENTS", "ID", "C__KORU_DB___SCANDOCUMENTS__ID"},
      {"c:\\koru\\db", "scandoctypes", "id", "C__KORU_DB___SCANDOCTYPES__ID"},  // case and the missing "\"
      {"D:\\Станция 2\\data.v1\\"_cp, "T", "F", "D__СТАНЦИЯ 2_DATA.V1___T__F"_cp},
      {"\\\\srv\\a*b?c<d>e|f\"g=h/i\\", "T", "F", "__SRV_A_B_C_D_E_F_G_H_I___T__F"},
  };
  for (const TCase& c : cases) EXPECT_EQ(GenIdKey(c.path, c.table, c.field), c.key) << c.path;
  std::string s;
  SanitizeKernelName("a:b\\c d.e", s);
  EXPECT_EQ(s, "a_b_c d.e");
}

TEST(IdGenerator, SeedsFromTheTableAndThenCountsInSharedMemory) {
  test::ScopedKoruRoot root;
  const std::string path = NewStationDb("idgen_seed");
  auto db = test::OpenEmbedded(path);
  const std::string folder = "C:\\KORU\\DB\\";
  {
    TIdGenerator g;
    // An empty table starts at 1.
    EXPECT_EQ(Draw(g, *db, folder), 1);
    EXPECT_EQ(Draw(g, *db, folder), 2);
    EXPECT_EQ(Draw(g, *db, folder), 3);
    // A lower bound above the counter is given and kept.
    EXPECT_EQ(Draw(g, *db, folder, "SCANDOCUMENTS", 100), 100);
    EXPECT_EQ(Draw(g, *db, folder), 101);
    // Rows another program writes later are not seen by the counter.
    Exec(*db, "INSERT INTO SCANDOCUMENTS (ID) VALUES (500)");
    db = test::OpenEmbedded(path);  // a fresh snapshot, as every call has
    EXPECT_EQ(Draw(g, *db, folder), 102);
    // Another table, another folder: counters of their own; the same folder in
    // another letter case shares the counter.
    EXPECT_EQ(Draw(g, *db, folder, "SCANDOCTYPES"), 1);
    EXPECT_EQ(Draw(g, *db, "C:\\KORU\\DB2\\"), 501);
    EXPECT_EQ(Draw(g, *db, "c:\\koru\\db\\"), 103);
  }
  // The last holder gone, the next draw seeds again from the table.
  TIdGenerator again;
  EXPECT_EQ(Draw(again, *db, folder), 501);
}

TEST(IdGenerator, ErrorsCarryTheContextAndLeaveNoCounter) {
  test::ScopedKoruRoot root;
  const std::string path = NewStationDb("idgen_errors");
  auto db = test::OpenEmbedded(path);
  TIdGenerator g;
  struct TCase {
    const char* table;
    const char* field;
    const char* words;
  } cases[] = {
      {"NO_SUCH_TABLE", "ID", "NO_SUCH_TABLE"},
      {"SCANDOCUMENTS", "ID\" FROM X; --", "ID\" FROM X; --"},  // names are never spliced in
      {"SCANDOCUMENTS", "NOCOLUMN", "NOCOLUMN"},
  };
  for (const TCase& c : cases) {
    try {
      g.NewID("C:\\KORU\\DB\\", *db, *db->DefaultTransaction(), c.table, c.field, 1);
      ADD_FAILURE() << c.table << "." << c.field;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().rfind("Генерация ID -> "_cp, 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(" <# "), std::string::npos) << e.Message();
    }
  }
  // After the failed seed the key is tried again and works.
  Exec(*db, "INSERT INTO SCANDOCUMENTS (ID) VALUES (41)");
  db = test::OpenEmbedded(path);
  EXPECT_EQ(Draw(g, *db, "C:\\KORU\\DB\\"), 42);
  // The library's entry without an installed generator.
  try {
    NewID("C:\\KORU\\DB\\", *db, *db->DefaultTransaction(), "SCANDOCUMENTS", "ID", 1);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Генерация ID -> Объект мьютекса не создан <# Exception #>"_cp);
  }
}

TEST(IdGenerator, ThreadsOfOneProcessGetDistinctRisingNumbers) {
  test::ScopedKoruRoot root;
  const std::string path = NewStationDb("idgen_threads");
  TIdGenerator g;
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::vector<std::int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto db = test::OpenEmbedded(path);
      for (int i = 0; i < kEach; ++i) got[t].push_back(Draw(g, *db, "C:\\KORU\\DB\\"));
    });
  for (auto& t : threads) t.join();
  std::set<std::int32_t> all;
  for (const auto& v : got) {
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

// The second process of the test below: draws KORU_IDGEN_COUNT numbers and
// writes them one a line to KORU_IDGEN_OUT. Skipped when run on its own.
TEST(IdGeneratorChildProcess, Draws) {
  const char* out = std::getenv("KORU_IDGEN_OUT");
  if (!out) GTEST_SKIP() << "runs only as the second process of IdGenerator.TwoProcesses...";
  KORU_NEED_TEST_SERVER(server);
  SetKoruRoot(std::getenv("KORU_IDGEN_ROOT"));
  auto db = OpenThroughServer(server, std::getenv("KORU_IDGEN_DB"));
  TIdGenerator g;
  test::WriteFile(std::string(out) + ".ready", "");
  std::ofstream o(out);
  const int n = std::atoi(std::getenv("KORU_IDGEN_COUNT"));
  for (int i = 0; i < n; ++i) o << Draw(g, *db, "C:\\KORU\\DB\\") << "\n";
}

TEST(IdGenerator, TwoProcessesDrawingAtOnceGetDistinctRisingNumbers) {
  KORU_NEED_TEST_SERVER(server);
  test::ScopedKoruRoot root;
  const std::string path = NewStationDb("idgen_procs");
  constexpr int kEach = 150;
  const std::string outFile = root / "child.txt";
  ::setenv("KORU_IDGEN_OUT", outFile.c_str(), 1);
  ::setenv("KORU_IDGEN_ROOT", root.path().c_str(), 1);
  ::setenv("KORU_IDGEN_DB", path.c_str(), 1);
  ::setenv("KORU_IDGEN_COUNT", std::to_string(kEach).c_str(), 1);
  // This process holds the counter from its first number on, so that the
  // block lives while both draw (a block nobody holds would be seeded again
  // from the table, where these numbers never went).
  auto db = OpenThroughServer(server, path);
  TIdGenerator g;
  std::vector<std::int32_t> mine{Draw(g, *db, "C:\\KORU\\DB\\")};
  std::string self = "/proc/self/exe", filter = "--gtest_filter=IdGeneratorChildProcess.Draws";
  char* argv[] = {self.data(), filter.data(), nullptr};
  const pid_t child = test::SpawnEndingWithTest(argv, environ);
  ::unsetenv("KORU_IDGEN_OUT");
  ASSERT_GT(child, 0);
  for (int i = 0; i < 3000 && !std::ifstream(outFile + ".ready"); ++i) ::usleep(10000);
  while (static_cast<int>(mine.size()) < kEach) mine.push_back(Draw(g, *db, "C:\\KORU\\DB\\"));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::int32_t> theirs;
  std::istringstream in(test::ReadFile(outFile));
  for (std::int32_t v; in >> v;) theirs.push_back(v);
  ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kEach));
  EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
  EXPECT_TRUE(std::is_sorted(theirs.begin(), theirs.end()));
  std::set<std::int32_t> all(mine.begin(), mine.end());
  all.insert(theirs.begin(), theirs.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(2 * kEach));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), 2 * kEach);
}
