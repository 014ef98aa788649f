#include "platform/db/StatementClock.h"

namespace koru {

namespace {
thread_local TStatementClock* running = nullptr;
}

TStatementClock::TStatementClock() : outer_(running) { running = this; }

TStatementClock::~TStatementClock() { running = outer_; }

TStatementClock* TStatementClock::Running() { return running; }

double TStatementClock::TotalSeconds() const {
  double s = 0;
  for (const TStatementTime& t : statements_) s += t.Seconds;
  return s;
}

void TStatementClock::Add(const std::string& sql, double seconds, long rows, int runs) {
  // A report runs a few dozen statements: a scan from the end finds the
  // one being fetched at once.
  for (auto it = statements_.rbegin(); it != statements_.rend(); ++it)
    if (it->Sql == sql) {
      it->Seconds += seconds;
      it->Rows += rows;
      it->Runs += runs;
      return;
    }
  statements_.push_back({sql, seconds, rows, runs});
}

}  // namespace koru
