// The merge of the shift report's HTML sections.
#include <gtest/gtest.h>

#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "ShiftTestEnv.h"

using namespace koru;
using namespace shifttest;

// In a merge the head and opening body tag of the first document and the closing tags of the last
// one survive. At each seam the closing tags and the next document's opening part go, but text
// between the documents stays, such as the line break and "failed". If a seam lacks one of its
// tags, the whole input comes back unchanged.
TEST(ClearHtmlReport, MergesDocumentsAndLeavesWhatItCannotMerge) {
  TFrameHooks& h = FrameHooks();
  h.Log = [](int level, const std::string& t) { LogLines().push_back({level, t}); };
  struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty", "", ""},
      {"one document", "<html><head></head><body a=1>x</body></html>", "<html><head></head><body a=1>x</body></html>"},
      {"three documents, tags in any case",
       "<HTML><HEAD><TITLE>1</TITLE></HEAD><BODY bgColor=#ffffff>one</BODY></HTML>\n"
       "<html><head><title>2</title></head><body>two</body></html>"
       "<br><br>failed<br><br>"
       "<Html><Head></Head><Body text=#000000>three</Body></Html>",
       "<HTML><HEAD><TITLE>1</TITLE></HEAD><BODY bgColor=#ffffff>one\ntwo<br><br>failed<br><br>three</Body></Html>"},
      // Letters of the code page around the tags stay where they are.
      {"Windows-1251 letters", "<html><body>\xDF\xFF</body></html><html><body>\xE0\xC0</body></html>",
       "<html><body>\xDF\xFF\xE0\xC0</body></html>"},
      {"no body tag", "<br><br>error<br><br>", "<br><br>error<br><br>"},
      {"a later document without body", "<html><body>a</body></html><html><head>", "<html><body>a</body></html><html><head>"},
      {"a closing html without its body", "<html><body>a</html><html><body>b</body></html>",
       "<html><body>a</html><html><body>b</body></html>"},
  };
  for (const auto& c : cases) {
    LogLines().clear();
    // A non-empty start value proves that the output is replaced, even by an empty result.
    std::string out = "stale";
    ClearHtmlReport(c.in, out);
    EXPECT_EQ(out, c.out) << c.name;
  }
  // Drops the messages of the table's cases, which would otherwise satisfy the checks below.
  LogLines().clear();
  std::string out;
  ClearHtmlReport("<p>no body</p>", out);
  EXPECT_TRUE(Logged(2, "TCloseSmenaRep.ClearHtmlReport: Ошибка! Не удалось очистить сменный отчет: Не найден основной тэг <body>."_cp));
  ClearHtmlReport("<html><body>a</body></html><html><body>b</body></html>", out);
  EXPECT_TRUE(Logged(0, "Сменный отчет очищен."_cp));
  // h refers to the global hooks, so this removes the log hook for later tests.
  h = TFrameHooks();
}
