// Local-socket messages between instances of the program.
#include "jsongate/service/InstanceSignal.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/win/NamedMutex.h"

namespace koru {

namespace {
// Runs a thread that waits on a local socket and calls back when a client connects and sends data.
// The listener and SignalFirstInstance derive the path from the message name the same way, so
// equal names meet. The bytes are not examined. A pipe wakes the thread for destruction, which
// joins it before closing the descriptors it polls.
std::string SocketPath(const std::string& name) { return LockFolder() + "/" + KernelObjectFileName(name) + ".sock"; }

bool FillAddress(const std::string& path, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  // The terminating zero needs a place too, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}
}  // namespace

TInstanceListener::TInstanceListener(const std::string& messageName, std::function<void()> onMessage)
    : path_(SocketPath(messageName)), onMessage_(std::move(onMessage)) {
  sockaddr_un a;
  if (!FillAddress(path_, a)) throw EOSError("socket path too long: " + path_);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw EOSError(SysErrorMessage(errno));
  // A socket file left by an instance that died is replaced: the caller
  // holds the single-instance lock, so no live instance owns it.
  ::unlink(path_.c_str());
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
      ::pipe(wakeFd_) != 0) {
    // Saved first, since close may change errno.
    int err = errno;
    ::close(fd_);
    throw EOSError(SysErrorMessage(err));
  }
  // Started last: Run needs the socket and the pipe ready.
  thread_ = std::thread([this] { Run(); });
}

TInstanceListener::~TInstanceListener() {
  char c = 0;
  // Run never reads this byte, so the pipe stays readable and a stop sent during a callback is
  // still seen.
  ssize_t n = ::write(wakeFd_[1], &c, 1);
  (void)n;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
  ::unlink(path_.c_str());
}

void TInstanceListener::Run() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the socket, so a stop wins over a waiting client.
    if (p[1].revents) return;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    char buf[16];
    pollfd cp{c, POLLIN, 0};
    // A silent client holds the loop for one second at most.
    bool got = ::poll(&cp, 1, 1000) > 0 && ::read(c, buf, sizeof buf) > 0;
    ::close(c);
    if (got && onMessage_) onMessage_();
  }
}

bool SignalFirstInstance(const std::string& messageName) {
  sockaddr_un a;
  if (!FillAddress(SocketPath(messageName), a)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // True means the bytes were sent, not that the callback has run.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::write(fd, "front", 5) == 5;
  ::close(fd);
  return ok;
}

}  // namespace koru
