// Small server-side functions called through the report channel (request
// 35/17): 1 answers the interface version, 2 runs a station-database
// function (new keys of scanned documents and of their types).
#pragma once

#include <cstdint>

#include "platform/com/Variant.h"

namespace koru {

// funcNo 1: result := 1. funcNo 2: args is [subNo, subArgs], run by
// CallGSMDBFunction. Any other number leaves result as it was. Errors raise.
void CallCustomFunction(std::int32_t funcNo, const Variant& args, Variant& result);
// Opens the station database (host value 5 + "VELKMOVRA.FDB") for the call:
// subNo 1 gives a new SCANDOCUMENTS.ID, 2 a new SCANDOCTYPES.ID (integers,
// at least 1); other numbers leave result as it was. The connection is
// closed also after a failure.
void CallGSMDBFunction(std::int32_t subNo, const Variant& subArgs, Variant& result);

}  // namespace koru
