// The program log file and the system log.
#include "jsongate/service/ProgramLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "Library/RVNLogger.h"
#include "Library/ServiceLog.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/win/RootPath.h"

namespace koru {

const std::string& ProgramName() {
  static const std::string name = "jsongate";
  return name;
}

std::string ServiceLogFile() { return MapPath("C:\\KORU\\LogFiles\\" + ProgramName() + ".log"); }

void ServiceLog(const std::string& message) {
  try {
    // Nothing here waits for another thread: the name is compared with the
    // logger's without its lock, and the line is queued for the writer
    // thread (which makes the log folder when it is missing).
    static const std::string name = "C:\\KORU\\LogFiles\\" + ProgramName() + ".log";
    TRVNLogger& logger = ServiceLogger();
    if (logger.FileName() != name) logger.SetFileName(name);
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
