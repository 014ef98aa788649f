// The report builder kit.
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

std::string TemplateFile(const std::string& name) {
  std::string file;
  GetWebRepFileName(name, file);
  return file;
}

bool PayTypeNameOfCode(std::int32_t code, std::string& name) {
  const std::shared_ptr<const TPayTypes> list = CurrentPayTypes();
  if (!list->Table.IsArray()) return false;
  for (int i = 0; i < list->Count; ++i)
    if (list->Code(i) == code) {
      name = list->Table.Get({i, kPayTypeName}).AsString();
      return true;
    }
  return false;
}

std::string AmountInHostWords(double amount) {
  std::string unit, subUnit;
  GetCurrencyUnitName(unit);
  GetCurrencySubUnitName(subUnit);
  return AmountInWords(unit, subUnit, amount);
}

namespace {
// Kept per thread in one map, not in a thread_local object: a thread_local
// with a destructor keeps the library mapped after dlclose until its thread
// ends. Only its own thread touches a thread's list; the map is locked.
std::mutex g_errorBlocksMutex;
std::map<std::thread::id, std::vector<std::string>> g_errorBlocks;

std::vector<std::string>& ThreadErrorBlocks() {
  std::lock_guard<std::mutex> lock(g_errorBlocksMutex);
  return g_errorBlocks[std::this_thread::get_id()];
}
}  // namespace

void NoteReportErrorBlock(const std::string& message) {
  std::vector<std::string>& blocks = ThreadErrorBlocks();
  if (blocks.size() < 100) blocks.push_back(message);
}
void ClearReportErrorBlocks() {
  std::lock_guard<std::mutex> lock(g_errorBlocksMutex);
  g_errorBlocks.erase(std::this_thread::get_id());
}
const std::vector<std::string>& ReportErrorBlocks() { return ThreadErrorBlocks(); }

std::string HtmlErrorBlock(const std::string& message) {
  NoteReportErrorBlock(message);
  return "<br><br>" + HtmlEscape(message) + "<br><br>";
}

bool TableExists(TIBDatabase& db, const std::string& table) {
  TReportQuery q(db, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T", {{"T", table}}, TReportQuery::TRowCap::None);
  q.Open();
  return !q.Eof();
}

bool ColumnExists(TIBDatabase& db, const std::string& table, const std::string& column) {
  TReportQuery q(db, "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T AND RDB$FIELD_NAME = :F",
                 {{"T", table}, {"F", column}}, TReportQuery::TRowCap::None);
  q.Open();
  return !q.Eof();
}

bool TSchemaProbe::HasTable(const std::string& table) {
  auto it = known_.find({table, std::string()});
  if (it == known_.end()) it = known_.emplace(std::make_pair(table, std::string()), TableExists(db_, table)).first;
  return it->second;
}

bool TSchemaProbe::HasColumn(const std::string& table, const std::string& column) {
  auto it = known_.find({table, column});
  if (it == known_.end()) it = known_.emplace(std::make_pair(table, column), ColumnExists(db_, table, column)).first;
  return it->second;
}

TReportTempFile::TReportTempFile() { GetRepTempFileName(Name); }

TReportTempFile::~TReportTempFile() {
  if (!Name.empty()) std::remove(MapPath(Name).c_str());
}

namespace {
constexpr const char* kDefaultDepartmentRoot = "C:\\KORU\\DB\\";
}  // namespace

std::string DepartmentRoot() {
  const std::string root = Trim(ConfReadString(CnfFileName(), "Misc", "TovarDBRoot", kDefaultDepartmentRoot));
  return root.empty() ? std::string(kDefaultDepartmentRoot) : root;
}

void CheckDepartmentFolder(const std::string& name, const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string root = DepartmentRoot();
  std::error_code dirError, baseError;
  const fs::path dir = fs::weakly_canonical(fs::path(MapPath(folder)), dirError);
  const fs::path base = fs::weakly_canonical(fs::path(MapPath(root)), baseError);
  const fs::path rel = dir.lexically_relative(base);
  if (folder.empty() || dirError || baseError || rel.empty() || *rel.begin() == "..")
    throw EReportFrameError(
        Format("Папка товарного отдела \"%s\" (%s) лежит вне папки товарных баз %s"_cp, {name, folder, root}));
}

std::string DepartmentDatabaseFile(const std::string& folder) {
  const std::string f = ExcludeTrailingPathDelimiter(folder);
  const std::size_t cut = f.find_last_of("\\/");
  return f + "\\" + (cut == std::string::npos ? f : f.substr(cut + 1)) + ".FDB";
}

std::unique_ptr<TIBDatabase> OpenDepartmentDatabase(const std::string& name, const std::string& folder) {
  CheckDepartmentFolder(name, folder);
  const std::string file = DepartmentDatabaseFile(folder);
  if (!std::filesystem::is_regular_file(MapPath(file)))
    throw EDepartmentDatabaseMissing(Format("Нет базы данных отдела \"%s\": %s"_cp, {name, file}));
  return OpenStationDatabase(MapPath(file));
}

TIBDatabase* BorrowOfficeConnection() {
  {
    // The utility library's binding of this library is made on the first
    // office request; its pool (and the host's "OfficeDB" profile) is the
    // utility library's own, shared with the host.
    static std::mutex bindLock;
    std::lock_guard<std::mutex> l(bindLock);
    if (!BasekitUtils) IbxBasekitUnitInit();
  }
  if (!BasekitUtils || !BasekitUtils->Pool) throw EReportFrameError("пул соединений не создан"_cp);
  return BasekitUtils->Pool->GetConnectionByProfile("OfficeDB", nullptr, 0, 2, 3);
}

void ReturnOfficeConnection(TIBDatabase* db) {
  if (db) BasekitUtils->Pool->ReturnConnection(db);
}

}  // namespace koru
