// Build step of the built-in templates. Checks one manifest against its folder
// of template files (UTF-8, LF) and writes the compiled-in list in
// Windows-1251:
//   PatternGen [--folder-rest] <manifest> <folder> <ext> <maxNameLen> <function> <out.cpp>
// or checks the variable catalogue against the HTML templates and writes the
// GetReportVars text:
//   PatternGen --catalogue <variables.tsv> <manifest> <folder> <out.cpp>
// The list is the manifest's names in its order; with --folder-rest (and for
// the catalogue) the folder's other files follow in the order of their names
// (bytes of UTF-8), so that a new template needs no manifest line; without
// it a file the manifest lacks is a fault. Any fault is printed and fails
// the build.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Cp1251.h"

namespace fs = std::filesystem;
using koru::AnsiUpperCase;
using koru::Cp1251ToUtf8;
using koru::IsValidUtf8;
using koru::Utf8ToCp1251;

namespace {

std::vector<std::string> faults;

// UTF-8 text to Windows-1251, recording a fault for what the code page lacks.
std::string ToCp(const std::string& utf8, const std::string& where) {
  if (!IsValidUtf8(utf8)) {
    faults.push_back(where + ": not UTF-8");
    return {};
  }
  std::string cp = Utf8ToCp1251(utf8);
  if (Cp1251ToUtf8(cp) != utf8) faults.push_back(where + ": character outside Windows-1251");
  return cp;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines of a stored template: LF separated, the last line ends with LF.
std::vector<std::string> SplitLines(const std::string& text, const std::string& where) {
  std::vector<std::string> lines;
  if (text.find('\r') != std::string::npos) faults.push_back(where + ": carriage return (store with LF)");
  if (!text.empty() && text.back() != '\n') faults.push_back(where + ": no line feed after the last line");
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

// A C++ literal of bytes: printable ASCII as is, the rest as octal escapes.
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::size_t from = 0;
  for (;;) {
    std::size_t t = line.find('\t', from);
    f.push_back(line.substr(from, t == std::string::npos ? std::string::npos : t - from));
    if (t == std::string::npos) return f;
    from = t + 1;
  }
}

// The names of a manifest, UTF-8, in its order.
bool ReadManifest(const fs::path& manifest, std::vector<std::string>& names) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    names.push_back(line);
  }
  return true;
}

// The manifest's names, then (folderRest) the names of the folder's other
// files with the extension, in the order of their names.
bool TemplateNames(const fs::path& manifest, const fs::path& folder, const std::string& ext, bool folderRest,
                   std::vector<std::string>& names) {
  if (!ReadManifest(manifest, names)) return false;
  if (!folderRest || !fs::is_directory(folder)) return true;
  const std::set<std::string> listed(names.begin(), names.end());
  std::vector<std::string> rest;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string f = e.path().filename().string();
    if (f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0) {
      const std::string n = f.substr(0, f.size() - ext.size());
      if (!listed.count(n)) rest.push_back(n);
    }
  }
  std::sort(rest.begin(), rest.end());
  names.insert(names.end(), rest.begin(), rest.end());
  return true;
}

// What a template's "&lt;#...&gt;" marker may name besides variables: the
// engine's own words, directives and expressions, and the global variables.
bool IsEngineMarker(const std::string& lowered) {
  static const std::set<std::string> words = {"group",      "endgroup", "repeat", "endrepeat", "itog", "enditog",
                                              "allitog",    "endallitog", "valuta"};
  if (words.count(lowered)) return true;
  // Numbered group tags (Group1, EndGroup2) are directives too.
  const std::size_t digits = lowered.find_last_not_of("0123456789");
  if (digits != std::string::npos && digits + 1 < lowered.size()) {
    const std::string word = lowered.substr(0, digits + 1);
    if (word == "group" || word == "endgroup") return true;
  }
  // "commentrep:" opens a note to the template's author, never filled; so
  // does "%" (a printed form's hint to whoever fills it in by hand).
  for (const char* prefix : {"include", "subtable", "paramrep", "commentrep:", "%", "(", "="})
    if (lowered.rfind(prefix, 0) == 0) return true;
  return false;
}

// The variable names (lower-cased Windows-1251) a template shows.
std::set<std::string> MarkersOf(const std::string& cpText) {
  std::set<std::string> names;
  const std::string open = "&lt;#", close = "&gt;";
  for (std::size_t p = cpText.find(open); p != std::string::npos; p = cpText.find(open, p + open.size())) {
    const std::size_t b = p + open.size(), e = cpText.find(close, b);
    if (e == std::string::npos) break;
    std::string content = koru::AnsiLowerCase(cpText.substr(b, e - b));
    if (IsEngineMarker(content)) continue;
    const std::size_t paren = content.find('(');
    if (paren != std::string::npos) content.erase(paren);
    names.insert(content);
  }
  return names;
}

// An ini text built in order: sections and keys as first written.
struct TIniText {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> Sections;
  void Write(const std::string& section, const std::string& key, const std::string& value) {
    for (auto& s : Sections)
      if (s.first == section) {
        for (auto& kv : s.second)
          if (kv.first == key) {
            kv.second = value;
            return;
          }
        s.second.emplace_back(key, value);
        return;
      }
    Sections.push_back({section, {{key, value}}});
  }
  std::string Text() const {
    std::string out;
    for (const auto& s : Sections) {
      out += "[" + s.first + "]\r\n";
      for (const auto& kv : s.second) out += kv.first + "=" + kv.second + "\r\n";
      out += "\r\n";
    }
    return out;
  }
};

struct TCatVar {
  std::string Name, Kind, Description;  // Windows-1251
};
struct TCatTemplate {
  std::string Title, File;  // Windows-1251
  std::string FileUtf8, BuiltIn;
  int Line = 0;
  std::vector<TCatVar> Vars;
  // Variables the template may show that the answer does not describe.
  std::vector<std::string> Shown;
};

int Catalogue(const fs::path& table, const fs::path& manifest, const fs::path& folder, const std::string& outFile) {
  const std::string tname = table.filename().string();
  std::vector<std::pair<std::string, std::string>> kinds;
  std::vector<TCatTemplate> templates;
  {
    std::ifstream in(table, std::ios::binary);
    if (!in) {
      std::cerr << table.string() << ": cannot read\n";
      return 1;
    }
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
      ++no;
      const std::string where = tname + ":" + std::to_string(no);
      if (!line.empty() && line.back() == '\r') faults.push_back(where + ": carriage return (store with LF)");
      if (line.empty() || line[0] == '#') continue;
      const std::vector<std::string> f = SplitTabs(ToCp(line, where));
      const std::string& tag = f[0];
      auto fields = [&](std::size_t n) {
        if (f.size() == n) return true;
        faults.push_back(where + ": " + tag + " takes " + std::to_string(n - 1) + " fields");
        return false;
      };
      if (tag == "kind") {
        if (fields(3)) kinds.emplace_back(f[1], f[2]);
      } else if (tag == "template") {
        if (!fields(4)) continue;
        TCatTemplate t;
        t.Title = f[1];
        t.File = f[2];
        t.FileUtf8 = Cp1251ToUtf8(f[2]);
        t.BuiltIn = f[3];
        t.Line = no;
        const bool common = templates.empty();
        if (common ? (t.BuiltIn != "-" || !t.File.empty()) : (t.BuiltIn != "yes" && t.BuiltIn != "later" && t.BuiltIn != "unlisted"))
          faults.push_back(where + (common ? ": the first template holds the common variables: no file, built-in \"-\""
                                           : ": built-in is \"yes\", \"unlisted\" or \"later\""));
        templates.push_back(std::move(t));
      } else if (tag == "shown") {
        if (templates.empty()) {
          faults.push_back(where + ": shown before the first template");
        } else if (fields(2)) {
          templates.back().Shown.push_back(f[1]);
        }
      } else if (tag == "var" || tag == "same") {
        if (templates.empty()) {
          faults.push_back(where + ": " + tag + " before the first template");
          continue;
        }
        if (tag == "var") {
          if (!fields(4)) continue;
          bool known = f[2].empty();
          for (const auto& k : kinds) known = known || k.first == f[2];
          if (!known) faults.push_back(where + ": unknown kind \"" + Cp1251ToUtf8(f[2]) + "\"");
          templates.back().Vars.push_back({f[1], f[2], f[3].empty() ? "Значение "_cp + f[1] : f[3]});
        } else if (fields(2)) {
          const TCatTemplate* from = nullptr;
          for (std::size_t i = 0; i + 1 < templates.size(); ++i)
            if (templates[i].File == f[1]) from = &templates[i];
          if (!from)
            faults.push_back(where + ": no earlier template \"" + Cp1251ToUtf8(f[1]) + "\"");
          else {
            templates.back().Vars.insert(templates.back().Vars.end(), from->Vars.begin(), from->Vars.end());
            templates.back().Shown.insert(templates.back().Shown.end(), from->Shown.begin(), from->Shown.end());
          }
        }
      } else {
        faults.push_back(where + ": unknown record \"" + Cp1251ToUtf8(tag) + "\"");
      }
    }
  }
  if (templates.empty()) faults.push_back(tname + ": no templates");

  // The built-in HTML templates and the catalogue must agree.
  std::vector<std::string> names;
  if (!TemplateNames(manifest, folder, ".html", true, names)) faults.push_back(manifest.string() + ": cannot read");
  const std::set<std::string> listed(names.begin(), names.end());
  std::set<std::string> inCatalogue;
  std::set<std::string> common;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const TCatTemplate& t = templates[i];
    if (i == 0) {
      for (const TCatVar& v : t.Vars) common.insert(koru::AnsiLowerCase(v.Name));
      continue;
    }
    const std::string where = tname + ":" + std::to_string(t.Line) + ": \"" + t.FileUtf8 + "\"";
    const std::string ext = ".html";
    const bool html = t.FileUtf8.size() > ext.size() && t.FileUtf8.compare(t.FileUtf8.size() - ext.size(), ext.size(), ext) == 0;
    const std::string name = html ? t.FileUtf8.substr(0, t.FileUtf8.size() - ext.size()) : t.FileUtf8;
    const bool exists = html && fs::is_regular_file(folder / t.FileUtf8);
    if (t.BuiltIn == "later") {
      if (exists || listed.count(name)) faults.push_back(where + ": built in, but marked \"later\"");
      continue;
    }
    if (!html) faults.push_back(where + ": a built-in template is an .html file");
    if (!exists) {
      faults.push_back(where + ": the entry has no template " + (folder.filename() / t.FileUtf8).string());
      continue;
    }
    inCatalogue.insert(name);
    std::set<std::string> own = common;
    for (const TCatVar& v : t.Vars) own.insert(koru::AnsiLowerCase(v.Name));
    for (const std::string& v : t.Shown) own.insert(koru::AnsiLowerCase(v));
    // An entry "Name#" stands for the family Name0, Name1, ... (one
    // variable per pay type or check type).
    auto listed = [&](const std::string& m) {
      if (own.count(m)) return true;
      std::size_t d = m.size();
      while (d > 0 && m[d - 1] >= '0' && m[d - 1] <= '9') --d;
      return d < m.size() && own.count(m.substr(0, d) + "#") > 0;
    };
    for (const std::string& m : MarkersOf(Utf8ToCp1251(ReadFile(folder / t.FileUtf8))))
      if (!listed(m))
        faults.push_back(where + ": the template shows \"" + Cp1251ToUtf8(m) + "\", which its entry lacks");
  }
  for (const std::string& n : names)
    if (!inCatalogue.count(n)) faults.push_back((folder.filename() / (n + ".html")).string() + ": no built-in entry in " + tname);

  TIniText ini;
  for (const auto& k : kinds) ini.Write("RepVarTypes", k.first, k.second);
  // An "unlisted" entry is checked like a built-in one but left out of the
  // answer: a template the catalogue does not describe to users.
  std::vector<const TCatTemplate*> answered;
  for (const TCatTemplate& t : templates)
    if (t.BuiltIn != "unlisted") answered.push_back(&t);
  ini.Write("main", "RepCount", std::to_string(answered.empty() ? 0 : answered.size() - 1));
  for (std::size_t i = 0; i < answered.size(); ++i) {
    const TCatTemplate& t = *answered[i];
    const std::string section = i == 0 ? std::string("CommonVars") : "RepDesc" + std::to_string(i);
    ini.Write(section, "RepName", t.Title);
    ini.Write(section, "RepFileName", t.File);
    for (std::size_t v = 0; v < t.Vars.size(); ++v) {
      const std::string n = std::to_string(v + 1);
      ini.Write(section, "VarCnt", n);
      ini.Write(section, "v" + n, t.Vars[v].Name);
      ini.Write(section, "d" + n, t.Vars[v].Description);
      if (!t.Vars[v].Kind.empty()) ini.Write(section, "t" + n, t.Vars[v].Kind);
    }
  }
  const std::string text = ini.Text();

  if (!faults.empty()) {
    for (const auto& f : faults) std::cerr << "catalogue fault: " << f << "\n";
    return 1;
  }
  std::ostringstream out;
  out << "// Generated by PatternGen from " << tname << "; do not edit.\n"
      << "#include \"ReportsSRC/Sheetmill/templates/ReportVarsCatalogue.h\"\n\nnamespace koru {\n\n"
      << "const std::string& ReportVarsCatalogueText() {\n"
      << "  static const std::string text(\n";
  for (std::size_t p = 0; p < text.size();) {
    std::size_t e = text.find("\r\n", p);
    e = e == std::string::npos ? text.size() : e + 2;
    out << "      " << Literal(text.substr(p, e - p)) << "\n";
    p = e;
  }
  out << "      , " << text.size() << ");\n  return text;\n}\n\n}  // namespace koru\n";
  std::ofstream o(outFile, std::ios::binary | std::ios::trunc);
  o << out.str();
  return o ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--catalogue") return Catalogue(argv[2], argv[3], argv[4], argv[5]);
  const bool folderRest = argc > 1 && std::string(argv[1]) == "--folder-rest";
  if (folderRest) {
    --argc;
    ++argv;
  }
  const std::string lenText = argc == 7 ? argv[4] : "";
  if (argc != 7 || lenText.empty() || lenText.size() > 6 ||
      lenText.find_first_not_of("0123456789") != std::string::npos) {
    std::cerr << "usage: PatternGen [--folder-rest] <manifest> <folder> <ext> <maxNameLen> <function> <out.cpp>\n"
                 "       PatternGen --catalogue <variables.tsv> <manifest> <folder> <out.cpp>\n";
    return 2;
  }
  const fs::path manifest = argv[1], folder = argv[2];
  const std::string ext = argv[3], function = argv[5];
  const std::size_t maxLen = std::stoul(lenText);

  std::vector<std::string> names;  // UTF-8, manifest order
  if (!ReadManifest(manifest, names)) {
    std::cerr << manifest.string() << ": cannot read\n";
    return 1;
  }
  const std::size_t fromManifest = names.size();
  names.clear();
  TemplateNames(manifest, folder, ext, folderRest, names);

  std::map<std::string, std::string> seenUpper;  // upper-cased cp1251 -> name
  std::set<std::string> listed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    const std::string where =
        i < fromManifest ? manifest.filename().string() + ": \"" + n + "\"" : (folder.filename() / (n + ext)).string();
    std::string cp = ToCp(n, where);
    if (cp.size() > maxLen)
      faults.push_back(where + ": name longer than " + std::to_string(maxLen) + " characters");
    if (cp.find_first_of("\\/:*?\"<>|") != std::string::npos) faults.push_back(where + ": not a file name");
    auto [it, fresh] = seenUpper.emplace(AnsiUpperCase(cp), n);
    if (!fresh) faults.push_back(where + ": clashes with \"" + it->second + "\" when case is ignored");
    if (!fs::is_regular_file(folder / (n + ext))) faults.push_back(where + ": no file " + n + ext);
    listed.insert(n + ext);
  }
  if (fs::is_directory(folder)) {
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string f = e.path().filename().string();
      if (f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0 && !listed.count(f))
        faults.push_back(folder.filename().string() + "/" + f + ": file without a name in " +
                         manifest.filename().string());
    }
  }

  std::ostringstream out;
  out << "// Generated by PatternGen from " << manifest.filename().string() << "; do not edit.\n"
      << "#include \"ReportsSRC/Sheetmill/templates/FormPatterns.h\"\n\nnamespace koru {\n\n"
      << "const std::vector<TBuiltinPattern>& " << function << "() {\n"
      << "  static const std::vector<TBuiltinPattern> list = {\n";
  for (const auto& n : names) {
    const std::string where = (folder.filename() / (n + ext)).string();
    std::vector<std::string> lines = SplitLines(ReadFile(folder / (n + ext)), where);
    out << "    {" << Literal(Utf8ToCp1251(n)) << ", {";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out << (i ? ",\n        " : "\n        ")
          << Literal(ToCp(lines[i], where + ":" + std::to_string(i + 1)));
    }
    out << "}},\n";
  }
  out << "  };\n  return list;\n}\n\n}  // namespace koru\n";

  if (!faults.empty()) {
    for (const auto& f : faults) std::cerr << "template fault: " << f << "\n";
    return 1;
  }
  std::ofstream o(argv[6], std::ios::binary | std::ios::trunc);
  o << out.str();
  return o ? 0 : 1;
}
