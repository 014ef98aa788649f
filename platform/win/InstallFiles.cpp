// The installation's protected files (see InstallFiles.h).
#include "platform/win/InstallFiles.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace fs = std::filesystem;

namespace {

// The text without the blanks and control characters around it.
std::string InstallTrimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The "name=value" lines of a settings file (Windows-1251), of one section
// or, with no section named, of all. Only a regular settings file is read
// (a FIFO there would hold the program for ever); any other reads as empty
// here, and the settings reader refuses it by name.
std::vector<std::pair<std::string, std::string>> InstallValues(const std::string& file, const std::string& section) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(file, kSettingsFileMaxBytes, text, error)) return out;
  std::istringstream in(text);
  std::string line;
  bool inside = section.empty();
  while (std::getline(in, line)) {
    const std::string t = InstallTrimmed(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      if (!section.empty()) inside = AnsiSameText(t.substr(1, t.find(']') - 1), section);
      continue;
    }
    const std::size_t eq = t.find('=');
    if (inside && eq != std::string::npos) out.emplace_back(InstallTrimmed(t.substr(0, eq)), InstallTrimmed(t.substr(eq + 1)));
  }
  return out;
}

// A department's database: <folder>\<the folder's last name>.FDB.
std::string InstallDepartmentDatabase(std::string folder) {
  const std::size_t tab = folder.find('\t');
  if (tab != std::string::npos) folder.erase(tab);
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty()) return {};
  const std::size_t slash = folder.find_last_of("\\/");
  return MapPath(folder + "\\" + (slash == std::string::npos ? folder : folder.substr(slash + 1)) + ".FDB");
}

// The database of a connection string: "host/port:path", or a path alone.
std::string InstallConnectionPath(const std::string& conn) {
  if (conn.size() >= 2 && conn[1] == ':') return conn;
  const std::size_t colon = conn.find(':');
  return colon == std::string::npos ? conn : conn.substr(colon + 1);
}

void InstallAddFolder(std::vector<TProtectedFile>& out, const std::string& folder, const std::string& what) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) out.push_back({e.path().string(), what});
}

// Every file named as a database under folder, a few levels down.
void InstallAddDatabases(std::vector<TProtectedFile>& out, const std::string& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it.depth() >= 4) it.disable_recursion_pending();
    if (IsDatabaseFileName(it->path().string()) && it->is_regular_file(ec))
      out.push_back({it->path().string(), "a database of the installation"});
  }
}

}  // namespace

void ListInstallationFiles(std::vector<TProtectedFile>& out) {
  const std::string root = KoruRoot();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  out.push_back({RootPath("INI\\StationLink.set"), "the installation's link key file"});
  out.push_back({RootPath("INI\\Basekit.set"), "the installation's database password file"});
  InstallAddFolder(out, RootPath("INI"), "a settings file of the installation");
  InstallAddFolder(out, RootPath("SSLKeys"), "a key file of the installation");
  InstallAddFolder(out, RootPath("Registry"), "the installation's registry");
  out.push_back({RootPath("run.ini"), "a settings file of the installation"});
  out.push_back({RootPath("Firebird\\firebird.conf"), "the database engine's settings"});
  out.push_back({RootPath("Firebird\\Reports\\firebird.conf"), "the database engine's settings"});

  out.push_back({MapPath("C:\\KORU\\DB\\VELKMOVRA.FDB"), "the station database"});
  std::string office = "C:\\KORU\\OFFICEDB\\Office.FDB";
  for (const auto& [key, value] : InstallValues(RootPath("INI\\cnf.set"), "OFCDB"))
    if (AnsiSameText(key, "ConnStr")) office = InstallConnectionPath(value);
  out.push_back({MapPath(office), "the office database"});
  for (const char* list : {"INI\\DEPARTMENTS.SET", "INI\\TRADEOFFICEDEPARTMENTS.SET"})
    for (const auto& [name, folder] : InstallValues(RootPath(list), ""))
      if (std::string db = InstallDepartmentDatabase(folder); !db.empty()) out.push_back({db, "a department database"});
  for (const auto& [name, value] : InstallValues(RootPath("INI\\UNITEDDEPARTMENTS.SET"), ""))
    if (std::string db = InstallDepartmentDatabase("C:\\KORU\\DB\\HandbooksFromOffice\\HandBook" + name); !db.empty())
      out.push_back({db, "a department database"});
  InstallAddDatabases(out, RootPath("DB"));
  InstallAddDatabases(out, RootPath("OFFICEDB"));

  // The places: whatever is in them or made there is the installation's.
  // A database's folder is a station's or a department's, which holds its
  // settings (CNF.SET, MOVRAGSM.SET) beside it.
  std::vector<TProtectedFile> folders = {
      {RootPath("INI"), "the installation's settings folder", true},
      {RootPath("SSLKeys"), "the installation's key folder", true},
      {RootPath("Registry"), "the installation's registry folder", true},
      {RootPath("Locks"), "the installation's lock folder", true},
      {RootPath("Firebird"), "the database engine's folder of the installation", true},
  };
  for (const TProtectedFile& f : out)
    if (IsDatabaseFileName(f.Path)) {
      const fs::path folder = fs::path(f.Path).parent_path();
      if (!folder.empty()) folders.push_back({folder.string(), "the folder of " + f.What, true});
    }
  out.insert(out.end(), folders.begin(), folders.end());
}

}  // namespace koru
