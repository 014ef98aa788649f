// The Firebird root of a program that opens databases embedded. The engine
// reads its settings (ServerMode, page cache) from firebird.conf in the
// folder $FIREBIRD names, once, when the process first uses it; a program
// that serves many requests at once brings its own settings instead of the
// machine's. The installation writes the program's firebird.conf
// (EnsureEngineSettings); UseEngineRoot makes its folder the process's root,
// the rest (engine plugins, messages, character sets) taken from the
// installed Firebird.
#pragma once

#include <string>

namespace koru {

// firebird.conf of a new root: one engine for the process, its attachments
// running at once, each with its own page cache (see docs/architecture.md).
extern const char* const kEngineDefaults;

// Writes Folder/firebird.conf with settings (kEngineDefaults unless a
// program brings its own) when it is missing (an existing file is kept);
// true when it was written. Raises EInOutError when it cannot be written.
bool EnsureEngineSettings(const std::string& folder, const char* settings = kEngineDefaults);

// Makes Folder, which holds the program's firebird.conf, the Firebird root
// of this process. Returns false and changes nothing when Folder has no
// firebird.conf, when the engine is already running (its settings are read
// once) or when $FIREBIRD is set (an explicit root wins). Raises EInOutError
// when the folder cannot be prepared.
bool UseEngineRoot(const std::string& folder);

// The embedded engine keeps its locks (and the trace sessions' files) in the
// folder $FIREBIRD_LOCK names, else in the machine's /tmp/firebird, which
// every install would share and which an account outside the engine's group
// cannot use. Before the process first uses the client (db_detail::Master
// calls it), a process without $FIREBIRD_LOCK gets the install root's own
// folder, <root>/Locks/Firebird/ (EngineLockFolder), so that every program of
// one install shares its databases' locks and two installs never meet. A
// process whose root does not exist keeps the engine's default; one whose
// lock folder cannot be made raises EInOutError naming it.
// A $FIREBIRD_LOCK naming that same folder gets the same checks. The folder
// is the account's alone (a root another account owns or may write is
// refused before it is made); what another account placed there (a link, a
// non-regular file, another account's file) is removed before the engine
// starts.
void UseEngineLockFolder();
// Checks the install root's engine folder again (when the process uses it)
// right before an attach: raises EInOutError naming what it found.
void CheckEngineLockFolder();

// Before an embedded attach or create of a database inside the install
// root: raises EInOutError when a folder between the root and the database
// is another account's or open to others for writing (RootFileFolderProblem),
// since the engine opens and creates files there by name. A database
// named through a server ("host:path", "host/port:path") is opened by the
// server's own account and is not checked here.
void CheckDatabaseFolders(const std::string& databaseName);

// True once this process has used the Firebird client.
bool EngineStarted();

// Closes what the client and the embedded engine still hold and stops their
// threads, for a program about to end: done by the client's own exit
// handler instead, the engine's shutdown can run after the character set
// module it calls into is gone. Nothing may use the client afterwards.
void ShutdownEngine();

// A program's main holds one of these from its start: leaving main shuts the
// engine down (ShutdownEngine), before the exit handlers unload its modules.
class TEngineShutdownAtExit {
 public:
  TEngineShutdownAtExit() = default;
  TEngineShutdownAtExit(const TEngineShutdownAtExit&) = delete;
  TEngineShutdownAtExit& operator=(const TEngineShutdownAtExit&) = delete;
  ~TEngineShutdownAtExit() { ShutdownEngine(); }
};

// The engine's root folder and a setting in force, as the running client
// sees them (this starts the client). EngineSetting reads a text setting
// ("ServerMode"), EngineNumberSetting a number ("TempCacheLimit", in bytes):
// the client reads a setting as the type asked, so each type has its own.
std::string EngineRootDirectory();
std::string EngineSetting(const std::string& name);
long long EngineNumberSetting(const std::string& name);

}  // namespace koru
