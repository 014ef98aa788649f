// The report template chooser's decisions (see PatternSetup.h).
#include "ReportsSRC/Reports/forms/PatternSetup.h"

#include <algorithm>
#include <filesystem>

#include "Library/ConfUtils.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {
namespace fs = std::filesystem;

// Finds the HTML templates of a report folder and hands a chosen one to an outside editor. Folders
// and the editor setting are in Windows form and pass through MapPath just before the disk is
// touched, while the listed file names stay in UTF-8. A missing template or editor comes back as
// message text in Windows-1251, whereas a start that fails raises an exception.
bool HtmName(const std::string& name) {
  const std::string ext = fs::path(name).extension().string();
  std::string lower;
  for (char c : ext) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // A match at position 0 makes this a prefix test: ".HTML" is lowered to ".html" and passes,
  // ".xhtml" does not.
  return lower.rfind(".htm", 0) == 0;
}
}  // namespace

std::string WindowsFormOf(const std::string& nativePath) {
  std::string rest = nativePath, prefix;
  // The closing slash keeps a sibling folder whose name merely begins like the root from being
  // taken for it.
  const std::string root = KoruRoot() + "/";
  if (nativePath.compare(0, root.size(), root) == 0) {
    prefix = "C:\\KORU\\";
    rest = nativePath.substr(root.size());
  }
  for (char& c : rest)
    if (c == '/') c = '\\';
  return prefix + Utf8ToCp1251(rest);
}

std::string PatternFolder(int kind) {
  return kind == 1 ? "C:\\KORU\\FORMS\\TradePatterns\\" : "C:\\KORU\\FORMS\\WEBREP\\";
}

std::vector<std::string> PatternFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // An unreadable or absent folder sets ec instead of throwing, so the loop is not entered and the
  // list stays empty.
  for (fs::directory_iterator i(MapPath(folder), ec), end; !ec && i != end; i.increment(ec))
    if (i->is_regular_file(ec) && HtmName(i->path().filename().string())) files.push_back(i->path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string PatternEditorProgram() {
  return ConfReadString("Reports", "Reports", "TemplateEditor", "C:\\KORU\\Utils\\Редактор HTML отчетов\\Tagsmith.exe"_cp);
}

std::string OpenPatternInEditor(const std::string& templatePath, const std::string& program,
                                const TStartDetached& start) {
  if (templatePath.empty()) return "Сначала выберите шаблон!!!"_cp;
  const std::string native = MapPath(program);
  std::error_code ec;
  if (!fs::is_regular_file(native, ec))
    return "Не найден \"Редактор HTML отчетов\": "_cp + program +
           (Utf8ToCp1251(native) == program ? std::string() : "\r\nНа этом компьютере: "_cp + Utf8ToCp1251(native)) +
           "\r\nДругую программу задает ключ TemplateEditor раздела [Reports] файла C:\\KORU\\INI\\Reports.set"_cp;
  std::string error;
  if (!start(native, templatePath, error))
    throw Exception("Ошибка открытия: \""_cp + program + "\"" + (error.empty() ? "" : ": " + Utf8ToCp1251(error)));
  return {};
}

}  // namespace koru
