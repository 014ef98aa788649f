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

// The service logger, created on first use. The program's ServiceLog (Msg)
// writes ServiceLogger().Write(Msg, 0, Now()): the time stamp, one blank and
// the text (level 0 has no tag, and there is no source name).
TRVNLogger& ServiceLogger();
// Writes Format(fmt, args) as a level-0 line; a formatting error reaches the
// caller.
void ServiceLogFmt(std::string_view fmt, std::initializer_list<TVarRec> args);

// Mode list position 0..3 to the mode number 0, 1, 5, 6; any other position
// raises "IndexToMode: Ошибка!".
int IndexToMode(int index);
// Mode 1, 5 or 6 to its list position; any other number gives 0.
int ModeToIndex(int mode);

}  // namespace koru
