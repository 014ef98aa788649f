// Small text routines of the template engine over Windows-1251 HTML text, and
// the routines that find rows and cells in a table's text. Positions are
// 1-based character positions, as the report builders use them.
#pragma once

#include <string>

#include "platform/rtl/Format.h"

namespace koru {

// Position of the first SubStr in S at or after Offset (0 counts as 1); 0 when none.
int PosExSafe(const std::string& SubStr, const std::string& S, int Offset);
// Start of the last SubStr in S; 0 when none.
int LastPos(const std::string& SubStr, const std::string& S);
// Start of the N-th SubStr in S; each next search begins one character after
// the end of the previous match. 0 when N <= 0 or S holds fewer matches.
int NthPos(const std::string& SubStr, const std::string& S, int N);
void ReverseText(const std::string& S, std::string& Result);
// First position at or after Index whose character is not a blank.
int SkipSpaces(const std::string& S, int Index);
// S holds Count characters from Index equal to Sub, ignoring letter case.
bool SameTextAt(const std::string& S, int Index, int Count, const std::string& Sub);
// Deletes Count characters of S at Index and inserts NewText there.
void ReplaceAt(int Index, int Count, const std::string& NewText, std::string& S);
// The longest beginning of S (trimmed, thousand separators removed) made of
// "-", digits and the decimal separator of FS.
void NumericPrefix(const std::string& S, const TFormatSettings& FS, std::string& Result);
// S kept on one line: HtmlNoBrText escapes it first (outside text);
// HTMLNoBrRaw takes it as markup the caller made.
std::string HtmlNoBrText(const std::string& S);
void HTMLNoBrRaw(const std::string& S, std::string& Result);
void HTMLBold(const std::string& S, std::string& Result);
void HTMLRedFont(const std::string& S, std::string& Result);

// Row routines; the tags are expected in lower case, as loading leaves them.
// The Index-th row (0-based) from "<tr" through "</tr>"; empty when missing.
std::string GetRow(const std::string& Text, int Index);
// Number of cells of Row, or 0 when its "<td" and "</td" counts differ.
int GetCellCount(const std::string& Row);
// The cell that covers logical column Column (0-based), a colspan counting
// for as many columns; beyond the last column the last cell.
std::string GetCell(const std::string& Row, int Column);
int GetColSpan(const std::string& Cell);
int GetRowSpan(const std::string& Cell);
// Every "&lt;#" ... "&gt;" still in Text becomes "&nbsp;".
std::string ClearUnfilled(const std::string& Text);

// Delphi's Trim: cuts characters up to the blank at both ends.
std::string JetTrim(const std::string& s);

}  // namespace koru
