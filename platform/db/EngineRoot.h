// The Firebird root of a program that opens databases embedded. The engine
// reads its settings (ServerMode, page cache) from firebird.conf in the
// folder $FIREBIRD names, once, when the process first uses it; a program
// that serves many requests at once brings its own settings instead of the
// machine's. UseEngineRoot makes a folder such a root: the program's own
// firebird.conf (written with kEngineDefaults when it is missing, kept
// otherwise), the rest (engine plugins, messages, character sets) taken from
// the installed Firebird.
#pragma once

#include <string>

namespace koru {

// firebird.conf of a new root: one engine for the process, its attachments
// running at once, each with its own page cache (see docs/architecture.md).
extern const char* const kEngineDefaults;

// Makes Folder the Firebird root of this process. Returns false and changes
// nothing when the engine is already running (its settings are read once),
// or when $FIREBIRD is set (an explicit root wins). Raises EInOutError when
// the folder cannot be prepared.
bool UseEngineRoot(const std::string& folder);

// True once this process has used the Firebird client.
bool EngineStarted();

// The engine's root folder and a setting in force ("ServerMode"), as the
// running client sees them (this starts the client).
std::string EngineRootDirectory();
std::string EngineSetting(const std::string& name);

}  // namespace koru
