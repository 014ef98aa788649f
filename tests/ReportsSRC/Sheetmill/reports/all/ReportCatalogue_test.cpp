// What the dispatch table promises elsewhere: every row has its title (the
// report records of ReportsSRC/Common/CommonRepConsts.cpp, positional for
// the sub-numbers of 35), and every template variable a builder sets by name
// is in the variable catalogue (templates/variables.tsv), so that a template
// author finds it there.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ReportsSRC/Common/CommonRepConsts.h"
#include "ReportsSRC/Common/ReportRequests.h"
#include "ReportsSRC/Sheetmill/frame/Dispatcher.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

std::string CatalogueRowName(const TDispatchRow& r) {
  return std::to_string(r.Number) + (r.Sub >= 0 ? "/" + std::to_string(r.Sub) : std::string());
}

// Variable names in lower case (UTF-8), as the engine compares them.
std::string Lower(const std::string& utf8) { return Cp1251ToUtf8(AnsiLowerCase(Utf8ToCp1251(utf8))); }

// Every name the catalogue lists as a variable of some template or as one
// a template may show.
std::set<std::string> CataloguedNames() {
  std::set<std::string> names;
  std::istringstream in(test::ReadFile(test::SourceDir() + "/ReportsSRC/Sheetmill/templates/variables.tsv"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string kind = line.substr(0, tab);
    if (kind != "var" && kind != "shown") continue;
    names.insert(Lower(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1)));
  }
  return names;
}

}  // namespace

TEST(ReportCatalogue, EveryDispatchRowHasATitle) {
  const std::string unknown = "Неизвестный отчет"_cp, unknown35 = "GetReportName:";
  for (const TDispatchRow& row : DispatchTable()) {
    // Row 35 itself only leads to its sub-numbers' rows; the placeholder
    // 1000 answers its own fixed text.
    if (row.Number == rq::kSubRequest && (row.Sub < 0 || row.Sub == 1000)) continue;
    // Request 55 is titled by the dispatcher itself.
    if (row.Number == rq::kHtmlOfLast) continue;
    const TReportRecord rec = GetReportRecord(static_cast<std::uint8_t>(row.Number), row.Sub < 0 ? 0 : row.Sub);
    EXPECT_FALSE(rec.Title.empty()) << CatalogueRowName(row);
    EXPECT_NE(rec.Title, unknown) << CatalogueRowName(row);
    EXPECT_NE(rec.Title.rfind(unknown35, 0), 0u) << CatalogueRowName(row) << ": " << Cp1251ToUtf8(rec.Title);
  }
}

// The builders' sources read for the writer calls that name their variable
// by a literal: THTML_Jet's Add... and the output pairs' Both... (a name
// made at run time, "Кол" + row number, is not seen here).
TEST(ReportCatalogue, EveryVariableABuilderSetsByNameIsCatalogued) {
  const std::set<std::string> catalogued = CataloguedNames();
  ASSERT_GT(catalogued.size(), 100u);
  const std::regex call(
      R"re(\b(?:Add|AddText|AddFloat|AddInteger|AddMoney|AddDateTime|AddStrings|AddStringsText|AddInItog|)re"
      R"re(AddInItogText|AddOutItog|AddOutItogText|AddInItogFloat|AddOutItogFloat|BothText|BothNoBr|BothRaw)re"
      R"re()\(\s*"([^"\\]+)"(_cp)?\s*,)re");
  int seen = 0;
  const std::string root = test::SourceDir() + "/ReportsSRC/Sheetmill/reports";
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".cpp") continue;
    const std::string text = test::ReadFile(e.path().string());
    for (auto m = std::sregex_iterator(text.begin(), text.end(), call); m != std::sregex_iterator(); ++m) {
      ++seen;
      const std::string name = (*m)[1].str();
      EXPECT_TRUE(catalogued.count(Lower(name)))
          << std::filesystem::relative(e.path(), root).string() << ": " << name << " is not in variables.tsv";
    }
  }
  EXPECT_GT(seen, 300);
}
