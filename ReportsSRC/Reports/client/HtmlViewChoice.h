// How the report window fills its two HTML displays for a report of a given
// size. The light viewer lays a whole document out at once and on large
// reports takes several times the full browser's time and memory; above a
// size the window therefore fills only the display it shows, prefers the
// full browser where there is one, and warns before the light viewer is
// used for such a report.
#pragma once

#include <cstddef>
#include <string>

namespace koru {

// Reports above this many bytes of HTML count as large. Measured on the
// build machine (bench/ReportViewer_bench): at 1 MB the light viewer takes
// about twice the full browser's time, from 2 MB on three times or more and
// over ten seconds, with several times its memory; filling it as well then
// only delays the window.
inline constexpr std::size_t kLargeHtmlBytes = std::size_t{2} << 20;

struct THtmlViewPlan {
  bool ViewerFirst = false;   // the light viewer is the display shown first
  bool FillBoth = true;       // both displays get the document at once
  bool WarnOnViewer = false;  // using the light viewer shows LargeReportWarning
};

// viewerMode: the user's choice of the light viewer; fullBrowser: the web
// browser display is the full browser (else both are the light viewer).
THtmlViewPlan PlanHtmlViews(std::size_t htmlBytes, bool viewerMode, bool fullBrowser);

// The warning shown for a large report and the light viewer (Windows-1251).
std::string LargeReportWarning(std::size_t htmlBytes);

}  // namespace koru
