// Pagination and the box-line layout of text reports: page counts at and
// past whole pages, the ranges a job prints, and which box characters
// become strokes and which stay text.
#include "ReportsSRC/Reports/client/TextLayout.h"

#include <gtest/gtest.h>

using namespace koru;

TEST(TextPagination, PagesAndLinesPerPage) {
  struct Case {
    int lines, perPage, pages;
  } cases[] = {{0, 10, 0}, {1, 10, 1}, {30, 10, 3}, {31, 10, 4}, {9, 10, 1}, {5, 1, 5}};
  for (const Case& c : cases) EXPECT_EQ(PageCount(c.lines, c.perPage), c.pages) << c.lines << "/" << c.perPage;
  EXPECT_EQ(LinesPerPage(1000, 20), 50);
  EXPECT_EQ(LinesPerPage(1000, 21), 47);
  // A font taller than the page still gives one line a sheet, and no division by zero.
  EXPECT_EQ(LinesPerPage(100, 500), 1);
  EXPECT_EQ(LinesPerPage(100, 0), 1);
}

TEST(TextPagination, RangesOfAJob) {
  struct Case {
    int first, last, pages;
    std::vector<int> printed;
  } cases[] = {
      {-1, -1, 3, {1, 2, 3}}, {3, 2, 5, {}}, {2, 9, 3, {2, 3}}, {-1, -1, 0, {}}, {1, 1, 4, {1}}, {0, 2, 4, {1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(PagesToPrint(c.first, c.last, c.pages), c.printed) << c.first << ".." << c.last;
  TLineRange last = PageLines(3, 10, 25);
  EXPECT_EQ(last.First, 20);
  EXPECT_EQ(last.Last, 24);
}

TEST(TextBoxLayout, RulesAndText) {
  const int h = 10, w = 8, x0 = kPageMargin + w / 2, y0 = kPageMargin + h / 2;
  {
    // "+--+" alone: one horizontal rule of three segments, no text.
    TPageLayout l = LayoutPage({"+--+"}, 0, 0, h, w);
    ASSERT_EQ(l.Segments.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l.Segments[i], (TLineSegment{x0 + i * w, y0, x0 + (i + 1) * w, y0}));
    EXPECT_TRUE(l.Runs.empty());
  }
  {
    // Two bars side by side and a lone bar between letters print as text.
    TPageLayout l = LayoutPage({"||", "", "a|b"}, 0, 2, h, w);
    EXPECT_TRUE(l.Segments.empty());
    ASSERT_EQ(l.Runs.size(), 2u);
    EXPECT_EQ(l.Runs[0], (TTextRun{kPageMargin, kPageMargin, kPageMargin + 2 * w, kPageMargin + h, "||"}));
    EXPECT_EQ(l.Runs[1].Text, "a|b");
    EXPECT_EQ(l.Runs[1].Top, kPageMargin + 2 * h);
  }
  {
    // '-' over '-' gives no stroke; '|' over '|' gives one down.
    TPageLayout dashes = LayoutPage({"-", "-"}, 0, 1, h, w);
    EXPECT_TRUE(dashes.Segments.empty());
    EXPECT_EQ(dashes.Runs.size(), 2u);
    TPageLayout bars = LayoutPage({"|", "|"}, 0, 1, h, w);
    ASSERT_EQ(bars.Segments.size(), 1u);
    EXPECT_EQ(bars.Segments[0], (TLineSegment{x0, y0, x0, y0 + h}));
    EXPECT_TRUE(bars.Runs.empty());
  }
  {
    // A table cell: text between the bars stays one run with its rectangle.
    TPageLayout l = LayoutPage({"+---+", "|ab |", "+---+"}, 1, 1, h, w);
    ASSERT_EQ(l.Runs.size(), 1u);
    EXPECT_EQ(l.Runs[0], (TTextRun{kPageMargin + w, kPageMargin, kPageMargin + 4 * w, kPageMargin + h, "ab "}));
    // Both bars join the rules above and below: a stroke down from each to the next line.
    EXPECT_EQ(l.Segments.size(), 2u);
  }
}

TEST(TextBoxLayout, NeighboursAcrossPages) {
  // Page 2 starts at line 1: its first line's bar is a stroke because the
  // line above (on page 1) has a bar, and its last line strokes down into page 3.
  std::vector<std::string> lines = {"|", "|", "|"};
  TPageLayout l = LayoutPage(lines, 1, 1, 10, 8);
  EXPECT_TRUE(l.Runs.empty());
  ASSERT_EQ(l.Segments.size(), 1u);
  EXPECT_EQ(l.Segments[0].Y2 - l.Segments[0].Y1, 10);
  // Empty lines draw nothing but still take their height.
  TPageLayout e = LayoutPage({"", "x"}, 0, 1, 10, 8);
  ASSERT_EQ(e.Runs.size(), 1u);
  EXPECT_EQ(e.Runs[0].Top, kPageMargin + 10);
}
