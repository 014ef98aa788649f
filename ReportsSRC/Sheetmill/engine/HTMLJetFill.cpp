// THTML_Jet: filling values, emitting rows and groups, totals, assembling the
// document, and the script expressions of templates.
#include <algorithm>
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

bool IsValidIdent(const std::string& s) {
  if (s.empty()) return false;
  auto letter = [](unsigned char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!letter(static_cast<unsigned char>(c)) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string UpperAscii(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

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
  return content.substr(0, content.find('('));
}

std::string BaseName(const std::string& name) {
  if (name.find("_0_") == npos) return name;
  std::size_t u = name.rfind("__");
  if (u == npos || u == 0) throw EHTMLError("Ошибка при разборе индексированной переменной в ячейке "_cp + name);
  return name.substr(0, u);
}

std::size_t FindNoCaseIn(const std::string& s, std::string_view what, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i + what.size() <= to; ++i) {
    bool ok = true;
    for (std::size_t k = 0; ok && k < what.size(); ++k) ok = Cp1251Lower(s[i + k]) == what[k];
    if (ok) return i;
  }
  return npos;
}

// Adds to out (position in doc, text) the thead, tfoot and tbody sections of
// the table doc[T, end): thead around the marked header rows, the template's
// tfoot after it (or after the table's opening tag), then the tbody opening
// tag and its closing tag before "</table>".
void CollectTableSections(const std::string& doc, std::size_t T, std::size_t end, const std::string& theadTag,
                          const std::string& tfoot, const std::string& tbodyTag, bool unclosed,
                          std::vector<std::pair<std::size_t, std::string>>& out) {
  std::vector<std::pair<std::size_t, std::string>> inserts;  // positions in doc, in order
  std::size_t openEnd = doc.find('>', T);
  openEnd = (openEnd == npos || openEnd >= end) ? end : openEnd + 1;
  std::size_t first = doc.find(" row$thead", T);
  bool theadDone = false;
  std::size_t closeAt = npos;
  std::string closeText;
  if (first != npos && first < end) {
    std::size_t tr = doc.rfind("<tr", first);
    std::size_t last = doc.rfind(" row$thead", end);
    std::size_t trc = doc.find("</tr", last);
    std::size_t gt = trc == npos ? npos : doc.find('>', trc);
    if (tr != npos && tr >= T && gt != npos && gt < end) {
      inserts.emplace_back(tr, "\r\n" + (theadTag.empty() ? std::string("<THEAD>") : theadTag) + "\r\n");
      closeAt = gt + 1;
      closeText = "\r\n</thead>";
      theadDone = true;
    }
  }
  // Text put after "</thead>" (or after the table's opening tag): the tfoot,
  // then the tbody opening tag.
  std::string after;
  std::string tailOfClose = theadDone ? "\r\n" : "";
  if (!tfoot.empty()) after += "\r\n" + tfoot;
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
    if (FindNoCaseIn(doc, "</tbody>", tbodyAt, end) == npos) {
      std::size_t te = unclosed ? npos : FindNoCaseIn(doc, "</table>", tbodyAt, end);
      if (te == npos) throw Exception("THTML_Jet.EndDoc: Не найден тэг закрытия таблицы!"_cp);
      inserts.emplace_back(te, "\r\n</tbody>\r\n");
    }
  }
  std::stable_sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& i : inserts) out.push_back(std::move(i));
}

// Puts texts in at their positions (ascending; equal positions keep their
// order), the text between them moved towards the end once, from the back.
void InsertInPlace(std::string& doc, const std::vector<std::pair<std::size_t, std::string>>& inserts) {
  std::size_t grow = 0;
  for (const auto& i : inserts) grow += i.second.size();
  if (grow == 0) return;
  std::size_t src = doc.size(), dst = doc.size() + grow;
  doc.resize(dst);
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
    const std::size_t len = src - it->first;
    dst -= len;
    std::memmove(&doc[dst], &doc[it->first], len);
    dst -= it->second.size();
    std::memcpy(&doc[dst], it->second.data(), it->second.size());
    src = it->first;
  }
}

}  // namespace

// --- values -------------------------------------------------------------------

std::vector<std::string*> THTML_Jet::ValueSections() {
  return {&HeadText, &TailText, &TableHeaderRows, &RepeatRows, &OuterHeader, &InnerHeader, &OuterFooter, &InnerFooter,
          &TfootText};
}

void THTML_Jet::Add(const std::string& Name, const std::string& Value) {
  jet::Wrapped("THTML_Jet.Add", [&] {
    std::string name = AnsiLowerCase(Name);
    const std::string& text = Value.empty() ? std::string("&nbsp;") : Value;
    for (std::string* s : ValueSections()) jet::FillPlain(*s, name, text);
  });
}

void THTML_Jet::AddDateTime(const std::string& Name, const std::string& Fmt, TDateTime Value) {
  jet::Wrapped("THTML_Jet.AddDateTime", [&] {
    std::string name = AnsiLowerCase(Name);
    const TFormatSettings& fs = Settings.ReportFormatSettings;
    std::string plain = Fmt.empty() ? std::string() : Value < 0 ? Fmt : FormatDateTime(Fmt, Value, fs);
    for (std::string* s : ValueSections()) {
      jet::FillPlain(*s, name, plain);
      jet::FillFormatted(*s, name, [&](const std::string& own) -> std::string {
        if (Value == -1 || Fmt.empty()) return Fmt;
        try {
          return FormatDateTime(own, Value, fs);
        } catch (const std::exception&) {
          return "?" + FormatDateTime(Fmt, Value, fs);
        }
      });
    }
  });
}

void THTML_Jet::FillFloat(std::string& section, const std::string& name, const std::string& fmt, double value) {
  const TFormatSettings& fs = Settings.ReportFormatSettings;
  if (std::isnan(value)) {
    jet::FillPlain(section, name, fmt);
    jet::FillFormatted(section, name, [&](const std::string&) { return fmt; });
    return;
  }
  if (section.find(std::string(jet::kTagOpen) + name) == npos) return;
  jet::FillPlain(section, name, NoBr(FormatNumber(fmt, value, fs)));
  jet::FillFormatted(section, name, [&](const std::string& own) {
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
    for (std::string* s : ValueSections()) FillFloat(*s, name, Fmt, Value);
    if (!std::isnan(Value)) {
      auto it = Totals.find(name);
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
  jet::Wrapped("THTML_Jet.AddInteger", [&] { AddFloat(Name, "%.0f", Value); });
}

void THTML_Jet::AddMoney(const std::string& Name, const std::string& Fmt, double Value) {
  AddFloat(Name, Fmt.empty() ? Settings.MoneyFormat : Fmt, Value);
}

void THTML_Jet::AddStrings(const std::string& Name, const std::vector<std::string>& Values) {
  jet::Wrapped("THTML_Jet.Add(Strings)", [&] {
    std::string name = AnsiLowerCase(Name);
    const TFormatSettings& fs = Settings.ReportFormatSettings;
    const std::string plainTag = "#" + name + "&", numberedTag = "#" + name + "__";
    for (std::string* section : {&RepeatRows, &TableHeaderRows}) {
      const std::string& s = *section;
      // One pass: the tags are filled in order, so the text before the
      // cursor is final and is copied out once (a list of thousands of
      // columns costs what its text costs, not its square).
      std::string out;
      std::size_t from = 0;
      bool changed = false;
      // The next tags of either kind, looked for again only once the cursor
      // passed them; with none left the other values have no place here.
      std::size_t plainAt = s.find(plainTag), numberedAt = s.find(numberedTag);
      for (std::size_t i = 0; i < Values.size(); ++i) {
        if (plainAt != npos && plainAt < from) plainAt = s.find(plainTag, from);
        if (numberedAt != npos && numberedAt < from) numberedAt = s.find(numberedTag, from);
        if (plainAt == npos && numberedAt == npos) break;
        std::size_t p = plainAt;
        std::size_t tagEnd = npos;
        if (p != npos) {
          tagEnd = s.find(jet::kTagClose, p);
        } else {
          p = numberedAt;
          std::string idx = std::to_string(i);
          std::size_t d = p + 1 + name.size() + 2;
          bool digits = d + idx.size() <= s.size();
          for (std::size_t k = 0; digits && k < idx.size(); ++k) digits = s[d + k] >= '0' && s[d + k] <= '9';
          if (!digits || s.compare(d + idx.size(), 7, "_0_&gt;") != 0) continue;
          tagEnd = d + idx.size() + 3;
        }
        if (p < 4 || tagEnd == npos || s.compare(p - 4, 4, "&lt;") != 0) continue;
        std::size_t tagStart = p - 4;
        tagEnd += 4;
        if (!changed) out.reserve(s.size() + s.size() / 4);
        changed = true;
        const std::string& value = Values[i];
        if (value.rfind("%colspan=", 0) == 0) {
          std::size_t pct = value.find('%', 9);
          std::string num = value.substr(9, pct == npos ? npos : pct - 9);
          int n = StrToInt(num);
          std::string text = pct == npos ? std::string() : value.substr(pct + 1);
          // The cell of the tag spans n columns; the next n - 1 cells of its row go.
          const std::size_t cell = s.rfind("<td", tagStart);
          const std::string attr = " colspan=" + std::to_string(n);
          if (cell != npos && cell >= from) {
            out.append(s, from, cell + 3 - from);
            out += attr;
            out.append(s, cell + 3, tagStart - cell - 3);
          } else {
            out.append(s, from, tagStart - from);
            std::size_t done = out.rfind("<td");
            if (done != npos) out.insert(done + 3, attr);
          }
          out += text;
          from = tagEnd;
          std::size_t cellEnd = s.find("</td", tagEnd);
          std::size_t pos = cellEnd == npos ? npos : s.find('>', cellEnd);
          if (pos != npos) {
            out.append(s, from, pos + 1 - from);
            from = pos + 1;
          }
          for (int k = 1; k < n && pos != npos; ++k) {
            std::size_t nc = s.find("<td", pos);
            std::size_t rowEnd = s.find("</tr", pos);
            if (nc == npos || (rowEnd != npos && nc > rowEnd)) break;
            std::size_t nce = s.find("</td", nc);
            std::size_t gt = nce == npos ? npos : s.find('>', nce);
            if (gt == npos) break;
            out.append(s, from, nc - from);
            from = gt + 1;
            pos = gt;
          }
          i += n > 1 ? static_cast<std::size_t>(n - 1) : 0;
          continue;
        }
        out.append(s, from, tagStart - from);
        out += value;
        from = tagEnd;
        std::string plain;
        for (char c : value)
          if (c != fs.ThousandSeparator) plain += c;
        double d;
        if (TryStrToFloat(plain, d, fs)) {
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
      if (changed) {
        out.append(s, from, npos);
        *section = std::move(out);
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
    std::string tag = std::string(jet::kTagOpen) + AnsiLowerCase(Name) + std::string(jet::kTagClose);
    std::size_t p = ItogRows.find(tag);
    if (p != npos) ItogRows.replace(p, tag.size(), Value);
  });
}

void THTML_Jet::AddOutItog(const std::string& Name, const std::string& Value) {
  jet::Wrapped("THTML_Jet.AddOutItog", [&] {
    std::string head = std::string(jet::kTagOpen) + AnsiLowerCase(Name);
    std::size_t p = AllItogRows.find(head);
    if (p != npos && AllItogRows.compare(p + head.size(), 4, jet::kTagClose) == 0)
      AllItogRows.replace(p, head.size() + 4, Value);
  });
}

void THTML_Jet::AddInItogFloat(const std::string& Name, const std::string& Fmt, double Value) {
  jet::Wrapped("THTML_Jet.AddInItogFloat", [&] {
    std::string name = AnsiLowerCase(Name);
    FillFloat(ItogRows, name, Fmt, Value);
    PassValue(name, Value);
  });
}

void THTML_Jet::AddOutItogFloat(const std::string& Name, const std::string& Fmt, double Value) {
  jet::Wrapped("THTML_Jet.AddOutItogFloat", [&] {
    std::string name = AnsiLowerCase(Name);
    FillFloat(AllItogRows, name, Fmt, Value);
    PassValue(name, Value);
  });
}

// --- rows and groups ----------------------------------------------------------------

void THTML_Jet::CheckSize(std::size_t length) const {
  long long limit = static_cast<long long>(Settings.MaxReportSize) * 1048576LL;
  if (static_cast<long long>(length) > limit)
    throw Exception("Превышен максимальный размер отчета "_cp + std::to_string(Settings.MaxReportSize) + " МБ"_cp);
}

void THTML_Jet::AppendGroupLines(std::string& out) const { out += GroupText; }

void THTML_Jet::EndLine() {
  jet::Wrapped("THTML_Jet.EndLine", [&] {
    if (ScriptEngine) {
      EvaluateSection(RepeatRows);
      ResetScriptValues();
    }
    const std::string line = ClearUnfilled(RepeatRows);
    GroupBytes += line.size();
    GroupText += line;
    GroupText += "\r\n";
    CheckSize(GroupBytes);
    RepeatRows = RepeatRowsPristine;
    GroupTableRows += RowsPerRepeat;
    ++LineCount;
    if (LineCount > static_cast<long long>(Settings.MaxReportRows))
      throw Exception("Превышено максимальное число строк в отчете: "_cp + std::to_string(Settings.MaxReportRows));
  });
}

void THTML_Jet::EndIGroup() {
  jet::Wrapped("THTML_Jet.EndIGroup", [&] {
    if (HasInnerGroup) {
      if (ScriptEngine) {
        EvaluateSection(InnerHeader);
        EvaluateSection(InnerFooter);
        EvaluateSection(ItogRows);
        ResetScriptValues();
      }
      InnerGroups.push_back(ClearUnfilled(InnerHeader));
      InnerGroups.push_back(std::move(GroupText));
      InnerGroups.push_back(ClearUnfilled(ItogRows) + ClearUnfilled(InnerFooter));
      for (std::size_t i = InnerGroups.size() - 3; i < InnerGroups.size(); ++i) InnerGroupsBytes += InnerGroups[i].size();
      CheckSize(InnerGroupsBytes);
      InnerHeader = InnerHeaderPristine;
      InnerFooter = InnerFooterPristine;
      ItogRows = ItogRowsPristine;
    }
    std::string().swap(GroupText);
    GroupBytes = 0;
    GroupTableRows = 0;
    Totals.clear();
    TotalFormats.clear();
  });
}

void THTML_Jet::EndOGroup() {
  jet::Wrapped("THTML_Jet.EndOGroup", [&] {
    if (ScriptEngine) {
      EvaluateSection(OuterHeader);
      EvaluateSection(TableHeaderRows);
      EvaluateSection(AllItogRows);
      EvaluateSection(OuterFooter);
    }
    if (HasInnerGroup) {
      std::string header = OuterHeader;
      jet::RemoveLeadingClosingTags(header);
      BodyText += ClearUnfilled(header);
      BodyText += TableTag;
      BodyText += ClearUnfilled(TableHeaderRows);
      for (std::string& piece : InnerGroups) {
        BodyText += piece;
        std::string().swap(piece);
      }
      InnerGroups.clear();
      InnerGroupsBytes = 0;
      BodyText += ClearUnfilled(AllItogRows);
      BodyText += TableCloseText;
      BodyText += ClearUnfilled(OuterFooter);
    } else {
      BodyText += ClearUnfilled(OuterHeader);
      BodyText += TableTag;
      BodyText += ClearUnfilled(TableHeaderRows);
      AppendGroupLines(BodyText);
      BodyText += ClearUnfilled(ItogRows);
      BodyText += ClearUnfilled(AllItogRows);
      BodyText += TableCloseText;
      BodyText += ClearUnfilled(OuterFooter);
      // Each outer group starts its totals afresh, so that no total of one
      // group is carried into the next.
      ItogRows = ItogRowsPristine;
      Totals.clear();
      TotalFormats.clear();
    }
    CheckSize(BodyText.size());
    OuterHeader = OuterHeaderPristine;
    OuterFooter = OuterFooterPristine;
    AllItogRows = AllItogRowsPristine;
    TableHeaderRows = TableHeaderRowsPristine;
    std::string().swap(GroupText);
    GroupBytes = 0;
    GroupTableRows = 0;
    ++OuterGroupCount;
  });
}

// --- totals ---------------------------------------------------------------------------

void THTML_Jet::MakeItog2(const std::string& Fmt) {
  jet::Wrapped("THTML_Jet.MakeItog2", [&] {
    for (const auto& [name, sum] : Totals) {
      auto f = TotalFormats.find(name);
      const std::string& fmt = (f != TotalFormats.end() && !f->second.empty()) ? f->second : Fmt;
      PassValue(name, sum);
      FillFloat(ItogRows, name, fmt, sum);
    }
    if (ScriptEngine) EvaluateSection(ItogRows);
  });
}

void THTML_Jet::MakeItog() {
  jet::Wrapped("THTML_Jet.MakeItog", [&] {
    const TFormatSettings& fs = Settings.ReportFormatSettings;
    std::vector<std::string> repeatRows;
    for (const auto& [s, e] : RowSpans(RepeatRowsPristine)) repeatRows.push_back(RepeatRowsPristine.substr(s, e - s));
    if (repeatRows.empty()) return;
    int n = GetCellCount(repeatRows[0]);
    const std::string& lines = GroupText;
    std::vector<std::pair<std::size_t, std::size_t>> emitted = RowSpans(lines);
    auto itogSpans = RowSpans(ItogRows);
    std::string out;
    std::size_t from = 0;
    for (const auto& [rs, re] : itogSpans) {
      std::string row = ItogRows.substr(rs, re - rs);
      for (int c = 0; c < n; ++c) {
        std::string name = FirstPlaceholder(GetCell(row, c));
        if (name.empty()) continue;
        std::string base = BaseName(name);
        // The column of the repeat rows that shows this variable.
        int column = -1;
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
        long per = std::max(RowsPerRepeat, 1);
        for (long long idx = rowInBlock; idx < GroupTableRows && idx < static_cast<long long>(emitted.size()); idx += per) {
          const auto& [es, ee] = emitted[static_cast<std::size_t>(idx)];
          std::string cell = GetCell(lines.substr(es, ee - es), column);
          if (cell.find('>') == npos) throw EHTMLError("Структура теговых скобок < > неверная в строке: "_cp + cell);
          std::string text;
          for (std::size_t g = cell.find('>'); g != npos; g = cell.find('>', g + 1)) {
            std::size_t lt = cell.find('<', g);
            text = JetTrim(cell.substr(g + 1, lt == npos ? npos : lt - g - 1));
            if (!text.empty()) break;
          }
          if (text.find('#') != npos) continue;
          std::string prefix;
          NumericPrefix(text, fs, prefix);
          double v;
          if (!prefix.empty() && TryStrToFloat(prefix, v, fs)) {
            sum += v;
            any = true;
            std::size_t sep = prefix.find(fs.DecimalSeparator);
            if (sep != npos) decimals = static_cast<int>(prefix.size() - sep - 1);
          }
        }
        std::string tag = std::string(jet::kTagOpen) + name + std::string(jet::kTagClose);
        std::size_t p = row.find(tag);
        if (p != npos)
          row.replace(p, tag.size(), any ? FormatNumber("%." + std::to_string(decimals) + "n", sum, fs) : std::string());
      }
      out.append(ItogRows, from, rs - from);
      out += row;
      from = re;
    }
    out.append(ItogRows, from, npos);
    ItogRows.swap(out);
  });
}

void THTML_Jet::MakeItogs(const std::string& Fmt) {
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
      EvaluateSection(HeadText);
      EvaluateSection(TailText);
      EvaluateSection(AllItogRows);
      ResetScriptValues();
    }
    // The document is put together in one buffer, with room for the table
    // sections put in below, and each piece of the groups' text is let go
    // as soon as it is in: a big report is never held twice over.
    const std::string tfoot = TfootText.empty() ? std::string() : ClearUnfilled(TfootText);
    const std::size_t sectionRoom =
        (OuterGroupCount + 1) * (TheadTag.size() + tfoot.size() + 2 * TbodyTag.size() + 64) + 1024;
    std::string doc;
    std::string groups;  // stands in the list of parts for the inner groups' pieces
    auto join = [&](std::initializer_list<std::string*> parts) {
      std::size_t size = sectionRoom;
      for (const std::string* p : parts) size += p == &groups ? InnerGroupsBytes : p->size();
      doc.reserve(size);
      for (std::string* p : parts) {
        if (p == &groups) {
          for (std::string& piece : InnerGroups) {
            doc += piece;
            std::string().swap(piece);
          }
          InnerGroups.clear();
          InnerGroupsBytes = 0;
        } else {
          doc += *p;
          std::string().swap(*p);
        }
      }
    };
    std::string head = ClearUnfilled(HeadText);
    // A template of inner groups only whose table EndOGroup already put
    // together keeps that table.
    if (HasOuterGroup || (HasInnerGroup && !BodyText.empty())) {
      std::string tail = ClearUnfilled(TailText);
      join({&head, &BodyText, &tail});
    } else if (HasInnerGroup) {
      std::string table = TableTag, rows = ClearUnfilled(TableHeaderRows), totals = ClearUnfilled(AllItogRows),
                  close = TableCloseText, tail = ClearUnfilled(TailText);
      join({&head, &table, &rows, &groups, &totals, &close, &tail});
    } else {
      doc.swap(head);
    }
    std::string().swap(BodyText);
    InnerGroups.clear();
    InnerGroupsBytes = 0;
    // Table sections: thead around the marked header rows, then tfoot and
    // tbody. Every copy of the main table (one per outer group) gets its own.
    // They are put in where they go within the document itself, moving its
    // text back from the end.
    std::vector<std::pair<std::size_t, std::string>> inserts;
    const std::string& tableStart = (HasOuterGroup && !TableTag.empty()) ? TableTag : std::string("<table");
    for (std::size_t T = doc.find("<table"); T != npos;) {
      std::size_t E = doc.find("</table", T);
      std::size_t end = E == npos ? doc.size() : doc.find('>', E);
      end = end == npos ? doc.size() : end + 1;
      CollectTableSections(doc, T, end, TheadTag, tfoot, TbodyTag, E == npos, inserts);
      if (!HasOuterGroup) break;
      T = doc.find(tableStart, end);
    }
    InsertInPlace(doc, inserts);
    // The row markers become single blanks, in place.
    {
      static const std::string kMarker = " row$thead";
      std::size_t w = 0, r = 0;
      for (std::size_t p = doc.find(kMarker); p != npos; p = doc.find(kMarker, r)) {
        if (w != r) std::memmove(&doc[w], &doc[r], p - r);
        w += p - r;
        doc[w++] = ' ';
        r = p + kMarker.size();
      }
      if (w != r) {
        std::memmove(&doc[w], &doc[r], doc.size() - r);
        doc.resize(w + doc.size() - r);
      }
    }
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
  const std::size_t end = std::min(d.size(), last + 9);
  static const std::pair<std::string_view, std::string_view> kUnmask[] = {
      {"<_table", "<table"}, {"<_/table", "</table"}, {"<_td", "<td"}, {"<_/td", "</td"}, {"<_tr", "<tr"}, {"<_/tr", "</tr"}};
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

void THTML_Jet::ChangeStyleAttribute(const std::string& Tag, const std::string& Prop, const std::string& Value,
                                     std::string& Result) {
  std::string r = JetTrim(Tag);
  if (r.size() < 2 || r.front() != '<' || r.back() != '>')
    throw Exception("THTML_Jet.ChangeStyleAttribute: Неправильный тэг"_cp);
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
  if (lang != "VBSCRIPT" && lang != "JSCRIPT") return;
  std::string values = Params.Values("scriptvalues");
  std::string aliases = Params.Values("scriptalias");
  std::string file = Params.Values("scriptfile");
  if (!HasExpressions && values.empty() && aliases.empty() && file.empty()) return;
  ScriptEngine = std::make_unique<TJetScript>(lang == "JSCRIPT" ? TJetScript::TLanguage::JScript
                                                                 : TJetScript::TLanguage::VBScript);
  // ScriptValues: NAME=formula entries separated by ";".
  std::string code;
  for (const std::string& line : SplitLines(jet::ReplaceAll(values, ";", "\r\n"))) {
    std::size_t eq = line.find('=');
    std::string entry = line;
    if (eq != npos && !JetTrim(line.substr(0, eq)).empty())
      entry = UpperAscii(JetTrim(line.substr(0, eq))) + "=" + line.substr(eq + 1);
    ScriptValueList.Add(entry);
    code += entry + "\r\n";
  }
  if (!values.empty()) {
    try {
      ScriptEngine->AddCode(code);
    } catch (const EJetScriptError& e) {
      throw Exception(e.Message());
    }
  }
  for (const std::string& line : SplitLines(jet::ReplaceAll(aliases, ";", "\r\n"))) {
    std::size_t eq = line.find('=');
    if (eq == npos) {
      if (!JetTrim(line).empty()) ScriptAliasList.Add(AnsiUpperCase(JetTrim(line)));
      continue;
    }
    ScriptAliasList.Add(AnsiUpperCase(JetTrim(line.substr(0, eq))) + "=" + AnsiUpperCase(JetTrim(line.substr(eq + 1))));
  }
  if (!file.empty()) {
    std::string native = ResolveSideFile(file);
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
  ScriptResetList.insert(s);
}

void THTML_Jet::EvaluateSection(std::string& section) {
  std::vector<std::string> names;
  for (std::size_t p = section.find(jet::kTagOpen); p != npos; p = section.find(jet::kTagOpen, p + 5)) {
    std::size_t e = section.find(jet::kTagClose, p + 5);
    if (e == npos) break;
    std::string content = section.substr(p + 5, e - p - 5);
    std::size_t paren = content.find('(');
    std::string name = content.substr(0, paren);
    if (paren != npos) {
      std::string rest = content.substr(paren + 1);
      if (!rest.empty() && rest.back() == ')') rest.pop_back();
      if (rest.size() >= 2 && rest[0] == '=') {
        std::string expr = rest.substr(1);
        for (char& c : expr)
          if (c == '\r' || c == '\n') c = ' ';
        ScriptValueList.SetValues(ScriptName(name), expr);
      }
    }
    names.push_back(std::move(name));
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
      if (!StepLimitLogged && e.Message().find("Превышен предел шагов"_cp) != npos) {
        StepLimitLogged = true;
        Warn("THTML_Jet: " + s + " -> " + e.Message());
      }
      continue;
    }
    if (!std::isfinite(v)) continue;
    FillFloat(section, AnsiLowerCase(name), "%.2n", v);
  }
}

void THTML_Jet::ResetScriptValues() {
  for (const std::string& s : ScriptResetList) ScriptEngine->SetNumber(s, 0);
}

}  // namespace koru
