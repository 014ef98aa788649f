// Copies of query rows into client datasets: every row and field type of the
// source, the provider made for the copy and gone after it, an empty source,
// and a target that cannot find a provider.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/ClientDataSetCopy.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"

using namespace koru;

namespace {

// Opens the Station fixture database and hands ownership to the caller. Queries are bound to it by
// reference, so the tests declare db first: locals are destroyed in reverse order, and the
// database then outlives the queries.
std::unique_ptr<TIBDatabase> Station() {
  return test::OpenEmbedded(test::FixtureDbPath(fixture::TFixtureKind::Station));
}

}  // namespace

TEST(ClientDataSetCopy, TakesEveryRowAndFieldTypeAndFreesItsProvider) {
  auto db = Station();
  TIBDataSet q;
  test::BindQuery(q, *db);
  // RDB$DATABASE holds exactly one row in Firebird, so the casts give one record with known
  // values.
  q.SetSQL(
      "SELECT CAST(7 AS INTEGER) AS I, CAST('Бензин' AS VARCHAR(12)) AS S, CAST(2.5 AS DOUBLE PRECISION) AS F, "_cp
      "CAST(12.3456 AS NUMERIC(18,4)) AS C, CAST('2024-05-06 07:08:09' AS TIMESTAMP) AS D, "_cp
      "CAST(NULL AS VARCHAR(5)) AS N FROM RDB$DATABASE"_cp);
  TComponent owner;
  TClientDataSet target(&owner);
  // Taken after target is built, so anything its construction adds to the owner is already in the
  // baseline.
  const int components = owner.ComponentCount();
  const std::int32_t before = ProviderCount();
  CopyToClientDataSet(q, target);
  // The count grows by one although the provider itself is gone, so it numbers the providers made,
  // not those alive. The name ends with the same number: if before is 4, it must end in _5.
  EXPECT_EQ(ProviderCount(), before + 1);
  EXPECT_TRUE(std::regex_match(target.ProviderName,
                               std::regex("VidErivaroProvider_[0-9]+_" + std::to_string(before + 1))))
      << target.ProviderName;
  EXPECT_EQ(owner.ComponentCount(), components);  // the provider is gone, the rows stay
  ASSERT_TRUE(target.Active());
  ASSERT_EQ(target.RecordCount(), 1);
  ASSERT_EQ(target.FieldCount(), q.FieldCount());
  for (int i = 0; i < q.FieldCount(); ++i) {
    EXPECT_EQ(target.Fields(i).FieldName(), q.Fields(i).FieldName());
    // The types are compared with the source here and with fixed values below, so a type that is
    // wrong on both sides is still caught.
    EXPECT_EQ(target.Fields(i).DataType(), q.Fields(i).DataType()) << q.Fields(i).FieldName();
  }
  EXPECT_EQ(target.FieldByName("I").DataType(), TFieldType::ftInteger);
  EXPECT_EQ(target.FieldByName("S").DataType(), TFieldType::ftString);
  EXPECT_EQ(target.FieldByName("F").DataType(), TFieldType::ftFloat);
  EXPECT_EQ(target.FieldByName("C").DataType(), TFieldType::ftBCD);
  EXPECT_EQ(target.FieldByName("D").DataType(), TFieldType::ftDateTime);
  EXPECT_EQ(target.FieldByName("I").AsInteger(), 7);
  EXPECT_EQ(target.FieldByName("S").AsString(), "Бензин"_cp);
  EXPECT_DOUBLE_EQ(target.FieldByName("F").AsFloat(), 2.5);
  // AsCurrency gives the value as an integer scaled by 10000: 12.3456 becomes 123456.
  EXPECT_EQ(target.FieldByName("C").AsCurrency(), 123456);
  // Reads D from the source after the copy, so q must still give its row's value then.
  EXPECT_DOUBLE_EQ(target.FieldByName("D").AsDateTime(), q.FieldByName("D").AsDateTime());
  EXPECT_TRUE(target.FieldByName("N").IsNull());

  // A whole table: as many rows as the source has, in its order.
  TIBDataSet sales;
  test::BindQuery(sales, *db);
  sales.SetSQL("SELECT INDEXSALE, GSMNAME FROM LOGTRAN ORDER BY INDEXSALE");
  TClientDataSet all(&owner);
  CopyToClientDataSet(sales, all);
  EXPECT_EQ(ProviderCount(), before + 2);
  int n = 0, last = -1;
  for (all.First(); !all.Eof(); all.Next(), ++n) {
    // Strictly greater also rules out repeated rows. With last starting at -1, the first key has
    // to be 0 or more.
    EXPECT_GT(all.FieldByName("INDEXSALE").AsInteger(), last);
    last = all.FieldByName("INDEXSALE").AsInteger();
  }
  TIBDataSet count;
  test::BindQuery(count, *db);
  count.SetSQL("SELECT COUNT(*) AS N FROM LOGTRAN");
  count.Open();
  EXPECT_EQ(n, count.FieldByName("N").AsInteger());
  // Without this an empty LOGTRAN would pass, since the loop and COUNT(*) would agree on 0.
  EXPECT_GT(n, 0);
}

TEST(ClientDataSetCopy, EmptySourceGivesAnOpenEmptyDatasetWithItsFields) {
  auto db = Station();
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.SetSQL("SELECT INDEXSALE, GSMNAME FROM LOGTRAN WHERE 1 = 0");
  TComponent owner;
  TClientDataSet target(&owner);
  CopyToClientDataSet(q, target);
  EXPECT_TRUE(target.Active());
  EXPECT_TRUE(target.IsEmpty());
  EXPECT_EQ(target.FieldCount(), 2);
  EXPECT_NE(target.FindField("GSMNAME"), nullptr);
}

TEST(ClientDataSetCopy, FailureIsRaisedWithItsPlaceName) {
  auto db = Station();
  TIBDataSet q;
  test::BindQuery(q, *db);
  q.SetSQL("SELECT INDEXSALE FROM LOGTRAN");
  TClientDataSet orphan;  // no owner to find a provider by
  // A try block instead of EXPECT_THROW, because the message has to be read. FAIL also leaves the
  // test, so the check after the block does not run on an unexpected success.
  try {
    CopyToClientDataSet(q, orphan);
    FAIL() << "copied without a provider";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("ЗаполнениеКлиентДатаСета"_cp), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(orphan.Active());
  // A statement the engine refuses fails the same way.
  TIBDataSet bad;
  test::BindQuery(bad, *db);
  bad.SetSQL("SELECT NO_SUCH_COLUMN FROM LOGTRAN");
  // This target has an owner, so the refused statement is what makes the copy fail.
  TComponent owner;
  TClientDataSet target(&owner);
  EXPECT_THROW(CopyToClientDataSet(bad, target), Exception);
  EXPECT_FALSE(target.Active());
}
