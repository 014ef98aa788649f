// Text reports on paper, as pure functions of the lines and the font's
// measures: pages, the range a print job covers, and the layout of one page
// where the box characters '+', '-' and '|' become real lines and the rest
// is drawn as runs of text. Printing and the page preview draw from these.
#pragma once

#include <string>
#include <vector>

namespace koru {

// Left and top margin of the printed and previewed page, in device units.
inline constexpr int kPageMargin = 20;

// Lines that fit a page of pageHeight; at least 1, so a font taller than the
// page still prints one line per sheet.
int LinesPerPage(int pageHeight, int lineHeight);
// Full pages plus one for the rest; 0 lines give 0 pages.
int PageCount(int lineCount, int linesPerPage);
// The pages a job from first to last prints (-1: the first / the last page),
// never beyond the last page; from 3 to 2 prints none.
std::vector<int> PagesToPrint(int first, int last, int pages);
// The line indexes [first, last] of a page (1-based) for lineCount lines.
struct TLineRange {
  int First = 0, Last = -1;
};
TLineRange PageLines(int page, int linesPerPage, int lineCount);

struct TLineSegment {
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool operator==(const TLineSegment&) const = default;
};
struct TTextRun {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::string Text;
  bool operator==(const TTextRun&) const = default;
};
struct TPageLayout {
  std::vector<TLineSegment> Segments;
  std::vector<TTextRun> Runs;
};
// Lines first..last of lines, line height h, character cell width w. The
// neighbours above and below are taken from the whole list, so strokes join
// across page boundaries.
TPageLayout LayoutPage(const std::vector<std::string>& lines, int first, int last, int h, int w);

}  // namespace koru
