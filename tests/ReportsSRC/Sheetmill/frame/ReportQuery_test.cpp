// The builders' read query over a fixture station database: bound
// parameters, the request's row cap, a read-only transaction; and the
// checks and limits of the statements callers send.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

std::unique_ptr<TIBDatabase> QueryStation() {
  return test::OpenEmbedded(test::FixtureDbPath(fixture::TFixtureKind::Station));
}

// The row cap of a request whose report settings allow rows rows.
TReportQuery::TRowCap RequestCap(int rows) {
  TJetSettings s;
  s.MaxReportRows = rows;
  TReportContext context;
  context.SetSettings(s);
  return context.RowCap();
}

int Count(TIBDatabase& db, const std::string& sql, const TReportQuery::TParams& params = {},
          TReportQuery::TRowCap cap = RequestCap(TJetSettings().MaxReportRows)) {
  TReportQuery q(db, sql, params, cap);
  int n = 0;
  for (q.Open(); !q.Eof(); q.Next()) ++n;
  EXPECT_EQ(q.Rows(), n);
  return n;
}

}  // namespace

TEST(ReportQuery, BindsParametersAndStopsAtTheRowCap) {
  auto db = QueryStation();
  const int all = Count(*db, "SELECT INDEXSALE FROM LOGTRAN");
  ASSERT_GT(all, 3);
  // A text that would break a statement built by concatenation is one value.
  EXPECT_EQ(Count(*db, "SELECT INDEXSALE FROM LOGTRAN WHERE GSMNAME = :G", {{"G", "x' OR '1'='1"}}), 0);
  TReportQuery one(*db, "SELECT FIRST 1 INDEXSALE FROM LOGTRAN ORDER BY INDEXSALE", TReportQuery::TRowCap::None);
  one.Open();
  const std::int64_t first = one.Field("INDEXSALE").AsInteger();
  EXPECT_EQ(Count(*db, "SELECT INDEXSALE FROM LOGTRAN WHERE INDEXSALE = :I", {{"I", first}}), 1);
  EXPECT_ANY_THROW(TReportQuery(*db, "SELECT 1 FROM RDB$DATABASE", {{"NOPE", 1}}, TReportQuery::TRowCap::None));

  EXPECT_EQ(Count(*db, "SELECT FIRST 3 INDEXSALE FROM LOGTRAN", {}, RequestCap(3)), 3);
  // A limit that is not positive is the caller's default, not "no rows".
  EXPECT_EQ(Count(*db, "SELECT INDEXSALE FROM LOGTRAN", {}, RequestCap(0)), all);
  try {
    Count(*db, "SELECT INDEXSALE FROM LOGTRAN", {}, RequestCap(3));
    ADD_FAILURE() << "no row cap";
  } catch (const ECallerSqlError& e) {
    EXPECT_NE(std::string(e.what()).find("3"), std::string::npos) << e.what();
  }
}

// A builder that walks its rows again asks for them buffered: the walk, the
// jumps and the count hold, and so does the row cap, however the rows are
// reached. A forward query numbers its rows and refuses to go back; a query
// closed and bound again reads the next value's rows.
TEST(ReportQuery, BufferedRowsWalkAgainUnderTheCap) {
  auto db = QueryStation();
  const std::string sql = "SELECT INDEXSALE FROM LOGTRAN ORDER BY INDEXSALE";
  const int all = Count(*db, sql);
  ASSERT_GT(all, 3);

  TReportQuery walk(*db, sql, RequestCap(all), TReportQuery::TFetch::Buffered);
  walk.Open();
  const std::int64_t first = walk.Field("INDEXSALE").AsInteger();
  walk.FetchAll();
  EXPECT_EQ(walk.RecordCount(), all);
  walk.SetRecNo(2);
  EXPECT_EQ(walk.RecNo(), 2);
  walk.First();
  EXPECT_EQ(walk.Field("INDEXSALE").AsInteger(), first);
  int again = 0;
  for (; !walk.Eof(); walk.Next()) ++again;
  EXPECT_EQ(again, all);

  TReportQuery forward(*db, sql, RequestCap(all));
  forward.Open();
  forward.Next();
  EXPECT_EQ(forward.RecNo(), 2);
  EXPECT_ANY_THROW(forward.First());

  TReportQuery one(*db, "SELECT INDEXSALE FROM LOGTRAN WHERE INDEXSALE = :I", {{"I", first}}, RequestCap(all));
  one.Open();
  EXPECT_EQ(one.Field("INDEXSALE").AsInteger(), first);
  one.Close();
  one.ParamByName("I") = TDbValue(static_cast<long long>(-1));
  one.Open();
  EXPECT_TRUE(one.Eof());

  struct Case {
    const char* what;
    std::function<void(TReportQuery&)> read;
  } cases[] = {
      {"FetchAll", [](TReportQuery& q) { q.FetchAll(); }},
      {"Next", [](TReportQuery& q) { for (; !q.Eof(); q.Next()) {} }},
      {"SetRecNo", [](TReportQuery& q) { q.SetRecNo(4); }},
  };
  for (const Case& c : cases) {
    TReportQuery q(*db, sql, RequestCap(3), TReportQuery::TFetch::Buffered);
    q.Open();
    EXPECT_THROW(c.read(q), ECallerSqlError) << c.what;
  }
  TReportQuery bare(*db, sql, TReportQuery::TRowCap::None, TReportQuery::TFetch::Buffered);
  bare.Open();
  bare.FetchAll();
  EXPECT_EQ(bare.RecordCount(), all);
}

TEST(ReportQuery, ReadsOnly) {
  auto db = QueryStation();
  TReportQuery q(*db, "UPDATE LOGTRAN SET LITER = 0", TReportQuery::TRowCap::None);
  EXPECT_ANY_THROW(q.DataSet().ExecSQL());
}

// The time limit of a caller's statement from the report settings; a limit
// of 0 or less is not kept: the default is used and the log says why.
TEST(CallerSql, TimeLimitComesFromTheSettings) {
  test::ScopedKoruRoot root;
  std::vector<std::string> logged;
  FrameHooks().Log = [&](int, const std::string& text) { logged.push_back(text); };
  struct Case {
    const char* settings;
    int seconds;
    bool logs;
  } cases[] = {
      {"", 30, false},
      {"CallerSqlTimeout=5\r\n", 5, false},
      {"CallerSqlTimeout=0\r\n", 30, true},
      {"CallerSqlTimeout=-3\r\n", 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    test::WriteFile(root / "INI/Reports.set", std::string("[Reports]\r\n") + c.settings);
    logged.clear();
    EXPECT_EQ(CallerQueryTimeLimit(), c.seconds);
    ASSERT_EQ(logged.size(), c.logs ? 1u : 0u);
    if (c.logs) {
      EXPECT_NE(logged[0].find("CallerSqlTimeout"), std::string::npos) << Cp1251ToUtf8(logged[0]);
    }
  }
  FrameHooks().Log = nullptr;
}

// A statement that would run for hours (a four-way cross join) is stopped
// at its limit with the system's error, and the connection serves the next
// statement as before.
TEST(CallerSql, ALongStatementIsStoppedAtItsLimit) {
  auto db = QueryStation();
  auto ds = CallerQuery(*db, "SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D");
  try {
    OpenCallerQuery(*ds, 30000, 1);
    ADD_FAILURE() << "not stopped";
  } catch (const ECallerSqlError& e) {
    EXPECT_EQ(e.Message(), "Запрос прерван: время его выполнения больше 1 с"_cp);
  }
  ds.reset();
  auto next = CallerQuery(*db, "SELECT COUNT(*) FROM RDB$DATABASE");
  OpenCallerQuery(*next, 30000, 1);
  EXPECT_EQ(next->Fields(0).AsInteger(), 1);
}

// Sequence expressions are refused wherever they stand among the words;
// the same words inside literals, quoted names and comments, and the
// harmless GEN_UUID, are not.
TEST(CallerSql, SequenceExpressionsAreRefused) {
  const char* refused[] = {
      "SELECT GEN_ID(GEN_INDEXSALE, -100) FROM RDB$DATABASE",
      "select gen_id (GEN_INDEXSALE,1) from rdb$database",
      "SELECT NEXT VALUE FOR GEN_INDEXSALE FROM RDB$DATABASE",
      "SELECT next /* a */ value\r\n -- b\r\n for GEN_INDEXSALE FROM RDB$DATABASE",
      "WITH X AS (SELECT Gen_Id(GEN_INDEXSALE, 1) AS N FROM RDB$DATABASE) SELECT N FROM X",
      "SELECT 'a' || GEN_ID(GEN_INDEXSALE, 1) FROM RDB$DATABASE",
  };
  for (const char* sql : refused) {
    SCOPED_TRACE(sql);
    try {
      CheckReadingStatement(sql);
      ADD_FAILURE() << "passed";
    } catch (const ECallerSqlError& e) {
      EXPECT_EQ(e.Message(), "Запрос на чтение не может менять генераторы (GEN_ID, NEXT VALUE FOR)"_cp);
    }
  }
  const char* allowed[] = {
      "SELECT 'GEN_ID(GEN_INDEXSALE, 1)' AS A FROM RDB$DATABASE",
      "SELECT 1 AS A /* NEXT VALUE FOR GEN_INDEXSALE */ FROM RDB$DATABASE",
      "SELECT 1 AS \"GEN_ID\" FROM RDB$DATABASE -- gen_id(g, 1)",
      "SELECT GEN_UUID() AS A FROM RDB$DATABASE",
      "SELECT 'next' AS NEXT_VALUE, 'value for' AS FOR_X FROM RDB$DATABASE",
      "SELECT q'{NEXT VALUE FOR G}' AS A FROM RDB$DATABASE",
      "SELECT MY_GEN_ID FROM (SELECT 1 AS MY_GEN_ID FROM RDB$DATABASE)",
  };
  for (const char* sql : allowed) EXPECT_NO_THROW(CheckReadingStatement(sql)) << sql;
}
