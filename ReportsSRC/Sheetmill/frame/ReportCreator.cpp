// The report creator and the builders' shared services.
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Library/ConfUtils.h"
#include "Library/HostCallbacks.h"
#include "Library/SafeIniFiles.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/OwnFiles.h"
#include "platform/win/Registry.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

// Sets up the state of one report request and answers lookups the report builders share. The
// TReportCreator constructor reads the open shift, works out the database and settings file paths,
// gives the settings to the context and opens the database; builders then go through the context,
// StationDb and Schema. Kept shift state that cannot be read stops the construction, while a bad
// host shift value is stored as an error and raised by its getter. File paths stay in Windows form
// until MapPath turns them at the point of access.
bool FileExists(const std::string& windowsPath) {
  struct stat st {};
  return ::stat(MapPath(windowsPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& windowsPath) {
  struct stat st {};
  return ::stat(MapPath(windowsPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

// Cuts spaces and control characters from both ends; a blank text gives "". The cast to unsigned
// char matters: Cyrillic Cp1251 bytes such as 0xC0 are negative as signed char and would be cut as
// blanks.
std::string TrimStr(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The lines of a settings file; read only as a regular file of a settings
// file's size, so that a FIFO or a device there is refused by name.
std::vector<std::string> ReadLines(const std::string& windowsPath) {
  std::vector<std::string> out;
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(MapPath(windowsPath), kSettingsFileMaxBytes, text, error)) {
    // A missing file counts as an empty one; other refusals raise, so an unreadable file is not
    // mistaken for missing settings.
    if (error.Errno == ENOENT) return out;
    throw EReportFrameError("Не удалось прочитать файл настроек "_cp + windowsPath + ": " + RefusalText(error));
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline splits at LF only, so the CR of a Windows line end is still there and would become
    // part of the last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

}  // namespace

TReportCreator::TReportCreator() {
  context_.SetShift(TRequestShift::Read());
  Variant folder = AskHost(HostValue::DataPath);
  std::string dataFolder = folder.AsString();
  // The name is joined without a separator, so the host's folder has to end with one.
  dbFile_ = dataFolder + "VELKMOVRA.FDB";
  std::string cnf;
  if (FrameIsOfficeMode()) {
    cnf = dataFolder + "cnf" + ".set";
    // The .ini name is the fallback and is taken without a check that it exists.
    if (!FileExists(cnf)) cnf = dataFolder + "cnf" + "." + "ini";
  } else {
    cnf = CnfFileName(std::string());
  }
  cnfFile_ = cnf;
  // A builder run outside the dispatcher (the shift report's embedded
  // reports, tools) works with the library's defaults.
  TJetSettings settings = GlobalJetSettings();
  // Changes this request's copy only; the library-wide defaults stay as they were.
  settings.StationCnfFile = cnf;
  context_.SetSettings(settings);
  if (FrameIsOfficeMode() && FrameHooks().UpdateVidOpl) FrameHooks().UpdateVidOpl();
  DB = OpenStationDatabase(MapPath(dbFile_));
}

// An exception leaving a destructor ends the program, so a failed close is swallowed. Members go
// in reverse order of declaration, so schema_ is destroyed before the DB it was built on.
TReportCreator::~TReportCreator() {
  if (DB) {
    try {
      if (DB->Connected()) DB->Close();
    } catch (...) {
    }
  }
}

TIBDatabase& TReportCreator::StationDb() const {
  if (!DB) throw EReportFrameError("нет базы данных станции"_cp);
  return *DB;
}

TSchemaProbe& TReportCreator::Schema() {
  // Built at the first call on the database of that moment and then reused; a DB put in later
  // would not reach it.
  if (!schema_) schema_ = std::make_unique<TSchemaProbe>(StationDb());
  return *schema_;
}

TRequestShift TRequestShift::Read() {
  TRequestShift s;
  if (FrameWorkMode() == 0) {
    TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
    if (!reg.OpenKeyReadOnly(kSmenaRegistryKey))
      throw EReportFrameError("TReportCreator.CollectSmenaInfo: Не удалось прочесть данные из реестра!"_cp);
    try {
      // Only the value 1 means open. With a closed shift Number and Begin keep their defaults, -1
      // and 0, even if the registry still holds figures.
      s.kept_.Open = reg.ValueExists("IsSmenaOpen") && reg.ReadInteger("IsSmenaOpen") == 1;
      if (s.kept_.Open) {
        if (reg.ValueExists("SmenaNum")) s.kept_.Number = reg.ReadInteger("SmenaNum");
        if (reg.ValueExists("SmenaBeginTime")) s.kept_.Begin = reg.ReadFloat("SmenaBeginTime");
      }
    } catch (...) {
      reg.CloseKey();
      throw;
    }
    reg.CloseKey();
  }
  s.hasHost_ = HasHostGetter();
  // Each value is asked once; what goes wrong is kept for the report that
  // reads it, with the value named.
  auto take = [](auto& answer, std::int32_t id, const std::string& what, auto convert) {
    try {
      answer.Value = convert(AskHost(id));
    } catch (const std::exception& e) {
      // A filled Error is what marks the answer as failed; Value then keeps its default, which the
      // getters refuse to hand out.
      answer.Error = Format("%s (значение хоста %d): %s"_cp, {what, id, ExceptionMessage(e)});
    } catch (...) {
      answer.Error = Format("%s (значение хоста %d)"_cp, {what, id});
    }
  };
  take(s.number_, HostValue::ShiftNumber, "Номер открытой смены"_cp, [](const Variant& v) { return v.AsInteger(); });
  take(s.begin_, HostValue::ShiftBegin, "Начало открытой смены"_cp, [](const Variant& v) { return v.AsDateTime(); });
  static constexpr std::int32_t kOperators[] = {HostValue::ShiftOperator, HostValue::ShiftOperator2,
                                                HostValue::ShiftOperator3};
  for (int i = 0; i < 3; ++i)
    take(s.operators_[i], kOperators[i], "Оператор открытой смены"_cp, [](const Variant& v) { return VarToStr(v); });
  return s;
}

std::int32_t TRequestShift::Number() const {
  if (!number_.Error.empty()) throw EReportFrameError(number_.Error);
  return number_.Value;
}

double TRequestShift::Begin() const {
  if (!begin_.Error.empty()) throw EReportFrameError(begin_.Error);
  return begin_.Value;
}

std::string TRequestShift::Operator(int which) const {
  // Checked before the lookup because which counts from 1 while the array counts from 0.
  if (which < 1 || which > 3) throw EReportFrameError("OpenShiftOperator: no operator " + std::to_string(which));
  const TAnswer<std::string>& a = operators_[which - 1];
  if (!a.Error.empty()) throw EReportFrameError(a.Error);
  return a.Value;
}

// No host, a failed call or an answer that does not convert all mean false, so template lookup
// falls back to the ordinary forms.
bool IsOilDepotMode() {
  if (!HasHostGetter()) return false;
  try {
    return AskHost(HostValue::OilDepot).AsBoolean();
  } catch (...) {
    return false;
  }
}

void GetWebRepFileName(const std::string& name, std::string& fileName) {
  std::size_t slash = name.find_last_of("\\/:");
  if (slash == std::string::npos) {
    std::string nb = "C:\\KORU\\FORMS\\WEBREPNB\\" + name;
    if (IsOilDepotMode() && FileExists(nb))
      fileName = nb;
    else
      fileName = "C:\\KORU\\FORMS\\WEBREP\\" + name;
    return;
  }
  std::string folder = name.substr(0, slash + 1);
  std::string file = name.substr(slash + 1);
  while (!folder.empty() && IsDelimiter(folder.back())) folder.pop_back();
  // NB joins the folder's own name, which is why its trailing separators were dropped:
  // C:\KORU\FORMS\WEBREP\a.htm is looked for as C:\KORU\FORMS\WEBREPNB\a.htm.
  std::string nb = folder + "NB\\" + file;
  if (IsOilDepotMode() && FileExists(nb))
    fileName = nb;
  else
    fileName = name;
}

bool CheckAltDataMode(bool requestMode) {
  Variant v = AskHost(HostValue::AltDataFallback);
  // Variant "and": Booleans as -1/0, integers bitwise.
  std::int64_t b = v.Deref().BaseType() == varBoolean ? (v.AsBoolean() ? -1 : 0) : v.AsInt64();
  // A true mode is -1, all bits set, so any nonzero host integer passes: -1 & 2 = 2 gives true. A
  // false mode is 0 and gives false whatever the host says.
  return ((requestMode ? -1 : 0) & b) != 0;
}

bool TReportContext::AltData() const {
  // If the host call raises, nothing is stored and the next call asks again. SetSettings clears
  // the stored answer, since it depends on the mode.
  if (!altData_) altData_ = CheckAltDataMode(settings_.AltDataMode);
  return *altData_;
}

int TReportContext::QueryRowLimit() const { return CallerQueryRowLimit(settings_.MaxReportRows); }

int GetVOMimo() { return ConfReadInteger(CnfFileName(std::string()), "Misc", "VOMimo", -1); }

void FillTovarDepList(std::vector<std::string>& list, bool fromOffice) {
  try {
    const std::string base = "C:\\KORU\\DB\\HandbooksFromOffice\\";
    list.clear();
    if (fromOffice) {
      std::string station = TrimStr(AskHost(HostValue::StationName).AsString());
      if (!station.empty()) {
        ConfReadSection(CnfFileName("TradeOfficeDepartments"), station, true, &list);
        for (std::size_t i = 0; i < list.size(); ++i) {
          std::size_t eq = list[i].find('=');
          if (list[i].substr(0, eq) == "БД МОВРА"_cp) {
            list.erase(list.begin() + static_cast<long>(i));
            break;
          }
        }
        // Cuts each line at its last tab; what follows would otherwise count as part of the folder
        // in the directory check below.
        for (std::string& l : list) {
          std::size_t tab = l.rfind('\t');
          if (tab != std::string::npos) l.erase(tab);
        }
      }
    } else {
      std::string deps = CnfFileName("Departments");
      if (FileExists(deps)) list = ReadLines(deps);
      std::string united = CnfFileName("UnitedDepartments");
      if (FileExists(united)) {
        for (const std::string& l : ReadLines(united)) {
          std::size_t eq = l.find('=');
          if (eq == std::string::npos) continue;
          std::string key = l.substr(0, eq), name = l.substr(eq + 1);
          // Turns key=name round into name=folder: "7=Shop" becomes
          // "Shop=C:\KORU\DB\HandbooksFromOffice\HandBook7".
          list.push_back(Format("%s=%s", {name, base + "HandBook" + key}));
        }
      }
    }
    // Goes backwards so that an erase does not shift entries still to be visited. A line without
    // "=" has an empty folder and is dropped too.
    for (std::size_t i = list.size(); i-- > 0;) {
      const std::string& l = list[i];
      std::size_t eq = l.find('=');
      std::string folder = eq == std::string::npos ? std::string() : l.substr(eq + 1);
      if (l.find("##") != std::string::npos || folder.empty() || !DirExists(folder))
        list.erase(list.begin() + static_cast<long>(i));
    }
    for (std::size_t i = list.size(); i-- > 0;)
      if (!list[i].empty() && IsDelimiter(list[i].back())) list[i].pop_back();
    // Compares the whole line, so it has to follow the loop that strips a trailing separator.
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == "Общий учёт=C:\\KORU\\GENERALDB"_cp) {
        list.erase(list.begin() + static_cast<long>(i));
        break;
      }
  } catch (const std::exception& e) {
    // The caller sees no error; the list keeps what was gathered up to the failure, possibly
    // before the folder filter ran.
    ReportsLog(2, "FillTovarDepList -> " + std::string(e.what()));
  }
}

// The condition on PARAM1 takes the remainder by 100 through integer division: 304 - 304 / 100 *
// 100 = 4 matches, 340 gives 40 and does not. Only the presence of a row counts.
bool UseContragentTable(TReportCreator& creator) {
  TReportQuery q(
      creator.StationDb(),
      "SELECT c.CONTR_ID AS ID, c.NAME, ct.PARAM1 AS VIDOPL FROM CONTRAGENT c LEFT JOIN CONTRAGENTTYPE ct ON "
      "ct.CONTR_ID = c.CONTR_ID WHERE (ct.CTYPE=1) AND (ct.PARAM1 - ct.PARAM1 / 100 * 100 = 4) ORDER BY c.NAME",
      creator.Context().RowCap());
  q.Open();
  return !q.Eof();
}

void BuildVidOplSelection(Variant& selection, const Variant& ids) {
  // Empty ids leave the caller's selection untouched, unlike an array without matches, which gives
  // all zeros.
  if (ids.IsEmpty()) return;
  std::vector<std::int32_t> codes;
  if (FrameHooks().PayTypeCodes) codes = FrameHooks().PayTypeCodes();
  const int n = static_cast<int>(codes.size());
  Variant sel = VarArrayCreate({0, n - 1}, varInteger);
  // The ids are read from 0 whatever the array's low bound.
  const int high = ids.IsArray() ? VarArrayHighBound(ids, 1) : -1;
  for (int i = 0; i < n; ++i) {
    sel.Put({i}, Variant(0));
    for (int j = 0; j <= high; ++j) {
      if (ids.Get({j}).AsInt64() == codes[static_cast<std::size_t>(i)]) {
        sel.Put({i}, Variant(1));
        break;
      }
    }
  }
  selection = sel;
}

void GetCurrencyUnitName(std::string& name) {
  name = HasHostGetter() ? AskHost(HostValue::Currency, 2).AsString() : std::string();
}

void GetCurrencySubUnitName(std::string& name) {
  name = HasHostGetter() ? AskHost(HostValue::Currency, 6).AsString() : std::string();
}

// The argument is ignored; the path comes from CnfFileName. An existing file is left as it is, so
// repeated calls do not empty it.
void CreatePredChecksFile(const std::string&) {
  std::string f = CnfFileName("PredChecks");
  if (FileExists(f)) return;
  // Made as an empty file of ours, never through a link placed at its name.
  TOwnFileOpen how;
  const int fd = OpenOwnFile(MapPath(f), O_WRONLY | O_CREAT, 0600, how);
  if (fd < 0) throw EReportFrameError("Cannot create file \"" + f + "\": " + Utf8ToCp1251(how.Why));
  ::close(fd);
}

}  // namespace koru
