// Test and benchmark databases: creates a fresh station, office or trade
// department database from the SQL scripts under tests/fixtures/db/ and fills
// it with data that depends only on the seed, so that every run and every
// machine sees the same rows (a trade database holds the known rows of its
// script). Used by tests, benchmarks, the demo and the
// koru-mkdb program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace koru {
class TIBDatabase;
}

namespace koru::fixture {

enum class TFixtureKind { Station, Office, Trade };

// False when $KORU_FIXTURE_FORCED_WRITES is "0".
bool DefaultForcedWrites();

struct TFixtureOptions {
  TFixtureKind Kind = TFixtureKind::Station;
  // False builds the older station layout: without the columns and tables of
  // station_optional.sql (TRKDENSITY, NDS, NALOGSYSTEM, BCHECK.KA/KKM, KKMOPER, ...).
  bool OptionalColumns = true;
  std::uint32_t Seed = 1;
  // Station: number of closed shifts and of fuel sales (LOGTRAN rows).
  // Office: the stations' closed shifts, the last of which the office
  // took in (its last exchange with each station).
  int Shifts = 6;
  int LogTranRows = 300;
  // Office: the station folders listed in OFFICE (DBPATH, the folder that
  // holds the station's VELKMOVRA.FDB and settings files); empty gives three
  // stations in the folders "C:\KORU\DB\STATION<n>\".
  std::vector<std::string> StationPaths;
  // 0: the fixtures' fixed calendar (shift 1 begins 2024-05-01 08:00). A
  // moment (days since 1899-12-30, the demo's "now"): two shifts a day
  // (08:00 and 20:00), the closed ones ending at the last of those times
  // before it; the open shift after them (number Shifts + 1, not in SMLOG)
  // has sales and logins up to the moment; from local midnight to the moment
  // (at midnight itself when made then) it holds the day's statement sales,
  // logins and limit changes, however little of the day has gone. The dated
  // data also holds what the fixed calendar's fixtures leave out (their kept
  // report outputs stay as they are): sales of every pay type of the workplace's list, coupons
  // with their uses, waybills with their lines, transfers, terminal refunds,
  // discount-card sales, the registers' deposits and collections, a check of
  // every sale on its pay type's check type, the receipts of the journal in
  // the tanks' shift rows (with the book masses), and the nozzles' shift rows
  // numbered by their dispensers; and in the office the discount-card and
  // own-card operations of the stations.
  double Until = 0;
  // Replace an existing file at the path.
  bool Overwrite = false;
  // False: the engine does not wait for each written page to reach the disk,
  // for databases that may be lost with the machine (a test's); most of the
  // time of building one is otherwise spent in those waits. The default is
  // true unless $KORU_FIXTURE_FORCED_WRITES is "0" (the test programs' runs
  // set it).
  bool ForcedWrites = DefaultForcedWrites();
  // Login, needed only when the path names a server ("host/port:path").
  std::string User = "SYSDBA";
  std::string Password;
};

// Creates the database at path (a file path, or "host/port:path") and fills
// it. Raises EInOutError when the file exists and Overwrite is false, and the
// database layer's errors otherwise.
void CreateFixtureDb(const std::string& path, const TFixtureOptions& options);

// The folder with the SQL scripts (tests/fixtures/db of the source tree, or
// $KORU_FIXTURE_DB_DIR when set).
std::string FixtureScriptDir();

// Runs a script of statements separated by ";" (or by the terminator of a
// "SET TERM x ;" line), each committed on its own; "--" and "/* */" comments
// are skipped.
void RunSqlScript(TIBDatabase& db, const std::string& scriptText);

// One generated fuel sale, as CreateFixtureDb writes row `index` (1-based)
// of LOGTRAN; tests use it to know the expected values.
struct TLogTranRow {
  int IndexSale = 0;
  int SmNum = 0;
  double Data = 0;             // date-time
  std::string Pokupatel;       // Windows-1251; empty means NULL
  int VidOpl = 0;
  std::string SubVidOpl;
  std::string GsmName;
  int KodGsm = 0;
  double Liter = 0;
  std::int64_t GsmPrice = 0;   // currency (x10000)
  std::int64_t Summa = 0;      // currency (x10000)
  double Plotn = 0;
  std::string IdCnt;           // digits; empty means NULL
  int TrkNum = 0;
  int SiloNum = 0;
};
TLogTranRow MakeLogTranRow(std::uint32_t seed, int index, int shifts, int rows);
// Begin of shift n (1-based) in the station fixture.
double ShiftBegin(int smNum);

}  // namespace koru::fixture
