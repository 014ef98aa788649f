// Providers over a shared station database connection.
#include "ReportsSRC/Sheetmill/dataserver/DataProviders.h"

#include <exception>

#include "Library/Basekit.h"
#include "ReportsSRC/Sheetmill/dataserver/ProviderUpdates.h"
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/StatementWatch.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Serves reads and writes of the providers over one shared connection, one request at a time under
// the session lock. Reads go from GetRecords to Fetch in RTran; writes go from ApplyUpdates to
// WriteRecord in WTran, and a whole delta is committed or rolled back together. The connection
// opens at the first request and stays open until Close. Both paths run under a statement watch,
// whose time limit replaces whatever error the interrupted statement gave.
const char* const kPlaceholders[] = {"#INDEXSALE#", "#ID2CNT#",  "#GPJOIN#",  "#CONTRJOIN#",
                                     "#TTNDETJOIN#", "#WHERETTN#", "#CHECKED#", "#PLOTNOMER#"};

// Swallows rollback errors, since it runs while another error is being handled or the session is
// closing.
void EndQuietly(TIBTransaction& tr) {
  try {
    if (tr.InTransaction()) tr.Rollback();
  } catch (...) {
  }
}

}  // namespace

bool HasStatementPlaceholder(const std::string& sql) {
  for (const char* p : kPlaceholders)
    if (sql.find(p) != std::string::npos) return true;
  return false;
}

TProviderSession::TProviderSession(std::string databaseName, std::string password) {
  IBDB.SetName("IBDB");
  IBDB.DatabaseName = std::move(databaseName);
  IBDB.Params.SetValue("user_name", "SYSDBA");
  IBDB.Params.SetValue("password", password);
  IBDB.Params.SetValue("lc_ctype", "WIN1251");
  IBDB.LoginPrompt = false;
  RTran.SetName("RTran");
  RTran.SetDefaultDatabase(&IBDB);
  // "read" makes this transaction read-only, so a statement sent through a fetch cannot change
  // data in it; WTran lacks the word because it carries the updates.
  RTran.Params = {"read_committed", "rec_version", "nowait", "read"};
  WTran.SetName("WTran");
  WTran.SetDefaultDatabase(&IBDB);
  WTran.Params = {"read_committed", "rec_version", "nowait"};
  IBDB.SetDefaultTransaction(&RTran);
}

TProviderSession::~TProviderSession() {
  try {
    Close();
  } catch (...) {
  }
}

// Takes no lock itself; GetRecords and ApplyUpdates call it with the session lock held.
void TProviderSession::Connect() {
  if (!IBDB.Connected()) FBConnectDB(&IBDB);
}

void TProviderSession::Close() {
  auto lock = Lock();
  if (!IBDB.Connected()) return;
  // Open transactions are ended before the disconnect, so unfinished changes are rolled back.
  EndQuietly(RTran);
  EndQuietly(WTran);
  FBDisconnectDB(&IBDB);
}

TDataPacket FetchPacket(TIBDataSet& ds) { return DataSetToPacket(ds, kProviderMaxRows, kProviderMaxBytes); }

TSessionProvider::TSessionProvider(TProviderSession& session, TProviderSpec spec)
    : TProvider(spec.Name), session_(session), spec_(std::move(spec)) {}

TDataPacket TSessionProvider::GetRecords(bool hasCommandText, const std::string& commandText) {
  auto lock = session_.Lock();
  if (hasCommandText && !spec_.AllowCommandText)
    throw EProviderError(Format("Провайдер %s не принимает текст запроса"_cp, {Name()}));
  session_.Connect();
  // Whatever the fetch runs has the time limit of a caller's query.
  const int seconds = CallerQueryTimeLimit();
  TStatementWatch watch(&session_.IBDB, seconds);
  try {
    TDataPacket p = Fetch(hasCommandText, commandText);
    // Stop also tells whether the limit struck, so it is asked after a normal return as well: a
    // fetch that ran over time is refused even if it yielded a packet.
    if (watch.Stop()) RaiseTimeLimit(seconds);
    return p;
  } catch (const std::exception&) {
    if (watch.Stop()) RaiseTimeLimit(seconds);
    throw;
  }
}

// The source is chosen in a fixed order: a data function first, then the caller's text, then the
// provider's own statement. Only the caller's text goes through CheckReadingStatement.
TDataPacket TSessionProvider::Fetch(bool hasCommandText, const std::string& commandText) {
  if (spec_.BeforeGetRecords) spec_.BeforeGetRecords(session_);
  if (spec_.GetData) return spec_.GetData(session_);
  std::string sql;
  if (hasCommandText) {
    sql = CheckReadingStatement(commandText);
  } else if (spec_.Statement) {
    sql = spec_.Statement(session_);
  }
  if (sql.empty()) throw EProviderError(Format("Провайдер %s: не задан текст запроса"_cp, {Name()}));
  // Catches a template that was not filled completely, for example one still holding #INDEXSALE#,
  // before it reaches the server as a puzzling syntax error.
  if (HasStatementPlaceholder(sql))
    throw EProviderError(Format("Провайдер %s: в тексте запроса остался незаполненный шаблон"_cp, {Name()}));
  TIBDataSet ds;
  ds.SetName(Name());
  ds.SetDatabase(&session_.IBDB);
  ds.SetTransaction(&session_.RTran);
  ds.ParamCheck = false;  // a command text is run as it is, with no parameters
  ds.UniDirectional = true;  // the packet keeps the rows; the dataset needs only the current one
  try {
    ds.SetSQL(sql);
    ds.Open();
    TDataPacket p = FetchPacket(ds);
    ds.Close();
    // The rows are already in the packet, so the transaction can end here and does not stay open
    // between requests.
    session_.RTran.Commit();
    return p;
  } catch (...) {
    EndQuietly(session_.RTran);
    throw;
  }
}

// Needs spec_.Updates to be set, which ApplyUpdates checks first. It never commits; an error
// thrown here, including the one for Refuse, makes ApplyUpdates roll back the whole delta.
void TSessionProvider::WriteRecord(const TDeltaRecord& rec, const TTableColumns& columns) {
  const TProviderTable& t = *spec_.Updates;
  TIBDatabase& db = session_.IBDB;
  TIBTransaction& tr = session_.WTran;
  switch (rec.Kind) {
    case TUpdateKind::ukModify: ApplyProviderUpdate(db, tr, false, t.Table, t.Keys, rec, {}, &columns); break;
    case TUpdateKind::ukInsert: ApplyProviderInsert(db, tr, false, t.Table, rec, &columns); break;
    case TUpdateKind::ukDelete:
      switch (t.Delete) {
        case TDeleteRule::Hard: ApplyProviderDelete(db, tr, false, t.Table, t.Keys, rec, false, &columns); break;
        case TDeleteRule::Soft: ApplyProviderDelete(db, tr, false, t.Table, t.Keys, rec, true, &columns); break;
        case TDeleteRule::Waybill: ApplyWaybillDelete(db, tr, false, rec); break;
        case TDeleteRule::Values: ApplyValuesDelete(db, tr, false, t.Table, t.Keys, rec, &columns); break;
        case TDeleteRule::Ignore: break;  // nothing is written; the record counts as applied
        case TDeleteRule::Refuse:
          throw EProviderError(Format("Провайдер %s не удаляет записи"_cp, {Name()}));
      }
      break;
  }
}

TApplyResult TSessionProvider::ApplyUpdates(const std::vector<TDeltaRecord>& delta) {
  // This refusal and a failed connect are raised to the caller; errors from the later steps come
  // back in result.Errors.
  if (!spec_.Updates) throw EProviderError(Format("Провайдер %s не принимает изменений"_cp, {Name()}));
  auto lock = session_.Lock();
  session_.Connect();
  TIBTransaction& tr = session_.WTran;
  TApplyResult result;
  // Declared outside the try so the handler can tell which record failed. If the second of three
  // fails, i is 1; if the commit fails, i is 3, one past the last record; if reading the columns
  // fails, i is 0.
  std::size_t i = 0;
  const int seconds = CallerQueryTimeLimit();
  TStatementWatch watch(&session_.IBDB, seconds);
  try {
    tr.EnsureStarted();
    const TTableColumns columns = TTableColumns::Read(session_.IBDB, tr, spec_.Updates->Table);
    for (; i < delta.size(); ++i) WriteRecord(delta[i], columns);
    tr.Commit();
    result.Applied = static_cast<int>(delta.size());
  } catch (const std::exception& e) {
    // All or nothing: the client keeps its change log and may try again.
    EndQuietly(tr);
    std::string text = e.what();
    if (watch.Stop()) {
      try {
        // RaiseTimeLimit is called only for its message, which is caught at once and returned like
        // any other error text.
        RaiseTimeLimit(seconds);
      } catch (const std::exception& limit) {
        text = limit.what();
      }
    }
    result.Errors.push_back({static_cast<int>(i), text});
  }
  return result;
}

}  // namespace koru
