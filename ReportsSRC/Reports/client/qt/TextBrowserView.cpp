// The light HTML viewer: QTextBrowser, which has no script engine; every
// resource a page asks for is refused, so nothing is loaded from outside.
#include <QMimeData>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"

#include <fstream>
#include <sstream>

namespace koru {
namespace {

class TRefusingBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

class TTextBrowserView : public IHtmlView {
 public:
  explicit TTextBrowserView(QWidget* parent) : browser_(new TRefusingBrowser(parent)) {
    browser_->setObjectName("htmlViewer");
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    // Lines break between words only: a table's columns are never narrower
    // than their widest word, so a number ("15,00", "1 223,300" with its
    // fixed space) never breaks inside its cell, on screen or in print; a
    // table wider than the window scrolls instead.
    browser_->setWordWrapMode(QTextOption::WordWrap);
    // Report tables come with no cell padding, which a full browser leaves
    // around a cell's text anyway; here two numbers of neighbouring cells
    // ("1 070,72" and "0,00") would run into one. A quarter of the type's
    // height each side keeps them a blank apart at any zoom.
    browser_->document()->setDefaultStyleSheet("td, th { padding-left: 0.25em; padding-right: 0.25em; }");
    QObject::connect(browser_, &QTextBrowser::anchorClicked, browser_, [this](const QUrl& url) {
      if (handler_) handler_(S(url.toString()));
    });
  }
  QWidget* Widget() override { return browser_; }
  void LoadFile(const QString& path) override {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    browser_->setHtml(QString::fromUtf8(bytes.str()));
    baseSize_ = browser_->document()->defaultFont().pointSizeF();
    ApplyFont();
  }
  void SetZoom(double factor) override {
    zoom_ = factor;
    ApplyFont();
  }
  void SetTextSizeIndex(int index) override {
    static const double kSteps[] = {0.7, 0.85, 1.0, 1.2, 1.5};
    step_ = kSteps[index < 0 ? 0 : index > 4 ? 4 : index];
    ApplyFont();
  }
  bool Find(const QString& text) override {
    if (browser_->find(text)) return true;
    QTextCursor c = browser_->textCursor();
    c.movePosition(QTextCursor::Start);
    browser_->setTextCursor(c);
    return browser_->find(text);
  }
  void ScrollBy(int pixels) override {
    QScrollBar* bar = browser_->verticalScrollBar();
    bar->setValue(bar->value() + pixels);
  }
  std::unique_ptr<QMimeData> CopyAll() override {
    auto data = std::make_unique<QMimeData>();
    data->setHtml(browser_->document()->toHtml());
    data->setText(browser_->document()->toPlainText());
    return data;
  }
  void Print(QPrinter& printer) override { browser_->document()->print(&printer); }
  void SetNavigationHandler(std::function<void(const std::string&)> handler) override { handler_ = std::move(handler); }

 private:
  void ApplyFont() {
    if (baseSize_ <= 0) return;
    QFont f = browser_->document()->defaultFont();
    f.setPointSizeF(baseSize_ * zoom_ * step_);
    browser_->document()->setDefaultFont(f);
  }
  TRefusingBrowser* browser_;
  std::function<void(const std::string&)> handler_;
  double baseSize_ = 0, zoom_ = 1.0, step_ = 1.0;
};

}  // namespace

std::unique_ptr<IHtmlView> MakeTextBrowserView(QWidget* parent) { return std::make_unique<TTextBrowserView>(parent); }

}  // namespace koru
