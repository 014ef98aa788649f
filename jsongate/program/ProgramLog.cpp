// The program log file and the system log.
#include "jsongate/program/ProgramLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {
// Formats timestamped lines and appends them to a log file named after a changeable program name,
// and sends events to syslog. One mutex guards both the name and the append, so a line goes into
// the file of the name current at that moment. The log file is opened and closed for each line, so
// no descriptor is held between calls.
std::mutex gLogMutex;
std::string& NameRef() {
  static std::string name = "jsongate";
  return name;
}
}  // namespace

void SetProgramName(const std::string& name) {
  std::lock_guard<std::mutex> g(gLogMutex);
  NameRef() = name;
}

const std::string& ProgramName() { return NameRef(); }

std::string ServiceLogFile() { return MapPath("C:\\KORU\\LogFiles\\" + ProgramName() + ".log"); }

void ServiceLog(const std::string& message) {
  try {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char head[96];
    std::snprintf(head, sizeof head, "%02d.%02d.%04d %02d:%02d:%02d.%03d [%d:%d] ", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, static_cast<int>(getpid()),
                  static_cast<int>(gettid()));
    std::string line = head + message + "\r\n";
    // std::mutex is not recursive: nothing called under this lock may call ServiceLog or
    // SetProgramName.
    std::lock_guard<std::mutex> g(gLogMutex);
    std::string file = ServiceLogFile();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    // O_APPEND puts each write at the current end of the file, so another process logging here is
    // not overwritten.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return;
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
  } catch (...) {
  }
}

void WriteEventLog(TEventType type, const std::string& message, int category) {
  static std::once_flag once;
  // openlog keeps the pointer to its name, so the name has to be a literal that outlives the call.
  std::call_once(once, [] { openlog("JsonGate", LOG_PID, LOG_DAEMON); });
  int prio = type == TEventType::Error ? LOG_ERR : type == TEventType::Warning ? LOG_WARNING : LOG_INFO;
  // Category 0 drops the prefix; category 3 gives "[3] text".
  if (category)
    syslog(prio, "[%d] %s", category, Cp1251ToUtf8(message).c_str());
  else
    syslog(prio, "%s", Cp1251ToUtf8(message).c_str());
}

}  // namespace koru
