// Office database connection (see OfcDBUtils.h).
#include "Library/OfcDBUtils.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>
#include <mutex>

#include "Library/Basekit.h"
#include "Library/TextCipher.h"
#include "Library/Tools.h"
#include "Library/ibxBasekit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

// Works out the office database's connection text and password from an ini section, fills their
// placeholders and publishes both under one mutex for the two getters. BuildOfficeDBConnection
// does the work: ReadSection parses the file, the library supplies the fallback password and port,
// and the result may be registered with the connection pool. Until the first build the getters
// return the unfilled default and an empty password.
const char* const kDefaultConnStr = "127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB";

// Guards the two values below. The getters lock separately, so a text and a password fetched by
// two calls may come from different builds.
std::mutex gMutex;
std::string gConnStr = kDefaultConnStr;
std::string gPassword;

// One section of an ini file, keys compared without regard to letter case as
// the profile functions do. A missing file or section gives no keys.
struct TIniSection {
  std::vector<std::pair<std::string, std::string>> Items;
  bool Find(const std::string& key, std::string& value) const {
    // The first match wins when a key is repeated; value is untouched when none matches.
    for (const auto& [k, v] : Items)
      if (AnsiSameText(k, key)) {
        value = v;
        return true;
      }
    return false;
  }
  std::string ReadString(const std::string& key, const std::string& def) const {
    std::string v;
    return Find(key, v) ? v : def;
  }
  bool ReadBool(const std::string& key, bool def) const {
    std::string v;
    if (!Find(key, v)) return def;
    int n = 0;
    // Any non-zero number is true, so "2" counts as set, while a text that is not a number gives
    // def.
    return TryStrToInt(Trim(v), n) ? n != 0 : def;
  }
};

TIniSection ReadSection(const std::string& file, const std::string& section) {
  TIniSection s;
  // A missing file has no section; a FIFO or a device is refused by name.
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(file, kSettingsFileMaxBytes, text, error) && error.Errno == 0)
    throw EInOutError("Cannot read settings file " + Utf8ToCp1251(file) + ": " + Utf8ToCp1251(error.Why));
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      // For "[OFCDB]" the bracket is at 6, so 5 characters from position 1 are compared. A section
      // that appears twice contributes the keys of both parts.
      inside = AnsiSameText(t.substr(1, t.find(']') - 1), section);
      continue;
    }
    auto eq = t.find('=');
    // Splits at the first "=", so a value may contain more of them. The key is trimmed, but blanks
    // right after "=" stay in the value.
    if (inside && eq != std::string::npos) s.Items.emplace_back(Trim(t.substr(0, eq)), t.substr(eq + 1));
  }
  return s;
}

}  // namespace

void BuildOfficeDBConnection(bool registerProfile) {
  if (!BasekitUtils) IbxBasekitUnitInit();
  const std::string portText = IntToStr(GetFBPort());
  // The last published text is the default when the file has no ConnStr.
  std::string connStr = OfficeConnStr();
  std::string password;
  {
    const std::string file = RootPath("INI\\cnf.set");
    TIniSection s = ReadSection(file, "OFCDB");
    connStr = s.ReadString("ConnStr", connStr);
    // The library's password stays in force unless one of the branches below yields a non-empty
    // one.
    password = BasekitUtils->GetPassword();
    if (s.ReadBool("UseDefFB3Password", false)) {
      std::string def = FBGetDefaultOfficePassword();
      if (!def.empty()) password = def;
    } else {
      std::string plain;
      DecryptText(s.ReadString("Password", ""), false, plain);
      if (!plain.empty()) password = plain;
    }
  }
  connStr = FastStringReplace(connStr, "{fbport}", portText, rfReplaceAll);
  // Without rfReplaceAll only the first "localhost" changes, in any letter case.
  connStr = FastStringReplace(connStr, "localhost", "127.0.0.1", rfIgnoreCase);
  password = FastStringReplace(password, "{fbpassword}", GetFBPassword(), rfReplaceAll);
  {
    // Both values change under one lock, and before the port is parsed: if parsing raises, the
    // getters already return the new values.
    std::lock_guard<std::mutex> l(gMutex);
    gConnStr = connStr;
    gPassword = password;
  }
  if (registerProfile) {
    const std::string host = GetConnStrHost(connStr);
    const int port = GetConnStrPort(connStr, 30050);
    const std::string path = GetConnStrPath(connStr);
    BasekitUtils->Pool->AddConnectionProfile("OfficeDB", host, port, path,
                                             BasekitUtils->GetUserName(), password, "WIN1251");
  }
}

std::string OfficeConnStr() {
  std::lock_guard<std::mutex> l(gMutex);
  return gConnStr;
}

std::string OfficePassword() {
  std::lock_guard<std::mutex> l(gMutex);
  return gPassword;
}

void ResetOfficeDBConnection() {
  std::lock_guard<std::mutex> l(gMutex);
  // Brings the "{fbport}" placeholder back for the next build; a profile already in the pool is
  // not touched.
  gConnStr = kDefaultConnStr;
  gPassword.clear();
}

}  // namespace koru
