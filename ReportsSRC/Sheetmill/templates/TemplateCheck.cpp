// CheckTemplateFiles: the restore of missing template files at initialisation.
#include "ReportsSRC/Sheetmill/templates/TemplateCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace fs = std::filesystem;

namespace {

// The station's data folder (host value 5), in Windows form; empty when the
// host gives none.
std::string HostDataFolder() {
  if (!HostGetValue) return {};
  Variant v;
  HostGetValue(v, HostValue::DataPath, 0);
  std::string dir = VarToStr(v);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

bool IsFile(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies name.frm from the data folder into the forms folder for every form
// that the forms folder lacks in any letter case.
void CopyFormsFromDataFolder(const TPatternList& forms) {
  const std::string data = HostDataFolder();
  if (data.empty()) return;
  const std::string formsNative = MapPath(kReportFormsFolder);
  std::error_code ec;
  for (const auto& p : forms) {
    const std::string file = p.Name + ".frm";
    if (FileExistsAnyCase(formsNative, file)) continue;
    const std::string from = MapPath(data + file);
    if (!IsFile(from)) continue;
    RequireKoruRoot();  // the forms go into an existing install root only
    fs::create_directories(formsNative, ec);
    fs::copy_file(from, fs::path(formsNative) / Cp1251ToUtf8(file), fs::copy_options::skip_existing, ec);
  }
}

void CheckTextForms() {
  try {
    RegisterFormPatterns();
    CopyFormsFromDataFolder(FormPatternList());
    RestoreMissingPatterns(FormPatternList(), kReportFormsFolder, ".frm");
  } catch (const std::exception& e) {
    ReportsLogger().Write("Ошибка при проверке форм отчетов."_cp, 2);
    ReportsLogger().Write(ExceptionMessage(e), 2);
  } catch (...) {
    ReportsLogger().Write("Ошибка при проверке форм отчетов."_cp, 2);
  }
}

void RemoveOutdatedReloadSums() {
  const std::string windowsPath = std::string(kWebFormsFolder) + "Сумма перезагрузок по ГСМ.html"_cp;
  const std::string native = MapPath(windowsPath);
  if (!IsFile(native)) return;
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(native, kSettingsFileMaxBytes, text, error)) return;  // judged unusable: left alone
  if (text.find("#VidOpl") != std::string::npos) return;
  if (::unlink(native.c_str()) != 0) ShowErrorBox("Ошибка удаления устаревшего файла: "_cp + windowsPath);
}

// The developer mode of run.ini only asks for the source folder of the HTML
// list; nothing here generates sources, so only the hint is kept.
void CheckDeveloperMode() {
  std::string mode = ConfReadString("C:\\KORU\\run.ini", "FORM_CREATOR", "mode", "");
  if (!AnsiSameText(mode, "WORK")) return;
  const char* dir = std::getenv("VELKMOVRA13");
  std::error_code ec;
  if (dir && *dir && fs::is_directory(dir, ec)) return;
  ShowWarningBox("Найден файл run.ini с включенным режимом WORK\r\nНо не найдена переменная среды VELKMOVRA13\r\n\r\n"_cp +
                 "Для создания файла WebFormPatterns создайте переменную среды VELKMOVRA13, содержащую путь к "_cp +
                 "рабочему каталогу\r\n\r\nНапример (cmd): SETX VELKMOVRA13 «C:\\Work\\MOVRA13»"_cp);
}

void CheckWebForms() {
  try {
    RegisterWebFormPatterns();
    CheckDeveloperMode();
    RemoveOutdatedReloadSums();
    RestoreMissingPatterns(WebFormPatternList(), kWebFormsFolder, ".html");
  } catch (const std::exception& e) {
    ReportsLogger().Write("Ошибка при проверке форм Web-отчетов: "_cp + ExceptionMessage(e), 2);
  } catch (...) {
    ReportsLogger().Write("Ошибка при проверке форм Web-отчетов: "_cp, 2);
  }
}

}  // namespace

void CheckTemplateFiles() {
  try {
    CheckTextForms();
    CheckWebForms();
  } catch (const std::exception& e) {
    try {
      ReportsLogger().Write("Ошибка создания недостающих форм: "_cp + ExceptionMessage(e), 2);
    } catch (...) {
    }
  } catch (...) {
  }
}

}  // namespace koru
