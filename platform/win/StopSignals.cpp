// The stop signals taken by a thread of their own (see StopSignals.h).
#include "platform/win/StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/rtl/OutputFiles.h"

namespace koru {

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
      ::signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      ::raise(sig);
      std::_Exit(128 + sig);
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

TEndSignals::TEndSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                  SIGPWR, SIGSTKFLT, SIGXCPU, SIGXFSZ})
    sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      struct sigaction now {};
      if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
      // Never between the renames of an output pair: the placing finishes
      // first, and the lock is kept while the process ends.
      OutputPlacementMutex().lock();
      EndBySignal(sig);
    }
  }).detach();
}

}  // namespace koru
