// Service management of the JSON service: install, remove, start and stop the
// service, read its state and start type, find the newest system-log line of
// a source, tell an install command line and find the owner of a TCP port.
// The service is a systemd unit: its file goes into a configurable folder and
// every state change goes through `systemctl`; the system log is read with
// `journalctl`. No routine keeps state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace koru {

// Service states as the routines report them.
inline constexpr int kServiceError = -1;
inline constexpr int kServiceNotInstalled = 0;
inline constexpr int kServiceStopped = 1;
inline constexpr int kServiceStartPending = 2;
inline constexpr int kServiceStopPending = 3;
inline constexpr int kServiceRunning = 4;
inline constexpr int kServiceContinuePending = 5;
inline constexpr int kServicePausePending = 6;
inline constexpr int kServicePaused = 7;

// Start types: automatic, on demand, disabled; -1 when unknown.
inline constexpr int kStartAutomatic = 2;
inline constexpr int kStartOnDemand = 3;
inline constexpr int kStartDisabled = 4;

// System-log event types (the priorities they stand for in the journal).
inline constexpr std::uint16_t kEventError = 1;        // err
inline constexpr std::uint16_t kEventWarning = 2;      // warning
inline constexpr std::uint16_t kEventInformation = 4;  // info

// Called with the current state while a start or stop is still pending.
using TServiceProgress = std::function<void(int state)>;

// Where unit files go: $KORU_SYSTEMD_UNIT_DIR, default /etc/systemd/system.
std::string SystemdUnitFolder();
// True when systemd runs the machine (/run/systemd/system exists), or when
// $KORU_SYSTEMD is "1" (a stand-in systemctl on PATH, as tests use).
bool SystemdPresent();
// Native path of a service's unit file.
std::string UnitFilePath(const std::string& name);

int GetServiceStatus(const std::string& name);
int GetServiceStartType(const std::string& name);
// AStartType 2, 3 or 4; any other raises
// "SetServiceRunType: Неправильное значение параметра AStartType".
bool SetServiceRunType(const std::string& name, int startType);
void GetServiceDisplayName(const std::string& name, std::string& displayName);
// The account the service's unit runs as: $KORU_JSONGATE_USER when set,
// else the owner of the install root (the installing account when the root
// does not exist yet). Raises EOSError for an account that does not exist.
std::string ServiceAccount();
// Raises EOSError naming why when the account cannot run the service on the
// install root: an unknown account, a system account that does not own the
// root, an account without a home folder, or one that cannot pass the
// folders above the root or read and write the root and the folders the
// service writes (LogFiles, Locks) or read its settings. Root may always.
void CheckServiceAccount(const std::string& account);
// Raises EOSError naming the folder or the program when the account cannot
// run the program at exePath (a folder above it closed to the account, or
// the program not executable by it). Root may always.
void CheckServiceProgram(const std::string& account, const std::string& exePath);
// Raises EOSError when $KORU_ROOT or $KORU_JSONGATE_BIND cannot go into a
// unit as systemd reads it: a control character, text that is not UTF-8,
// or (the root) a path that is not absolute.
void CheckUnitEnvironment();
// Writes the unit (description, dependencies, "ExecStart=<exe> --service",
// "User=" the service account, $KORU_ROOT and $KORU_JSONGATE_BIND when set,
// restart on failure) and reloads systemd when
// it is there; an automatic start type enables the unit. Values are written
// as systemd reads them back ('%' doubled, '$' doubled in the command line,
// quoted where they hold blanks). False when the file cannot be written;
// raises EOSError, writing nothing, when the account cannot run the service
// (CheckServiceAccount) or a value holds a control character.
bool InstallService(const std::string& exePath, const std::string& name, const std::string& displayName,
                    int startType, const std::vector<std::string>& dependencies);
// Stops the service first when it runs; 0 removed, 1 removal pending, -1
// failed.
int UninstallService(const std::string& name, const TServiceProgress& progress);
bool RunService(const std::string& name, const TServiceProgress& progress);
bool StopService(const std::string& name, const TServiceProgress& progress);
// The newest system-log message of a source with the event type; '' when
// there is none. Raises "GetLastSystemLogEvent: ..." when the log cannot be
// read.
void GetLastSystemLogEvent(const std::string& logName, const std::string& sourceName, std::uint16_t eventType,
                           std::string& text);
void GetServiceStatusText(int state, std::string& text);
// True when an argument is "install" or "uninstall" after "-", "/" or "\"
// (any letter case; "--install" too).
bool IsInstallCommandLine(const std::vector<std::string>& args);
// True when an IPv4 TCP socket of any state has the local port; Owner is then
// "<program> (PID: <pid>)" (empty program when the owner cannot be seen).
bool TCPPortsUsed(std::uint16_t port, std::string& owner);

// Runs a program found on PATH with arguments (no shell), waiting for it;
// returns its exit status (127 when it cannot be started) and its standard
// output.
int RunProgramCapture(const std::vector<std::string>& args, std::string* output);

}  // namespace koru
