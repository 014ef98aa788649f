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

// Runs bind after the SQL is set, when the parameters exist, and before Open, which needs their
// values; bind may be empty. The caller owns the query and must keep db alive as long as it.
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

// --- type 4 ---------------------------------------------------------------------------

const std::vector<TColumn> kShift = {
    {"SMNUM", "Num", TColumnKind::Int},           {"BEGTIME", "BegTime", TColumnKind::Date},
    {"ENDTIME", "EndTime", TColumnKind::Date},    {"OPERATOR", "Operator", TColumnKind::Str},
    {"OPERATOR2", "Operator2", TColumnKind::Str}, {"OPERATOR3", "Operator3", TColumnKind::Str},
    {"OPERATOR4", "Operator4", TColumnKind::Str},
};

// Both ends are required; a period with one end is ignored. ShiftSql and BindShiftPeriod share
// this test so that the parameters in the text and the values bound always match.
bool WithPeriod(const TAPI& api) { return api.FBDateTime > 0 && api.FEDateTime > 0; }

std::string ShiftSql(TAPI& api) {
  std::string period;
  if (WithPeriod(api)) {
    switch (api.FFilterType) {
      // Type 0 takes shifts that overlap the period, 1 those lying wholly inside, 2 those that
      // begin in it. A shift from 08:00 to 20:00 against 12:00 to 13:00 the same day passes 0,
      // fails 1, and passes 2 because BindShiftPeriod widens that type to whole days. A null
      // ENDTIME satisfies neither 0 nor 1.
      case 0: period = " AND (ENDTIME >= :BegDate AND BEGTIME <= :EndDate)"; break;
      case 1:
        period = " AND ((BEGTIME BETWEEN :BegDate AND :EndDate) AND (ENDTIME BETWEEN :BegDate AND :EndDate))";
        break;
      case 2: period = " AND (BEGTIME BETWEEN :BegDate AND :EndDate)"; break;
      default:
        // Reached only when a period is given; without one the filter type is not looked at.
        throw EJsonAPIError(
            Format("Параметр FilterType с таким значением (%d) не поддерживается!"_cp, {api.FFilterType}), 406);
    }
  }
  // The constant SMNUM condition lets both optional parts start with AND.
  return "SELECT FIRST :Limit SMNUM, BEGTIME, ENDTIME, \"OPERATOR\", OPERATOR2, OPERATOR3, OPERATOR4, "
         "INDEXSALE_BEG, INDEXSALE_END\r\nFROM SMLOG WHERE (SMNUM > 0)\r\n" +
         period + (api.FSmNumFilter.empty() ? std::string() : " AND " + api.FSmNumFilter) + "\r\nORDER BY SMNUM";
}

void BindShiftPeriod(TAPI& api, TIBDataSet& ds) {
  if (!WithPeriod(api)) return;
  double b = api.FBDateTime, e = api.FEDateTime;
  // Whole days for type 2: from the 5th 10:00 to the 6th 09:00 becomes the 5th 00:00 to the 6th
  // 23:59:59.999. The subtracted fraction is one millisecond of a day, since BETWEEN includes its
  // upper end.
  if (api.FFilterType == 2) {
    b = DateOf(b);
    e = DateOf(e) + 1 - 1.0 / 86400000;
  }
  ds.ParamByName("BegDate").SetAsDateTime(b);
  ds.ParamByName("EndDate").SetAsDateTime(e);
}

// --- type 10 --------------------------------------------------------------------------

const std::vector<TColumn> kContragent = {
    {"CONTR_ID", "Id", TColumnKind::Int},        {"NAME", "Name", TColumnKind::Str},
    {"FULLNAME", "FullName", TColumnKind::Str},  {"INN", "INN", TColumnKind::Str},
    {"ADDRESS", "Address", TColumnKind::Str},    {"PHONE", "Phone", TColumnKind::Str},
    {"EMAIL", "Email", TColumnKind::Str},        {"ISDELETE", "Deleted", TColumnKind::Bool},
};

// FIDFilter must be set before the station walk begins, as the text is built from it.
std::string ContragentSql(TAPI& api) {
  return "SELECT FIRST :Limit * FROM CONTRAGENT\r\n" +
         (api.FIDFilter.empty() ? std::string() : "WHERE " + api.FIDFilter);
}

// The office table's station-code column as the CODE filter compares it.
// Station codes are numbers: an integer column is compared as it is. An
// office database that keeps the codes in a text column is compared by the
// number each code spells, so that a code which is no number (or too long
// for one) never matches instead of failing the whole query with a
// conversion error.
std::string OfficeCodeExpr(TIBDatabase* db) {
  // Reads the declared type from Firebird's system tables, where unquoted names are stored in
  // upper case.
  auto q = OpenQuery(db,
                     "SELECT f.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f "
                     "ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                     "WHERE rf.RDB$RELATION_NAME = 'OFFICE' AND rf.RDB$FIELD_NAME = 'MOVRACODE'",
                     nullptr);
  // 14 CHAR, 37 VARCHAR, 40 CSTRING.
  const int type = q->Eof() ? 0 : q->Fields(0).AsInteger();
  if (type != 14 && type != 37 && type != 40) return "o.MOVRACODE";
  // The pattern guards the CAST, and 18 digits always fit a BIGINT. ' 007 ' compares as 7, while
  // '12A' gives null because the CASE has no ELSE, and null equals nothing.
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
      // Held until the end of this case, so the connection outlives the query opened on it below.
      const TAPI::TOfficeDBHandle office = api.BorrowOfficeDB();
      if (!office) throw EJsonAPIError("GetMOVRAList: нет подключения к БД офиса"_cp);
      // The condition is rebuilt on an expression that needs the open database to choose; without
      // a CODE filter the extra type query is not run.
      if (!codeFilter.empty()) codeFilter = api.MakeListFilter("CODE", OfficeCodeExpr(office.get()), nullptr);
      std::string sql =
          "SELECT  o.MOVRANUMBER, o.MOVRANAME, o.MOVRAPHONE, o.MOVRACODE, o.MOVRAADDRESS, o.MOVRAIP, o.IPPORT, "
          "o.MOVRAPOVERSION, o.LASTGETDATA, o.LASTGETSMENA, o.GPSLONG, o.GPSLAT \r\nFROM OFFICE o \r\n"
          "WHERE o.ISDELETE = 0 AND USEFORREPORTS = 1" +
          (numFilter.empty() ? std::string() : " AND " + numFilter) + "\r\n" +
          (codeFilter.empty() ? std::string() : " AND " + codeFilter) + "\r\nORDER BY o.MOVRANUMBER";
      TElapsedTimer timer;
      if (api.Debug()) timer.Start();
      auto q = OpenQuery(office.get(), sql, [&](TIBDataSet& ds) { BindRequestParams(api, ds); });
      // In debug mode all rows are fetched up front so that QueryTime covers reading them, and it
      // is set before the data section starts.
      if (api.Debug()) {
        q->FetchAll();
        api.SetStr("QueryTime", timer.ElapsedText(false));
      }
      // Starts only after the query has opened, so a failing query raises its error before any
      // data is begun.
      api.StartData();
      static const std::vector<TColumn> kStation = {
          {"MOVRANUMBER", "Number", TColumnKind::Int},
          {"MOVRANAME", "Name", TColumnKind::Str},
          {"MOVRACODE", "Code", TColumnKind::Code},
          {"MOVRAPHONE", "Phone", TColumnKind::Str},
          {"MOVRAADDRESS", "Address", TColumnKind::Str},
          {"MOVRAPOVERSION", "Version", TColumnKind::StrWhenSet},
          {"LASTGETDATA", "LastDate", TColumnKind::Date},
          {"LASTGETSMENA", "LastSm", TColumnKind::IntWhenSet},
          {"GPSLONG", "Longitude", TColumnKind::FloatWhenSet},
          {"GPSLAT", "Latitude", TColumnKind::FloatWhenSet},
      };
      WriteColumnRows(api, *q, kStation);
      break;
    }
    // The server describes just itself: one row, taken from its settings file.
    case kModeServer: {
      const std::string file = "C:\\KORU\\INI\\CNF.SET";
      // Checked before StartData; otherwise the ini defaults would be sent as if they were real
      // settings.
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
  // ShiftSql reads this field when it builds the text, so it is set before the walk.
  api.FSmNumFilter = api.MakeListFilter("NUM", "SMNUM", nullptr);
  api.ProcessAll(StationReader({.Reader = "GetShift", .Sql = ShiftSql, .Bind = BindShiftPeriod,
                                 .Rows = ColumnRowWriter(kShift)}),
                 nullptr);
}

void GetContragentList(TAPI& api) {
  CheckType(api, 10, "GetContragentList");
  api.FIDFilter = api.MakeListFilter("ID", "CONTR_ID", nullptr);
  // No Bind is given because the text has no period parameters, unlike the shift query.
  api.ProcessAll(StationReader({.Reader = "GetContragent", .Sql = ContragentSql, .Rows = ColumnRowWriter(kContragent)}),
                 nullptr);
}

}  // namespace koru
