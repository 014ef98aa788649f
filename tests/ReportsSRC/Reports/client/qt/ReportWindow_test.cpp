// The report window offscreen on the text browser: which controls a text
// and an HTML report get, the HTML written and loaded once on the first
// switch to the new format, the settings read and written, Escape, links,
// printing to PDF files (pages counted by pdfinfo), the page preview, and
// screenshots of the three displays.
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QKeyEvent>
#include <QTextBrowser>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Library/ConfUtils.h"
#include "QtTestApp.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/TextPrinter.h"
#include "ReportViewerEnv.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

void KeyClick(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "Line " + std::to_string(i) + " |--+ x\r\n";
  return text;
}

const std::string kHtml =
    "<html><head><title>t</title></head><body><h1>Сменный отчет</h1>"_cp +
    "<p><a href=\"http://example.invalid/next\">дальше</a></p><script>document.write('SCRIPTRAN')</script>"_cp +
    "<img src=\"http://127.0.0.1:9/x.png\"></body></html>"_cp;

}  // namespace

class ReportWindowTest : public ViewerEnvTest {};

TEST_F(ReportWindowTest, TextReportHasNoHtmlControls) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  {
    TRptFrm w(Lines(3), "", "Text", nullptr);
    w.show();
    EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Text);
    for (const char* name : {"bbtRepForm", "sbtnAdditional", "btnExport"})
      EXPECT_FALSE(w.findChild<QWidget*>(name)->isVisible()) << name;
    EXPECT_TRUE(w.findChild<QPlainTextEdit*>("RptMemo")->isReadOnly());
    w.reject();
  }
  // The text report closes in the old format, so the next HTML report opens in it too.
  EXPECT_FALSE(ConfReadBool("Reports", "Reports", "Format", true));
  TRptFrm next(Lines(1), kHtml, "Html", nullptr);
  next.show();
  EXPECT_EQ(next.Display(), TRptFrm::TDisplay::Text);
  EXPECT_TRUE(next.TempFileName().empty());
}

TEST_F(ReportWindowTest, HtmlIsWrittenOnceOnTheFirstSwitchAndRemovedOnClose) {
  std::string temp;
  {
    TRptFrm w(Lines(2), kHtml, "Html", nullptr);
    w.show();
    ASSERT_TRUE(w.TempFileName().empty());
    w.ToggleFormat();
    EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Browser);
    temp = w.TempFileName();
    struct stat st;
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadAll(temp).find("charset=utf-8"), std::string::npos);
    auto* view = w.findChild<QTextBrowser*>("wb");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toPlainText().contains(Q("Сменный отчет"_cp)));
    EXPECT_FALSE(view->toPlainText().contains("SCRIPTRAN"));
    w.ToggleFormat();
    EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Text);
    w.ToggleFormat();
    EXPECT_EQ(w.TempFileName(), temp);
    w.ToggleViewer(true);
    EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Viewer);
    EXPECT_FALSE(w.findChild<QPushButton*>("bbtPreview")->isVisible());
    w.reject();
  }
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
  EXPECT_TRUE(ConfReadBool("Reports", "Reports", "Format", false));
}

TEST_F(ReportWindowTest, SettingsReadOnShowAndWrittenOnClose) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  ConfWriteInteger("Reports", "Reports", "RepExportType", 6);
  ConfWriteInteger("Reports", "PrintOptions", "Cap_Scale", 900);
  ConfWriteInteger("Reports", "PrintOptions", "Cap_FontSize", 4);
  ConfWriteInteger("Reports", "PrintOptions", "Cap_Orientation", 1);
  {
    TRptFrm w(Lines(1), kHtml, "Cap", nullptr);
    w.show();
    EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Browser);
    EXPECT_EQ(w.findChild<QComboBox*>("rgChooseExport")->currentIndex(), 0);
    EXPECT_EQ(w.findChild<QSpinBox*>("edScale")->value(), 500);
    EXPECT_EQ(w.findChild<QComboBox*>("ReportFontSizeComboBox")->currentIndex(), 4);
    w.ApplyScaleText("abc");
    EXPECT_EQ(w.Scale(), 20);
    w.findChild<QSpinBox*>("edScale")->setValue(150);
    w.findChild<QComboBox*>("rgChooseExport")->setCurrentIndex(3);
    w.reject();
  }
  EXPECT_EQ(ConfReadInteger("Reports", "PrintOptions", "Cap_Scale", 0), 150);
  EXPECT_EQ(ConfReadInteger("Reports", "PrintOptions", "Cap_Orientation", 0), 1);
  EXPECT_EQ(ConfReadInteger("Reports", "Reports", "RepExportType", 0), 3);
}

TEST_F(ReportWindowTest, EscapeHidesThePanelThenCloses) {
  TRptFrm w(Lines(1), kHtml, "Esc", nullptr);
  w.show();
  w.ToggleFormat();
  w.findChild<QPushButton*>("sbtnAdditional")->setChecked(true);
  QWidget* panel = w.findChild<QWidget*>("panWBParams");
  ASSERT_TRUE(panel->isVisible());
  KeyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(w.isVisible());
  KeyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(ReportWindowTest, LinksAreHandedToTheCallbackOnly) {
  std::vector<std::string> urls;
  TRptFrm w(Lines(1), kHtml, "Nav", [&](const std::string& url) { urls.push_back(url); });
  w.show();
  w.ToggleFormat();
  auto* view = w.findChild<QTextBrowser*>("wb");
  QString before = view->toPlainText();
  emit view->anchorClicked(QUrl("http://example.invalid/next"));
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], "http://example.invalid/next");
  EXPECT_EQ(view->toPlainText(), before);
  // Without a callback a link does nothing.
  TRptFrm quiet(Lines(1), kHtml, "Nav2", nullptr);
  quiet.show();
  quiet.ToggleFormat();
  emit quiet.findChild<QTextBrowser*>("wb")->anchorClicked(QUrl("http://example.invalid/next"));
}

TEST_F(ReportWindowTest, TextPrintingGivesOnePdfPagePerPage) {
  QPrinter probe(QPrinter::HighResolution);
  probe.setOutputFormat(QPrinter::PdfFormat);
  int perPage = TextLinesPerPage(probe, ProcessTextPrintSettings());
  ASSERT_GT(perPage, 10);
  struct Case {
    int lines, pages;
  } cases[] = {{3 * perPage, 3}, {3 * perPage + 1, 4}, {1, 1}};
  for (const Case& c : cases) {
    std::string pdf = tmp / ("text" + std::to_string(c.lines) + ".pdf");
    TRptFrm w(Lines(c.lines), "", "Print", nullptr);
    w.SetPrintFile(QString::fromStdString(pdf));
    w.show();
    KeyClick(&w, Qt::Key_F5);
    EXPECT_EQ(PdfPages(pdf), c.pages) << c.lines;
  }
}

TEST_F(ReportWindowTest, HtmlPrintingTakesTheOrientationPerJob) {
  std::string pdf = tmp / "html.pdf";
  TRptFrm w(Lines(1), kHtml, "HtmlPrint", nullptr);
  w.SetPrintFile(QString::fromStdString(pdf));
  w.show();
  w.ToggleFormat();
  w.findChild<QWidget*>("rgOrientation")->findChildren<QRadioButton*>()[1]->setChecked(true);
  w.Print();
  EXPECT_GE(PdfPages(pdf), 1);
  EXPECT_TRUE(PdfIsLandscape(pdf));
}

TEST_F(ReportWindowTest, PreviewPagesAndScreenshots) {
  ProcessTextPrintSettings().FontSize = 30;  // a few lines a page, so the report has pages to walk
  TRptFrm w(Lines(120) + "+----+----+\r\n|ab  | cd |\r\n+----+----+\r\n", kHtml, "Shots", nullptr);
  w.show();
  SaveShot(w, "report-window-text.png");
  w.TogglePreview();
  ASSERT_EQ(w.Display(), TRptFrm::TDisplay::Preview);
  EXPECT_GT(w.PreviewPages(), 1);
  EXPECT_EQ(w.PreviewPage(), 1);
  EXPECT_FALSE(w.findChild<QPushButton*>("PrevBtn")->isEnabled());
  w.findChild<QPushButton*>("LastBtn")->click();
  EXPECT_EQ(w.PreviewPage(), w.PreviewPages());
  EXPECT_FALSE(w.findChild<QPushButton*>("NextBtn")->isEnabled());
  EXPECT_FALSE(w.findChild<QPushButton*>("bbtRepForm")->isEnabled());
  SaveShot(w, "report-window-preview.png");
  w.TogglePreview();
  w.ToggleFormat();
  SaveShot(w, "report-window-html.png");
  ProcessTextPrintSettings() = TTextPrintSettings();
  // An empty report previews as one empty page.
  TRptFrm empty("", "", "Empty", nullptr);
  empty.show();
  empty.TogglePreview();
  EXPECT_EQ(empty.PreviewPages(), 1);
}
