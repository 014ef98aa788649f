// The dataset layer against real embedded databases: text round trips, field
// types with their null and conversion rules, :NAME parameters, the cursor.
#include "platform/db/IBDataSet.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <thread>

#include "platform/db/StatementClock.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"

using namespace koru;
using koru::fixture::TFixtureKind;

namespace {

std::unique_ptr<TIBDatabase> Station() { return test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station)); }

std::unique_ptr<TIBDataSet> Query(TIBDatabase& db, const std::string& sql) {
  auto q = std::make_unique<TIBDataSet>();
  q->SetDatabase(&db);
  q->SetSQL(sql);
  return q;
}

// A scratch database with one table of every column type, one row of values
// (ID 1) and one row of nulls (ID 2).
class FieldTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = new std::string(test::ScratchDbPath("types"));
    TIBDatabase db;
    db.DatabaseName = *path_;
    db.Params.SetValue("user_name", "SYSDBA");
    db.Params.SetValue("lc_ctype", "WIN1251");
    db.CreateDatabase();
    db.ExecuteImmediate(
        "CREATE TABLE T (ID INTEGER, S VARCHAR(20), C CHAR(5), SI SMALLINT, I INTEGER, BI BIGINT,"
        " F FLOAT, D DOUBLE PRECISION, N2 NUMERIC(15,2), N4 NUMERIC(18,4), N6 NUMERIC(18,6),"
        " DT DATE, TM TIME, TS TIMESTAMP, B BOOLEAN, M BLOB SUB_TYPE TEXT, DIG VARCHAR(10))");
    db.ExecuteImmediate(
        "INSERT INTO T VALUES (1, 'Abc', 'xy', -7, 123456, 9000000000, 1.5, 2.25, 12.34, -0.5,"
        " 1.2345675, '2024-05-07', '09:03:04.005', '2024-05-07 09:03:04.005', TRUE, 'memo text', ' 42 ')");
    db.ExecuteImmediate("INSERT INTO T (ID) VALUES (2)");
    db.Close();
  }
  static void TearDownTestSuite() { delete path_; }
  void SetUp() override {
    db_ = test::OpenEmbedded(*path_);
    q_ = Query(*db_, "SELECT * FROM T WHERE ID = :ID");
  }
  TField& Row(int id, const char* field) {
    q_->Close();
    q_->ParamByName("ID") = id;
    q_->Open();
    return q_->FieldByName(field);
  }
  static std::string* path_;
  std::unique_ptr<TIBDatabase> db_;
  std::unique_ptr<TIBDataSet> q_;
};
std::string* FieldTypes::path_ = nullptr;

}  // namespace

TEST(IBDataSet, CyrillicRoundTripThroughParameterAndLiteral) {
  TIBDatabase created;
  created.DatabaseName = test::ScratchDbPath("cyr2");
  created.Params.SetValue("user_name", "SYSDBA");
  created.Params.SetValue("lc_ctype", "WIN1251");
  created.CreateDatabase();
  created.ExecuteImmediate("CREATE TABLE NAMES (ID INTEGER, NAME VARCHAR(60))");
  const std::string all = "Ёлка ёж Щука ЯЮЭ абвгдеж «»№"_cp;
  TIBTransaction tr(&created);
  tr.SetDefaultDatabase(&created);
  auto ins = Query(created, "INSERT INTO NAMES VALUES (:ID, :NAME)");
  ins->SetTransaction(&tr);
  ins->ParamByName("ID") = 1;
  ins->ParamByName("name") = all;
  ins->ExecSQL();
  EXPECT_EQ(ins->RowsAffected(), 1);
  created.ExecuteImmediate("INSERT INTO NAMES VALUES (2, '" + "Пётр"_cp + "')", &tr);
  tr.Commit();

  auto q = Query(created, "SELECT NAME, CHAR_LENGTH(NAME) AS L FROM NAMES WHERE NAME = :N");
  q->SetTransaction(&tr);
  q->ParamByName("N") = all;
  q->Open();
  ASSERT_FALSE(q->Eof());
  EXPECT_EQ(q->FieldByName("NAME").AsString(), all);
  EXPECT_EQ(q->FieldByName("L").AsInteger(), static_cast<int>(all.size()));  // one byte per letter
  q->Close();
  q->ParamByName("N") = "Пётр"_cp;
  q->Open();
  EXPECT_EQ(q->FieldByName("name").AsString(), "Пётр"_cp);
  // Upper-casing in SQL follows the character set.
  auto u = Query(created, "SELECT UPPER(NAME) AS U FROM NAMES WHERE ID = 2");
  u->SetTransaction(&tr);
  u->Open();
  EXPECT_EQ(u->FieldByName("U").AsString(), "ПЁТР"_cp);
}

TEST_F(FieldTypes, ValuesReadAsEveryType) {
  struct Case {
    const char* field;
    TFieldType type;
    const char* asString;
    std::int64_t asInt;  // AsLargeInt; INT64_MIN: raises
    double asFloat;      // NAN: raises
    std::int64_t asCurr; // INT64_MIN: raises
  };
  const std::int64_t X = INT64_MIN;
  const Case cases[] = {
      {"S", TFieldType::ftString, "Abc", X, NAN, X},
      {"C", TFieldType::ftString, "xy   ", X, NAN, X},
      {"DIG", TFieldType::ftString, " 42 ", 42, 42.0, 420000},
      {"SI", TFieldType::ftSmallint, "-7", -7, -7.0, -70000},
      {"I", TFieldType::ftInteger, "123456", 123456, 123456.0, 1234560000},
      {"BI", TFieldType::ftLargeint, "9000000000", 9000000000LL, 9e9, 90000000000000LL},
      {"F", TFieldType::ftFloat, "1,5", 2, 1.5, 15000},
      {"D", TFieldType::ftFloat, "2,25", 2, 2.25, 22500},
      {"N2", TFieldType::ftBCD, "12,34", 12, 12.34, 123400},
      {"N4", TFieldType::ftBCD, "-0,5", 0, -0.5, -5000},
      {"N6", TFieldType::ftBCD, "1,2346", 1, 1.234568, 12346},
      {"B", TFieldType::ftBoolean, "True", 1, NAN, X},
      {"M", TFieldType::ftMemo, "memo text", X, NAN, X},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField& f = Row(1, c.field);
    EXPECT_EQ(f.DataType(), c.type);
    EXPECT_FALSE(f.IsNull());
    EXPECT_EQ(f.AsString(), c.asString);
    if (c.asInt == X) EXPECT_THROW(f.AsLargeInt(), Exception);
    else EXPECT_EQ(f.AsLargeInt(), c.asInt);
    if (std::isnan(c.asFloat)) EXPECT_THROW(f.AsFloat(), Exception);
    else EXPECT_NEAR(f.AsFloat(), c.asFloat, 1e-9);
    if (c.asCurr == X) EXPECT_THROW(f.AsCurrency(), Exception);
    else EXPECT_EQ(f.AsCurrency(), c.asCurr);
  }
  // Dates and times: days since 1899-12-30, exact to the millisecond.
  const double day = 45419.0;  // 2024-05-07
  const double time = (9 * 3600 + 3 * 60 + 4.005) / 86400.0;
  EXPECT_EQ(Row(1, "DT").AsDateTime(), day);
  EXPECT_EQ(Row(1, "DT").AsString(), "07.05.2024");
  EXPECT_NEAR(Row(1, "TM").AsDateTime(), time, 1e-9);
  EXPECT_EQ(Row(1, "TM").AsString(), "9:03:04");
  EXPECT_NEAR(Row(1, "TS").AsDateTime(), day + time, 1e-9);
  EXPECT_EQ(Row(1, "TS").AsString(), "07.05.2024 9:03:04");
  EXPECT_THROW(Row(1, "TS").AsInteger(), EDatabaseError);
  EXPECT_TRUE(Row(1, "B").AsBoolean());
  EXPECT_TRUE(Row(1, "I").AsBoolean());
  EXPECT_FALSE(Row(1, "S").AsBoolean());  // only T/t/Y/y texts are true
  EXPECT_THROW(Row(1, "S").AsInteger(), EConvertError);
  EXPECT_THROW(Row(1, "BI").AsInteger(), EConvertError);  // out of the 32-bit range
  EXPECT_EQ(Row(1, "N2").AsValue(), TDbValue(TCurrency{123400}));
  EXPECT_EQ(Row(1, "I").AsValue(), TDbValue(123456));
  EXPECT_EQ(Row(1, "S").AsValue(), TDbValue("Abc"));
}

TEST_F(FieldTypes, NullReadsAsEmptyZeroOrFalseForEveryType) {
  for (const char* name : {"S", "C", "SI", "I", "BI", "F", "D", "N2", "N4", "DT", "TM", "TS", "B", "M", "DIG"}) {
    SCOPED_TRACE(name);
    TField& f = Row(2, name);
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.AsString(), "");
    EXPECT_EQ(f.AsInteger(), 0);
    EXPECT_EQ(f.AsFloat(), 0.0);
    EXPECT_EQ(f.AsCurrency(), 0);
    EXPECT_EQ(f.AsDateTime(), 0.0);
    EXPECT_FALSE(f.AsBoolean());
    EXPECT_TRUE(f.AsValue().IsNull());
  }
}

TEST_F(FieldTypes, ParametersOfEveryValueTypeAreConvertedByTheServer) {
  struct Case {
    const char* sql;
    TDbValue value;
    const char* expected;  // AsString of the result
  };
  const Case cases[] = {
      {"SELECT COUNT(*) FROM T WHERE I = :V", TDbValue(123456), "1"},
      {"SELECT COUNT(*) FROM T WHERE I = :V", TDbValue("123456"), "1"},  // text to integer
      {"SELECT COUNT(*) FROM T WHERE N2 = :V", TDbValue(TCurrency{123400}), "1"},
      {"SELECT COUNT(*) FROM T WHERE D = :V", TDbValue(2.25), "1"},
      {"SELECT COUNT(*) FROM T WHERE TS = :V", TDbValue::DateTime(45419.0 + (9 * 3600 + 3 * 60 + 4.005) / 86400.0), "1"},
      {"SELECT COUNT(*) FROM T WHERE B = :V", TDbValue(true), "1"},
      {"SELECT COUNT(*) FROM T WHERE S = :V", TDbValue("Abc"), "1"},
      {"SELECT COUNT(*) FROM T WHERE S IS NOT DISTINCT FROM :V", TDbValue(), "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " with " + c.value.DebugText());
    auto q = Query(*db_, c.sql);
    q->ParamByName("V") = c.value;
    q->Open();
    EXPECT_EQ(q->Fields(0).AsString(), c.expected);
  }
  // A text the column type cannot take fails with the server's conversion message.
  auto q = Query(*db_, "SELECT COUNT(*) FROM T WHERE I = :V");
  q->ParamByName("V") = "abc";
  try {
    q->Open();
    FAIL() << "no error";
  } catch (const EIBInterBaseError& e) {
    EXPECT_NE(e.Message().find("conversion error"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("WHERE I = :V"), std::string::npos) << e.Message();
  }
}

TEST(SqlParams, NamesAreFoundOutsideLiteralsCommentsAndQuotedNames) {
  struct Case {
    const char* sql;
    const char* parsed;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :a", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "A"}},
      {"SELECT ':X', \":Y\" FROM T WHERE Z = :Z", "SELECT ':X', \":Y\" FROM T WHERE Z = ?", {"Z"}},
      {"SELECT 'it''s :no' FROM T WHERE A = :yes", "SELECT 'it''s :no' FROM T WHERE A = ?", {"YES"}},
      {"SELECT 1 -- :C\nFROM T /* :D */ WHERE E = :E_1", "SELECT 1 -- :C\nFROM T /* :D */ WHERE E = ?", {"E_1"}},
      {"SELECT FIRST :Limit X FROM T", "SELECT FIRST ? X FROM T", {"LIMIT"}},
      {"SELECT a : b FROM T", "SELECT a : b FROM T", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> names;
    EXPECT_EQ(ParseSqlParams(c.sql, names), c.parsed);
    EXPECT_EQ(names, c.names);
  }
}

TEST(IBDataSet, SameParameterTwiceAndNameInsideLiteral) {
  auto db = Station();
  auto q = Query(*db,
                 "SELECT COUNT(*) AS N, ':SMNUM' AS LIT FROM LOGTRAN WHERE SMNUM = :SMNUM OR SMNUM = :smnum + 1");
  EXPECT_EQ(q->ParamCount(), 1);
  q->ParamByName("SmNum") = 2;
  q->Open();
  auto c = Query(*db, "SELECT COUNT(*) FROM LOGTRAN WHERE SMNUM IN (2, 3)");
  c->Open();
  EXPECT_EQ(q->FieldByName("N").AsInteger(), c->Fields(0).AsInteger());
  EXPECT_GT(q->FieldByName("N").AsInteger(), 0);
  EXPECT_EQ(q->FieldByName("LIT").AsString(), ":SMNUM");
  EXPECT_THROW(q->ParamByName("NOPE"), EDatabaseError);
}

TEST(IBDataSet, CursorWalksBuffersAndRewinds) {
  auto db = Station();
  auto q = Query(*db, "SELECT INDEXSALE, SUMMA FROM LOGTRAN WHERE SMNUM = :S ORDER BY INDEXSALE");
  q->ParamByName("S") = 1;
  q->Open();
  EXPECT_TRUE(q->Bof());
  EXPECT_EQ(q->RecNo(), 1);
  std::vector<int> ids;
  std::int64_t sum = 0;
  for (; !q->Eof(); q->Next()) {
    ids.push_back(q->FieldByName("INDEXSALE").AsInteger());
    sum += q->FieldByName("SUMMA").AsCurrency();
    EXPECT_EQ(q->RecNo(), static_cast<int>(ids.size()));
  }
  ASSERT_EQ(ids.size(), 50u);  // 300 rows over 6 shifts
  EXPECT_EQ(q->RecNo(), 50);   // Next at the end stays on the last record
  EXPECT_EQ(q->RecordCount(), 50);
  EXPECT_EQ(ids.front(), 1);
  std::int64_t expected = 0;
  for (int i = 1; i <= 50; ++i) expected += fixture::MakeLogTranRow(1, i, 6, 300).Summa;
  EXPECT_EQ(sum, expected);
  q->First();
  EXPECT_FALSE(q->Eof());
  EXPECT_EQ(q->FieldByName("INDEXSALE").AsInteger(), 1);
  q->SetRecNo(10);
  EXPECT_EQ(q->FieldByName("INDEXSALE").AsInteger(), 10);
  q->Last();
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldByName("INDEXSALE").AsInteger(), 50);

  q->Close();
  q->ParamByName("S") = 999;
  q->Open();
  EXPECT_TRUE(q->Eof());
  EXPECT_TRUE(q->Bof());
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_EQ(q->RecNo(), 0);
  EXPECT_TRUE(q->FieldByName("SUMMA").IsNull());
}

TEST(IBDataSet, ForwardOnlyKeepsOneRow) {
  auto db = Station();
  auto q = Query(*db, "SELECT INDEXSALE FROM LOGTRAN ORDER BY INDEXSALE");
  q->UniDirectional = true;
  q->Open();
  int n = 0;
  for (; !q->Eof(); q->Next()) EXPECT_EQ(q->Fields(0).AsInteger(), ++n);
  EXPECT_EQ(n, 300);
  EXPECT_THROW(q->First(), EIBClientError);
}

// The client library swaps the floating-point environment in and out of
// each call when the caller's differs from its own; the dataset clears the
// status flags an inexact result leaves before each fetch so that it need
// not. The values read with those flags raised between the rows are those
// read without, and the control modes (rounding, traps) are left alone:
// a rounding mode set by the caller is still set after the fetches.
TEST(IBDataSet, FetchesUnderRaisedStatusFlagsReadTheSameValues) {
  auto db = Station();
  auto read = [&](bool raise) {
    auto q = Query(*db, "SELECT LITER, SUMMA, PLOTN, DATA FROM LOGTRAN ORDER BY INDEXSALE");
    q->UniDirectional = true;
    q->Open();
    std::vector<double> values;
    for (; !q->Eof(); q->Next()) {
      values.push_back(q->Fields(0).AsFloat());
      values.push_back(static_cast<double>(q->Fields(1).AsCurrency()));
      values.push_back(q->Fields(2).AsFloat());
      values.push_back(q->Fields(3).AsDateTime());
      if (raise) std::feraiseexcept(FE_INEXACT | FE_UNDERFLOW);
    }
    return values;
  };
  const int traps = fegetexcept();
  std::feclearexcept(FE_ALL_EXCEPT);
  const std::vector<double> plain = read(false);
  ASSERT_EQ(plain.size(), 300u * 4);
  EXPECT_EQ(read(true), plain);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(fegetexcept(), traps);
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  std::feraiseexcept(FE_INEXACT);
  const std::size_t upward = read(true).size();
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(upward, plain.size());
}

// A row filter keeps only the rows it accepts, in both cursor kinds: the
// dataset walks, counts and rewinds over those alone; a filter that keeps
// none leaves it empty; a filter's failure passes on.
TEST(IBDataSet, RowFilterKeepsOnlyTheRowsItAccepts) {
  auto db = Station();
  struct Case {
    const char* what;
    bool forwardOnly;
    int every;  // keeps INDEXSALE divisible by it; 0 keeps none
  } cases[] = {{"buffered", false, 7}, {"forward only", true, 7}, {"none kept", false, 0}, {"all kept", false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto q = Query(*db, "SELECT INDEXSALE FROM LOGTRAN ORDER BY INDEXSALE");
    q->UniDirectional = c.forwardOnly;
    q->Prepare();
    TField& id = q->FieldByName("INDEXSALE");
    q->SetRowFilter([&] { return c.every > 0 && id.AsInteger() % c.every == 0; });
    q->Open();
    std::vector<int> ids;
    for (; !q->Eof(); q->Next()) ids.push_back(id.AsInteger());
    std::vector<int> expected;
    for (int i = 1; i <= 300; ++i)
      if (c.every > 0 && i % c.every == 0) expected.push_back(i);
    EXPECT_EQ(ids, expected);
    if (c.forwardOnly) continue;
    EXPECT_EQ(q->RecordCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(q->IsEmpty(), expected.empty());
    q->First();
    if (!expected.empty()) {
      EXPECT_EQ(id.AsInteger(), expected.front());
    }
  }
  auto q = Query(*db, "SELECT INDEXSALE FROM LOGTRAN ORDER BY INDEXSALE");
  q->Prepare();
  TField& id = q->FieldByName("INDEXSALE");
  q->SetRowFilter([&] {
    if (id.AsInteger() == 5) throw EDatabaseError("filter failed");
    return true;
  });
  q->Open();
  EXPECT_THROW(q->FetchAll(), EDatabaseError);
  EXPECT_EQ(q->RecordCount(), 4);
}

TEST(IBDataSet, GeneratedRowsMatchTheirDescription) {
  auto db = Station();
  auto q = Query(*db, "SELECT * FROM LOGTRAN WHERE INDEXSALE = :I");
  for (int i : {1, 2, 150, 300}) {
    SCOPED_TRACE(i);
    fixture::TLogTranRow r = fixture::MakeLogTranRow(1, i, 6, 300);
    q->Close();
    q->ParamByName("I") = i;
    q->Open();
    EXPECT_EQ(q->FieldByName("SMNUM").AsInteger(), r.SmNum);
    EXPECT_EQ(q->FieldByName("GSMNAME").AsString(), r.GsmName);
    EXPECT_EQ(q->FieldByName("POKUPATEL").AsString(), r.Pokupatel);
    EXPECT_EQ(q->FieldByName("POKUPATEL").IsNull(), r.Pokupatel.empty());
    EXPECT_EQ(q->FieldByName("SUMMA").AsCurrency(), r.Summa);
    EXPECT_EQ(q->FieldByName("IDCNT").AsString(), r.IdCnt);
    EXPECT_NEAR(q->FieldByName("DATA").AsDateTime(), r.Data, 1.0 / 86400000);
    EXPECT_GE(q->FieldByName("DATA").AsDateTime(), fixture::ShiftBegin(r.SmNum));
    EXPECT_LT(q->FieldByName("DATA").AsDateTime(), fixture::ShiftBegin(r.SmNum) + 0.5);
  }
  EXPECT_NE(q->FindField("TRKDENSITY"), nullptr);
  // The older layout lacks the optional columns.
  auto old = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station, false));
  auto o = Query(*old, "SELECT FIRST 1 * FROM LOGTRAN");
  o->Open();
  EXPECT_EQ(o->FindField("TRKDENSITY"), nullptr);
  EXPECT_EQ(o->FindField("NDS"), nullptr);
  EXPECT_NE(o->FindField("IDCNT"), nullptr);
}

// A connection that keeps statements prepared: a dataset that closes leaves
// its statement prepared in the engine, the next dataset of the same text
// takes it (with its own parameter values, in a later transaction), the
// bound frees those used longest ago, a statement that changes data is never
// kept, and closing the connection frees them all, also when the engine has
// already ended the connection.
TEST(IBDataSet, KeptStatementsAreTakenAgainAndFreedWithTheConnection) {
  const std::string path = test::ScratchDbPath("kept");
  {
    TIBDatabase created;
    created.DatabaseName = path;
    created.Params.SetValue("user_name", "SYSDBA");
    created.CreateDatabase();
    created.ExecuteImmediate("CREATE TABLE T (ID INTEGER, V VARCHAR(10))");
    created.ExecuteImmediate("INSERT INTO T VALUES (1, 'one')");
    created.ExecuteImmediate("INSERT INTO T VALUES (2, 'two')");
  }
  auto db = test::OpenEmbedded(path);
  auto watcher = test::OpenEmbedded(path);
  db->KeepPreparedStatements(2);
  const std::string a = "SELECT V FROM T WHERE ID = ? /* a */";  // as the engine has it
  const std::string b = "SELECT COUNT(*) FROM T /* b */";
  const std::string c = "SELECT MAX(ID) FROM T /* c */";
  // The statements of Text the engine holds prepared on db's connection.
  auto inEngine = [&](const std::string& text) {
    // A fresh view of the monitoring tables.
    if (watcher->DefaultTransaction()->InTransaction()) watcher->DefaultTransaction()->Commit();
    auto q = Query(*watcher,
                   "SELECT COUNT(*) FROM MON$STATEMENTS s JOIN MON$ATTACHMENTS a "
                   "ON a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID "
                   "WHERE s.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND s.MON$SQL_TEXT = :T");
    q->ParamByName("T") = text;
    q->Open();
    return q->Fields(0).AsInteger();
  };
  auto read = [&](int id) {
    auto q = Query(*db, "SELECT V FROM T WHERE ID = :ID /* a */");
    q->ParamByName("ID") = id;
    q->Open();
    EXPECT_EQ(db->KeptStatementCount(), 0u);  // taken while in use
    return q->Eof() ? std::string("-") : q->Fields(0).AsString();
  };
  EXPECT_EQ(read(1), "one");
  EXPECT_EQ(db->KeptStatementCount(), 1u);
  EXPECT_EQ(inEngine(a), 1);
  db->DefaultTransaction()->Commit();  // a later transaction uses it too
  EXPECT_EQ(read(2), "two");
  EXPECT_EQ(read(3), "-");
  EXPECT_EQ(inEngine(a), 1);  // the one statement, taken again
  {
    // Changing data: freed with its dataset.
    auto u = Query(*db, "UPDATE T SET V = V WHERE ID = :ID");
    u->ParamByName("ID") = 1;
    u->ExecSQL();
  }
  EXPECT_EQ(db->KeptStatementCount(), 1u);
  for (const std::string& text : {b, c}) {
    auto q = Query(*db, text);
    q->Open();
    EXPECT_EQ(q->Fields(0).AsInteger(), 2);
  }
  // The bound of two: the first text's statement went.
  EXPECT_EQ(db->KeptStatementCount(), 2u);
  EXPECT_EQ(inEngine(a), 0);
  EXPECT_EQ(inEngine(b), 1);
  EXPECT_EQ(inEngine(c), 1);
  // A changed text keeps the old statement and prepares the new one.
  {
    auto q = Query(*db, b);
    q->Open();
    q->SetSQL("SELECT V FROM T WHERE ID = :ID /* a */");
    q->ParamByName("ID") = 2;
    q->Open();
    EXPECT_EQ(q->Fields(0).AsString(), "two");
  }
  EXPECT_EQ(inEngine(a), 1);
  EXPECT_EQ(inEngine(b), 1);
  EXPECT_EQ(inEngine(c), 0);
  db->Close();
  EXPECT_EQ(db->KeptStatementCount(), 0u);
  EXPECT_EQ(inEngine(a) + inEngine(b), 0);
  // Open again: prepared afresh; then the engine ends the connection.
  db->Open();
  EXPECT_EQ(read(1), "one");
  EXPECT_EQ(db->KeptStatementCount(), 1u);
  test::ExecSql(*watcher, {"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"});
  EXPECT_NO_THROW(db->Close());
  EXPECT_EQ(db->KeptStatementCount(), 0u);
  // A connection that keeps none (the default) frees each with its dataset.
  db->Open();
  db->KeepPreparedStatements(0);
  EXPECT_EQ(read(1), "one");
  EXPECT_EQ(db->KeptStatementCount(), 0u);
  EXPECT_EQ(inEngine(a), 0);
}

// The statement clock counts what runs on its own thread while it runs: each
// text once with its runs and fetched rows, an inner clock's statements not
// in the outer one, another thread's not at all. (Transactions and attaches
// have entries of their own, in parentheses.)
namespace {
std::vector<TStatementTime> StatementsOf(const TStatementClock& clock) {
  std::vector<TStatementTime> out;
  for (const TStatementTime& t : clock.Statements())
    if (t.Sql.rfind('(', 0) != 0) out.push_back(t);
  return out;
}
}  // namespace

TEST(StatementClock, CountsThisThreadsStatementsWhileItRuns) {
  auto db = Station();
  const std::string one = "SELECT FIRST 3 INDEXSALE FROM LOGTRAN", two = "SELECT FIRST 1 SMNUM FROM SMLOG";
  auto run = [&](const std::string& sql) {
    auto q = Query(*db, sql);
    for (q->Open(); !q->Eof(); q->Next()) {
    }
    q->Close();
  };
  run(one);  // before any clock: counted nowhere
  TStatementClock outer;
  run(one);
  run(one);
  {
    TStatementClock inner;
    run(two);
    const std::vector<TStatementTime> seen = StatementsOf(inner);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Sql, two);
    EXPECT_EQ(seen[0].Rows, 1);
  }
  std::thread([&] {
    auto other = test::OpenEmbedded(test::FixtureDbPath(TFixtureKind::Station));
    auto q = Query(*other, two);
    q->Open();
    q->Close();
  }).join();
  const std::vector<TStatementTime> seen = StatementsOf(outer);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Sql, one);
  EXPECT_EQ(seen[0].Runs, 2);
  EXPECT_EQ(seen[0].Rows, 6);
  EXPECT_GT(seen[0].Seconds, 0);
  EXPECT_GE(outer.TotalSeconds(), seen[0].Seconds);
}
