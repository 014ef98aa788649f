// The demo's dated data: closed shifts two a day up to the given moment, the
// open shift's sales after them, every sale inside its shift, each sale's
// fuelling in the dispensers' history, and the few receipts, resets and
// scanned documents in the last shifts, where the report dialogs open.
#include "platform/db/mkdb/FixtureDb.h"

#include <gtest/gtest.h>

#include "platform/db/IBDataSet.h"
#include "platform/rtl/DateTime.h"
#include "support/FbTestEnv.h"

using namespace koru;
using namespace koru::fixture;

namespace {
double One(TIBDatabase& db, const std::string& sql) {
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  TIBDataSet q;
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
  q.SetSQL(sql);
  q.Open();
  const double v = q.Fields(0).IsNull() ? -1 : q.Fields(0).AsFloat();
  q.Close();
  tr.Commit();
  return v;
}
}  // namespace

TEST(FixtureDb, DatedDataEndsAtTheMoment) {
  const std::string path = test::ScratchDbPath("dated");
  TFixtureOptions o;
  o.Shifts = 20;
  o.LogTranRows = 200;
  const double day = EncodeDate(2026, 3, 15), h8 = 8.0 / 24.0, second = 1.0 / 86400;
  o.Until = day + 10.0 / 24;  // 10:00, two hours into the day shift
  CreateFixtureDb(path, o);
  auto db = test::OpenEmbedded(path);
  EXPECT_NEAR(One(*db, "SELECT MIN(BEGTIME - CAST('1899-12-30' AS TIMESTAMP)) FROM SMLOG"), day - 10 + h8, 1e-6);
  EXPECT_NEAR(One(*db, "SELECT MAX(ENDTIME - CAST('1899-12-30' AS TIMESTAMP)) FROM SMLOG"), day + h8 - second, 1e-6);
  // Every sale lies inside its shift; the open shift's between its begin and the moment.
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM LOGTRAN l JOIN SMLOG s ON s.SMNUM = l.SMNUM"
                     " WHERE l.DATA < s.BEGTIME OR l.DATA > s.ENDTIME"), 0);
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM LOGTRAN WHERE SMNUM = 21"), 10);
  EXPECT_GE(One(*db, "SELECT MIN(DATA - CAST('1899-12-30' AS TIMESTAMP)) FROM LOGTRAN WHERE SMNUM = 21"), day + h8);
  EXPECT_LE(One(*db, "SELECT MAX(DATA - CAST('1899-12-30' AS TIMESTAMP)) FROM LOGTRAN"), o.Until);
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM HISTAUTENF WHERE DATA > '2026-03-15 08:00:00'"), 5);
  EXPECT_EQ(One(*db, "SELECT MAX(SMNUM) FROM RESETTRK"), 21);
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM TRK t JOIN LOGTRAN l ON l.INDEXSALE = t.INDEXSALE"
                     " WHERE t.OPERATION = 0 AND t.\"TIME\" = l.DATA AND t.LITERS = l.LITER"), 210);
  for (const char* sql : {"SELECT MIN(SMNUM) FROM PRX", "SELECT MIN(SMNUM) FROM RESETTRK",
                          "SELECT MIN(SMNUM) FROM VDLIMITS l JOIN VDLIMITSHISTORY h ON h.LID = l.ID"
                          " JOIN SMLOG s ON h.DATAAPPLY BETWEEN s.BEGTIME AND s.ENDTIME"})
    EXPECT_GE(One(*db, sql), 15) << sql;
  EXPECT_GE(One(*db, "SELECT MIN(DATA - CAST('1899-12-30' AS TIMESTAMP)) FROM SCANDOCUMENTS"), day - 3);
}

// Without a last day the fixtures keep their fixed calendar and no history.
TEST(FixtureDb, UndatedDataKeepsTheFixedCalendar) {
  auto db = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station));
  EXPECT_NEAR(One(*db, "SELECT MIN(BEGTIME - CAST('1899-12-30' AS TIMESTAMP)) FROM SMLOG"), ShiftBegin(1), 1e-6);
  EXPECT_EQ(One(*db, "SELECT COUNT(*) FROM TRK WHERE INDEXSALE IS NOT NULL"), 0);
}
