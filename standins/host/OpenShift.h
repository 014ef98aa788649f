// The open shift as a station host keeps it. The station server program
// writes the state of the station's open shift to the registry (key
// SOFTWARE\Torvick\MOVRA of HKEY_LOCAL_MACHINE: IsSmenaOpen, SmenaNum,
// SmenaBeginTime) and answers it as the host values 0, 1 and 2; the report
// generator refuses every report in workplace mode 0 without it. The
// stand-ins take the open shift from the station database: the closed
// shifts are the rows of SMLOG, the open one follows the last of them, begun
// when that one closed, with its operator.
#pragma once

#include <cstdint>
#include <string>

namespace koru {

class THostStandIn;

struct TOpenShift {
  std::int32_t Number = 1;
  double Begin = 0;       // date-time
  std::string Operator;   // Windows-1251
};

// The open shift of the station database (native path or "host/port:path"),
// opened with the database utility library's login; raises the database's
// error (a missing file included).
TOpenShift ReadOpenShift(const std::string& database);

// Writes the open shift's registry values (the key is created when missing).
void WriteOpenShiftState(const TOpenShift& shift);

// True when the registry holds an open-shift state (the key exists).
bool OpenShiftStateKept();

// What a station host does at start in workplace mode 0 (host value 46):
// reads the open shift of the station database in the data folder (host
// value 5, "VELKMOVRA.FDB"), writes its registry state and answers it as
// the host values 0, 1 and 2 from then on. In other modes nothing is done.
// Returns a line for the program's journal (Windows-1251): what was kept,
// or why nothing could be (the registry then keeps what it held).
std::string KeepOpenShiftState(THostStandIn& host);

}  // namespace koru
