// Statements under a watch on a real embedded database: one that outruns its
// limit is stopped by the engine, one without a limit is stopped by
// CancelRunningStatements from another thread, and the connection serves the
// next statement as before.
#include "platform/db/StatementWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/db/IBDataSet.h"
#include "support/FbTestEnv.h"

using namespace koru;

namespace {

using Clock = std::chrono::steady_clock;

// Far more rows than any test waits for.
const char* const kCrossJoin = "SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$RELATION_FIELDS D";

// Runs sql on db: true when it raised.
bool Raises(TIBDatabase& db, const char* sql) {
  TIBDataSet q;
  test::BindQuery(q, db);
  q.SetSQL(sql);
  try {
    q.Open();
    q.FetchAll();
  } catch (const Exception&) {
    return true;
  }
  return false;
}

}  // namespace

TEST(StatementWatch, StopsAStatementAtItsLimitOrAtACancel) {
  auto db = test::OpenEmbedded(test::FixtureDbPath(fixture::TFixtureKind::Station));
  struct Case {
    const char* name;
    int seconds;
    bool cancelFromOutside;
  } cases[] = {{"time limit", 1, false}, {"cancel of every statement", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    std::thread canceller;
    bool raised = false, timedOut = false, stopped = false;
    {
      TStatementWatch watch(db.get(), c.seconds);
      if (c.cancelFromOutside)
        canceller = std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(700));
          EXPECT_EQ(CancelRunningStatements(), 1);
        });
      raised = Raises(*db, kCrossJoin);
      timedOut = watch.Stop();
      stopped = watch.Stopped();
    }
    if (canceller.joinable()) canceller.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(raised);
    EXPECT_EQ(timedOut, !c.cancelFromOutside);
    EXPECT_EQ(stopped, c.cancelFromOutside);
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 10.0);
    // The cancel does not reach the connection's next statement.
    EXPECT_FALSE(Raises(*db, "SELECT COUNT(*) FROM RDB$DATABASE"));
  }
  EXPECT_EQ(CancelRunningStatements(), 0);
}
