// The readers of the request types over the station, office and trade
// databases, the frames they are written in, and the lookups of a station.
// UseRequestReaders gives a request context the request-type table and the
// station lookups; the service does it once before it listens.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jsongate/Api.h"
#include "platform/com/Variant.h"

namespace koru {

class TIBDataSet;
class TField;

// A handler's check that it was called for its type: "<Name>: Неправильный
// вызов функции" with status 500 otherwise.
void CheckType(const TAPI& api, int jtype, const char* name);
// A currency column as a number.
double Money(TField& f);
// One millisecond as a fraction of a day.
inline constexpr double kOneMs = 1.0 / 86400000.0;

// One row of the shift log of a station database.
struct TShift {
  int Num = 0;
  TDateTime BegTime = 0, EndTime = 0;
  int IndexSaleBeg = 0, IndexSaleEnd = 0;
  std::string Operator, Operator2, Operator3, Operator4;
};

// The shifts of one station database in begin-time order. Add keeps each
// shift ending after it begins and beginning after the previous one ends (a
// shift that begins exactly when the previous one ends moves that end 1 ms
// back); a violation raises with the shift's number.
class TShiftList : public TShiftLookup {
 public:
  void Add(int num, int indexSaleBeg, TDateTime begTime, TDateTime endTime, int indexSaleEnd, std::string op1,
           std::string op2, std::string op3, std::string op4);
  const TShift* Find(TDateTime time) const;
  const TShift* FindByIndexSale(int indexSale) const;
  std::optional<int> ShiftByIndexSale(int indexSale) const override;
  std::optional<int> ShiftByTime(TDateTime time) const override;
  const std::vector<TShift>& Items() const { return items_; }

 private:
  std::vector<TShift> items_;
};

// One login at a workplace: its time and the user name (names of logins at
// one time joined by ", ").
struct TAutenfState {
  TDateTime Date = 0;
  std::string Name;
};

// The logins of one workplace in time order; no two share a time.
class TAutenfList {
 public:
  explicit TAutenfList(int num) : num_(num) {}
  int Num() const { return num_; }
  // A login at the last one's time (within 1 ms) adds its name to it unless
  // the name is already that one; an earlier one raises.
  void Add(const std::string& name, TDateTime date, bool debug, const std::function<std::string(TDateTime)>& stamp);
  // The last login at or before Date; the first one when Date precedes them
  // all; nullptr for an empty list.
  const TAutenfState* FindEarlier(TDateTime date) const;
  const std::vector<TAutenfState>& Items() const { return items_; }

 private:
  int num_;
  std::vector<TAutenfState> items_;
};

// The login history of one station database: the list at index i holds
// workplace i + 1.
class TAutenf : public TLoginLookup {
 public:
  // Raises "TAutenf.Add: ANum: %d  %s" (status 500) for a workplace below 1
  // or a login out of order.
  void Add(int num, const std::string& name, TDateTime date, bool debug = false,
           const std::function<std::string(TDateTime)>& stamp = {});
  // nullptr when Num is below 1 or above the number of lists.
  const TAutenfState* Find(int num, TDateTime date) const;
  std::optional<std::string> UserAt(TDateTime time, int client) const override;
  const std::vector<TAutenfList>& Lists() const { return lists_; }

 private:
  std::vector<TAutenfList> lists_;
};

// Sets FAutenf from the login history of the current station database for
// the request types whose row asks for the logins, when "User" is enabled. Login
// rows whose workplace number is below 1 (or empty) are skipped and logged.
void GetAuthenticationInfo(TAPI& api);

// A new parameter of the period condition holding T (to the millisecond, as
// the period is read): its name is added to FDateParams, and ":PDn" returned
// for the condition's text.
std::string AddPeriodParam(TAPI& api, TDateTime t);
// Binds those of FDateParams and FListParams that the query's text names.
void BindRequestParams(const TAPI& api, TIBDataSet& q);
// The names and values of those of FListParams that Sql names, for a query
// opened with its parameters given by name.
void RequestParamsOf(const TAPI& api, const std::string& sql, std::vector<std::string>& names,
                     std::vector<Variant>& values);
// Sets FDateFilter over Column for the current station and, where the
// request type's row asks for it, the shift list FShift (FilterType 1 and 2
// also move the period to the found shifts' bounds).
void GetShiftInfo(TAPI& api, const std::string& column);
// The fuel-name replacement table of REPORTS.SET.
void LoadGSMTable(TAPI& api);
void LoadStationGSMTable(TAPI& api);
std::string GetGSMTableName(const TAPI& api, const std::string& name);
// The station preparer of every request type: GetShiftInfo over the row's
// date column, then GetAuthenticationInfo.
void PrepareStation(TAPI& api);

// A column of a list's rows: the query's field, the row's field name and
// how its value is written.
enum class TColumnKind {
  Int,          // an integer (null as 0)
  IntWhenSet,   // an integer, left out when null
  Str,          // text (null as '')
  StrWhenSet,   // text, left out when null
  Bool,         // true when the value is 1
  Float,        // a number
  FloatWhenSet, // a number, left out when null
  Money,        // a Currency value as a number
  Date,         // a date-time in the answer's form, left out when null
  Code,         // a station code: a number, or its text when it spells none; left out when null
};
struct TColumn {
  const char* Field;
  std::string Name;
  TColumnKind Kind;
};
// Writes a row for each record from the query's current one to its end, its
// fields those of Columns in order (each one the profile allows), and counts
// each row written.
void WriteColumnRows(TAPI& api, TIBDataSet& q, const std::vector<TColumn>& columns);

// The writer of one row's fields over an open query: made once for the
// query (its fields looked up then), called for each record.
using TRowWriter = std::function<void(TJsonWriter& row)>;
using TRowWriterMaker = std::function<TRowWriter(TAPI&, TIBDataSet&)>;
TRowWriterMaker ColumnRowWriter(std::vector<TColumn> columns);

// How a station reader's rows meet the record limit.
enum class TStationLimit {
  WholeResult,  // every row is fetched first; a station passing the limit fails with 416 before its first row
  EachRow,      // one pass; the row that would pass the limit fails with 406 (TAPI::CheckRowLimit)
};
// A station reader: its name in the log, its SQL (built per station, with
// FIRST :Limit), the parameters of its own it binds, and how it meets the limit.
struct TStationQuery {
  const char* Reader = "";
  std::function<std::string(TAPI&)> Sql{};
  std::function<void(TAPI&, TIBDataSet&)> Bind{};
  TStationLimit Limit = TStationLimit::WholeResult;
  TRowWriterMaker Rows{};  // the row writer (ColumnRowWriter for a list of columns)
};
// The frame of every station reader, beside ReadDepartment: without a
// connection to the station database it logs "<Reader>: ОШИБКА!!!
// Отсутствует соединение с БД!" and writes nothing; otherwise FSQL is the
// query's SQL, run with :Limit set to the rows left under the record limit
// (one more, so that passing it is seen), the request's parameters
// (BindRequestParams) and the reader's own; the rows are checked against the
// limit as Limit says and written, each counted; the debug "Queries" entry
// gets the station's file, the row count and the times.
void ReadStation(TAPI& api, const TStationQuery& query);
// The station reader ReadStation(query) as the walk takes it.
TAPI::StationReader StationReader(TStationQuery query);
// The same frame for a reader that runs its queries itself (the sales, read
// in slices): Read writes the rows and returns how many.
void ReadStationWith(TAPI& api, const char* reader, const std::function<std::int64_t()>& read);

// Type 1: the stations of the office, or the one station of server mode.
void GetMOVRAList(TAPI& api);
// Type 4: the shifts of each station database.
void GetSmList(TAPI& api);
// Type 10: the counterparties of each station database.
void GetContragentList(TAPI& api);
// Types 5-9: the trade department references (departments, goods, pay kinds,
// suppliers, storehouses).
void GetDepList(TAPI& api);
void GetGoodsList(TAPI& api);
void GetShopVOList(TAPI& api);
void GetSupplierList(TAPI& api);
void GetStoreHouseList(TAPI& api);
// The frame of every department reader: a department without a database file
// is skipped and logged (its row keeps an empty "Data"); otherwise FSQL runs
// with :Limit set to the rows left under the record limit, the department is
// checked against the limit before its first row, and WriteRows writes the
// rows of the open query (whose Database() is the department's connection).
using TDeptRowWriter = std::function<void(TAPI&, TIBDataSet&)>;
void ReadDepartment(TAPI& api, const char* reader, const TDeptRowWriter& writeRows);

// Type 103: the goods operations of the trade departments, with services
// folded on request; type 104: the goods batches.
void GetShopOperations(TAPI& api);
void GetBatchList(TAPI& api);

// Type 2: the pay kinds of each station's pay-kind settings file.
void GetVOList(TAPI& api);
// Type 3: the fuels of each station's fuel settings file.
void GetGSMList(TAPI& api);
// The name of a receipt type code ('' for a code not in the table).
std::string GetCheckTypeName(int code);
// Type 101: the fuel sales of each station database.
void GetTransactions(TAPI& api);
// Type 102: the fuel receptions and pump-outs of each station database.
void GetReceptions(TAPI& api);

// The request-type table for the scripts (jsongate --types), a row a line in
// UTF-8: JType, "period" when it reads one (else "-"), what shop mode answers
// ("all": served, "403" or "406": refused) and its name, tab-separated.
std::string RequestTypesText();

// Gives a request context the service's request-type table (RequestTypes.cpp),
// the station and department preparers and the fuel-name loaders.
void UseRequestReaders(TRequestContext& ctx);

}  // namespace koru
