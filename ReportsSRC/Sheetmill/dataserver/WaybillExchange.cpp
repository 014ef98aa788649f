// Waybill query file export and import, the office tidy-up and the waybill
// numbers.
#include "ReportsSRC/Sheetmill/dataserver/WaybillExchange.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Library/AbstractPayment.h"
#include "Library/Basekit.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "ReportsSRC/Sheetmill/dataserver/QueryFile.h"
#include "ReportsSRC/Sheetmill/dataserver/WaybillXml.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

// Office numbers asked for in one statement, below the server's list limit.
constexpr std::size_t kInListChunk = 1000;
constexpr std::int64_t kUniqueKeyViolation = 335544665;  // isc_unique_key_violation
constexpr std::int64_t kPrimaryKeyViolation = 335544349;  // isc_no_dup

// Releases the handle when a TDbPtr goes out of scope. Errors are swallowed because a unique_ptr
// deleter runs inside a destructor, where an escaping exception would end the program, often while
// another error is already unwinding.
struct TFreeDb {
  void operator()(TIBDatabase* db) const {
    try {
      FreeIBDatabase(db);
    } catch (...) {
    }
  }
};
using TDbPtr = std::unique_ptr<TIBDatabase, TFreeDb>;

// The new handle goes into the owning pointer before FBConnectDB runs, so a failed connection
// still releases it.
TDbPtr Connect(const std::string& nativeFile) {
  TDbPtr db(CreateIBDatabase(nativeFile, GetFBPassword(), GetFBPort(), true, nullptr, "SYSDBA", "127.0.0.1", false,
                             "", "WIN1251"));
  FBConnectDB(db.get());
  return db;
}

std::string DataBaseFile(const std::string& dataDir) {
  return MapPath(IncludeTrailingPathDelimiter(dataDir) + "VELKMOVRA.FDB");
}

// Sets parameters only; the caller starts the transaction. With nowait a lock conflict raises at
// once instead of waiting, and read_committed lets a later MAX query see numbers that other
// programs have committed meanwhile.
void WriteTransaction(TIBTransaction& tr, TIBDatabase& db) {
  tr.SetDefaultDatabase(&db);
  tr.Params = {"read_committed", "rec_version", "nowait"};
}

// Swallows logger errors, since it is called inside the import loop and its row handler, where a
// failed log write would otherwise stop the import.
void Log(const std::string& text, int level) {
  try {
    ReportsLogger().Write(text, level);
  } catch (...) {
  }
}

// The counter key of a database: its file, whichever server names it.
std::string CounterPath(const std::string& databaseName) {
  std::string p = databaseName;
  const std::size_t colon = p.find(':');
  if (!p.empty() && p[0] != '/' && colon != std::string::npos && colon > 1) p = p.substr(colon + 1);
  return p;
}

// Takes the names from the result's metadata, so it works on an empty table too. Upper case lets
// callers compare with literals such as "TTN_ID".
std::vector<std::string> ColumnNames(TIBDatabase& db, TIBTransaction& tr, const std::string& sql) {
  TIBDataSet ds;
  ds.SetDatabase(&db);
  ds.SetTransaction(&tr);
  ds.SetSQL(sql);
  ds.Open();
  std::vector<std::string> names;
  for (int i = 0; i < ds.FieldCount(); ++i) names.push_back(AnsiUpperCase(ds.Fields(i).FieldName()));
  ds.Close();
  return names;
}

// Each column name doubles as its parameter name: TTN_ID and OFCTTNID give ("TTN_ID","OFCTTNID")
// VALUES (:TTN_ID,:OFCTTNID). Callers then fill the parameters by column name, so the order of the
// list does not matter to them.
std::string InsertStatement(const std::string& table, const std::vector<std::string>& columns) {
  std::string names, params;
  for (const std::string& c : columns) {
    names += (names.empty() ? "\"" : ",\"") + c + "\"";
    params += (params.empty() ? ":" : ",:") + c;
  }
  return Format("INSERT INTO %s (%s) VALUES (%s)", {table, names, params});
}

// An office number of a packet row, or false for a null or non-integer one.
bool OfficeNumber(const TDbValue& v, std::int32_t& out) {
  long long n = 0;
  if (auto* i = std::get_if<std::int64_t>(&v.Get())) {
    n = *i;
  } else if (auto* s = std::get_if<std::string>(&v.Get())) {
    const std::string t = Trim(*s);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole trimmed text must be consumed: " 100000005 " passes, while "12a", blank text and a
    // number too large for long long are refused.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return false;
  } else {
    return false;
  }
  // The range is checked before the cast, which would otherwise turn a large value into some other
  // valid-looking office number.
  if (n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<std::int32_t>(n);
  return true;
}

// Asks in chunks: 2500 numbers become queries of 1000, 1000 and 500 parameters. An empty list runs
// no query and returns an empty set.
std::set<std::int32_t> ExistingOfficeNumbers(TIBDatabase& db, TIBTransaction& tr,
                                             const std::vector<std::int32_t>& numbers) {
  std::set<std::int32_t> found;
  TIBDataSet ds;
  ds.SetDatabase(&db);
  ds.SetTransaction(&tr);
  for (std::size_t at = 0; at < numbers.size(); at += kInListChunk) {
    const std::size_t n = std::min(kInListChunk, numbers.size() - at);
    std::string list;
    for (std::size_t i = 0; i < n; ++i) list += (i ? ",:P" : ":P") + std::to_string(i);
    // The statement is set anew per chunk because the last one may hold fewer parameters.
    ds.SetSQL("SELECT OFCTTNID FROM TTN WHERE OFCTTNID IN (" + list + ")");
    for (std::size_t i = 0; i < n; ++i) ds.ParamByName("P" + std::to_string(i)).SetAsInteger(numbers[at + i]);
    ds.Open();
    for (; !ds.Eof(); ds.Next()) found.insert(ds.Fields(0).AsInteger());
    ds.Close();
  }
  return found;
}

void Exec(TIBDataSet& ds) { ds.ExecSQL(); }

bool IsDuplicateKey(const std::exception& e) {
  auto* ib = dynamic_cast<const EIBInterBaseError*>(&e);
  return ib && (ib->IBErrorCode() == kUniqueKeyViolation || ib->IBErrorCode() == kPrimaryKeyViolation);
}

}  // namespace

// Office and station numbers share the TTN_ID column, so the maximum is taken within one range;
// otherwise a single office row would push station numbers past 100000000. The table is read
// through a callback handed to DrawReseededID, and reread false hands over none.
std::int32_t NewTTNID(TIBDatabase& db, TIBTransaction& tr, bool officeMode, bool reread) {
  const std::string sql = officeMode ? "SELECT MAX(TTN_ID) FROM TTN WHERE TTN_ID >= 100000000"
                                     : "SELECT MAX(TTN_ID) FROM TTN WHERE TTN_ID < 100000000";
  auto currentMax = [&]() -> std::int64_t {
    TIBDataSet ds;
    ds.SetDatabase(&db);
    ds.SetTransaction(&tr);
    ds.SetSQL(sql);
    tr.EnsureStarted();
    ds.Open();
    // MAX over no rows gives one row holding NULL, which counts as 0 here.
    std::int64_t max = ds.Eof() || ds.Fields(0).IsNull() ? 0 : ds.Fields(0).AsLargeInt();
    ds.Close();
    // With no office rows yet the maximum is lifted to the base 100000000, so that numbering
    // continues at 100000001 and not at 1.
    if (officeMode && max == 0) max = kOfficeTTNBase;
    return max;
  };
  const std::int32_t n = DrawReseededID(GenIdKey(CounterPath(db.DatabaseName), "TTN", "TTN_ID"),
                                        reread ? std::function<std::int64_t()>(currentMax) : nullptr,
                                        officeMode ? kOfficeTTNBase + 1 : 1);
  // 99999999 is the last station number; the next one would fall into the office range and be
  // taken for an office waybill by the queries that tell the two apart by TTN_ID.
  if (!officeMode && n >= kOfficeTTNBase) throw Exception("Исчерпан диапазон номеров ТТН станции"_cp);
  return n;
}

std::int32_t NewTTNID(TIBDatabase& db, TIBTransaction& tr) { return NewTTNID(db, tr, IsOfficeMode); }

// The missing transaction is reported here because the next line dereferences the pointer.
std::int32_t NewTTNID(TIBDatabase& db) {
  if (!db.DefaultTransaction()) throw EDatabaseError("NewTTNID: нет транзакции по умолчанию"_cp);
  return NewTTNID(db, *db.DefaultTransaction());
}

bool HasTTNDetailTable(TIBDatabase& db, TIBTransaction& tr) {
  TIBDataSet ds;
  ds.SetDatabase(&db);
  ds.SetTransaction(&tr);
  ds.SetSQL("SELECT * FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TTNDETAIL'");
  tr.EnsureStarted();
  ds.Open();
  const bool has = !ds.Eof();
  ds.Close();
  return has;
}

// Loads the live office waybills into memory, then replaces or removes the query file. The file is
// touched only after the query has succeeded, so a database error leaves the previous one in
// place.
void AddRepDataToQueryFile(const std::string& dataDir, const std::string& queryFile) {
  try {
    TDbPtr db = Connect(DataBaseFile(dataDir));
    TXmlPacket packet;
    {
      TIBDataSet ds;
      ds.SetDatabase(db.get());
      ds.SetTransaction(db->DefaultTransaction());
      // A NULL in ISDELETE counts as live. Rows flagged by ProcessTTNTable drop out here, which is
      // how a waybill taken over by a station leaves the next file.
      ds.SetSQL("SELECT * FROM TTN WHERE TTN_ID >= 100000000 AND COALESCE(ISDELETE, 0)=0 ORDER BY TTN_ID");
      ds.Open();
      packet = DataSetToXmlPacket(ds);
      ds.Close();
    }
    const std::string target = MapPath(queryFile);
    if (packet.Rows.empty()) {
      // No live office waybill: the old file goes, no new one is written.
      std::error_code ec;
      if (std::filesystem::exists(target, ec) && !std::filesystem::remove(target, ec))
        throw EInOutError(Format("Удаление файла \"%s\": %s"_cp, {queryFile, ec.message()}));
    } else {
      try {
        WriteQueryFile(target, WriteXmlPacket(packet));
      } catch (const Exception& e) {
        WrapException(e, "procedure TVCLZip.Zip")->Raise();
      }
    }
  } catch (const Exception& e) {
    WrapException(e, "procedure AddRepDataToQueryFile")->Raise();
  } catch (const std::exception& e) {
    WrapException(e, "procedure AddRepDataToQueryFile")->Raise();
  }
}

// Reads and parses the file before connecting, picks the rows worth importing, then inserts them
// one by one under a savepoint within a single transaction. Importing the same file again adds
// nothing for waybills already present, since they are recognised by OFCTTNID.
void ProcessQueryFile(const std::string& queryFile, const std::string& stationDb) {
  try {
    const std::string file = MapPath(queryFile);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    std::string skipped;
    const TXmlPacket packet = ReadXmlPacket(ReadQueryFile(file, &skipped));
    if (!skipped.empty()) Log("ProcessQueryFile: пропущены файлы архива: "_cp + skipped, 1);
    const int ofcField = packet.FieldIndex("OFCTTNID");
    // OFCTTNID is what recognises a waybill imported earlier; without it a repeated import would
    // insert everything again.
    if (ofcField < 0) throw EWaybillPacketError("Пакет ttn.ttnxml: нет поля OFCTTNID"_cp);

    TDbPtr db = Connect(MapPath(stationDb));
    // Declared after db, so it is destroyed first, while the connection still exists.
    TIBTransaction tr;
    WriteTransaction(tr, *db);
    tr.StartTransaction();

    // Office numbers of the packet: integers only, each once.
    std::vector<std::int32_t> rowNumber(packet.Rows.size(), 0);
    // Both vectors run parallel to packet.Rows; rowNumber[r] has a meaning only where take[r] is
    // true, as its initial 0 is no marker.
    std::vector<bool> take(packet.Rows.size(), false);
    std::vector<std::int32_t> numbers;
    std::set<std::int32_t> seen;
    for (std::size_t r = 0; r < packet.Rows.size(); ++r) {
      const TDbValue& v = packet.Rows[r][static_cast<std::size_t>(ofcField)];
      std::int32_t n = 0;
      if (!OfficeNumber(v, n)) {
        Log(Format("ProcessQueryFile: пропущена запись TTN %d: неверный OFCTTNID (%s)"_cp,
                   {static_cast<int>(r + 1), v.IsNull() ? std::string("NULL") : v.DebugText()}), 2);
        continue;
      }
      // The first row with a number wins: if 100000005 comes twice, the second row is logged and
      // left out.
      if (!seen.insert(n).second) {
        Log(Format("ProcessQueryFile: повтор OFCTTNID %d пропущен"_cp, {n}), 2);
        continue;
      }
      rowNumber[r] = n;
      take[r] = true;
      numbers.push_back(n);
    }
    const std::set<std::int32_t> existing = ExistingOfficeNumbers(*db, tr, numbers);

    std::vector<std::string> columns;
    // The station's table decides the columns. Packet fields it lacks are dropped, and its columns
    // missing from the packet stay out of the INSERT, so the database applies their defaults.
    for (const std::string& c : ColumnNames(*db, tr, "SELECT FIRST 1 *  FROM TTN"))
      if (packet.FieldIndex(c) >= 0 || c == "TTN_ID") columns.push_back(c);  // the new number always goes in
    TIBDataSet insert;
    insert.SetDatabase(db.get());
    insert.SetTransaction(&tr);
    insert.SetSQL(InsertStatement("TTN", columns));

    const bool withDetail = HasTTNDetailTable(*db, tr);
    std::vector<std::string> detailColumns;
    TIBDataSet detail;
    if (withDetail) {
      detailColumns = ColumnNames(*db, tr, "SELECT FIRST 1 * FROM TTNDETAIL");
      detail.SetDatabase(db.get());
      detail.SetTransaction(&tr);
      detail.SetSQL(InsertStatement("TTNDETAIL", detailColumns));
    }
    TIBDataSet savepoint, release, undo;
    // The savepoint statements run on the same transaction as the inserts and are set once, then
    // reused for the rows.
    for (auto [ds, sql] : {std::pair{&savepoint, "SAVEPOINT TTN_ROW"}, std::pair{&release, "RELEASE SAVEPOINT TTN_ROW"},
                           std::pair{&undo, "ROLLBACK TO SAVEPOINT TTN_ROW"}}) {
      ds->SetDatabase(db.get());
      ds->SetTransaction(&tr);
      ds->SetSQL(sql);
    }

    std::vector<std::int32_t> failed;
    // The first draw reads the table's maximum and later ones rely on the counter, which spares a
    // table walk per row. The flag clears only after an insert succeeded at the first attempt.
    bool firstDraw = true;
    for (std::size_t r = 0; r < packet.Rows.size(); ++r) {
      if (!take[r] || existing.count(rowNumber[r])) continue;
      const auto& row = packet.Rows[r];
      std::int32_t newNumber = 0;
      Exec(savepoint);
      try {
        auto insertWaybill = [&](bool reread) {
          // Station mode is passed outright, whatever IsOfficeMode says, because imported waybills
          // get station numbers.
          newNumber = NewTTNID(*db, tr, false, reread);
          if (newNumber < 1) throw Exception("TTN: LastID НЕ СГЕНЕРИРОВАН!"_cp);
          for (const std::string& c : columns) {
            // The packet's own TTN_ID is replaced by the new number, and OFCTTNID goes in as the
            // checked integer even if it came as text. FieldIndex cannot be -1 in the last branch,
            // since other columns were taken only when the packet has them.
            insert.ParamByName(c).SetValue(c == "TTN_ID"     ? TDbValue(newNumber)
                                           : c == "OFCTTNID" ? TDbValue(rowNumber[r])
                                                             : row[static_cast<std::size_t>(packet.FieldIndex(c))]);
          }
          Exec(insert);
        };
        try {
          insertWaybill(firstDraw);
          firstDraw = false;
        } catch (const std::exception& e) {
          // A number another program took meanwhile: read the table, draw
          // again, once.
          if (!IsDuplicateKey(e)) throw;
          // A second failure of whatever kind goes to the row's handler, which undoes the row and
          // lists its office number.
          insertWaybill(true);
        }
        if (withDetail) {
          for (const std::string& c : detailColumns) {
            TDbValue v;
            if (c == "ID") v = TDbValue(1);
            else if (c == "TTN_ID") v = TDbValue(newNumber);
            else if (c == "PRINTTTN1" || c == "PRINTTTN2" || c == "PRINTSF" || c == "PRINTTN") v = TDbValue(1);
            else {
              // The one detail line comes from packet fields ending in 1: a detail column X is
              // filled from X1, but INDEXSALE from the field of the same name. A column with no
              // such field keeps the empty value.
              const int f = packet.FieldIndex(c == "INDEXSALE" ? c : c + "1");
              if (f >= 0) v = row[static_cast<std::size_t>(f)];
            }
            detail.ParamByName(c).SetValue(v);
          }
          Exec(detail);
        }
        Exec(release);
      } catch (const std::exception& e) {
        // Takes back the waybill together with its detail line. The savepoint itself survives the
        // rollback, and the next row's SAVEPOINT of the same name replaces it.
        Exec(undo);
        Log(Format("Ошибка добавления записи TTN (ID=%d): %s"_cp, {newNumber, std::string(e.what())}), 2);
        failed.push_back(rowNumber[r]);
      }
    }
    // The commit comes before the error below, so a caller that catches the exception must expect
    // the good rows to be in the table.
    if (tr.InTransaction()) tr.Commit();
    if (!failed.empty()) {
      std::string list;
      for (std::int32_t n : failed) list += (list.empty() ? "" : ", ") + std::to_string(n);
      throw Exception("Не добавлены записи TTN с OFCTTNID: "_cp + list);
    }
  } catch (const Exception& e) {
    WrapException(e, "procedure ProcessQueryFile")->Raise();
  } catch (const std::exception& e) {
    WrapException(e, "procedure ProcessQueryFile")->Raise();
  }
}

// Works on the office database, where a station's copy has a TTN_ID below 100000000 and the office
// number in OFCTTNID. With a row 512 carrying OFCTTNID 100000007, office row 100000007 gets
// ISDELETE 1. Rows already flagged are excluded, so a repeated run changes nothing more.
void ProcessTTNTable(const std::string& dataDir) {
  try {
    TDbPtr db = Connect(DataBaseFile(dataDir));
    TIBTransaction tr;
    WriteTransaction(tr, *db);
    TIBDataSet ds;
    ds.SetDatabase(db.get());
    ds.SetTransaction(&tr);
    ds.SetSQL(
        "UPDATE TTN t1\r\n"
        "SET t1.ISDELETE = 1\r\n"
        "WHERE (t1.TTN_ID>=100000000) AND (COALESCE(t1.ISDELETE, 0)=0) AND\r\n"
        "  EXISTS (SELECT t2.OFCTTNID FROM TTN t2 WHERE\r\n"
        "          t2.OFCTTNID = t1.TTN_ID AND t2.TTN_ID<100000000)");
    tr.StartTransaction();
    ds.ExecSQL();
    tr.Commit();
  } catch (const Exception& e) {
    WrapException(e, "procedure ProcessTTNTable")->Raise();
  } catch (const std::exception& e) {
    WrapException(e, "procedure ProcessTTNTable")->Raise();
  }
}

}  // namespace koru
