// The report builder kit.
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"

#include <filesystem>

#include "Library/ConfUtils.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

std::string HtmlErrorBlock(const std::string& message) { return "<br><br>" + HtmlEscape(message) + "<br><br>"; }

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
  return OpenStationDatabase(MapPath(DepartmentDatabaseFile(folder)));
}

}  // namespace koru
