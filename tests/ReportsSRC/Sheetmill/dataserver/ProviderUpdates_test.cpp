// Provider update statements: the exact texts and bound values for each
// table and change kind, and their effect on a real station database with
// the refusals (unknown or quoted names, changed or missing keys, nothing to
// assign, no row hit, too long a text, a row locked by another transaction).
#include "ReportsSRC/Sheetmill/dataserver/ProviderUpdates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

TDeltaField SetField(const char* name, TDbValue old, TDbValue now) { return {name, std::move(old), std::move(now), true}; }
TDeltaField KeepField(const char* name, TDbValue old) { return {name, std::move(old), TDbValue(), false}; }

const TTableColumns kScanDoc({"ID", "DATA", "DOCTYPE", "DOCNUMBER", "ISDELETE", "OTHER", "FILENAMES"});
const TTableColumns kDetail({"ID", "TTN_ID", "NAME", "MASSA", "INDEXSALE"});

std::string Params(const TProviderStatement& st) {
  std::string s;
  for (const auto& [n, v] : st.Params) s += n + "=" + v.DebugText() + ";";
  return s;
}

}  // namespace

TEST(ProviderStatements, TextsAndValuesPerKind) {
  const TDeltaRecord modify{TUpdateKind::ukModify,
                            {KeepField("ID", 7), SetField("DOCNUMBER", "A-1", "B-2"_cp), KeepField("OTHER", "x"), SetField("doctype", 1, 3)}};
  const TDeltaRecord detail{TUpdateKind::ukModify, {KeepField("ID", 1), KeepField("TTN_ID", 42), SetField("NAME", "a", "b")}};
  const TDeltaRecord insert{TUpdateKind::ukInsert, {SetField("ID", {}, 9), KeepField("OTHER", {}), SetField("DOCNUMBER", {}, "N")}};
  struct Case {
    const char* what;
    TProviderStatement st;
    std::string sql, params;
  } cases[] = {
      {"update", BuildProviderUpdate("scandocuments", {"ID"}, modify, {}, kScanDoc),
       "UPDATE \"SCANDOCUMENTS\" SET\r\n  \"DOCNUMBER\" = :DOCNUMBER,\r\n  \"DOCTYPE\" = :DOCTYPE\r\nWHERE  (\"ID\" = :ID)",
       "DOCNUMBER=" + TDbValue("B-2"_cp).DebugText() + ";DOCTYPE=3;ID=7;"},
      {"update restricted", BuildProviderUpdate("SCANDOCUMENTS", {"ID"}, modify, {"doctype"}, kScanDoc),
       "UPDATE \"SCANDOCUMENTS\" SET\r\n  \"DOCTYPE\" = :DOCTYPE\r\nWHERE  (\"ID\" = :ID)", "DOCTYPE=3;ID=7;"},
      {"update on two keys", BuildProviderUpdate("TTNDETAIL", {"ID", "TTN_ID"}, detail, {}, kDetail),
       "UPDATE \"TTNDETAIL\" SET\r\n  \"NAME\" = :NAME\r\nWHERE  (\"ID\" = :ID) AND (\"TTN_ID\" = :TTN_ID)",
       "NAME='b';ID=1;TTN_ID=42;"},
      {"insert", BuildProviderInsert("SCANDOCUMENTS", insert, kScanDoc),
       "INSERT INTO \"SCANDOCUMENTS\"\r\n( \"ID\", \"DOCNUMBER\")\r\nVALUES ( :ID, :DOCNUMBER)", "ID=9;DOCNUMBER='N';"},
      {"soft delete", BuildProviderDelete("SCANDOCUMENTS", {"ID"}, modify, true, kScanDoc),
       "UPDATE \"SCANDOCUMENTS\" SET ISDELETE=1 WHERE  (\"ID\" = :ID)", "ID=7;"},
      {"hard delete", BuildProviderDelete("TTNDETAIL", {"ID", "TTN_ID"}, detail, false, kDetail),
       "DELETE FROM \"TTNDETAIL\" WHERE  (\"ID\" = :ID) AND (\"TTN_ID\" = :TTN_ID)", "ID=1;TTN_ID=42;"},
      {"waybill delete", BuildWaybillDelete({TUpdateKind::ukDelete, {KeepField("TTN_ID", 5)}}),
       "UPDATE TTN SET ISDELETE = 1, INDEXSALE = 0, TTNAPPLIED=0 WHERE TTN_ID=:TTN_ID", "TTN_ID=5;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.st.SQL, c.sql) << c.what;
    EXPECT_EQ(Params(c.st), c.params) << c.what;
  }
}

TEST(ProviderStatements, RecordsThatCannotBeWrittenAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> build;
    std::string message;
  } cases[] = {
      {"unknown column", [] { BuildProviderInsert("SCANDOCUMENTS", {TUpdateKind::ukInsert, {SetField("CNTSENDER", {}, "x")}}, kScanDoc); },
       "Поле \"CNTSENDER\" отсутствует в таблице SCANDOCUMENTS"_cp},
      {"quote in a name",
       [] { BuildProviderUpdate("SCANDOCUMENTS", {"ID"}, {TUpdateKind::ukModify, {KeepField("ID", 1), SetField("OTHER\" = 1 --", 1, 2)}}, {}, kScanDoc); },
       "Поле \"OTHER\" = 1 --\" отсутствует в таблице SCANDOCUMENTS"_cp},
      {"nothing assigned", [] { BuildProviderUpdate("SCANDOCUMENTS", {"ID"}, {TUpdateKind::ukModify, {KeepField("ID", 1)}}, {}, kScanDoc); },
       "Нет изменённых полей для записи в таблицу SCANDOCUMENTS"_cp},
      {"only the key changes",
       [] { BuildProviderUpdate("SCANDOCUMENTS", {"ID"}, {TUpdateKind::ukModify, {SetField("ID", 1, 2)}}, {}, kScanDoc); },
       "Нет изменённых полей для записи в таблицу SCANDOCUMENTS"_cp},
      {"a changed key",
       [] { BuildProviderUpdate("TTNDETAIL", {"ID", "TTN_ID"}, {TUpdateKind::ukModify, {KeepField("ID", 1), SetField("TTN_ID", 4, 5), SetField("NAME", "a", "b")}}, {}, kDetail); },
       "Изменение ключевого поля TTN_ID не допускается"_cp},
      {"a null old key", [] { BuildProviderDelete("SCANDOCUMENTS", {"ID"}, {TUpdateKind::ukDelete, {KeepField("ID", {})}}, true, kScanDoc); },
       "Не задано значение ключевого поля ID"_cp},
      {"no key in the delta", [] { BuildWaybillDelete({TUpdateKind::ukDelete, {KeepField("ISDELETE", 0)}}); },
       "Не задано значение ключевого поля TTN_ID"_cp},
      {"an empty insert", [] { BuildProviderInsert("SCANDOCUMENTS", {TUpdateKind::ukInsert, {KeepField("ID", {})}}, kScanDoc); },
       "Нет полей для вставки в таблицу SCANDOCUMENTS"_cp},
  };
  for (const Case& c : cases) {
    try {
      c.build();
      ADD_FAILURE() << c.what;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
}

class ProviderUpdatesDb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), dir / "VELKMOVRA.FDB");
    db = test::OpenEmbedded(dir / "VELKMOVRA.FDB");
    test::ExecSql(*db, {"DELETE FROM SCANDOCUMENTS",
                        "INSERT INTO SCANDOCUMENTS (ID, DOCNUMBER, ISDELETE) VALUES (1, 'A', 0)",
                        "INSERT INTO SCANDOCUMENTS (ID, DOCNUMBER, ISDELETE) VALUES (2, 'B', 0)",
                        "INSERT INTO TTN (TTN_ID, INDEXSALE, TTNAPPLIED) VALUES (5, 77, 1)",
                        "INSERT INTO TTNDETAIL (ID, TTN_ID, NAME) VALUES (1, 5, 'x')",
                        "INSERT INTO TTNDETAIL (ID, TTN_ID, NAME) VALUES (2, 5, 'y')"});
    tr.SetDefaultDatabase(db.get());
    tr.Params = {"read_committed", "rec_version", "nowait"};
  }
  std::string Text(const std::string& sql) {
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL(sql);
    q.Open();
    std::string s;
    for (; !q.Eof(); q.Next()) {
      for (int i = 0; i < q.FieldCount(); ++i) s += (i ? "," : "") + q.Fields(i).AsString();
      s += ";";
    }
    q.Close();
    db->DefaultTransaction()->Commit();
    return s;
  }
  std::string Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "no error";
  }
  test::TempDir dir;
  std::unique_ptr<TIBDatabase> db;
  TIBTransaction tr;
};

TEST_F(ProviderUpdatesDb, WritesEachKindAndCommits) {
  ApplyProviderUpdate(*db, tr, true, "SCANDOCUMENTS", {"ID"},
                      {TUpdateKind::ukModify, {KeepField("ID", 1), SetField("DOCNUMBER", "A", "Новый"_cp), SetField("DOCTYPE", {}, 3)}}, {});
  ApplyProviderInsert(*db, tr, true, "SCANDOCUMENTS",
                      {TUpdateKind::ukInsert, {SetField("ID", {}, 3), SetField("DOCNUMBER", {}, "C"), SetField("OTHER", {}, TDbValue()),
                                               SetField("FILENAMES", {}, "a.jpg\r\nb.jpg"), SetField("DATA", {}, TDbValue::DateTime(45000.5))}});
  ApplyProviderDelete(*db, tr, true, "SCANDOCUMENTS", {"ID"}, {TUpdateKind::ukDelete, {KeepField("ID", 2)}}, true);
  EXPECT_FALSE(tr.InTransaction());
  EXPECT_EQ(Text("SELECT ID, DOCNUMBER, DOCTYPE, ISDELETE, OTHER, FILENAMES FROM SCANDOCUMENTS ORDER BY ID"),
            "1,Новый,3,0,,;2,B,,1,,;3,C,,0,,a.jpg\r\nb.jpg;"_cp);
  ApplyProviderDelete(*db, tr, true, "TTNDETAIL", {"ID", "TTN_ID"}, {TUpdateKind::ukDelete, {KeepField("ID", 2), KeepField("TTN_ID", 5)}}, false);
  ApplyWaybillDelete(*db, tr, true, {TUpdateKind::ukDelete, {KeepField("TTN_ID", 5)}});
  EXPECT_EQ(Text("SELECT ID, TTN_ID FROM TTNDETAIL"), "1,5;");
  EXPECT_EQ(Text("SELECT TTN_ID, ISDELETE, INDEXSALE, TTNAPPLIED FROM TTN"), "5,1,0,0;");
}

TEST_F(ProviderUpdatesDb, FailuresCarryTheirContextAndRollBack) {
  const std::string insertCtx = "ВставкаЗаписиИзПровайдера -> "_cp;
  // A duplicate key, a text too long for its column.
  std::string m = Failure([&] {
    ApplyProviderInsert(*db, tr, true, "SCANDOCUMENTS", {TUpdateKind::ukInsert, {SetField("ID", {}, 1)}});
  });
  EXPECT_EQ(m.rfind(insertCtx, 0), 0u) << m;
  EXPECT_NE(m.find(" <# EIBInterBaseError #>"), std::string::npos) << m;
  m = Failure([&] {
    ApplyProviderInsert(*db, tr, true, "SCANDOCUMENTS", {TUpdateKind::ukInsert, {SetField("ID", {}, 9), SetField("DOCNUMBER", {}, std::string(31, 'x'))}});
  });
  EXPECT_EQ(m.rfind(insertCtx, 0), 0u) << m;
  EXPECT_FALSE(tr.InTransaction());
  // No row hit: a stale key is an error, never a silent success.
  m = Failure([&] {
    ApplyProviderUpdate(*db, tr, true, "SCANDOCUMENTS", {"ID"}, {TUpdateKind::ukModify, {KeepField("ID", 99), SetField("DOCNUMBER", "A", "Z")}}, {});
  });
  EXPECT_EQ(m, "ИзменениеЗаписиИзПровайдера -> record not found or changed <# EDatabaseError #>"_cp);
  m = Failure([&] { ApplyProviderDelete(*db, tr, true, "TTNDETAIL", {"ID", "TTN_ID"}, {TUpdateKind::ukDelete, {KeepField("ID", 1), KeepField("TTN_ID", 6)}}, false); });
  EXPECT_EQ(m, "УдалениеЗаписи -> record not found or changed <# EDatabaseError #>"_cp);
  m = Failure([&] { ApplyWaybillDelete(*db, tr, true, {TUpdateKind::ukDelete, {KeepField("TTN_ID", 6)}}); });
  EXPECT_EQ(m, "record not found or changed");
  // A table that does not exist.
  m = Failure([&] { ApplyProviderInsert(*db, tr, true, "NOSUCH", {TUpdateKind::ukInsert, {SetField("ID", {}, 1)}}); });
  EXPECT_EQ(m, "ВставкаЗаписиИзПровайдера -> Таблица NOSUCH не найдена <# EDatabaseError #>"_cp);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM SCANDOCUMENTS"), "2;");
}

TEST_F(ProviderUpdatesDb, ALockedRowFailsAtOnce) {
  TIBTransaction other;
  other.SetDefaultDatabase(db.get());
  other.Params = {"read_committed", "rec_version", "nowait"};
  TIBDataSet lock;
  lock.SetDatabase(db.get());
  lock.SetTransaction(&other);
  lock.SetSQL("UPDATE SCANDOCUMENTS SET OTHER = 'held' WHERE ID = 1");
  other.StartTransaction();
  lock.ExecSQL();
  const std::string m = Failure([&] {
    ApplyProviderUpdate(*db, tr, true, "SCANDOCUMENTS", {"ID"}, {TUpdateKind::ukModify, {KeepField("ID", 1), SetField("DOCNUMBER", "A", "Z")}}, {});
  });
  EXPECT_EQ(m.rfind("ИзменениеЗаписиИзПровайдера -> "_cp, 0), 0u) << m;
  EXPECT_NE(m.find("conflict"), std::string::npos) << m;
  other.Rollback();
}
