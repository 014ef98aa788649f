// The files an installation lives on, which no output may replace: its
// databases (the station's, the office's from INI\cnf.set, the trade
// departments' from the departments lists, and every database file kept
// under DB and OFFICEDB), the link key and the database password, its
// settings (every file of INI, run.ini, the registry, the database engine's
// firebird.conf) and the service's TLS keys; and the places they live in:
// the folders INI, SSLKeys, Registry, Locks and Firebird, and the folder of
// each of those databases (a station's or a department's folder, with its
// settings files). Read afresh at each check, so that a list changed since
// is followed.
#pragma once

#include <vector>

#include "platform/rtl/OutputFiles.h"

namespace koru {

// Adds the files of the install root in force (nothing when it does not
// exist).
void ListInstallationFiles(std::vector<TProtectedFile>& out);

}  // namespace koru
