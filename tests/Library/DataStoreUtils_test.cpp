// Dataset reader and record index over real query results.
#include "Library/DataStoreUtils.h"

#include <gtest/gtest.h>

#include "Library/ObjectHolders.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;

namespace {

// Returns an open dataset that keeps using the database, so the database must outlive it; the
// tests declare it first for that reason.
std::unique_ptr<TIBDataSet> Open(TIBDatabase& db, const std::string& sql) {
  auto q = std::make_unique<TIBDataSet>();
  q->SetDatabase(&db);
  q->SetSQL(sql);
  q->Open();
  return q;
}

// Gives the text of a raised Exception, or "no error" if the call returns. Errors of other types
// pass through and fail the test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace

TEST(SmartDataSetReader, FindsFieldsInAnyLetterCase) {
  auto db = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station));
  // The alias is in Cyrillic to test letter case beyond ASCII, and the join adds LITER from the
  // first sale, which makes five columns.
  auto q = Open(*db,
                "SELECT SMNUM, \"OPERATOR\" AS \"" + "Оператор"_cp + "\", INKKM, BEGTIME, LITER FROM SMLOG s"
                " JOIN (SELECT FIRST 1 LITER FROM LOGTRAN ORDER BY INDEXSALE) l ON 1 = 1 WHERE SMNUM = 1");
  TSmartDataSetReader r;
  EXPECT_EQ(Message([&] { r.ReadString("SMNUM"); }), "Need call function SetDataSet()");
  r.SetDataSet(q.get());
  EXPECT_TRUE(r.Names.empty());  // built on the first look-up
  EXPECT_EQ(r.ReadInteger("smnum"), 1);
  EXPECT_EQ(r.Names.size(), 5u);
  // Compares addresses: both spellings must lead to the same field object.
  EXPECT_EQ(&r.FieldByName("SmNum"), &r.FieldByName("SMNUM"));
  EXPECT_EQ(r.ReadString("оператор"_cp), "Сидоров Пётр"_cp);
  EXPECT_EQ(r.ReadString("ОПЕРАТОР"_cp), "Сидоров Пётр"_cp);
  EXPECT_EQ(r.ReadDateTime("begtime"), fixture::ShiftBegin(1));
  EXPECT_DOUBLE_EQ(r.ReadFloat("Liter"), fixture::MakeLogTranRow(1, 1, 6, 300).Liter);
  EXPECT_EQ(r.ReadCurrency("INKKM") % 100, 0);
  // An unknown name falls through to the dataset's own error; the cache still works.
  EXPECT_NE(Message([&] { r.ReadString("NOPE"); }).find("Field 'NOPE' not found"), std::string::npos);
  // A failed look-up must not add its name to the cache, so the count stays at five.
  EXPECT_EQ(r.Names.size(), 5u);
  EXPECT_EQ(r.ReadInteger("SMNUM"), 1);
  // A filled cache must not hide a closed dataset: the same read that worked above now fails.
  q->Close();
  EXPECT_EQ(Message([&] { r.ReadInteger("SMNUM"); }), "Need open DataSet");
}

TEST(DataSetIndexator, KeyFormsAndRecordNumbers) {
  auto db = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station));
  // Rows: (1,2) (1,null) (null,2) (null,null) (1,2)
  auto q = Open(*db,
                "SELECT A, B FROM ("
                " SELECT 1 AS N, CAST('1' AS VARCHAR(5)) AS A, CAST('2' AS VARCHAR(5)) AS B FROM RDB$DATABASE"
                " UNION ALL SELECT 2, '1', NULL FROM RDB$DATABASE"
                " UNION ALL SELECT 3, NULL, '2' FROM RDB$DATABASE"
                " UNION ALL SELECT 4, NULL, NULL FROM RDB$DATABASE"
                " UNION ALL SELECT 5, '1', '2' FROM RDB$DATABASE) ORDER BY N");
  TObjectDictionary index(true);
  TDataSetIndexator::CreateMultiRecIndex(*q, {"A", "B"}, index);
  EXPECT_TRUE(q->Eof());
  // The values are joined with a colon. A null second value leaves it empty, giving "1:", while a
  // null first value drops the colon too, giving "2". The row with both null gets no key. Keys
  // stand in order of first appearance.
  EXPECT_EQ(index.Keys(), (std::vector<std::string>{"1:2", "1:", "2"}));
  auto values = [&](const std::string& key) {
    // The cast is unchecked, so the key must exist and hold this type.
    return static_cast<TIntValArrayWrapper*>(index.GetItem(key))->Values.Values;
  };
  // Record numbers count from 1, and a repeated key collects them in order: rows 1 and 5 both give
  // 1:2.
  EXPECT_EQ(values("1:2"), (std::vector<std::int32_t>{1, 5}));
  EXPECT_EQ(values("1:"), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(values("2"), (std::vector<std::int32_t>{3}));

  // The query has no column C. The call names the missing field, and the index keeps the three
  // keys it had.
  std::string m = Message([&] { TDataSetIndexator::CreateMultiRecIndex(*q, {"A", "C"}, index); });
  EXPECT_EQ(m.rfind("TDataSetIndexator.CreateMultiRecIndex -> Field C not found", 0), 0u) << m;
  EXPECT_EQ(index.Count(), 3);
}
