// Ini (settings) files read and written key by key, in place of the Windows
// profile functions and the class library's TIniFile over them. Reads follow
// the profile functions: section and key names compare case-insensitively
// (Windows-1251 letter tables), the first match wins, blanks around names and
// values are dropped and one enclosing pair of double quotes is removed from
// a value. A write changes only the lines it must, keeps every other line of
// a hand-written file as it was (line ends included) and replaces the file
// atomically (temporary file, then rename). No locking here: callers that
// share a file between processes lock it themselves (TSafeIniFile).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EIniFileException, Exception);

// Windows error codes the profile functions report through ProfileLastError.
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorLockViolation = 33;
inline constexpr std::uint32_t kErrorBufferOverflow = 111;  // file name too long
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorInvalidName = 123;

// The Windows error code of an errno value.
std::uint32_t WinErrorOfErrno(int err);

// The last failure of a profile-file write on this thread: the Windows code
// and the system's text of it.
std::uint32_t ProfileLastError();
std::string ProfileLastErrorText();

// The text of one ini file, parsed into lines that keep their own bytes.
// Lines are views into the loaded text and into the texts of changed lines,
// so parsing a large file allocates little.
class TProfileText {
 public:
  TProfileText();
  explicit TProfileText(std::string text);
  TProfileText(TProfileText&&) = default;
  TProfileText& operator=(TProfileText&&) = default;
  TProfileText(const TProfileText&) = delete;
  TProfileText& operator=(const TProfileText&) = delete;

  // The file's bytes: unchanged lines as they were, new lines with CR LF.
  std::string Text() const;
  bool Modified() const { return modified_; }

  // The value of the first matching key of the first matching section.
  bool Read(std::string_view section, std::string_view key, std::string& value) const;
  // Key names of the first matching section, in file order (the first of
  // repeated names only).
  std::vector<std::string> Keys(std::string_view section) const;
  // Calls f with the name and the value of every key of the first matching
  // section, in file order (repeated names included).
  void ForEachKey(std::string_view section,
                  const std::function<void(std::string_view name, std::string_view value)>& f) const;
  // Section names in file order (the first of repeated names only).
  std::vector<std::string> Sections() const;
  bool HasSection(std::string_view section) const;

  // Sets a key: the line of the first match is rewritten with its own key
  // spelling; a new key goes after the last key of the section; a new
  // section goes to the end of the file. Names and values holding CR or LF
  // raise EIniFileException (they would add lines).
  void Write(std::string_view section, std::string_view key, std::string_view value);
  // Removes the first matching key; false when there was none.
  bool Delete(std::string_view section, std::string_view key);
  // Removes every key of the first matching section for which drop is true.
  int DeleteIf(std::string_view section, const std::function<bool(std::string_view key)>& drop);
  // Removes the first matching section with all its lines.
  bool EraseSection(std::string_view section);

 private:
  enum class Kind : unsigned char { Other, Section, Key };
  struct Line {
    std::string_view text;  // the bytes of the line without its end
    std::string_view eol;   // "\r\n", "\n" or "" (last line without an end)
    std::string_view name;  // section or key name, trimmed
    Kind kind = Kind::Other;
  };
  static Line Classify(std::string_view text, std::string_view eol);
  Line NewLine(std::string text);
  // [header, end) of the lines of the first matching section; false when
  // there is none.
  bool FindSection(std::string_view section, std::size_t& header, std::size_t& end) const;
  std::unique_ptr<std::string> source_;
  std::deque<std::string> added_;
  std::vector<Line> lines_;
  bool modified_ = false;
};

// Reads the file (a Windows-form path under the install root, or a native
// path); a missing or unreadable file reads as empty.
TProfileText LoadProfileFile(const std::string& fileName);
// Writes the text atomically over the file (same folder temporary file, then
// rename), keeping the mode of an existing file; a new one gets 0666 less the
// umask, as open() gives. False on failure, with
// ProfileLastError set.
bool SaveProfileFile(const std::string& fileName, const TProfileText& text);
// True when the file exists.
bool ProfileFileExists(const std::string& fileName);

// The class library's ini file over the profile functions. Every call reads
// the file afresh; every change is written through at once.
class TIniFile {
 public:
  explicit TIniFile(std::string fileName);
  virtual ~TIniFile() = default;
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  // Reads at most 2047 characters, as the class library's buffer does.
  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def);
  // Raises EIniFileException "Unable to write to %s" when the file cannot be
  // written.
  virtual void WriteString(const std::string& section, const std::string& ident,
                           const std::string& value);
  // Decimal text ("0x" and "$" prefixes read as hexadecimal); a text that is
  // not a number gives def.
  int ReadInteger(const std::string& section, const std::string& ident, int def);
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  // An integer that is not 0 is true; written as "1" and "0".
  bool ReadBool(const std::string& section, const std::string& ident, bool def);
  void WriteBool(const std::string& section, const std::string& ident, bool value);

  // The key names of a section (Strings cleared first).
  virtual void ReadSection(const std::string& section, std::vector<std::string>& strings);
  virtual void ReadSections(std::vector<std::string>& strings);
  // "key=value" lines of a section, values read through ReadString.
  virtual void ReadSectionValues(const std::string& section, std::vector<std::string>& strings);
  virtual void EraseSection(const std::string& section);
  virtual void DeleteKey(const std::string& section, const std::string& ident);
  // Writes are not cached, so there is nothing to flush.
  virtual void UpdateFile() {}
  // True when the section holds at least one key.
  bool SectionExists(const std::string& section);
  bool ValueExists(const std::string& section, const std::string& ident);

 protected:
  TProfileText Load() const { return LoadProfileFile(fileName_); }
  // Loads the file, lets edit change the text and writes it back when it
  // changed; raises EIniFileException "Unable to write to %s" on failure.
  void Change(const std::function<void(TProfileText&)>& edit);

 private:
  std::string fileName_;
};

}  // namespace koru
