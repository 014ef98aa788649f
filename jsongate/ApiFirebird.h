// The Firebird side of the request object's walk.
// - The office database of office mode is taken, for the office query of a
//   request (TAPI::BorrowOfficeDB), from the same pool as the stations
//   (below), as cnf.set [OFCDB] names it at that request
//   (BuildOfficeDBConnection, read afresh, so that a changed setting applies
//   at once); it goes back once the query's rows are read, also after a
//   failure, before the stations are read. Like a station's, an idle office
//   connection keeps its read-committed transaction, so the office query of
//   every request reads the station list as last committed, without the
//   start of a transaction (a write of the database's header) per request.
// - The office query runs through the library's dataset call.
// - Every station and trade department database is opened as SYSDBA at
//   127.0.0.1 with WIN1251 and the library's password and server port: port
//   0 opens the file embedded, any other port goes through that server.
// - Station and department connections are kept between requests: a small
//   pool per database file (and login) holds up to WalkPoolIdlePerFile() idle
//   connections, each closed once it has been idle for the pool's time-out;
//   a request takes an idle one at once and opens a new one when none is
//   idle, never waiting for one in use.
//   A connection is handed out again only when its file is still the same
//   file (a file replaced since gets new connections) and it still answers.
//   An embedded connection whose file was overwritten under it (its header
//   page changed: damaged in place, truncated, another database copied over
//   it) is never closed, since the engine ends the process when it closes
//   one: it is set aside, unused, until the process ends, and the file gets
//   new connections (or its error) at the next request.
//   Every request reads afresh: a read-only read-committed transaction
//   (which sees each commit as it happens) stays running between requests,
//   since starting one writes the database header to the disk; any other
//   transaction ends when its connection comes back.
// - A reader that reads parts of a station at once borrows more connections
//   of the same pool (TAPI::AttachStation).
// - The embedded engine runs with the service's own Firebird settings,
//   kEngineFolder\firebird.conf, when the installation has written them
//   (jsongate-setup does; see platform/db/EngineRoot.h).
#pragma once

#include "Library/OfcDBUtils.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace koru {

class TIBDatabase;
class TIBDataSet;
class TClientDataSet;
struct TRequestContext;

// The folder of the service's Firebird settings in the install root.
inline constexpr const char* kEngineFolder = "C:\\KORU\\Firebird";

// Sets the walk's database access of a request context (OfficeSource,
// OpenStation, ConnectOffice, AttachStation), binding the database utility
// library first. Before the process has used Firebird, it also makes
// kEngineFolder the embedded engine's root when it holds the service's
// firebird.conf.
void UseFirebirdWalk(TRequestContext& ctx);

// Gives a database object of ConnectWalkDatabase back to the pool (or frees
// it, disconnecting it first); never raises, so the holder is safe while
// unwinding.
struct TWalkDatabaseDeleter {
  void operator()(TIBDatabase* db) const noexcept;
};
using TWalkDatabase = std::unique_ptr<TIBDatabase, TWalkDatabaseDeleter>;

// A connected station or trade department database: the file in Windows
// form ("C:\KORU\DB\...") with the library's password and port, a read-only
// default transaction; an idle connection of the pool when there is one
// (Reused tells which). Errors of the connection pass on.
TWalkDatabase ConnectWalkDatabase(const std::string& windowsFile, bool* reused = nullptr);

// A connected office database as cnf.set [OFCDB] names it now (host, port,
// file, password; the library's user name; the built-in default where the
// file or the key is missing), or as Settings give it, from the pool as
// above. A failure to connect raises "OfficeDB -> <the engine's message>"; a
// path naming a folder "OfficeDB -> путь указывает на папку, а не на файл БД".
TWalkDatabase ConnectOfficeWalkDatabase(bool* reused = nullptr, const TOfficeDBSettings* settings = nullptr);

// Idle connections the pool keeps per database file ([Server]
// "IdleConnectionsPerDatabase"): by default as many as the workers can use
// at once, each worker one connection for each slice of a sales period.
inline constexpr int kMaxWalkPoolIdlePerFile = 1024;
// The default: twice the processor count (at least 4) workers times the
// default sales slices.
int DefaultWalkPoolIdlePerFile();
// The bound a setting gives for Workers request threads reading Slices
// slices: 0 gives Workers x Slices; a value above that, or a negative one,
// gives Workers x Slices too and says so in Note; 1 and more up to it stay.
int WalkPoolIdlePerFileFor(int setting, int workers, int slices, std::string* note);
// Sets the bound (held between 1 and kMaxWalkPoolIdlePerFile); idle
// connections above a lower bound are closed.
void SetWalkPoolIdlePerFile(int idle);
int WalkPoolIdlePerFile();
// How long an idle connection is kept (60 s unless set).
void SetWalkPoolIdleTimeout(std::chrono::milliseconds timeout);
// Idle connections in the pool, of every file.
int WalkPoolIdleCount();
// Closes every idle connection of the pool (after any being opened ahead).
void ClearWalkPool();
// Opens a connection to the file in Windows form ahead of the requests that
// will read it, on a thread of its own, when the pool has none of it yet; a
// failure is left to the first request.
void OpenWalkDatabaseAhead(const std::string& windowsFile);

// What the pool has done since the process began.
struct TWalkPoolCounts {
  std::int64_t Asked = 0;        // connections requests asked for
  std::int64_t Opened = 0;       // of those, opened for the request (none idle)
  std::int64_t OpenedAhead = 0;  // opened ahead and kept idle
  std::int64_t Dropped = 0;      // idle ones found broken and closed (or set aside)
  std::int64_t SetAside = 0;     // never closed: their file was overwritten under them
};
TWalkPoolCounts WalkPoolCounts();
// Lines for the log on what the pool did with connections whose file
// changed under them, since the last call.
std::vector<std::string> TakeWalkPoolNotes();

// Opens Target with Source's structure and rows through a temporary dataset
// provider owned by Target's owner; the provider is freed afterwards. A
// failure raises "ЗаполнениеКлиентДатаСета: <message>" with status 500.
void FillClientDataSet(TIBDataSet& source, TClientDataSet& target);

}  // namespace koru
