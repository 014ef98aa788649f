// The builders' read query over a fixture station database: bound
// parameters, the request's row cap, a read-only transaction.
#include <gtest/gtest.h>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "support/FbTestEnv.h"

using namespace koru;

namespace {

std::unique_ptr<TIBDatabase> Station() {
  return test::OpenEmbedded(test::FixtureDbPath(fixture::TFixtureKind::Station));
}

int Count(TIBDatabase& db, const std::string& sql, const TReportQuery::TParams& params = {}) {
  TReportQuery q(db, sql, params);
  int n = 0;
  for (q.Open(); !q.Eof(); q.Next()) ++n;
  EXPECT_EQ(q.Rows(), n);
  return n;
}

}  // namespace

TEST(ReportQuery, BindsParametersAndStopsAtTheRowCap) {
  auto db = Station();
  const int all = Count(*db, "SELECT INDEXSALE FROM LOGTRAN");
  ASSERT_GT(all, 3);
  // A text that would break a statement built by concatenation is one value.
  EXPECT_EQ(Count(*db, "SELECT INDEXSALE FROM LOGTRAN WHERE GSMNAME = :G", {{"G", "x' OR '1'='1"}}), 0);
  TReportQuery one(*db, "SELECT FIRST 1 INDEXSALE FROM LOGTRAN ORDER BY INDEXSALE");
  one.Open();
  const std::int64_t first = one.Field("INDEXSALE").AsInteger();
  EXPECT_EQ(Count(*db, "SELECT INDEXSALE FROM LOGTRAN WHERE INDEXSALE = :I", {{"I", first}}), 1);
  EXPECT_ANY_THROW(TReportQuery(*db, "SELECT 1 FROM RDB$DATABASE", {{"NOPE", 1}}));

  TJetSettings s = GlobalJetSettings();
  s.MaxReportRows = 3;
  TJetRequestScope scope(s);
  EXPECT_EQ(Count(*db, "SELECT FIRST 3 INDEXSALE FROM LOGTRAN"), 3);
  try {
    Count(*db, "SELECT INDEXSALE FROM LOGTRAN");
    ADD_FAILURE() << "no row cap";
  } catch (const ECallerSqlError& e) {
    EXPECT_NE(std::string(e.what()).find("3"), std::string::npos) << e.what();
  }
}

TEST(ReportQuery, ReadsOnly) {
  auto db = Station();
  TReportQuery q(*db, "UPDATE LOGTRAN SET LITER = 0");
  EXPECT_ANY_THROW(q.DataSet().ExecSQL());
}
