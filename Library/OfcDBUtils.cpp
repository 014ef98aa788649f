// Office database connection (see OfcDBUtils.h).
#include "Library/OfcDBUtils.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "Library/Basekit.h"
#include "Library/ConfUtils.h"
#include "Library/SafeIniFiles.h"
#include "Library/TextCipher.h"
#include "Library/Tools.h"
#include "Library/ibxBasekit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

const char* const kDefaultConnStr = "127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB";

std::mutex gMutex;
std::string gConnStr = kDefaultConnStr;
std::string gPassword;

// A key of "key=value" lines, compared without regard to letter case as the
// profile functions do.
bool FindKey(const std::vector<std::string>& lines, const std::string& key, std::string& value) {
  for (const std::string& line : lines) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && AnsiSameText(Trim(line.substr(0, eq)), key)) {
      value = line.substr(eq + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

const std::string& DefaultOfficeConnStr() {
  static const std::string text = kDefaultConnStr;
  return text;
}

TOfficeDBSettings ReadOfficeDBSettings(const std::string& defaultConnStr) {
  if (!BasekitUtils) IbxBasekitUnitInit();
  const std::string portText = IntToStr(GetFBPort());
  TOfficeDBSettings out;
  // The whole section in one locked read: the connection text and the
  // password always come from the same version of the file.
  std::vector<std::string> lines;
  TSafeIniFile(kMainSetFile).ReadSectionValues("OFCDB", lines);
  std::string connStr;
  if (FindKey(lines, "ConnStr", connStr)) {
    out.Source = TOfficeDBSource::ConnStr;
  } else {
    connStr = defaultConnStr;
    out.Source = std::filesystem::exists(RootPath("INI\\cnf.set")) ? TOfficeDBSource::NoConnStr : TOfficeDBSource::NoSettingsFile;
  }
  std::string password = BasekitUtils->GetPassword();
  std::string v;
  int flag = 0;
  if (FindKey(lines, "UseDefFB3Password", v) && TryStrToInt(Trim(v), flag) && flag != 0) {
    std::string def = FBGetDefaultOfficePassword();
    if (!def.empty()) password = def;
  } else {
    std::string plain;
    DecryptText(FindKey(lines, "Password", v) ? v : std::string(), false, plain);
    if (!plain.empty()) password = plain;
  }
  connStr = FastStringReplace(connStr, "{fbport}", portText, rfReplaceAll);
  out.ConnStr = FastStringReplace(connStr, "localhost", "127.0.0.1", rfIgnoreCase);
  out.Password = FastStringReplace(password, "{fbpassword}", GetFBPassword(), rfReplaceAll);
  return out;
}

void BuildOfficeDBConnection(bool registerProfile) {
  const TOfficeDBSettings s = ReadOfficeDBSettings(OfficeConnStr());
  const std::string& connStr = s.ConnStr;
  const std::string& password = s.Password;
  {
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
  gConnStr = kDefaultConnStr;
  gPassword.clear();
}

}  // namespace koru
