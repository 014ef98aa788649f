// THTML_Jet: creation, template loading and preparation (directives,
// normalisation, masking, table header, groups and sections, repeated
// column blocks).
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ReportsSRC/Sheetmill/engine/HTMLJetState.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetText.h"
#include "ReportsSRC/Sheetmill/engine/JetScript.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

using jet::npos;

namespace {

// Counts the directives expanded over the whole template, not how deep they nest: 29 are replaced
// and finding the 30th makes ExpandIncludes give up with its loop message.
constexpr int kMaxIncludes = 29;
// 64 MiB, applied to one file at a time, so a template and its includes may together be larger.
constexpr std::uintmax_t kMaxTemplateFile = 64u << 20;

// The result has no trailing slash, so callers add their own: "/a/b.html" gives "/a", "/b.html"
// gives "/", and a bare "b.html" gives ".".
std::string DirOf(const std::string& native) {
  std::size_t p = native.rfind('/');
  return p == npos ? std::string(".") : (p == 0 ? std::string("/") : native.substr(0, p));
}

std::string BaseOf(const std::string& native) {
  std::size_t p = native.rfind('/');
  return p == npos ? native : native.substr(p + 1);
}

// Cuts every "<...>" that lies inside a directive, between its "&lt;#" and its "&gt;".
void RemoveTagsInDirectives(std::string& text) {
  std::size_t p = text.find(jet::kTagOpen);
  while (p != npos) {
    for (;;) {
      // The end is searched again after each cut, because erasing a tag moves it. A tag that
      // starts or ends beyond the directive's end stops the loop and stays, so markup outside
      // directives is untouched. A name broken by formatting, such as "na", a bold tag, "me",
      // becomes the one word "name".
      std::size_t e = text.find(jet::kTagClose, p + 5);
      if (e == npos) break;
      std::size_t a = text.find('<', p + 5);
      if (a == npos || a > e) break;
      std::size_t b = text.find('>', a);
      if (b == npos || b > e) break;
      text.erase(a, b - a + 1);
    }
    p = text.find(jet::kTagOpen, p + 1);
  }
}

// Only the text side is folded, so the pattern must already be lower case. A pattern that would
// run past the end of the text counts as no match.
bool MatchNoCase(const std::string& s, std::size_t at, std::string_view what) {
  if (at + what.size() > s.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i)
    if (Cp1251Lower(s[at + i]) != what[i]) return false;
  return true;
}

void LowerRange(std::string& s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < s.size(); ++i) s[i] = Cp1251Lower(s[i]);
}

// Lower-cases the table tag starts, "&lt;"/"&gt;", and the names of tags.
void Normalise(std::string& text, bool& hasExpressions) {
  // Just the starts of the tags are listed, so attribute names and values keep their case. The
  // later steps search for these exact lower-case forms; a tag missing here would be found only if
  // the template already wrote it that way.
  static const std::string_view kTableTags[] = {"<table", "</table", "<tr", "</tr", "<td", "</td",
                                                "<thead", "</thead>", "<tfoot", "</tfoot", "<tbody", "</tbody>"};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      for (std::string_view t : kTableTags) {
        if (MatchNoCase(text, i, t)) {
          LowerRange(text, i, i + t.size());
          break;
        }
      }
    } else if (text[i] == '&') {
      if (MatchNoCase(text, i, "&lt;") || MatchNoCase(text, i, "&gt;")) LowerRange(text, i, i + 4);
    }
  }
  // The second pass needs the entities lowered by the first one, or it would miss directives
  // written with capitals. A directive without an end stops the pass.
  std::size_t p = text.find(jet::kTagOpen);
  while (p != npos) {
    std::size_t cs = p + 5;
    std::size_t e = text.find(jet::kTagClose, cs);
    if (e == npos) break;
    std::string_view content(text.data() + cs, e - cs);
    std::size_t paren = content.find('(');
    std::size_t eq = content.find('=');
    // Tested before the plain bracket, since an expression holds a bracket too. Its whole content
    // is lowered, so names inside it can be compared with placeholder names.
    if (content.find("(=") != std::string_view::npos) {
      LowerRange(text, cs, e);
      hasExpressions = true;
    } else if (paren != std::string_view::npos) {
      // Only the name before the bracket is lowered; the argument keeps its case. "Date(DD.MM)"
      // becomes "date(DD.MM)".
      LowerRange(text, cs, cs + paren);
    } else if (eq != std::string_view::npos && AnsiLowerCase(content).find("paramrep") != npos) {
      // The key is lowered and the value after the equals sign is left as written.
      LowerRange(text, cs, cs + eq);
    } else {
      LowerRange(text, cs, e);
    }
    p = text.find(jet::kTagOpen, e + 4);
  }
}

// Rows are asked for by index until an empty one comes back, so text with no row gives an empty
// list.
std::vector<std::string> SplitRows(const std::string& region) {
  std::vector<std::string> rows;
  for (int i = 0;; ++i) {
    std::string r = GetRow(region, i);
    if (r.empty()) break;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Takes the rows from "from" up to but not including "to"; a "to" beyond the end is cut to the
// number of rows. CR LF stands between rows, with none after the last.
std::string JoinRows(const std::vector<std::string>& rows, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < rows.size(); ++i) {
    if (!out.empty()) out += "\r\n";
    out += rows[i];
  }
  return out;
}

// Cells of a row with their logical columns.
struct CellPos {
  std::size_t start, end;  // end: just after "</td>"
  // The column counts from zero and adds up the spans before it: cells spanning 1, 3 and 1 start
  // at columns 0, 1 and 4. Only this row is looked at, so a rowspan from a row above does not
  // shift the columns; RepeatColumnBlock inserts fillers for that.
  int col, span;
};

// A cell ends at the first closing td after its start, so cells nested within a cell are not told
// apart. The list ends at a cell that is never closed, and a row without cells gives an empty
// list.
std::vector<CellPos> ParseCells(const std::string& row) {
  std::vector<CellPos> cells;
  std::size_t from = 0;
  int col = 0;
  for (;;) {
    std::size_t p = row.find("<td", from);
    if (p == npos) break;
    std::size_t q = row.find("</td", p);
    if (q == npos) break;
    std::size_t gt = row.find('>', q);
    std::size_t end = gt == npos ? row.size() : gt + 1;
    int span = GetColSpan(row.substr(p, end - p));
    // A missing or zero span must still take one column, or two cells would share the same
    // position.
    if (span < 1) span = 1;
    cells.push_back({p, end, col, span});
    col += span;
    from = q + 4;
  }
  return cells;
}

// Bytes from 0xC0 up are the Russian letters of Windows-1251; 0xA8 and 0xB8 are the capital and
// small io, which lie outside that range.
bool IsIdentChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0xC0 ||
         u == 0xA8 || u == 0xB8;
}

// Appends suffix after every whole-word occurrence of name in expr (letter case ignored).
std::string SuffixWord(const std::string& expr, const std::string& name, const std::string& suffix) {
  // An empty name would be found at the same place again and again, and the loop would not end.
  if (name.empty()) return expr;
  // Positions found in the lowered copy are used to cut the original, so lowering must keep the
  // length, as it does in a single-byte code page.
  std::string low = AnsiLowerCase(expr);
  std::string lname = AnsiLowerCase(name);
  std::string out;
  std::size_t from = 0;
  for (std::size_t p = low.find(lname); p != npos; p = low.find(lname, p + lname.size())) {
    bool before = p > 0 && IsIdentChar(low[p - 1]);
    bool after = p + lname.size() < low.size() && IsIdentChar(low[p + lname.size()]);
    // Part of a longer word is passed over without moving "from", so it is copied with the next
    // piece. With name "sum" and suffix "__1_0_", "sum+summa" becomes "sum__1_0_+summa".
    if (before || after) continue;
    out.append(expr, from, p + lname.size() - from);
    out += suffix;
    from = p + lname.size();
  }
  out.append(expr, from, npos);
  return out;
}

}  // namespace

THTML_Jet::THTML_Jet(const std::string& FileName, const std::string& OutFile, bool RepeatColsArg, int ColCountArg)
    : THTML_Jet(GlobalJetSettings(), FileName, OutFile, RepeatColsArg, ColCountArg) {}

// The output file name is accepted but not used here. The logger is the one current when the
// object is made, so a later change of the current logger does not reach it.
THTML_Jet::THTML_Jet(const TJetSettings& RequestSettings, const std::string& FileName, const std::string& /*OutFile*/,
                     bool RepeatColsArg, int ColCountArg)
    : Settings(RequestSettings), Logger(CurrentJetLogger()) {
  std::string native = MapPath(FileName);
  if (PathNameTooLong(native)) throw Exception("Слишком длинное имя шаблона отчета: "_cp + FileName.substr(0, 60) + "...");
  if (!IsRegularFile(native)) throw Exception("Файл шаблона не найден: "_cp + FileName);
  if (Settings.AltDataMode) {
    // Both parts are taken from the requested file before the loop, so the second prefix is tried
    // on the plain name and not on a twin already chosen.
    std::string dir = DirOf(native), base = BaseOf(native);
    // The Cyrillic twin first, then the Latin one, so that the Latin one wins.
    for (const std::string& prefix : {"а_"_cp, std::string("a_")}) {
      std::string twin = ResolveCaseInsensitive(dir + "/" + Cp1251ToUtf8(prefix) + base);
      if (IsRegularFile(twin)) {
        native = twin;
        std::size_t cut = std::max(FileName.rfind('\\'), FileName.rfind('/'));
        std::string folder = cut == npos ? std::string() : FileName.substr(0, cut + 1);
        std::string rest = cut == npos ? FileName : FileName.substr(cut + 1);
        TemplateFileName = folder + prefix + rest;
      }
    }
  }
  if (TemplateFileName.empty()) TemplateFileName = FileName;
  // A template named inside the template folders is read only from there:
  // a link planted in them must not bring another file into a report.
  if (LinksLeaveFolder(native, RootPath("FORMS")))
    throw Exception("Шаблон отчета вне папки шаблонов: "_cp + TemplateFileName);
  // Set only after the link check has passed; LoadTemplate, ResolveSideFile and
  // InsideTemplateFolders all work from this path.
  TemplatePath = native;
  // A negative count means that column repetition was not asked for: both members keep their
  // defaults and RepeatColsArg is ignored as well.
  if (ColCountArg >= 0) {
    ColCount = ColCountArg;
    RepeatCols = RepeatColsArg;
  }
}

THTML_Jet::~THTML_Jet() = default;

// Without a logger the warning is dropped, so callers need not check for one.
void THTML_Jet::Warn(const std::string& text) const {
  if (Logger) Logger(kJetLogWarning, text);
}

// On failure "text" is left as it was and "error" holds a message in Windows-1251, ready to be put
// into the page. An empty file succeeds and gives empty text.
bool THTML_Jet::ReadTextFile(const std::string& nativePath, std::string& text, std::string& error) const {
  // A template of the install root is read from the held root, each folder
  // and the file judged (never through a link, never another account's).
  std::string raw;
  TInputFileError read;
  if (!ReadRegularFile(nativePath, kMaxTemplateFile, raw, read)) {
    // The size limit is recognised by the wording of the reader's message, so this prefix must
    // stay in step with that wording; otherwise the message is shown untranslated.
    if (read.Errno == 0 && read.Why.rfind("it is larger than ", 0) == 0)
      error = "файл слишком велик"_cp;
    else
      error = read.Errno != 0 ? std::string(std::strerror(read.Errno)) : Utf8ToCp1251(read.Why);
    return false;
  }
  // A zero byte marks a file that is not in a single-byte text encoding, for example a binary file
  // or Latin text saved as UTF-16.
  if (raw.find('\0') != npos) {
    error = "файл не является текстом"_cp;
    return false;
  }
  // Read as lines and join again with CR LF after every line.
  text.clear();
  // The extra sixteenth leaves room for the CRs added to a file with bare LF ends; it is an
  // estimate and the string can still grow.
  text.reserve(raw.size() + raw.size() / 16);
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t e = raw.find_first_of("\r\n", i);
    // A last line without an end gets one too, so non-empty text finishes with CR LF.
    if (e == npos) {
      text.append(raw, i, npos);
      text += "\r\n";
      break;
    }
    text.append(raw, i, e - i);
    text += "\r\n";
    // CR LF counts as one end, a lone CR or a lone LF also as one. Without the pair test each
    // Windows line would be followed by an empty one.
    i = (raw[e] == '\r' && e + 1 < raw.size() && raw[e + 1] == '\n') ? e + 2 : e + 1;
  }
  return true;
}

// Compares resolved paths, so neither ".." nor a link can make an outside file look like an inside
// one. A path that cannot be resolved counts as outside.
bool THTML_Jet::InsideTemplateFolders(const std::string& nativePath) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path file = fs::weakly_canonical(fs::path(nativePath), ec);
  if (ec) return false;
  auto under = [&](const std::string& folder) {
    std::error_code e2;
    fs::path dir = fs::weakly_canonical(fs::path(folder), e2);
    if (e2) return false;
    std::string d = dir.string(), f = file.string();
    // The slash keeps a neighbour with a longer name out: "/forms2/x" must not pass as lying under
    // "/forms".
    if (!d.empty() && d.back() != '/') d += '/';
    // The path must be longer than the folder's, so the folder itself is not accepted.
    return f.size() > d.size() && f.compare(0, d.size(), d) == 0;
  };
  return under(DirOf(TemplatePath)) || under(RootPath("FORMS"));
}

std::string THTML_Jet::ResolveSideFile(const std::string& name) const {
  // An absolute name is mapped as a Windows path; any other name is taken
  // relative to the template's folder.
  bool absolute = (name.size() >= 2 && name[1] == ':') || (!name.empty() && (name[0] == '\\' || name[0] == '/'));
  // Absolute means a drive letter with a colon or a leading slash of either kind. The result may
  // lie anywhere, so ExpandIncludes tests it with InsideTemplateFolders before reading.
  if (absolute) return MapPath(name);
  // The slashes are turned after the conversion, which cannot harm a letter: no byte of a
  // multi-byte UTF-8 character equals a backslash.
  std::string rel = Cp1251ToUtf8(name);
  for (char& c : rel)
    if (c == '\\') c = '/';
  return ResolveCaseInsensitive(DirOf(TemplatePath) + "/" + rel);
}

void THTML_Jet::Init() {
  jet::Wrapped("THTML_Jet.Init", [&] { DoInit(); });
}

// Runs the preparation steps in a fixed order, each rewriting WorkText for the next. The state is
// cleared first so that a second Init does not add to the results of an earlier one. Most template
// faults found before the groups are cut replace WorkText with a message, while a broken table
// structure raises EHTMLError.
void THTML_Jet::DoInit() {
  // 1. Fresh state.
  Params.Clear();
  // Created before the sections are cut, because CutSections asks it for the number of rows in the
  // repeat part.
  RowCounter = std::make_unique<THTML_Process>();
  HasOuterGroup = HasInnerGroup = false;
  BlockWidth = BlockStart = 0;
  GroupTableRows = 0;
  BodyText.clear();
  InnerGroups.clear();
  InnerGroupsBytes = 0;
  OuterGroupCount = 0;
  GroupText.clear();
  GroupBytes = 0;
  GroupRows.clear();
  InnerGroupRows.clear();
  BodyRows.clear();
  DocumentText.clear();
  DocumentDone = false;
  HasExpressions = false;
  LineCount = 0;
  Totals.clear();
  TotalFormats.clear();
  ScriptEngine.reset();
  ScriptValueList.Clear();
  ScriptAliasList.Clear();
  ScriptResetList.clear();
  TheadTag.clear();
  TbodyTag.clear();
  TfootText.clear();
  HeadText.clear();
  TailText.clear();
  TableTag.clear();
  TableCloseText.clear();
  OuterHeader.clear(); OuterHeaderPristine.clear();
  OuterFooter.clear(); OuterFooterPristine.clear();
  InnerHeader.clear(); InnerHeaderPristine.clear();
  InnerFooter.clear(); InnerFooterPristine.clear();
  TableHeaderRows.clear();
  RowsBeforeGroup = 0;
  RowsPerRepeat = 0;

  LoadTemplate();                 // 2
  RemoveTagsInDirectives(WorkText);  // 3
  Normalise(WorkText, HasExpressions);  // 4
  // 5. Number the unnamed expressions.
  {
    int n = 0;
    std::size_t from = 0;
    for (std::size_t p = WorkText.find(";#(=", from); p != npos; p = WorkText.find(";#(=", from)) {
      // The match starts at the semicolon that ends the opening entity, so the name goes in two
      // characters later, right behind the hash sign. The first unnamed expression becomes
      // tempvar_1, the next tempvar_2, and the search goes on behind the inserted name.
      std::string name = "tempvar_" + std::to_string(++n);
      WorkText.insert(p + 2, name);
      from = p + 2 + name.size();
      HasExpressions = true;
    }
  }
  ExpandIncludes();      // 6
  // Must come before the table header step, which reads the repeattableheader parameter.
  ReadParamReps();       // 7
  ApplySubstitutions();  // 8
  ApplyGlobalVars();     // 9
  // Subtables go before the steps below, which take the first table they find for the main one.
  RemoveSubtables();     // 10
  MaskHeadingTables();   // 11
  PrepareTableHeader();  // 12
  HeadText = CutGroups();  // 13
  // Done before the sections are cut, since RepeatColumnBlock asks ScriptValueList which names
  // belong to the script. Both handlers rethrow as a plain Exception with the step's name in
  // front.
  try {                    // 14
    InitScriptControl();
  } catch (const EJetScriptError& e) {
    throw Exception("InitScriptControl -> " + e.Message());
  } catch (const Exception& e) {
    throw Exception("InitScriptControl -> " + e.Message());
  }
  if (WorkText.find("<table") != npos) {  // 15
    CutSections();
  } else {
    // The reset at the top does not touch these six, so without a table they would keep the rows
    // of an earlier Init.
    RepeatRows.clear(); RepeatRowsPristine.clear();
    ItogRows.clear(); ItogRowsPristine.clear();
    AllItogRows.clear(); AllItogRowsPristine.clear();
  }
  // Copied only now because CutSections may have widened the header rows with the repeated
  // columns.
  TableHeaderRowsPristine = TableHeaderRows;  // 16
  ParseSections();                            // 17
}

// Does not raise for a missing or unreadable template: the message becomes the text of the page
// and runs through the later steps like a template. LoadedText then stays empty, while after a
// good load it keeps the text as read and WorkText is the copy that changes.
void THTML_Jet::LoadTemplate() {
  LoadedText.clear();
  WorkText.clear();
  // This name asks for no template at all, so both texts stay empty and no message is written.
  if (TemplateFileName == "TempNotUse") return;
  if (TemplateFileName.empty()) {
    WorkText = "Имя файла шаблона не задано"_cp;
    return;
  }
  std::string error;
  if (!IsRegularFile(TemplatePath)) {
    error = "Файл не найден!"_cp;
  } else if (ReadTextFile(TemplatePath, LoadedText, error)) {
    WorkText = LoadedText;
    return;
  }
  LoadedText.clear();
  WorkText = "Ошибка при открытии файла шаблона отчета \""_cp + TemplateFileName + "\": " + error;
}

// Searches from the start after each replacement, so an include inside included text is expanded
// too. A file that includes itself would therefore never finish without the count.
void THTML_Jet::ExpandIncludes() {
  static const std::string kInclude = "&lt;#include";
  int count = 0;
  for (;;) {
    std::size_t p = WorkText.find(kInclude);
    if (p == npos) return;
    if (++count > kMaxIncludes) {
      std::string loopFile = MapPath("C:\\KORU\\Forms\\"_cp + "Зацикливание Include.html"_cp);
      // The text is kept for whoever mends the template, only inside an
      // existing root and only over nothing or a plain file (never through
      // a link planted under that name).
      try {
        // Saving is a side help: when the root is missing or the write fails, the exception is
        // swallowed and the page still gets the loop message.
        RequireKoruRoot();
        std::error_code ec;
        std::filesystem::create_directories(DirOf(loopFile), ec);
        WriteOutputFile(loopFile, WorkText);
      } catch (const Exception&) {
      }
      WorkText = "Произошло зацикливание в связи с некорректным использованием директивы &lt;include&gt;! "_cp +
                 "Полученный шаблон сохранен в файле C:\\KORU\\Forms\\Зацикливание Include.html"_cp;
      return;
    }
    std::size_t e = WorkText.find(jet::kTagClose, p + kInclude.size());
    if (e == npos) {
      WorkText = "Не обнаружен завершающий тэг директивы &lt;include&gt;!"_cp;
      return;
    }
    // What stands between the directive's name and its end, trimmed, is the file name.
    std::string name = JetTrim(WorkText.substr(p + kInclude.size(), e - p - kInclude.size()));
    // Stays empty for an empty name, a file outside the template folders, a missing file or a
    // failed read. The directive is then simply removed and the report goes on.
    std::string content;
    if (!name.empty()) {
      std::string native = ResolveSideFile(name);
      if (!InsideTemplateFolders(native)) {
        Warn("THTML_Jet.Init: include outside the template folders skipped: "_cp + name);
      } else if (IsRegularFile(native)) {
        std::string error;
        if (ReadTextFile(native, content, error)) RemoveTagsInDirectives(content);
        else content.clear();
      }
    }
    // The replaced length takes in the four characters of the end mark. The directive must go in
    // every case, or the next search would find it again.
    WorkText.replace(p, e + 4 - p, content);
  }
}

// Collects the parameters into Params and cuts their directives out of the text in one pass.
// "RepeatTableHeader = 1" is stored as key repeattableheader with value 1, the form in which
// PrepareTableHeader looks it up.
void THTML_Jet::ReadParamReps() {
  static const std::string kParam = "&lt;#paramrep";
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = WorkText.find(kParam, from);
    if (p == npos) break;
    std::size_t e = WorkText.find(jet::kTagClose, p + kParam.size());
    if (e == npos) {
      WorkText = "Не обнаружен завершающий тэг директивы &lt;paramrep&gt;!"_cp;
      return;
    }
    // Editors write blanks as entities; they are turned into real blanks so that trimming can take
    // them off the key and the value.
    std::string content = jet::ReplaceAll(WorkText.substr(p + kParam.size(), e - p - kParam.size()), "&nbsp;", " ");
    std::size_t eq = content.find('=');
    if (eq != npos) {
      std::string key = JetTrim(content.substr(0, eq));
      std::string value = JetTrim(content.substr(eq + 1));
      if (!key.empty()) Params.SetValues(AnsiLowerCase(key), value);
    } else {
      std::string word = AnsiLowerCase(JetTrim(content));
      // A word without an equals sign is added as it is, once, however often the template repeats
      // it.
      if (!word.empty() && Params.IndexOf(word) < 0) Params.Add(word);
    }
    out.append(WorkText, from, p - from);
    from = e + 4;
  }
  // Zero means that no directive was cut, since a cut moves "from" past its end; the text then
  // stays as it is.
  if (from == 0) return;
  out.append(WorkText, from, npos);
  WorkText.swap(out);
}

// Replaces each key throughout the text without regard to letter case. The text put in is not
// searched again for the same key, so a replacement may contain its own key, but a later key is
// looked for in it.
void THTML_Jet::ApplySubstitutions() {
  for (const auto& [key, text] : SnapshotSubstitutions()) {
    std::string ukey = AnsiUpperCase(key);
    if (ukey.empty()) continue;
    // Made anew for each key because the previous one may have changed the text. Its positions are
    // used in WorkText, so both must have the same length.
    std::string upper = AnsiUpperCase(WorkText);
    std::string out;
    std::size_t from = 0;
    for (std::size_t p = upper.find(ukey); p != npos; p = upper.find(ukey, p + ukey.size())) {
      // A key standing right behind the opening of a directive is part of the directive's name and
      // stays. It is copied with the next piece because "from" does not move.
      if (p >= 2 && WorkText[p - 2] == ';' && WorkText[p - 1] == '#') continue;
      out.append(WorkText, from, p - from);
      out += text;
      from = p + ukey.size();
    }
    if (from == 0) continue;
    out.append(WorkText, from, npos);
    WorkText.swap(out);
  }
}

void THTML_Jet::ApplyGlobalVars() {
  // A global value (the host's currency name) is a value, not template
  // text: its tags become a constant's mark, which no later step reads and
  // the finished sections write out as the value.
  GlobalValues.clear();
  // The mark carries the index its value will get, so a value is stored only if its name was found
  // in the text. When the first name is unused and the second is used, the second gets mark 0 and
  // is stored at index 0.
  for (const auto& [name, value] : SnapshotGlobalVars())
    if (jet::FillPlain(WorkText, AnsiLowerCase(name), jet::ConstantMark(GlobalValues.size())))
      GlobalValues.push_back(value);
}

// Removes each subtable directive together with the next table after it. With no complete table
// behind it only the directive goes. The table is cut at the first closing tag, so it must not
// contain another table.
void THTML_Jet::RemoveSubtables() {
  static const std::string kSub = "&lt;#subtable";
  for (;;) {
    std::size_t p = WorkText.find(kSub);
    if (p == npos) return;
    std::size_t e = WorkText.find(jet::kTagClose, p + kSub.size());
    if (e == npos) {
      WorkText = "Не обнаружен завершающий тэг директивы &lt;subtable&gt;!"_cp;
      return;
    }
    // Erased before the table is looked for, so each pass has one directive fewer and the loop
    // ends even when a search below fails.
    WorkText.erase(p, e + 4 - p);
    std::size_t t = WorkText.find("<table", p);
    if (t == npos) continue;
    std::size_t te = WorkText.find("</table", t);
    if (te == npos) continue;
    std::size_t gt = WorkText.find('>', te);
    if (gt == npos) continue;
    WorkText.erase(t, gt + 1 - t);
  }
}

// Renames the table, row and cell tags in front of the first group marker, so that the searches
// for the first table meet the main table and not a heading laid out as one. Without a group
// marker, or without a closed table before it, nothing changes.
void THTML_Jet::MaskHeadingTables() {
  std::size_t g = WorkText.find("&lt;#group");
  if (g == npos) return;
  std::size_t last = WorkText.rfind("</table>", g);
  if (last == npos || last + 8 > g) return;
  std::string head = WorkText.substr(0, last + 8);
  static const std::pair<std::string_view, std::string_view> kMask[] = {
      {"<table", "<_table"}, {"</table", "<_/table"}, {"<td", "<_td"}, {"</td", "<_/td"}, {"<tr", "<_tr"}, {"</tr", "<_/tr"}};
  std::string out;
  out.reserve(head.size() + 256);
  for (std::size_t i = 0; i < head.size(); ++i) {
    bool done = false;
    if (head[i] == '<') {
      for (const auto& [from, to] : kMask) {
        if (head.compare(i, from.size(), from) == 0) {
          out += to;
          // One less than the tag's length, because the loop adds the last step itself.
          i += from.size() - 1;
          done = true;
          break;
        }
      }
    }
    if (!done) out += head[i];
  }
  WorkText.replace(0, last + 8, out);
}

void THTML_Jet::PrepareTableHeader() {
  std::size_t T = WorkText.find("<table");
  if (T == npos) return;
  std::size_t E = WorkText.find("</table", T);
  if (E == npos) return;
  std::string rth = Params.Values("repeattableheader");
  // The template's own parameter wins when it is 1 or 0; an absent or different value leaves the
  // choice to the settings.
  bool repeatHeader = rth == "1" ? true : rth == "0" ? false : Settings.RepeatTableHeaderDefault;
  std::size_t openEnd = WorkText.find('>', T);
  // S and F bound the head rows, F being the first position after them. They stay unset when no
  // way below finds a head, and then no row is marked.
  std::size_t S = npos, F = npos;
  std::size_t th = WorkText.find("<thead", T);
  bool fullThead = false;
  if (th != npos) {
    std::size_t gt = WorkText.find('>', th);
    // The opening tag is kept with its attributes even if the closing tag is missing; in that case
    // the head rows are looked for in the other ways.
    TheadTag = WorkText.substr(th, gt == npos ? npos : gt + 1 - th);
    std::size_t the = WorkText.find("</thead>", th);
    if (the != npos) {
      S = th;
      F = the + 8;
      fullThead = true;
    }
  }
  if (!fullThead && openEnd != npos) {
    // With a tfoot inside the table, the rows between the table's opening tag and the tfoot are
    // the head.
    std::size_t tf = WorkText.find("<tfoot", T);
    if (tf != npos && tf < E) {
      S = openEnd + 1;
      F = tf;
    } else if (repeatHeader) {
      std::size_t g = WorkText.find("&lt;#group", T);
      // The first group marker within the table decides, otherwise the first repeat marker. The
      // head ends where the marker's own row begins, so a marker in the third row gives a head of
      // two rows.
      if (g == npos || g >= E) g = WorkText.find("&lt;#repeat", T);
      if (g != npos && g > T && g < E) {
        std::size_t tr = WorkText.rfind("<tr", g);
        // The row must start behind the table's opening tag; otherwise the marker does not stand
        // in a row of this table.
        if (tr != npos && tr > openEnd) {
          S = openEnd + 1;
          F = tr;
        }
      }
    }
  }
  // Searched from the start of the head when one was found.
  std::size_t tb = WorkText.find("<tbody", S == npos ? T : std::max(T, S));
  if (tb != npos) {
    std::size_t gt = WorkText.find('>', tb);
    TbodyTag = WorkText.substr(tb, gt == npos ? npos : gt + 1 - tb);
  }
  // The head rows are marked where they start, in the template text only:
  // each section keeps its marked rows' places when it is parsed, and the
  // finished page gets its thead from those places (a blank stands where
  // the mark was).
  if (S != npos && F != npos && F > S) {
    std::string region = WorkText.substr(S, F - S);
    std::string low = AnsiLowerCase(region);
    std::string out;
    for (std::size_t i = 0; i < region.size(); ++i) {
      if (low.compare(i, 4, "<tr ") == 0) {
        out += region.substr(i, 3);
        out += jet::kHeadRowMark;
        out += ' ';
        i += 3;
      } else if (low.compare(i, 4, "<tr>") == 0) {
        out += region.substr(i, 3);
        out += jet::kHeadRowMark;
        // The blank is added so that the mark is followed by one here too, as in a row tag with
        // attributes.
        out += " >";
        i += 3;
      } else {
        out += region[i];
      }
    }
    WorkText.replace(S, F - S, out);
  }
  // Looked up again because the marks and the cut text change the positions taken at the top.
  std::size_t T2 = WorkText.find("<table");
  std::size_t tf = WorkText.find("<tfoot", T2);
  if (tf != npos) {
    std::size_t tfe = WorkText.find("</tfoot>", tf);
    if (tfe != npos) {
      // The tfoot is kept apart and cut out, so that its rows are not counted among the rows that
      // CutSections splits.
      TfootText = WorkText.substr(tf, tfe + 8 - tf);
      WorkText.erase(tf, tfe + 8 - tf);
    }
  }
}

// Finds the group markers, removes them and keeps the header of each group; the result is the text
// that precedes the report's body. A marker before the main table opens the outer group, one
// behind the table's start the inner group. Without an end marker nothing is cut and the whole
// text is returned.
std::string THTML_Jet::CutGroups() {
  if (WorkText.find("&lt;#endgroup") == npos) return WorkText;
  std::size_t T = WorkText.find("<table");
  if (T == npos) throw EHTMLError("В шаблоне не найден тег TABLE основной таблицы"_cp);
  std::string beforeTable = WorkText.substr(0, T);
  std::string beforeOuter, afterOuter, after;
  // The plain marker has 14 characters. One with more content reaches to its end mark, and one
  // without an end counts as the 10 characters of its opening.
  auto markerLength = [&](std::size_t p) -> std::size_t {
    if (WorkText.compare(p, 14, "&lt;#group&gt;") == 0) return 14;
    std::size_t e = WorkText.find(jet::kTagClose, p + 10);
    return e == npos ? 10 : e + 4 - p;
  };
  std::size_t from = 0;
  for (;;) {
    std::size_t p = WorkText.find("&lt;#group", from);
    if (p == npos) break;
    std::size_t len = markerLength(p);
    if (p < T) {
      HasOuterGroup = true;
      beforeOuter = WorkText.substr(0, p);
      afterOuter = WorkText.substr(p + len);
      WorkText.replace(p, len, "&nbsp;");
      // The replacement changes the length, so the table's start is found again. If there is none,
      // the end of the text stands for it.
      T = WorkText.find("<table");
      if (T == npos) T = WorkText.size();
      from = p + 6;
    } else {
      HasInnerGroup = true;
      RowsBeforeGroup = 0;
      // Counts the row tags before the marker, the marker's own row included. That is why
      // CutSections takes one row fewer for the table header.
      for (std::size_t q = WorkText.find("<tr"); q != npos && q < p; q = WorkText.find("<tr", q + 3)) ++RowsBeforeGroup;
      std::string before = WorkText.substr(0, p);
      after = WorkText.substr(p + len);
      // The marker's row goes, but never more: a group row that is the
      // table's first row must not take the table's opening tag with it.
      std::size_t rowStart = before.rfind("<tr");
      // Takes off the opening tags left at the end, last one first, until a closing tag or the
      // start of the marker's row is reached. A text ending with a closed row, a row tag and a
      // cell tag keeps the closed row and loses the other two.
      for (;;) {
        std::size_t lt = before.rfind('<');
        if (lt == npos || before.compare(lt, 2, "</") == 0 || (rowStart != npos && lt < rowStart)) break;
        before.erase(lt);
      }
      jet::RemoveLeadingClosingTags(after);
      WorkText = before + after;
      T = WorkText.find("<table");
      if (T == npos) T = WorkText.size();
      // Starting over is sound because the marker is gone and the table's start may have moved.
      from = 0;
    }
  }
  if (HasOuterGroup) {
    std::size_t t = afterOuter.find("<table");
    // The outer header is the text between the outer marker and the next table, or up to the end
    // when there is none.
    OuterHeader = afterOuter.substr(0, t);
    jet::RemoveLeadingClosingTags(OuterHeader);
    OuterHeaderPristine = OuterHeader;
  }
  if (HasInnerGroup) {
    std::size_t r = after.find("&lt;#repeat");
    InnerHeader = after.substr(0, r);
    jet::RemoveLeadingClosingTags(InnerHeader);
    // The header ends at the repeat marker, so the row and cell tags opened for that marker are
    // left dangling and must go.
    jet::RemoveTrailingOpeningTags(InnerHeader);
    InnerHeaderPristine = InnerHeader;
  }
  std::size_t t = WorkText.find("<table");
  if (t != npos) {
    std::size_t gt = WorkText.find('>', t);
    TableTag = WorkText.substr(t, gt == npos ? npos : gt + 1 - t);
  }
  return HasOuterGroup ? beforeOuter : beforeTable;
}

// Splits the text behind the group headers into footers, tail, table header, total rows and repeat
// rows. End markers come first, since each is replaced by a blank that the row splitting below can
// pass over. The pristine copies are made at the end, after the columns have been repeated.
void THTML_Jet::CutSections() {
  // End groups.
  bool firstInnerEnd = true;
  for (;;) {
    std::size_t p = WorkText.find("&lt;#endgroup");
    if (p == npos) break;
    if (!HasOuterGroup && !HasInnerGroup)
      throw EHTMLError("Ошибка в структуре файла - шаблона, найдена непарная завершаемая секция группы"_cp);
    // The plain end marker has 17 characters; without an end mark only its 13-character opening is
    // replaced.
    std::size_t len = 17;
    if (WorkText.compare(p, 17, "&lt;#endgroup&gt;") != 0) {
      std::size_t e = WorkText.find(jet::kTagClose, p + 13);
      len = e == npos ? 13 : e + 4 - p;
    }
    std::string before = WorkText.substr(0, p);
    std::string after = WorkText.substr(p + len);
    WorkText.replace(p, len, "&nbsp;");
    // The end marker belongs to the outer group when the main table is already closed before it,
    // or when there is no inner group. The footer is what lies between the table's end and the
    // marker.
    if (HasOuterGroup && (before.find("</table") != npos || !HasInnerGroup)) {
      std::size_t c = before.find("</table>");
      OuterFooter = c == npos ? std::string() : before.substr(c + 8);
      jet::RemoveTrailingOpeningTags(OuterFooter);
      OuterFooterPristine = OuterFooter;
    }
    if (HasInnerGroup && firstInnerEnd) {
      // The inner group is closed by the first end marker met; later ones must not overwrite its
      // footer.
      firstInnerEnd = false;
      // The footer begins after the end of the totals, or after the end of the repeat part when
      // the template has no totals. With neither it is empty.
      std::size_t m = before.find("#enditog");
      std::size_t gt = m == npos ? npos : before.find(jet::kTagClose, m);
      if (gt == npos) {
        m = before.find("#endrepeat");
        gt = m == npos ? npos : before.find(jet::kTagClose, m);
      }
      InnerFooter = gt == npos ? std::string() : before.substr(gt + 4);
      jet::RemoveLeadingClosingTags(InnerFooter);
      jet::RemoveTrailingOpeningTags(InnerFooter);
      InnerFooterPristine = InnerFooter;
    }
    std::size_t T = WorkText.find("<table");
    std::size_t E = T == npos ? npos : WorkText.find("</table", T);
    if (E != npos) {
      std::size_t lastTr = WorkText.rfind("</tr>", E);
      std::size_t gt = WorkText.find('>', E);
      // Everything from the last row's end through the table's closing tag, so that a closing
      // tbody between them is kept.
      if (lastTr != npos && lastTr > T && gt != npos) TableCloseText = WorkText.substr(lastTr + 5, gt + 1 - lastTr - 5);
    }
    if (HasInnerGroup && !HasOuterGroup) {
      // With an inner group alone the marker stands inside the table, so the tail starts behind
      // the table's end. Otherwise it starts right at the marker.
      std::size_t c = after.find("</table>");
      TailText = c == npos ? after : after.substr(c + 8);
    } else {
      TailText = after;
    }
  }

  // The rows of the main table.
  std::size_t T = WorkText.find("<table");
  std::size_t E = WorkText.find("</table", T);
  std::size_t firstTr = WorkText.find("<tr", T);
  std::size_t lastTr = WorkText.rfind("</tr>", E == npos ? npos : E);
  // Stops here when the table has no complete row, because the cut below relies on the first row
  // starting before the last one ends.
  if (firstTr == npos || lastTr == npos || lastTr < firstTr || lastTr < T)
    throw EHTMLError("Непарные теги [TR] в табице"_cp);
  std::string region = WorkText.substr(firstTr, lastTr + 6 - firstTr);
  std::vector<std::string> rows = SplitRows(region);

  // Table header rows.
  if (HasOuterGroup && !HasInnerGroup) {
    // With an outer group alone no inner marker has counted the rows, so the header runs up to the
    // first row with a repeat marker.
    std::size_t n = 0;
    while (n < rows.size() && rows[n].find("#repeat") == npos) ++n;
    TableHeaderRows = JoinRows(rows, 0, n);
  } else {
    // RowsBeforeGroup includes the marker's row: with the marker in the third row it is 3 and rows
    // 0 and 1 form the header. With 0 or 1 the header is empty.
    TableHeaderRows = RowsBeforeGroup > 1 ? JoinRows(rows, 0, static_cast<std::size_t>(RowsBeforeGroup - 1)) : "";
  }

  // Total and all-total rows.
  auto delimit = [&](auto isStart, auto isEnd) -> std::string {
    // Returns the rows strictly between a start row and the next end row, without the two marker
    // rows. When there are several such parts the last one wins, and with none the result is
    // empty. A start without an end, or with the end in the very next row, raises EHTMLError.
    long startRow = -1, endRow = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!isStart(rows[i])) continue;
      std::size_t j = i + 1;
      while (j < rows.size() && !isEnd(rows[j])) ++j;
      if (j >= rows.size()) throw EHTMLError("Не найдена завершающая строка итогов при найденной начальной"_cp);
      startRow = static_cast<long>(i);
      endRow = static_cast<long>(j);
    }
    if (startRow < 0) return {};
    if (endRow == startRow + 1) throw EHTMLError("Содержимое части итогов пустое"_cp);
    return JoinRows(rows, static_cast<std::size_t>(startRow + 1), static_cast<std::size_t>(endRow));
  };
  ItogRows = delimit([](const std::string& r) { return r.find("&lt;#itog&gt;") != npos; },
                     [](const std::string& r) { return r.find("&lt;#enditog&gt;") != npos; });
  // The hash sign belongs to the search, so a row with "#endallitog" is not taken for a start.
  AllItogRows = delimit([](const std::string& r) { return r.find("#allitog") != npos; },
                        [](const std::string& r) { return r.find("#endallitog") != npos; });

  // Repeat rows: after the last "#repeat" row up to the first "#endre" row.
  long lastRepeat = -1;
  // Only the first cell of a row is looked at, so a marker elsewhere in the row does not count. If
  // no end row follows, the repeat part runs to the table's last row.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (GetCell(rows[i], 0).find("#repeat") != npos) lastRepeat = static_cast<long>(i);
  std::vector<std::string> repeat;
  if (lastRepeat >= 0) {
    for (std::size_t i = static_cast<std::size_t>(lastRepeat) + 1; i < rows.size(); ++i) {
      if (GetCell(rows[i], 0).find("#endre") != npos) break;
      repeat.push_back(rows[i]);
    }
  }
  RepeatRows = JoinRows(repeat, 0, repeat.size());
  RowsPerRepeat = RowCounter->GetRowCount(RepeatRows);
  // Must precede the pristine copies below, which have to hold the widened rows.
  if (RepeatCols) RepeatColumnBlock();
  RepeatRowsPristine = RepeatRows;
  ItogRowsPristine = ItogRows;
  AllItogRowsPristine = AllItogRows;
}

// Widens the report to ColCount + 1 copies of its last column block. The block is measured on the
// last cell of the first header row, then copied in the header, and then copied in the repeat and
// total rows, where each copy gets numbered placeholders.
void THTML_Jet::RepeatColumnBlock() {
  std::vector<std::string> header = SplitRows(TableHeaderRows);
  if (header.empty()) throw EHTMLError("Шаблон не содержит ни одного ряда в таблице"_cp);
  {
    std::vector<CellPos> c0 = ParseCells(header[0]);
    if (c0.empty()) throw EHTMLError("Ряд не содержит ни одной ячейки"_cp);
    int span = GetColSpan(header[0].substr(c0.back().start, c0.back().end - c0.back().start));
    BlockWidth = span > 0 ? span : 1;
    // The number of cells before the block; it equals the block's column as long as those cells
    // span one column each. Three cells, the last with colspan 2, give start 2 and width 2, which
    // is columns 2 and 3.
    BlockStart = static_cast<int>(c0.size()) - 1;
  }
  static const std::string kFiller = "<td rs></td>\r\n";
  // Fillers below every cell with a rowspan, so that each row's last columns
  // can be found by position.
  for (std::size_t r = 0; r < header.size(); ++r) {
    std::vector<CellPos> cells = ParseCells(header[r]);
    if (cells.empty()) throw EHTMLError("Ряд не содержит ни одной ячейки"_cp);
    for (const CellPos& c : cells) {
      int rs = GetRowSpan(header[r].substr(c.start, c.end - c.start));
      for (int k = 1; k < rs && r + static_cast<std::size_t>(k) < header.size(); ++k) {
        std::string& below = header[r + static_cast<std::size_t>(k)];
        std::vector<CellPos> bc = ParseCells(below);
        // The filler goes before the first cell at or beyond the spanning cell's column, otherwise
        // behind the last cell, and in a row without cells before its closing tag.
        std::size_t at = npos;
        for (const CellPos& b : bc)
          if (b.col >= c.col) { at = b.start; break; }
        if (at == npos) at = bc.empty() ? below.rfind("</tr") : bc.back().end;
        if (at == npos) at = below.size();
        below.insert(at, kFiller);
      }
    }
  }
  for (std::size_t r = 0; r < header.size(); ++r) {
    std::string& row = header[r];
    std::size_t lastClose = row.rfind("</td");
    if (lastClose == npos) throw EHTMLError(" Не найден завершающий тег ячейки в строке "_cp + row);
    std::vector<CellPos> cells = ParseCells(row);
    if (cells.empty()) throw EHTMLError("Ряд не содержит ни одной ячейки"_cp);
    std::string block;
    if (r == 0) {
      // In the first row the block is the last cell by definition.
      block = row.substr(cells.back().start, cells.back().end - cells.back().start);
    } else {
      int width = cells.back().col + cells.back().span;
      // Lower rows split the block into several cells, so it is found from the right. In a row 4
      // columns wide with a block of 2, the first cell reaching past column 2 starts the copy.
      int firstCol = width - BlockWidth;
      std::size_t s = cells.back().start;
      for (const CellPos& c : cells)
        if (c.col + c.span > firstCol) { s = c.start; break; }
      block = row.substr(s, cells.back().end - s);
    }
    std::string copies;
    // The original stays and ColCount copies follow it, which matches the blocks 0 to ColCount
    // written in the data rows.
    for (int k = 0; k < ColCount; ++k) copies += block;
    row.insert(cells.back().end, copies);
  }
  for (std::string& row : header) {
    // The fillers have done their work, in the copies too. They are removed with the blanks and
    // line ends behind them, so that no empty cells reach the page.
    for (std::size_t p = row.find("<td rs></td>"); p != npos; p = row.find("<td rs></td>", p)) {
      std::size_t e = p + 12;
      while (e < row.size() && (row[e] == ' ' || row[e] == '\r' || row[e] == '\n' || row[e] == '\t')) ++e;
      row.erase(p, e - p);
    }
  }
  TableHeaderRows = JoinRows(header, 0, header.size());

  // Names of the repeat rows' placeholders, without the script variables.
  std::vector<std::string> names;
  for (std::size_t p = RepeatRows.find(jet::kTagOpen); p != npos; p = RepeatRows.find(jet::kTagOpen, p + 5)) {
    std::size_t e = RepeatRows.find(jet::kTagClose, p + 5);
    if (e == npos) break;
    std::string content = RepeatRows.substr(p + 5, e - p - 5);
    std::string name = content.substr(0, content.find('('));
    // Script variables are left out, so they keep one common name in each block.
    if (name.empty() || ScriptValueList.IndexOfName(name) >= 0) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(name);
  }
  auto numberBlock = [&](const std::string& text, int k) {
    // Ties a placeholder to its block: "price" in block 2 becomes "price__2_0_".
    std::string suffix = "__" + std::to_string(k) + "_0_";
    std::string out;
    std::size_t from = 0;
    for (std::size_t p = text.find(jet::kTagOpen); p != npos; p = text.find(jet::kTagOpen, p + 5)) {
      std::size_t e = text.find(jet::kTagClose, p + 5);
      if (e == npos) break;
      std::string content = text.substr(p + 5, e - p - 5);
      std::size_t paren = content.find('(');
      std::string replaced;
      // The first bracket must be the one that opens the expression. With price and qty listed,
      // "tempvar_1(=price*qty)" in block 1 becomes "tempvar_1__1_0_(=price__1_0_*qty__1_0_)".
      if (content.find("(=") != npos && paren == content.find("(=")) {
        std::string name = content.substr(0, paren);
        std::string expr = content.substr(paren + 2);
        // The closing bracket is taken off here and put back when the parts are joined.
        if (!expr.empty() && expr.back() == ')') expr.pop_back();
        for (char& c : expr)
          if (c == '\r' || c == '\n') c = ' ';
        for (const std::string& n : names) expr = SuffixWord(expr, n, suffix);
        replaced = name + suffix + "(=" + expr + ")";
      } else if (paren != npos) {
        // A placeholder with a bracketed argument is left as written and copied with the next
        // piece.
        continue;
      } else {
        bool listed = false;
        for (const std::string& n : names) listed = listed || n == content;
        if (!listed) continue;
        replaced = content + suffix;
      }
      out.append(text, from, p + 5 - from);
      out += replaced;
      from = e;
      // Makes up for the loop's step of five, so that the next search starts right behind the four
      // characters of the end mark.
      p = e - 5 + 4;
    }
    out.append(text, from, npos);
    return out;
  };
  auto repeatRowsOf = [&](const std::string& section) {
    std::vector<std::string> rows = SplitRows(section);
    for (std::string& row : rows) {
      std::vector<CellPos> cells = ParseCells(row);
      long first = -1, last = -1;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        // A cell counts if it overlaps the block at all. With a block of columns 2 and 3, a cell
        // at column 1 spanning two columns is included whole.
        bool covers = cells[i].col + cells[i].span > BlockStart && cells[i].col <= BlockStart + BlockWidth - 1;
        if (!covers) continue;
        if (first < 0) first = static_cast<long>(i);
        last = static_cast<long>(i);
      }
      // A row that does not reach the block stays as it is.
      if (first < 0) continue;
      std::size_t s = cells[static_cast<std::size_t>(first)].start;
      std::string block = row.substr(s, cells[static_cast<std::size_t>(last)].end - s);
      std::string out = row.substr(0, s);
      // Block 0 is the original position, so its placeholders are numbered as well. The block is
      // taken to end the row: what followed its last cell is not copied and just the closing row
      // tag is put back.
      for (int k = 0; k <= ColCount; ++k) out += numberBlock(block, k);
      out += "</tr>";
      row = out;
    }
    return JoinRows(rows, 0, rows.size());
  };
  RepeatRows = repeatRowsOf(RepeatRows);
  ItogRows = repeatRowsOf(ItogRows);
  AllItogRows = repeatRowsOf(AllItogRows);
  // A group header row inside the table widens with the block too, so that
  // every row of the table has as many columns as its head.
  if (HasInnerGroup && InnerHeader.find("<tr") != npos) {
    InnerHeader = repeatRowsOf(InnerHeader);
    // CutGroups made its copy before the widening, so the copy has to be renewed here.
    InnerHeaderPristine = InnerHeader;
  }
}

}  // namespace koru
