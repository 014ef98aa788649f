// The stop signals taken by a thread of their own (see StopSignals.h).
#include "platform/win/StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/rtl/OutputFiles.h"

namespace koru {

namespace {

// Ends the process by sig as its default action does, from the thread that
// took it.
[[noreturn]] void EndBySignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

}  // namespace

struct TStopSignals::State {
  sigset_t set;
  std::mutex m;
  std::condition_variable cv;
  bool serving = false;
  int signal = 0;
};

TStopSignals::TStopSignals(std::chrono::milliseconds startGrace) : state_(std::make_shared<State>()) {
  sigemptyset(&state_->set);
  sigaddset(&state_->set, SIGTERM);
  sigaddset(&state_->set, SIGINT);
  sigaddset(&state_->set, SIGQUIT);
  pthread_sigmask(SIG_BLOCK, &state_->set, nullptr);
  // The thread keeps the state: it may outlive main.
  std::thread([state = state_, startGrace] {
    int sig = 0;
    while (sigwait(&state->set, &sig) != 0) {
    }
    std::unique_lock lock(state->m);
    if (!state->cv.wait_for(lock, startGrace, [&] { return state->serving; })) {
      // The start still waits on something: the process ends by the signal.
      EndBySignal(sig);
    }
    state->signal = sig;
    state->cv.notify_all();
  }).detach();
}

TStopSignals::~TStopSignals() = default;

void TStopSignals::Serving() {
  std::lock_guard lock(state_->m);
  state_->serving = true;
  state_->cv.notify_all();
}

int TStopSignals::Wait() {
  std::unique_lock lock(state_->m);
  state_->serving = true;
  state_->cv.notify_all();
  state_->cv.wait(lock, [this] { return state_->signal != 0; });
  return state_->signal;
}

namespace {

sigset_t gEndSet;
// The ending signal the taking thread has taken, 0 before one comes.
std::atomic<int> gEndTaken{0};
// The taking thread, asked with SIGWINCH (ignored by default, so holding it
// back changes nothing) to stop taking when main ends; it says so in gEndDone.
pthread_t gEndThread;
std::atomic<bool> gEndFinishing{false}, gEndDone{false};

// The signals a fault of a thread's own instruction raises (and abort). Sent
// by another process they wait, blocked, like the rest; raised by a real
// fault the kernel delivers them whatever the mask, by their default action,
// so blocking them holds only the sent ones.
bool IsFaultSignal(int sig) {
  return sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP ||
         sig == SIGSYS;
}

}  // namespace

TEndSignals::TEndSignals() {
  sigemptyset(&gEndSet);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                  SIGPWR, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
    sigaddset(&gEndSet, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&gEndSet, sig);
  sigset_t taken = gEndSet;
  sigaddset(&taken, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  std::thread thread([taken] {
    for (;;) {
      int sig = 0;
      if (sigwait(&taken, &sig) != 0) continue;
      if (sig == SIGWINCH) {
        if (!gEndFinishing) continue;
        gEndDone = true;
        return;
      }
      struct sigaction now {};
      if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
      gEndTaken = sig;
      // Never between the renames of an output pair: the placing finishes
      // first, and the lock is kept while the process ends.
      OutputPlacementMutex().lock();
      EndBySignal(sig);
    }
  });
  gEndThread = thread.native_handle();
  thread.detach();
}

TEndSignals::~TEndSignals() {
  // A signal that came while main finished ends the process by it, as it
  // would have ended without being held back: the taking thread either has
  // taken it (and ends the process) or stops first and leaves it pending.
  gEndFinishing = true;
  if (pthread_kill(gEndThread, SIGWINCH) == 0)
    for (int waited = 0; !gEndDone && waited < 2000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (const int sig = gEndTaken.load()) {
    OutputPlacementMutex().lock();
    EndBySignal(sig);
  }
  const timespec now{0, 0};
  for (;;) {
    const int sig = sigtimedwait(&gEndSet, nullptr, &now);
    if (sig <= 0) break;
    struct sigaction disposition {};
    if (::sigaction(sig, nullptr, &disposition) == 0 && disposition.sa_handler == SIG_IGN) continue;
    EndBySignal(sig);
  }
  // Nothing is placed any more: one that comes while the process ends takes
  // its default action again. A fault signal keeps the handler it has (a
  // sanitizer's, which reports a real fault).
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&gEndSet, sig) == 1 && !IsFaultSignal(sig)) {
      struct sigaction disposition {};
      if (::sigaction(sig, nullptr, &disposition) == 0 && disposition.sa_handler != SIG_IGN) ::signal(sig, SIG_DFL);
    }
  pthread_sigmask(SIG_UNBLOCK, &gEndSet, nullptr);
}

}  // namespace koru
