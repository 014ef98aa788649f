// The service log of the JSON service: the program's one log file
// "C:\KORU\LogFiles\<program>.log" (10 MiB limit, ten old files kept,
// deferred writing), written by every part of the service through two plain
// routines, and the conversions between the position in the mode list of the
// configuration window and the working-mode number of request handling.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "Library/RVNLogger.h"

namespace koru {

// The Firebird server service instance the JSON service depends on.
inline constexpr const char* kFirebirdServiceName = "FirebirdServerVELKMOVRAInstance";

// The service logger, created on first use.
TRVNLogger& ServiceLogger();
// A level-0 line with the current time: the time stamp, one blank, the text.
void ServiceLog(const std::string& msg);
// ServiceLog of Format(fmt, args); a formatting error reaches the caller.
void ServiceLogFmt(std::string_view fmt, std::initializer_list<TVarRec> args);

// Mode list position 0..3 to the mode number 0, 1, 5, 6; any other position
// raises "IndexToMode: Ошибка!".
int IndexToMode(int index);
// Mode 1, 5 or 6 to its list position; any other number gives 0.
int ModeToIndex(int mode);

}  // namespace koru
