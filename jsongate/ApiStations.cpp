// Station-side reference requests: the stations (type 1), the shifts of each
// station database (type 4) and its counterparties (type 10).
#include <charconv>
#include <filesystem>
#include <memory>

#include "Library/SafeIniFiles.h"
#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

void CheckType(const TAPI& api, int jtype, const char* name) {
  if (api.JType() != jtype) throw EJsonAPIError(std::string(name) + ": Неправильный вызов функции"_cp, 500);
}

std::unique_ptr<TIBDataSet> OpenQuery(TIBDatabase* db, const std::string& sql,
                                      const std::function<void(TIBDataSet&)>& bind) {
  auto q = std::make_unique<TIBDataSet>();
  q->SetDatabase(db);
  q->SetTransaction(db->DefaultTransaction());
  q->SetSQL(sql);
  if (bind) bind(*q);
  q->Open();
  return q;
}

// The rows a station reader may still write: one more than the limit leaves,
// so that a station passing the limit is seen before any row is written.
int RowsLeft(const TAPI& api) { return std::max(0, api.DataLimit() + 1 - api.DataCount()); }

void CheckStationLimit(const TAPI& api, int rows) {
  std::int64_t total = static_cast<std::int64_t>(rows) + api.DataCount();
  if (total > api.DataLimit())
    throw EJsonAPIError(
        Format("За указанный период более %d записей. Такое количество (%d) невозможно передать в одном запросе"_cp,
               {api.DataLimit(), total}),
        416);
}

bool Connected(const TAPI& api) { return api.DB() && api.DB()->Connected(); }

void WriteDateField(TAPI& api, std::string_view name, TJsonWriter& row, TField& f) {
  if (!f.IsNull()) api.WriteStrField(name, row, api.DateTimeToJson(f.AsDateTime()));
}

// --- type 4 ---------------------------------------------------------------------------

void GetShift(TAPI& api, const TAPI::DeptReader&) {
  TElapsedTimer timer;
  TJsonWriter* info = api.NewQueryInfo(timer);
  if (!Connected(api)) {
    api.Log("GetShift: ОШИБКА!!! Отсутствует соединение с БД!"_cp);
  } else {
    std::string period;
    const bool withPeriod = api.FBDateTime > 0 && api.FEDateTime > 0;
    if (withPeriod) {
      switch (api.FFilterType) {
        case 0: period = " AND (ENDTIME >= :BegDate AND BEGTIME <= :EndDate)"; break;
        case 1:
          period = " AND ((BEGTIME BETWEEN :BegDate AND :EndDate) AND (ENDTIME BETWEEN :BegDate AND :EndDate))";
          break;
        case 2: period = " AND (BEGTIME BETWEEN :BegDate AND :EndDate)"; break;
        default:
          throw EJsonAPIError(
              Format("Параметр FilterType с таким значением (%d) не поддерживается!"_cp, {api.FFilterType}), 406);
      }
    }
    api.FSQL = "SELECT FIRST :Limit SMNUM, BEGTIME, ENDTIME, \"OPERATOR\", OPERATOR2, OPERATOR3, OPERATOR4, "
               "INDEXSALE_BEG, INDEXSALE_END\r\nFROM SMLOG WHERE (SMNUM > 0)\r\n" +
               period + (api.FSmNumFilter.empty() ? std::string() : " AND " + api.FSmNumFilter) +
               "\r\nORDER BY SMNUM";
    auto q = OpenQuery(api.DB(), api.FSQL, [&](TIBDataSet& ds) {
      ds.ParamByName("Limit").SetAsInteger(RowsLeft(api));
      if (!withPeriod) return;
      double b = api.FBDateTime, e = api.FEDateTime;
      if (api.FFilterType == 2) {
        b = DateOf(b);
        e = DateOf(e) + 1 - 1.0 / 86400000;
      }
      ds.ParamByName("BegDate").SetAsDateTime(b);
      ds.ParamByName("EndDate").SetAsDateTime(e);
    });
    q->FetchAll();
    int rows = q->RecordCount();
    api.AddQueryInfo(info, rows, api.GetMOVRADBFile(), timer);
    CheckStationLimit(api, rows);
    TField& num = q->FieldByName("SMNUM");
    TField& beg = q->FieldByName("BEGTIME");
    TField& end = q->FieldByName("ENDTIME");
    TField* ops[4] = {&q->FieldByName("OPERATOR"), &q->FieldByName("OPERATOR2"), &q->FieldByName("OPERATOR3"),
                      &q->FieldByName("OPERATOR4")};
    static const char* const kOpNames[4] = {"Operator", "Operator2", "Operator3", "Operator4"};
    for (q->First(); !q->Eof(); q->Next()) {
      TJsonWriter& row = api.BeginRow();
      api.WriteIntField("Num", row, num.AsInteger());
      WriteDateField(api, "BegTime", row, beg);
      WriteDateField(api, "EndTime", row, end);
      for (int i = 0; i < 4; ++i) api.WriteStrField(kOpNames[i], row, ops[i]->AsString());
      api.EndRow();
      api.AddDataCount();
    }
  }
  if (info) info->Str("ResponceTime", timer.ElapsedText(false));
}

// --- type 10 --------------------------------------------------------------------------

void GetContragent(TAPI& api, const TAPI::DeptReader&) {
  TElapsedTimer timer;
  TJsonWriter* info = api.NewQueryInfo(timer);
  if (!Connected(api)) {
    api.Log("GetContragent: ОШИБКА!!! Отсутствует соединение с БД!"_cp);
  } else {
    api.FSQL = "SELECT FIRST :Limit * FROM CONTRAGENT\r\n" +
               (api.FIDFilter.empty() ? std::string() : "WHERE " + api.FIDFilter);
    auto q = OpenQuery(api.DB(), api.FSQL,
                       [&](TIBDataSet& ds) { ds.ParamByName("Limit").SetAsInteger(RowsLeft(api)); });
    q->FetchAll();
    int rows = q->RecordCount();
    api.AddQueryInfo(info, rows, api.GetMOVRADBFile(), timer);
    CheckStationLimit(api, rows);
    TField& id = q->FieldByName("CONTR_ID");
    TField& name = q->FieldByName("NAME");
    TField& full = q->FieldByName("FULLNAME");
    TField& inn = q->FieldByName("INN");
    TField& addr = q->FieldByName("ADDRESS");
    TField& phone = q->FieldByName("PHONE");
    TField& email = q->FieldByName("EMAIL");
    TField& del = q->FieldByName("ISDELETE");
    for (q->First(); !q->Eof(); q->Next()) {
      TJsonWriter& row = api.BeginRow();
      api.WriteIntField("Id", row, id.AsInteger());
      api.WriteStrField("Name", row, name.AsString());
      api.WriteStrField("FullName", row, full.AsString());
      api.WriteStrField("INN", row, inn.AsString());
      api.WriteStrField("Address", row, addr.AsString());
      api.WriteStrField("Phone", row, phone.AsString());
      api.WriteStrField("Email", row, email.AsString());
      api.WriteBoolField("Deleted", row, !del.IsNull() && del.AsInteger() == 1);
      api.EndRow();
      api.AddDataCount();
    }
  }
  if (info) info->Str("ResponceTime", timer.ElapsedText(false));
}

// A station code is a number; a code that is not one goes out as its text.
void WriteCodeField(TAPI& api, TJsonWriter& row, TField& f) {
  if (f.IsNull()) return;
  std::string text = Trim(f.AsString());
  int value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && p == text.data() + text.size() && !text.empty())
    api.WriteIntField("Code", row, value);
  else
    api.WriteStrField("Code", row, text);
}

// The office table's station-code column as the CODE filter compares it.
// Station codes are numbers: an integer column is compared as it is. An
// office database that keeps the codes in a text column is compared by the
// number each code spells, so that a code which is no number (or too long
// for one) never matches instead of failing the whole query with a
// conversion error.
std::string OfficeCodeExpr(TIBDatabase* db) {
  auto q = OpenQuery(db,
                     "SELECT f.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f "
                     "ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                     "WHERE rf.RDB$RELATION_NAME = 'OFFICE' AND rf.RDB$FIELD_NAME = 'MOVRACODE'",
                     nullptr);
  // 14 CHAR, 37 VARCHAR, 40 CSTRING.
  const int type = q->Eof() ? 0 : q->Fields(0).AsInteger();
  if (type != 14 && type != 37 && type != 40) return "o.MOVRACODE";
  return "CASE WHEN TRIM(o.MOVRACODE) SIMILAR TO '\\-?[0-9]{1,18}' ESCAPE '\\' "
         "THEN CAST(TRIM(o.MOVRACODE) AS BIGINT) END";
}

}  // namespace

// --- type 1 ---------------------------------------------------------------------------

void GetMOVRAList(TAPI& api) {
  CheckType(api, 1, "GetMOVRAList");
  switch (api.AppMode()) {
    case kModeOffice: {
      std::string numFilter = api.MakeListFilter("NUM", "o.MOVRANUMBER", nullptr);
      std::string codeFilter = api.MakeListFilter("CODE", "o.MOVRACODE", nullptr);
      const TAPI::TOfficeDBHandle office = api.BorrowOfficeDB();
      if (!office) throw EJsonAPIError("GetMOVRAList: нет подключения к БД офиса"_cp);
      if (!codeFilter.empty()) codeFilter = api.MakeListFilter("CODE", OfficeCodeExpr(office.get()), nullptr);
      std::string sql =
          "SELECT  o.MOVRANUMBER, o.MOVRANAME, o.MOVRAPHONE, o.MOVRACODE, o.MOVRAADDRESS, o.MOVRAIP, o.IPPORT, "
          "o.MOVRAPOVERSION, o.LASTGETDATA, o.LASTGETSMENA, o.GPSLONG, o.GPSLAT \r\nFROM OFFICE o \r\n"
          "WHERE o.ISDELETE = 0 AND USEFORREPORTS = 1" +
          (numFilter.empty() ? std::string() : " AND " + numFilter) + "\r\n" +
          (codeFilter.empty() ? std::string() : " AND " + codeFilter) + "\r\nORDER BY o.MOVRANUMBER";
      TElapsedTimer timer;
      if (api.Debug()) timer.Start();
      auto q = OpenQuery(office.get(), sql, nullptr);
      if (api.Debug()) {
        q->FetchAll();
        api.SetStr("QueryTime", timer.ElapsedText(false));
      }
      api.StartData();
      TField& num = q->FieldByName("MOVRANUMBER");
      TField& name = q->FieldByName("MOVRANAME");
      TField& code = q->FieldByName("MOVRACODE");
      TField& phone = q->FieldByName("MOVRAPHONE");
      TField& addr = q->FieldByName("MOVRAADDRESS");
      TField& ver = q->FieldByName("MOVRAPOVERSION");
      TField& last = q->FieldByName("LASTGETDATA");
      TField& lastSm = q->FieldByName("LASTGETSMENA");
      TField& lon = q->FieldByName("GPSLONG");
      TField& lat = q->FieldByName("GPSLAT");
      int count = 0;
      for (; !q->Eof(); q->Next()) {
        TJsonWriter& row = api.BeginRow();
        api.WriteIntField("Number", row, num.AsInteger());
        api.WriteStrField("Name", row, name.AsString());
        WriteCodeField(api, row, code);
        api.WriteStrField("Phone", row, phone.AsString());
        api.WriteStrField("Address", row, addr.AsString());
        if (!ver.IsNull()) api.WriteStrField("Version", row, ver.AsString());
        if (!last.IsNull()) api.WriteStrField("LastDate", row, api.DateTimeToJson(last.AsDateTime()));
        if (!lastSm.IsNull()) api.WriteIntField("LastSm", row, lastSm.AsInteger());
        if (!lon.IsNull()) api.WriteFloatField("Longitude", row, lon.AsFloat());
        if (!lat.IsNull()) api.WriteFloatField("Latitude", row, lat.AsFloat());
        api.EndRow();
        ++count;
      }
      api.AddDataCount(count);
      break;
    }
    case kModeServer: {
      const std::string file = "C:\\KORU\\INI\\CNF.SET";
      if (!std::filesystem::exists(MapPath(file))) throw EJsonAPIError("Ошибка обработки файла настроек сервера"_cp, 200);
      TSafeIniFile ini(MapPath(file));
      api.StartData();
      TJsonWriter& row = api.BeginRow();
      api.WriteStrField("Name", row, ini.ReadString("Port", "Name", "МОВРА"_cp));
      api.WriteStrField("Address", row, ini.ReadString("Organization", "Address", ""));
      api.EndRow();
      api.AddDataCount();
      break;
    }
    default: throw EJsonAPIError(Format("Некорректный режим работы: %d"_cp, {api.AppMode()}), 406);
  }
}

void GetSmList(TAPI& api) {
  CheckType(api, 4, "GetSmList");
  api.FSmNumFilter = api.MakeListFilter("NUM", "SMNUM", nullptr);
  api.ProcessAll(GetShift, nullptr);
}

void GetContragentList(TAPI& api) {
  CheckType(api, 10, "GetContragentList");
  api.FIDFilter = api.MakeListFilter("ID", "CONTR_ID", nullptr);
  api.ProcessAll(GetContragent, nullptr);
}

}  // namespace koru
