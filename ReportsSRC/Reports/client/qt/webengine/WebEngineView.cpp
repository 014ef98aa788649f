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
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMimeData>
#include <QQuickWidget>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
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
#include "ReportsSRC/Reports/client/PrintSetup.h"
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
    printFit_ = FitToPageWidth(printer.pageLayout());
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
    // The engine lays a printer's pages out on the whole sheet, without
    // margins, and draws each page's picture from the corner of the
    // printable area: in the print preview a page ran past the right and
    // bottom margins by their width ("N 132" shown as "N 13"). The
    // preview's pages are laid out as large as the printable area instead,
    // so that each picture covers that area as the PDF's page does; the
    // engine reads the layout while it prints, so the preview's sheet is
    // given back once the pages are drawn. A printer's own sheet is never
    // changed: its job keeps its paper.
    const bool preview = printer.paintEngine() && printer.paintEngine()->type() == QPaintEngine::Picture;
    const QPageLayout sheet = printer.pageLayout();
    const bool asArea = preview && printer.setPageLayout(PrintableArea(sheet));
    view_->print(&printer);
    bool inTime = wait.Run();
    if (asArea) printer.setPageLayout(sheet);
    QObject::disconnect(c);
    if (!inTime || !ok) throw Exception("Отчет не напечатан"_cp);
  }

  TPrintFit LastPrintFit() const override { return printFit_; }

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
  // A table wider than the printed page would be cut at the page's edge.
  // Each such table prints scaled down to the page's width as long as its
  // smallest type stays at the legible minimum; one that would need less is
  // printed as tables of column groups, one under the other, each after the
  // table's row headings (the leading cells of the first row that span all
  // of two or more head rows, else the first column) with every head row,
  // the groups' bounds where they cut no heading where they can; a group is
  // scaled to the page in its turn, never below the minimum. The widths are
  // measured with the page's print rules in force, laid out at the width
  // between the margins, by a script of the view's own (the page's scripts
  // stay off); the scales and the groups are print rules and print-only
  // copies, so the screen does not change. A page's rules that size its
  // tables by the page's width for other browsers (style.page-width) are
  // left out here, where the measured scale does it. A page that cannot be
  // measured prints as it is. Answers what was done.
  TPrintFit FitToPageWidth(const QPageLayout& layout) {
    TPrintFit fit;
    const double width = layout.paintRect(QPageLayout::Point).width() * 96.0 / 72.0;
    if (width <= 0) return fit;
    const double height = layout.paintRect(QPageLayout::Point).height() * 96.0 / 72.0;
    const QString script = QString(R"((function (pageWidth, minPx, pageHeight) {
  for (const old of document.querySelectorAll('style[data-page-fit], [data-page-part]')) old.remove();
  for (const keep of document.querySelectorAll('[data-page-keep]')) keep.replaceWith(...keep.childNodes);
  for (const t of document.querySelectorAll('[data-page-fit], [data-page-split], [data-page-long]')) {
    t.removeAttribute('data-page-fit');
    t.removeAttribute('data-page-split');
    t.removeAttribute('data-page-long');
  }
  const done = { split: 0, parts: 0, scaled: 0, cut: 0, smallest: 0 };
  if (!document.body) return JSON.stringify(done);
  for (const s of document.querySelectorAll('style.page-width')) s.media = 'not all';
  const printRules = Array.from(document.querySelectorAll('style[media=print]'));
  for (const s of printRules) s.media = 'all';
  const root = document.documentElement;
  const kept = root.style.width;
  root.style.width = pageWidth + 'px';
  // A word longer than the page's line (a code, a path) breaks in print, so
  // that the page is never printed smaller as a whole; the tables' words
  // stay whole.
  const wordBreak = 'body { overflow-wrap: break-word; } table { overflow-wrap: normal; }';
  const style = document.createElement('style');
  style.setAttribute('data-page-fit', '');
  style.textContent = wordBreak;
  (document.head || document.body).appendChild(style);
  // The smallest type (px) of the table's text.
  const smallestType = (t) => {
    let least = 0;
    const walk = document.createTreeWalker(t, NodeFilter.SHOW_TEXT);
    const seen = new Set();
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const e = n.parentElement;
      if (!e || seen.has(e) || !n.nodeValue.trim()) continue;
      seen.add(e);
      const size = parseFloat(getComputedStyle(e).fontSize);
      if (size > 0 && (!least || size < least)) least = size;
    }
    return least || 16;
  };
  // The table's cells on its grid of columns, its head rows and the x of
  // each column's left edge (the last one: the table's right edge).
  const gridOf = (t) => {
    const rows = Array.from(t.rows), cells = [], busy = [];
    let columns = 0;
    rows.forEach((row, r) => {
      let c = 0;
      const section = row.parentElement;
      let last = r;
      while (last + 1 < rows.length && rows[last + 1].parentElement === section) ++last;
      for (const cell of Array.from(row.cells)) {
        while ((busy[c] || 0) > r) ++c;
        const span = Math.max(1, cell.colSpan || 1);
        const rowSpan = cell.rowSpan > 0 ? Math.min(cell.rowSpan, last - r + 1) : last - r + 1;
        cells.push({ cell, r, c, span, rowSpan });
        for (let k = c; k < c + span; ++k) busy[k] = r + rowSpan;
        c += span;
        columns = Math.max(columns, c);
      }
    });
    let heads = 0;
    while (heads < rows.length && (rows[heads].parentElement.tagName === 'THEAD' ||
           Array.from(rows[heads].cells).every((x) => x.tagName === 'TH')) && rows[heads].cells.length) ++heads;
    if (!heads && rows.length > 1) {
      heads = 1;
      for (const x of cells) if (x.r === 0) heads = Math.max(heads, x.rowSpan);
      heads = Math.min(heads, rows.length - 1);
    }
    const edge = new Array(columns + 1).fill(null);
    for (const x of cells) {
      const b = x.cell.getBoundingClientRect();
      if (edge[x.c] === null || b.left < edge[x.c]) edge[x.c] = b.left;
      if (edge[x.c + x.span] === null || b.right > edge[x.c + x.span]) edge[x.c + x.span] = b.right;
    }
    if (edge[0] === null) edge[0] = t.getBoundingClientRect().left;
    for (let c = 1; c <= columns; ++c) if (edge[c] === null || edge[c] < edge[c - 1]) edge[c] = edge[c - 1];
    return { rows, cells, columns, heads, edge };
  };
  // The groups of columns after the labels 0..labels-1 that each take at
  // most room px with the labels (a column wider than that makes a group of
  // its own); each bound where it cuts the fewest head cells, as far on as
  // that allows.
  const groupsOf = (g, labels, room) => {
    const headCuts = new Array(g.columns + 1).fill(0);
    for (const x of g.cells)
      if (x.r < g.heads) for (let e = x.c + 1; e < x.c + x.span; ++e) ++headCuts[e];
    const labelWidth = g.edge[labels] - g.edge[0];
    const groups = [];
    for (let from = labels; from < g.columns;) {
      let to = from + 1;
      while (to < g.columns && labelWidth + g.edge[to + 1] - g.edge[from] <= room) ++to;
      if (to < g.columns)
        for (let e = to - 1; e > from; --e) if (headCuts[e] < headCuts[to]) to = e;
      groups.push([from, to]);
      from = to;
    }
    return groups;
  };
  // A copy of the table with the label columns and the group's columns
  // only; a cell over a bound keeps the part of its span in the group, a
  // row left with no cell is left out and the rowspans over it shrink.
  const partOf = (t, g, labels, from, to) => {
    const copy = t.cloneNode(true);
    copy.removeAttribute('id');
    const rows = Array.from(copy.rows);
    const cellsAt = rows.map((row) => Array.from(row.cells));
    const counters = rows.map(() => 0);
    const keptRow = rows.map((row) => row.cells.length === 0);
    const placed = g.cells.map((x) => {
      const own = cellsAt[x.r][counters[x.r]++];
      const span = Math.max(0, Math.min(x.c + x.span, labels) - x.c) +
                   Math.max(0, Math.min(x.c + x.span, to) - Math.max(x.c, from));
      if (span > 0) keptRow[x.r] = true;
      return { own, x, span };
    });
    for (const p of placed) {
      if (!p.span) {
        p.own.remove();
        continue;
      }
      p.own.colSpan = p.span;
      let rowSpan = 0;
      for (let r = p.x.r; r < p.x.r + p.x.rowSpan; ++r) rowSpan += keptRow[r] ? 1 : 0;
      p.own.rowSpan = Math.max(1, rowSpan);
    }
    rows.forEach((row, r) => { if (!keptRow[r]) row.remove(); });
    copy.setAttribute('data-page-part', '');
    return copy;
  };
  const rules = [];
  const scales = new Map();
  let n = 0;
  // Scales the table to the room, never below the least type; a table of
  // one column too wide even then (a long word with no blank) breaks its
  // words instead, which none of its columns' numbers can suffer.
  const fitted = (t, room) => {
    let w = t.getBoundingClientRect().width;
    if (w <= room + 0.5) return 1;
    t.setAttribute('data-page-fit', String(++n));
    const least = Math.min(1, minPx / smallestType(t));
    let wrap = '';
    if (room / w < least && Array.from(t.rows).every((row) => row.cells.length <= 1)) {
      const kept = t.style.overflowWrap;
      t.style.overflowWrap = 'anywhere';
      const wrapped = t.getBoundingClientRect().width;
      t.style.overflowWrap = kept;
      if (wrapped < w) {
        w = wrapped;
        wrap = ' overflow-wrap: anywhere;';
      }
    }
    const scale = Math.max(room / w, least);
    scales.set(t, scale);
    if (room / w < least - 0.0001) ++done.cut;
    rules.push('[data-page-fit="' + n + '"] { zoom: ' + scale.toFixed(4) + ';' + wrap + ' }');
    return scale;
  };
  const note = (t, scale) => {
    const type = smallestType(t) * scale;
    if (!done.smallest || type < done.smallest) done.smallest = type;
  };
  for (const t of Array.from(document.querySelectorAll('table'))) {
    if (t.parentElement && t.parentElement.closest('table')) continue;
    const r = t.getBoundingClientRect();
    const left = Math.max(0, r.left + window.scrollX);
    const room = pageWidth - left;
    if (!(r.width > room + 0.5 && room > 0)) continue;
    const type = smallestType(t);
    const least = Math.min(1, minPx / type);
    if (room / r.width >= least) {
      ++done.scaled;
      note(t, fitted(t, room));
      continue;
    }
    const g = gridOf(t);
    let labels = 0;
    if (g.heads >= 2)
      for (const x of g.cells) {
        if (x.r !== 0 || x.c !== labels || x.rowSpan < g.heads) break;
        labels += x.span;
      }
    const roomAtLeast = room / least;
    if (!labels || g.edge[labels] - g.edge[0] > roomAtLeast / 3) labels = Math.min(1, g.columns - 1);
    const groups = groupsOf(g, labels, roomAtLeast);
    if (groups.length < 2) {
      ++done.scaled;
      note(t, fitted(t, room));
      continue;
    }
    let after = t;
    for (const [from, to] of groups) {
      const part = partOf(t, g, labels, from, to);
      after.after(part);
      after = part;
      note(part, fitted(part, room));
    }
    t.setAttribute('data-page-split', '');
    ++done.split;
    done.parts += groups.length;
  }
  // A section's heading never ends a page: the lines just before a table
  // that is printed (back to the nearest title, a line in larger bold type,
  // within a quarter of a page; with no title, the lines back to the first
  // empty one) go to a page with the table in one print-only block, which
  // the engine moves to the next page whole where it does not fit, and
  // breaks only where it is longer than a page. A table of column groups
  // keeps its heading with its first group.
  const hasContent = (n) => n.nodeType === Node.ELEMENT_NODE ? n.tagName !== 'SCRIPT' && n.tagName !== 'STYLE'
                                                             : n.nodeType === Node.TEXT_NODE && n.nodeValue.trim() !== '';
  const emptyLine = (n) => n.nodeType !== Node.ELEMENT_NODE ? !n.nodeValue.trim()
                                                            : !n.textContent.trim() && !n.querySelector('img, table');
  const isTitle = (n) => {
    if (n.nodeType !== Node.ELEMENT_NODE) return false;
    if (/^H[1-6]$/.test(n.tagName) || n.querySelector('h1, h2, h3, h4, h5, h6')) return true;
    const walk = document.createTreeWalker(n, NodeFilter.SHOW_TEXT);
    for (let t = walk.nextNode(); t; t = walk.nextNode()) {
      if (!t.nodeValue.trim() || !t.parentElement) continue;
      const cs = getComputedStyle(t.parentElement);
      if (parseFloat(cs.fontSize) >= 17.5 && (parseInt(cs.fontWeight, 10) >= 600)) return true;
    }
    return false;
  };
  const heightOf = (n) => n.nodeType === Node.ELEMENT_NODE ? n.getBoundingClientRect().height : 0;
  // A table longer than a page is broken where the page ends, right
  // after its heading, instead of being moved to a page of its own first.
  for (const t of Array.from(document.querySelectorAll('table'))) {
    if (t.parentElement && t.parentElement.closest('table')) continue;
    if (t.getBoundingClientRect().height * (scales.get(t) || 1) > pageHeight * 0.95) t.setAttribute('data-page-long', '');
  }
  const printed = [];
  for (const t of Array.from(document.querySelectorAll('table'))) {
    if (t.hasAttribute('data-page-part') || (t.parentElement && t.parentElement.closest('table'))) continue;
    const part = t.hasAttribute('data-page-split') ? t.nextElementSibling : null;
    printed.push({ t, last: part && part.hasAttribute('data-page-part') ? part : t });
  }
  for (const { t, last } of printed) {
    // The block the table opens: climbed while nothing stands before it.
    let block = t, end = last;
    while (block.parentElement && block.parentElement !== document.body) {
      let before = block.previousSibling;
      while (before && !hasContent(before)) before = before.previousSibling;
      if (before) break;
      block = end = block.parentElement;
    }
    // The title is looked for before the block and, past the start of the
    // block's container, before the container too (a section whose caption
    // and tables stand in a centred block below its heading).
    let first = null, height = 0, titled = false;
    for (let n = block.previousSibling, at = block.parentElement; !titled;) {
      if (!n) {
        if (!at || at === document.body || at.hasAttribute('data-page-keep')) break;
        n = at.previousSibling;
        at = at.parentElement;
        continue;
      }
      if (n.nodeType === Node.ELEMENT_NODE && (n.tagName === 'TABLE' || n.querySelector('table') ||
          n.hasAttribute('data-page-keep'))) break;
      height += heightOf(n);
      if (height > pageHeight / 4) break;
      if (hasContent(n)) first = n;
      titled = isTitle(n);
      n = n.previousSibling;
    }
    // A title before a container: the container is parted after the block,
    // its first part (a shallow copy holding what stands up to the block)
    // going with the title, the rest staying; only a container that draws
    // nothing of its own (no margin, padding, border or ground), so that
    // the screen shows its two parts as one.
    const restOf = (n) => {
      let rest = n.nextSibling;
      while (rest && !hasContent(rest)) rest = rest.nextSibling;
      return rest;
    };
    const plain = (e) => {
      const cs = getComputedStyle(e);
      return ['Top', 'Bottom'].every((side) => parseFloat(cs['margin' + side]) === 0 &&
                                              parseFloat(cs['padding' + side]) === 0 &&
                                              parseFloat(cs['border' + side + 'Width']) === 0) &&
             cs.backgroundImage === 'none' && /^(transparent|rgba\(0, 0, 0, 0\))$/.test(cs.backgroundColor);
    };
    if (titled)
      for (let n = end; n.parentNode !== first.parentNode; n = n.parentNode)
        if (restOf(n) && !plain(n.parentNode)) titled = false;
    if (titled) {
      while (end.parentNode !== first.parentNode) {
        const at = end.parentNode;
        if (restOf(end)) {
          const head = at.cloneNode(false);
          head.removeAttribute('id');
          at.before(head);
          for (let n = at.firstChild; n;) {
            const next = n.nextSibling;
            head.appendChild(n);
            if (n === end) break;
            n = next;
          }
          end = head;
        } else {
          end = at;
        }
      }
    } else {
      // No title: only the lines just before the table, up to an empty one.
      first = null;
      for (let n = block.previousSibling; n; n = n.previousSibling) {
        if (n.nodeType === Node.ELEMENT_NODE && (n.tagName === 'TABLE' || n.querySelector('table') ||
            n.hasAttribute('data-page-keep'))) break;
        if (!hasContent(n)) continue;
        if (emptyLine(n)) break;
        first = n;
      }
    }
    if (!first) continue;
    const keep = document.createElement('div');
    keep.setAttribute('data-page-keep', '');
    first.before(keep);
    for (let n = first; n;) {
      const next = n.nextSibling;
      keep.appendChild(n);
      if (n === end) break;
      n = next;
    }
  }
  root.style.width = kept;
  for (const s of printRules) s.media = 'print';
  rules.push('@media screen { [data-page-part] { display: none; } [data-page-keep] { display: contents; } }');
  // A break inside a table's head rows leaves the engine repeating the cut
  // head over the next page's first rows; a table that fits a page goes
  // to the next page whole instead, so its head is never cut.
  rules.push('@media print { ' + wordBreak + ' [data-page-split] { display: none; } ' +
             '[data-page-part] + [data-page-part] { margin-top: 6px; } table { break-inside: avoid; } ' +
             'table[data-page-long] { break-inside: auto; } ' +
             '[data-page-keep] { display: table; table-layout: fixed; width: 100%; break-inside: avoid; } }');
  style.textContent = rules.join('\n');
  return JSON.stringify(done);
})(%1, %2, %3))")
                               .arg(width, 0, 'f', 1)
                               .arg(kMinPrintTypePt * 96.0 / 72.0, 0, 'f', 2)
                               .arg(height, 0, 'f', 1);
    TWait wait;
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& answer) {
      const QJsonObject o = QJsonDocument::fromJson(answer.toString().toUtf8()).object();
      fit.SplitTables = o.value("split").toInt();
      fit.Parts = o.value("parts").toInt();
      fit.ScaledTables = o.value("scaled").toInt();
      fit.CutTables = o.value("cut").toInt();
      fit.SmallestTypePt = o.value("smallest").toDouble() * 72.0 / 96.0;
      wait.Done();
    });
    wait.Run();
    return fit;
  }

  // A layout of the sheet's printable area as its page, without margins.
  // The engine lays a printer's pages out by the page size alone, never
  // turned: the size of a sheet across is given as it lies.
  static QPageLayout PrintableArea(const QPageLayout& sheet) {
    return QPageLayout(QPageSize(sheet.paintRect(QPageLayout::Point).size(), QPageSize::Point, QString(),
                                 QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF());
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
  TPrintFit printFit_;
};

}  // namespace

std::unique_ptr<IHtmlView> MakeWebEngineView(QWidget* parent) { return std::make_unique<TWebEngineView>(parent); }

}  // namespace koru
