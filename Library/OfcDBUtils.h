// How to reach the office database (the database of the office over several
// stations): its connection text and password from section "OFCDB" of
// C:\KORU\INI\cnf.set, with the placeholders "{fbport}", "localhost" and
// "{fbpassword}" filled from the database utility library, registered as the
// connection-pool profile "OfficeDB".
#pragma once

#include <string>

namespace koru {

// Where the office connection text came from.
enum class TOfficeDBSource {
  NoSettingsFile,  // cnf.set missing: the default taken
  NoConnStr,       // cnf.set without [OFCDB] ConnStr: the default taken
  ConnStr,         // [OFCDB] ConnStr
};

// The office connection text (placeholders filled) and password as
// cnf.set [OFCDB] gives them at this moment, read in one operation under the
// settings file's lock (so a program changing the file through the same
// lock is seen before or after its change, never halfway), with
// DefaultConnStr where the file or the key is missing.
struct TOfficeDBSettings {
  std::string ConnStr;
  std::string Password;
  TOfficeDBSource Source = TOfficeDBSource::NoSettingsFile;
};
TOfficeDBSettings ReadOfficeDBSettings(const std::string& defaultConnStr);
// "127.0.0.1/{fbport}:C:\KORU\OFFICEDB\Office.FDB".
const std::string& DefaultOfficeConnStr();

// Works out the office connection text and password afresh; when
// registerProfile, registers them as the pool profile "OfficeDB" (user name
// from the library, character set WIN1251). Settings keys of "OFCDB":
// "ConnStr" (host/port:path), "UseDefFB3Password" (1: the deployment's default
// office password), "Password" (enciphered; may decipher to "{fbpassword}").
// A port text that is not a number raises EConvertError and nothing is
// registered.
void BuildOfficeDBConnection(bool registerProfile);

// The values last worked out (initially "127.0.0.1/{fbport}:C:\KORU\OFFICEDB\Office.FDB"
// and empty).
std::string OfficeConnStr();
std::string OfficePassword();
// Back to the initial values (unit finalization; tests).
void ResetOfficeDBConnection();

}  // namespace koru
