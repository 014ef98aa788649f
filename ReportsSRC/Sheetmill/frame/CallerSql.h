// Queries whose text the caller sends (the data packet request and the web
// index pages run them as they come): only one statement that reads, run in
// a read-only transaction, with a cap on the rows it may return.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace koru {

class TIBDatabase;
class TIBDataSet;
class TIBTransaction;

KORU_EXCEPTION(ECallerSqlError, Exception);

// The statement itself when Sql is one statement that reads: after blanks
// and comments it starts with the word SELECT or WITH, no ";" stands
// outside string literals, quoted names and comments except one at the end
// (which is dropped), and no sequence expression (GEN_ID, NEXT VALUE FOR)
// stands among its words outside them. Raises ECallerSqlError otherwise.
std::string CheckReadingStatement(const std::string& sql);

// Line breaks (CR LF, and the LF alone of the database layer's messages)
// become blanks, so that a message and its query stay on one line.
std::string OneLineText(const std::string& s);

// Rows a caller's query may return: the request's report row limit
// (MaxReportRows of its settings), 30000 when that is not positive.
int CallerQueryRowLimit(int maxReportRows);

// A caller's query on db: the checked statement on a dataset of its own
// read-only transaction (both owned by the returned dataset), not opened yet.
std::unique_ptr<TIBDataSet> CallerQuery(TIBDatabase& db, const std::string& sql);
// The same for a statement of our own code (not checked).
std::unique_ptr<TIBDataSet> ReadOnlyQuery(TIBDatabase& db, const std::string& sql);
// The error of a query that returns more rows than the limit.
[[noreturn]] void RaiseTooManyRows(int maxRows);

// Seconds a caller's statement may run: "CallerSqlTimeout" of section
// [Reports] of the settings file "Reports", 30 by default (also for 0 or
// less, which the log names).
int CallerQueryTimeLimit();
// The error of a statement stopped at its time limit.
[[noreturn]] void RaiseTimeLimit(int seconds);

// Opens the query and fetches every row; more rows than the limit raise
// ECallerSqlError, and so does a statement still running after the time
// limit (the engine is asked to stop it).
void OpenCallerQuery(TIBDataSet& ds, int maxRows);
void OpenCallerQuery(TIBDataSet& ds, int maxRows, int seconds);

}  // namespace koru
