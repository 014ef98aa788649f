// Text and row routines of the template engine.
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"

#include <algorithm>

#include "ReportsSRC/Common/HtmlText.h"
#include "ReportsSRC/Sheetmill/engine/HTMLProcess.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Searches, trims and cuts template text; the position searches give 1-based places and 0 for no
// match. GetRow finds a row by counting tags through NthPos, and GetCell walks such a row cell by
// cell, asking GetColSpan how many logical columns each cell takes. Both span readers go through
// SpanOf, which raises EHTMLError for an attribute without "=" or a number. Nothing is kept
// between calls, so the routines can be called in any order.
int PosExSafe(const std::string& SubStr, const std::string& S, int Offset) {
  if (Offset <= 0) Offset = 1;
  if (SubStr.empty() || static_cast<std::size_t>(Offset) > S.size()) return 0;
  std::size_t p = S.find(SubStr, static_cast<std::size_t>(Offset - 1));
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int LastPos(const std::string& SubStr, const std::string& S) {
  if (SubStr.empty()) return 0;
  std::size_t p = S.rfind(SubStr);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int NthPos(const std::string& SubStr, const std::string& S, int N) {
  if (N <= 0 || SubStr.empty()) return 0;
  std::size_t from = 0;
  std::size_t p = std::string::npos;
  for (int i = 0; i < N; ++i) {
    if (from > S.size()) return 0;
    p = S.find(SubStr, from);
    if (p == std::string::npos) return 0;
    // The extra 1 skips a character after each match: "ab" in "abab" with N = 2 searches from
    // index 3 and gives 0.
    from = p + SubStr.size() + 1;
  }
  return static_cast<int>(p) + 1;
}

void ReverseText(const std::string& S, std::string& Result) {
  Result.assign(S.rbegin(), S.rend());
}

int SkipSpaces(const std::string& S, int Index) {
  if (Index < 1) Index = 1;
  std::size_t i = static_cast<std::size_t>(Index - 1);
  while (i < S.size() && S[i] == ' ') ++i;
  // When only blanks remain, or Index lies past the end, the result is one past the last
  // character: "ab  " from 3 gives 5.
  return static_cast<int>(std::min(i, S.size())) + 1;
}

bool SameTextAt(const std::string& S, int Index, int Count, const std::string& Sub) {
  if (Index < 1 || Count < 0) return false;
  std::size_t i = static_cast<std::size_t>(Index - 1);
  // Must come before substr, which throws when its start lies past the end.
  if (i + static_cast<std::size_t>(Count) > S.size()) return false;
  return AnsiSameText(std::string_view(S).substr(i, Count), Sub);
}

void ReplaceAt(int Index, int Count, const std::string& NewText, std::string& S) {
  if (Index < 1) Index = 1;
  // Both ends are clamped: Index 9 on "abc" appends NewText, and a negative Count deletes nothing.
  std::size_t i = std::min(static_cast<std::size_t>(Index - 1), S.size());
  std::size_t n = std::min(static_cast<std::size_t>(std::max(Count, 0)), S.size() - i);
  S.replace(i, n, NewText);
}

// Without the casts, Cyrillic Windows-1251 bytes would be negative where char is signed and would
// be cut as blanks.
std::string JetTrim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

void NumericPrefix(const std::string& S, const TFormatSettings& FS, std::string& Result) {
  std::string t = JetTrim(S);
  std::string noSep;
  noSep.reserve(t.size());
  for (char c : t)
    if (c != FS.ThousandSeparator) noSep += c;
  // Removing separators can bare new blanks at the ends: with "," as separator, ", 5" becomes " 5"
  // and then "5".
  t = JetTrim(noSep);
  std::size_t n = 0;
  while (n < t.size() && (t[n] == '-' || (t[n] >= '0' && t[n] <= '9') || t[n] == FS.DecimalSeparator)) ++n;
  // With "," and "." as separators, "1,234.50 rub" gives "1234.50". A "-" counts at any place, so
  // "1-2" comes back whole.
  Result = t.substr(0, n);
}

std::string HtmlNoBrText(const std::string& S) { return "<nobr>" + HtmlEscape(S) + "</nobr>"; }
void HTMLNoBrRaw(const std::string& S, std::string& Result) { Result = "<nobr>" + S + "</nobr>"; }
void HTMLBold(const std::string& S, std::string& Result) { Result = "<b>" + S + "</b>"; }
void HTMLRedFont(const std::string& S, std::string& Result) { Result = "<font color=red>" + S + "</font>"; }

std::string GetRow(const std::string& Text, int Index) {
  int p = NthPos("<tr", Text, Index + 1);
  int q = NthPos("</tr", Text, Index + 1);
  // The last test keeps len from wrapping below zero when the closing tag lies before the opening
  // one.
  if (p == 0 || q == 0 || q + 4 < p) return {};
  // Covers the five characters of "</tr>": p = 1 and q = 10 give 14.
  std::size_t len = static_cast<std::size_t>(q + 5 - p);
  return Text.substr(static_cast<std::size_t>(p - 1), len);
}

namespace {
// sub must not be empty, or the search would never move on.
int CountOf(const std::string& s, const char* sub) {
  int n = 0;
  std::size_t len = std::char_traits<char>::length(sub);
  for (std::size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + len)) ++n;
  return n;
}

// Returns 0 when word is absent. Quotes before the number are skipped, so colspan="3" gives 3.
int SpanOf(const std::string& Cell, const char* word, const std::string& noEq, const std::string& noNum) {
  std::string low = AnsiLowerCase(Cell);
  std::size_t p = low.find(word);
  if (p == std::string::npos) return 0;
  std::size_t eq = low.find('=', p);
  if (eq == std::string::npos) throw EHTMLError(noEq);
  std::size_t d = eq + 1;
  while (d < low.size() && !(low[d] >= '0' && low[d] <= '9')) ++d;
  // At most nine digits are taken, which keeps stoi within a 32-bit int.
  std::size_t e = d;
  while (e < low.size() && low[e] >= '0' && low[e] <= '9' && e - d < 9) ++e;
  if (e == d) throw EHTMLError(noNum);
  return std::stoi(low.substr(d, e - d));
}
}  // namespace

int GetCellCount(const std::string& Row) {
  int a = CountOf(Row, "<td");
  int b = CountOf(Row, "</td");
  return a == b ? a : 0;
}

std::string GetCell(const std::string& Row, int Column) {
  std::string taken;
  // The loop takes Column + 1 cells, less the extra columns that spans cover. For Column 2 and a
  // first cell with colspan 2, limit drops from 4 to 3 and the second cell is returned. The wide
  // type keeps Column + 2 from overflowing.
  long long limit = static_cast<long long>(Column) + 2;
  std::size_t from = 0;
  for (long long i = 1; i < limit; ++i) {
    std::size_t p = Row.find("<td", from);
    if (p == std::string::npos) break;
    std::size_t q = Row.find("</td", p);
    if (q == std::string::npos) break;
    taken = Row.substr(p, q + 5 - p);
    from = q + 4;
    int c = GetColSpan(taken);
    // 0 means no colspan, so the cell counts as one column and limit stays.
    if (c > 0) limit -= c - 1;
  }
  return taken;
}

int GetColSpan(const std::string& Cell) {
  return SpanOf(Cell, "colspan", "Некорректное Span в таблице"_cp, "пустой номер вм теге ColSpan"_cp);
}

int GetRowSpan(const std::string& Cell) {
  return SpanOf(Cell, "rowspan", "Некорректная структура span описания"_cp, "Пустое значение параметра ColSpan"_cp);
}

std::string ClearUnfilled(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  std::size_t from = 0;
  for (;;) {
    std::size_t p = Text.find("&lt;#", from);
    if (p == std::string::npos) break;
    std::size_t q = Text.find("&gt;", p + 5);
    // A tag that is never closed stays as text, together with all that follows it.
    if (q == std::string::npos) break;
    out.append(Text, from, p - from);
    out += "&nbsp;";
    from = q + 4;
  }
  out.append(Text, from, std::string::npos);
  return out;
}

}  // namespace koru
