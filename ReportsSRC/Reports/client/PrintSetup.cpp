// Print dialog fields, printer choice, print to file, PDF page setup and the
// host's receipt printer.
#include "ReportsSRC/Reports/client/PrintSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The tag without its attribute attr (attr="..", attr='..' or attr=word).
std::string WithoutAttribute(std::string tag, const std::string& attr) {
  std::string lower = tag;
  for (char& c : lower) c = Lower(c);
  for (std::size_t at = lower.find(attr); at != std::string::npos; at = lower.find(attr, at + 1)) {
    const char before = at > 0 ? lower[at - 1] : '<';
    std::size_t eq = at + attr.size();
    while (eq < lower.size() && lower[eq] == ' ') ++eq;
    if ((before != ' ' && before != '\t' && before != '\r' && before != '\n') || eq >= lower.size() || lower[eq] != '=')
      continue;
    std::size_t end = eq + 1;
    while (end < lower.size() && lower[end] == ' ') ++end;
    if (end < lower.size() && (lower[end] == '"' || lower[end] == '\'')) {
      const std::size_t close = lower.find(lower[end], end + 1);
      end = close == std::string::npos ? lower.size() - 1 : close + 1;
    } else {
      while (end < lower.size() && lower[end] != ' ' && lower[end] != '>' && lower[end] != '\t') ++end;
    }
    return tag.erase(at - 1, end - at + 1);
  }
  return tag;
}

// The value of the tag's attribute attr, or "" when it has none.
std::string AttributeValue(const std::string& tag, const std::string& attr) {
  std::string lower = tag;
  for (char& c : lower) c = Lower(c);
  for (std::size_t at = lower.find(attr); at != std::string::npos; at = lower.find(attr, at + 1)) {
    const char before = at > 0 ? lower[at - 1] : '<';
    std::size_t eq = at + attr.size();
    while (eq < lower.size() && lower[eq] == ' ') ++eq;
    if ((before != ' ' && before != '\t' && before != '\r' && before != '\n') || eq >= lower.size() || lower[eq] != '=')
      continue;
    std::size_t from = eq + 1;
    while (from < lower.size() && lower[from] == ' ') ++from;
    if (from < lower.size() && (lower[from] == '"' || lower[from] == '\'')) {
      const std::size_t close = lower.find(lower[from], from + 1);
      return close == std::string::npos ? std::string() : tag.substr(from + 1, close - from - 1);
    }
    std::size_t end = from;
    while (end < lower.size() && lower[end] != ' ' && lower[end] != '>' && lower[end] != '\t') ++end;
    return tag.substr(from, end - from);
  }
  return std::string();
}

// How many columns a cell spans: its colspan, 1 when missing or not a
// number of 1..1000.
int ColumnSpan(const std::string& tag) {
  const std::string value = AttributeValue(tag, "colspan");
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9' || n > 1000) return 1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 1000 ? n : 1;
}

// The tables' columns at the export's type: a column needs this much of the
// page's width (pt) to keep its words whole, in the normal type and in the
// small type of the print-wide tables.
constexpr int kWordColumnPt = 40;
constexpr int kWordSmallColumnPt = 20;
// The width between the 28 pt margins of an upright A4 page.
constexpr int kWordPortraitWidthPt = 595 - 2 * 28;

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
        tables.back().Row += ColumnSpan(tag);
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

}  // namespace

std::string WithWordPageSetup(const std::string& source, bool landscape) {
  int widestPt = 0;
  const std::string html = FittedForWordProcessor(source, widestPt);
  // A table wider than the upright page turns the page.
  if (widestPt > kWordPortraitWidthPt) landscape = true;
  std::string style = std::string("<style>@page { size: A4 ") + (landscape ? "landscape" : "portrait") +
                      "; margin: 28pt; }</style>";
  std::string lower = html;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
