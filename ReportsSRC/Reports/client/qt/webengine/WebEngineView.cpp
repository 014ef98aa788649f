// The full browser for report pages, over the browser engine. A report page
// is the system's own output, yet it carries text from the database and the
// host, so it is shown as an untrusted document: scripts off, a private
// in-memory profile whose request filter refuses every request but the
// report's own file, no new windows, and after the first load every
// navigation is cancelled and handed to the navigation handler.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QQuickWidget>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdlib>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {
namespace {

// How long a report may take to load, print or answer before the view
// gives up: generous, a report of tens of megabytes loads in seconds.
constexpr int kWaitMs = 300000;
// How long a changed setting is given to reach the page before a print.
constexpr int kSettingsMs = 300;

// The one file the page may read: the report being shown.
bool SameFile(const QUrl& a, const QUrl& b) {
  return a.isLocalFile() && b.isLocalFile() && a.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) ==
                                                   b.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
}

// The engine's renderer refuses to start as root inside its sandbox and then
// ends the whole program. A report page is the system's own file, shown with
// scripts off and every other request refused, so as root the engine runs
// without its sandbox and the report log says so; decided once, before the
// engine's first profile starts it.
void PrepareEngineSandbox() {
  static const bool once = [] {
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
      ReportsLogger().Write(
          "Программа запущена от имени root: браузер отчетов работает без своей песочницы"_cp, 1);
    }
    return true;
  }();
  (void)once;
}

class TReportRequestFilter : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void Allow(const QUrl& url) { allowed_ = url; }
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (!SameFile(info.requestUrl(), allowed_)) info.block(true);
  }

 private:
  QUrl allowed_;
};

class TReportPage : public QWebEnginePage {
 public:
  TReportPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::loadFinished, this, [this] {
      if (!expected_.isEmpty()) shown_ = true;
    });
  }
  // The next load of this file is the report's own and goes through.
  void Expect(const QUrl& url) {
    expected_ = url;
    shown_ = false;
  }
  std::function<void(const std::string&)> handler;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!shown_) return isMainFrame && SameFile(url, expected_);
    if (handler) handler(S(url.toString()));
    return false;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  QUrl expected_;
  bool shown_ = false;
};

// Runs the event loop until done() is called or the time runs out; true
// when done in time. User input waits, so the window is not driven while
// the page is busy.
class TWait {
 public:
  void Done() {
    done_ = true;
    loop_.quit();
  }
  bool Run(int ms = kWaitMs) {
    if (done_) return true;
    QTimer::singleShot(ms, &loop_, &QEventLoop::quit);
    loop_.exec(QEventLoop::ExcludeUserInputEvents);
    return done_;
  }

 private:
  QEventLoop loop_;
  bool done_ = false;
};

// The browser's keys: Ctrl+F and Ctrl+P to the window, Ctrl+O, Ctrl+L,
// Ctrl+S and Ctrl+N to nobody.
class TKeyFilter : public QObject {
 public:
  std::function<void()> ctrlF, ctrlP;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
      return QObject::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (!(k->modifiers() & Qt::ControlModifier)) return QObject::eventFilter(watched, e);
    switch (k->key()) {
      case Qt::Key_O:
      case Qt::Key_L:
      case Qt::Key_S:
      case Qt::Key_N:
      case Qt::Key_F:
      case Qt::Key_P: break;
      default: return QObject::eventFilter(watched, e);
    }
    if (e->type() == QEvent::ShortcutOverride) {
      // Claimed here, so that no shortcut of the engine acts on it.
      e->accept();
      return true;
    }
    const std::function<void()>& handler = k->key() == Qt::Key_F ? ctrlF : k->key() == Qt::Key_P ? ctrlP : none_;
    if (handler) {
      try {
        handler();
      } catch (const std::exception& x) {
        ShowMessageBox("Ошибка при выполнении операции:"_cp + "\r\n" + ExceptionMessage(x), std::string(), 0, 0);
      }
    }
    return true;
  }

 private:
  const std::function<void()> none_;
};

class TWebEngineView : public IHtmlView {
 public:
  explicit TWebEngineView(QWidget* parent)
      : profile_((PrepareEngineSandbox(), new QWebEngineProfile())), filter_(new TReportRequestFilter(profile_)) {
    // A profile without a storage name keeps nothing on disk.
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(filter_);
    page_ = new TReportPage(profile_, nullptr);
    QWebEngineSettings* s = page_->settings();
    for (auto off : {QWebEngineSettings::JavascriptEnabled, QWebEngineSettings::JavascriptCanOpenWindows,
                     QWebEngineSettings::JavascriptCanAccessClipboard, QWebEngineSettings::JavascriptCanPaste,
                     QWebEngineSettings::LocalStorageEnabled, QWebEngineSettings::LocalContentCanAccessRemoteUrls,
                     QWebEngineSettings::LocalContentCanAccessFileUrls, QWebEngineSettings::HyperlinkAuditingEnabled,
                     QWebEngineSettings::PluginsEnabled, QWebEngineSettings::AutoLoadIconsForPage,
                     QWebEngineSettings::DnsPrefetchEnabled, QWebEngineSettings::PdfViewerEnabled,
                     QWebEngineSettings::NavigateOnDropEnabled, QWebEngineSettings::FocusOnNavigationEnabled,
                     QWebEngineSettings::WebGLEnabled, QWebEngineSettings::ScreenCaptureEnabled,
                     QWebEngineSettings::AllowRunningInsecureContent})
      s->setAttribute(off, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, true);
    view_ = new QWebEngineView(parent);
    view_->setPage(page_);
    // The engine draws the page through a scene graph widget of its own,
    // made with the first page. A window that gets its first such widget
    // while shown is made anew by the toolkit for the other kind of surface,
    // and the new one has lost its modal state and its place above the form
    // that opened it, which then takes no input either. A hidden widget of
    // the same kind, there before the window is first shown, makes the
    // window with that surface from the start.
    auto* surface = new QQuickWidget(view_);
    surface->setObjectName("EngineSurface");
    surface->hide();
    keys_ = new TKeyFilter;
    keys_->setParent(view_);
  }
  ~TWebEngineView() override {
    // The view goes first, then its page, then the profile the page uses.
    delete view_.data();
    delete page_;
    delete profile_;
  }

  QWidget* Widget() override { return view_; }
  bool IsFullBrowser() const override { return true; }

  void LoadFile(const QString& path) override {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    filter_->Allow(url);
    page_->Expect(url);
    TWait wait;
    bool ok = false;
    auto c = QObject::connect(page_, &QWebEnginePage::loadFinished, page_, [&](bool r) {
      ok = r;
      wait.Done();
    });
    page_->load(url);
    bool inTime = wait.Run();
    QObject::disconnect(c);
    if (!inTime || !ok)
      throw Exception((inTime ? "Браузер не смог показать отчет "_cp : "Браузер не показал отчет за отведенное время "_cp) +
                      Utf8ToCp1251(path.toStdString()));
    // The engine's input widget exists once a page is shown.
    if (QWidget* input = view_->focusProxy()) input->installEventFilter(keys_);
    ApplyZoom();
  }

  void SetZoom(double factor) override {
    zoom_ = factor;
    ApplyZoom();
  }
  void SetTextSizeIndex(int index) override {
    static const double kSteps[] = {0.7, 0.85, 1.0, 1.2, 1.5};
    step_ = kSteps[index < 0 ? 0 : index > 4 ? 4 : index];
    ApplyZoom();
  }

  bool Find(const QString& text) override {
    if (text.isEmpty()) return false;
    TWait wait;
    bool found = false;
    page_->findText(text, {}, [&](const QWebEngineFindTextResult& r) {
      found = r.numberOfMatches() > 0;
      wait.Done();
    });
    wait.Run();
    return found;
  }

  void ScrollBy(int pixels) override {
    // Scrolling by wheel steps keeps page scripts out of it.
    QWidget* input = view_->focusProxy() ? view_->focusProxy() : view_.data();
    const QPoint at(input->width() / 2, input->height() / 2);
    QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(0, -pixels), QPoint(0, -pixels * 120 / 100), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(input, &wheel);
  }

  std::unique_ptr<QMimeData> CopyAll() override {
    QString html, text;
    TWait wait;
    int answers = 0;
    auto one = [&] {
      if (++answers == 2) wait.Done();
    };
    page_->toHtml([&](const QString& h) {
      html = h;
      one();
    });
    page_->toPlainText([&](const QString& t) {
      text = t;
      one();
    });
    wait.Run();
    auto data = std::make_unique<QMimeData>();
    data->setHtml(html);
    data->setText(text);
    return data;
  }

  void Print(QPrinter& printer) override {
    if (settingsChanged_) {
      // The engine hands changed settings to a shown page on a later turn
      // of the event loop; a print asked at once would still use the old ones.
      TWait().Run(kSettingsMs);
      settingsChanged_ = false;
    }
    FitToPageWidth(printer.pageLayout());
    TWait wait;
    bool ok = false;
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
      // A PDF is written by the engine itself with the job's page layout.
      auto c = QObject::connect(page_, &QWebEnginePage::pdfPrintingFinished, page_, [&](const QString&, bool r) {
        ok = r;
        wait.Done();
      });
      page_->printToPdf(printer.outputFileName(), printer.pageLayout());
      bool inTime = wait.Run();
      QObject::disconnect(c);
      if (!inTime || !ok)
        throw Exception("Не удалось записать PDF-файл "_cp + Utf8ToCp1251(printer.outputFileName().toStdString()));
      return;
    }
    auto c = QObject::connect(view_, &QWebEngineView::printFinished, view_, [&](bool r) {
      ok = r;
      wait.Done();
    });
    view_->print(&printer);
    bool inTime = wait.Run();
    QObject::disconnect(c);
    if (!inTime || !ok) throw Exception("Отчет не напечатан"_cp);
  }

  void SetNavigationHandler(std::function<void(const std::string&)> handler) override {
    page_->handler = std::move(handler);
  }
  void SetPrintBackground(bool on) override {
    if (page_->settings()->testAttribute(QWebEngineSettings::PrintElementBackgrounds) == on) return;
    page_->settings()->setAttribute(QWebEngineSettings::PrintElementBackgrounds, on);
    settingsChanged_ = true;
  }
  void SetAcceleratorHandlers(std::function<void()> ctrlF, std::function<void()> ctrlP) override {
    keys_->ctrlF = std::move(ctrlF);
    keys_->ctrlP = std::move(ctrlP);
  }

 private:
  // A table wider than the printed page would be cut at the page's edge:
  // each such table is printed scaled down to the page's width, the rest of
  // the page at its own size. The widths are measured with the page's print
  // rules in force, laid out at the width between the margins, by a script
  // of the view's own (the page's scripts stay off); the scales are print
  // rules, so the screen does not change. A page's rules that size its
  // tables by the page's width for other browsers (style.page-width) are
  // left out here, where the measured scale does it. A page that cannot be
  // measured prints as it is.
  void FitToPageWidth(const QPageLayout& layout) {
    const double width = layout.paintRect(QPageLayout::Point).width() * 96.0 / 72.0;
    if (width <= 0) return;
    const QString script = QString(R"((function (pageWidth) {
  for (const old of document.querySelectorAll('style[data-page-fit]')) old.remove();
  for (const t of document.querySelectorAll('[data-page-fit]')) t.removeAttribute('data-page-fit');
  if (!document.body) return 0;
  for (const s of document.querySelectorAll('style.page-width')) s.media = 'not all';
  const printRules = Array.from(document.querySelectorAll('style[media=print]'));
  for (const s of printRules) s.media = 'all';
  const root = document.documentElement;
  const kept = root.style.width;
  root.style.width = pageWidth + 'px';
  const rules = [];
  let n = 0;
  for (const t of document.querySelectorAll('table')) {
    if (t.parentElement && t.parentElement.closest('table')) continue;
    const r = t.getBoundingClientRect();
    const left = Math.max(0, r.left + window.scrollX);
    const room = pageWidth - left;
    if (r.width > room + 0.5 && room > 0) {
      t.setAttribute('data-page-fit', String(++n));
      rules.push('[data-page-fit="' + n + '"] { zoom: ' + (room / r.width).toFixed(4) + '; }');
    }
  }
  root.style.width = kept;
  for (const s of printRules) s.media = 'print';
  if (rules.length) {
    const style = document.createElement('style');
    style.media = 'print';
    style.setAttribute('data-page-fit', '');
    style.textContent = rules.join('\n');
    (document.head || document.body).appendChild(style);
  }
  return n;
})(%1))")
                               .arg(width, 0, 'f', 1);
    TWait wait;
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant&) { wait.Done(); });
    wait.Run();
  }

  void ApplyZoom() {
    // The engine zooms between 25 % and 500 %.
    view_->setZoomFactor(std::clamp(zoom_ * step_, 0.25, 5.0));
  }

  QWebEngineProfile* profile_;
  TReportRequestFilter* filter_;
  TReportPage* page_ = nullptr;
  QPointer<QWebEngineView> view_;
  TKeyFilter* keys_ = nullptr;
  double zoom_ = 1.0, step_ = 1.0;
  bool settingsChanged_ = false;
};

}  // namespace

std::unique_ptr<IHtmlView> MakeWebEngineView(QWidget* parent) { return std::make_unique<TWebEngineView>(parent); }

}  // namespace koru
