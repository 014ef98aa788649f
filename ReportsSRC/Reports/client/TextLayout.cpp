// Pagination and box-line layout of text reports.
#include "ReportsSRC/Reports/client/TextLayout.h"

#include <algorithm>

namespace koru {
namespace {

// Splits a text report into pages and lays out one page at a time as strokes and text runs. Page
// numbers are 1-based and line indexes 0-based, and the coordinates of a layout already include
// kPageMargin. A box character becomes a stroke only beside another one it can join; a lone one,
// such as the minus of a number, stays text.
bool IsBox(char c) { return c == '+' || c == '-' || c == '|'; }

// The character of line at 0-based column col, or 0 beyond its end.
char At(const std::vector<std::string>& lines, int line, int col) {
  if (line < 0 || line >= static_cast<int>(lines.size())) return 0;
  const std::string& s = lines[static_cast<std::size_t>(line)];
  return col >= 0 && col < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(col)] : 0;
}

}  // namespace

int LinesPerPage(int pageHeight, int lineHeight) {
  if (lineHeight <= 0) return 1;
  return std::max(1, pageHeight / lineHeight);
}

int PageCount(int lineCount, int linesPerPage) {
  if (lineCount <= 0) return 0;
  linesPerPage = std::max(1, linesPerPage);
  return lineCount / linesPerPage + (lineCount % linesPerPage ? 1 : 0);
}

std::vector<int> PagesToPrint(int first, int last, int pages) {
  if (first == -1) first = 1;
  if (last == -1) last = pages;
  std::vector<int> out;
  for (int p = std::max(first, 1); p <= last && p <= pages; ++p) out.push_back(p);
  return out;
}

TLineRange PageLines(int page, int linesPerPage, int lineCount) {
  TLineRange r;
  r.First = (page - 1) * linesPerPage;
  // Page 3 of 61 lines at 30 per page is 60 to 60; page 4 would be 90 to 60, an empty range.
  r.Last = std::min(page * linesPerPage - 1, lineCount - 1);
  return r;
}

TPageLayout LayoutPage(const std::vector<std::string>& lines, int first, int last, int h, int w) {
  TPageLayout out;
  int top = kPageMargin;
  first = std::max(first, 0);
  last = std::min(last, static_cast<int>(lines.size()) - 1);
  for (int i = first; i <= last; ++i, top += h) {
    const std::string& s = lines[static_cast<std::size_t>(i)];
    int runStart = -1;
    auto endRun = [&](int endCol) {  // endCol: last column of the run, 0-based
      if (runStart < 0) return;
      // Right is the far edge of the last cell: columns 2 to 4 with w = 10 span 40 to 70.
      out.Runs.push_back({runStart * w + kPageMargin, top, endCol * w + kPageMargin + w, top + h,
                          s.substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(endCol - runStart + 1))});
      runStart = -1;
    };
    for (int col = 0; col < static_cast<int>(s.size()); ++col) {
      char c = s[static_cast<std::size_t>(col)];
      bool lineChar = false;
      if (IsBox(c)) {
        int x = col * w + kPageMargin + w / 2, y = top + h / 2;
        char next = At(lines, i, col + 1), prev = col > 0 ? At(lines, i, col - 1) : 0;
        char below = At(lines, i + 1, col), above = At(lines, i - 1, col);
        // Strokes go only right and down from a cell's centre, so no joint is drawn twice. Two '|'
        // side by side are separate verticals and do not join.
        if (IsBox(next) && !(c == '|' && next == '|')) {
          lineChar = true;
          out.Segments.push_back({x, y, x + w, y});
        }
        if (IsBox(prev) && !(c == '|' && prev == '|')) lineChar = true;
        if (IsBox(below) && !(c == '-' && below == '-')) {
          lineChar = true;
          out.Segments.push_back({x, y, x, y + h});
        }
        if (IsBox(above) && !(c == '-' && above == '-')) lineChar = true;
      }
      if (lineChar) {
        // In a row of line characters only the first closes a run; for the others none is open.
        endRun(col - 1);
      } else if (runStart < 0) {
        runStart = col;
      }
    }
    endRun(static_cast<int>(s.size()) - 1);
  }
  return out;
}

}  // namespace koru
