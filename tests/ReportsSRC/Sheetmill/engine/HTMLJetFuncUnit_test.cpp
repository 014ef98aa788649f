// Text and row routines of the template engine and the row counter.
#include <gtest/gtest.h>

#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLProcess.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

// Checks the text helpers the template engine reads its pages with, from one-based searches to
// cutting out rows and cells and reading spans, and the row counter beside them. Calls take
// literals and their results are compared at once; the helpers that answer through a string
// argument share one string, so each call has to replace what the former one left there. Malformed
// markup is expected to end in EHTMLError with a set Windows-1251 message.
TEST(HTMLJetFuncUnit, Positions) {
  // Places count from 1 and 0 means not found. SkipSpaces may answer one past the end: the three
  // characters of "a  " give 4.
  struct Case { const char* what; int got; int want; } cases[] = {
      {"PosExSafe offset 0", PosExSafe("a", "abca", 0), 1},
      {"PosExSafe offset 2", PosExSafe("a", "abca", 2), 4},
      {"PosExSafe past end", PosExSafe("a", "abca", 9), 0},
      {"LastPos twice", LastPos("ab", "xabyab"), 5},
      {"LastPos missing", LastPos("q", "xabyab"), 0},
      {"NthPos second", NthPos("<tr", "<tr>a</tr><tr>b</tr>", 2), 11},
      {"NthPos beyond", NthPos("<tr", "<tr>a</tr><tr>b</tr>", 3), 0},
      {"NthPos zero", NthPos("<tr", "<tr>", 0), 0},
      {"SkipSpaces", SkipSpaces("a   b", 2), 5},
      {"SkipSpaces to end", SkipSpaces("a  ", 2), 4},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_TRUE(SameTextAt("xxТаблицаyy"_cp, 3, 7, "ТАБЛИЦА"_cp));
  EXPECT_FALSE(SameTextAt("xx", 2, 5, "xxxxx"));
  std::string s = "abcdef";
  ReplaceAt(2, 3, "XY", s);
  EXPECT_EQ(s, "aXYef");
  std::string r;
  ReverseText("abc", r);
  EXPECT_EQ(r, "cba");
  HTMLNoBrRaw("1", r);
  EXPECT_EQ(r, "<nobr>1</nobr>");
  HTMLRedFont("x", r);
  EXPECT_EQ(r, "<font color=red>x</font>");
}

TEST(HTMLJetFuncUnit, NumericPrefixDropsSeparatorsAndWords) {
  TFormatSettings fs;
  fs.ThousandSeparator = ' ';
  fs.DecimalSeparator = ',';
  std::string r;
  NumericPrefix("  1 234 567,89 руб."_cp, fs, r);
  EXPECT_EQ(r, "1234567,89");
  NumericPrefix("-12,5%", fs, r);
  EXPECT_EQ(r, "-12,5");
  NumericPrefix("abc", fs, r);
  EXPECT_EQ(r, "");
}

TEST(HTMLJetFuncUnit, RowsAndCells) {
  const std::string text = "<table><tr><td colspan=2>A</td><td>B</td></tr>\r\n<tr><td>C</td></tr></table>";
  EXPECT_EQ(GetRow(text, 0), "<tr><td colspan=2>A</td><td>B</td></tr>");
  EXPECT_EQ(GetRow(text, 1), "<tr><td>C</td></tr>");
  EXPECT_EQ(GetRow(text, 2), "");
  const std::string row = GetRow(text, 0);
  EXPECT_EQ(GetCellCount(row), 2);
  // Two cells open but one closes, and the count falls to 0 instead of 1 or 2.
  EXPECT_EQ(GetCellCount("<tr><td>a<td>b</td></tr>"), 0);
  EXPECT_EQ(GetCell(row, 0), "<td colspan=2>A</td>");
  // Cells count from 1 while rows count from 0. A cell number out of range is clamped: 0 gives the
  // first cell and 9 the last, whereas a row past the end gives an empty text.
  EXPECT_EQ(GetCell(row, 1), "<td colspan=2>A</td>");
  EXPECT_EQ(GetCell(row, 2), "<td>B</td>");
  EXPECT_EQ(GetCell(row, 9), "<td>B</td>");
  EXPECT_EQ(GetCell("<tr></tr>", 0), "");
  EXPECT_EQ(GetColSpan("<td COLSPAN = \"3\">x</td>"), 3);
  EXPECT_EQ(GetColSpan("<td>x</td>"), 0);
  EXPECT_EQ(GetRowSpan("<td rowspan=2>x</td>"), 2);
}

TEST(HTMLJetFuncUnit, SpanErrors) {
  struct Case { const char* cell; bool row; std::string message; } cases[] = {
      {"<td colspan>x</td>", false, "Некорректное Span в таблице"_cp},
      {"<td colspan=>x</td>", false, "пустой номер вм теге ColSpan"_cp},
      {"<td rowspan>x</td>", true, "Некорректная структура span описания"_cp},
      {"<td rowspan=x>y</td>", true, "Пустое значение параметра ColSpan"_cp},
  };
  for (const auto& c : cases) {
    try {
      c.row ? GetRowSpan(c.cell) : GetColSpan(c.cell);
      ADD_FAILURE() << c.cell;
    } catch (const EHTMLError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.cell;
    }
  }
}

TEST(HTMLJetFuncUnit, ClearUnfilledAndRowCount) {
  // A closed tag left over becomes a non-breaking space, with or without a format, but an opening
  // with no end stays as it is.
  EXPECT_EQ(ClearUnfilled("a&lt;#x&gt;b&lt;#y(%.2f)&gt;c&lt;#open"), "a&nbsp;b&nbsp;c&lt;#open");
  THTML_Process p;
  EXPECT_EQ(p.GetRowCount("<TR><td></td></tr><tr></tr>"), 2);
  EXPECT_EQ(p.GetRowCount(""), 0);
  try {
    p.GetRowCount("<tr><tr></tr>");
    ADD_FAILURE();
  } catch (const EHTMLError& e) {
    EXPECT_EQ(e.Message(), "Непарные теги [TR]"_cp);
  }
}
