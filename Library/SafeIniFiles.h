// TSafeIniFile: the settings file class of the whole system. An ini file
// whose every operation runs under the file's cross-process named mutex, so
// that several programs may change one file at once; values of any length and
// with line breaks read back as written (long values are stored in pieces
// with a count, a hash of the first piece and continuation keys); dates,
// times and numbers use fixed formats independent of regional settings; and
// every failure names the operation that failed ("TSafeIniFile.WriteString
// -> ..."). Settings file names and one-call access live in ConfUtils.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Library/Tools.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/win/IniFiles.h"
#include "platform/win/NamedMutex.h"

namespace koru {

// Longest encoded piece stored under one key: with an enclosing pair of
// quotes it still fits the 65535-character read buffer of the profile
// functions.
inline constexpr std::size_t kIniPieceSize = 65532;
// Stands for a line break inside a stored value.
inline constexpr std::string_view kIniBreakCode = "<@\\n@>";

// Fixed formats of dates, times and numbers in settings files: "dd.mm.yyyy",
// "hh:nn:ss.zzzz", decimal point.
const TFormatSettings& IniFormatSettings();

// The hash stored under K__$Hash (StrHash: h := h + b, then
// h := h - rotl(h, 13), modulo 2^32); stored as signed 32-bit.
inline std::uint32_t ValueHash(std::string_view text) { return StrHash(text); }

// The encoded pieces of a value as stored (before quoting): LF becomes the
// break code, CR is dropped, pieces hold at most kIniPieceSize characters and
// never split a break code. An empty value gives no piece.
std::vector<std::string> SplitValue(std::string_view value);

// Name of a settings file's mutex: Prefix + the lower-case file name with
// doubled backslashes made single and '"', '*', '/', ':', '<', '>', '?', '\\',
// '|' replaced by '_'.
std::string MakeIniMutexName(const std::string& prefix, const std::string& fileName);
// The mutex "Global\" + Name, or Name when that cannot be made; nullptr when
// neither can (the file is then used without a cross-process lock).
std::unique_ptr<NamedMutex> CreateIniMutex(const std::string& name);

class TSafeIniFile : public TIniFile {
 public:
  // FileName is used unchanged (callers pass full paths, see ConfUtils).
  explicit TSafeIniFile(const std::string& fileName);
  ~TSafeIniFile() override;

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  void EraseSection(const std::string& section) override;
  // The section's keys replaced by values (key, text) in one locked change
  // of the file: a reader sees the old section or the new one, never a part.
  void ReplaceSection(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values);
  void ReadSection(const std::string& section, std::vector<std::string>& strings) override;
  void ReadSectionValues(const std::string& section, std::vector<std::string>& strings) override;
  void ReadSections(std::vector<std::string>& strings) override;
  void UpdateFile() override;

  // Fixed-format dates, times and numbers; a text that does not convert
  // reads as def.
  TDateTime ReadDate(const std::string& section, const std::string& ident, TDateTime def);
  TDateTime ReadDateTime(const std::string& section, const std::string& ident, TDateTime def);
  TDateTime ReadTime(const std::string& section, const std::string& ident, TDateTime def);
  double ReadFloat(const std::string& section, const std::string& ident, double def);
  void WriteDate(const std::string& section, const std::string& ident, TDateTime value);
  void WriteDateTime(const std::string& section, const std::string& ident, TDateTime value);
  void WriteTime(const std::string& section, const std::string& ident, TDateTime value);
  void WriteFloat(const std::string& section, const std::string& ident, double value);

  // Bytes as two upper-case hexadecimal digits each (StrToHex, HexToStr).
  std::string ReadHexString(const std::string& section, const std::string& ident, const std::string& def);
  void WriteHexString(const std::string& section, const std::string& ident, const std::string& value);

  // Appends the items of a list section ("Count", ItemPrefix + 0 ..) to
  // strings (not cleared first); missing items are skipped.
  void ReadStrings(const std::string& section, std::vector<std::string>& strings);

  // Key prefix of list items.
  std::string ItemPrefix = "Item";

 protected:
  // Removes the continuation keys of a long value under ident, and ident
  // itself when deleteSelf.
  void DoDeleteKey(const std::string& section, const std::string& ident, bool deleteSelf);

 private:
  class Lock;
  void CheckNames(const std::string& section, const std::string* ident) const;
  // Applies edit to the file, retrying a failed write for up to 1000 ms.
  void DoWriteString(const std::function<void(TProfileText&)>& edit);
  std::unique_ptr<NamedMutex> mutex_;
};

}  // namespace koru
