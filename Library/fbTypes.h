// Shared constants of the database layer: the SQL date-time format record and
// the parameter texts of the six transaction kinds (lines joined by CR LF).
// Kind 2 is the read-only kind that pooled connections use.
#pragma once

#include <array>
#include <string>

#include "platform/rtl/Format.h"

namespace koru {

// The user's defaults with date format "yyyy/mm/dd", time format
// "hh:nn:ss.zzz", date separator "-", time separator ":", decimal point ".".
const TFormatSettings& FBFormatSettingsRec();

inline const std::array<std::string, 6> FBTransactionParams = {
    "",
    "read_committed\r\nrec_version\r\nnowait",
    "read_committed\r\nrec_version\r\nnowait\r\nread",
    "read_committed\r\nrec_version\r\nnowait",
    "read_committed\r\nrec_version\r\nwait",
    "concurrency\r\nnowait",
};

}  // namespace koru
