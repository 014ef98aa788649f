// The program's own log file and the system log of the JSON service:
// ServiceLog writes one line to "C:\KORU\LogFiles\" + program name + ".log";
// the event log of the service face is syslog under the service name.
#pragma once

#include <string>

namespace koru {

// The program name used for the log file and the settings file ("jsongate").
const std::string& ProgramName();

// Writes one information line (Windows-1251) with date, time, process and
// thread ids. Never fails towards the caller.
void ServiceLog(const std::string& message);
// The native path of the log file.
std::string ServiceLogFile();

enum class TEventType { Information, Warning, Error };
// Writes a message (Windows-1251) to the system log under the service name.
void WriteEventLog(TEventType type, const std::string& message, int category = 0);

}  // namespace koru
