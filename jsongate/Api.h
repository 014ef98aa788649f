// The request object of the JSON service (TAPI): one accepted request with
// its type, parameters, field profile and record limit. It writes the answer
// header, runs the handler of its request type, walks the databases of the
// working mode (one station, every station of the office table, or the trade
// departments) and closes the answer. Rows are streamed into the answer by
// the readers of the request types through the profile-aware writers here:
// the answer goes out to a sink as it is written, and the rows of one station
// or department reach it only when their reader has finished, so a station
// that fails (the record limit among other things) leaves nothing of its own
// in the answer. The HTTP side, and the readers themselves, live elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jsongate/ApiError.h"
#include "jsongate/JsonWriter.h"
#include "jsongate/Profiles.h"
#include "jsongate/SysInfo.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TIBDatabase;
class TAPI;

// Working modes of the service ([Main] "Mode").
inline constexpr int kModeServer = 1;
inline constexpr int kModeOffice = 5;
inline constexpr int kModeShop = 6;

// Log sink of the server: one Windows-1251 line per call.
using TLogFn = std::function<void(const std::string&)>;

// The sales slices a SalesSlices setting reads a large period in: 0 gives
// two once there are four processors or more (each slice's connection costs
// the engine some 6 MiB, and beyond two the answer's peak memory grows more
// than its time shrinks), otherwise one.
int SalesSlicesFor(int setting);

// A handler of one request type: checks what it needs, prepares its filters
// and hands its readers to ProcessAll (type 1 walks the office rows itself).
using TRequestHandler = std::function<void(TAPI&)>;

// How shop mode (trade departments only) takes a request type.
enum class TShopRule {
  Serves,         // the departments' requests: served in every mode
  RefusedAtOnce,  // the stations' own lists and data: 403 before anything is read
  RefusedByWalk,  // read per station database: 406 once its parameters are read and the walk begins
};
// How a request type reads FilterType and the period BDateTime..EDateTime.
enum class TPeriodRule {
  None,           // neither is read
  Shifts,         // the shifts themselves: both ends optional, FilterType 1 keeps the shifts inside the period
  Required,       // rows dated in the period (both ends required); FilterType 1: the shifts listed in SmNum
  UnlessIdList,   // as Required, but the request's list of the rows' own numbers replaces the period
};
// What a request type wants of each station's shift list (SMLOG).
enum class TShiftRule {
  None,            // nothing
  SmNum,           // the rows' "SmNum", when the profile shows it
  SmNumAndPeriod,  // that, and FilterType 1 and 2 take the period from the shifts (unless an id list is asked)
};

// One row of the request-type table (RequestTypes.cpp): everything the
// request object, the walk and the lookups ask of a type is read from its
// row, found once per request.
struct TRequestType {
  int JType = 0;
  std::string Name{};                     // the answer's "RepName"
  TShopRule Shop = TShopRule::Serves;     // the working modes that serve it: 1 and 5, and 6 when Shop is Serves
  bool FuelTable = false;                 // loads the fuel-name replacement table of REPORTS.SET
  TPeriodRule Period = TPeriodRule::None;
  const char* DateColumn = nullptr;       // the rows' date column the period condition is over (none: no condition)
  const char* ModifiedColumn = nullptr;   // FilterType 3 (documents modified in the period) is taken, over this column
  bool DebugPeriod = false;               // Debug shows the asked period as text ("Даты_запроса_в_обычном_формате")
  TShiftRule Shifts = TShiftRule::None;
  bool Logins = false;                    // the login history, for the rows' "User" when the profile shows it
  // The parameters the type reads: its lists (MakeListFilter and
  // ListCondition read no other) and the others. A JSON body's keys are
  // these of every row besides the fixed ones (docs/api.md).
  std::vector<std::string> Lists{};
  std::vector<std::string> Params{};
  TRequestHandler Handler{};              // none: the type is answered 501
};
// Every parameter name of a table's rows (lists and others), each once, in
// the table's order.
std::vector<std::string> RequestParameterNames(const std::vector<TRequestType>& table);
// The service's table in JType order.
const std::vector<TRequestType>& RequestTypes();
// The row of a JType in a table (the service's by default); a code not in
// it raises "GetRequestName: Неизвестный тип запроса" with status 422.
const TRequestType& RequestTypeOf(int jtype);
const TRequestType& RequestTypeOf(const std::vector<TRequestType>& table, int jtype);
// The name of a JType (raises as RequestTypeOf).
std::string GetRequestName(int jtype);

// Prepares the lookups of the current station database after it is opened
// (shift list and login history), and of a department walk (login history);
// also the form of the fuel-name loaders.
using TStationPreparer = std::function<void(TAPI&)>;

// The office walk's source of station rows: the rows of the office query.
struct TOfficeRow {
  int Number = 0;
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Fields;  // upper-case name, text
};
using TDatabaseHandle = std::unique_ptr<TIBDatabase, std::function<void(TIBDatabase*)>>;
using TOfficeSource = std::function<std::vector<TOfficeRow>(TAPI&, const std::string& sql)>;
using TStationOpener = std::function<void(TAPI&, const std::string& file, std::function<void(TIBDatabase*)>)>;
// Opens (or borrows) the office database; the deleter gives it back.
using TOfficeConnector = std::function<TDatabaseHandle()>;
// Opens one more connection to a station database file.
using TStationAttacher = std::function<TDatabaseHandle(const std::string& file)>;

// What a request needs of the running service: the settings read at start,
// the sink of its log, the request-type table and the walk's database side.
// Filled by the service before it listens (TJsonGateCore), or by a test;
// read only while requests run.
struct TRequestContext {
  int AppMode = kModeOffice;          // 1, 5 or 6
  bool DetailedLog = true;            // [Main] "DetailedLog"
  bool UserWithCompName = false;      // [Main] "UserWithCompName"
  bool DebugLocalDate = false;        // [Main] "DebugLocalDate"
  int JsonEscape = 0;                 // [Main] "JsonEscape"
  // [Main] "SalesSlices": how many parts of a large sales period are read at
  // once, each on a connection of its own (0: by the processor count, 1:
  // always in one pass); a period is parted only when its shifts hold at
  // least SalesSliceMinRows sales.
  int SalesSlices = 0;
  int SalesSliceMinRows = 20000;
  TLogFn OnLog;
  // [Profiles] "GSMProfiles", read anew for every request ('' gives the
  // built-in default profile).
  std::function<std::string()> ReadProfiles;
  // The station name of server mode ("C:\KORU\INI\CNF.SET" [Port] "Name").
  std::function<std::string()> ReadStationName;

  // The request-type table (RequestTypes() when null; a test gives its own).
  const std::vector<TRequestType>* Types = nullptr;
  // The lookups of each opened station and of a department walk, and the
  // fuel-name table: LoadGSMTable runs when a request of a type with
  // FuelTable is created (it sets GSMTbl and GSMOneTbl); with GSMTbl on,
  // LoadStationGSMTable runs for each opened station and fills
  // FGSMTableText, whose lines become FGSMTable while that station's reader
  // runs (UseRequestReaders sets the service's).
  TStationPreparer PrepareStation, PrepareDepartments, LoadGSMTable, LoadStationGSMTable;
  // The database side of the walk (UseFirebirdWalk sets the Firebird
  // layer's): the office rows, a station's connection for its reader, the
  // office database for the reads that need it, and one more connection to
  // a station database. Without OpenStation the readers run with no connection.
  TOfficeSource OfficeSource;
  TStationOpener OpenStation;
  TOfficeConnector ConnectOffice;
  TStationAttacher AttachStation;
};

// The shift of a row by sale index or by time (filled per station).
class TShiftLookup {
 public:
  virtual ~TShiftLookup() = default;
  virtual std::optional<int> ShiftByIndexSale(int indexSale) const = 0;
  virtual std::optional<int> ShiftByTime(TDateTime time) const = 0;
};
// The user logged in on a client (workplace) at a time (filled per station).
class TLoginLookup {
 public:
  virtual ~TLoginLookup() = default;
  virtual std::optional<std::string> UserAt(TDateTime time, int client) const = 0;
};

// One department of the walk: name, folder and trade code.
struct TDepartment {
  std::string Name;
  std::string Folder;
  std::optional<int> Code;
};

// Profile-aware writers: the value goes under Name into the open object of
// Row when Fields is null, or when Fields holds Name (Prefix empty) or
// Prefix + "." + Name; names are compared without letter case.
void WriteStrField(std::string_view name, TJsonWriter& row, std::string_view value, const TFieldSet* fields,
                   std::string_view prefix = {});
void WriteIntField(std::string_view name, TJsonWriter& row, const TFieldSet* fields, std::int64_t value,
                   std::string_view prefix = {});
void WriteFloatField(std::string_view name, TJsonWriter& row, const TFieldSet* fields, double value,
                     std::string_view prefix = {});
void WriteBoolField(std::string_view name, TJsonWriter& row, bool value, const TFieldSet* fields,
                    std::string_view prefix = {});
bool AnyFieldEnabled(std::initializer_list<std::string_view> names, const TFieldSet* fields);

// The error object {"Success":false,"ErrorMsg":"..."} in UTF-8. "ErrorMsg"
// is the failure's key only: what a successful answer says of a station or
// department without its database or a settings file (the row then has no
// rows for that reason, not for want of data) goes under kDataWarningKey.
inline constexpr const char* kDataWarningKey = "DataWarning";
std::string MakeErrorJson(const std::string& message, TJsonEscape mode);

// ISO 8601 text of a local date-time with its UTC offset
// ("2023-05-01T10:00:00.000+03:00").
std::string DateTimeToIso8601(TDateTime local);
// The same text put into Buf, for a row's date written without a string of
// its own; its length.
std::size_t FormatIso8601(TDateTime local, char (&buf)[32]);
// Room for the text of a date-time as an answer writes it (DateTimeToJson).
struct TJsonDateText {
  char Buf[32];
  std::string Other;  // the local form of a Debug request
};
// Reads an ISO 8601 date-time ("2023-05-01", "2023-05-01T10:00[:ss[.fff]]",
// optional "Z" or an offset "+03:00", "-0300", "+03"); a text without an
// offset is local time. Returns the local date-time; false when the text is
// not such a date-time (a month 13, a day 32, a letter too many).
bool TryIso8601ToLocal(std::string_view text, TDateTime& local);

// Splits a list parameter "1,3,5:7" into an SQL condition over FieldExpr and,
// when Numbers is given, the set of numbers. Each item is parsed whole as a
// 32-bit integer; anything else raises "Ошибка значения параметра: «%s»: «%s»"
// (answered 400); a range over more than kMaxListRange numbers, or a set that
// would grow past it, is refused alike. Items are merged into ascending
// intervals (overlapping and adjacent ones join; a run of three or more
// numbers becomes a range), so that a long list stays one the database
// accepts and its cost is bounded: more than kMaxListItems items, or more
// than kMaxListValues single values or kMaxListRanges ranges after merging,
// are refused with the same error naming the first item over the bound.
inline constexpr std::int64_t kMaxListRange = 100000;
inline constexpr std::size_t kMaxListItems = 10000;
inline constexpr std::size_t kMaxListValues = 1500;  // the database's bound of one IN list
inline constexpr std::size_t kMaxListRanges = 100;
// Lists of up to this many terms (ranges and single values) are written as
// one plain condition; longer ones in buckets (see MakeListFilter).
inline constexpr std::size_t kFlatListTerms = 64;
// Intervals, when given, receives the merged intervals in ascending order.
using TListIntervals = std::vector<std::pair<std::int64_t, std::int64_t>>;
// The condition names each value as a parameter (":PL<n>", n counting on
// from Bound's size) and appends the name and value to Bound: no value of
// the request is written into the SQL text.
using TListParams = std::vector<std::pair<std::string, std::int64_t>>;
std::string MakeListFilter(const TParamList& params, std::string_view paramName, std::string_view fieldExpr,
                           std::set<int>* numbers, TListParams& bound, TListIntervals* intervals = nullptr);
// A list too long for one plain condition, tested by the reader on each row
// of a column of the result instead of by the database (see
// TAPI::ListCondition).
struct TRowListFilter {
  std::string Column;
  TListIntervals Intervals;
  bool Holds(std::int64_t n) const;
};
// The parameter "FilterType": 0 when absent or empty; a value that is not an
// integer raises "Неправильное значение параметра FilterType: %s" (400).
int ReadFilterTypeParam(const TParamList& params);
// An integer parameter (trimmed; Default when absent or empty); text that is
// not a 32-bit integer raises "Неправильное значение параметра NAME: TEXT"
// with status 400.
int ReadIntParam(const TParamList& params, std::string_view name, int defaultValue);

class TAPI {
 public:
  using DeptReader = std::function<void(TAPI&)>;
  using StationReader = std::function<void(TAPI&, const DeptReader&)>;

  // Params: the request's parameter lines (UTF-8) in order: query string,
  // Basic credentials, body keys. Raises 422 for a JType not in the table.
  TAPI(const TRequestContext& ctx, int jtype, const TParamList& params, int maxRecords, std::string profile,
       bool debug);
  ~TAPI();
  TAPI(const TAPI&) = delete;
  TAPI& operator=(const TAPI&) = delete;

  // Runs the request; Answer is the UTF-8 text. Raises with the HTTP status.
  void Process(std::string& answer);
  // The same, the text going to Out as it is made: the header as soon as the
  // walk begins, then the rows of each station or department as its reader
  // finishes. On a failure Out holds a part of the answer; the caller
  // discards it.
  void Process(TJsonSink& out);

  // --- the request -------------------------------------------------------
  int JType() const { return jtype_; }
  const TRequestType& Type() const { return *type_; }
  int AppMode() const { return ctx_.AppMode; }
  bool Debug() const { return debug_; }
  const TRequestContext& Context() const { return ctx_; }
  const TParamList& Params() const { return params_; }
  // A parameter's value decoded to Windows-1251; '' when absent.
  std::string Param(std::string_view name) const;
  const std::string& Profile() const { return profile_; }
  // The enabled fields of this request; nullptr means every field.
  const TFieldSet* Fields() const { return fields_.get(); }
  int DataLimit() const { return dataLimit_; }
  int DataCount() const { return dataCount_; }
  void AddDataCount(int n = 1) { dataCount_ += n; }
  // A settings file a reader needs (Windows form, "C:\KORU\INI\..."): when
  // it is missing, empty or written in UTF-8 instead of Windows-1251, the
  // station's row (or, in shop mode, the answer) gets "DataWarning" saying so,
  // since its rows are then missing for that reason, not for want of data.
  // True when the file exists.
  bool CheckSettingsFile(const std::string& windowsPath);
  // What a department reader found wrong with its department (its database
  // missing): the department's row gets it as "DataWarning" after its "Data".
  void NoteDepartmentProblem(const std::string& text) { departmentNote_ = text; }
  // Raises 406 "За указанный период более %d записей..." when Count exceeds the limit.
  void CheckLimit(std::int64_t count) const { CheckLimit(count, 406); }
  // The same with another status: 416 where a reader checks a whole result
  // (all its rows fetched) before its first row.
  void CheckLimit(std::int64_t count, int status) const;
  // A reader that reads its bounded query in one pass calls this before each
  // row: the row that would pass the limit raises the 406 instead of being
  // written, and the station's earlier rows never reach the answer.
  void CheckRowLimit() const { CheckLimit(static_cast<std::int64_t>(dataCount_) + 1); }

  // --- parsed parameters (handlers fill and read them) -----------------
  TDateTime FBDateTime = 0, FEDateTime = 0;
  int FFilterType = 0;
  std::string FDateFilter, FNameFilter, FIDFilter, FSmNumFilter;
  // The values of the period condition's parameters (:PD0, :PD1, ... of
  // FDateFilter), which every query that takes the condition binds.
  std::vector<std::pair<std::string, TDateTime>> FDateParams;
  // The values of the list conditions' parameters and of the other integers
  // of the request the SQL takes (:PL0, :PL1, ...), for the whole request:
  // every query that takes one binds them.
  TListParams FListParams;
  std::set<int> FNumSet;
  bool GSMTbl = false, GSMOneTbl = true;
  std::string FGSMTableText;
  std::vector<std::string> FGSMTable;
  std::string FSQL;

  TDateTime ParamDateTime(std::string_view name) const;
  void CheckDateParam(std::string_view name) const;
  void CheckPeriodParams() const;
  void ReadPeriod();
  void CheckFilterType(bool rejectType3);
  // A list parameter of the row's Lists (another name is a fault of the
  // reader: 500).
  std::string MakeListFilter(std::string_view paramName, std::string_view fieldExpr, std::set<int>* numbers) {
    CheckListOfRow(paramName);
    return koru::MakeListFilter(params_, paramName, fieldExpr, numbers, FListParams);
  }
  void CheckListOfRow(std::string_view paramName) const;
  // A new integer parameter of the request holding Value; its ":PL<n>".
  std::string AddIntParam(std::int64_t value);
  // The condition of a list parameter over FieldExpr for a trade
  // department's query whose rows hold the list's column as Column. A long
  // list (more than kFlatListTerms terms) gives only its span, which an
  // index narrows, and the exact test goes to RowFilters(), applied to each
  // row as it is fetched: a statement of thousands of terms costs the
  // database far more to compile than the rows it reads (seconds at the
  // list bound, with much memory mapped and unmapped again).
  std::string ListCondition(std::string_view paramName, std::string_view fieldExpr, std::string_view column);
  const std::vector<TRowListFilter>& RowFilters() const { return rowFilters_; }

  // --- the answer ----------------------------------------------------------
  // The writer whose open array is the current one: readers append rows with
  // BeginRow/EndRow (or BeginObject/EndObject on it).
  TJsonWriter& Current() { return data_; }
  // Adds the answer's "Data" array (ProcessAll does; type 1 walks itself).
  void StartData();
  TJsonWriter& BeginRow() {
    data_.BeginObject();
    return data_;
  }
  void EndRow() { data_.EndObject(); }
  // The answer's own keys (no profile test): before the walk they precede
  // "Data", after it they follow it.
  void SetStr(std::string_view key, std::string_view value);
  void SetBool(std::string_view key, bool value);
  // The root object's writer for a nested key of a handler (before the walk
  // only: once "Data" has begun, the header may already be sent).
  TJsonWriter& Root();

  void WriteStrField(std::string_view name, TJsonWriter& row, std::string_view value, std::string_view prefix = {}) {
    koru::WriteStrField(name, row, value, Fields(), prefix);
  }
  void WriteIntField(std::string_view name, TJsonWriter& row, std::int64_t value, std::string_view prefix = {}) {
    koru::WriteIntField(name, row, Fields(), value, prefix);
  }
  void WriteFloatField(std::string_view name, TJsonWriter& row, double value, std::string_view prefix = {}) {
    koru::WriteFloatField(name, row, Fields(), value, prefix);
  }
  void WriteBoolField(std::string_view name, TJsonWriter& row, bool value, std::string_view prefix = {}) {
    koru::WriteBoolField(name, row, value, Fields(), prefix);
  }
  bool AnyFieldEnabled(std::initializer_list<std::string_view> names) const {
    return koru::AnyFieldEnabled(names, Fields());
  }
  void AddSmNumField(std::string_view name, TJsonWriter& row, int indexSale);
  void AddSmNumFieldByTime(std::string_view name, TJsonWriter& row, TDateTime time);
  void AddUserField(std::string_view name, TJsonWriter& row, TDateTime time, int client);
  // The same for a reader off the request's thread: the line of a missing
  // shift or user goes to Log instead of the request log. Reads only what
  // stays fixed while the station's reader runs.
  void AddSmNumField(std::string_view name, TJsonWriter& row, int indexSale, const TLogFn& log) const;
  void AddUserField(std::string_view name, TJsonWriter& row, TDateTime time, int client, const TLogFn& log) const;
  std::string DateTimeToJson(TDateTime value) const;
  // The same text in Room, valid until Room is used again.
  std::string_view DateTimeToJson(TDateTime value, TJsonDateText& room) const;

  // Diagnostics (only with Debug; otherwise they do nothing). An entry is an
  // object of "Queries" that stays open for keys until the next entry.
  TJsonWriter* NewQueryInfo(TElapsedTimer& timer);
  void AddQueryInfo(TJsonWriter* entry, std::int64_t rowCount, std::string_view dbFile, TElapsedTimer& timer);
  void AddProcessInfo(TJsonWriter* entry, TElapsedTimer& timer);
  void AddDataFileInfo(std::string_view fileName, std::int64_t count, TElapsedTimer& timer);

  // --- the walk ------------------------------------------------------------
  void ProcessAll(const StationReader& station, const DeptReader& dept);
  // The station reader of the department requests.
  static void ProcessAllDepartments(TAPI& api, const DeptReader& dept);
  std::string GetMOVRADBFile() const;
  std::string GetPaymentsFile() const;
  std::string GetGSMFile() const;
  std::string GetDepartmentsFile() const;
  std::vector<TDepartment> GetDepartmentsList() const;

  // Where the walk stands.
  const std::string& MOVRAName() const { return movraName_; }
  int MOVRANum() const { return movraNum_; }
  const std::string& Department() const { return department_; }
  const std::string& DepDBFile() const { return depDBFile_; }
  // The connection of the current station database (open while its reader runs).
  TIBDatabase* DB() const { return db_; }
  // Another connection to the current station database, for a reader that
  // reads parts of it at once; empty when the walk has no way to open one.
  // Safe to call from any thread while the station's reader runs.
  using TDatabaseHandle = koru::TDatabaseHandle;
  TDatabaseHandle AttachStation() const;
  bool CanAttachStation() const { return ctx_.AttachStation && !stationFile_.empty(); }
  // The office database of office mode, borrowed for the reads that need it
  // and given back when the handle goes (before the stations are read, so
  // that requests running at once share the pool's idle connections instead
  // of each holding one and opening more); empty in the other modes or
  // without a connector. Errors of the connection pass on.
  using TOfficeDBHandle = koru::TDatabaseHandle;
  TOfficeDBHandle BorrowOfficeDB() const;
  // The current office row's value of a field (office mode).
  std::string OfficeField(std::string_view name) const;

  // Lookups of the current station, set by the station preparer.
  std::unique_ptr<TShiftLookup> FShift;
  std::unique_ptr<TLoginLookup> FAutenf;

  void Log(const std::string& text) const;

  using TOfficeRow = koru::TOfficeRow;
  // The office SQL with its station filter.
  static std::string GetOfficeSQL(const std::string& filter);

 private:
  void WriteAnswerHeader();
  void ProcessAllOfficeMOVRA(const StationReader& station, const DeptReader& dept);
  void ProcessMOVRA(int number, const StationReader& station, const DeptReader& dept);
  void RunStationReader(const std::string& file, const StationReader& station, const DeptReader& dept);
  // Runs a reader with its rows held back until it returns.
  void HoldRows(const std::function<void()>& reader);

  const TRequestContext& ctx_;
  const std::vector<TRequestType>& types_;  // the context's table
  int jtype_;
  const TRequestType* type_ = nullptr;  // the row of jtype_, found once
  const TParamList& params_;
  std::vector<TRowListFilter> rowFilters_;
  int dataLimit_;
  std::string profile_;
  bool debug_;
  std::unique_ptr<TFieldSet> fields_;
  int dataCount_ = 0;

  TJsonWriter root_;   // header and handler keys
  TJsonWriter data_;   // the "Data" array, streamed
  TJsonSink* out_ = nullptr;               // where the answer goes while Process runs
  TJsonSink* dataTarget_ = nullptr;        // where finished rows go: out_, or dataSpool_
  std::unique_ptr<TJsonSpool> dataSpool_;  // rows waiting for the diagnostic arrays (Debug)
  std::unique_ptr<TJsonPart> held_;        // rows of the running station or department
  bool holding_ = false;
  std::vector<std::pair<std::string, std::string>> tail_;  // root keys after "Data"
  bool dataStarted_ = false;
  bool debugArrays_ = false;
  std::vector<std::unique_ptr<TJsonWriter>> dataFiles_, queries_;

  std::string movraName_;
  int movraNum_ = -1;
  std::string department_, depDBFile_;
  std::string settingsNote_;    // what CheckSettingsFile found, for the next "DataWarning"
  std::string departmentNote_;  // NoteDepartmentProblem's text for the running department
  const TOfficeRow* officeRow_ = nullptr;
  TIBDatabase* db_ = nullptr;
  std::string stationFile_;  // the file of db_
};

}  // namespace koru
