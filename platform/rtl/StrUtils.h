// String routines of the runtime with 1-based positions, as the system's own
// routines count them: Pos, Copy, Delete, Insert and their relatives, over
// Windows-1251 byte strings. "Ansi" routines use the Windows-1251 letter
// tables; the others fold only ASCII letters, as the runtime does.
#pragma once

#include <climits>
#include <string>
#include <string_view>

namespace koru {

inline constexpr int kMaxInt = INT_MAX;

// Length as the runtime's Integer.
inline int Length(std::string_view s) { return static_cast<int>(s.size()); }

// Position of the first sub in s, 0 when absent or when sub is empty.
int Pos(std::string_view sub, std::string_view s);
// As Pos, searching from position offset; 0 when offset < 1 or past the end.
int PosEx(std::string_view sub, std::string_view s, int offset = 1);
// Pos ignoring letter case under the Windows-1251 tables.
int AnsiPosText(std::string_view sub, std::string_view s);

// count characters from position index; index < 1 counts from 1, a count
// running past the end stops there, count <= 0 gives "".
std::string Copy(std::string_view s, int index, int count = kMaxInt);
// Removes count characters from position index; nothing when index is outside 1..Length.
void Delete(std::string& s, int index, int count);
// Inserts sub before position index (index < 1 inserts at the start, past the end appends).
void Insert(std::string_view sub, std::string& s, int index);

std::string LeftStr(std::string_view s, int count);
std::string RightStr(std::string_view s, int count);
std::string StringOfChar(char c, int count);
std::string DupeString(std::string_view s, int count);

// A blank or a control character.
bool IsBlank(char c);
// Trim removes characters up to and including the blank (control characters too).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII letters only.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);
inline bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }
// Byte-wise compare: <0, 0, >0.
int CompareStr(std::string_view a, std::string_view b);

bool StartsStr(std::string_view sub, std::string_view s);
// Windows-1251 letter tables.
bool StartsText(std::string_view sub, std::string_view s);
bool EndsText(std::string_view sub, std::string_view s);
bool ContainsText(std::string_view s, std::string_view sub);

// 'text' with inner quotes doubled; AnsiQuotedStr with any quote character.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
// Removes the quotes of a quoted text (doubled quotes become one); a text
// that does not start with the quote is returned unchanged.
std::string AnsiDequotedStr(std::string_view s, char quote);

// Flags of StringReplace and the system's own fast replace.
enum TReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
inline TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) {
  return static_cast<TReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// Replaces the first (or every, with rfReplaceAll) occurrence of oldPattern;
// rfIgnoreCase matches under the Windows-1251 tables. An empty pattern changes nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

// File-name parts of a path with "\" (or "/") separators and a drive ":".
std::string ExtractFilePath(std::string_view fileName);   // with the trailing separator
std::string ExtractFileDir(std::string_view fileName);    // without it
std::string ExtractFileName(std::string_view fileName);
std::string ExtractFileExt(std::string_view fileName);    // with the dot, "" when none
std::string ChangeFileExt(std::string_view fileName, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);  // appends "\" when missing
std::string ExcludeTrailingPathDelimiter(std::string_view path);

}  // namespace koru
