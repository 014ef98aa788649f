// The process-wide template lists built from the generated data.
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"

namespace koru {

namespace {

// Copies the generated string tables into two process-wide lists; each is empty until its Register
// function runs, and running it again replaces the entries, so references to old entries dangle.
TPatternList formList, webFormList;

TPatternList Build(const std::vector<TBuiltinPattern>& data) {
  TPatternList list;
  list.reserve(data.size());
  for (const auto& d : data) {
    CPattern p;
    p.Name = d.Name;
    // Builds a std::string from each pointer, so none may be null; "" stays as an empty line.
    p.Lines.assign(d.Lines.begin(), d.Lines.end());
    list.push_back(std::move(p));
  }
  return list;
}

}  // namespace

void RegisterFormPatterns() { formList = Build(BuiltinFormPatterns()); }
void RegisterWebFormPatterns() { webFormList = Build(BuiltinWebFormPatterns()); }
const TPatternList& FormPatternList() { return formList; }
const TPatternList& WebFormPatternList() { return webFormList; }

}  // namespace koru
