// The in-memory copy of a query (FillClientDataSet) over a real station
// database, and what readers do with the copy: keep it sorted, locate rows
// by several keys, filter, edit, delete and append.
#define KORU_NO_TPARAM_ALIAS
#include <gtest/gtest.h>

#include <algorithm>

#include "jsongate/ApiError.h"
#include "jsongate/ApiFirebird.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;

namespace {

// Every test starts from a newly opened query and an empty owner. Members are destroyed in reverse
// order, so owner_ goes first and the query goes before the database whose pointer it holds; keep
// db_ declared first.
class FillClientDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station));
    query_.SetDatabase(db_.get());
    query_.SetTransaction(db_->DefaultTransaction());
    // The bound on INDEXSALE fixes the size of the copy: the tests count on exactly 20 rows and
    // six columns.
    query_.SetSQL("SELECT INDEXSALE, SMNUM, GSMNAME, LITER, SUMMA, DATA FROM LOGTRAN WHERE INDEXSALE <= 20 "
                  "ORDER BY INDEXSALE");
    query_.Open();
  }
  std::unique_ptr<TIBDatabase> db_;
  TIBDataSet query_;
  TComponent owner_;
};

// Reads one column in the data set's current order. The walk ends at Eof, so a caller must move
// the cursor again before it reads a particular row.
std::vector<int> Column(TClientDataSet& cds, const char* name) {
  std::vector<int> out;
  for (cds.First(); !cds.Eof(); cds.Next()) out.push_back(cds.FieldByName(name).AsInteger());
  return out;
}

}  // namespace

TEST_F(FillClientDataSetTest, CopiesEveryRowAndColumnAndFreesTheProvider) {
  // Handed to owner_ and not deleted here, so this copy is the one component counted below.
  auto* cds = new TClientDataSet(&owner_);
  FillClientDataSet(query_, *cds);
  EXPECT_EQ(owner_.ComponentCount(), 1);  // the temporary provider is gone
  EXPECT_TRUE(cds->ProviderName.empty());
  ASSERT_EQ(cds->RecordCount(), 20);
  ASSERT_EQ(cds->FieldCount(), 6);
  // The lower-case name finds the column SUMMA: field lookup ignores case.
  EXPECT_EQ(cds->FieldByName("summa").DataType(), TFieldType::ftBCD);
  EXPECT_EQ(cds->FieldByName("DATA").DataType(), TFieldType::ftDateTime);
  int rows = 0;
  // Both cursors move in step. The check inside the loop catches a copy that is too short, the Eof
  // check after it one that is too long.
  for (query_.First(), cds->First(); !query_.Eof(); query_.Next(), cds->Next(), ++rows) {
    ASSERT_FALSE(cds->Eof());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cds->Fields(i).AsValue(), query_.Fields(i).AsValue()) << rows << " " << i;
    EXPECT_EQ(cds->FieldByName("GSMNAME").AsString(), query_.FieldByName("GSMNAME").AsString());
    EXPECT_EQ(cds->FieldByName("SUMMA").AsCurrency(), query_.FieldByName("SUMMA").AsCurrency());
  }
  EXPECT_TRUE(cds->Eof());
  // A second fill of an open copy leaves it as it is.
  FillClientDataSet(query_, *cds);
  EXPECT_EQ(cds->RecordCount(), 20);
}

TEST_F(FillClientDataSetTest, AFailureCarriesItsPlaceAndStatus) {
  TIBDataSet bad;
  bad.SetDatabase(db_.get());
  bad.SetTransaction(db_->DefaultTransaction());
  bad.SetSQL("SELECT * FROM NO_SUCH_TABLE");
  TClientDataSet cds(&owner_);
  try {
    FillClientDataSet(bad, cds);
    FAIL() << "no error";
  } catch (const EJsonAPIError& e) {
    EXPECT_EQ(e.Status(), 500);
    // rfind with position 0 can match only at the start, so this tests the prefix; the literal is
    // converted to the message's code page.
    EXPECT_EQ(e.Message().rfind("ЗаполнениеКлиентДатаСета: "_cp, 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find("NO_SUCH_TABLE"), std::string::npos) << e.Message();
  }
  // After a failed fill the copy stays closed, and the one component left is cds itself, so the
  // provider is freed on this path too.
  EXPECT_FALSE(cds.Active());
  EXPECT_EQ(owner_.ComponentCount(), 1);
}

TEST_F(FillClientDataSetTest, SortedLocatedFilteredAndEdited) {
  TClientDataSet cds(&owner_);
  FillClientDataSet(query_, cds);
  cds.SetIndexFieldNames("SMNUM;INDEXSALE");
  std::vector<std::pair<int, int>> keys;
  for (cds.First(); !cds.Eof(); cds.Next())
    keys.emplace_back(cds.FieldByName("SMNUM").AsInteger(), cds.FieldByName("INDEXSALE").AsInteger());
  // Pairs compare by first, then second, which is the order of the index fields.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  const auto [sm, idx] = keys[7];

  // Locate: exact values of several keys; a miss keeps the current row.
  ASSERT_TRUE(cds.Locate("SMNUM;INDEXSALE", {sm, idx}));
  // RecNo counts from 1, so keys[7] is record 8.
  EXPECT_EQ(cds.RecNo(), 8);
  cds.First();
  EXPECT_FALSE(cds.Locate("SMNUM;INDEXSALE", {sm + 100, idx}));
  EXPECT_EQ(cds.RecNo(), 1);
  // Two field names with a single value are refused, not matched on the first key alone.
  EXPECT_THROW(cds.Locate("SMNUM;INDEXSALE", {sm}), EDatabaseError);

  // Filters of "FIELD = value" terms joined by AND.
  int inShift = 0;
  for (const auto& k : keys) inShift += k.first == sm;
  struct Case {
    std::string filter;
    int rows;  // -1: refused
  };
  const Case cases[] = {
      {"SMNUM = " + std::to_string(sm), inShift},
      {"SMNUM=" + std::to_string(sm) + " and INDEXSALE=" + std::to_string(idx), 1},
      {"INDEXSALE = 1000", 0},
      {"GSMNAME = '" + std::string("no such fuel") + "'", 0},
      {"SMNUM > 1", -1},
      {"NOSUCH = 1", -1},
      {"SMNUM = abc", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    if (c.rows < 0) {
      // SetFilter itself refuses the text, while filtering is still off.
      EXPECT_THROW(cds.SetFilter(c.filter), EDatabaseError);
      continue;
    }
    cds.SetFilter(c.filter);
    cds.SetFiltered(true);
    EXPECT_EQ(cds.RecordCount(), c.rows);
    // Switched off again so that the next case starts from all 20 rows.
    cds.SetFiltered(false);
  }
  EXPECT_EQ(cds.RecordCount(), 20);

  // Edit and post keep the order; a row that moves is followed.
  ASSERT_TRUE(cds.Locate("INDEXSALE", {idx}));
  EXPECT_THROW(cds.FieldByName("LITER").SetAsFloat(1), EDatabaseError);  // not in edit mode
  cds.Edit();
  // SMNUM is the leading index field, and -1 sorts below the other shifts, so Post moves the row
  // to record 1 and the cursor goes with it.
  cds.FieldByName("SMNUM").SetAsInteger(-1);
  cds.FieldByName("LITER").SetAsFloat(0.25);
  cds.Post();
  EXPECT_EQ(cds.RecNo(), 1);
  EXPECT_EQ(cds.FieldByName("INDEXSALE").AsInteger(), idx);
  EXPECT_DOUBLE_EQ(cds.FieldByName("LITER").AsFloat(), 0.25);

  // Delete: the next row becomes current.
  cds.First();
  cds.Next();
  const int second = cds.FieldByName("INDEXSALE").AsInteger();
  cds.Next();
  const int third = cds.FieldByName("INDEXSALE").AsInteger();
  // Back from the third row to the second, which is the one deleted.
  cds.Prior();
  cds.Delete();
  EXPECT_EQ(cds.RecordCount(), 19);
  EXPECT_EQ(cds.FieldByName("INDEXSALE").AsInteger(), third);
  EXPECT_FALSE(cds.Locate("INDEXSALE", {second}));

  // Append: the new row takes its place in the order.
  cds.Append();
  cds.FieldByName("INDEXSALE").SetAsInteger(5000);
  // -2 sorts before the row edited to -1, so the new row comes first although its INDEXSALE is
  // 5000.
  cds.FieldByName("SMNUM").SetAsInteger(-2);
  cds.Post();
  EXPECT_EQ(Column(cds, "INDEXSALE").front(), 5000);
  // Column left the cursor at the end; this puts it on the new row, whose unset GSMNAME must read
  // as null.
  EXPECT_TRUE(cds.Locate("SMNUM;INDEXSALE", {-2, 5000}));
  EXPECT_TRUE(cds.FieldByName("GSMNAME").IsNull());
}

TEST(ClientDataSet, MadeFromFieldDefsAndKeptSorted) {
  TClientDataSet cds;
  cds.FieldDefs = {{"ID_DOC", TFieldType::ftInteger}, {"SRVID", TFieldType::ftInteger},
                   {"NAME", TFieldType::ftString, 100}, {"COUNT", TFieldType::ftFloat}};
  cds.SetIndexFieldNames("ID_DOC;SRVID");
  cds.CreateDataSet();
  EXPECT_TRUE(cds.IsEmpty());
  EXPECT_TRUE(cds.Eof());
  EXPECT_THROW(cds.Edit(), EDatabaseError);
  // Appended out of order. By ID_DOC, then SRVID, they become (1,-9), (1,-7), (2,-6), (2,-5).
  const int rows[][2] = {{2, -5}, {1, -7}, {2, -6}, {1, -9}};
  for (const auto& r : rows) {
    cds.Append();
    cds.FieldByName("ID_DOC").SetAsInteger(r[0]);
    cds.FieldByName("SRVID").SetAsInteger(r[1]);
    cds.FieldByName("NAME").SetAsString("Услуга"_cp);
    cds.FieldByName("COUNT").SetAsFloat(1.5);
    cds.Post();
  }
  EXPECT_EQ(Column(cds, "SRVID"), (std::vector<int>{-9, -7, -6, -5}));
  cds.SetFilter("ID_DOC = 2 AND SRVID = -6");
  cds.SetFiltered(true);
  // Filtering also leaves the cursor on the matching row, though Column had run it to the end; the
  // reads below depend on that.
  ASSERT_EQ(cds.RecordCount(), 1);
  EXPECT_EQ(cds.FieldByName("NAME").AsString(), "Услуга"_cp);
  // Text form of a float uses a decimal comma.
  EXPECT_EQ(cds.FieldByName("COUNT").AsString(), "1,5");
  cds.Close();
  EXPECT_THROW(cds.First(), EDatabaseError);
}
