// The program log file and the system log.
#include "jsongate/service/ProgramLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "Library/RVNLogger.h"
#include "Library/ServiceLog.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {
std::mutex gLogMutex;
}  // namespace

const std::string& ProgramName() {
  static const std::string name = "jsongate";
  return name;
}

std::string ServiceLogFile() { return MapPath("C:\\KORU\\LogFiles\\" + ProgramName() + ".log"); }

void ServiceLog(const std::string& message) {
  try {
    TRVNLogger& logger = ServiceLogger();
    std::string name = "C:\\KORU\\LogFiles\\" + ProgramName() + ".log";
    bool makeFolder = false;
    {
      // The log folder is made on demand, as an installed root would have
      // it: for a new name or install root, and again after a line could
      // not be written (the folder may be gone), not for every line.
      static std::string madeFor;
      static std::uint64_t failuresSeen = 0;
      std::lock_guard<std::mutex> g(gLogMutex);
      if (logger.FileName() != name) logger.SetFileName(name);
      std::string key = name + '\n' + KoruRoot();
      const std::uint64_t failures = logger.WriteFailures();
      if (key != madeFor || failures != failuresSeen) {
        makeFolder = true;
        madeFor = std::move(key);
        failuresSeen = failures;
      }
    }
    if (makeFolder) {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(MapPath(name)).parent_path(), ec);
    }
    logger.Write(message, 0, Now());
  } catch (...) {
  }
}

void WriteEventLog(TEventType type, const std::string& message, int category) {
  static std::once_flag once;
  std::call_once(once, [] { openlog("JsonGate", LOG_PID, LOG_DAEMON); });
  int prio = type == TEventType::Error ? LOG_ERR : type == TEventType::Warning ? LOG_WARNING : LOG_INFO;
  if (category)
    syslog(prio, "[%d] %s", category, Cp1251ToUtf8(message).c_str());
  else
    syslog(prio, "%s", Cp1251ToUtf8(message).c_str());
}

}  // namespace koru
