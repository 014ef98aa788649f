// The plain report window.
#include "ReportsSRC/Reports/client/qt/PlainReportWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ReportsSRC/Common/qt/QtText.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Shows a report in a modal dialog with a read-only text tab and, when html is not empty, a second
// tab with its HTML form. ShowPlainReportWindow builds the window over the active one and runs it,
// so the call returns only after the user closes it.
TPlainReportWindow::TPlainReportWindow(const std::string& text, const std::string& html, const std::string& caption,
                                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Q(caption));
  resize(933, 517);
  setMinimumSize(750, 300);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName("memo");
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memo->setPlainText(Q(text));
  tabs_->addTab(memo, Q("Текст"_cp));
  if (!html.empty()) {
    auto* view = new QTextBrowser(this);
    view->setObjectName("html");
    // With this off, a click on a link only emits anchorClicked and does not replace the report
    // with the link's target.
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setHtml(Q(html));
    tabs_->addTab(view, "HTML");
    // The text tab is added first and so is current by default; it would open as an empty page
    // here.
    if (text.empty()) tabs_->setCurrentWidget(view);
  }
  layout->addWidget(tabs_);
}

void ShowPlainReportWindow(const std::string& text, const std::string& html, const std::string& caption) {
  TPlainReportWindow window(text, html, caption, QApplication::activeWindow());
  window.exec();
}

}  // namespace koru
