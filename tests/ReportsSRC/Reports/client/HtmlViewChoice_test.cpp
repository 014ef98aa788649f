// The size rule of the report window's two HTML displays: which display a
// report opens in, whether both get the document at once, and when the
// window warns before the light viewer shows a large report.
#include "ReportsSRC/Reports/client/HtmlViewChoice.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"

using namespace koru;

TEST(HtmlViewChoice, LargeReportsAvoidTheSlowViewer) {
  struct TCase {
    std::size_t bytes;
    bool viewerMode, fullBrowser;
    THtmlViewPlan plan;
  };
  const std::size_t large = kLargeHtmlBytes + 1;
  const TCase cases[] = {
      {1000, false, true, {false, true, false}},
      {1000, true, true, {true, true, false}},
      {kLargeHtmlBytes, true, true, {true, true, false}},
      // The user's choice of the viewer gives way to the faster browser.
      {large, true, true, {false, false, true}},
      {large, false, true, {false, false, true}},
      // Without the full browser both displays are the viewer: only the one
      // shown is filled, and there is nothing faster to point to.
      {large, true, false, {true, false, false}},
      {large, false, false, {false, false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.viewerMode ? " viewer" : " browser") +
                 (c.fullBrowser ? " full" : " light"));
    THtmlViewPlan p = PlanHtmlViews(c.bytes, c.viewerMode, c.fullBrowser);
    EXPECT_EQ(p.ViewerFirst, c.plan.ViewerFirst);
    EXPECT_EQ(p.FillBoth, c.plan.FillBoth);
    EXPECT_EQ(p.WarnOnViewer, c.plan.WarnOnViewer);
  }
}

TEST(HtmlViewChoice, WarningNamesTheSizeInWholeMegabytesRoundedUp) {
  EXPECT_EQ(LargeReportWarning(std::size_t{50} << 20),
            "Отчет занимает 50 МБ: в HTMLViewer такой отчет открывается намного дольше, чем в браузере."_cp);
  EXPECT_NE(LargeReportWarning((std::size_t{5} << 20) + 1).find(" 6 МБ"_cp), std::string::npos);
}
