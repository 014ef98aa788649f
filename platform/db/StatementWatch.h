// Time limits of statements and their cancelling from outside. A statement
// that may run long (a caller's query, a provider's fetch) runs under a
// watch: one watcher thread of the process asks the engine to cancel it once
// its time is up, and CancelRunningStatements (a server that stops) asks the
// same of every statement under a watch at once. The engine stops the
// statement where it stands and raises in the thread that runs it.
#pragma once

namespace koru {

class TIBDatabase;

class TStatementWatch {
 public:
  // Watches what runs on db for seconds (0 or less: no limit, though a stop
  // still cancels it). A null db watches nothing.
  TStatementWatch(TIBDatabase* db, int seconds);
  ~TStatementWatch();
  TStatementWatch(const TStatementWatch&) = delete;
  TStatementWatch& operator=(const TStatementWatch&) = delete;

  // Ends the watch (a cancel that was asked is cleared on the connection);
  // true when the time limit was reached. Later calls repeat the answer.
  bool Stop();
  // True when a stop cancelled the statement.
  bool Stopped() const;

  struct Entry;

 private:
  Entry* entry_ = nullptr;
  bool timedOut_ = false;
  bool stopped_ = false;
};

// Cancels every statement under a watch now; returns how many there were.
int CancelRunningStatements();

}  // namespace koru
