// The walk of a request over the databases of the working mode: the one
// station, every station of the office list, or the trade departments.
#include "jsongate/Api.h"
#include "jsongate/ApiInternal.h"

#include <filesystem>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

// --- the walk ------------------------------------------------------------------------

std::string TAPI::GetOfficeSQL(const std::string& filter) {
  std::string sql = "SELECT  o.MOVRANUMBER, o.MOVRANAME, o.MOVRACODE, o.DBPATH \r\nFROM OFFICE o \r\n"
                    "WHERE o.ISDELETE = 0 AND USEFORREPORTS = 1";
  // An empty filter leaves every station that is not deleted and is flagged USEFORREPORTS; a
  // filter only narrows that set, since it is joined with AND. It must be one condition on the
  // alias o.
  if (!filter.empty()) sql += " AND " + filter;
  sql += "\r\nORDER BY o.MOVRANUMBER";
  return sql;
}

// Works only while ProcessAllOfficeMOVRA is on a station, because that is when officeRow_ is set;
// outside it the call raises. The requested name is upper-cased but the row's names are compared
// as they stand, so the row has to hold them in upper case.
std::string TAPI::OfficeField(std::string_view name) const {
  if (!officeRow_) throw EJsonAPIError("GetFieldByName: Dataset assigned error");
  std::string up = AnsiUpperCase(name);
  for (const auto& [n, v] : officeRow_->Fields)
    if (n == up) return v;
  throw EJsonAPIError(Format("GetFieldByName: Field «%s» not found."_cp, {std::string(name)}));
}

namespace {
std::string WithDelimiter(std::string path) {
  // An empty path stays empty, so a station with no DBPATH yields a bare file name and not one
  // rooted at a backslash. Either kind of slash counts as a delimiter: "D:\DB" becomes "D:\DB\",
  // while "D:/DB/" is kept.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}
}  // namespace

std::string TAPI::GetMOVRADBFile() const {
  switch (ctx_.AppMode) {
    case kModeServer:
    case kModeShop: return "C:\\KORU\\DB\\VELKMOVRA.FDB";
    case kModeOffice: return WithDelimiter(OfficeField("DBPATH")) + "VELKMOVRA.FDB";
    default: throw EJsonAPIError("GetMOVRADBFile: Неправильный режим работы программы"_cp, 400);
  }
}

// Shop mode has no payments file here and raises like an unknown mode, unlike GetMOVRADBFile,
// which serves it with the server's path.
std::string TAPI::GetPaymentsFile() const {
  switch (ctx_.AppMode) {
    case kModeServer: return "C:\\KORU\\INI\\CNF.SET";
    case kModeOffice: return WithDelimiter(OfficeField("DBPATH")) + "CNF.SET";
    default: throw EJsonAPIError("GetPaymentsFile: Неправильный режим работы программы"_cp, 400);
  }
}

std::string TAPI::GetGSMFile() const {
  switch (ctx_.AppMode) {
    case kModeServer: return "C:\\KORU\\INI\\QWGSM.SET";
    case kModeOffice: return WithDelimiter(OfficeField("DBPATH")) + "MOVRAGSM.SET";
    default: throw EJsonAPIError("GetGSMFile: Неправильный режим работы программы"_cp, 400);
  }
}

std::string TAPI::GetDepartmentsFile() const {
  switch (ctx_.AppMode) {
    case kModeServer:
    case kModeShop: return "C:\\KORU\\INI\\DEPARTMENTS.SET";
    case kModeOffice: return "C:\\KORU\\INI\\TRADEOFFICEDEPARTMENTS.SET";
    // An unknown mode gives an empty name instead of raising; CheckSettingsFile answers false to
    // it without leaving a note.
    default: return "";
  }
}

void TAPI::ProcessAll(const StationReader& station, const DeptReader& dept) {
  Log(Format("ProcessAll... AppMode: %d", {ctx_.AppMode}));
  if (type_->Period != TPeriodRule::None) {
    FFilterType = ReadFilterTypeParam(params_);
    CheckFilterType(type_->ModifiedColumn == nullptr);
  }
  if (debug_) {
    // The readable dates are written only for filter types 0 and 2 and only when at least one
    // bound is set. A bound that is not above zero gets no key, so the object may hold just one of
    // the two.
    if (type_->DebugPeriod && (FFilterType == 0 || FFilterType == 2) &&
        (FBDateTime > 0 || FEDateTime > 0)) {
      root_.BeginObject("Даты_запроса_в_обычном_формате"_cp);
      if (FEDateTime > 0) root_.Str("E", FormatDateTime("dd.mm.yyyy hh:nn:ss", FEDateTime));
      if (FBDateTime > 0) root_.Str("B", FormatDateTime("dd.mm.yyyy hh:nn:ss", FBDateTime));
      root_.EndObject();
    }
    debugArrays_ = true;
  }
  StartData();
  switch (ctx_.AppMode) {
    case kModeOffice: ProcessAllOfficeMOVRA(station, dept); break;
    case kModeServer:
      movraName_ = ctx_.ReadStationName ? ctx_.ReadStationName() : "МОВРА"_cp;
      // The -1 stands for a station without a number: ProcessMOVRA then leaves MOVRANum out of the
      // row, while a real number, 0 included, is written.
      ProcessMOVRA(-1, station, dept);
      break;
    case kModeShop:
      // In shop mode a request type has to declare that it serves departments; any other type ends
      // in status 406 and not in an empty answer.
      if (type_->Shop == TShopRule::Serves) {
        ProcessAllDepartments(*this, dept);
        break;
      }
      throw EJsonAPIError(Format("Запрос не предусмотрен для этого режима: %d"_cp, {ctx_.AppMode}), 406);
    default: throw EJsonAPIError(Format("Некорректный режим работы: %d"_cp, {ctx_.AppMode}), 406);
  }
}

void TAPI::ProcessAllOfficeMOVRA(const StationReader& station, const DeptReader& dept) {
  TElapsedTimer timer;
  std::string filter = MakeListFilter("MOVRA", "o.MOVRANUMBER", nullptr);
  if (!ctx_.OfficeSource) throw EJsonAPIError("ProcessAllOfficeMOVRA: нет подключения к БД офиса"_cp);
  std::vector<TOfficeRow> rows = ctx_.OfficeSource(*this, GetOfficeSQL(filter));
  if (debug_) SetStr("OfficeQueryTime", timer.ElapsedText(false));
  Log(Format("ProcessAllOfficeMOVRA... MOVRACount: %d MOVRANumFilter: «%s»"_cp,
             {static_cast<int>(rows.size()), Param("MOVRA")}));
  int index = 0;
  for (const auto& row : rows) {
    ++index;
    // The path getters reach the current station through this pointer into the local rows, so rows
    // must not be changed or reallocated during the loop.
    officeRow_ = &row;
    movraName_ = row.Name;
    Log(Format("ProcessAllOfficeMOVRA: MOVRA №%d: «%s» (%d из %d)"_cp,
               {row.Number, movraName_, index, static_cast<int>(rows.size())}));
    ProcessMOVRA(row.Number, station, dept);
  }
  // The rows die with this function; with the pointer cleared, a later OfficeField raises its own
  // error instead of reading a freed row.
  officeRow_ = nullptr;
}

namespace {

// Whether the text holds a multi-byte UTF-8 sequence and nothing that is not
// UTF-8 (or begins with its byte-order mark): Windows-1251 letters rarely
// form one.
bool LooksLikeUtf8(const std::string& t) {
  if (t.size() >= 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) return true;
  bool multi = false;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    // Here n is the number of continuation bytes the lead byte calls for, and 9 marks a byte that
    // cannot start a sequence.
    std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // Lead bytes below 0xC2 would be overlong forms. The last test rejects a sequence cut off by
    // the end: in a 5-byte text a two-byte lead at index 4 gives 4 + 1 >= 5. For plain ASCII the
    // limit is one higher, so it never trips.
    if (n == 9 || (n == 1 && c < 0xC2) || i + n >= t.size() + (n ? 0 : 1)) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    multi = multi || n > 0;
    i += n + 1;
  }
  // Pure ASCII reads the same in both encodings and gives false. The bytes D0 94 D0 B0 give true,
  // while C4 E0, two Windows-1251 letters, fail because E0 is not a continuation byte.
  return multi;
}

}  // namespace

bool TAPI::CheckSettingsFile(const std::string& windowsPath) {
  if (windowsPath.empty()) return false;
  const std::string native = MapPath(windowsPath);
  std::string problem;
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(native, ec);
  if (!exists) {
    problem = Format("Отсутствует файл настроек: %s"_cp, {windowsPath});
  } else {
    // Read only as the regular file just seen (a FIFO put there since would
    // hold the request); one that is no longer readable reads as empty.
    std::string text;
    TInputFileError error;
    ReadRegularFile(native, kSettingsFileMaxBytes, text, error);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
      problem = Format("Файл настроек пуст: %s"_cp, {windowsPath});
    else if (LooksLikeUtf8(text))
      problem = Format("Файл настроек записан в UTF-8, а не в Windows-1251: %s"_cp, {windowsPath});
  }
  if (!problem.empty()) {
    Log(problem);
    // Several lookups for one station may meet the same bad file, so a problem already in the note
    // is not added again. The note gathers here until ProcessMOVRA puts it in the station's row.
    if (settingsNote_.find(problem) == std::string::npos)
      settingsNote_ += (settingsNote_.empty() ? "" : "; ") + problem;
  }
  // Only existence decides the result: an empty or UTF-8 file is noted as a problem but still
  // returns true, and the caller goes on with it.
  return exists;
}

void TAPI::ProcessMOVRA(int number, const StationReader& station, const DeptReader& dept) {
  // Declared outside the try so that the handler can name the database; it is still empty there
  // when GetMOVRADBFile itself raised.
  std::string file;
  try {
    file = GetMOVRADBFile();
    movraNum_ = number;
    Log(Format("ProcessMOVRA: MOVRA №%d: «%s» %s"_cp, {number, movraName_, file}));
    TJsonWriter& row = BeginRow();
    WriteStrField("MOVRAName", row, movraName_);
    if (number > -1) WriteIntField("MOVRANum", row, number);
    if (station) {
      // A missing database does not stop the walk: the station keeps its row, without a Data
      // array, and the next station follows.
      if (!IsRegularFile(MapPath(file))) {
        const std::string missing = Format("ProcessMOVRA: ОШИБКА!!! Отсутствует файл БД: %s"_cp, {file});
        Log(missing);
        // In office mode the row tells a client that the station has no
        // data because its database is missing, not because it sold nothing.
        if (ctx_.AppMode == kModeOffice) row.Str(kDataWarningKey, missing);
      } else {
        RunStationReader(file, station, dept);
        // Has to come after the reader has run, because the notes are gathered during the reading.
        if (!settingsNote_.empty()) row.Str(kDataWarningKey, settingsNote_);
      }
      // Cleared per station, or the next row would carry this station's warnings.
      settingsNote_.clear();
    }
    EndRow();
  } catch (const std::exception& e) {
    // An exception skips the reset at the end of RunStationReader's body, so the connection
    // pointer is dropped here as well.
    db_ = nullptr;
    // The station's context goes into the message; a status the failure
    // carries (the record limit's 406) is kept, every other failure is 500.
    throw EJsonAPIError(Format("ProcessMOVRA: «%s» DB: %s"_cp, {ExceptionMessage(e), file}), StatusOf(e));
  }
}

void TAPI::RunStationReader(const std::string& file, const StationReader& station, const DeptReader& dept) {
  const TStationPreparer& prepare = ctx_.PrepareStation;
  const TStationPreparer& loadStationGSM = ctx_.LoadStationGSMTable;
  // Everything done with one open station, handed to OpenStation as a callback. Values kept from
  // the previous station are reset first, then the preparer runs, and only then does the Data
  // array open around the reader's rows.
  auto body = [&](TIBDatabase* db) {
    db_ = db;
    stationFile_ = file;
    FShift.reset();
    FAutenf.reset();
    if (prepare) prepare(*this);
    data_.BeginArray("Data");
    FGSMTable.clear();
    if (GSMTbl && loadStationGSM) {
      // The office's common table, read once for the request, serves every
      // station; only a station's own table is read afresh here.
      if (!GSMOneTbl) FGSMTableText.clear();
      loadStationGSM(*this);
      std::size_t start = 0;
      // Splits the table text into lines, dropping a trailing carriage return and skipping empty
      // lines: "A\r\n\r\nB" gives A and B. A last line without a newline is kept.
      while (start < FGSMTableText.size()) {
        std::size_t end = FGSMTableText.find('\n', start);
        std::string line = FGSMTableText.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) FGSMTable.push_back(line);
        start = end == std::string::npos ? FGSMTableText.size() : end + 1;
      }
    }
    HoldRows([&] { station(*this, dept); });
    data_.EndArray();
    FGSMTable.clear();
    db_ = nullptr;
    stationFile_.clear();
  };
  if (!ctx_.OpenStation) {
    // Without a database layer the readers still run, with no connection.
    body(nullptr);
    return;
  }
  ctx_.OpenStation(*this, file, body);
}

void TAPI::ProcessAllDepartments(TAPI& api, const DeptReader& dept) {
  std::string file = api.GetDepartmentsFile();
  api.Log(Format("ProcessAllDepartments... File: %s", {file}));
  TElapsedTimer timer;
  int count = 0;
  // When the file is absent the loop is skipped and count stays 0, but AddDataFileInfo still
  // reports the file.
  if (api.CheckSettingsFile(file)) {
    std::set<int> codes;
    api.MakeListFilter("DEP", "", &codes);
    std::vector<TDepartment> deps = api.GetDepartmentsList();
    count = static_cast<int>(deps.size());
    api.Log(Format("ProcessAllDepartments: DepartmentCount: %d; DepartmentFilter: «%s»"_cp, {count, api.Param("DEP")}));
    // No codes means no filter. Once there is one, a department without a code never passes.
    auto passes = [&](const TDepartment& d) { return codes.empty() || (d.Code && codes.count(*d.Code)); };
    bool any = false;
    for (const auto& d : deps) any = any || passes(d);
    // Preparation runs once for the whole walk, and not at all when the filter leaves no
    // department.
    if (any && api.ctx_.PrepareDepartments) api.ctx_.PrepareDepartments(api);
    for (int i = 0; i < count; ++i) {
      const TDepartment& d = deps[static_cast<std::size_t>(i)];
      api.Log(Format("ProcessAllDepartments: Department: %d «%s» (code: %s) (%d из %d)"_cp,
                     {i, d.Name, d.Code ? std::to_string(*d.Code) : std::string("-"), i + 1, count}));
      if (!passes(d)) continue;
      TJsonWriter& row = api.BeginRow();
      api.WriteStrField("DepName", row, d.Name);
      if (d.Code) api.WriteIntField("DepCode", row, *d.Code);
      if (dept) {
        api.department_ = d.Name;
        // The database is named after the last folder: "D:\SHOP\MEAT\" loses its trailing slash,
        // last becomes "MEAT", and the file is "D:\SHOP\MEAT\MEAT.FDB". Without the trimming, last
        // would be empty.
        std::string folder = d.Folder;
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        auto slash = folder.find_last_of("\\/");
        std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
        api.depDBFile_ = folder + "\\" + last + ".FDB";
        api.Log("ProcessAllDepartments: Запускаем функцию обработки отдела..."_cp);
        api.data_.BeginArray("Data");
        api.HoldRows([&] { dept(api); });
        api.data_.EndArray();
        // As a station without its database: the row says why it has no
        // data, so that a client tells it from a department that sold nothing.
        if (!api.departmentNote_.empty()) row.Str(kDataWarningKey, api.departmentNote_);
        api.departmentNote_.clear();
        api.department_.clear();
        api.depDBFile_.clear();
      }
      api.EndRow();
      // Without a department reader the departments are the rows.
      if (!dept) api.AddDataCount(1);
    }
  }
  // The count is of all departments listed in the file, including those the filter passed over.
  api.AddDataFileInfo(file, count, timer);
}

}  // namespace koru
