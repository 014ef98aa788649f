// The text of a failure as a caller outside the process receives it (a
// report's error page, a service's error answer): the SQL of a failing
// statement and file paths (database files, settings files, templates) are
// left out, so that a caller learns neither the statements nor where the
// installation keeps its files. The full text goes to the log.
#pragma once

#include <string>

namespace koru {

// How a path appears: as "***", or by its file name alone (a report's page
// names the template or database file it missed, never its folders), or as
// "***" with names in the client's own Windows form (C:\KORU\...) kept: the
// station server's answers name the client's files as the client sent them.
enum class TPathsShown { Hidden, FileNames, NativeHidden };

// The message without SQL statements (from ": SELECT ..." up to the " -> "
// that brings the database's own text) and with every path, quoted or not,
// hidden or cut to its file name; other texts stay as they are. A token that
// holds "***/" is the rest of a path whose folders a caller already hid.
std::string ClientErrorText(const std::string& message, TPathsShown paths = TPathsShown::Hidden);

}  // namespace koru
