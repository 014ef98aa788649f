// Names of the system's settings files ("C:\KORU\INI\<name>.set", the main
// one "cnf.set") and one-call typed access to single values in them. Every
// routine opens its own TSafeIniFile, does one locked operation and frees it,
// so a read followed by a write through two calls is not atomic. Errors of
// TSafeIniFile reach the caller with the operation's context.
#pragma once

#include <string>
#include <vector>

namespace koru {

// The settings folder and the station's main settings file.
inline constexpr const char* kIniFolder = "C:\\KORU\\INI\\";
inline constexpr const char* kMainSetFile = "C:\\KORU\\INI\\cnf.set";
// Default of the existence test: a value that no setting holds.
inline constexpr const char* kNotExistsValue = "@#not exists#@";

// Empty name: "C:\KORU\INI\cnf.set"; otherwise "C:\KORU\INI\" + Name + ".set"
// (a name with an extension keeps it in front of ".set").
void CnfFileName(const std::string& name, std::string& fileName);
std::string CnfFileName(const std::string& name = std::string());
// A name without a folder gets "C:\KORU\INI\" in front; then a name without
// an extension gets ".set". A full path with an extension stays unchanged.
void ExpandSetFileName(std::string& fileName);

// The first argument of each routine is a file name as ExpandSetFileName takes it.
std::string ConfReadString(const std::string& name, const std::string& section, const std::string& key,
                           const std::string& def);
int ConfReadInteger(const std::string& name, const std::string& section, const std::string& key, int def);
// True only when the integer read is exactly 1.
bool ConfReadBool(const std::string& name, const std::string& section, const std::string& key, bool def);
std::string ConfReadHexString(const std::string& name, const std::string& section, const std::string& key,
                              const std::string& def);
void ConfWriteString(const std::string& name, const std::string& section, const std::string& key,
                     const std::string& value);
void ConfWriteInteger(const std::string& name, const std::string& section, const std::string& key, int value);
void ConfWriteBool(const std::string& name, const std::string& section, const std::string& key, bool value);
// An empty key erases the whole section.
void ConfEraseValue(const std::string& name, const std::string& section, const std::string& key);
// True when the key is there, with an empty value too.
bool ConfValueExists(const std::string& name, const std::string& section, const std::string& key);
// True when the section holds at least one key.
bool ConfSectionExists(const std::string& name, const std::string& section);
// Nothing when strings is null; otherwise strings is cleared and filled with
// "key=value" lines (asValues) or with the key names of the section.
void ConfReadSection(const std::string& name, const std::string& section, bool asValues,
                     std::vector<std::string>* strings);

// Copies an older settings text file IniDir + IniName (".ini" added to a name
// without a point; empty IniDir: the Windows folder) to SetDir + "\" +
// SetName (empty SetName: IniName with the extension ".set"; ".set" added to a
// name without a point; empty SetDir: "C:\KORU\INI") when the target is
// missing or is an installation template (a .set file holding a section
// "IsInstall", which is erased first). Quiet swallows every error.
void CopyIniToSetFile(bool quiet, const std::string& iniName, const std::string& setName,
                      const std::string& iniDir, const std::string& setDir);

}  // namespace koru
