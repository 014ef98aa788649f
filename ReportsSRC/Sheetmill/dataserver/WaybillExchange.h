// The waybill exchange between the office and the stations: the office packs
// its live waybills into a query file, a station imports the ones it lacks
// under new station numbers (with one detail line each where it has
// TTNDETAIL), and the office flags as deleted the waybills a station took
// over. Also the waybill numbers: office numbers from 100000000 up, station
// numbers below.
#pragma once

#include <cstdint>
#include <string>

namespace koru {

class TIBDatabase;
class TIBTransaction;

inline constexpr std::int32_t kOfficeTTNBase = 100000000;

// The next waybill number of the database: drawn under the identifier
// generator's lock, from a counter shared by every process on the machine
// and the table's current maximum (read on tr, so the caller's own
// uncommitted rows count). officeMode: numbers from 100000001, else 1 to
// 99999999. The one-argument forms take the mode of the library (host value
// 46 = 3) and the database's default transaction.
// reread false skips reading the table (MAX over the key walks the whole
// table): for the later draws of one import, which re-reads it on a
// duplicate key.
std::int32_t NewTTNID(TIBDatabase& db, TIBTransaction& tr, bool officeMode, bool reread = true);
std::int32_t NewTTNID(TIBDatabase& db, TIBTransaction& tr);
std::int32_t NewTTNID(TIBDatabase& db);

// Paths are Windows-1251 text in Windows form under the install root or
// native. Errors leave with the contexts "procedure AddRepDataToQueryFile",
// "procedure ProcessQueryFile" and "procedure ProcessTTNTable".
void AddRepDataToQueryFile(const std::string& dataDir, const std::string& queryFile);
// A missing query file does nothing. Rows that fail are logged and rolled
// back each on its own (a waybill and its line go in together or not at
// all); the rest is committed, and then the failed office numbers are
// raised as one error.
void ProcessQueryFile(const std::string& queryFile, const std::string& stationDb = "C:\\KORU\\DB\\velkmovra.fdb");
void ProcessTTNTable(const std::string& dataDir);

// True when the database has the table TTNDETAIL.
bool HasTTNDetailTable(TIBDatabase& db, TIBTransaction& tr);

}  // namespace koru
