// Provider update statements.
#include "ReportsSRC/Sheetmill/dataserver/ProviderUpdates.h"

#include <exception>

#include "Library/Tools.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Turns one changed record into a parameterised statement and runs it. The Build functions only
// produce text and parameter values and refuse records that cannot be written; the Apply functions
// build the statement and hand it to Execute, which binds it, starts the transaction if needed,
// runs it and checks the number of rows hit. Names are brought to upper case before they are
// compared or written, because TTableColumns is searched that way. Without autoCommit the
// transaction stays with the caller, who must commit it or roll it back after an error.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// upperName must already be in upper case; only the list's entries are converted here.
bool InList(const std::vector<std::string>& list, const std::string& upperName) {
  for (const std::string& s : list)
    if (Upper(s) == upperName) return true;
  return false;
}

// The gate for names taken from a delta or a key list: a name gets into the quoted SQL only if the
// table has such a column. It must come in upper case.
void CheckColumn(const TTableColumns& columns, const std::string& table, const std::string& name) {
  if (!columns.Has(name))
    throw EDatabaseError(Format("Поле \"%s\" отсутствует в таблице %s"_cp, {name, table}));
}

// The key condition: " ("A" = :A) AND ("B" = :B)", with the keys' old values.
std::string KeyCondition(const std::string& table, const std::vector<std::string>& keyFields,
                         const TDeltaRecord& delta, const TTableColumns& columns, TProviderStatement& st) {
  std::string cond;
  for (const std::string& k : keyFields) {
    const std::string key = Upper(k);
    CheckColumn(columns, table, key);
    // %1:s takes the second argument again, so the key serves as both column and parameter name.
    // Keys A and B leave a trailing " AND", whose four characters are cut off after the loop.
    cond = Format("%s (\"%s\" = :%1:s) AND", {cond, key});
  }
  if (cond.size() >= 4) cond.resize(cond.size() - 4);
  for (const std::string& k : keyFields) {
    const TDeltaField* f = delta.Find(k);
    // A null is refused because "=" does not match null in SQL, so the condition could find no
    // row.
    if (!f || f->OldValue.IsNull())
      throw EDatabaseError(Format("Не задано значение ключевого поля %s"_cp, {Upper(k)}));
    // A key may be assigned its old value again, but not a different one: the row is looked up by
    // the old value, and BuildProviderUpdate leaves keys out of SET.
    if (f->Assigned && !(f->NewValue == f->OldValue))
      throw EDatabaseError(Format("Изменение ключевого поля %s не допускается"_cp, {Upper(k)}));
    st.Params.emplace_back(Upper(k), f->OldValue);
  }
  return cond;
}

// How many rows a statement must hit: any number, exactly one, or at least one.
enum class TRowsHit { Any, One, Some };

void Execute(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const TProviderStatement& st, TRowsHit hit) {
  TIBDataSet ds;
  ds.SetDatabase(&db);
  ds.SetTransaction(&tr);
  try {
    ds.SetSQL(st.SQL);
    for (const auto& [name, value] : st.Params) ds.ParamByName(name).SetValue(value);
    // Started only after the text is set and the values are bound, so a parameter that cannot be
    // bound does not start an idle transaction.
    tr.EnsureStarted();
    ds.ExecSQL();
    const auto rows = ds.RowsAffected();
    // Checked before the commit, so a wrong count can still be undone. For One, 0 rows means the
    // record is gone or its key differs, and 2 rows means the key does not identify a single
    // record.
    if ((hit == TRowsHit::One && rows != 1) || (hit == TRowsHit::Some && rows < 1))
      throw EDatabaseError(kRecordNotFound);
    if (autoCommit) tr.Commit();
  } catch (...) {
    // Only a transaction that Execute would have committed is rolled back here. An error of the
    // rollback is swallowed so that the caller sees the one that caused it.
    if (autoCommit && tr.InTransaction()) {
      try {
        tr.Rollback();
      } catch (...) {
      }
    }
    throw;
  }
}

// Raise throws, so a return from Wrapped means that the body ran to its end.
template <class F>
void Wrapped(const std::string& context, F&& body) {
  try {
    body();
  } catch (const Exception& e) {
    WrapException(e, context)->Raise();
  } catch (const std::exception& e) {
    WrapException(e, context)->Raise();
  }
}

// The result refers either to the caller's columns or to read, so read has to live as long as the
// result is used. Passing the columns in saves a system table query for each record.
const TTableColumns& Columns(TIBDatabase& db, TIBTransaction& tr, const std::string& table,
                             const TTableColumns* given, TTableColumns& read) {
  if (given) return *given;
  read = TTableColumns::Read(db, tr, table);
  return read;
}

}  // namespace

TTableColumns TTableColumns::Read(TIBDatabase& db, TIBTransaction& tr, const std::string& table) {
  TIBDataSet ds;
  ds.SetDatabase(&db);
  ds.SetTransaction(&tr);
  // The system table pads names with blanks; untrimmed, they would not match in Has. Names are
  // kept as stored, so a column created with quoted lower case letters counts as absent.
  ds.SetSQL("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T");
  ds.ParamByName("T").SetAsString(Upper(table));
  tr.EnsureStarted();
  ds.Open();
  std::set<std::string> names;
  for (; !ds.Eof(); ds.Next()) names.insert(ds.Fields(0).AsString());
  ds.Close();
  // An unknown table gives an empty result rather than a database error, so it is reported here.
  if (names.empty()) throw EDatabaseError(Format("Таблица %s не найдена"_cp, {Upper(table)}));
  return TTableColumns(std::move(names));
}

TProviderStatement BuildProviderUpdate(const std::string& table, const std::vector<std::string>& keyFields,
                                       const TDeltaRecord& delta, const std::vector<std::string>& updateFields,
                                       const TTableColumns& columns) {
  const std::string t = Upper(table);
  TProviderStatement st;
  std::string sql = Format("UPDATE \"%s\" SET", {t});
  std::vector<std::pair<std::string, TDbValue>> sets;
  for (const TDeltaField& f : delta.Fields) {
    const std::string name = Upper(f.Name);
    // Leaving the keys out of SET also keeps parameter names apart: a key's :NAME occurs only in
    // WHERE and carries the old value.
    if (!f.Assigned || InList(keyFields, name)) continue;
    // An empty updateFields lets every assigned field through. A field the list leaves out is
    // skipped without a column check, so it need not exist in the table.
    if (!updateFields.empty() && !InList(updateFields, name)) continue;
    CheckColumn(columns, t, name);
    sql += Format("\r\n  \"%s\" = :%0:s,", {name});
    sets.emplace_back(name, f.NewValue);
  }
  // Also guarantees that the pop_back below removes the comma after the last assignment and not
  // part of "SET".
  if (sets.empty()) throw EDatabaseError(Format("Нет изменённых полей для записи в таблицу %s"_cp, {t}));
  sql.pop_back();
  st.Params = std::move(sets);
  // With no key fields the statement has no WHERE and covers the whole table; ApplyProviderUpdate
  // then asks for TRowsHit::Any.
  if (!keyFields.empty()) {
    TProviderStatement keys;
    sql += "\r\nWHERE " + KeyCondition(t, keyFields, delta, columns, keys);
    // Key values follow the SET values, which keeps Params in the order of the text.
    st.Params.insert(st.Params.end(), keys.Params.begin(), keys.Params.end());
  }
  st.SQL = std::move(sql);
  return st;
}

TProviderStatement BuildProviderInsert(const std::string& table, const TDeltaRecord& delta,
                                       const TTableColumns& columns) {
  const std::string t = Upper(table);
  TProviderStatement st;
  std::string names, values;
  for (const TDeltaField& f : delta.Fields) {
    // An unassigned field is left out of the column list, so the database fills in its default; a
    // field assigned null is written as null.
    if (!f.Assigned) continue;
    const std::string name = Upper(f.Name);
    CheckColumn(columns, t, name);
    // Fields A and B give the name list "A", "B" and the value list :A, :B, each with a trailing
    // comma that is removed after the loop. The check for empty Params comes first, so both
    // strings have one.
    names = Format("%s \"%s\",", {names, name});
    values = Format("%s :%s,", {values, name});
    st.Params.emplace_back(name, f.NewValue);
  }
  if (st.Params.empty()) throw EDatabaseError(Format("Нет полей для вставки в таблицу %s"_cp, {t}));
  names.pop_back();
  values.pop_back();
  st.SQL = Format("INSERT INTO \"%s\"\r\n(%s)\r\nVALUES (%s)", {t, names, values});
  return st;
}

TProviderStatement BuildProviderDelete(const std::string& table, const std::vector<std::string>& keyFields,
                                       const TDeltaRecord& delta, bool softDelete, const TTableColumns& columns) {
  const std::string t = Upper(table);
  // Without keys the condition would be empty and the WHERE left with nothing behind it.
  if (keyFields.empty()) throw EDatabaseError(Format("Не заданы ключевые поля таблицы %s"_cp, {t}));
  TProviderStatement st;
  const std::string cond = KeyCondition(t, keyFields, delta, columns, st);
  // Both forms share the key condition. The soft one keeps the row and sets ISDELETE to 1.
  st.SQL = Format(softDelete ? "UPDATE \"%s\" SET ISDELETE=1 WHERE %s" : "DELETE FROM \"%s\" WHERE %s", {t, cond});
  return st;
}

// Table and column names are fixed in the text, so no TTableColumns is needed; only the old TTN_ID
// comes from the record.
TProviderStatement BuildWaybillDelete(const TDeltaRecord& delta) {
  const TDeltaField* f = delta.Find("TTN_ID");
  if (!f || f->OldValue.IsNull()) throw EDatabaseError("Не задано значение ключевого поля TTN_ID"_cp);
  TProviderStatement st;
  st.SQL = "UPDATE TTN SET ISDELETE = 1, INDEXSALE = 0, TTNAPPLIED=0 WHERE TTN_ID=:TTN_ID";
  st.Params.emplace_back("TTN_ID", f->OldValue);
  return st;
}

void ApplyProviderUpdate(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const std::string& table,
                         const std::vector<std::string>& keyFields, const TDeltaRecord& delta,
                         const std::vector<std::string>& updateFields, const TTableColumns* columns) {
  // Reading the columns and building the statement happen inside Wrapped too, so an unknown table
  // or a refused record also carries the context.
  Wrapped("ИзменениеЗаписиИзПровайдера"_cp, [&] {
    TTableColumns read;
    const TTableColumns& cols = Columns(db, tr, table, columns, read);
    Execute(db, tr, autoCommit, BuildProviderUpdate(table, keyFields, delta, updateFields, cols),
            keyFields.empty() ? TRowsHit::Any : TRowsHit::One);
  });
}

void ApplyProviderInsert(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const std::string& table,
                         const TDeltaRecord& delta, const TTableColumns* columns) {
  Wrapped("ВставкаЗаписиИзПровайдера"_cp, [&] {
    TTableColumns read;
    const TTableColumns& cols = Columns(db, tr, table, columns, read);
    // Any, because an insert has no existing row to find; a failed one raises by itself.
    Execute(db, tr, autoCommit, BuildProviderInsert(table, delta, cols), TRowsHit::Any);
  });
}

void ApplyProviderDelete(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const std::string& table,
                         const std::vector<std::string>& keyFields, const TDeltaRecord& delta, bool softDelete,
                         const TTableColumns* columns) {
  Wrapped("УдалениеЗаписи"_cp, [&] {
    TTableColumns read;
    const TTableColumns& cols = Columns(db, tr, table, columns, read);
    Execute(db, tr, autoCommit, BuildProviderDelete(table, keyFields, delta, softDelete, cols), TRowsHit::One);
  });
}

void ApplyWaybillDelete(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const TDeltaRecord& delta) {
  // The statement is built before Execute is entered, so a record without TTN_ID is refused
  // without touching the transaction.
  Execute(db, tr, autoCommit, BuildWaybillDelete(delta), TRowsHit::One);
}

TProviderStatement BuildValuesDelete(const std::string& table, const std::vector<std::string>& valueFields,
                                     const TDeltaRecord& delta, const TTableColumns& columns) {
  const std::string t = Upper(table);
  if (valueFields.empty()) throw EDatabaseError(Format("Не заданы ключевые поля таблицы %s"_cp, {t}));
  TProviderStatement st;
  std::string cond;
  for (const std::string& k : valueFields) {
    const std::string name = Upper(k);
    CheckColumn(columns, t, name);
    const TDeltaField* f = delta.Find(name);
    // Only a field missing from the record is refused. A null old value is accepted, unlike in
    // KeyCondition, because the comparison below treats two nulls as equal.
    if (!f) throw EDatabaseError(Format("Не задано значение ключевого поля %s"_cp, {name}));
    // Added in front of every condition but the first, so nothing has to be trimmed. Each
    // condition starts with a blank, which is why the format below has none after WHERE.
    if (!cond.empty()) cond += " AND";
    cond = Format("%s (\"%s\" IS NOT DISTINCT FROM :%1:s)", {cond, name});
    st.Params.emplace_back(name, f->OldValue);
  }
  st.SQL = Format("DELETE FROM \"%s\" WHERE%s", {t, cond});
  return st;
}

void ApplyValuesDelete(TIBDatabase& db, TIBTransaction& tr, bool autoCommit, const std::string& table,
                       const std::vector<std::string>& valueFields, const TDeltaRecord& delta,
                       const TTableColumns* columns) {
  Wrapped("УдалениеЗаписи"_cp, [&] {
    TTableColumns read;
    const TTableColumns& cols = Columns(db, tr, table, columns, read);
    // Some rather than One: identical rows cannot be told apart, so deleting 3 equal rows is a
    // success and only 0 is an error.
    Execute(db, tr, autoCommit, BuildValuesDelete(table, valueFields, delta, cols), TRowsHit::Some);
  });
}

}  // namespace koru
