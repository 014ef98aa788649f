// The pool profile "GSMDBProfile" of the station database, through which the
// card shift chooser, the period fuelling dialog's shift list and its report
// built in this process borrow their connections. The client registers it
// with the database utility library's pool from what the host gives: the
// data folder (host value 5) holding VELKMOVRA.FDB and, for a workplace
// other than the station server program, the station server's computer
// (host value 7). The user and password are the library's own settings.
#pragma once

#include <string>

namespace koru {

inline constexpr const char* kStationDbProfile = "GSMDBProfile";

struct TStationDb {
  std::string Host;  // empty: the file is opened here (embedded)
  std::string Path;  // Windows form under the install root, or as the host gave it
};
// False in the office workplace (its database is "OfficeDB") and without a
// data folder.
bool StationDbOf(int workMode, const std::string& dataFolder, const std::string& serverHost, TStationDb& db);

// Registers the profile when the pool does not know it yet. Raises with a
// clear message when the host gives no station database; the pool's own
// failure to connect comes when a connection is borrowed.
void EnsureStationDbProfile();
// At the client's start, when the utility library is already bound:
// registers from the host's values, replacing what an earlier start in this
// process registered; a failure is logged, the menus are built all the same.
void RegisterStationDbProfileAtStart();

}  // namespace koru
