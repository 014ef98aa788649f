// A template section's structural changes: cuts that overlap, touch or
// hold one another, texts inserted out of order and at a cut's edges, and
// the searches that skip the parts cut away, each checked on the rendered
// text; and a row widened over thousands of columns cell by cell, as the
// receipt journal does, against the same row built by hand.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJetSection.h"

using koru::jet::TJetSection;

namespace {

constexpr std::size_t npos = std::string::npos;

struct TChange {
  enum { Cut, Insert } Kind;
  std::size_t A, B;  // the cut's [A, B), or the insert's place A
  std::string Text;
};

TEST(JetSection, CutsAndInsertsRenderInTextOrder) {
  // Places:         0123456789012345
  const std::string text = "abcdefghijklmnop";
  struct {
    const char* Name;
    std::vector<TChange> Changes;
    std::string Rendered;
  } cases[] = {
      {"one cut", {{TChange::Cut, 2, 5, ""}}, "abfghijklmnop"},
      {"cuts made right to left", {{TChange::Cut, 10, 12, ""}, {TChange::Cut, 2, 4, ""}}, "abefghijmnop"},
      {"overlapping cuts are their union", {{TChange::Cut, 2, 6, ""}, {TChange::Cut, 4, 9, ""}}, "abjklmnop"},
      {"a cut inside another", {{TChange::Cut, 2, 10, ""}, {TChange::Cut, 4, 6, ""}}, "abklmnop"},
      {"a cut over several", {{TChange::Cut, 2, 3, ""}, {TChange::Cut, 5, 6, ""}, {TChange::Cut, 1, 8, ""}},
       "aijklmnop"},
      {"the same start, the longer wins", {{TChange::Cut, 3, 9, ""}, {TChange::Cut, 3, 5, ""}}, "abcjklmnop"},
      {"an empty cut changes nothing", {{TChange::Cut, 4, 4, ""}, {TChange::Cut, 6, 2, ""}}, text},
      // Text put where a cut starts stays; inside a cut it goes; where a cut
      // ends it stays, even where another cut starts right there.
      {"insert at a cut's start", {{TChange::Cut, 4, 8, ""}, {TChange::Insert, 4, 0, "<"}}, "abcd<ijklmnop"},
      {"insert inside a cut", {{TChange::Insert, 6, 0, "x"}, {TChange::Cut, 4, 8, ""}}, "abcdijklmnop"},
      {"insert between touching cuts",
       {{TChange::Cut, 2, 5, ""}, {TChange::Cut, 5, 8, ""}, {TChange::Insert, 5, 0, "|"}},
       "ab|ijklmnop"},
      {"insert inside overlapping cuts",
       {{TChange::Cut, 2, 6, ""}, {TChange::Cut, 5, 8, ""}, {TChange::Insert, 6, 0, "|"}},
       "abijklmnop"},
      {"inserts out of order, equal places in the order given",
       {{TChange::Insert, 9, 0, "3"}, {TChange::Insert, 1, 0, "1"}, {TChange::Insert, 9, 0, "4"},
        {TChange::Insert, 1, 0, "2"}},
       "a12bcdefghi34jklmnop"},
  };
  for (const auto& c : cases) {
    TJetSection s;
    s.Parse(text);
    for (const TChange& ch : c.Changes) {
      if (ch.Kind == TChange::Cut)
        s.Cut(ch.A, ch.B);
      else
        s.Insert(ch.A, ch.Text);
    }
    EXPECT_EQ(s.Render(), c.Rendered) << c.Name;
    // The next copy starts from the template again.
    s.Reset();
    EXPECT_EQ(s.Render(), text) << c.Name;
  }
}

TEST(JetSection, SearchesSkipThePartsCutAway) {
  // Cells at 0, 10, 20 and 35 ("</tr" at 30).
  const std::string text = "<td>a</td><td>b</td><td>c</td></tr><td>d</td>";
  TJetSection s;
  s.Parse(text);
  s.Cut(10, 15);  // "<td>b" and the cell's end stays
  s.Cut(12, 20);  // overlaps: the second cell whole
  struct {
    const char* What;
    std::size_t From, Before;
    std::size_t Found;
  } finds[] = {
      {"<td", 0, npos, 0},
      {"<td", 1, npos, 20},  // the cell at 10 is cut away
      {"</td", 0, npos, 5},
      {"</td", 6, npos, 25},  // 15 is inside the merged cut
      {"</tr", 0, npos, 30},
      // Bounded: only what starts before `before` is found.
      {"</tr", 0, 30, npos},
      {"</tr", 0, 31, 30},
      {"<td", 21, 35, npos},
      {"<td", 21, 36, 35},
      {"zz", 0, npos, npos},
  };
  for (const auto& f : finds)
    EXPECT_EQ(s.Find(f.What, f.From, f.Before), f.Found) << f.What << " from " << f.From << " before " << f.Before;
  struct {
    const char* What;
    std::size_t Pos;
    std::size_t Found;
  } rfinds[] = {
      {"<td", 40, 35}, {"<td", 34, 20}, {"<td", 19, 0},  // 10 is cut away
      {"</td", 19, 5}, {"<td", 0, 0},
  };
  for (const auto& f : rfinds) EXPECT_EQ(s.RFind(f.What, f.Pos), f.Found) << f.What << " at " << f.Pos;
  TJetSection head;
  head.Parse(text);
  head.Cut(0, 10);
  EXPECT_EQ(head.RFind("<td", 9), npos) << "a cut from the first character leaves nothing before it";
}

TEST(JetSection, ARowWidenedOverThousandsOfColumns) {
  // One row of cells, every even cell widened over the next one, as a
  // journal row of operations over two tanks each: the colspan put into
  // the cell, the value filled, the next cell cut away.
  constexpr int kCells = 6000;
  std::string text = "<tr>";
  for (int i = 0; i < kCells; ++i) text += "<td>&lt;#v__" + std::to_string(i) + "_0_&gt;</td>";
  text += "</tr>";
  TJetSection s;
  s.Parse(text);
  ASSERT_EQ(s.SlotCount(), static_cast<std::size_t>(kCells));
  std::string expected = "<tr>";
  std::size_t pos = 0;
  for (int i = 0; i < kCells; i += 2) {
    const std::size_t cell = s.Find("<td", pos);
    ASSERT_NE(cell, npos);
    ASSERT_EQ(s.Find("</tr", pos, cell), npos) << i;
    s.Insert(cell + 3, " colspan=2");
    s.Fill(static_cast<std::size_t>(i), std::to_string(i));
    const std::size_t next = s.Find("<td", s.Find("</td", cell));
    const std::size_t end = s.Find(">", s.Find("</td", next)) + 1;
    s.Cut(next, end);
    pos = end;
    expected += "<td colspan=2>" + std::to_string(i) + "</td>";
  }
  EXPECT_EQ(s.Find("<td", pos), npos);
  EXPECT_NE(s.Find("</tr", pos, npos), npos);
  expected += "</tr>";
  EXPECT_EQ(s.Render(), expected);
}

}  // namespace
