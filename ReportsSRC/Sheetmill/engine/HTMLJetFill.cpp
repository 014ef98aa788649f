// THTML_Jet: filling values, emitting rows and groups, totals, assembling the
// document, and the script expressions of templates.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetText.h"
#include "ReportsSRC/Sheetmill/engine/JetScript.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {

using jet::npos;

namespace {

std::string FormatNumber(const std::string& fmt, double v, const TFormatSettings& fs) {
  return Format(fmt, {v}, fs);
}

std::string NoBr(const std::string& s) { return "<nobr>" + s + "</nobr>"; }

// True for a name of ASCII letters, digits and underscores that does not start with a digit. The
// scripting methods use it as a gate: a name with Cyrillic letters or an empty one never reaches
// the script engine, since a statement built from it would not be an assignment.
bool IsValidIdent(const std::string& s) {
  if (s.empty()) return false;
  auto letter = [](unsigned char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!letter(static_cast<unsigned char>(c)) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// Changes the bytes a to z and nothing else, so Cyrillic letters keep their case here, unlike with
// AnsiUpperCase.
std::string UpperAscii(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// CR LF, a lone CR and a lone LF each end one line. An empty line in the middle is kept, but a
// break at the very end adds no empty line: "a", CR LF, CR LF, "b", CR LF gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t e = text.find_first_of("\r\n", i);
    if (e == npos) {
      lines.push_back(text.substr(i));
      break;
    }
    lines.push_back(text.substr(i, e - i));
    i = (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? e + 2 : e + 1;
  }
  return lines;
}

// Fifteen significant digits drop the binary noise of a double: the sum of 0.1 and 0.2 comes out
// as "0.3", not 0.30000000000000004.
std::string ScriptNumberText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Rows of a text as (start, end) offsets, end just after "</tr>".
std::vector<std::pair<std::size_t, std::size_t>> RowSpans(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = text.find("<tr", from);
    if (p == npos) break;
    std::size_t q = text.find("</tr", p);
    if (q == npos) break;
    // The 5 covers the four characters of the closing tag's start and its ">". The min keeps the
    // end inside a text that breaks off right before that ">".
    std::size_t end = std::min(text.size(), q + 5);
    rows.emplace_back(p, end);
    from = q + 4;
  }
  return rows;
}

// Name of the first placeholder of a cell ("" when none).
std::string FirstPlaceholder(const std::string& cell) {
  std::size_t p = cell.find(jet::kTagOpen);
  if (p == npos) return {};
  std::size_t e = cell.find(jet::kTagClose, p + 5);
  if (e == npos) return {};
  std::string content = cell.substr(p + 5, e - p - 5);
  // The name stops at the first "(", so a tag "sum(%.2n)" gives "sum". Without a bracket find
  // returns npos and substr takes the whole content.
  return content.substr(0, content.find('('));
}

// Where GetCell(row, column) takes its cell: [start, end) of row.
std::pair<std::size_t, std::size_t> CellSpan(const std::string& row, int column) {
  std::pair<std::size_t, std::size_t> taken{0, 0};
  // Without spanning cells the loop reads column + 1 cells and keeps the last one. Each spanning
  // cell lowers the limit by the extra columns it covers. For column 2 and a first cell with
  // colspan 2, the limit goes from 4 to 3, so the second cell of the row is taken.
  long long limit = static_cast<long long>(column) + 2;
  std::size_t from = 0;
  for (long long i = 1; i < limit; ++i) {
    std::size_t p = row.find("<td", from);
    // A column beyond the end of the row leaves the last cell read as the result, and a row
    // without cells gives the empty span 0, 0.
    if (p == npos) break;
    std::size_t q = row.find("</td", p);
    if (q == npos) break;
    taken = {p, std::min(row.size(), q + 5)};
    from = q + 4;
    int c = GetColSpan(row.substr(p, taken.second - p));
    if (c > 0) limit -= c - 1;
  }
  return taken;
}

// Whether a cell's text shows a "#" on the page: a "#" of its own or the
// reference "&#35;" that escaped text writes for one; the "#" of another
// character reference (an escaped apostrophe "&#39;") shows none.
bool ShowsHash(const std::string& text) {
  for (std::size_t p = text.find('#'); p != npos; p = text.find('#', p + 1)) {
    if (p == 0 || text[p - 1] != '&') return true;
    std::size_t q = p + 1;
    const bool hex = q < text.size() && (text[q] == 'x' || text[q] == 'X');
    if (hex) ++q;
    const std::size_t digits = q;
    while (q < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[q])) != 0
                                   : text[q] >= '0' && text[q] <= '9'))
      ++q;
    // A reference without digits or without its ";" is no reference, so its "#" counts as shown.
    if (q == digits || q >= text.size() || text[q] != ';') return true;
    // At most eight digits are converted, which keeps stoul from overflowing on a long run of
    // digits. Leading zeros are harmless: "0035" still gives 35, the code of "#".
    if (std::stoul(text.substr(digits, std::min<std::size_t>(q - digits, 8)), nullptr, hex ? 16 : 10) == '#')
      return true;
  }
  return false;
}

// Turns the name of an indexed variable into the name its columns share: "sum__3_0_" gives "sum",
// cut at the last double underscore. A name without "_0_" comes back whole. One that has "_0_" but
// no double underscore after at least one character raises EHTMLError.
std::string BaseName(const std::string& name) {
  if (name.find("_0_") == npos) return name;
  std::size_t u = name.rfind("__");
  if (u == npos || u == 0) throw EHTMLError("Ошибка при разборе индексированной переменной в ячейке "_cp + name);
  return name.substr(0, u);
}

// Finds what in s between from and to, letter case ignored. The text sought must be given in lower
// case already, because only the characters of s are lowered. A match has to end at or before to,
// otherwise npos is returned.
std::size_t FindNoCaseIn(const std::string& s, std::string_view what, std::size_t from, std::size_t to) {
  if (what.empty()) return from + what.size() <= to ? from : npos;
  to = std::min(to, s.size());
  if (from >= to || to - from < what.size()) return npos;
  // A first character that no other one lowers to (a tag's "<") is looked
  // for as it is, so that only its places are compared: the body of a big
  // table is not lowered character by character.
  bool caseless = true;
  // Tries all 256 byte values to see whether another one lowers to the first character. For "<"
  // none does and memchr can be used; for "t" the byte "T" does, so every position has to be
  // compared.
  for (int c = 0; c < 256 && caseless; ++c)
    caseless = static_cast<char>(c) == what[0] || Cp1251Lower(static_cast<char>(c)) != what[0];
  // Cannot wrap below zero, because the range was checked above to be at least as long as the text
  // sought.
  const std::size_t last = to - what.size();
  for (std::size_t i = from; i <= last; ++i) {
    if (caseless) {
      const void* at = std::memchr(s.data() + i, what[0], last - i + 1);
      if (!at) return npos;
      i = static_cast<std::size_t>(static_cast<const char*>(at) - s.data());
    }
    bool ok = true;
    for (std::size_t k = 0; ok && k < what.size(); ++k) ok = Cp1251Lower(s[i + k]) == what[k];
    if (ok) return i;
  }
  return npos;
}

// Appends rows to to, their places moved by offset.
void AppendRows(std::vector<jet::TRowSpan>& to, const std::vector<jet::TRowSpan>& rows, std::size_t offset) {
  // An end of npos marks a row without a known end and must stay npos. Adding the offset would
  // wrap it round to a small number that looks like a real place.
  for (const jet::TRowSpan& r : rows) to.push_back({r.start + offset, r.end == npos ? npos : r.end + offset});
}

// Adds to out (position in doc, text) the thead, tfoot and tbody sections of
// the table doc[T, end): thead from the first head row of the table through
// its last (rows: the head rows' places in doc, in order), the template's
// tfoot after it (or after the table's opening tag), then the tbody opening
// tag and its closing tag before "</table>".
void CollectTableSections(const std::string& doc, std::size_t T, std::size_t end, const std::vector<jet::TRowSpan>& rows,
                          const std::string& theadTag, const std::string& tfoot, const std::string& tbodyTag,
                          bool unclosed, std::vector<std::pair<std::size_t, std::string>>& out) {
  std::vector<std::pair<std::size_t, std::string>> inserts;  // positions in doc, in order
  std::size_t openEnd = doc.find('>', T);
  // Place just after the ">" of the table's opening tag, held within the table when that ">" is
  // missing or lies beyond its end.
  openEnd = (openEnd == npos || openEnd >= end) ? end : openEnd + 1;
  auto byStart = [](const jet::TRowSpan& r, std::size_t p) { return r.start < p; };
  // The two binary searches pick the head rows that start inside this table. They need rows sorted
  // by start, which is why the callers append places in the order in which the text is joined.
  const auto first = std::lower_bound(rows.begin(), rows.end(), T, byStart);
  const auto past = std::lower_bound(first, rows.end(), end, byStart);
  bool theadDone = false;
  std::size_t closeAt = npos;
  std::string closeText;
  if (first != past) {
    const jet::TRowSpan& last = *(past - 1);
    // If the last head row has no known end or runs past the table, no thead is written at all,
    // since its closing tag would have no sure place.
    if (last.end != npos && last.end <= end) {
      inserts.emplace_back(first->start, "\r\n" + (theadTag.empty() ? std::string("<THEAD>") : theadTag) + "\r\n");
      closeAt = last.end;
      closeText = "\r\n</thead>";
      theadDone = true;
    }
  }
  // Text put after "</thead>" (or after the table's opening tag): the tfoot,
  // then the tbody opening tag.
  std::string after;
  std::string tailOfClose = theadDone ? "\r\n" : "";
  if (!tfoot.empty()) after += "\r\n" + tfoot;
  // True when the tbody tag can follow the tfoot or the closed thead in the same inserted text.
  // With neither of them it is added on its own right after the table's opening tag.
  bool tbodyHere = !tbodyTag.empty() && (!tfoot.empty() || theadDone);
  std::size_t tbodyAt = npos;
  if (!tbodyTag.empty()) {
    if (tbodyHere) {
      after += "\r\n" + tbodyTag + "\r\n";
      tbodyAt = theadDone ? closeAt : openEnd;
    } else {
      tbodyAt = openEnd;
    }
  }
  if (!tfoot.empty()) after += "\r\n";
  std::size_t sectionAt = theadDone ? closeAt : openEnd;
  std::string sectionText = (theadDone ? closeText : std::string()) + after + tailOfClose;
  if (!tbodyTag.empty() && !tbodyHere) sectionText += "\r\n" + tbodyTag + "\r\n";
  if (!sectionText.empty()) inserts.emplace_back(sectionAt, sectionText);
  if (!tbodyTag.empty()) {
    // A tbody that the template closes itself is left as it is. Otherwise the closing tag goes in
    // front of the table's own closing tag, and a table that is never closed raises an exception,
    // as there is no place to end the tbody.
    if (FindNoCaseIn(doc, "</tbody>", tbodyAt, end) == npos) {
      std::size_t te = unclosed ? npos : FindNoCaseIn(doc, "</table>", tbodyAt, end);
      if (te == npos) throw Exception("THTML_Jet.EndDoc: Не найден тэг закрытия таблицы!"_cp);
      inserts.emplace_back(te, "\r\n</tbody>\r\n");
    }
  }
  // The sort must be stable. In a table with nothing between its tags, the tbody opening and
  // closing texts share one position, and a plain sort could put the closing one first.
  std::stable_sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& i : inserts) out.push_back(std::move(i));
}

// Puts texts in at their positions (ascending; equal positions keep their
// order), the text between them moved towards the end once, from the back.
void InsertInPlace(std::string& doc, const std::vector<std::pair<std::size_t, std::string>>& inserts) {
  std::size_t grow = 0;
  for (const auto& i : inserts) grow += i.second.size();
  if (grow == 0) return;
  // src and dst are the ends of the text still to be moved, in the old and the new layout. With
  // "abcd", "X" at 1 and "YY" at 3, the size grows to 7: "d" moves to 6, "YY" goes to 4, "bc"
  // moves to 2 and "X" goes to 1, giving "aXbcYYd".
  std::size_t src = doc.size(), dst = doc.size() + grow;
  doc.resize(dst);
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
    const std::size_t len = src - it->first;
    dst -= len;
    // The old and new places of a long piece overlap, so this has to be memmove. Working from the
    // back means that no text is overwritten before it has been moved.
    std::memmove(&doc[dst], &doc[it->first], len);
    dst -= it->second.size();
    std::memcpy(&doc[dst], it->second.data(), it->second.size());
    src = it->first;
  }
}

}  // namespace

// --- values -------------------------------------------------------------------

void THTML_Jet::ParseSections() {
  const std::vector<std::string>* constants = &GlobalValues;
  // Parsing comes first because the loop at the end of this method overwrites the head rows' marks
  // and the constants' tags in these same texts. Sections that have a Pristine text are parsed
  // from that one. GlobalValues has to be filled before this method runs.
  Head.Parse(HeadText, constants);
  Tail.Parse(TailText, constants);
  TableHeader.Parse(TableHeaderRowsPristine, constants);
  Repeat.Parse(RepeatRowsPristine, constants);
  OuterHead.Parse(OuterHeaderPristine, constants);
  InnerHead.Parse(InnerHeaderPristine, constants);
  OuterFoot.Parse(OuterFooterPristine, constants);
  InnerFoot.Parse(InnerFooterPristine, constants);
  Tfoot.Parse(TfootText, constants);
  Itog.Parse(ItogRowsPristine, constants);
  AllItog.Parse(AllItogRowsPristine, constants);
  // The texts written as they are and the ones shown to reports and tests
  // get blanks for the head rows' marks, then the constants' values.
  for (std::string* text :
       {&TheadTag, &TbodyTag, &TableTag, &TableCloseText, &HeadText, &TailText, &TfootText, &TableHeaderRows,
        &TableHeaderRowsPristine, &RepeatRows, &RepeatRowsPristine, &OuterHeader, &OuterHeaderPristine, &InnerHeader,
        &InnerHeaderPristine, &OuterFooter, &OuterFooterPristine, &InnerFooter, &InnerFooterPristine, &ItogRows,
        &ItogRowsPristine, &AllItogRows, &AllItogRowsPristine}) {
    jet::DropHeadRowMarks(*text);
    jet::PutConstants(*text, GlobalValues);
  }
}

std::array<jet::TJetSection*, 9> THTML_Jet::ValueSections() {
  // The two totals sections, Itog and AllItog, are left out on purpose of this list: a value given
  // for a row must not use up the tag of the same name in a totals row. They are filled by the
  // Itog methods and by formulas.
  return {&Head, &Tail, &TableHeader, &Repeat, &OuterHead, &InnerHead, &OuterFoot, &InnerFoot, &Tfoot};
}

void THTML_Jet::Add(const std::string& Name, const std::string& Value) {
  jet::Wrapped("THTML_Jet.Add", [&] {
    std::string name = AnsiLowerCase(Name);
    // An empty value becomes a non-breaking space, so that the table cell still has content on the
    // page.
    const std::string& text = Value.empty() ? std::string("&nbsp;") : Value;
    for (jet::TJetSection* s : ValueSections()) s->FillPlain(name, text);
  });
}

void THTML_Jet::AddDateTime(const std::string& Name, const std::string& Fmt, TDateTime Value) {
  jet::Wrapped("THTML_Jet.AddDateTime", [&] {
    std::string name = AnsiLowerCase(Name);
    const TFormatSettings& fs = Settings.ReportFormatSettings;
    // For a negative value the format itself is written as text, so a caller can pass the words to
    // show in place of a date. An empty format gives an empty text.
    std::string plain = Fmt.empty() ? std::string() : Value < 0 ? Fmt : FormatDateTime(Fmt, Value, fs);
    for (jet::TJetSection* s : ValueSections()) {
      s->FillPlain(name, plain);
      s->FillFormatted(name, [&](const std::string& own) -> std::string {
        if (Value == -1 || Fmt.empty()) return Fmt;
        try {
          return FormatDateTime(own, Value, fs);
        } catch (const std::exception&) {
          // The tag's own format could not be used, so the date appears in the caller's format
          // with a "?" in front, which shows on the page that the template needs attention.
          return "?" + FormatDateTime(Fmt, Value, fs);
        }
      });
    }
  });
}

void THTML_Jet::FillFloat(jet::TJetSection& section, const std::string& name, const std::string& fmt, double value) {
  const TFormatSettings& fs = Settings.ReportFormatSettings;
  // NaN stands for "no number": the format is then written as plain text, so a dash passed as the
  // format shows as a dash. This also applies to tags with a format of their own.
  if (std::isnan(value)) {
    section.FillPlain(name, fmt);
    section.FillFormatted(name, [&](const std::string&) { return fmt; });
    return;
  }
  // Formatting is costly next to this test, and AddFloat comes here for nine sections per value,
  // most of which may have no tag of that name.
  if (!section.HasOpen(name)) return;
  section.FillPlain(name, NoBr(FormatNumber(fmt, value, fs)));
  section.FillFormatted(name, [&](const std::string& own) {
    // Text in brackets that starts with "=" is a formula for the script engine, not a number
    // format, so the caller's format is used.
    if (!own.empty() && own[0] == '=') return NoBr(FormatNumber(fmt, value, fs));
    try {
      return NoBr(FormatNumber(own, value, fs));
    } catch (const std::exception&) {
      return NoBr(FormatNumber(fmt, value, fs));
    }
  });
}

void THTML_Jet::AddFloat(const std::string& Name, const std::string& Fmt, double Value) {
  jet::Wrapped("THTML_Jet.AddFloat", [&] {
    std::string name = AnsiLowerCase(Name);
    for (jet::TJetSection* s : ValueSections()) FillFloat(*s, name, Fmt, Value);
    if (!std::isnan(Value)) {
      auto it = Totals.find(name);
      // The running sum counts calls, not lines: adding the same name twice before EndLine counts
      // it twice. The format of the first value becomes the format of the total, and MakeItog2
      // reads both. A NaN changes neither the sum nor the script variable.
      if (it == Totals.end()) {
        Totals.emplace(name, Value);
        TotalFormats[name] = Fmt;
      } else {
        it->second += Value;
      }
      PassValue(name, Value);
    }
  });
}

void THTML_Jet::AddInteger(const std::string& Name, double Value) {
  // Goes through AddFloat, so integers are summed and passed to the script as well. The outer
  // wrapper puts this method's own name to an error.
  jet::Wrapped("THTML_Jet.AddInteger", [&] { AddFloat(Name, "%.0f", Value); });
}

void THTML_Jet::AddMoney(const std::string& Name, const std::string& Fmt, double Value) {
  AddFloat(Name, Fmt.empty() ? Settings.MoneyFormat : Fmt, Value);
}

void THTML_Jet::AddStrings(const std::string& Name, const std::vector<std::string>& Values) {
  jet::Wrapped("THTML_Jet.Add(Strings)", [&] {
    std::string name = AnsiLowerCase(Name);
    const TFormatSettings& fs = Settings.ReportFormatSettings;
    const std::string numberedHead = name + "__";
    for (jet::TJetSection* section : {&Repeat, &TableHeader}) {
      jet::TJetSection& s = *section;
      const std::size_t count = s.SlotCount();
      if (count == 0) continue;
      // The values go to the tags in order: to the next plain "&lt;#name&gt;"
      // after the last one filled, or, with none left, to the next numbered
      // "&lt;#name__I_0_&gt;" when I is the value's index.
      std::size_t cursor = 0;  // the template text before it is done
      // Both indexes only move forward, like the cursor, so the tags of a section are walked once
      // however many values there are. Each stays on its tag until that tag is filled or passed by
      // the cursor.
      std::size_t plainAt = 0, numberedAt = 0;
      auto isPlain = [&](std::size_t k) { return s.Slot(k).content == name; };
      auto isNumbered = [&](std::size_t k) { return s.Slot(k).content.compare(0, numberedHead.size(), numberedHead) == 0; };
      auto advance = [&](std::size_t& at, auto match) {
        while (at < count && (s.Slot(at).start < cursor || !s.Open(at) || !match(at))) ++at;
      };
      for (std::size_t i = 0; i < Values.size(); ++i) {
        advance(plainAt, isPlain);
        advance(numberedAt, isNumbered);
        // No tag is left for this section, so the remaining values are dropped without an error.
        if (plainAt == count && numberedAt == count) break;
        std::size_t k = plainAt;
        if (k == count) {
          k = numberedAt;
          // A numbered tag waits for its own value. If the next open tag is "name__2_0_", the
          // values 0 and 1 are passed over and value 2 goes into it.
          if (s.Slot(k).content != numberedHead + std::to_string(i) + "_0_") continue;
        }
        const std::size_t tagStart = s.Slot(k).start, tagEnd = s.Slot(k).end;
        const std::string& value = Values[i];
        // A value may carry its column span in front: "%colspan=3%Total" writes "Total" into a
        // cell three columns wide. The prefix is nine characters long, the number runs to the next
        // "%", and StrToInt raises an error when it is not a number.
        if (value.rfind("%colspan=", 0) == 0) {
          std::size_t pct = value.find('%', 9);
          std::string num = value.substr(9, pct == npos ? npos : pct - 9);
          int n = StrToInt(num);
          std::string text = pct == npos ? std::string() : value.substr(pct + 1);
          // The cell of the tag spans n columns; the next n - 1 cells of its row go.
          const std::size_t cell = s.RFind("<td", tagStart);
          if (cell != npos) s.Insert(cell + 3, " colspan=" + std::to_string(n));
          s.Fill(k, std::move(text));
          cursor = tagEnd;
          // The cursor moves behind the whole cell, not just the tag, so that a further tag in the
          // same cell takes no value.
          std::size_t cellEnd = s.Find("</td", tagEnd);
          std::size_t pos = cellEnd == npos ? npos : s.Find(">", cellEnd);
          if (pos != npos) cursor = pos + 1;
          for (int c = 1; c < n && pos != npos; ++c) {
            // The next cell, when the row does not end before it.
            std::size_t nc = s.Find("<td", pos);
            // The cells to remove must belong to the same row. When the row ends first, fewer than
            // n - 1 are cut and the next row stays whole.
            if (nc == npos || s.Find("</tr", pos, nc) != npos) break;
            std::size_t nce = s.Find("</td", nc);
            std::size_t gt = nce == npos ? npos : s.Find(">", nce);
            if (gt == npos) break;
            s.Cut(nc, gt + 1);
            cursor = gt + 1;
            pos = gt;
          }
          // The values of the covered columns are skipped too, so the caller's list must keep an
          // entry for each of them. With n = 3 at index 0, i becomes 2 here and 3 at the next
          // pass, which matches the tag "name__3_0_".
          i += n > 1 ? static_cast<std::size_t>(n - 1) : 0;
          continue;
        }
        s.Fill(k, value);
        cursor = tagEnd;
        std::string plain;
        // TryStrToFloat is given the number without thousand separators, so that an amount
        // formatted for the page is still recognised and summed.
        for (char c : value)
          if (c != fs.ThousandSeparator) plain += c;
        double d;
        if (TryStrToFloat(plain, d, fs)) {
          // The sum is kept under the indexed name even when the tag filled was a plain one. That
          // way each column gets its own total, and MakeItog2 finds it for a tag such as
          // "name__3_0_" in the totals.
          std::string numbered = name + "__" + std::to_string(i) + "_0_";
          auto it = Totals.find(numbered);
          if (it == Totals.end()) {
            Totals.emplace(numbered, d);
            TotalFormats[numbered] = "%.2n";
          } else {
            it->second += d;
          }
          PassValue(numbered, d);
        }
      }
    }
  });
}

void THTML_Jet::AddStringsText(const std::string& Name, const std::vector<std::string>& Values) {
  std::vector<std::string> escaped;
  escaped.reserve(Values.size());
  for (const std::string& v : Values) escaped.push_back(HtmlEscape(v));
  AddStrings(Name, escaped);
}

void THTML_Jet::AddInItog(const std::string& Name, const std::string& Value) {
  jet::Wrapped("THTML_Jet.AddInItog", [&] {
    // The first open "&lt;#name&gt;" of the totals.
    std::string name = AnsiLowerCase(Name);
    if (const std::vector<std::uint32_t>* list = Itog.Named(name)) {
      for (std::uint32_t i : *list) {
        // Equal length means that the tag holds the bare name without brackets. A filled tag is no
        // longer open, so a second call with the same name goes to the next such tag.
        if (Itog.Open(i) && Itog.Slot(i).content.size() == name.size()) {
          Itog.Fill(i, Value);
          break;
        }
      }
    }
  });
}

void THTML_Jet::AddOutItog(const std::string& Name, const std::string& Value) {
  jet::Wrapped("THTML_Jet.AddOutItog", [&] {
    // The first open tag whose text starts with the name, when it is the
    // plain "&lt;#name&gt;".
    std::string name = AnsiLowerCase(Name);
    for (std::size_t i = 0; i < AllItog.SlotCount(); ++i) {
      const std::string& content = AllItog.Slot(i).content;
      if (!AllItog.Open(i) || content.compare(0, name.size(), name) != 0) continue;
      if (content.size() == name.size()) AllItog.Fill(i, Value);
      break;
    }
  });
}

void THTML_Jet::AddInItogFloat(const std::string& Name, const std::string& Fmt, double Value) {
  jet::Wrapped("THTML_Jet.AddInItogFloat", [&] {
    std::string name = AnsiLowerCase(Name);
    // The value is written and passed to the script, but it is not added to Totals, so a later
    // MakeItog2 does not sum it again.
    FillFloat(Itog, name, Fmt, Value);
    PassValue(name, Value);
  });
}

void THTML_Jet::AddOutItogFloat(const std::string& Name, const std::string& Fmt, double Value) {
  jet::Wrapped("THTML_Jet.AddOutItogFloat", [&] {
    std::string name = AnsiLowerCase(Name);
    FillFloat(AllItog, name, Fmt, Value);
    PassValue(name, Value);
  });
}

// --- rows and groups ----------------------------------------------------------------

void THTML_Jet::CheckSize(std::size_t length) const {
  // The product is made in 64 bits, so that a large setting does not overflow an int. A limit of
  // 50 is 52,428,800 bytes, and a text of exactly that length still passes.
  long long limit = static_cast<long long>(Settings.MaxReportSize) * 1048576LL;
  if (static_cast<long long>(length) > limit)
    throw Exception("Превышен максимальный размер отчета "_cp + std::to_string(Settings.MaxReportSize) + " МБ"_cp);
}

void THTML_Jet::AppendGroupLines(std::string& out) const { out += GroupText; }

void THTML_Jet::EndLine() {
  jet::Wrapped("THTML_Jet.EndLine", [&] {
    if (ScriptEngine) {
      // Formulas run after the builder has given the row's values and before the row is rendered.
      // The variables are then set to 0, so a value missing in the next row counts as 0 and not as
      // the one from this row.
      EvaluateSection(Repeat);
      ResetScriptValues();
    }
    const std::size_t before = GroupText.size();
    Repeat.RenderTo(GroupText, &GroupRows);
    // Counts the row without its CR LF, which is added after this line. The head rows' places
    // refer to GroupText itself and do include the line ends.
    GroupBytes += GroupText.size() - before;
    GroupText += "\r\n";
    CheckSize(GroupBytes);
    // Opens the tags again for the next row. Without it the next values would find nothing to
    // fill.
    Repeat.Reset();
    // One call may emit several table rows. MakeItog steps through GroupText by RowsPerRepeat and
    // uses this count as its upper bound.
    GroupTableRows += RowsPerRepeat;
    ++LineCount;
    // LineCount runs through the whole document and no group resets it. With a limit of 50000, the
    // call number 50001 raises the exception.
    if (LineCount > static_cast<long long>(Settings.MaxReportRows))
      throw Exception("Превышено максимальное число строк в отчете: "_cp + std::to_string(Settings.MaxReportRows));
  });
}

// Closes the open inner group. The lines and sums gathered so far are gone afterwards, so totals
// have to be made with MakeItogs or its two halves before this call.
void THTML_Jet::EndIGroup() {
  jet::Wrapped("THTML_Jet.EndIGroup", [&] {
    if (HasInnerGroup) {
      if (ScriptEngine) {
        EvaluateSection(InnerHead);
        EvaluateSection(InnerFoot);
        EvaluateSection(Itog);
        ResetScriptValues();
      }
      // Each piece's head rows are kept at their places in the pieces joined.
      std::vector<jet::TRowSpan> rows;
      InnerGroups.emplace_back();
      InnerHead.RenderTo(InnerGroups.back(), &rows);
      // InnerGroupsBytes is the length of the pieces before this one, which makes it the offset of
      // its rows in the joined text. After a header of 120 bytes in the first group, a head row at
      // 30 in the lines is kept as 150. The count must therefore be raised only after the rows are
      // appended.
      AppendRows(InnerGroupRows, rows, InnerGroupsBytes);
      InnerGroupsBytes += InnerGroups.back().size();
      AppendRows(InnerGroupRows, GroupRows, InnerGroupsBytes);
      // The lines are moved, not copied, which matters when one group holds most of a big report.
      InnerGroups.push_back(std::move(GroupText));
      InnerGroupsBytes += InnerGroups.back().size();
      rows.clear();
      InnerGroups.emplace_back();
      Itog.RenderTo(InnerGroups.back(), &rows);
      InnerFoot.RenderTo(InnerGroups.back(), &rows);
      AppendRows(InnerGroupRows, rows, InnerGroupsBytes);
      InnerGroupsBytes += InnerGroups.back().size();
      CheckSize(InnerGroupsBytes);
      InnerHead.Reset();
      InnerFoot.Reset();
      Itog.Reset();
    }
    // Swapping with a new string gives the memory back, which clear need not do. This part runs
    // for templates without an inner group as well.
    std::string().swap(GroupText);
    GroupRows.clear();
    GroupBytes = 0;
    GroupTableRows = 0;
    Totals.clear();
    TotalFormats.clear();
  });
}

// Puts one complete table with its outer header and footer at the end of BodyText. With inner
// groups the table is made of their finished pieces; without them it is made of the open group's
// lines followed by both totals sections.
void THTML_Jet::EndOGroup() {
  jet::Wrapped("THTML_Jet.EndOGroup", [&] {
    if (ScriptEngine) {
      EvaluateSection(OuterHead);
      EvaluateSection(TableHeader);
      EvaluateSection(AllItog);
      EvaluateSection(OuterFoot);
    }
    if (HasInnerGroup) {
      std::string header;
      std::vector<jet::TRowSpan> rows;
      // Rendered into a text of its own because closing tags at its start are removed before it
      // joins the body. The rows' places then shift by the length cut: with 30 characters removed,
      // a row at 50 lands 20 after the old end of the body. A row that began in the removed part
      // is dropped.
      OuterHead.RenderTo(header, &rows);
      const std::size_t whole = header.size();
      jet::RemoveLeadingClosingTags(header);
      const std::size_t cut = whole - header.size();
      for (const jet::TRowSpan& r : rows)
        if (r.start >= cut) BodyRows.push_back({BodyText.size() + r.start - cut, r.end == npos ? npos : BodyText.size() + r.end - cut});
      BodyText += header;
      BodyText += TableTag;
      TableHeader.RenderTo(BodyText, &BodyRows);
      // The places must be taken over before the pieces are appended, while the body's length is
      // still the offset at which the first piece will start.
      AppendRows(BodyRows, InnerGroupRows, BodyText.size());
      InnerGroupRows.clear();
      for (std::string& piece : InnerGroups) {
        BodyText += piece;
        // Each piece is released once it has been copied, so at most one of them is held twice.
        std::string().swap(piece);
      }
      InnerGroups.clear();
      InnerGroupsBytes = 0;
      AllItog.RenderTo(BodyText, &BodyRows);
      BodyText += TableCloseText;
      OuterFoot.RenderTo(BodyText, &BodyRows);
    } else {
      OuterHead.RenderTo(BodyText, &BodyRows);
      BodyText += TableTag;
      TableHeader.RenderTo(BodyText, &BodyRows);
      AppendRows(BodyRows, GroupRows, BodyText.size());
      AppendGroupLines(BodyText);
      Itog.RenderTo(BodyText, &BodyRows);
      AllItog.RenderTo(BodyText, &BodyRows);
      BodyText += TableCloseText;
      OuterFoot.RenderTo(BodyText, &BodyRows);
      // Each outer group starts its totals afresh, so that no total of one
      // group is carried into the next.
      Itog.Reset();
      Totals.clear();
      TotalFormats.clear();
    }
    CheckSize(BodyText.size());
    OuterHead.Reset();
    OuterFoot.Reset();
    AllItog.Reset();
    TableHeader.Reset();
    std::string().swap(GroupText);
    GroupRows.clear();
    GroupBytes = 0;
    GroupTableRows = 0;
    // EndDoc needs this count only to estimate how much room the table sections will take.
    ++OuterGroupCount;
  });
}

// --- totals ---------------------------------------------------------------------------

void THTML_Jet::MakeItog2(const std::string& Fmt) {
  jet::Wrapped("THTML_Jet.MakeItog2", [&] {
    for (const auto& [name, sum] : Totals) {
      auto f = TotalFormats.find(name);
      // The format given with the first value wins over the one passed here, which serves names
      // whose first value came with an empty format.
      const std::string& fmt = (f != TotalFormats.end() && !f->second.empty()) ? f->second : Fmt;
      PassValue(name, sum);
      FillFloat(Itog, name, fmt, sum);
    }
    // Formulas come after the loop, so that they can use every total just passed to the script.
    if (ScriptEngine) EvaluateSection(Itog);
  });
}

// Totals the tags that are still open by reading the numbers back from the rendered lines. For
// each such tag it finds the column of the repeat rows that shows the variable, then adds up that
// column in GroupText. It has to run before the group is closed, because closing empties
// GroupText.
void THTML_Jet::MakeItog() {
  jet::Wrapped("THTML_Jet.MakeItog", [&] {
    const TFormatSettings& fs = Settings.ReportFormatSettings;
    std::vector<std::string> repeatRows;
    for (const auto& [s, e] : RowSpans(RepeatRowsPristine)) repeatRows.push_back(RepeatRowsPristine.substr(s, e - s));
    if (repeatRows.empty()) return;
    int n = GetCellCount(repeatRows[0]);
    const std::string& lines = GroupText;
    std::vector<std::pair<std::size_t, std::size_t>> emitted = RowSpans(lines);
    // The totals' rows and cells as the template has them; a tag's value is
    // never looked into.
    const std::string& itog = Itog.Text();
    for (const auto& [rs, re] : RowSpans(itog)) {
      const std::string row = itog.substr(rs, re - rs);
      for (int c = 0; c < n; ++c) {
        std::string name;
        {
          const auto [cs, ce] = CellSpan(row, c);
          // Slots come in template order, so the first open one at or after the cell's start
          // decides: if it also ends inside the cell it is the cell's tag, otherwise the cell has
          // none. A spanning cell is met once per column it covers, but a tag filled the first
          // time is no longer open.
          for (std::size_t k = 0; k < Itog.SlotCount(); ++k) {
            const jet::TSlot& slot = Itog.Slot(k);
            if (slot.start < rs + cs || !Itog.Open(k)) continue;
            if (slot.start < rs + ce && slot.end <= rs + ce) name = slot.name;
            break;
          }
        }
        if (name.empty()) continue;
        std::string base = BaseName(name);
        // The column of the repeat rows that shows this variable.
        int column = -1;
        // Tells whether the variable belongs to the repeated column block. There every column has
        // its own index, so "sum__3_0_" must be matched by its full name; outside the block the
        // base name "sum" is enough.
        bool inBlock = false;
        if (BlockWidth > 0) {
          for (const std::string& r : repeatRows) {
            int cells = GetCellCount(r);
            for (int k = BlockStart; k < cells; ++k) {
              std::string ph = FirstPlaceholder(GetCell(r, k));
              if (!ph.empty() && ph.find("_0_") != npos && BaseName(ph) == base) inBlock = true;
            }
          }
        }
        int maxCol = 0;
        for (const std::string& r : repeatRows) maxCol = std::max(maxCol, GetCellCount(r));
        for (const std::string& r : repeatRows) {
          for (int k = 0; k < maxCol; ++k) {
            std::string ph = FirstPlaceholder(GetCell(r, k));
            if (ph.empty()) continue;
            if (inBlock ? ph == name : BaseName(ph) == base) {
              column = k;
              break;
            }
          }
          if (inBlock && column >= 0) break;
        }
        // The repeat rows do not show this variable, so its tag is left open.
        if (column < 0) continue;
        long rowInBlock = -1;
        for (std::size_t i = 0; i < repeatRows.size(); ++i)
          if (GetCell(repeatRows[i], column).find(base) != npos) {
            rowInBlock = static_cast<long>(i);
            break;
          }
        if (rowInBlock < 0) continue;
        double sum = 0;
        int decimals = 0;
        bool any = false;
        // At least 1, or the loop below would never advance. With two table rows per line and the
        // variable in the second, the rows read are 1, 3, 5 and so on.
        long per = std::max(RowsPerRepeat, 1);
        for (long long idx = rowInBlock; idx < GroupTableRows && idx < static_cast<long long>(emitted.size()); idx += per) {
          const auto& [es, ee] = emitted[static_cast<std::size_t>(idx)];
          std::string cell = GetCell(lines.substr(es, ee - es), column);
          if (cell.find('>') == npos) throw EHTMLError("Структура теговых скобок < > неверная в строке: "_cp + cell);
          std::string text;
          // Takes the first text between a ">" and the next "<" that is not blank, so the tags
          // around a number, such as nobr, are stepped over.
          for (std::size_t g = cell.find('>'); g != npos; g = cell.find('>', g + 1)) {
            std::size_t lt = cell.find('<', g);
            text = JetTrim(cell.substr(g + 1, lt == npos ? npos : lt - g - 1));
            if (!text.empty()) break;
          }
          // A cell that shows a "#" is left out of the sum, whatever number stands in it.
          if (ShowsHash(text)) continue;
          std::string prefix;
          NumericPrefix(text, fs, prefix);
          double v;
          if (!prefix.empty() && TryStrToFloat(prefix, v, fs)) {
            sum += v;
            any = true;
            std::size_t sep = prefix.find(fs.DecimalSeparator);
            // The total gets the decimals of the last number that had a decimal separator: "12,50"
            // with a comma gives 5 - 2 - 1 = 2. A whole number leaves the count as it was.
            if (sep != npos) decimals = static_cast<int>(prefix.size() - sep - 1);
          }
        }
        // The first open "&lt;#name&gt;" of the row.
        for (std::size_t k = 0; k < Itog.SlotCount(); ++k) {
          const jet::TSlot& slot = Itog.Slot(k);
          if (slot.start < rs || slot.end > re || !Itog.Open(k) || slot.content != name) continue;
          // If no cell held a number, the tag is filled with an empty text, so that it does not
          // stay in the page as a false zero.
          Itog.Fill(k, any ? FormatNumber("%." + std::to_string(decimals) + "n", sum, fs) : std::string());
          break;
        }
      }
    }
  });
}

void THTML_Jet::MakeItogs(const std::string& Fmt) {
  // The order matters. The kept sums are written first, and MakeItog then handles what is left.
  // The other way round, it would fill plain tags with totals of rounded figures, or with nothing,
  // before the exact sums got there.
  MakeItog2(Fmt);
  MakeItog();
}

// --- the document -----------------------------------------------------------------------

void THTML_Jet::EndDoc() {
  jet::Wrapped("THTML_Jet.EndDoc", [&] {
    // The groups' text went into the document and was released with it; a
    // second call keeps the document made.
    if (DocumentDone) return;
    if (ScriptEngine) {
      EvaluateSection(Head);
      EvaluateSection(Tail);
      EvaluateSection(AllItog);
      ResetScriptValues();
    }
    // The document is put together in one buffer, with room for the table
    // sections put in below, and each piece of the groups' text is let go
    // as soon as it is in: a big report is never held twice over.
    const std::string tfoot = Tfoot.Render();
    // An estimate per table: the thead tag, the tfoot, the tbody tag and some characters for line
    // ends and closing tags. If it falls short the text still fits, but the buffer is allocated
    // anew and copied.
    const std::size_t sectionRoom =
        (OuterGroupCount + 1) * (TheadTag.size() + tfoot.size() + 2 * TbodyTag.size() + 64) + 1024;
    std::string doc;
    std::vector<jet::TRowSpan> docRows;  // the head rows' places in doc
    std::string groups;  // stands in the list of parts for the inner groups' pieces
    struct TPart {
      std::string* Text;
      const std::vector<jet::TRowSpan>* Rows;
    };
    auto join = [&](std::initializer_list<TPart> parts) {
      std::size_t size = sectionRoom;
      // The empty string groups is recognised by its address, not its content, and stands for all
      // the inner pieces together.
      for (const TPart& p : parts) size += p.Text == &groups ? InnerGroupsBytes : p.Text->size();
      doc.reserve(size);
      for (const TPart& p : parts) {
        // The offset is the document's length before the part is added, so this has to come before
        // the text is appended.
        if (p.Rows) AppendRows(docRows, *p.Rows, doc.size());
        if (p.Text == &groups) {
          for (std::string& piece : InnerGroups) {
            doc += piece;
            std::string().swap(piece);
          }
          InnerGroups.clear();
          InnerGroupsBytes = 0;
        } else {
          doc += *p.Text;
          std::string().swap(*p.Text);
        }
      }
    };
    std::string head;
    std::vector<jet::TRowSpan> headRows;
    Head.RenderTo(head, &headRows);
    // A template of inner groups only whose table EndOGroup already put
    // together keeps that table.
    if (HasOuterGroup || (HasInnerGroup && !BodyText.empty())) {
      std::string tail;
      std::vector<jet::TRowSpan> tailRows;
      Tail.RenderTo(tail, &tailRows);
      join({{&head, &headRows}, {&BodyText, &BodyRows}, {&tail, &tailRows}});
    } else if (HasInnerGroup) {
      std::string table = TableTag, rows, totals, close = TableCloseText, tail;
      std::vector<jet::TRowSpan> headerRows, totalRows, tailRows;
      TableHeader.RenderTo(rows, &headerRows);
      AllItog.RenderTo(totals, &totalRows);
      Tail.RenderTo(tail, &tailRows);
      join({{&head, &headRows},
            {&table, nullptr},
            {&rows, &headerRows},
            {&groups, &InnerGroupRows},
            {&totals, &totalRows},
            {&close, nullptr},
            {&tail, &tailRows}});
    } else {
      doc.swap(head);
      docRows.swap(headRows);
    }
    std::string().swap(BodyText);
    BodyRows.clear();
    InnerGroups.clear();
    InnerGroupRows.clear();
    InnerGroupsBytes = 0;
    // Table sections: thead around the head rows, then tfoot and
    // tbody. Every copy of the main table (one per outer group) gets its own.
    // They are put in where they go within the document itself, moving its
    // text back from the end.
    std::vector<std::pair<std::size_t, std::string>> inserts;
    // The first table is found by any opening tag, the further ones by the exact tag of the main
    // table, so other tables between the outer groups get no sections. Heading tables masked with
    // an underscore do not match either search, which is why they are unmasked only after this
    // method.
    const std::string& tableStart = (HasOuterGroup && !TableTag.empty()) ? TableTag : std::string("<table");
    for (std::size_t T = doc.find("<table"); T != npos;) {
      std::size_t E = doc.find("</table", T);
      std::size_t end = E == npos ? doc.size() : doc.find('>', E);
      end = end == npos ? doc.size() : end + 1;
      // This only collects texts and positions; doc must not change while it is being scanned.
      // Tables are visited from front to back and each one's inserts are sorted, so the whole list
      // is ascending as InsertInPlace requires.
      CollectTableSections(doc, T, end, docRows, TheadTag, tfoot, TbodyTag, E == npos, inserts);
      if (!HasOuterGroup) break;
      T = doc.find(tableStart, end);
    }
    InsertInPlace(doc, inserts);
    DocumentText.swap(doc);
    CheckSize(DocumentText.size());
    DocumentDone = true;
  });
}

// The masked table tags of the finished document become real tags again, in
// place (each one is a character shorter), up to the last masked table end.
void THTML_Jet::UnmaskTables() {
  std::string& d = DocumentText;
  const std::size_t last = d.rfind("<_/table");
  if (last == npos) return;
  // The masked closing tag has eight characters up to its name's end and one more for the ">".
  // Text after this point is not looked at.
  const std::size_t end = std::min(d.size(), last + 9);
  static const std::pair<std::string_view, std::string_view> kUnmask[] = {
      {"<_table", "<table"}, {"<_/table", "</table"}, {"<_td", "<td"}, {"<_/td", "</td"}, {"<_tr", "<tr"}, {"<_/tr", "</tr"}};
  // The write position never passes the read position, because every replacement is one character
  // shorter than what it replaces. The characters still to be read are therefore intact.
  std::size_t w = 0;
  for (std::size_t i = 0; i < end; ++i) {
    bool done = false;
    if (d[i] == '<' && i + 1 < d.size() && d[i + 1] == '_') {
      for (const auto& [from, to] : kUnmask) {
        if (d.compare(i, from.size(), from) == 0) {
          std::memcpy(&d[w], to.data(), to.size());
          w += to.size();
          i += from.size() - 1;
          done = true;
          break;
        }
      }
    }
    if (!done) d[w++] = d[i];
  }
  if (w != end) {
    // Closes the gap left by the shortened tags: the rest of the document moves forward by one
    // character for each tag changed.
    std::memmove(&d[w], d.data() + end, d.size() - end);
    d.resize(w + d.size() - end);
  }
}

void THTML_Jet::GetReady(std::string& Html) {
  jet::Wrapped("THTML_Jet.GetReady", [&] {
    if (!DocumentDone) EndDoc();
    UnmaskTables();
    Html = DocumentText;
  });
}

std::string THTML_Jet::TakeReady() {
  std::string html;
  jet::Wrapped("THTML_Jet.TakeReady", [&] {
    if (!DocumentDone) EndDoc();
    UnmaskTables();
    html.swap(DocumentText);
  });
  return html;
}

// Sets one property in the style attribute of a single tag. For "color" and "red", a td tag
// without attributes gets style="color: red;" before its ">", and one with attributes gets it as
// the first of them. Result is written only on success, and it may be the same string as Tag,
// since the work is done on a copy.
void THTML_Jet::ChangeStyleAttribute(const std::string& Tag, const std::string& Prop, const std::string& Value,
                                     std::string& Result) {
  std::string r = JetTrim(Tag);
  if (r.size() < 2 || r.front() != '<' || r.back() != '>')
    throw Exception("THTML_Jet.ChangeStyleAttribute: Неправильный тэг"_cp);
  // With an empty Value, Prop is written as it is with a ";" behind it, so it can hold a whole
  // declaration.
  std::string decl = Prop + (Value.empty() ? std::string() : ": " + Value) + ";";
  std::string low = AnsiLowerCase(r);
  std::size_t st = low.find("style");
  if (st == npos) {
    std::size_t blank = r.find(' ');
    if (blank != npos && blank < r.size() - 1) r.insert(blank + 1, "style=\"" + decl + "\" ");
    else r.insert(r.size() - 1, " style=\"" + decl + "\"");
    Result = r;
    return;
  }
  std::size_t i = st + 5;
  while (i < r.size() && r[i] == ' ') ++i;
  if (i >= r.size() || r[i] != '=')
    throw Exception("THTML_Jet.ChangeStyleAttribute: Не найден знак равенства после атрибута STYLE"_cp);
  ++i;
  while (i < r.size() && r[i] == ' ') ++i;
  if (i >= r.size() || (r[i] != '"' && r[i] != '\''))
    throw Exception("THTML_Jet.ChangeStyleAttribute: Не найдены кавычки в атрибуте STYLE"_cp);
  // The closing quote must be of the same kind as the opening one, so quotes of the other kind may
  // stand inside the style.
  char q = r[i];
  std::size_t vs = i + 1;
  std::size_t ve = r.find(q, vs);
  if (ve == npos) throw Exception("THTML_Jet.ChangeStyleAttribute: Не найдена закрывающая кавычка в атрибуте STYLE"_cp);
  std::string style = r.substr(vs, ve - vs);
  std::size_t pp = AnsiLowerCase(style).find(AnsiLowerCase(Prop));
  if (pp == npos || Prop.empty()) {
    r.insert(vs, decl + " ");
  } else if (!Value.empty()) {
    std::size_t k = pp + Prop.size();
    while (k < style.size() && style[k] == ' ') ++k;
    if (k >= style.size() || style[k] != ':')
      throw Exception("THTML_Jet.ChangeStyleAttribute: Не найдено двоеточие после параметра"_cp);
    ++k;
    while (k < style.size() && style[k] == ' ') ++k;
    // The old value ends at the next ";" or at the end of the style. In "color: blue; top: 1" it
    // takes places 7 to 10, and "red" gives "color: red; top: 1".
    std::size_t end = style.find(';', k);
    if (end == npos) end = style.size();
    style.replace(k, end - k, Value);
    r.replace(vs, ve - vs, style);
  }
  Result = r;
}

// --- scripts --------------------------------------------------------------------------------

void THTML_Jet::InitScriptControl() {
  std::string lang = AnsiUpperCase(Params.Values("scriptlang"));
  if (lang.empty()) lang = "VBSCRIPT";
  // With another language no engine is made. The other methods test ScriptEngine before they use
  // it, so the report is then filled without formulas.
  if (lang != "VBSCRIPT" && lang != "JSCRIPT") return;
  std::string values = Params.Values("scriptvalues");
  std::string aliases = Params.Values("scriptalias");
  std::string file = Params.Values("scriptfile");
  // The engine is made only if the template has expressions or one of the script parameters is
  // set, which spares plain templates the evaluation on every row.
  if (!HasExpressions && values.empty() && aliases.empty() && file.empty()) return;
  ScriptEngine = std::make_unique<TJetScript>(lang == "JSCRIPT" ? TJetScript::TLanguage::JScript
                                                                 : TJetScript::TLanguage::VBScript);
  // ScriptValues: NAME=formula entries separated by ";".
  std::string code;
  // Because ";" separates the entries, a formula given here cannot contain one.
  for (const std::string& line : SplitLines(jet::ReplaceAll(values, ";", "\r\n"))) {
    std::size_t eq = line.find('=');
    std::string entry = line;
    if (eq != npos && !JetTrim(line.substr(0, eq)).empty())
      entry = UpperAscii(JetTrim(line.substr(0, eq))) + "=" + line.substr(eq + 1);
    // Each entry is kept twice: in the list, from which EvaluateSection takes the formula again
    // for every row, and in the code run once below.
    ScriptValueList.Add(entry);
    code += entry + "\r\n";
  }
  if (!values.empty()) {
    try {
      ScriptEngine->AddCode(code);
    } catch (const EJetScriptError& e) {
      // A faulty formula in the parameters stops the report, while an error in the script file
      // further down is only logged.
      throw Exception(e.Message());
    }
  }
  for (const std::string& line : SplitLines(jet::ReplaceAll(aliases, ";", "\r\n"))) {
    std::size_t eq = line.find('=');
    if (eq == npos) {
      // A bare word without "=" is stored too, but ScriptName looks up KEY=VALUE entries and
      // passes over it.
      if (!JetTrim(line).empty()) ScriptAliasList.Add(AnsiUpperCase(JetTrim(line)));
      continue;
    }
    ScriptAliasList.Add(AnsiUpperCase(JetTrim(line.substr(0, eq))) + "=" + AnsiUpperCase(JetTrim(line.substr(eq + 1))));
  }
  if (!file.empty()) {
    std::string native = ResolveSideFile(file);
    // A script file is run only if its resolved path lies inside the template folders; otherwise
    // it is skipped with a warning.
    if (!InsideTemplateFolders(native)) {
      Warn("THTML_Jet.InitScriptControl: script file outside the template folders skipped: "_cp + file);
    } else {
      std::string text, error;
      if (ReadTextFile(native, text, error)) {
        try {
          ScriptEngine->AddCode(text);
        } catch (const EJetScriptError& e) {
          Warn("THTML_Jet.InitScriptControl: " + file + " -> " + e.Message());
        }
      }
    }
  }
}

// Gives the script variable for a template name, in upper case. With the alias "SUM=S1" the name
// "sum" becomes "S1"; without an alias it becomes "SUM".
std::string THTML_Jet::ScriptName(const std::string& name) const {
  int i = ScriptAliasList.IndexOfName(name);
  if (i >= 0) {
    const std::string& e = ScriptAliasList[i];
    return AnsiUpperCase(e.substr(e.find('=') + 1));
  }
  return AnsiUpperCase(name);
}

void THTML_Jet::PassValue(const std::string& name, double value) {
  if (!ScriptEngine || std::isnan(value)) return;
  std::string s = ScriptName(name);
  if (!IsValidIdent(s)) return;
  // The value travels as its 15-digit text, as a script statement would carry it.
  ScriptEngine->SetNumber(s, std::strtod(ScriptNumberText(value).c_str(), nullptr));
  // Remembered so that ResetScriptValues can set the variable back to 0 once the row or group is
  // finished.
  ScriptResetList.insert(s);
}

// Works in two passes: the formulas written in the section's tags are collected first, then the
// names are evaluated in tag order. A formula can therefore use the result of a tag before it.
// Tags that the builder has already filled are not open and keep their value.
void THTML_Jet::EvaluateSection(jet::TJetSection& section) {
  // The open tags in order; a formula "&lt;#name(=expr)&gt;" of the
  // template is the name's formula from here on.
  std::vector<std::string> names;
  for (std::size_t k = 0; k < section.SlotCount(); ++k) {
    if (!section.Open(k)) continue;
    const jet::TSlot& slot = section.Slot(k);
    std::size_t paren = slot.content.find('(');
    if (paren != npos) {
      std::string rest = slot.content.substr(paren + 1);
      if (!rest.empty() && rest.back() == ')') rest.pop_back();
      // For "total(=a*b)" the rest is "=a*b" after the closing bracket is dropped, and "a*b" is
      // stored under the script name, replacing a formula the parameters gave for it. A lone "="
      // is ignored.
      if (rest.size() >= 2 && rest[0] == '=') {
        std::string expr = rest.substr(1);
        // A line break would end the script statement in the middle of the formula, so it becomes
        // a blank.
        for (char& c : expr)
          if (c == '\r' || c == '\n') c = ' ';
        ScriptValueList.SetValues(ScriptName(slot.name), expr);
      }
    }
    names.push_back(slot.name);
  }
  for (const std::string& name : names) {
    std::string s = ScriptName(name);
    if (!IsValidIdent(s)) continue;
    int idx = ScriptValueList.IndexOfName(s);
    if (idx < 0) continue;  // no formula: the assignment would fail
    const std::string& entry = ScriptValueList[idx];
    double v;
    try {
      ScriptEngine->AddCode(s + "=" + entry.substr(entry.find('=') + 1));
      v = ScriptEngine->EvalNumber(s);
    } catch (const EJetScriptError& e) {
      // A formula that fails leaves its tag open and the report goes on. Only the step limit is
      // logged, and once per document, since the same formula would otherwise fill the log row by
      // row.
      if (!StepLimitLogged && e.Message().find("Превышен предел шагов"_cp) != npos) {
        StepLimitLogged = true;
        Warn("THTML_Jet: " + s + " -> " + e.Message());
      }
      continue;
    }
    // Infinity or NaN, as from a division by zero, is not written to the page; the tag stays open.
    if (!std::isfinite(v)) continue;
    FillFloat(section, AnsiLowerCase(name), "%.2n", v);
  }
}

void THTML_Jet::ResetScriptValues() {
  // The list of names is kept, so later calls reset the same variables again. A name gets into it
  // only while an engine exists, and the callers test for the engine before they call.
  for (const std::string& s : ScriptResetList) ScriptEngine->SetNumber(s, 0);
}

}  // namespace koru
