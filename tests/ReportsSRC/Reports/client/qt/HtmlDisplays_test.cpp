// Which of the report window's two HTML displays gets the document: a
// large report without the full browser (both displays are the light
// viewer) fills only the one shown, the other one when it is chosen; a full
// browser that cannot show a report leaves it to the light viewer.
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextTable>
#include <QTextBrowser>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextTableCell>

#include <optional>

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

namespace {

// The cells of the document's tables whose text is a number laid out on
// more than one line: "text: lines", one a line; "" when none is.
std::string BrokenNumbers(QTextDocument& doc) {
  static const QRegularExpression number(QString::fromUtf8("^-?[0-9][0-9\u00a0 ]*(,[0-9]+)?$"));
  std::string broken;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QString text = b.text().trimmed();
    if (!QTextCursor(b).currentTable() || !number.match(text).hasMatch() || !b.layout()) continue;
    if (b.layout()->lineCount() > 1) broken += text.toStdString() + ": " + std::to_string(b.layout()->lineCount()) + "\n";
  }
  return broken;
}

}  // namespace

// The light viewer lays a table wider than its window out at its columns'
// widest words: a number never breaks inside its cell, on the screen at the
// window's opening size nor on the printed page; the table scrolls instead.
TEST_F(HtmlDisplaysTest, TheLightViewerNeverBreaksANumber) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  std::string html = "<html><body><table border=1><tr>";
  for (int c = 0; c < 40; ++c) html += "<td>" + std::to_string(c) + "&nbsp;727,50</td>";
  html += "</tr><tr>";
  for (int c = 0; c < 40; ++c) html += "<td>-15,00</td>";
  html += "</tr></table></body></html>";
  TRptFrm w("text", html, "Талоны"_cp, nullptr);
  w.findChild<QPushButton*>("HTMLViewerButton")->setChecked(true);
  w.show();
  QApplication::processEvents();
  ASSERT_EQ(w.Display(), TRptFrm::TDisplay::Viewer);
  auto* viewer = qobject_cast<QTextBrowser*>(w.Viewer().Widget());
  ASSERT_NE(viewer, nullptr);
  (void)viewer->document()->size();  // laid out whole
  EXPECT_EQ(BrokenNumbers(*viewer->document()), "");
  EXPECT_GT(viewer->horizontalScrollBar()->maximum(), 0);
  // The printed page: the document laid out at the width of an upright A4 page.
  std::unique_ptr<QTextDocument> page(viewer->document()->clone());
  page->setPageSize(QSizeF(595, 842));
  (void)page->size();
  EXPECT_EQ(BrokenNumbers(*page), "");
  SaveShot(w, "ReportWindow_viewer_numbers.png");
}

namespace {

// The pairs of cells side by side in a row of the document's tables whose
// texts are both numbers and whose laid-out texts are less than a blank
// apart: "left | right", one a line; "" when every pair stands apart.
std::string TouchingNumbers(QTextDocument& doc) {
  static const QRegularExpression number(QString::fromUtf8("^-?[0-9][0-9\u00a0 ]*(,[0-9]+)?$"));
  std::string touching;
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  // The text's left and right edge of a cell holding a number, or nothing.
  auto extent = [&](const QTextTableCell& cell) -> std::optional<std::pair<double, double>> {
    QTextBlock b = cell.firstCursorPosition().block();
    const QString text = b.text().trimmed();
    if (!number.match(text).hasMatch() || !b.layout() || b.layout()->lineCount() != 1) return std::nullopt;
    const QRectF line = b.layout()->lineAt(0).naturalTextRect();
    const double x = layout->blockBoundingRect(b).x() + line.x();
    return std::make_pair(x, x + line.width());
  };
  for (QTextFrame* f : doc.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(f);
    if (!table) continue;
    for (int r = 0; r < table->rows(); ++r)
      for (int c = 0; c < table->columns();) {
        const QTextTableCell left = table->cellAt(r, c);
        const int next = left.column() + left.columnSpan();
        if (next >= table->columns()) break;
        const QTextTableCell right = table->cellAt(r, next);
        c = next;
        if (left.row() != r || right.row() != r) continue;
        const auto a = extent(left), b = extent(right);
        if (!a || !b) continue;
        const QFontMetricsF metrics(right.firstCursorPosition().charFormat().font());
        if (b->first - a->second < metrics.horizontalAdvance(' '))
          touching += left.firstCursorPosition().block().text().toStdString() + " | " +
                      right.firstCursorPosition().block().text().toStdString() + "\n";
      }
  }
  return touching;
}

// The cells of the document's tables whose text is a number laid flush to a
// border: left-aligned, or with no padding between it and the border; the
// cell texts, one a line; "" when every number stands off its borders.
std::string NumbersAtBorder(QTextDocument& doc) {
  static const QRegularExpression number(QString::fromUtf8("^-?[0-9][0-9\u00a0 ]*(,[0-9]+)?$"));
  std::string flush;
  for (QTextFrame* f : doc.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(f);
    if (!table) continue;
    const double tablePadding = table->format().cellPadding();
    for (int r = 0; r < table->rows(); ++r)
      for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(r, c);
        if (cell.row() != r || cell.column() != c) continue;
        const QTextBlock b = cell.firstCursorPosition().block();
        if (!number.match(b.text().trimmed()).hasMatch()) continue;
        const QTextTableCellFormat f = cell.format().toTableCellFormat();
        const double left = f.hasProperty(QTextFormat::TableCellLeftPadding) ? f.leftPadding() : tablePadding;
        const double right = f.hasProperty(QTextFormat::TableCellRightPadding) ? f.rightPadding() : tablePadding;
        const Qt::Alignment a = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (a == Qt::AlignLeft || a == Qt::AlignLeading || left <= 0 || right <= 0)
          flush += b.text().toStdString() + "\n";
      }
  }
  return flush;
}

}  // namespace

// Two numbers in neighbouring cells of the light viewer never read as one:
// the coupon movement report (quantity and sum columns) and the shift
// report's financial table, at the window's opening size and on the
// printed upright A4 page, keep a blank between them.
TEST_F(HtmlDisplaysTest, TheLightViewerKeepsABlankBetweenNumbersOfNeighbouringCells) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  for (const char* fixture : {"cards/fixtures/coupon_move.html", "shift/fixtures/money_shift.html"}) {
    SCOPED_TRACE(fixture);
    const std::string html =
        Utf8ToCp1251(test::ReadFile(test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/" + fixture));
    TRptFrm w("text", html, "Отчет о движении талонов"_cp, nullptr);
    w.findChild<QPushButton*>("HTMLViewerButton")->setChecked(true);
    w.show();
    QApplication::processEvents();
    ASSERT_EQ(w.Display(), TRptFrm::TDisplay::Viewer);
    auto* viewer = qobject_cast<QTextBrowser*>(w.Viewer().Widget());
    ASSERT_NE(viewer, nullptr);
    (void)viewer->document()->size();
    // The fixture has numbers side by side at all.
    ASSERT_NE(viewer->document()->toPlainText().indexOf(QString::fromUtf8("0,00")), -1);
    EXPECT_EQ(TouchingNumbers(*viewer->document()), "");
    std::unique_ptr<QTextDocument> page(viewer->document()->clone());
    page->setPageSize(QSizeF(595, 842));
    (void)page->size();
    EXPECT_EQ(TouchingNumbers(*page), "");
    if (std::string(fixture).find("coupon") != std::string::npos) {
      // Its quantities and sums stand off the cell borders, as the other
      // reports' numbers do.
      EXPECT_EQ(NumbersAtBorder(*viewer->document()), "");
      SaveShot(w, "ReportWindow_viewer_coupon_move.png");
    }
  }
}
