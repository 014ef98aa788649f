// Messages between instances of the program on one machine, in place of a
// broadcast registered window message: the first instance listens on a local
// socket named after the message; a second instance connects and sends it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace koru {

class TInstanceListener {
 public:
  // Listens for the named message (under the install root's lock folder);
  // OnMessage runs on the listener's thread each time a second instance
  // signals. Raises EOSError when the socket cannot be made.
  TInstanceListener(const std::string& messageName, std::function<void()> onMessage);
  ~TInstanceListener();
  TInstanceListener(const TInstanceListener&) = delete;
  TInstanceListener& operator=(const TInstanceListener&) = delete;

 private:
  void Run();
  std::string path_;
  std::function<void()> onMessage_;
  int fd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::thread thread_;
};

// Sends the named message to the listening instance; false when none listens.
bool SignalFirstInstance(const std::string& messageName);

}  // namespace koru
