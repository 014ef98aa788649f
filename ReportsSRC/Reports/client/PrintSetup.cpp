// Print dialog fields, printer choice, print to file, PDF page setup and the
// host's receipt printer.
#include "ReportsSRC/Reports/client/PrintSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Library/ConfUtils.h"
#include "Library/SafeIniFiles.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/StrUtils.h"

namespace koru {
namespace {

constexpr const char* kPdf = "PDF";

// A whole decimal number of lo..hi in the trimmed text, else EConvertError
// with what names the field.
int WholeNumber(const std::string& text, int lo, int hi, const std::string& what) {
  std::string t = Trim(text);
  int value = 0;
  bool digits = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || !TryStrToInt(t, value) || value < lo || value > hi)
    throw EConvertError(Format("%s: \"%s\" - введите целое число от %d до %d"_cp, {what, t, lo, hi}));
  return value;
}

}  // namespace

TPrintDialogFields PrintDialogDefaults(bool portrait) {
  TPrintDialogFields f;
  f.Portrait = portrait;
  return f;
}

TPrintRequest ReadPrintDialog(const TPrintDialogFields& f) {
  TPrintRequest r;
  r.ToFile = f.ToFile;
  r.Portrait = f.Portrait;
  r.Copies = WholeNumber(f.Copies, 1, kMaxCopies, "Число копий"_cp);
  if (f.AllPages) return r;
  constexpr int kMaxPage = 1000000;
  r.FirstPage = WholeNumber(f.FromPage, 1, kMaxPage, "Страницы с"_cp);
  r.LastPage = Trim(f.ToPage).empty() ? -1 : WholeNumber(f.ToPage, 1, kMaxPage, "Страницы по"_cp);
  return r;
}

TPrinterChoice& ProcessPrinterChoice() {
  static TPrinterChoice choice;
  return choice;
}

const std::vector<std::string>& PaperNames() {
  static const std::vector<std::string> names{"A4", "A3", "A5", "Letter", "Legal"};
  return names;
}

bool IsPaperName(const std::string& name) {
  const auto& names = PaperNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

void SavePrintOrientation(bool portrait) {
  TSafeIniFile ini(CnfFileName("Reports"));
  ini.WriteInteger("Reports", "OSP", portrait ? 1 : 0);
  ini.UpdateFile();
  ProcessTextPrintSettings().Portrait = portrait;
}

void SavePrinterFont(const TTextPrintSettings& s) {
  TSafeIniFile ini(CnfFileName("Reports"));
  ini.WriteString("Reports", "FNP", s.FontName);
  ini.WriteInteger("Reports", "SFP", s.FontSize);
  ini.WriteInteger("Reports", "FCP", s.Charset);
  ini.UpdateFile();
  TTextPrintSettings& cur = ProcessTextPrintSettings();
  cur.FontName = s.FontName;
  cur.FontSize = s.FontSize;
  cur.Charset = s.Charset;
}

bool FontFitsPage(int lineHeight, int pageHeight) { return lineHeight > 0 && lineHeight <= pageHeight; }

std::string FontTallerThanPageMessage(const std::string& fontName, int pointSize) {
  return Format("Шрифт \"%s\" размером %d пт выше страницы: на листе не поместится ни одной строки. Выберите шрифт меньше."_cp,
                {fontName, pointSize});
}

void SaveTextLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  // Only over nothing or a plain regular file: a chosen name that is a
  // device, a FIFO, a folder or a link is refused.
  try {
    CheckOutputTarget(path);
  } catch (const Exception& e) {
    throw EInOutError("Не удалось создать файл "_cp + e.Message());
  }
  try {
    WriteOutputFile(path, bytes);
  } catch (const Exception& e) {
    throw EInOutError("Не удалось записать файл "_cp + e.Message());
  }
}

std::string WithDefaultExtension(const std::string& name, const std::string& ext) {
  std::size_t slash = name.find_last_of('/');
  std::size_t dot = name.find_last_of('.');
  bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) && dot + 1 < name.size();
  return has || name.empty() ? name : name + "." + ext;
}

std::string SaveDialogFolder(const std::string& last, const std::string& documents, const std::string& home) {
  std::error_code e;
  for (const std::string* f : {&last, &documents})
    if (!f->empty() && std::filesystem::is_directory(*f, e)) return *f;
  return home;
}

TPdfPageSetup LoadPdfPageSetup() {
  TPdfPageSetup s;
  TSafeIniFile ini(CnfFileName("Reports"));
  std::string paper = ini.ReadString(kPdf, "Paper", s.Paper);
  if (IsPaperName(paper)) s.Paper = paper;
  int margin = ini.ReadInteger(kPdf, "MarginMm", s.MarginMm);
  if (margin >= 0 && margin <= kMaxPdfMarginMm) s.MarginMm = margin;
  return s;
}

void SavePdfPageSetup(const TPdfPageSetup& s) {
  TSafeIniFile ini(CnfFileName("Reports"));
  ini.WriteString(kPdf, "Paper", s.Paper);
  ini.WriteInteger(kPdf, "MarginMm", s.MarginMm);
  ini.UpdateFile();
}

int ReadMarginField(const std::string& text) { return WholeNumber(text, 0, kMaxPdfMarginMm, "Поля, мм"_cp); }

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The tag's name in lower case ("/td" for a closing one).
std::string TagName(const std::string& tag) {
  std::size_t at = 1, end = 1;
  while (end < tag.size() && tag[end] != ' ' && tag[end] != '>' && tag[end] != '\t' && tag[end] != '\r' &&
         tag[end] != '\n')
    ++end;
  std::string name = tag.substr(at, end - at);
  for (char& c : name) c = Lower(c);
  return name;
}

// Where the tag's attribute attr stands in lower (the tag in lower case):
// the attribute's first character and its value's (after "=" and blanks),
// or false when the tag has none.
bool FindAttribute(const std::string& lower, const std::string& attr, std::size_t& at, std::size_t& from) {
  for (at = lower.find(attr); at != std::string::npos; at = lower.find(attr, at + 1)) {
    const char before = at > 0 ? lower[at - 1] : '<';
    std::size_t eq = at + attr.size();
    while (eq < lower.size() && lower[eq] == ' ') ++eq;
    if ((before != ' ' && before != '\t' && before != '\r' && before != '\n') || eq >= lower.size() || lower[eq] != '=')
      continue;
    from = eq + 1;
    while (from < lower.size() && lower[from] == ' ') ++from;
    return true;
  }
  return false;
}

std::string LowerCaseTag(std::string tag) {
  for (char& c : tag) c = Lower(c);
  return tag;
}

bool IsAttributeQuote(char c) { return c == '"' || c == '\''; }

// The end of an unquoted value: the first blank or the tag's end.
std::size_t AttributeWordEnd(const std::string& lower, std::size_t from) {
  while (from < lower.size() && lower[from] != ' ' && lower[from] != '>' && lower[from] != '\t') ++from;
  return from;
}

// The tag without its attribute attr (attr="..", attr='..' or attr=word).
std::string WithoutAttribute(std::string tag, const std::string& attr) {
  const std::string lower = LowerCaseTag(tag);
  std::size_t at = 0, end = 0;
  if (!FindAttribute(lower, attr, at, end)) return tag;
  if (end < lower.size() && IsAttributeQuote(lower[end])) {
    const std::size_t close = lower.find(lower[end], end + 1);
    end = close == std::string::npos ? lower.size() - 1 : close + 1;
  } else {
    end = AttributeWordEnd(lower, end);
  }
  return tag.erase(at - 1, end - at + 1);
}

// The value of the tag's attribute attr, or "" when it has none.
std::string AttributeValue(const std::string& tag, const std::string& attr) {
  const std::string lower = LowerCaseTag(tag);
  std::size_t at = 0, from = 0;
  if (!FindAttribute(lower, attr, at, from)) return std::string();
  if (from < lower.size() && IsAttributeQuote(lower[from])) {
    const std::size_t close = lower.find(lower[from], from + 1);
    return close == std::string::npos ? std::string() : tag.substr(from + 1, close - from - 1);
  }
  return tag.substr(from, AttributeWordEnd(lower, from) - from);
}

// How many columns (attr colspan) or rows (rowspan) a cell spans: 1 when
// missing or not a number of 1..1000.
int SpanOf(const std::string& tag, const char* attr) {
  const std::string value = AttributeValue(tag, attr);
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9' || n > 1000) return 1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 1000 ? n : 1;
}

// The tables' columns at the export's type: a column needs this much of the
// page's width (pt) to keep its words whole, in the normal type and in the
// small type (5 pt) of the print-wide tables.
constexpr int kWordColumnPt = 40;
constexpr int kWordSmallColumnPt = 20;
// The width between the 28 pt margins of an upright A4 page, and of a
// turned one.
constexpr int kWordPortraitWidthPt = 595 - 2 * 28;
constexpr int kWordLandscapeWidthPt = 842 - 2 * 28;

// The word processor lays a table out at its cells' fixed widths and lets
// it run past both margins: its tables take the page's width instead, the
// cells no width of their own, no negative spacing, and the tables kept narrow for print
// (class print-wide) a small type. widestPt is the width (pt) the widest
// outermost table needs at that type.
std::string FittedForWordProcessor(const std::string& html, int& widestPt) {
  widestPt = 0;
  struct TOpen {
    bool Wide = false;
    int Row = 0, Columns = 0;
  };
  std::vector<TOpen> tables;
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t open = html.find('<', at);
    if (open == std::string::npos) break;
    const std::size_t close = html.find('>', open);
    if (close == std::string::npos) break;
    out.append(html, at, open - at);
    std::string tag = html.substr(open, close - open + 1);
    const std::string name = TagName(tag);
    if (name == "table") {
      std::string lower = tag;
      for (char& c : lower) c = Lower(c);
      tables.push_back({lower.find("print-wide") != std::string::npos, 0, 0});
      tag = WithoutAttribute(tag, "width");
      // A table at the page's width has no side to stand on: aligned right,
      // the word processor makes it a floating frame, which cuts its labels
      // and lies over the text after it.
      tag = WithoutAttribute(tag, "align");
      // A negative spacing (the browsers' way to join the borders) makes the
      // word processor lay the table out wider than the page.
      for (const char* negative : {"cellspacing=-", "cellspacing=\"-", "cellspacing='-"})
        if (lower.find(negative) != std::string::npos) tag = WithoutAttribute(tag, "cellspacing");
      tag.insert(6, " width=\"100%\"");
    } else if (name == "/table") {
      if (!tables.empty()) {
        if (tables.size() == 1)
          widestPt = std::max(widestPt, tables[0].Columns * (tables[0].Wide ? kWordSmallColumnPt : kWordColumnPt));
        tables.pop_back();
      }
    } else if (name == "tr") {
      if (!tables.empty()) tables.back().Row = 0;
    } else if (name == "td" || name == "th") {
      tag = WithoutAttribute(tag, "width");
      if (!tables.empty()) {
        tables.back().Row += SpanOf(tag, "colspan");
        tables.back().Columns = std::max(tables.back().Columns, tables.back().Row);
      }
    } else if (name == "font" && !tables.empty() && tables.back().Wide) {
      tag = WithoutAttribute(tag, "size");
      tag.insert(5, " style=\"font-size: 5pt\"");
    }
    out += tag;
    at = close + 1;
  }
  out.append(html, at, std::string::npos);
  return out;
}

// Where the tag starting at open ends (one past its '>'), a comment taken
// whole; npos when it is left open.
std::size_t TagEnd(const std::string& html, std::size_t open) {
  if (html.compare(open, 4, "<!--") == 0) {
    const std::size_t end = html.find("-->", open + 4);
    return end == std::string::npos ? end : end + 3;
  }
  const std::size_t close = html.find('>', open);
  return close == std::string::npos ? close : close + 1;
}

// A table too wide for the turned page, read as its cells on a grid of
// columns, with the text around the cells kept as it stands.
struct TTableGrid {
  struct TCell {
    std::size_t Open = 0, TagEnd = 0, End = 0, CloseEnd = 0;  // CloseEnd == End: no closing tag
    bool Th = false;
    int Row = 0, Column = 0, Span = 1, RowSpan = 1;
  };
  // A piece of the table's source: a cell (Cell >= 0) or the text between
  // cells (the table's tags, its rows' tags, anything else), of row Row or
  // outside the rows (-1).
  struct TPiece {
    std::size_t From = 0, To = 0;
    int Row = -1, Cell = -1;
  };
  std::vector<TCell> Cells;
  std::vector<TPiece> Pieces;
  std::vector<int> RowSection;  // the row group (thead, tbody, ...) of each row
  std::vector<bool> RowHead;    // the row is in a thead or all its cells are th
  int Columns = 0;
};

// Reads the table from its opening tag at open; false when the table is
// left open or a tag in it is. end is one past its closing tag.
bool ReadTableGrid(const std::string& html, std::size_t open, TTableGrid& grid, std::size_t& end) {
  std::size_t at = TagEnd(html, open);
  if (at == std::string::npos) return false;
  grid.Pieces.push_back({open, at, -1, -1});
  int row = -1, cell = -1, depth = 0, section = 0;
  bool inHead = false, rowOpen = false;
  std::vector<bool> rowAllTh;
  std::size_t literal = at;  // where the text after the last piece starts
  auto flush = [&](std::size_t to) {
    if (to > literal) grid.Pieces.push_back({literal, to, rowOpen ? row : -1, -1});
    literal = to;
  };
  auto closeCell = [&](std::size_t to, std::size_t closeEnd) {
    if (cell < 0) return;
    grid.Cells[cell].End = to;
    grid.Cells[cell].CloseEnd = closeEnd;
    grid.Pieces.push_back({grid.Cells[cell].Open, closeEnd, row, cell});
    literal = closeEnd;
    cell = -1;
  };
  auto openRow = [&] {
    ++row;
    rowOpen = true;
    grid.RowSection.push_back(section);
    grid.RowHead.push_back(inHead);
    rowAllTh.push_back(true);
  };
  while (true) {
    const std::size_t tag = html.find('<', at);
    if (tag == std::string::npos) return false;
    const std::size_t after = TagEnd(html, tag);
    if (after == std::string::npos) return false;
    at = after;
    if (html.compare(tag, 4, "<!--") == 0) continue;
    const std::string name = TagName(html.substr(tag, after - tag));
    if (name == "table") {
      ++depth;
      continue;
    }
    if (name == "/table" && depth > 0) {
      --depth;
      continue;
    }
    if (depth > 0) continue;
    if (name == "td" || name == "th") {
      closeCell(tag, tag);
      flush(tag);
      if (!rowOpen) openRow();
      TTableGrid::TCell c;
      c.Open = tag;
      c.TagEnd = after;
      c.Th = name == "th";
      c.Row = row;
      const std::string text = html.substr(tag, after - tag);
      c.Span = SpanOf(text, "colspan");
      c.RowSpan = SpanOf(text, "rowspan");
      if (!c.Th) rowAllTh[row] = false;
      cell = static_cast<int>(grid.Cells.size());
      grid.Cells.push_back(c);
      literal = after;
    } else if (name == "/td" || name == "/th") {
      if (cell >= 0) {
        closeCell(tag, after);
      }
    } else if (name == "tr" || name == "/tr" || name == "thead" || name == "/thead" || name == "tbody" ||
               name == "/tbody" || name == "tfoot" || name == "/tfoot" || name == "/table") {
      closeCell(tag, tag);
      if (name == "/tr") {
        flush(after);
        rowOpen = false;
        continue;
      }
      flush(tag);
      rowOpen = false;
      if (name == "tr") {
        openRow();
      } else if (name == "/table") {
        grid.Pieces.push_back({tag, after, -1, -1});
        end = after;
        break;
      } else {
        ++section;
        inHead = name == "thead";
        grid.Pieces.push_back({tag, after, -1, -1});
        literal = after;
      }
    }
  }
  // The leading rows of th cells are head rows too.
  for (std::size_t r = 0; r < rowAllTh.size() && rowAllTh[r]; ++r) grid.RowHead[r] = true;
  const int rows = row + 1;
  // The last row of each row's group: a rowspan ends there.
  std::vector<int> lastOfSection(rows);
  for (int r = rows - 1; r >= 0; --r)
    lastOfSection[r] = r + 1 < rows && grid.RowSection[r + 1] == grid.RowSection[r] ? lastOfSection[r + 1] : r;
  // The columns: a cell takes the first free column of its row, right of
  // the cells spanned down into it from the rows above within its row group.
  std::vector<int> busyUntil;  // the row each column is free from
  std::size_t next = 0;
  for (int r = 0; r < rows; ++r) {
    int column = 0;
    const int last = lastOfSection[r];
    for (; next < grid.Cells.size() && grid.Cells[next].Row == r; ++next) {
      TTableGrid::TCell& c = grid.Cells[next];
      while (column < static_cast<int>(busyUntil.size()) && busyUntil[column] > r) ++column;
      c.Column = column;
      c.RowSpan = std::min(c.RowSpan, last - r + 1);
      if (static_cast<int>(busyUntil.size()) < column + c.Span) busyUntil.resize(column + c.Span, 0);
      for (int k = column; k < column + c.Span; ++k) busyUntil[k] = r + c.RowSpan;
      column += c.Span;
    }
  }
  grid.Columns = static_cast<int>(busyUntil.size());
  // With neither a thead nor th cells the head is the first row and the
  // rows its cells span down into.
  if (rows > 1 && std::find(grid.RowHead.begin(), grid.RowHead.end(), true) == grid.RowHead.end()) {
    int heads = 1;
    for (const TTableGrid::TCell& c : grid.Cells)
      if (c.Row == 0) heads = std::max(heads, c.RowSpan);
    for (int r = 0; r < heads && r < rows - 1; ++r) grid.RowHead[r] = true;
  }
  return true;
}

// The table's columns in groups that fit a page width of capacity columns,
// each after the leading label columns 0..labels-1: as few groups as
// possible, their bounds where they cut no heading cell, then where they cut
// no other cell, then as even as can be.
std::vector<std::pair<int, int>> ColumnGroups(const TTableGrid& grid, int labels, int capacity) {
  const int n = grid.Columns;
  std::vector<int> headCuts(n + 1, 0), bodyCuts(n + 1, 0);
  for (const TTableGrid::TCell& c : grid.Cells)
    for (int e = c.Column + 1; e < c.Column + c.Span && e <= n; ++e) ++(grid.RowHead[c.Row] ? headCuts : bodyCuts)[e];
  std::vector<std::pair<int, int>> groups;
  for (int from = labels; from < n;) {
    const int left = n - from;
    int to = n;
    if (left > capacity) {
      const int count = (left + capacity - 1) / capacity;
      const int target = from + (left + count - 1) / count;
      const int lowest = std::max(from + 1, n - (count - 1) * capacity);
      to = -1;
      for (int e = lowest; e <= from + capacity; ++e) {
        auto key = [&](int x) { return std::make_tuple(headCuts[x], bodyCuts[x], std::abs(x - target), -x); };
        if (to < 0 || key(e) < key(to)) to = e;
      }
    }
    groups.emplace_back(from, to);
    from = to;
  }
  return groups;
}

// The cell's tag with its colspan and rowspan set to span and rowSpan (an
// attribute of 1 left out), or as it stands when they have not changed.
std::string CellTag(const std::string& tag, const TTableGrid::TCell& c, int span, int rowSpan) {
  if (span == c.Span && rowSpan == c.RowSpan) return tag;
  std::string out = tag;
  if (span != c.Span) {
    out = WithoutAttribute(out, "colspan");
    if (span > 1) out.insert(3, " colspan=\"" + std::to_string(span) + "\"");
  }
  if (rowSpan != c.RowSpan) {
    out = WithoutAttribute(out, "rowspan");
    if (rowSpan > 1) out.insert(3, " rowspan=\"" + std::to_string(rowSpan) + "\"");
  }
  return out;
}

// The table as one table a column group, one after the other: each keeps
// the table's own tags, its head rows and label columns, and of every other
// row the cells of its group. A cell that spans over a group's bound is
// repeated in each of its groups with its colspan cut to the group; a row
// left with no cell of a group is left out of that group's table, and the
// rowspans over it are one less.
std::string SplitTable(const std::string& html, const TTableGrid& grid, int labels, int capacity) {
  const int rows = static_cast<int>(grid.RowSection.size());
  std::vector<bool> rowHasCells(rows, false);
  for (const TTableGrid::TCell& c : grid.Cells) rowHasCells[c.Row] = true;
  std::string out;
  bool first = true;
  for (const auto& [from, to] : ColumnGroups(grid, labels, capacity)) {
    // The columns of the group's table: the labels and from..to-1.
    auto inGroup = [&](const TTableGrid::TCell& c) {
      const int labelPart = std::max(0, std::min(c.Column + c.Span, labels) - c.Column);
      const int groupPart = std::max(0, std::min(c.Column + c.Span, to) - std::max(c.Column, from));
      return labelPart + groupPart;
    };
    std::vector<bool> kept(rows, true);
    for (int r = 0; r < rows; ++r) kept[r] = !rowHasCells[r];
    for (const TTableGrid::TCell& c : grid.Cells)
      if (inGroup(c) > 0) kept[c.Row] = true;
    if (!first) out += "<br>";
    first = false;
    for (const TTableGrid::TPiece& p : grid.Pieces) {
      if (p.Row >= 0 && !kept[p.Row]) continue;
      if (p.Cell < 0) {
        out.append(html, p.From, p.To - p.From);
        continue;
      }
      const TTableGrid::TCell& c = grid.Cells[p.Cell];
      const int span = inGroup(c);
      if (span == 0) continue;
      int rowSpan = 0;
      for (int r = c.Row; r < c.Row + c.RowSpan && r < rows; ++r) rowSpan += kept[r];
      out += CellTag(html.substr(c.Open, c.TagEnd - c.Open), c, span, rowSpan);
      out.append(html, c.TagEnd, c.CloseEnd - c.TagEnd);
      if (c.CloseEnd == c.End) out += c.Th ? "</th>" : "</td>";
    }
  }
  return out;
}

// The outermost tables that need more than the turned page's width, each
// made a row of tables of column groups that fit it (see SplitTable); the
// label columns are those of the first row's leading cells that span every
// one of two or more head rows (the row headings), else the first column,
// and at most a third of the page.
std::string SplitWideTables(const std::string& html) {
  std::string out;
  std::size_t done = 0, at = 0;
  while (true) {
    const std::size_t open = html.find('<', at);
    if (open == std::string::npos) break;
    const std::size_t after = TagEnd(html, open);
    if (after == std::string::npos) break;
    at = after;
    if (TagName(html.substr(open, after - open)) != "table") continue;
    TTableGrid grid;
    std::size_t end = 0;
    if (!ReadTableGrid(html, open, grid, end)) break;
    at = end;
    std::string lower = html.substr(open, TagEnd(html, open) - open);
    for (char& c : lower) c = Lower(c);
    const int columnPt = lower.find("print-wide") != std::string::npos ? kWordSmallColumnPt : kWordColumnPt;
    const int capacity = kWordLandscapeWidthPt / columnPt;
    if (grid.Columns <= capacity) continue;
    int heads = 0;
    while (heads < static_cast<int>(grid.RowHead.size()) && grid.RowHead[heads]) ++heads;
    int labels = 0;
    for (const TTableGrid::TCell& c : grid.Cells) {
      if (heads < 2 || c.Row != 0 || c.Column != labels || c.RowSpan < heads) break;
      labels += c.Span;
    }
    if (labels == 0 || labels > capacity / 3) labels = 1;
    out.append(html, done, open - done);
    out += SplitTable(html, grid, labels, capacity - labels);
    done = end;
  }
  out.append(html, done, std::string::npos);
  return out;
}

}  // namespace

namespace {

// The style block put first into the document's head (a head is made when
// the document has none).
std::string WithHeadStyle(const std::string& html, const std::string& style) {
  std::string lower = html;
  for (char& c : lower) c = Lower(c);
  // The opening tag itself: "<head>" or "<head ...>", never "<header>".
  auto openTag = [&](const std::string& name) -> std::size_t {
    for (std::size_t at = lower.find("<" + name); at != std::string::npos; at = lower.find("<" + name, at + 1)) {
      char next = at + name.size() + 1 < lower.size() ? lower[at + name.size() + 1] : '\0';
      if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n') continue;
      std::size_t close = lower.find('>', at);
      return close == std::string::npos ? std::string::npos : close + 1;
    }
    return std::string::npos;
  };
  std::string out = html;
  if (std::size_t head = openTag("head"); head != std::string::npos) return out.insert(head, style);
  if (std::size_t root = openTag("html"); root != std::string::npos)
    return out.insert(root, "<head>" + style + "</head>");
  return "<head>" + style + "</head>" + out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text with its fixed spaces (the entity and the character) and line
// breaks as blanks, trimmed.
std::string CellText(const std::string& text) {
  std::string t;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 6, "&nbsp;") == 0) {
      t += ' ';
      i += 5;
    } else {
      t += text[i] == '\xA0' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
  }
  return Trim(t);
}

// The cell's text as a number in the report's notation ("-1 223,300": digits
// in groups of three split by a space or a fixed space, a decimal comma and
// up to six decimals) written plainly ("-1223.300"), with its decimals; false
// for any other text, a number with a leading zero ("0012", a code) and one
// of more than 15 digits (a card number), which stay text.
bool ReportNumber(const std::string& text, std::string& plain, int& decimals) {
  const std::string t = CellText(text);
  plain.clear();
  decimals = 0;
  std::size_t at = 0;
  if (at < t.size() && t[at] == '-') plain += t[at++];
  int digits = 0, group = 0;
  bool grouped = false;
  for (; at < t.size() && (IsDigit(t[at]) || t[at] == ' '); ++at) {
    if (t[at] == ' ') {
      // A group mark stands after 1..3 digits, then after every three.
      if (group == 0 || group > 3 || (grouped && group != 3) || at + 1 >= t.size() || !IsDigit(t[at + 1])) return false;
      grouped = true;
      group = 0;
      continue;
    }
    plain += t[at];
    ++digits;
    ++group;
  }
  if (digits == 0 || (grouped && group != 3)) return false;
  const std::size_t first = plain[0] == '-' ? 1 : 0;
  if (plain[first] == '0' && digits > 1) return false;
  if (at < t.size() && t[at] == ',') {
    plain += '.';
    for (++at; at < t.size() && IsDigit(t[at]); ++at, ++decimals) plain += t[at];
    if (decimals == 0 || decimals > 6) return false;
  }
  return at == t.size() && digits + decimals <= 15;
}

}  // namespace

std::string WithWordPageSetup(const std::string& source, bool landscape) {
  int widestPt = 0;
  const std::string html = SplitWideTables(FittedForWordProcessor(source, widestPt));
  // A table wider than the upright page turns the page.
  if (widestPt > kWordPortraitWidthPt) landscape = true;
  return WithHeadStyle(html, std::string("<style>@page { size: A4 ") + (landscape ? "landscape" : "portrait") +
                                 "; margin: 28pt; }</style>");
}

std::string WithWorkbookNumbers(const std::string& html) {
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  bool used[7] = {};
  std::size_t done = 0, at = 0;
  while (true) {
    const std::size_t open = html.find('<', at);
    if (open == std::string::npos) break;
    const std::size_t after = TagEnd(html, open);
    if (after == std::string::npos) break;
    at = after;
    const std::string tag = html.substr(open, after - open);
    const std::string name = TagName(tag);
    if (name != "td" && name != "th") continue;
    if (LowerCaseTag(AttributeValue(tag, "class")).find("mso-str") != std::string::npos) continue;
    // The cell's text pieces up to its end; a cell holding a table is left alone.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    std::size_t text = after;
    bool leaf = true;
    while (true) {
      const std::size_t next = html.find('<', text);
      const std::size_t stop = next == std::string::npos ? html.size() : next;
      if (stop > text) pieces.emplace_back(text, stop);
      if (next == std::string::npos) break;
      const std::size_t nextEnd = TagEnd(html, next);
      const std::string inner = nextEnd == std::string::npos ? std::string() : TagName(html.substr(next, nextEnd - next));
      if (inner == "table") leaf = false;
      if (nextEnd == std::string::npos || inner == "td" || inner == "th" || inner == "/td" || inner == "/th" ||
          inner == "tr" || inner == "/tr" || inner == "table" || inner == "/table")
        break;
      text = nextEnd;
    }
    if (!leaf) continue;
    std::pair<std::size_t, std::size_t> only{0, 0};
    int filled = 0;
    for (const auto& p : pieces) {
      if (CellText(html.substr(p.first, p.second - p.first)).empty()) continue;
      only = p;
      ++filled;
    }
    std::string plain;
    int decimals = 0;
    if (filled != 1 || !ReportNumber(html.substr(only.first, only.second - only.first), plain, decimals)) continue;
    used[decimals] = true;
    out.append(html, done, open - done);
    std::string cell = WithoutAttribute(tag, "class");
    cell.insert(3, " class=\"koru-n" + std::to_string(decimals) + "\"");
    out += cell;
    out.append(html, after, only.first - after);
    out += plain;
    done = at = only.second;
  }
  out.append(html, done, std::string::npos);
  std::string style;
  for (int k = 0; k <= 6; ++k)
    if (used[k])
      style += ".koru-n" + std::to_string(k) + " {mso-number-format: '\\#\\,\\#\\#0" +
               (k ? "\\." + std::string(k, '0') : std::string()) + "';}\n";
  return style.empty() ? out : WithHeadStyle(out, "<style>\n" + style + "</style>");
}

std::string PrintFitNote(const TPrintFit& fit, bool landscape) {
  std::vector<std::string> said;
  if (fit.SplitTables > 0)
    said.push_back(Format("широких таблиц, напечатанных частями по столбцам с повтором заголовков строк: %d (частей: %d)"_cp,
                          {fit.SplitTables, fit.Parts}));
  if (fit.ScaledTables > 0)
    said.push_back(Format("таблиц, уменьшенных до ширины страницы: %d"_cp, {fit.ScaledTables}));
  if (said.empty()) return std::string();
  std::string note = "Печать: "_cp;
  for (std::size_t i = 0; i < said.size(); ++i) note += (i ? "; "_cp : std::string()) + said[i];
  if (fit.SmallestTypePt > 0) note += Format("; самый мелкий шрифт %.1f пт"_cp, {fit.SmallestTypePt});
  if (fit.CutTables > 0)
    note += Format("; не уместились на странице и при шрифте %.0f пт: %d"_cp, {kMinPrintTypePt, fit.CutTables});
  note += ".";
  if (fit.SplitTables > 0 && !landscape) note += " На альбомной странице частей будет меньше."_cp;
  return note;
}

bool HostPrintsTextReports(TGetValue2Proc getValue2) {
  if (!getValue2) return false;
  auto ask = [&](std::int32_t code) {
    Variant v;
    getValue2(v, code);
    return !VarIsClear(v) && v.AsBoolean();
  };
  try {
    return ask(3) && ask(4);
  } catch (...) {
    return false;
  }
}

void PrintOnHostPrinter(TPrintTextProc print, const std::vector<std::string>& lines) {
  if (!print) throw Exception("Программа рабочего места не передала процедуру печати на чековом принтере"_cp);
  print(4, lines, true);
}

}  // namespace koru
