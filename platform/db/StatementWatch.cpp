// One watcher thread for every statement's time limit (see StatementWatch.h).
#include "platform/db/StatementWatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/db/IBDatabase.h"

namespace koru {

using Clock = std::chrono::steady_clock;

struct TStatementWatch::Entry {
  TIBDatabase* db;
  Clock::time_point deadline;
  bool limited;
  bool fired = false;    // by its limit
  bool stopped = false;  // by CancelRunningStatements
};

namespace {

// The watched statements. Made once and never destroyed: the watcher thread
// may still wait on it while the process ends.
struct TWatchList {
  std::mutex m;
  std::condition_variable cv;
  std::set<TStatementWatch::Entry*> entries;
  bool watcherStarted = false;

  // Cancels under the lock, so that an entry's connection stays while the
  // engine is asked (an entry leaves the list under the same lock).
  void Watch() {
    std::unique_lock lock(m);
    for (;;) {
      Clock::time_point next = Clock::time_point::max();
      const auto now = Clock::now();
      for (auto* e : entries) {
        if (!e->limited || e->fired) continue;
        if (e->deadline <= now) {
          e->fired = true;
          e->db->CancelOperation();
        } else if (e->deadline < next) {
          next = e->deadline;
        }
      }
      if (next == Clock::time_point::max()) cv.wait(lock);
      else cv.wait_until(lock, next);
    }
  }
};

TWatchList& List() {
  static TWatchList* list = new TWatchList;
  return *list;
}

}  // namespace

TStatementWatch::TStatementWatch(TIBDatabase* db, int seconds) {
  if (!db) return;
  auto& l = List();
  entry_ = new Entry{db, Clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0), seconds > 0};
  std::lock_guard lock(l.m);
  l.entries.insert(entry_);
  if (!l.watcherStarted) {
    l.watcherStarted = true;
    std::thread([&l] { l.Watch(); }).detach();
  }
  l.cv.notify_one();
}

TStatementWatch::~TStatementWatch() { Stop(); }

bool TStatementWatch::Stop() {
  if (!entry_) return timedOut_;
  auto& l = List();
  {
    std::lock_guard lock(l.m);
    l.entries.erase(entry_);
  }
  timedOut_ = entry_->fired;
  stopped_ = entry_->stopped;
  // A cancel asked as the statement ended would hit the connection's next one.
  if (timedOut_ || stopped_) entry_->db->ClearCancel();
  delete entry_;
  entry_ = nullptr;
  return timedOut_;
}

bool TStatementWatch::Stopped() const { return stopped_; }

int CancelRunningStatements() {
  auto& l = List();
  std::lock_guard lock(l.m);
  for (auto* e : l.entries) {
    e->stopped = true;
    e->db->CancelOperation();
  }
  return static_cast<int>(l.entries.size());
}

}  // namespace koru
