// The built-in report templates: the text forms (FormPatternList) and the HTML
// templates (WebFormPatternList) compiled into the report generator so that a
// missing template file can be written again. The lists are generated at build
// time from the files under templates/forms and templates/webrep.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace koru {

// One entry of a compiled-in list: Windows-1251 name and lines.
struct TBuiltinPattern {
  const char* Name;
  std::vector<const char*> Lines;
};

// The generated lists, in registration order.
const std::vector<TBuiltinPattern>& BuiltinFormPatterns();
const std::vector<TBuiltinPattern>& BuiltinWebFormPatterns();

// One built-in template: its name (the file name without extension) and its
// lines in order, an empty entry being an empty line.
struct CPattern {
  std::string Name;
  std::vector<std::string> Lines;
};
using TPatternList = std::vector<CPattern>;

// Longest names the two kinds allow.
inline constexpr std::size_t kFormPatternNameMax = 23;
inline constexpr std::size_t kWebFormPatternNameMax = 43;

// Rebuild the process-wide lists from the compiled-in data. Called by the
// template check of the library's initialisation, on its thread only.
void RegisterFormPatterns();
void RegisterWebFormPatterns();
const TPatternList& FormPatternList();
const TPatternList& WebFormPatternList();

}  // namespace koru
