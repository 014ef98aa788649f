// A large HTML report in the report window without the full browser: both
// displays are the light viewer, so only the one shown is filled, and the
// other one when it is chosen.
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>

#include "Library/ConfUtils.h"
#include "ReportViewerEnv.h"
#include "ReportsSRC/Reports/client/HtmlViewChoice.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

class LargeReportTest : public ViewerEnvTest {};

TEST_F(LargeReportTest, OnlyTheShownDisplayIsFilled) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  std::string html = "<html><body>"_cp;
  while (html.size() <= kLargeHtmlBytes) html += "<p>Строка</p>"_cp;
  html += "</body></html>";
  TRptFrm w("text", html, "Большой отчет"_cp, nullptr);
  w.show();
  auto document = [](IHtmlView& v) { return qobject_cast<QTextBrowser*>(v.Widget())->document(); };
  ASSERT_EQ(w.Display(), TRptFrm::TDisplay::Browser);
  EXPECT_FALSE(document(w.Browser())->isEmpty());
  EXPECT_TRUE(document(w.Viewer())->isEmpty());
  w.findChild<QPushButton*>("HTMLViewerButton")->click();
  EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Viewer);
  EXPECT_FALSE(document(w.Viewer())->isEmpty());
  // Nothing faster to point to: no warning.
  EXPECT_TRUE(boxes.texts.empty());
}
