// The JSON service's settings file ("C:\KORU\INI\" + program name + ".set"):
// the keys of [Main] and [Server] with their defaults and conversions, the
// stored field profiles of [Profiles] and the station name of server mode.
// Every access goes through the locked settings routines of the foundation.
#pragma once

#include <string>

namespace koru {

inline constexpr int kDefaultConnectionsPerAddress = 100;

// [Main] "DetailedLog" when the key is missing, for the service and its
// configuration window alike: a window that saves what it showed keeps the
// service's detail as it was.
inline constexpr bool kDetailedLogDefault = true;

struct TJsonGateSettings {
  int Mode = 0;                  // [Main] "Mode": 0 (served as 5), 1, 5, 6
  bool DetailedLog = kDetailedLogDefault; // [Main] "DetailedLog"
  bool UserWithCompName = false; // [Main] "UserWithCompName"
  bool DebugLocalDate = false;   // [Main] "DebugLocalDate"
  int JsonEscape = 0;            // [Main] "JsonEscape"
  bool DetailedQueryLog = false; // [Main] "DetailedQueryLog"
  int SalesSlices = 0;           // [Main] "SalesSlices" (see TRequestContext)
  int SalesSliceMinRows = 20000; // [Main] "SalesSliceMinRows"
  bool HTTPServerSSL = false;    // [Server] "HTTPServerSSL"
  int MaxRecords = 200000;       // [Server] "MaxRecordsLimit" x 1000, at most 200000
  std::string CertFile;          // [Server] "CertFile" (Windows-form path)
  std::string KeyPassword;       // deciphered [Server] "KeyPassw" (HTTPS only)
  int HTTPServerPort = 888;      // [Server] "HTTPServerPort"
  // [Server] "MaxConnectionsPerAddress": open connections of one client
  // address (its idle ones are closed first); 0 lifts the limit.
  int MaxConnectionsPerAddress = kDefaultConnectionsPerAddress;
  // [Server] "WorkerThreads": requests served at once; 0 (the default):
  // twice the processor count, at least 4.
  int WorkerThreads = 0;
  // [Server] "IdleConnectionsPerDatabase": idle connections kept per station
  // or department database; 0 (the default): as many as the workers can use
  // at once (see WalkPoolIdlePerFileFor).
  int IdleConnectionsPerDatabase = 0;
  // [Server] "IdleConnectionSeconds": how long an idle one is kept, 1 to
  // 86400 (another value: 60).
  int IdleConnectionSeconds = 60;
};

inline constexpr int kMaxRecordsCap = 200000;
// "MaxRecordsLimit" (thousands of rows) as a row limit: times 1000, held
// between 0 and 200000.
int MaxRecordsFromSetting(long long thousands);
// The working mode the server runs in: 0 is taken as 5; 1, 5 and 6 stay;
// any other value raises "Некорректный режим работы: %d".
int ResolveAppMode(int mode);

// Reads [Main] and [Server] as the service does when it creates its server:
// a port below 1 becomes 888 and is written back; with HTTPS a present
// "KeyPasswOpen" is enciphered into "KeyPassw" and deleted, and "KeyPassw"
// is deciphered (a failure raises).
TJsonGateSettings ReadJsonGateSettings(const std::string& setFile);

// Creates the settings file with mode 0600 when it does not exist yet, so
// that the users and the key password are readable only by the service's
// account (the settings routines keep the mode of a file they rewrite).
void EnsureSettingsFile(const std::string& setFile);

// [Profiles] "GSMProfiles"; when empty and UseDefault, the stored form of the
// built-in default profile.
std::string GetProfilesJson(const std::string& setFile, bool useDefault);
// "C:\KORU\INI\CNF.SET" [Port] "Name", default "МОВРА".
std::string ReadServerStationName();

}  // namespace koru
