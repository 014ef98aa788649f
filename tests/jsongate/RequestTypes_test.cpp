// The request-type table against what the API reference tells a client: the
// same types, the same working modes and the same names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "jsongate/ApiRequests.h"
#include "platform/rtl/Cp1251.h"
#include "jsongate/RequestTypesKit.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

std::string ApiReference() { return koru::test::ReadFile(koru::test::SourceDir() + "/docs/api.md"); }

}  // namespace

TEST(RequestTypes, ReferenceListsEveryRowWithItsModesAndName) {
  const std::string doc = ApiReference();
  // "| 101 | fuel sales | ... | 1, 5 |": the type list's rows.
  std::map<int, std::string> modes;
  const std::regex row(R"(\n\| (\d+) \|[^\n]*\| ([^|\n]+) \|(?=\n))");
  const auto list = doc.find("| JType | answer | parameters | modes |");
  ASSERT_NE(list, std::string::npos);
  const std::string listText = doc.substr(list, doc.find("\n\n", list) - list + 1);
  for (std::sregex_iterator it(listText.begin(), listText.end(), row), end; it != end; ++it)
    modes[std::stoi((*it)[1])] = (*it)[2];
  // The envelope's RepName line: "Список МОВРА" (1), ...
  std::map<int, std::string> names;
  const auto rep = doc.find("| `RepName` |");
  ASSERT_NE(rep, std::string::npos);
  const std::string repLine = doc.substr(rep, doc.find('\n', rep) - rep);
  const std::regex name("\"([^\"]+)\" \\((\\d+)\\)");
  for (std::sregex_iterator it(repLine.begin(), repLine.end(), name), end; it != end; ++it)
    names[std::stoi((*it)[2])] = Utf8ToCp1251((*it)[1].str());

  std::set<int> rows;
  for (const auto& t : RequestTypes()) {
    SCOPED_TRACE(t.JType);
    rows.insert(t.JType);
    EXPECT_TRUE(static_cast<bool>(t.Handler));
    EXPECT_EQ(modes[t.JType], t.Shop == TShopRule::Serves ? "all" : "1, 5");
    EXPECT_EQ(names[t.JType], t.Name);
    EXPECT_EQ(&RequestTypeOf(t.JType), &t);
  }
  std::set<int> documented, named;
  for (const auto& [n, m] : modes) documented.insert(n);
  for (const auto& [n, m] : names) named.insert(n);
  EXPECT_EQ(documented, rows);
  EXPECT_EQ(named, rows);
  EXPECT_EQ(rows.size(), RequestTypes().size());  // no JType twice
}

// The names in backquotes of a text ("`NUM` (station numbers), `CODE`").
std::set<std::string> QuotedNames(const std::string& text) {
  std::set<std::string> names;
  const std::regex quoted("`([A-Za-z]+)`");
  for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// The reference's parameters column of each type and its list of the list
// parameters are the rows' own: a new row's parameter (a JSON body reads
// the rows' names) is documented where a client looks for it.
TEST(RequestTypes, ReferenceGivesEachRowsParameters) {
  const std::string doc = ApiReference();
  const auto list = doc.find("| JType | answer | parameters | modes |");
  ASSERT_NE(list, std::string::npos);
  const std::string listText = doc.substr(list, doc.find("\n\n", list) - list + 1);
  std::map<int, std::set<std::string>> documented;
  const std::regex row(R"(\n\| (\d+) \| [^|\n]* \| ([^|\n]*) \| [^|\n]* \|(?=\n))");
  for (std::sregex_iterator it(listText.begin(), listText.end(), row), end; it != end; ++it)
    documented[std::stoi((*it)[1])] = QuotedNames((*it)[2]);
  const auto lists = doc.find("List parameters (");
  ASSERT_NE(lists, std::string::npos);
  const std::set<std::string> documentedLists = QuotedNames(doc.substr(lists, doc.find(')', lists) - lists));

  std::set<std::string> rowLists;
  for (const auto& t : RequestTypes()) {
    SCOPED_TRACE(t.JType);
    std::set<std::string> own(t.Lists.begin(), t.Lists.end());
    own.insert(t.Params.begin(), t.Params.end());
    EXPECT_EQ(own.size(), t.Lists.size() + t.Params.size());  // no name twice
    EXPECT_EQ(documented[t.JType], own);
    rowLists.insert(t.Lists.begin(), t.Lists.end());
  }
  EXPECT_EQ(documentedLists, rowLists);
}

TEST(RequestTypes, CodesOutsideTheTableAre422) {
  int last = 0;
  for (const auto& t : RequestTypes()) last = std::max(last, t.JType);
  for (int jtype : {0, -1, koru::test::FirstUnusedJType(), last + 1}) {
    SCOPED_TRACE(jtype);
    try {
      RequestTypeOf(jtype);
      ADD_FAILURE() << "no error";
    } catch (const EJsonAPIError& e) {
      EXPECT_EQ(StatusOf(e), 422);
      EXPECT_EQ(ExceptionMessage(e), "GetRequestName: Неизвестный тип запроса"_cp);
    }
  }
}
