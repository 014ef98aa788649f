// The Firebird side of the request object's walk.
// - The office database of office mode is borrowed, for the life of each
//   request, from the database utility library's connection pool under the
//   profile "OfficeDB", which is registered afresh from cnf.set [OFCDB] for
//   every request (BuildOfficeDBConnection); it goes back to the pool when
//   the request ends, also after a failure.
// - The office query runs through the library's dataset call.
// - Every station and trade department database is opened as SYSDBA at
//   127.0.0.1 with WIN1251 and the library's password and server port: port
//   0 opens the file embedded, any other port goes through that server.
#pragma once

#include <memory>
#include <string>

namespace koru {

class TIBDatabase;
class TIBDataSet;
class TClientDataSet;

// Installs the walk's database access for every request that follows (binds
// the database utility library first).
void UseFirebirdWalk();

// Frees a database object of ConnectWalkDatabase, disconnecting it first; a
// failing disconnect is swallowed, so the holder is safe while unwinding.
struct TWalkDatabaseDeleter {
  void operator()(TIBDatabase* db) const noexcept;
};
using TWalkDatabase = std::unique_ptr<TIBDatabase, TWalkDatabaseDeleter>;

// A connected station or trade department database: the file in Windows
// form ("C:\KORU\DB\...") with the library's password and port, a read-only
// default transaction. Errors of the connection pass on.
TWalkDatabase ConnectWalkDatabase(const std::string& windowsFile);

// Opens Target with Source's structure and rows through a temporary dataset
// provider owned by Target's owner; the provider is freed afterwards. A
// failure raises "ЗаполнениеКлиентДатаСета: <message>" with status 500.
void FillClientDataSet(TIBDataSet& source, TClientDataSet& target);

}  // namespace koru
