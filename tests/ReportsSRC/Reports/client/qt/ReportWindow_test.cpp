// The report window offscreen on the text browser: which controls a text
// and an HTML report get, the HTML written and loaded once on the first
// switch to the new format, the settings read and written, Escape, links,
// printing to PDF files (pages counted by pdfinfo), the page preview, the
// HTML print preview, find, Escape inside a display that keeps its keys,
// errors of the buttons in the error box, the placement kept, the parameter
// panel's controls whole, the debug lines and the context of errors, and
// screenshots of the displays, the panel and the HTML print preview.
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/RVNLogger.h"
#include "QtTestApp.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"
#include "ReportsSRC/Reports/client/qt/TextPrinter.h"
#include "ReportViewerEnv.h"
#include "ReportsSRC/Reports/client/ViewerModel.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/Registry.h"

using namespace koru;

namespace {

void KeyClick(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

std::string WindowLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "Line " + std::to_string(i) + " |--+ x\r\n";
  return text;
}

const std::string kWindowHtml =
    "<html><head><title>t</title></head><body><h1>Сменный отчет</h1>"_cp +
    "<p><a href=\"http://example.invalid/next\">дальше</a></p><script>document.write('SCRIPTRAN')</script>"_cp +
    "<img src=\"http://127.0.0.1:9/x.png\"></body></html>"_cp;

}  // namespace

class ReportWindowTest : public ViewerEnvTest {};

TEST_F(ReportWindowTest, TextReportHasNoHtmlControls) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  {
    TRptFrm w(WindowLines(3), "", "Text", nullptr);
    w.show();
    EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Text);
    for (const char* name : {"bbtRepForm", "sbtnAdditional", "btnExport"})
      EXPECT_FALSE(w.findChild<QWidget*>(name)->isVisible()) << name;
    EXPECT_TRUE(w.findChild<QPlainTextEdit*>("RptMemo")->isReadOnly());
    w.reject();
  }
  // The text report closes in the old format, so the next HTML report opens in it too.
  EXPECT_FALSE(ConfReadBool("Reports", "Reports", "Format", true));
  TRptFrm next(WindowLines(1), kWindowHtml, "Html", nullptr);
  next.show();
  EXPECT_EQ(next.Display(), TRptFrm::TDisplay::Text);
  EXPECT_TRUE(next.TempFileName().empty());
}

TEST_F(ReportWindowTest, HtmlIsWrittenOnceOnTheFirstSwitchAndRemovedOnClose) {
  std::string temp;
  {
    TRptFrm w(WindowLines(2), kWindowHtml, "Html", nullptr);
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
    TRptFrm w(WindowLines(1), kWindowHtml, "Cap", nullptr);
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
  TRptFrm w(WindowLines(1), kWindowHtml, "Esc", nullptr);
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
  TRptFrm w(WindowLines(1), kWindowHtml, "Nav", [&](const std::string& url) { urls.push_back(url); });
  w.show();
  w.ToggleFormat();
  auto* view = w.findChild<QTextBrowser*>("wb");
  QString before = view->toPlainText();
  emit view->anchorClicked(QUrl("http://example.invalid/next"));
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], "http://example.invalid/next");
  EXPECT_EQ(view->toPlainText(), before);
  // Without a callback a link does nothing.
  TRptFrm quiet(WindowLines(1), kWindowHtml, "Nav2", nullptr);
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
    TRptFrm w(WindowLines(c.lines), "", "Print", nullptr);
    w.SetPrintFile(QString::fromStdString(pdf));
    w.show();
    KeyClick(&w, Qt::Key_F5);
    EXPECT_EQ(PdfPages(pdf), c.pages) << c.lines;
  }
}

TEST_F(ReportWindowTest, HtmlPrintingTakesTheOrientationPerJob) {
  std::string pdf = tmp / "html.pdf";
  TRptFrm w(WindowLines(1), kWindowHtml, "HtmlPrint", nullptr);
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
  TRptFrm w(WindowLines(120) + "+----+----+\r\n|ab  | cd |\r\n+----+----+\r\n", kWindowHtml, "Shots", nullptr);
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

namespace {

void KeyClick(QWidget* w, int key, Qt::KeyboardModifiers mods) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &release);
}

// Runs check on the first shown top-level window of class T (a modal dialog
// the window opens), then closes it with reject; gives up after five seconds.
template <class T>
void OnWindowOf(std::function<void(T*)> check, bool* seen = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, check, tries, seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<T*>(w); d && d->isVisible()) {
        timer->stop();
        timer->deleteLater();
        if (seen) *seen = true;
        check(d);
        d->reject();
        return;
      }
    }
    if (++*tries > 250) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// The browser engine keeps every key its page is given; so does this display.
class TKeyKeeper : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override {
    return e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::ShortcutOverride;
  }
};

std::unique_ptr<IHtmlView> KeyKeepingBrowser(QWidget* parent) {
  auto view = MakeTextBrowserView(parent);
  view->Widget()->installEventFilter(new TKeyKeeper(view->Widget()));
  return view;
}

// The light viewer as the browser, noting how each print found the window:
// the printer's resolution and whether the pointer showed the window at work.
struct TPrintWatch {
  std::vector<int> Dpi;
  std::vector<bool> Busy;
};
TPrintWatch g_printWatch;
class TWatchedBrowser : public IHtmlView {
 public:
  explicit TWatchedBrowser(QWidget* parent) : inner_(MakeTextBrowserView(parent)) {}
  QWidget* Widget() override { return inner_->Widget(); }
  void LoadFile(const QString& path) override { inner_->LoadFile(path); }
  void SetZoom(double factor) override { inner_->SetZoom(factor); }
  void SetTextSizeIndex(int index) override { inner_->SetTextSizeIndex(index); }
  bool Find(const QString& text) override { return inner_->Find(text); }
  void ScrollBy(int pixels) override { inner_->ScrollBy(pixels); }
  std::unique_ptr<QMimeData> CopyAll() override { return inner_->CopyAll(); }
  void Print(QPrinter& printer) override {
    g_printWatch.Dpi.push_back(printer.resolution());
    g_printWatch.Busy.push_back(QApplication::overrideCursor() &&
                                QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    inner_->Print(printer);
  }
  void SetNavigationHandler(std::function<void(const std::string&)> handler) override {
    inner_->SetNavigationHandler(std::move(handler));
  }

 private:
  std::unique_ptr<IHtmlView> inner_;
};
std::unique_ptr<IHtmlView> WatchedBrowser(QWidget* parent) { return std::make_unique<TWatchedBrowser>(parent); }

// Puts a plain file where the window's temporary folder is, so that nothing
// can be written there, for the scope.
class ScopedBlockedTempFolder {
 public:
  ScopedBlockedTempFolder() : folder_(ReportTempFolder()) {
    folder_.pop_back();
    EXPECT_EQ(std::rename(folder_.c_str(), (folder_ + ".away").c_str()), 0);
    koru::test::WriteFile(folder_, "not a folder");
  }
  ~ScopedBlockedTempFolder() {
    std::remove(folder_.c_str());
    std::rename((folder_ + ".away").c_str(), folder_.c_str());
  }

 private:
  std::string folder_;
};

const std::string kFindHtml =
    "<html><body><h1>Сменный отчет</h1><p>Итого по смене: 600,00</p><p>Итого по кассе: 1 057,18</p></body></html>"_cp;

}  // namespace

TEST_F(ReportWindowTest, HtmlOnlyReportsOpenInTheNewFormatAndLeaveFormatAlone) {
  for (int format : {0, 1}) {
    ConfWriteInteger("Reports", "Reports", "Format", format);
    for (const std::string& text : {std::string(), "\"Отчет по картам\" доступен только в HTML-версии"_cp,
                                    "Данные по дисконтным картам находятся в новой форме отчета"_cp}) {
      {
        TRptFrm w(text, kWindowHtml, "HtmlOnly", nullptr);
        w.show();
        EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Browser) << format;
        EXPECT_TRUE(w.findChild<QTextBrowser*>("wb")->toPlainText().contains(Q("Сменный отчет"_cp)));
        // There is no old format to go to.
        EXPECT_FALSE(w.findChild<QWidget*>("bbtRepForm")->isVisible());
        EXPECT_TRUE(w.findChild<QWidget*>("sbtnAdditional")->isVisible());
        w.reject();
      }
      EXPECT_EQ(ConfReadInteger("Reports", "Reports", "Format", -1), format);
    }
  }
}

TEST_F(ReportWindowTest, PreviewInTheNewFormatShowsTheHtmlPrintPreview) {
  g_printWatch = {};
  TRptFrm w(WindowLines(2), kWindowHtml, "HtmlPreview", nullptr, nullptr, &WatchedBrowser);
  w.show();
  w.ToggleFormat();
  w.findChild<QWidget*>("rgOrientation")->findChildren<QRadioButton*>()[1]->setChecked(true);
  auto* preview = w.findChild<QPushButton*>("bbtPreview");
  ASSERT_TRUE(preview->isVisible());
  bool seen = false;
  OnWindowOf<QPrintPreviewDialog>(
      [&](QPrintPreviewDialog* d) {
        auto* pages = d->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(pages, nullptr);
        EXPECT_GE(pages->pageCount(), 1);
        EXPECT_EQ(pages->orientation(), QPageLayout::Landscape);
        EXPECT_FALSE(preview->isEnabled()) << "one preview at a time";
        SaveShot(*d, "report-window-html-preview.png");
      },
      &seen);
  preview->click();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(preview->isEnabled());
  EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Browser);
  // Ctrl+P is the same button.
  seen = false;
  OnWindowOf<QPrintPreviewDialog>([](QPrintPreviewDialog*) {}, &seen);
  KeyClick(&w, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(boxes.texts.empty());
  // The pages are drawn at the preview's resolution, not the printer's
  // 1200 dpi, under the busy pointer, which is gone once they are drawn.
  ASSERT_FALSE(g_printWatch.Dpi.empty());
  for (std::size_t i = 0; i < g_printWatch.Dpi.size(); ++i) {
    EXPECT_EQ(g_printWatch.Dpi[i], kHtmlPreviewDpi) << i;
    EXPECT_TRUE(g_printWatch.Busy[i]) << i;
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The pages went into the preview only, never into a file of the export folder.
  EXPECT_TRUE(QDir(QString::fromStdString(MapPath("C:\\KORU\\EXPORT"))).entryList(QDir::Files).isEmpty());
}

TEST_F(ReportWindowTest, EscapeClosesTheWindowFromInsideTheHtmlDisplays) {
  for (bool viewer : {false, true}) {
    ConfWriteInteger("Reports", "Reports", "Format", 1);
    TRptFrm w(WindowLines(1), kWindowHtml, "EscHtml", nullptr, nullptr, &KeyKeepingBrowser);
    w.show();
    ASSERT_TRUE(w.HtmlMode());
    if (viewer) w.ToggleViewer(true);
    QWidget* display = viewer ? w.Viewer().Widget() : w.Browser().Widget();
    w.findChild<QPushButton*>("sbtnAdditional")->setChecked(true);
    KeyClick(display, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(w.findChild<QWidget*>("panWBParams")->isVisible()) << viewer;
    EXPECT_TRUE(w.isVisible()) << viewer;
    KeyClick(display, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(w.isVisible()) << viewer;
  }
}

TEST_F(ReportWindowTest, FindAsksForTheTextAndSelectsItsNextOccurrence) {
  TRptFrm w("", kFindHtml, "Find", nullptr);
  std::vector<QString> proposed;
  std::optional<QString> answer;
  w.SetFindTextAsker([&](const QString& last) {
    proposed.push_back(last);
    return answer;
  });
  w.show();
  auto* view = w.findChild<QTextBrowser*>("wb");
  answer = Q("Итого"_cp);
  KeyClick(&w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(view->textCursor().selectedText(), Q("Итого"_cp));
  int first = view->textCursor().position();
  // Again: the last text is proposed and the next occurrence is found.
  KeyClick(&w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_GT(view->textCursor().position(), first);
  // After the last one it starts from the top.
  KeyClick(&w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(view->textCursor().position(), first);
  ASSERT_EQ(proposed.size(), 3u);
  EXPECT_TRUE(proposed[0].isEmpty());
  EXPECT_EQ(proposed[2], Q("Итого"_cp));
  EXPECT_TRUE(boxes.texts.empty());
  // A text that is not there is said so; a cancelled question does nothing.
  answer = Q("Дальнобойщик"_cp);
  KeyClick(&w, Qt::Key_F, Qt::ControlModifier);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("Дальнобойщик"_cp), std::string::npos);
  answer.reset();
  KeyClick(&w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(proposed.size(), 5u);
}

TEST_F(ReportWindowTest, ErrorsOfButtonsAndMenusGoToTheErrorBox) {
  // The HTML cannot be written: the box says why, the text stays, and the
  // button works once the folder is back.
  {
    TRptFrm w(WindowLines(2), kWindowHtml, "LoadFails", nullptr);
    w.show();
    auto* toggle = w.findChild<QPushButton*>("bbtRepForm");
    {
      ScopedBlockedTempFolder blocked;
      toggle->click();
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("Не удалось создать каталог"_cp), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Text);
    EXPECT_EQ(S(toggle->text()), "Новый формат"_cp);
    toggle->click();
    EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Browser);
    // The export's preparation fails the same way: a box, the window stays.
    {
      ScopedBlockedTempFolder blocked;
      w.findChild<QAction*>("HTMLExportMenuItem")->trigger();
    }
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_NE(boxes.texts[1].find("Не удалось создать каталог"_cp), std::string::npos) << boxes.texts[1];
    EXPECT_TRUE(w.isVisible());
  }
  // An HTML-only report whose HTML cannot be shown opens on its text, with the
  // way to the new format open.
  boxes.texts.clear();
  TRptFrm w("", kWindowHtml, "HtmlOnlyFails", nullptr);
  {
    ScopedBlockedTempFolder blocked;
    w.show();
  }
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Text);
  auto* toggle = w.findChild<QPushButton*>("bbtRepForm");
  ASSERT_TRUE(toggle->isVisible());
  toggle->click();
  EXPECT_EQ(w.Display(), TRptFrm::TDisplay::Browser);
}

TEST_F(ReportWindowTest, TheWindowComesBackWhereItWasClosed) {
  {
    TRptFrm w(WindowLines(1), "", "Place", nullptr);
    EXPECT_EQ(w.size(), QSize(933, 517));
    w.show();
    w.move(30, 40);
    w.resize(760, 350);
    w.reject();
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Groven\\VELK MOVRA\\common\\RptFrm"));
  EXPECT_EQ(reg.ReadInteger("Left"), 30);
  EXPECT_EQ(reg.ReadInteger("Width"), 760);
  // Any report window takes it, whatever its caption.
  TRptFrm again(WindowLines(1), kWindowHtml, "Another", nullptr);
  EXPECT_EQ(again.size(), QSize(760, 350));
  EXPECT_EQ(again.pos(), QPoint(30, 40));
  again.show();
  EXPECT_EQ(again.pos(), QPoint(30, 40));
}

TEST_F(ReportWindowTest, ParameterPanelKeepsItsControlsWhole) {
  for (QSize size : {QSize(933, 517), QSize(750, 300)}) {
    TRptFrm w(WindowLines(3), kWindowHtml, "Panel", nullptr);
    w.show();
    w.resize(size);
    w.ToggleFormat();
    w.findChild<QPushButton*>("sbtnAdditional")->setChecked(true);
    QWidget* panel = w.findChild<QWidget*>("panWBParams");
    ASSERT_TRUE(panel->isVisible());
    QWidget* bar = w.findChild<QWidget*>("Panel1");
    EXPECT_EQ(panel->geometry().bottom() + 1, bar->y()) << "directly above the bottom bar";
    EXPECT_GE(panel->y(), 0);
    EXPECT_GE(panel->width(), 330);
    EXPECT_GE(panel->height(), 186);
    for (QWidget* c : panel->findChildren<QWidget*>()) {
      // The parts of a compound control are laid out by it.
      if (!c->isVisibleTo(panel) || c->parentWidget()->inherits("QAbstractSpinBox")) continue;
      QString name = c->objectName().isEmpty() ? QString(c->metaObject()->className()) : c->objectName();
      EXPECT_GE(c->width(), c->minimumSizeHint().width()) << S(name);
      EXPECT_GE(c->height(), c->minimumSizeHint().height()) << S(name);
      // Inside the panel, not cut by its edge.
      QRect inPanel(c->mapTo(panel, QPoint(0, 0)), c->size());
      EXPECT_TRUE(panel->rect().contains(inPanel)) << S(name);
      // A caption is never cut ("Экспортировать в:").
      if (auto* l = qobject_cast<QLabel*>(c)) {
        EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text())) << S(l->text());
      }
    }
    if (size.width() == 933) SaveShot(w, "report-window-panel.png");
  }
}

TEST_F(ReportWindowTest, DebugLinesCarryOneSourceTagAndErrorsTheirContext) {
  TRVNLogger& log = ReportsLogger();
  const bool keep = log.KeepInMemory;
  const std::string source = log.SourceName();
  log.KeepInMemory = true;
  log.SetSourceName("[Sheetdesk]");
  auto newLines = [&log](std::size_t from) {
    std::vector<std::string> all = log.Lines();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  };
  auto closeWindow = [] { OnWindowOf<TRptFrm>([](TRptFrm*) {}); };
  // With the debug flag off, nothing.
  std::size_t before = log.Lines().size();
  closeWindow();
  ShowReportWindow(WindowLines(2), kWindowHtml, "Debug", nullptr);
  EXPECT_EQ(newLines(before).size(), 0u);
  ConfWriteInteger("Reports", "Reports", "RptFrmDebug", 1);
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  before = log.Lines().size();
  closeWindow();
  ShowReportWindow(WindowLines(2), kWindowHtml, "Debug", nullptr);
  std::vector<std::string> lines = newLines(before);
  std::string all;
  for (const std::string& l : lines) {
    all += l + "\n";
    std::size_t first = l.find("[Sheetdesk]");
    EXPECT_NE(first, std::string::npos) << Cp1251ToUtf8(l);
    EXPECT_EQ(l.find("[Sheetdesk]", first + 1), std::string::npos) << Cp1251ToUtf8(l);
  }
  for (const std::string& expected :
       {"Старт процедуры отображения окна отчета"_cp, "Создание формы"_cp, "Вход в FormCreate"_cp,
        "Форма успешно создана"_cp, "Показать форму"_cp, "Вход в FormShow"_cp, "Чтение параметров страницы"_cp,
        "Получена ориентация страницы"_cp, "Загрузка отчета в WebBrowser"_cp, "Документ сформирован полностью"_cp,
        "Масштабирование выполнено"_cp, "Новый формат отображения"_cp, "Процедура FormClose"_cp,
        "Запись параметров страницы"_cp, "Все параматры сохранены"_cp, "Окно просмотра закрыто"_cp,
        "Освобождение и обнуление формы"_cp, "Работа с формой завершена"_cp})
    EXPECT_NE(all.find(expected), std::string::npos) << Cp1251ToUtf8(expected);
  log.KeepInMemory = keep;
  log.SetSourceName(source);

  // A window that cannot be made: the step of its creation in front of the cause.
  try {
    TRptFrm w(WindowLines(1), kWindowHtml, "Broken", nullptr, nullptr,
              [](QWidget*) -> std::unique_ptr<IHtmlView> { throw EInOutError("no browser"); });
    ADD_FAILURE() << "made";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "TRptFrm.Create -> TRptFrm.FormCreate. Err=1 -> no browser <# EInOutError #>");
  }
  // A window that cannot be prepared: its temporary folder cannot be made.
  ScopedBlockedTempFolder blocked;
  try {
    ShowReportWindow(WindowLines(1), kWindowHtml, "NoFolder", nullptr);
    ADD_FAILURE() << "shown";
  } catch (const koru::Exception& e) {
    EXPECT_EQ(e.Message().rfind("Подготовка RptFrm. Err=0 -> Не удалось создать каталог: "_cp, 0), 0u)
        << Cp1251ToUtf8(e.Message());
  }
}

// "Поверх всех окон" set: a second after the page is loaded the window goes
// on top of the others, and stays the same shown, modal window whose exec
// goes on until it is closed (the flag is set on the shown window, not by
// making the window anew, which hides it and ends its exec).
TEST_F(ReportWindowTest, StayOnTopKeepsTheShownModalWindow) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  ConfWriteInteger("Reports", "Reports", "StayOnTop", 1);
  TRptFrm w(WindowLines(3), kWindowHtml, "On top", nullptr);
  QWindow* shown = nullptr;
  bool visible = false, onTop = false, sameWindow = false, modal = false, stillInExec = false;
  QTimer::singleShot(200, &w, [&] { shown = w.windowHandle(); });
  QTimer::singleShot(2500, &w, [&] {
    visible = w.isVisible();
    onTop = w.windowFlags().testFlag(Qt::WindowStaysOnTopHint) && w.windowHandle() &&
            w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    sameWindow = shown && w.windowHandle() == shown;
    modal = QApplication::activeModalWidget() == &w;
    stillInExec = true;
    w.reject();
  });
  // A window whose exec ended early is shown still: closed so the test ends.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { w.QDialog::done(0); });
  guard.start(20000);
  w.exec();
  guard.stop();
  EXPECT_TRUE(stillInExec) << "exec ended before the window was closed";
  EXPECT_TRUE(visible);
  EXPECT_TRUE(onTop);
  EXPECT_TRUE(sameWindow) << "the window was made anew";
  EXPECT_TRUE(modal);
}
