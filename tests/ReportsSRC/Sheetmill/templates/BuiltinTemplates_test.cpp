// One table-driven check of every built-in template against the variable
// catalogue, the text forms' field table and the house style: each HTML
// template loads, shows only the variables its catalogue entry (and the
// common ones) name, fills with a marker per variable and two rows
// leaving no directive behind and the same column count in every row, and
// keeps the house rules (charset, style block, directive rows alone); each
// text form reads, names exactly the fields of its row in formfields.tsv, and with values of the
// column widths keeps every column rule under its heading. The checkers are
// also run over small faulty samples, so that they are known to catch.
// Each HTML template is also ended as every report that fills it ends it,
// so that no report loses its rows to a group its template has not got.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "ReportsSRC/Sheetmill/templates/RecordTemplates.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Joined(const CPattern& p) {
  std::string t;
  for (const std::string& l : p.Lines) t += l + "\n";
  return t;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::size_t p = 0;
  for (std::size_t t; (t = line.find('\t', p)) != std::string::npos; p = t + 1) f.push_back(line.substr(p, t - p));
  f.push_back(line.substr(p));
  return f;
}

// The variable catalogue (variables.tsv): for each built-in HTML template
// (name without ".html", Windows-1251) the variables its entry lists and the
// common ones, as spelt.
std::map<std::string, std::vector<std::string>> CatalogueVariables() {
  std::istringstream in(test::ReadFile(test::SourceDir() + "/ReportsSRC/Sheetmill/templates/variables.tsv"));
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;  // file, variables
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitTabs(Utf8ToCp1251(line));
    if (f[0] == "template" && f.size() > 2) entries.push_back({f[2], {}});
    if ((f[0] == "var" || f[0] == "shown") && f.size() > 1 && !entries.empty()) entries.back().second.push_back(f[1]);
    if (f[0] == "same" && f.size() > 1 && !entries.empty())
      for (const auto& e : entries)
        if (e.first == f[1]) entries.back().second.insert(entries.back().second.end(), e.second.begin(), e.second.end());
  }
  std::map<std::string, std::vector<std::string>> t;
  if (entries.empty()) return t;
  const std::vector<std::string> common = entries.front().second;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    std::string file = entries[i].first;
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".html") == 0) file.resize(file.size() - 5);
    std::vector<std::string> vars = entries[i].second;
    vars.insert(vars.end(), common.begin(), common.end());
    t[file] = vars;
  }
  return t;
}

// The fields of each built-in text form (formfields.tsv), as spelt.
std::map<std::string, std::vector<std::string>> FormFields() {
  std::map<std::string, std::vector<std::string>> t;
  std::istringstream in(test::ReadFile(test::SourceDir() + "/ReportsSRC/Sheetmill/templates/formfields.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitTabs(line);
    std::vector<std::string> vars;
    std::istringstream list(f.size() > 1 ? f[1] : std::string());
    for (std::string v; std::getline(list, v, ',');)
      if (!v.empty()) vars.push_back(v);
    t[f[0]] = vars;
  }
  return t;
}

// ---- HTML ----------------------------------------------------------------

bool IsDirective(const std::string& lowerName) {
  std::string n = lowerName;
  while (!n.empty() && std::isdigit(static_cast<unsigned char>(n.back()))) n.pop_back();
  static const std::set<std::string> d = {"group", "endgroup", "repeat", "endrepeat", "itog", "enditog",
                                          "allitog", "endallitog", "include", "subtable"};
  // "CommentRep:" opens a note to the template's author, printed as a blank;
  // so does "%" (a printed form's hint to whoever fills it in by hand).
  return d.count(n) || n.rfind("paramrep", 0) == 0 || lowerName.rfind("commentrep:", 0) == 0 ||
         lowerName.rfind("%", 0) == 0;
}
bool IsBlockDirective(const std::string& lowerName) {
  return IsDirective(lowerName) && lowerName.rfind("paramrep", 0) != 0 && lowerName != "include" &&
         lowerName != "subtable" && lowerName.rfind("commentrep:", 0) != 0 && lowerName.rfind("%", 0) != 0;
}

struct TTag {
  std::size_t Pos;
  std::string Name;  // as spelt, without a format or expression
  bool HasFormat = false;  // a format in brackets follows the name
};
std::vector<TTag> Tags(const std::string& text) {
  std::vector<TTag> tags;
  const std::string low = Lower(text);
  for (std::size_t p = low.find("&lt;#"); p != std::string::npos; p = low.find("&lt;#", p + 1)) {
    const std::size_t e = low.find("&gt;", p);
    if (e == std::string::npos) break;
    std::string name = text.substr(p + 5, e - p - 5);
    const std::size_t cut = name.find_first_of("(= \t");
    const bool hasFormat = cut != std::string::npos && name[cut] == '(';
    name = name.substr(0, cut);
    tags.push_back({p, name, hasFormat});
  }
  return tags;
}

// The variables a template shows (directives left out).
std::set<std::string> ShownVariables(const std::string& text) {
  std::set<std::string> v;
  for (const TTag& t : Tags(text))
    if (!IsDirective(Lower(t.Name))) v.insert(Lower(t.Name));
  return v;
}

int Attr(const std::string& lowerTag, const char* name) {
  std::size_t p = lowerTag.find(name);
  if (p == std::string::npos) return 1;
  p += std::string(name).size();
  while (p < lowerTag.size() && (lowerTag[p] == '"' || lowerTag[p] == '\'')) ++p;
  int v = 0;
  while (p < lowerTag.size() && std::isdigit(static_cast<unsigned char>(lowerTag[p]))) v = v * 10 + (lowerTag[p++] - '0');
  return std::max(v, 1);
}

// Column counts of the rows of every table (cells spanning rows counted in
// the rows they cover); the first problem found, or "".
std::string ColumnProblem(const std::string& html) {
  const std::string low = Lower(html);
  std::vector<std::size_t> opens;
  for (std::size_t p = low.find("<table"); p != std::string::npos; p = low.find("<table", p + 1)) opens.push_back(p);
  for (std::size_t start : opens) {
    // The table's own rows: nested tables are checked on their own.
    int depth = 0;
    std::size_t p = start;
    std::vector<int> occ;
    int width = -1, rowNo = 0;
    std::size_t rowAt = std::string::npos;
    auto closeRow = [&]() -> std::string {
      if (rowAt == std::string::npos) return "";
      int w = 0;
      for (std::size_t c = 0; c < occ.size(); ++c)
        if (occ[c] > 0) w = static_cast<int>(c) + 1;
      for (int& o : occ)
        if (o > 0) --o;
      ++rowNo;
      rowAt = std::string::npos;
      if (width < 0) width = w;
      if (w != width)
        return "table at " + std::to_string(start) + ": row " + std::to_string(rowNo) + " has " + std::to_string(w) +
               " columns, the first " + std::to_string(width);
      return "";
    };
    int col = 0;
    while ((p = low.find('<', p + 1)) != std::string::npos) {
      const std::size_t e = low.find('>', p);
      const std::string tag = low.substr(p, e - p);
      if (tag.rfind("<table", 0) == 0) {
        ++depth;
      } else if (tag.rfind("</table", 0) == 0) {
        if (depth == 0) break;
        --depth;
      } else if (depth > 0) {
        continue;
      } else if (tag.rfind("<tr", 0) == 0) {
        if (std::string m = closeRow(); !m.empty()) return m;
        rowAt = p;
        col = 0;
      } else if (tag.rfind("</tr", 0) == 0) {
        if (std::string m = closeRow(); !m.empty()) return m;
      } else if (tag.rfind("<td", 0) == 0 || (tag.rfind("<th", 0) == 0 && tag.rfind("<thead", 0) != 0)) {
        const int cs = Attr(tag, "colspan="), rs = Attr(tag, "rowspan=");
        while (col < static_cast<int>(occ.size()) && occ[static_cast<std::size_t>(col)] > 0) ++col;
        if (static_cast<int>(occ.size()) < col + cs) occ.resize(static_cast<std::size_t>(col + cs), 0);
        for (int k = 0; k < cs; ++k) occ[static_cast<std::size_t>(col + k)] = rs;
        col += cs;
      }
    }
    if (std::string m = closeRow(); !m.empty()) return m;
  }
  return "";
}

std::string TextOf(const std::string& markup) {
  std::string t;
  bool inTag = false;
  for (char c : markup) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) t += c;
  }
  for (std::size_t p = t.find("&nbsp;"); p != std::string::npos; p = t.find("&nbsp;")) t.erase(p, 6);
  t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }), t.end());
  return t;
}

// Templates laid out for column repetition, with their list variables.
const std::map<std::string, std::set<std::string>>& RepeatedColumns() {
  static const std::map<std::string, std::set<std::string>> s = {
      {"Отчет по мернику"_cp, {"TRKNum", "TRKName", "GSM", "Liter"}},
      {"Отчет по ведомостям за период"_cp, {"GSM", "Liter", "Kg", "Summa", "Price"}},
      {"Отчет по договорам"_cp, {"GSM", "Liter", "Summa"}},
      {"Отчёт по подвидам оплаты"_cp, {"SubVidOpl", "Summa"}},
      {"Движение ГСМ по хранителю"_cp, {"GSM", "Liter", "Kg"}},
      {"Отчет по приходу топлива"_cp,
       {"GSM", "OpNum", "Date", "SmNum", "Operator", "Supplier", "TTNNum", "TTNDate", "FIO", "Auto", "CarVolTtn",
        "FactLSum", "FactKgSum", "Ves", "Dopusk", "DeltaPlus", "DeltaMinus", "UdVes", "Temper", "SiloName", "BegTime",
        "EndTime", "LvlBefore", "LvlAfter", "Fact1", "FactKg"}},
      {"Отчет по откачке топлива"_cp,
       {"GSM", "OpNum", "Date", "SmNum", "Operator", "FIO", "Auto", "SiloName", "CarVolTtn", "BegTime", "EndTime",
        "LvlBefore", "LvlAfter", "Fact1", "Ves", "Dopusk", "DeltaPlus", "DeltaMinus", "UdVes", "Temper"}},
      {"Отчет по перекачке топлива"_cp,
       {"GSM", "OpNum", "Date", "SmNum", "Operator", "CarVolTtn", "Ves", "UdVes", "Temper", "DeltaPlus", "DeltaMinus",
        "SiloName", "TypeOper", "Fact1", "FactKg", "FactPlotn", "BegTime", "EndTime", "LvlBefore", "LvlAfter"}}};
  return s;
}

// The text without its HTML comments.
std::string WithoutComments(std::string text) {
  for (std::size_t a = text.find("<!--"); a != std::string::npos; a = text.find("<!--", a)) {
    const std::size_t b = text.find("-->", a);
    text.erase(a, b == std::string::npos ? std::string::npos : b + 3 - a);
  }
  return text;
}

// Templates without the number classes' style block.
const std::set<std::string>& WithoutStyleBlock() {
  static const std::set<std::string> s = {
      "История входов пользователей"_cp, "История переоценки ГСМ"_cp, "Отсканированные документы"_cp,
      "Подвал сменного отчета"_cp,       "Суммарный отчет по перезагрузкам"_cp, "Отчёт по принятым купюрам"_cp,
      "Отчёт по подвидам оплаты"_cp,     "ТН1"_cp,                               "ТН2"_cp};
  return s;
}

// The house rules of one template; the broken ones, or "".
std::string HouseStyleProblem(const std::string& name, const std::string& text) {
  const std::string low = Lower(text);
  std::string problems;
  if (text.find("<#") != std::string::npos) problems += "a directive typed unescaped (<#); ";
  const std::size_t meta = low.find("http-equiv=content-type");
  if (meta == std::string::npos || low.find("charset=windows-1251", meta) == std::string::npos ||
      low.rfind("<meta", meta) == std::string::npos)
    problems += "no charset line; ";
  const std::size_t headEnd = low.find("</head>");
  const std::size_t style = low.find("<style>");
  if (WithoutStyleBlock().count(name)) {
    if (style != std::string::npos && style < headEnd) problems += "a style block it should not have; ";
  } else {
    const std::string block = "<style>\n  .mso-str {mso-number-format: '\\@';}\n  .mso-prc {mso-number-format: '0\\.00';}\n"
                              "  .mso-plotn {mso-number-format: '0\\.0000';}\n</style>";
    const std::size_t at = low.find(block);
    std::string after = at == std::string::npos ? std::string() : low.substr(at + block.size(), headEnd - at - block.size());
    after.erase(std::remove_if(after.begin(), after.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                after.end());
    if (at == std::string::npos || at > headEnd || !after.empty()) problems += "no style block as the head's last element; ";
  }
  for (const TTag& t : Tags(text)) {
    if (!IsBlockDirective(Lower(t.Name))) continue;
    const std::size_t tr = low.rfind("<tr", t.Pos), trEnd = low.rfind("</tr", t.Pos);
    const bool inRow = tr != std::string::npos && (trEnd == std::string::npos || trEnd < tr);
    // Outside the table's rows "AllItog" is a variable (the fuel total).
    if (!inRow && Lower(t.Name) == "allitog") continue;
    std::string holder;
    if (inRow) {
      const std::size_t end = low.find("</tr", t.Pos);
      holder = text.substr(tr, end - tr);
      int cells = 0;
      const std::string h = Lower(holder);
      for (std::size_t p = h.find("<td"); p != std::string::npos; p = h.find("<td", p + 1)) ++cells;
      // The car, driver and counterparty statements span their directive
      // cell over all columns but the last and leave that one empty.
      static const std::set<std::string> emptyLastCell = {
          "Ведомость по автомобилю"_cp, "Ведомость по водителю"_cp, "Ведомость по контрагенту"_cp};
      const bool spared = cells == 2 && emptyLastCell.count(name) && h.size() >= 14 &&
                          h.compare(h.size() - 14, 14, "</td><td></td>") == 0;
      if (cells != 1 && !spared) problems += t.Name + " not alone in its row; ";
    } else {
      const std::size_t div = std::max(low.rfind("<div", t.Pos) + 1, low.rfind("<p", t.Pos) + 1) - 1;
      const std::size_t closed = std::max(low.rfind("</div", t.Pos) + 1, low.rfind("</p", t.Pos) + 1) - 1;
      const std::size_t end = std::min(low.find("</div", t.Pos), low.find("</p", t.Pos));
      if (div == std::string::npos || (closed != std::string::npos && closed > div)) {
        // A bare directive outside every paragraph stands alone on its line.
        const std::size_t from = low.rfind('\n', t.Pos), to = low.find('\n', t.Pos);
        holder = text.substr(from == std::string::npos ? 0 : from + 1,
                             (to == std::string::npos ? text.size() : to) - (from == std::string::npos ? 0 : from + 1));
      } else {
        holder = end == std::string::npos ? std::string() : text.substr(div, end - div);
      }
    }
    if (TextOf(holder) != "&lt;#" + t.Name + "&gt;") problems += t.Name + " shares its row or paragraph; ";
  }
  return problems;
}

// ---- text forms -----------------------------------------------------------

struct TField {
  std::size_t Open, Close;  // tildes
  std::string Name;
};
std::vector<TField> Fields(const std::string& line) {
  std::vector<TField> f;
  for (std::size_t p = line.find('~'); p != std::string::npos;) {
    const std::size_t q = line.find('~', p + 1);
    if (q == std::string::npos) break;
    const std::string name = line.substr(p + 1, q - p - 1);
    const bool ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    if (ok) {
      f.push_back({p, q, name});
      p = line.find('~', q + 1);
    } else {
      p = q;
    }
  }
  return f;
}
std::string Upper15(const std::string& n) { return AnsiUpperCase(n).substr(0, 15); }

bool IsRule(const std::string& line) {
  const std::string head = line.substr(0, line.find('~'));
  return head.find('+') != std::string::npos && head.find('-') != std::string::npos &&
         head.find_first_not_of("+-| ") == std::string::npos;
}
std::vector<std::size_t> RulePositions(const std::string& line, const char* marks) {
  std::vector<std::size_t> p;
  const std::string head = line.substr(0, line.find('~'));
  for (std::size_t i = 0; i < head.size(); ++i)
    if (std::strchr(marks, head[i])) p.push_back(i);
  return p;
}

// What a form breaks: fields other than its row's, a TAB inside a repeated
// column block's fixed part, column rules of a filled line off the rules of
// the heading above it.
std::string TextFormProblem(const std::string& formPath, const std::vector<std::string>& lines,
                            const std::vector<std::string>& expected) {
  std::string problems;
  TRepStringStream out;
  std::unique_ptr<TRepGen> gen;
  try {
    gen = std::make_unique<TRepGen>(formPath, &out, 0, 1);
  } catch (const std::exception& e) {
    return std::string("does not read: ") + e.what();
  }
  std::set<std::string> shown, wanted;
  for (const std::string& e : expected) wanted.insert(Upper15(e));
  // Widths: a field takes the room up to the next rule or field; ~N~ and ~R~ print 2 and 1.
  std::map<std::string, std::size_t> width;
  int repeatCol = 0;
  for (const std::string& l : lines) {
    if (!l.empty() && l[0] == '@') {
      if (AnsiUpperCase(l).rfind("@REPEATCOLBEG", 0) == 0 && l.size() >= 15) repeatCol = std::atoi(l.c_str() + 14);
      if (AnsiUpperCase(l).rfind("@REPEATCOLEND", 0) == 0) repeatCol = 0;
      continue;
    }
    if (repeatCol > 0 && l.substr(0, static_cast<std::size_t>(repeatCol - 1)).find('\t') != std::string::npos)
      problems += "a TAB before the repeated column block; ";
    const std::vector<TField> f = Fields(l);
    for (std::size_t i = 0; i < f.size(); ++i) {
      shown.insert(Upper15(f[i].Name));
      std::size_t w;
      const std::string u = AnsiUpperCase(f[i].Name);
      if (u == "N") w = 2;
      else if (u == "R") w = 1;
      else {
        std::size_t end = std::min(l.find('|', f[i].Close), i + 1 < f.size() ? f[i + 1].Open : std::string::npos);
        if (end == std::string::npos) end = l.size();
        w = end - f[i].Open;
      }
      width.emplace(Upper15(f[i].Name), w);
    }
  }
  if (shown != wanted) {
    problems += "fields differ from the variables table:";
    for (const std::string& s : shown)
      if (!wanted.count(s)) problems += " +" + s;
    for (const std::string& s : wanted)
      if (!shown.count(s)) problems += " -" + s;
    problems += "; ";
  }
  for (const auto& [name, w] : width) gen->SetVar(name, std::string(w, 'X'));
  const std::vector<std::string>& body = gen->RepeatBodyLines();
  std::string lastRule;
  for (const std::string& l : lines) {
    if (!l.empty() && l[0] == '@') continue;
    if (IsRule(l)) lastRule = l;
    if (Fields(l).empty() || l.find('|') == std::string::npos || IsRule(l)) continue;
    const std::vector<std::size_t> rules = RulePositions(lastRule, "+|");
    const std::vector<std::size_t> printed = RulePositions(gen->FillLine(l), "|");
    const bool inBody = std::find(body.begin(), body.end(), l) != body.end();
    const bool fits = inBody ? printed == rules
                             : std::includes(rules.begin(), rules.end(), printed.begin(), printed.end());
    if (!fits) problems += "column rules off the heading in \"" + Cp1251ToUtf8(gen->FillLine(l)) + "\"; ";
  }
  try {
    gen->PrintRepeat();
    gen->PrintRepeat();
    gen->EndReport();
  } catch (const std::exception& e) {
    problems += std::string("does not print: ") + e.what() + "; ";
  }
  return problems;
}

class BuiltinTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFormPatterns();
    RegisterWebFormPatterns();
    RestoreMissingPatterns(FormPatternList(), "C:\\KORU\\FORMS\\REPORT\\", ".frm");
    RestoreMissingPatterns(WebFormPatternList(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");
  }
  test::ScopedKoruRoot root_;
  std::map<std::string, std::vector<std::string>> catalogue_ = CatalogueVariables();
  std::map<std::string, std::vector<std::string>> forms_ = FormFields();
};

}  // namespace

TEST_F(BuiltinTemplates, EveryHtmlTemplateFillsAndKeepsTheHouseStyle) {
  ASSERT_FALSE(WebFormPatternList().empty());
  for (const CPattern& p : WebFormPatternList()) {
    const std::string label = Cp1251ToUtf8(p.Name);
    const std::string text = Joined(p);
    auto row = catalogue_.find(p.Name);
    ASSERT_NE(row, catalogue_.end()) << label << " has no entry in the variable catalogue";
    // It shows only what its entry and the common variables list.
    std::set<std::string> listed;
    for (const std::string& v : row->second) listed.insert(Lower(v));
    listed.insert("valuta");  // the currency name, put in at load
    const std::set<std::string> shown = ShownVariables(text);
    // Shown in the output: not inside a commented-out part, not printed
    // through a number format of the tag (the marker is no number).
    const std::set<std::string> printed = ShownVariables(WithoutComments(text));
    std::set<std::string> formatted;
    for (const TTag& t : Tags(text))
      if (t.HasFormat) formatted.insert(Lower(t.Name));
    // An entry "Name#" lists the family Name0, Name1, ...
    auto isListed = [&](const std::string& v) {
      std::size_t d = v.size();
      while (d > 0 && std::isdigit(static_cast<unsigned char>(v[d - 1]))) --d;
      return listed.count(v) > 0 || (d < v.size() && listed.count(v.substr(0, d) + "#") > 0);
    };
    for (const std::string& v : shown) EXPECT_TRUE(isListed(v)) << label << " shows " << Cp1251ToUtf8(v);
    EXPECT_EQ(HouseStyleProblem(p.Name, text), "") << label;

    std::string html;
    try {
      // A template laid out for column repetition is opened with two columns
      // and given its values as lists.
      const bool repeatCols = RepeatedColumns().count(p.Name) > 0;
      THTML_Jet jet("C:\\KORU\\FORMS\\WEBREP\\" + p.Name + ".html", "", repeatCols, repeatCols ? 1 : 0);
      jet.Init();
      for (const std::string& v : row->second) {
        if (repeatCols && RepeatedColumns().at(p.Name).count(v))
          jet.AddStrings(v, {"[" + v + "]", "[" + v + "]"});
        else
          jet.Add(v, "[" + v + "]");
        // The group and grand-total rows take their values only this way.
        jet.AddInItog(v, "[" + v + "]");
        jet.AddOutItog(v, "[" + v + "]");
      }
      // The grand totals of a template show what the builder puts there alone.
      if (!jet.GetAllItogRows().empty())
        for (const std::string& v : row->second) jet.AddOutItog(v, "[" + v + "]");
      if (!jet.GetRepeatRows().empty()) {
        jet.EndLine();
        jet.EndLine();
      }
      // The total rows get the markers too: a variable shown only there
      // (a signature line of the totals) is filled the same way.
      for (const std::string& v : row->second)
        if (!repeatCols || !RepeatedColumns().at(p.Name).count(v)) jet.AddInItog(v, "[" + v + "]");
      if (jet.GetHasInnerGroup()) jet.EndIGroup();
      // A template whose only group is inside the table ends with the
      // document, as its report ends it.
      if (jet.GetHasOuterGroup() || !jet.GetHasInnerGroup()) jet.EndOGroup();
      jet.EndDoc();
      jet.GetReady(html);
    } catch (const std::exception& e) {
      ADD_FAILURE() << label << ": " << Cp1251ToUtf8(e.what());
      continue;
    }
    EXPECT_EQ(Lower(html).find("&lt;#"), std::string::npos) << label << ": a directive left in the output";
    for (const std::string& v : row->second)
      if (printed.count(Lower(v)) && !formatted.count(Lower(v))) {
        EXPECT_NE(html.find("[" + v + "]"), std::string::npos) << label << ": " << Cp1251ToUtf8(v) << " not shown";
      }
    EXPECT_EQ(ColumnProblem(html), "") << label;
  }
}

TEST_F(BuiltinTemplates, EveryTextFormReadsAndKeepsItsColumns) {
  ASSERT_FALSE(FormPatternList().empty());
  for (const CPattern& p : FormPatternList()) {
    auto row = forms_.find(p.Name);
    ASSERT_NE(row, forms_.end()) << p.Name << " has no row in formfields.tsv";
    EXPECT_EQ(TextFormProblem("C:\\KORU\\FORMS\\REPORT\\" + p.Name + ".frm", p.Lines, row->second), "") << p.Name;
  }
}

// The lines of a text form filled with one value in every field where two
// values touch (no character of the form between them), each with the line.
std::string TouchingValues(TRepGen& gen, const std::vector<std::string>& lines, const std::string& value) {
  std::string problems;
  for (const std::string& l : lines) {
    if (l.empty() || l[0] == '@') continue;
    const std::size_t fields = Fields(l).size();
    if (fields == 0) continue;
    const std::string filled = gen.FillLine(l);
    std::size_t found = 0, end = std::string::npos;
    bool touch = false;
    for (std::size_t p = filled.find(value); p != std::string::npos; p = filled.find(value, p + value.size())) {
      touch = touch || p == end;
      end = p + value.size();
      ++found;
    }
    if (touch || found < fields) problems += "\"" + Cp1251ToUtf8(filled) + "\"; ";
  }
  return problems;
}

TEST_F(BuiltinTemplates, NoTextFormValueRunsIntoItsNeighbour) {
  // Every field of every built-in text form holds the widest figure of a
  // report (nine integer digits with their group separators and two
  // decimals): however far a value outgrows its column, one character of
  // the form stays between it and the next value.
  const std::string big = "123\xA0" "456\xA0" "789,00";
  ASSERT_FALSE(FormPatternList().empty());
  for (const CPattern& p : FormPatternList()) {
    TRepStringStream out;
    TRepGen gen("C:\\KORU\\FORMS\\REPORT\\" + p.Name + ".frm", &out, 0, 1);
    for (const std::string& l : p.Lines)
      for (const TField& f : Fields(l)) gen.SetVar(f.Name, big);
    EXPECT_EQ(TouchingValues(gen, p.Lines, big), "") << p.Name;
  }
  // The check sees a form whose fields stand side by side, and the writer
  // keeps them apart.
  TRepStringStream out;
  test::WriteFile(root_ / "FORMS/REPORT/sample.frm", "@Page\r\n|~A~ |~B~|\r\n~C~~D~\r\n@EndPage\r\n");
  TRepGen gen("C:\\KORU\\FORMS\\REPORT\\sample.frm", &out, 0, 1);
  for (const char* n : {"A", "B", "C", "D"}) gen.SetVar(n, big);
  EXPECT_EQ(gen.FillLine("|~A~ |~B~|"), "|" + big + "|" + big + "|");
  EXPECT_EQ(gen.FillLine("~C~~D~"), big + " " + big);
  EXPECT_EQ(TouchingValues(gen, {"|~A~ |~B~|", "~C~~D~"}, big), "");
}

// A figure of length digits and more, as reports write them: groups of
// three split by the report's separator, a decimal comma and three decimals
// (fewer for the shortest).
std::string Figure(std::size_t length) {
  std::string f;
  for (std::size_t i = 0; f.size() < length; ++i) {
    if (i == 3) f.insert(f.begin(), ',');
    else if (i > 3 && (i - 4) % 4 == 3) f.insert(f.begin(), '\xA0');
    else f.insert(f.begin(), static_cast<char>('1' + i % 9));
  }
  return f;
}

// What a filled line of a form breaks: the form's own characters (labels,
// rules) and every value, in order, must all be there with only blanks
// changed, and no value may run into a word of the form. value gives each
// field on the line its value (by its name and its room) before the line is
// filled.
std::string FilledLineProblem(TRepGen& gen, const std::string& line,
                              const std::function<std::string(const std::string&, std::size_t)>& value) {
  // The fields as the writer finds them: "~" up to the next "~", a room up to
  // the next column rule or field ("~N~" and "~R~" print 2 and 1).
  struct TAt {
    std::size_t Open, Close;
    std::string Name;
  };
  std::vector<TAt> fields;
  for (std::size_t p = line.find('~'); p != std::string::npos; p = line.find('~', p)) {
    const std::size_t q = line.find('~', p + 1);
    if (q == std::string::npos) break;
    fields.push_back({p, q, line.substr(p + 1, q - p - 1)});
    p = q + 1;
  }
  if (fields.empty()) return {};
  std::map<std::string, std::string> given;  // by the name the form keeps
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TAt& f = fields[i];
    std::size_t room = f.Name == "N" ? 2 : f.Name == "R" ? 1 : 0;
    if (room == 0) {
      std::size_t end = std::min(line.find('|', f.Close), i + 1 < fields.size() ? fields[i + 1].Open : std::string::npos);
      room = (end == std::string::npos ? line.size() : end) - f.Open;
    }
    given[Upper15(f.Name)] = value(f.Name, room);
    gen.SetVar(f.Name, given[Upper15(f.Name)]);
  }
  std::string expected;
  std::vector<std::string> values;
  std::size_t from = 0;
  for (const TAt& f : fields) {
    expected.append(line, from, f.Open - from);
    std::string v = given[Upper15(f.Name)];
    if (Upper15(f.Name) == "PAGE") gen.GetVarValue(f.Name, v);
    expected += v;
    values.push_back(v);
    from = f.Close + 1;
    if (from < line.size() && line[from] == '@') ++from;
  }
  expected.append(line, from, std::string::npos);
  // A text too wide for its table cell goes on in that cell on
  // continuation lines: each as long as the line, with its column rules
  // exactly where the line has them; the cell's parts are read in order.
  const std::vector<std::string> printed = gen.FillLines(line);
  std::string filled = printed[0];
  if (printed.size() > 1) {
    const auto isRule = [](char c) { return c == '|' || c == '+'; };
    std::vector<std::size_t> rules;
    for (std::size_t i = 0; i < printed[1].size(); ++i)
      if (isRule(printed[1][i])) rules.push_back(i);
    for (std::size_t k = 1; k < printed.size(); ++k) {
      std::vector<std::size_t> here;
      for (std::size_t i = 0; i < printed[k].size(); ++i)
        if (isRule(printed[k][i])) here.push_back(i);
      bool inLine = printed[k].size() == filled.size() && here == rules;
      for (std::size_t r : rules) inLine = inLine && r < filled.size() && isRule(filled[r]);
      if (!inLine) return "\"" + Cp1251ToUtf8(gen.FillLine(line)) + "\" moves a column rule; ";
    }
    std::string joined;
    std::size_t from = 0;
    rules.push_back(filled.size());
    for (std::size_t r : rules) {
      for (const std::string& l : printed) joined.append(l, from, r - from);
      if (r < filled.size()) joined += filled[r];
      from = r + 1;
    }
    filled = joined;
  }
  auto squeezed = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  if (squeezed(filled) != squeezed(expected))
    return "\"" + Cp1251ToUtf8(filled) + "\" lost text of \"" + Cp1251ToUtf8(line) + "\"; ";
  // A value's last character directly before a letter of a label.
  for (const std::string& v : values) {
    if (v.empty()) continue;
    for (std::size_t p = filled.find(v); p != std::string::npos; p = filled.find(v, p + 1)) {
      const std::size_t e = p + v.size();
      const unsigned char next = e < filled.size() ? static_cast<unsigned char>(filled[e]) : ' ';
      if (std::isalpha(next) || next >= 0xC0) return "\"" + Cp1251ToUtf8(filled) + "\" runs a value into a label; ";
    }
  }
  return {};
}

// Every built-in text form, every line of every section as the form reads
// it, filled with values wider than their fields: labels and column rules
// all kept, every value whole (a number never loses a digit), a text too
// wide for its table cell carried on below it with the rules in line, any
// other value pushing the rest of its line instead of writing over it.
TEST_F(BuiltinTemplates, EveryTextFormKeepsItsTextAndEveryDigitOfWideValues) {
  struct {
    const char* What;
    std::function<std::string(const std::string&, std::size_t)> Value;
  } cases[] = {
      {"every field at twice its width", [](const std::string&, std::size_t room) { return std::string(2 * room, '#'); }},
      {"every field a figure one digit wider than its field",
       [](const std::string&, std::size_t room) { return Figure(room + 1); }},
      {"every field 9 999 999,999",
       [](const std::string&, std::size_t) { return std::string("9\xA0" "999\xA0" "999,999"); }},
  };
  ASSERT_FALSE(FormPatternList().empty());
  for (const auto& c : cases) {
    for (const CPattern& p : FormPatternList()) {
      TRepStringStream out;
      TRepGen gen("C:\\KORU\\FORMS\\REPORT\\" + p.Name + ".frm", &out, 0, 2);
      std::string problems;
      for (const auto* section : {&gen.DocHeaderLines(), &gen.PageHeaderLines(), &gen.GroupHeaderLines(),
                                  &gen.RepeatBodyLines(), &gen.GroupFooterLines(), &gen.PageFooterLines(),
                                  &gen.DocFooterLines()})
        for (const std::string& l : *section) problems += FilledLineProblem(gen, l, c.Value);
      EXPECT_EQ(problems, "") << c.What << ": " << p.Name;
    }
  }
  // The figures the checks use, and a check that sees a value cut, a label
  // written over and a value run into a label.
  EXPECT_EQ(Figure(9), "9\xA0" "765,321");
  EXPECT_EQ(Figure(11), "219\xA0" "765,321");
  struct TCutter : TRepGen {
    void GetVarValue(const std::string& name, std::string& value) override {
      TRepGen::GetVarValue(name, value);
      if (Cut) value = value.substr(0, 3);
    }
    bool Cut = false;
  };
  auto seen = [&](bool cut, const std::string& line, std::size_t width) {
    TCutter gen;
    gen.Cut = cut;
    return FilledLineProblem(gen, line, [&](const std::string&, std::size_t) { return std::string(width, '#'); });
  };
  EXPECT_EQ(seen(false, "~A~ Label", 9), "");
  EXPECT_NE(seen(true, "~A~ Label", 9), "") << "a value cut";
  EXPECT_NE(seen(false, "~A~Label", 9), "") << "a value run into a label";
}

// The columns of the form's own characters that are column rules, outside
// its fields.
std::vector<std::size_t> FormRules(const std::string& line) {
  std::vector<std::size_t> rules;
  bool inField = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '~' && (inField || line.find('~', i + 1) != std::string::npos)) inField = !inField;
    else if (!inField && (line[i] == '|' || line[i] == '+')) rules.push_back(i);
  }
  return rules;
}

// Every line of every built-in text form that has column rules and fields,
// with every field given a text wider than its cell (as a report gets them:
// an operator of 40 characters, a transfer's note, an open shift's end, a
// card number of 19 digits): every printed line, continuation lines
// included, has its rules in the form's own columns, and the line's text
// and values all come out.
TEST_F(BuiltinTemplates, TextTablesKeepTheirRulesInLineUnderWideTexts) {
  const std::vector<std::string> texts = {"Константинопольская Анна Владимировна-Шу"_cp, "Перекачка в буферный резервуар"_cp,
                                          "Не закрыта"_cp, "7826010012345678901"};
  ASSERT_EQ(texts[0].size(), 40u);
  ASSERT_FALSE(FormPatternList().empty());
  for (const std::string& text : texts) {
    for (const CPattern& p : FormPatternList()) {
      TRepStringStream out;
      TRepGen gen("C:\\KORU\\FORMS\\REPORT\\" + p.Name + ".frm", &out, 0, 2);
      std::string problems;
      for (const auto* section : {&gen.DocHeaderLines(), &gen.PageHeaderLines(), &gen.GroupHeaderLines(),
                                  &gen.RepeatBodyLines(), &gen.GroupFooterLines(), &gen.PageFooterLines(),
                                  &gen.DocFooterLines()})
        for (const std::string& l : *section) {
          if (FormRules(l).empty() || Fields(l).empty()) continue;
          // Where the line's rules stand with every value fitting its field.
          for (const TField& f : Fields(l)) gen.SetVar(f.Name, "");
          std::vector<std::size_t> rules;
          const std::string fitting = gen.FillLine(l);
          for (std::size_t i = 0; i < fitting.size(); ++i)
            if (fitting[i] == '|' || fitting[i] == '+') rules.push_back(i);
          problems += FilledLineProblem(gen, l, [&](const std::string&, std::size_t) { return text; });
          for (const std::string& printed : gen.FillLines(l)) {
            std::vector<std::size_t> at;
            for (std::size_t i = 0; i < printed.size(); ++i)
              if (printed[i] == '|' || printed[i] == '+') at.push_back(i);
            if (at != rules) problems += "\"" + Cp1251ToUtf8(printed) + "\" off \"" + Cp1251ToUtf8(l) + "\"; ";
          }
        }
      EXPECT_EQ(problems, "") << Cp1251ToUtf8(text) << ": " << p.Name;
    }
  }
}

TEST_F(BuiltinTemplates, TheCheckersCatchTheAuthoringTraps) {
  const std::string head =
      "<HTML><HEAD><TITLE>T</TITLE>\n<META http-equiv=Content-Type content=\"text/html; charset=windows-1251\">\n"
      "<STYLE>\n  .mso-str {mso-number-format: '\\@';}\n  .mso-prc {mso-number-format: '0\\.00';}\n"
      "  .mso-plotn {mso-number-format: '0\\.0000';}\n</STYLE>\n</HEAD><BODY>\n";
  const std::string good = head +
                           "<table><tr><td>A</td><td>B</td></tr>\n<tr><td colSpan=2>&lt;#Repeat&gt;</td></tr>\n"
                           "<tr><td>&lt;#A&gt;</td><td>&lt;#B&gt;</td></tr>\n<tr><td colSpan=2>&lt;#EndRepeat&gt;</td></tr>"
                           "</table></BODY></HTML>";
  EXPECT_EQ(HouseStyleProblem("T", good), "");
  EXPECT_EQ(ColumnProblem(good), "");
  EXPECT_EQ(ShownVariables(good), (std::set<std::string>{"a", "b"}));
  struct {
    const char* what;
    std::string text;
    const char* problem;
  } html[] = {
      {"unescaped directive", head + "<div><#Summa></div></BODY></HTML>", "unescaped"},
      {"Repeat beside a value",
       head + "<table><tr><td>&lt;#Repeat&gt;</td><td>&lt;#A&gt;</td></tr></table></BODY></HTML>", "not alone"},
      {"no charset", "<HTML><HEAD></HEAD><BODY></BODY></HTML>", "charset"},
      {"no style block", "<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=windows-1251\"></HEAD>"
                         "<BODY></BODY></HTML>",
       "style block"},
  };
  for (const auto& c : html)
    EXPECT_NE(HouseStyleProblem("T", c.text).find(c.problem), std::string::npos) << c.what;
  EXPECT_NE(ColumnProblem("<table><tr><td>a</td><td>b</td></tr><tr><td colspan=3>c</td></tr></table>"), "");
  EXPECT_EQ(ColumnProblem("<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>"), "");

  struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> vars;
    const char* problem;
  } forms[] = {
      {"a field without its row", {"@Page", "+---+", "|~A~|", "@EndPage"}, {}, "fields differ"},
      {"~N~ in a column of three written as three", {"@Page", "@Group", "+---+---+", "@Repeat", "|~N~|~B~|", "@EndRepeat",
                                                     "@EndGroup", "@EndPage"},
       {"N", "B"}, "column rules off"},
      {"a TAB before the repeated block", {"@Page", "@Group", "@Repeat", "@REPEATCOLBEG 10", "\tab   |~G~ ", "@EndRepeat",
                                           "@EndGroup", "@EndPage"},
       {"G"}, "TAB"},
  };
  for (const auto& c : forms) {
    std::string file;
    for (const std::string& l : c.lines) file += l + "\r\n";
    test::WriteFile(root_ / "FORMS/REPORT/sample.frm", file);
    EXPECT_NE(TextFormProblem("C:\\KORU\\FORMS\\REPORT\\sample.frm", c.lines, c.vars).find(c.problem), std::string::npos)
        << c.what;
  }
}

// The four waybill sides: each is one block of plain variables (no directive)
// with its own number of distinct placeholders; the front of form 1-T ends
// with a page break, and the transport waybill's own style has no number
// classes.
TEST_F(BuiltinTemplates, WaybillSidesAreOneBlockWithTheirPlaceholders) {
  struct {
    std::string Name;
    std::size_t Placeholders;
    bool PageBreak, NumberClasses;
  } sides[] = {{"ТТН1"_utf8, 80, true, true}, {"ТТН2"_utf8, 68, false, true}, {"ТН1"_utf8, 55, false, false}, {"ТН2"_utf8, 21, false, false}};
  for (const auto& s : sides) {
    const CPattern* p = nullptr;
    for (const CPattern& c : WebFormPatternList())
      if (c.Name == Utf8ToCp1251(s.Name)) p = &c;
    ASSERT_NE(p, nullptr) << s.Name;
    const std::string text = Joined(*p), low = Lower(text);
    EXPECT_EQ(ShownVariables(text).size(), s.Placeholders) << s.Name;
    for (const TTag& t : Tags(text)) EXPECT_FALSE(IsDirective(Lower(t.Name))) << s.Name << ": " << Cp1251ToUtf8(t.Name);
    EXPECT_EQ(low.find("page-break-after: always") != std::string::npos, s.PageBreak) << s.Name;
    EXPECT_EQ(low.find("mso-") != std::string::npos, s.NumberClasses) << s.Name;
  }
}

namespace {

// The document made from a built-in template with the given number of
// empty rows, ended as the report ends it.
std::string Ended(const std::string& name, TTemplateEnd close, int rows) {
  const bool repeatCols = RepeatedColumns().count(name) > 0;
  THTML_Jet jet("C:\\KORU\\FORMS\\WEBREP\\" + name + ".html", "", repeatCols, repeatCols ? 1 : 0);
  jet.Init();
  for (int i = 0; i < rows; ++i) jet.EndLine();
  const bool inner = close == TTemplateEnd::Inner || close == TTemplateEnd::InnerOuter ||
                     (close == TTemplateEnd::Whichever && jet.GetHasInnerGroup());
  const bool outer = close == TTemplateEnd::Outer || close == TTemplateEnd::InnerOuter ||
                     (close == TTemplateEnd::Whichever && (jet.GetHasOuterGroup() || !jet.GetHasInnerGroup()));
  if (inner) jet.EndIGroup();
  if (outer) jet.EndOGroup();
  jet.EndDoc();
  std::string html;
  jet.GetReady(html);
  return html;
}

// Every row ended goes into the document: each one more row adds the same
// non-empty text.
bool KeepsRows(const std::string& name, TTemplateEnd close) {
  const std::size_t one = Ended(name, close, 1).size(), two = Ended(name, close, 2).size(),
                    three = Ended(name, close, 3).size();
  return two > one && three - two == two - one;
}

}  // namespace

// Each built-in HTML template with every report that fills it, as the
// records name them (ReportRecords.h, a template chosen for a shift report
// section too), and how that report ends its document: the groups the
// template has must be the ones the report ends, or the report loses its
// rows without a word.
TEST_F(BuiltinTemplates, EveryReportEndsTheGroupsOfItsTemplate) {
  std::set<std::string> used;
  for (const TRecordTemplate& u : RecordTemplates()) {
    if (u.Kind != TTemplateKind::Html) continue;
    const std::string& name = u.Name;
    const std::string label = Cp1251ToUtf8(name) + " / " + u.Record;
    used.insert(name);
    const bool builtIn = std::any_of(WebFormPatternList().begin(), WebFormPatternList().end(),
                                     [&](const CPattern& p) { return p.Name == name; });
    ASSERT_TRUE(builtIn) << label << ": no such built-in template";
    THTML_Jet jet("C:\\KORU\\FORMS\\WEBREP\\" + name + ".html");
    jet.Init();
    if (u.End == TTemplateEnd::Once) {
      // A form without rows: nothing to lose.
      EXPECT_TRUE(jet.GetRepeatRows().empty()) << label;
      EXPECT_FALSE(jet.GetHasInnerGroup() || jet.GetHasOuterGroup()) << label;
      continue;
    }
    EXPECT_TRUE(KeepsRows(name, u.End)) << label << ": rows lost (inner group " << jet.GetHasInnerGroup()
                                          << ", outer group " << jet.GetHasOuterGroup() << ")";
  }
  for (const CPattern& p : WebFormPatternList())
    EXPECT_TRUE(used.count(p.Name)) << Cp1251ToUtf8(p.Name) << ": no record names it";
  // The check catches the mismatch: a template grouped inside its table,
  // ended as an outer group alone, and one grouped around it, ended as an
  // inner group alone.
  EXPECT_FALSE(KeepsRows("Отчет по мернику"_cp, TTemplateEnd::Outer));
  EXPECT_FALSE(KeepsRows("Отливы без сдачи"_cp, TTemplateEnd::Inner));
}
