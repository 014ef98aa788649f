// The Firebird side of the request object's walk: the office database of
// office mode, the office query's station rows, and the connection to each
// station database (as SYSDBA at 127.0.0.1 with WIN1251, embedded when no
// server port is set).
#pragma once

#include <string>

namespace koru {

struct TFirebirdWalkConfig {
  // The office database: a Windows-form file path (opened embedded) or
  // "host/port:path" (through a server). Empty: office mode has no office.
  std::string OfficeDatabase;
  std::string User = "SYSDBA";
  std::string Password;         // the database server password
  int Port = 0;                 // the server port of the station databases; 0 opens them embedded
  std::string Host = "127.0.0.1";
};

// Installs the walk's database access for every request that follows.
void UseFirebirdWalk(const TFirebirdWalkConfig& config);

// The connection text of a station database file: "host/port:file" with a
// port, else the file's native path.
std::string StationConnectionText(const TFirebirdWalkConfig& config, const std::string& windowsFile);

}  // namespace koru
