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
class TClientDataSet;

struct TOpenShift {
  std::int32_t Number = 1;
  double Begin = 0;       // date-time
  std::string Operator;   // Windows-1251
};

// The open shift of the station database (native path or "host/port:path"),
// opened with the database utility library's login; raises the database's
// error (a missing file included).
TOpenShift ReadOpenShift(const std::string& database);

// The open shift's rows of one shift table, as a station host hands them to
// the report generator's save-current-data request: kind 1 the shift log,
// 2 the nozzle counters, 3 the tanks, 6 the sales per tank and pay type,
// 7 the cash-register operations. Every figure is the open shift's sales so
// far (the sales from the shift's begin to now) over the counters and tank
// volumes where the last closed shift left them; a nozzle or tank the sales
// name and the last shift lacks gets a row of its own. Rows go into target
// by field name (fields target lacks are skipped). Raises the database's
// error; any other kind adds nothing.
void FillOpenShiftRows(const std::string& database, const TOpenShift& shift, double now, std::int32_t kind,
                       TClientDataSet& target);

// Writes the open shift's registry values (the key is created when missing);
// refuses (ERegistryException) a registry store that cannot be read.
void WriteOpenShiftState(const TOpenShift& shift);

// True when the registry holds an open-shift state (the key with its open
// flag, IsSmenaOpen; the key alone keeps none); raises
// ERegistryException when the registry's store cannot be read.
bool OpenShiftStateKept();

// Makes the host's save-current-data callback fill the open shift's rows
// (FillOpenShiftRows) of the shift the host values 0, 1 and 2 name, from the
// station database of the data folder, as they are when the generator asks.
void ServeOpenShiftRows(THostStandIn& host);

// The station database of the host's data folder (host value 5).
std::string HostStationDatabase();

// What a station host does at start in workplace mode 0 (host value 46):
// reads the open shift of the station database in the data folder (host
// value 5, "VELKMOVRA.FDB"), writes its registry state, answers it as the
// host values 0, 1 and 2 from then on where the host's own values leave
// them out (a value the host gives is its answer; the operator only when
// the host's number is the database's open shift), and serves the open
// shift's rows (ServeOpenShiftRows). The office (mode 3) answers the
// open shift of the database in its data folder the same way, without the
// registry state, which is the station server's. In other modes nothing is
// done.
// Returns a line for the program's journal (Windows-1251): what was kept,
// or why nothing could be (the registry then keeps what it held).
std::string KeepOpenShiftState(THostStandIn& host);

// What a program started beside a station host does when the registry
// already holds the open shift: where the host's own values leave them out,
// answers the kept shift's number and begin as the host values 0 and 1
// (without them in the registry, the station database's open shift's), and
// 2, the operator, from the station database only when the number answered
// is the database's open shift; a kept state that says no shift is open
// answers none. Serves the rows (ServeOpenShiftRows) of the shift answered.
// Returns why that could not be done (Windows-1251), else empty.
std::string AnswerKeptOpenShiftState(THostStandIn& host);

}  // namespace koru
