// What the report frame takes from the rest of the library: the host's value
// getter, the workplace mode, the pay-type refresh, the number formats of the
// report settings, the report log and the station database connection. The
// library's start-up (and tests) fill these in; each has a working default.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Library/HostCallbacks.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

class TIBDatabase;

KORU_EXCEPTION(EReportFrameError, Exception);

struct TFrameHooks {
  // The host's value getter (none: routines that need host values raise).
  TGetValueProc GetValue = nullptr;
  // Host value 46; default: asked from the getter (-1 without one).
  std::function<int()> WorkMode;
  // Default: WorkMode() = 3.
  std::function<bool()> IsOfficeMode;
  // Reloads the pay-type list from the host; default: nothing to reload.
  std::function<void()> UpdateVidOpl;
  // The codes of the known pay types, by position.
  std::function<std::vector<std::int32_t>()> PayTypeCodes;
  // Loads the number formats of the report settings into the request's
  // engine settings; default: the engine's values stay.
  std::function<void(TJetSettings&)> LoadReportSettings;
  // One line of the report log (level 1 information, 2 error).
  std::function<void(int level, const std::string& text)> Log;
  // Connects to the station database (a native path); default: through the
  // database utility library (its user password and port: embedded when the
  // port is 0), WIN1251, with a default transaction.
  std::function<std::unique_ptr<TIBDatabase>(const std::string& path)> OpenDatabase;
};

TFrameHooks& FrameHooks();

// Asks the installed getter; raises EReportFrameError without one.
Variant AskHost(std::int32_t id, std::int32_t sub = 0);
bool HasHostGetter();
int FrameWorkMode();
bool FrameIsOfficeMode();
void ReportsLog(int level, const std::string& text);
std::unique_ptr<TIBDatabase> OpenStationDatabase(const std::string& path);
// Connects to a database file kept on the server computer host (a remote
// workplace reaches the trade department databases there), with the same
// login, port and character set.
std::unique_ptr<TIBDatabase> OpenServerDatabase(const std::string& host, const std::string& path);

// The embedded engine's settings for report runs, and their folder under the
// install root: SuperClassic as the installation's other programs, and the
// engine's temporary space for sorts capped in memory (see the .cpp). The
// report library makes them its process's when the host starts it
// (InitReports) before using the engine itself, where the installation has
// put them.
extern const char* const kReportEngineSettings;
inline constexpr const char* kReportEngineFolder = "C:\\KORU\\Firebird\\Reports";
// Makes kReportEngineFolder the embedded engine's root, when this process
// has not used the engine yet and $FIREBIRD names no root; true when it did.
// Its firebird.conf is written with kReportEngineSettings when missing and
// writeMissing is set (an installation step, the benchmark); without it a
// folder lacking the file is left alone. A folder that cannot be prepared
// is logged, and the machine's settings stay: a report never fails for it.
bool UseReportEngineRoot(bool writeMissing = true);

// The report library's host gives freed large blocks back to the system at
// once (GiveBackLargeBlocks): a report's freed drafts must not stay resident
// while its document is built. Set by InitReports (and the benchmark, as a
// report host).
void UseReportMemorySettings();

}  // namespace koru
