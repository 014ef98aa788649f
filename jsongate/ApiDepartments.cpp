// The departments of the working mode: the departments file (the whole file
// in server and shop mode, the station's section in office mode), the united
// handbooks of the office, and the trade codes of [TradeDepCodes].
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "jsongate/Api.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

constexpr int kNoCode = -2147483647 - 1;

// The lines of a text file without their line ends; none when it is missing.
// Only a regular file of a settings file's size is read: a FIFO or a device
// there would hold the request for ever, so it is refused by name, as is
// one that is there but cannot be read (its departments are not none).
std::vector<std::string> FileLines(const std::string& windowsPath) {
  std::vector<std::string> lines;
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(MapPath(windowsPath), kSettingsFileMaxBytes, text, error)) {
    if (error.Errno != ENOENT && error.Errno != ENOTDIR)
      throw EInOutError("Не удалось прочитать файл настроек "_cp + windowsPath + ": " + RefusalText(error));
    return lines;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Name=Value lines of one section of a settings file (section names without
// letter case), comments and blank lines left out.
std::vector<std::string> SectionLines(const std::string& windowsPath, const std::string& section) {
  std::vector<std::string> out;
  bool inside = false;
  for (const auto& raw : FileLines(windowsPath)) {
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    line.erase(0, b);
    if (line[0] == '[') {
      auto close = line.find(']');
      inside = close != std::string::npos && AnsiSameText(line.substr(1, close - 1), section);
      continue;
    }
    if (inside && line[0] != ';') out.push_back(line);
  }
  return out;
}

std::string NameOf(const std::string& line) {
  auto eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(0, eq);
}
std::string ValueOf(const std::string& line) {
  auto eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

bool Exists(const std::string& windowsPath) {
  std::error_code ec;
  return std::filesystem::exists(MapPath(windowsPath), ec);
}

}  // namespace

std::vector<TDepartment> TAPI::GetDepartmentsList() const {
  std::vector<TDepartment> list;
  std::string file = GetDepartmentsFile();
  if (file.empty() || !Exists(file)) return list;
  bool office = AppMode() == kModeOffice;
  std::vector<std::string> lines;
  if (office && !MOVRAName().empty()) {
    lines = SectionLines(file, MOVRAName());
  } else {
    lines = FileLines(file);
    const std::string united = "C:\\KORU\\INI\\UNITEDDEPARTMENTS.SET";
    if (Exists(united))
      for (const auto& l : FileLines(united)) {
        if (l.find('=') == std::string::npos) continue;
        lines.push_back(ValueOf(l) + "=" + "C:\\KORU\\DB\\HandbooksFromOffice\\" + "HandBook" + NameOf(l));
      }
  }
  std::vector<std::string> codes = SectionLines("C:\\KORU\\INI\\REPORTS.SET", "TradeDepCodes");
  for (const auto& l : lines) {
    if (l.empty()) continue;
    std::string name = NameOf(l);
    if (name == "БД МОВРА"_cp) continue;
    std::string value = ValueOf(l);
    if (office) {
      auto tab = value.find('\t');
      if (tab != std::string::npos) value.erase(tab);
    }
    TDepartment d;
    d.Name = name;
    d.Folder = value;
    for (const auto& c : codes)
      if (AnsiSameText(NameOf(c), name)) {
        int v;
        if (TryParseInt32(ValueOf(c), v) && v != kNoCode) d.Code = v;
        break;
      }
    list.push_back(std::move(d));
  }
  return list;
}

}  // namespace koru
