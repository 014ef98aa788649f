// Which of the report window's two HTML displays gets the document: a
// large report without the full browser (both displays are the light
// viewer) fills only the one shown, the other one when it is chosen; a full
// browser that cannot show a report leaves it to the light viewer.
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>

#include "Library/ConfUtils.h"
#include "ReportViewerEnv.h"
#include "ReportsSRC/Reports/client/HtmlViewChoice.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

using namespace koru;

namespace {

// A full browser whose page process gives up on every document, as the
// engine's does on a report too large for its memory.
class TGivingUpBrowser : public IHtmlView {
 public:
  explicit TGivingUpBrowser(QWidget* parent) : shown_(MakeTextBrowserView(parent)) {}
  QWidget* Widget() override { return shown_->Widget(); }
  bool IsFullBrowser() const override { return true; }
  void LoadFile(const QString&) override {
    ++loads;
    throw Exception("страница не загружена"_cp);
  }
  void SetZoom(double f) override { shown_->SetZoom(f); }
  void SetTextSizeIndex(int i) override { shown_->SetTextSizeIndex(i); }
  bool Find(const QString& t) override { return shown_->Find(t); }
  void ScrollBy(int p) override { shown_->ScrollBy(p); }
  std::unique_ptr<QMimeData> CopyAll() override { return shown_->CopyAll(); }
  void Print(QPrinter& p) override { shown_->Print(p); }
  void SetNavigationHandler(std::function<void(const std::string&)> h) override {
    shown_->SetNavigationHandler(std::move(h));
  }
  static inline int loads = 0;

 private:
  std::unique_ptr<IHtmlView> shown_;
};

}  // namespace

class HtmlDisplaysTest : public ViewerEnvTest {};

TEST_F(HtmlDisplaysTest, OnlyTheShownDisplayIsFilled) {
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

TEST_F(HtmlDisplaysTest, ReportTheBrowserCannotShowGoesToTheViewer) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  TGivingUpBrowser::loads = 0;
  TRptFrm w("text", "<html><body><p>Итого</p></body></html>"_cp, "Отчет"_cp, nullptr, nullptr,
            [](QWidget* p) { return std::make_unique<TGivingUpBrowser>(p); });
  w.show();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Браузер не смог показать отчет: страница не загружена\r\nОтчет будет показан в HTMLViewer."_cp);
  EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Viewer);
  EXPECT_NE(qobject_cast<QTextBrowser*>(w.Viewer().Widget())->toPlainText().indexOf(QString::fromUtf8("Итого"_utf8)), -1);
  // Leaving the viewer does not try the browser again.
  auto* toggle = w.findChild<QPushButton*>("HTMLViewerButton");
  ASSERT_TRUE(toggle->isChecked());
  toggle->click();
  EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Viewer);
  EXPECT_EQ(TGivingUpBrowser::loads, 1);
  EXPECT_EQ(boxes.texts.size(), 1u);
}
