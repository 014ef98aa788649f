// The service log and the working-mode index.
#include "Library/ServiceLog.h"

#include <unistd.h>

#include <climits>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {
namespace {

// The running program's file name with the extension ".log".
std::string ServiceLogFileName() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string name = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("service");
  name = name.substr(name.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return "C:\\KORU\\LogFiles\\" + Utf8ToCp1251(name) + ".log";
}


// Created on first use, after the logger unit, so that it is freed before the
// writer thread ends and its destructor still finds queued lines written.
struct ServiceLogHolder {
  TRVNLogger logger{ServiceLogFileName()};
  ServiceLogHolder() {
    logger.MaxSize = 10485760;
    logger.KeepCount = 10;
    logger.LazyWrite = true;
    // The log folder is made on demand, as an installed root would have it.
    logger.MakeFolder = true;
  }
};

}  // namespace

TRVNLogger& ServiceLogger() {
  static ServiceLogHolder holder;
  return holder.logger;
}

void ServiceLogFmt(std::string_view fmt, std::initializer_list<TVarRec> args) {
  ServiceLogger().Write(Format(fmt, args), 0, Now());
}

int IndexToMode(int index) {
  switch (index) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 5;
    case 3: return 6;
    default: throw Exception("IndexToMode: Ошибка!"_cp);
  }
}

int ModeToIndex(int mode) {
  switch (mode) {
    case 1: return 1;
    case 5: return 2;
    case 6: return 3;
    default: return 0;
  }
}

}  // namespace koru
