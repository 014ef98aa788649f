// The financial template's table rebuilt from its description: byte for byte
// for the two layouts (totals off; totals on in all three groups), the
// column counts of the edge layouts, escaped captions, and the replacement
// of the table after the group directive only.
#include "ReportsSRC/Common/FinRepTable.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// The tests compare this text with the built table as whole strings, so a changed line break or a
// caption saved in another encoding in the fixture is enough to fail them.
std::string Expected(const std::string& name) {
  return test::ReadFile(test::SourceDir() + "/tests/ReportsSRC/Common/fixtures/" + name + ".expected.html");
}

// The four measure flags stand side by side and share one type, so two swapped arguments still
// compile and only show up as wrong columns. Their order is count, volume, mass, sum, followed by
// the optional Enabled.
TFinColumnGroup Group(int order, const std::string& name, int code, bool kolvo, bool volume, bool massa, bool summa,
                      bool enabled = true) {
  TFinColumnGroup g;
  g.OrderNum = order;
  g.ColumnName = name;
  g.VidOpl = code;
  g.Enabled = enabled;
  g.VisKolvo = kolvo;
  g.VisVolume = volume;
  g.VisMassa = massa;
  g.VisSumma = summa;
  return g;
}

// The search goes on one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(FinRepTable, TwoPayTypesWithoutTotalsByteForByte) {
  TFinTableDesc d;
  // This one flag takes away all the totals, whatever the ShowItogNal, ShowItogBN and ShowItogAll
  // flags say; those keep their defaults here.
  d.ShowItog = false;
  d.Groups = {Group(1, "Наличные"_cp, 0, false, true, false, true),
              Group(2, "Талоны"_cp, 9, true, true, true, true, false),  // disabled: no trace
              Group(3, "Безналичные"_cp, 3, false, true, false, true)};
  EXPECT_EQ(BuildFinRepTable(d), Expected("fin-table-two-pay-types"));
}

TEST(FinRepTable, AllThreeTotalsGroupsByteForByte) {
  TFinTableDesc d;
  // Only the mass is switched off. The fixture relies on the defaults of the other ShowItog flags,
  // so a changed default shows up here.
  d.ShowItogMassa = false;
  d.Groups = {Group(1, "Ведомость +"_cp, 4, true, false, false, true)};
  EXPECT_EQ(BuildFinRepTable(d), Expected("fin-table-all-totals"));
}

TEST(FinRepTable, ColumnCountsOfTheEdgeLayouts) {
  struct Case {
    const char* Case;
    TFinTableDesc Desc;
    int Rows;          // header rows
    std::string Width;  // of the data cells
  };
  TFinTableDesc noGroups;
  // With ShowItog left at its default, the totals can also vanish because none of their three
  // groups is on. The four measures of the one pay type and the two columns outside the groups
  // make 6 columns, and 100 / 6 gives the 16% expected below.
  noGroups.ShowItogNal = noGroups.ShowItogBN = noGroups.ShowItogAll = false;
  noGroups.Groups = {Group(1, "A", 0, true, true, true, true)};
  TFinTableDesc noMeasures = noGroups;
  // The opposite way to lose the totals: a totals group is on, but it has no measure to show. The
  // column count stays 6, and so does the width.
  noMeasures.ShowItogNal = true;
  noMeasures.ShowItogKolvo = noMeasures.ShowItogVolume = noMeasures.ShowItogMassa = noMeasures.ShowItogSumma = false;
  TFinTableDesc wide;
  wide.ShowItog = false;
  // 30 groups of 4 measures and the 2 other columns make 122. A whole-number 100 / 122 would be 0,
  // so the expected width of 1% is the lower limit.
  for (int i = 0; i < 30; ++i) wide.Groups.push_back(Group(i + 1, "P", i, true, true, true, true));  // 122 columns
  const Case cases[] = {{"a group but no measure", noGroups, 2, "width=\"16%\""},
                        {"a measure but no group", noMeasures, 2, "width=\"16%\""},
                        {"more than 100 columns", wide, 2, "width=\"1%\""}};
  for (const auto& c : cases) {
    const std::string t = BuildFinRepTable(c.Desc);
    // The two cells that span the header rows are the columns that belong to no group, the same 2
    // that are part of the sums 4 + 2 and 120 + 2.
    EXPECT_EQ(Count(t, "<td rowspan=" + std::to_string(c.Rows) + ">"), 2) << c.Case;
    EXPECT_EQ(Count(t, "bgColor=#c0c0c0>"), 0) << c.Case;
    EXPECT_NE(t.find("<td class=mso-prc " + c.Width + ">"), std::string::npos) << c.Case;
    EXPECT_EQ(t.find("Итого отпущено"_cp), std::string::npos) << c.Case;
  }
  const std::string w = BuildFinRepTable(wide);
  EXPECT_NE(w.find("<td colspan=122>"), std::string::npos);
  // A variable is named after the group's VidOpl, not its OrderNum: the last group has order 30
  // and code 29.
  EXPECT_NE(w.find("&lt;#S29&gt;"), std::string::npos);
}

TEST(FinRepTable, CaptionsAreEscapedAndVariablesStayMarkup) {
  TFinTableDesc d;
  d.ShowItog = false;
  // The caption mixes raw markup, a directive already written with entities and the group's own
  // variable name, S7, which comes from code 7.
  d.Groups = {Group(1, "<b>\"A&B\"</b> &lt;#Repeat&gt; <#S7>", 7, false, false, false, true)};
  const std::string t = BuildFinRepTable(d);
  // A caption's "#" is an entity: the caption can form no tag of the template.
  EXPECT_NE(t.find("<font size=2>&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt; &amp;lt;&#35;Repeat&amp;gt; &lt;&#35;S7&gt;"
                   "</font></td>\r\n"),
            std::string::npos);
  // The one hit is the template's own directive; a caption that got through unescaped would make
  // it two.
  EXPECT_EQ(Count(t, "&lt;#Repeat&gt;"), 1);
  EXPECT_NE(t.find("&lt;#S7&gt;"), std::string::npos);
}

TEST(FinRepTable, TheTableAfterTheGroupDirectiveIsReplacedInAnyLetterCase) {
  TFinTableDesc d;
  d.ShowItog = false;
  d.Groups = {Group(1, "Наличные"_cp, 0, false, true, false, true), Group(2, "Безналичные"_cp, 3, false, true, false, true)};
  // The first table stands before the directive and has to survive. The directive is in lower case
  // here and the tags below are in mixed case.
  const std::string head = "<HTML><TABLE id=before></TABLE>\r\n<div>&lt;#group&gt;</div>\r\n";
  std::string html = head + "<Table border=1><tr><td>old</td></tr></tAbLe>\r\n<div>&lt;#EndGroup&gt;</div></HTML>";
  EXPECT_TRUE(ReplaceFinRepTable(html, d));
  // The replacement runs from the opening tag to the end of the closing one, so the line break
  // after the old table is still there.
  EXPECT_EQ(html, head + Expected("fin-table-two-pay-types") + "\r\n<div>&lt;#EndGroup&gt;</div></HTML>");

  const std::string unchanged[] = {
      "<HTML><TABLE></TABLE></HTML>",                               // no directive
      "<HTML><TABLE></TABLE>&lt;#Group&gt;</HTML>",                 // no table after it
      "<HTML>&lt;#Group&gt;<TABLE><tr></HTML>",                     // the table never ends
      "<HTML></TABLE>&lt;#Group&gt;<TABLE></HTML>",                 // the end lies before the start
  };
  for (const auto& u : unchanged) {
    // The call changes its argument in place, so it works on a copy, and the original shows that a
    // refusal left the text untouched.
    std::string h = u;
    EXPECT_FALSE(ReplaceFinRepTable(h, d)) << u;
    EXPECT_EQ(h, u);
  }
}
