// The callbacks the host workplace program hands to the report libraries, and
// the value ids the libraries ask through its value getter. Host, libraries
// and foundation share one C++ runtime, so strings and variants cross as
// C++ types.
#pragma once

#include <cstdint>

#include "platform/com/Variant.h"

namespace koru {

// The host's value getter: fills Result (an empty variant of the caller's)
// for a value id and a sub-id.
using TGetValueProc = void (*)(Variant& result, std::int32_t id, std::int32_t sub);
// Fills the open shift's current data; passed on unchanged.
using TSaveCurrentDataProc = void (*)(std::intptr_t a, std::intptr_t b);
// Answers a report the host makes itself (29, 30, 95, 255 for the shift report).
using TGetReportProc = void (*)(std::string& answer, std::int32_t funcNo, Variant request);
// The host's menu-item factory and report callback, kept for the report client.
using TMenuItemFactory = void*;
using TGetReportCallback = void*;

// Value ids (sub-id 0 unless named).
namespace HostValue {
inline constexpr std::int32_t ShiftNumber = 0;       // integer
inline constexpr std::int32_t ShiftBegin = 1;        // date-time
inline constexpr std::int32_t ShiftOperator = 2;     // text
inline constexpr std::int32_t ShiftOperator2 = 3;    // text, the shift's second operator
inline constexpr std::int32_t ShiftOperator3 = 4;    // text, its third
inline constexpr std::int32_t DataPath = 5;          // text ending in "\"
inline constexpr std::int32_t ServerComputer = 7;    // text
inline constexpr std::int32_t AltDataFallback = 8;   // Boolean
inline constexpr std::int32_t VolumeDecimals = 9;    // integer
inline constexpr std::int32_t StationName = 13;      // text
inline constexpr std::int32_t KkmRegNumber = 18;     // text, sub: cash register
inline constexpr std::int32_t PayTypeNames = 23;     // array of texts
inline constexpr std::int32_t KkmModel = 43;         // text, sub: cash register
inline constexpr std::int32_t KkmFactoryNumber = 44; // text, sub: cash register
inline constexpr std::int32_t WorkMode = 46;         // integer
inline constexpr std::int32_t AltDataMode = 56;      // integer, 0 asks for it
inline constexpr std::int32_t PayTypeObjects = 57;   // per pay type: code, attribute, flag
inline constexpr std::int32_t Fuels = 77;            // array of fuel records
inline constexpr std::int32_t OilDepot = 80;         // Boolean
inline constexpr std::int32_t Currency = 87;         // text, sub 2, 3, 6
inline constexpr std::int32_t MoneyDecimals = 88;    // integer
inline constexpr std::int32_t UseDcom = 102;         // Boolean, False: by socket
inline constexpr std::int32_t SocketPort = 103;      // integer
inline constexpr std::int32_t NoPayTypeRefresh = 116;  // Boolean or text
}  // namespace HostValue

// The form agreed for value 57: a one-dimensional array with one element per
// pay type, in the order of the names of value 23, each element an array
// [code: integer, attribute: one byte, flag: Boolean]. Any answer that is not
// an array (empty, 0, a text) means the host gives no pay-type list.

// Asks the getter and returns the answer (the getter's exceptions pass).
inline Variant AskHostValue(TGetValueProc getter, std::int32_t id, std::int32_t sub = 0) {
  Variant v;
  getter(v, id, sub);
  return v;
}

}  // namespace koru
