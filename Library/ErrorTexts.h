// The text of a failure as a caller outside the process receives it (a
// report's error page, a service's error answer): the SQL of a failing
// statement and file paths (database files, settings files, templates) are
// left out, so that a caller learns neither the statements nor where the
// installation keeps its files. The full text goes to the log.
#pragma once

#include <string>

namespace koru {

// The message without SQL statements (from ": SELECT ..." up to the " -> "
// that brings the database's own text) and with every path, quoted or not,
// as "***"; other texts stay as they are.
std::string ClientErrorText(const std::string& message);

}  // namespace koru
