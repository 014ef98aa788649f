// The full browser of the report window on a virtual X server: a report
// page shows its text, runs no script and asks nothing from outside (a
// listening socket on the loopback sees no connection), links go to the
// handler while the page stays, the browser's keys, and the report window
// on it: Windows-1251 HTML without a charset, PDF pages and orientation,
// the print preview, find and Escape, screenshots of the browser display
// and its print preview, and report windows opened over a form that stays
// open (modal, above it, taking the clicks).
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QRadioButton>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Library/ConfUtils.h"
#include "ReportsSRC/Reports/client/HtmlViewChoice.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/ReportViewerEnv.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A socket on the loopback that counts who connects: a page that asks
// anything from outside shows up here.
class TListener {
 public:
  TListener() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++connections;
        s->close();
      }
    });
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  int connections = 0;

 private:
  QTcpServer server_;
};

QWebEngineView* EngineOf(IHtmlView& view) { return qobject_cast<QWebEngineView*>(view.Widget()); }

// A top-level browser shown on the screen, its page loaded from a file.
class TShownBrowser {
 public:
  TShownBrowser(const std::string& folder, const std::string& utf8Html) : view(MakeWebEngineView(nullptr)) {
    view->Widget()->resize(800, 600);
    view->Widget()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view->Widget()));
    file = folder + "/report.html";
    WriteFile(file, utf8Html);
    view->LoadFile(QString::fromStdString(file));
  }
  std::string Text() { return view->CopyAll()->text().toStdString(); }
  std::unique_ptr<IHtmlView> view;
  std::string file;
};

class WebEngineTest : public ViewerEnvTest {};

}  // namespace

// Runs first in its own call from the test script: whether the engine
// starts at all on this machine.
TEST(BrowserEngine, StartsHere) {
  App();
  ASSERT_TRUE(BrowserEngineAvailable()) << "platform " << QGuiApplication::platformName().toStdString();
  QWebEngineView view;
  bool finished = false, ok = false;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool r) {
    finished = true;
    ok = r;
  });
  view.setHtml("<p>x</p>");
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
  EXPECT_TRUE(ok);
}

// Run on its own by the test script without the sandbox switches: as root
// the engine cannot start inside its sandbox and would end the program; the
// view turns the sandbox off first and the report log says so.
TEST_F(WebEngineTest, AsRootRunsWithoutItsSandboxAndSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root";
  if (std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) GTEST_SKIP() << "the sandbox is turned off already";
  const std::string log = koru::MapPath("C:\\KORU\\LogFiles\\Reports.log");
  std::filesystem::create_directories(std::filesystem::path(log).parent_path());
  std::filesystem::remove(log);
  TShownBrowser b(tmp.path(), "<html><body><p>Сменный отчет</p></body></html>"_utf8);
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.Text().find("Сменный отчет"_utf8) != std::string::npos; }, 60000));
  EXPECT_NE(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), nullptr);
  std::ifstream in(log, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("без своей песочницы"_cp), std::string::npos) << Cp1251ToUtf8(written);
}

TEST_F(WebEngineTest, ShowsTheReportAndRunsNoScriptOfIt) {
  TShownBrowser b(tmp.path(),
                  "<html><head><meta charset=\"utf-8\"><title>Отчет</title>"_utf8
                  "<script>document.title = 'SCRIPT RAN';</script></head>"
                  "<body onload=\"document.body.innerHTML = 'SCRIPT RAN'\">"
                  "<h1>Итого по смене</h1><table><tr><td>АИ-95</td><td>1 234,50</td></tr></table>"_utf8
                  "<script>document.write('SCRIPT RAN')</script>"
                  "<iframe src=\"javascript:parent.document.title='SCRIPT RAN'\"></iframe>"
                  "<img src=\"none.png\" onerror=\"document.title = 'SCRIPT RAN'\">"
                  "</body></html>");
  QTest::qWait(300);
  const std::string text = b.Text();
  EXPECT_NE(text.find("Итого по смене"_utf8), std::string::npos) << text;
  EXPECT_NE(text.find("1 234,50"), std::string::npos) << text;
  EXPECT_EQ(text.find("SCRIPT RAN"), std::string::npos) << text;
  EXPECT_EQ(EngineOf(*b.view)->page()->title().toStdString(), "Отчет"_utf8);
}

TEST_F(WebEngineTest, AsksNothingFromOutside) {
  TListener outside;
  // Every way a page names something to fetch, and a local file beside the
  // report, which is not the report's own either.
  WriteFile(tmp.path() + "/beside.css", "h1 { color: red }");
  TShownBrowser b(tmp.path(),
                  "<html><head><meta charset=\"utf-8\">"
                  "<link rel=\"stylesheet\" href=\"" + outside.Url("/style.css") + "\">"
                  "<link rel=\"stylesheet\" href=\"beside.css\">"
                  "<link rel=\"icon\" href=\"" + outside.Url("/favicon.ico") + "\">"
                  "<link rel=\"prefetch\" href=\"" + outside.Url("/prefetch") + "\">"
                  "<script src=\"" + outside.Url("/script.js") + "\"></script>"
                  "<style>@import url(\"" + outside.Url("/import.css") + "\");"
                  "body { background: url(\"" + outside.Url("/back.png") + "\") }"
                  "@font-face { font-family: x; src: url(\"" + outside.Url("/font.woff") + "\") }"
                  "p { font-family: x }</style></head><body>"
                  "<p>Отчет</p><img src=\""_utf8 + outside.Url("/image.png") + "\">"
                  "<iframe src=\"" + outside.Url("/frame") + "\"></iframe>"
                  "<object data=\"" + outside.Url("/object") + "\"></object>"
                  "<video src=\"" + outside.Url("/video") + "\"></video>"
                  "</body></html>");
  QTest::qWait(1500);
  EXPECT_EQ(outside.connections, 0);
  EXPECT_NE(b.Text().find("Отчет"_utf8), std::string::npos);
}

TEST_F(WebEngineTest, LinkGoesToTheHandlerAndThePageStays) {
  TListener outside;
  const std::string target = outside.Url("/next?shift=5");
  TShownBrowser b(tmp.path(), "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
                              "<a href=\"" + target + "\" style=\"display:block;height:300px\">Дальше</a>"_utf8
                              "<p>Итого</p></body></html>"_utf8);
  std::vector<std::string> followed;
  b.view->SetNavigationHandler([&](const std::string& url) { followed.push_back(url); });
  QWidget* input = EngineOf(*b.view)->focusProxy();
  ASSERT_NE(input, nullptr);
  QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !followed.empty(); }, 10000));
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0], target);
  QTest::qWait(500);
  EXPECT_EQ(outside.connections, 0);
  EXPECT_EQ(EngineOf(*b.view)->page()->url(), QUrl::fromLocalFile(QString::fromStdString(b.file)));
  EXPECT_NE(b.Text().find("Итого"_utf8), std::string::npos);
}

TEST_F(WebEngineTest, ControlKeysGoToTheWindowOrNowhere) {
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "<p>Строка "_utf8 + std::to_string(i) + "</p>";
  TShownBrowser b(tmp.path(), "<html><head><meta charset=\"utf-8\"></head><body>" + lines + "</body></html>");
  int finds = 0, previews = 0;
  b.view->SetAcceleratorHandlers([&] { ++finds; }, [&] { ++previews; });
  QWidget* input = EngineOf(*b.view)->focusProxy();
  ASSERT_NE(input, nullptr);
  input->setFocus();
  struct TCase {
    Qt::Key key;
    int finds, previews;
  };
  for (TCase c : {TCase{Qt::Key_F, 1, 0}, TCase{Qt::Key_P, 1, 1}, TCase{Qt::Key_L, 1, 1}, TCase{Qt::Key_N, 1, 1},
                  TCase{Qt::Key_O, 1, 1}, TCase{Qt::Key_S, 1, 1}}) {
    QTest::keyClick(input, c.key, Qt::ControlModifier);
    QTest::qWait(100);
    EXPECT_EQ(finds, c.finds) << c.key;
    EXPECT_EQ(previews, c.previews) << c.key;
  }
  EXPECT_EQ(QApplication::topLevelWidgets().size(), 1) << "no new window";
  EXPECT_TRUE(b.view->Find(QString::fromUtf8("Строка 250"_utf8)));
  EXPECT_FALSE(b.view->Find(QString::fromUtf8("Строка 900"_utf8)));
  QWebEnginePage* page = EngineOf(*b.view)->page();
  const double before = page->scrollPosition().y();
  b.view->ScrollBy(400);
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->scrollPosition().y() > before; }, 5000));
}

// The report window on the full browser.
class WebEngineWindowTest : public ViewerEnvTest {
 protected:
  std::unique_ptr<TRptFrm> Window(const std::string& html, const std::string& caption) {
    auto w = std::make_unique<TRptFrm>("text form", html, caption, nullptr, nullptr,
                                       [](QWidget* p) { return MakeWebEngineView(p); });
    w->SetExportFolder(tmp.path() + "/export/");
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    if (!w->HtmlMode()) w->ToggleFormat();
    return w;
  }
};

TEST_F(WebEngineWindowTest, BrowserDisplayIsTheFullBrowserWhereItRuns) {
  TRptFrm w("text", "<p>x</p>", "Отчет"_cp, nullptr);
  EXPECT_TRUE(w.Browser().Widget()->inherits("QWebEngineView"));
  EXPECT_TRUE(w.Viewer().Widget()->inherits("QTextBrowser"));
}

TEST_F(WebEngineWindowTest, Windows1251HtmlWithoutCharsetShowsCyrillic) {
  auto w = Window("<html><body><p>Сменный отчет №5: Итого 1 234,50 руб.</p></body></html>"_cp, "Сменный отчет"_cp);
  ASSERT_EQ(w->Display(), TRptFrm::TDisplay::Browser);
  EXPECT_NE(w->Browser().CopyAll()->text().toStdString().find("Сменный отчет №5: Итого 1 234,50 руб."_utf8),
            std::string::npos);
  // The engine draws outside the widget tree, so the picture is taken from
  // the screen once the page is painted.
  QTest::qWait(500);
  QPixmap shot = w->screen()->grabWindow(w->winId());
  const QImage page = shot.toImage().copy(0, 0, shot.width(), shot.height() / 2);
  bool drawn = false;
  for (int y = 0; y < page.height() && !drawn; ++y)
    for (int x = 0; x < page.width() && !drawn; ++x) drawn = page.pixel(x, y) != page.pixel(0, 0);
  EXPECT_TRUE(drawn) << "the page shows something";
  QString dir = QString::fromStdString(test::BinaryDir() + "/screenshots");
  QDir().mkpath(dir);
  EXPECT_TRUE(shot.save(dir + "/ReportWindow_webengine.png", "PNG"));
}

TEST_F(WebEngineWindowTest, PdfHasThePagesAndTheOrientationOfTheJob) {
  const std::string pageBreak = "<div style=\"page-break-after: always\">";
  const std::string html = "<html><body>" + pageBreak + "Страница 1</div>"_cp + pageBreak + "Страница 2</div>"_cp +
                           "<div>Страница 3</div></body></html>"_cp;
  struct TCase {
    bool landscape;
    bool viaExport;
  };
  for (TCase c : {TCase{true, false}, TCase{false, false}, TCase{true, true}}) {
    SCOPED_TRACE(std::string(c.landscape ? "landscape" : "portrait") + (c.viaExport ? " export" : " print"));
    auto w = Window(html, "Отчет \"по сменам\" 1/2"_cp);
    auto radios = w->findChild<QGroupBox*>("rgOrientation")->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    radios[c.landscape ? 1 : 0]->setChecked(true);
    std::string pdf;
    if (c.viaExport) {
      boxes.texts.clear();
      w->Export(6, 0);
      for (const auto& e : std::filesystem::directory_iterator(tmp.path() + "/export"))
        if (e.path().extension() == ".pdf") pdf = e.path().string();
      ASSERT_FALSE(pdf.empty());
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_NE(boxes.texts[0].find("Отчет сохранен в файл"_cp), std::string::npos);
      EXPECT_EQ(pdf.find("/", tmp.path().size() + 8), std::string::npos) << "stays in the export folder: " << pdf;
    } else {
      pdf = tmp.path() + "/print.pdf";
      w->SetPrintFile(QString::fromStdString(pdf));
      w->Print();
    }
    EXPECT_EQ(PdfPages(pdf), 3) << PdfInfo(pdf);
    EXPECT_EQ(PdfIsLandscape(pdf), c.landscape) << PdfInfo(pdf);
    std::filesystem::remove(pdf);
  }
}

TEST_F(WebEngineWindowTest, LargeReportOpensInTheBrowserAndWarnsBeforeTheViewer) {
  ConfWriteInteger("Reports", "Reports", "HTMLViewerMode", 1);
  struct TCase {
    std::size_t bytes;
    TRptFrm::TDisplay first;
    bool viewerFilled;
    std::size_t boxes;
  };
  for (TCase c : {TCase{1000, TRptFrm::TDisplay::Viewer, true, 0},
                  TCase{kLargeHtmlBytes + 1, TRptFrm::TDisplay::Browser, false, 1}}) {
    SCOPED_TRACE(c.bytes);
    std::string html = "<html><body><p>Начало</p>"_cp;
    while (html.size() < c.bytes) html += "<p>Строка отчета</p>\r\n"_cp;
    html += "</body></html>";
    boxes.texts.clear();
    auto w = Window(html, "Отчет"_cp);
    auto* viewer = qobject_cast<QTextBrowser*>(w->Viewer().Widget());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(w->Display(), c.first);
    EXPECT_EQ(!viewer->document()->isEmpty(), c.viewerFilled);
    EXPECT_NE(w->Browser().CopyAll()->text().indexOf(QString::fromUtf8("Начало"_utf8)), -1);
    ASSERT_EQ(boxes.texts.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(boxes.texts[0], LargeReportWarning(html.size()));
    }
    // Choosing the viewer fills it, after the warning for a large report.
    auto* toggle = w->findChild<QPushButton*>("HTMLViewerButton");
    if (!toggle->isChecked()) toggle->click();
    EXPECT_EQ(w->Display(), TRptFrm::TDisplay::Viewer);
    EXPECT_FALSE(viewer->document()->isEmpty());
    EXPECT_EQ(boxes.texts.size(), c.boxes * 2);
  }
}

TEST_F(WebEngineWindowTest, PrintBackgroundFollowsTheUsersSetting) {
  struct TCase {
    int stored;
    int boxAfterwards;  // -1: left as read
    bool red;
  };
  for (TCase c : {TCase{1, -1, true}, TCase{0, -1, false}, TCase{0, 1, true}, TCase{1, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.stored) + " " + std::to_string(c.boxAfterwards));
    ConfWriteInteger("Reports", "Reports", "PrintBackground", c.stored);
    auto w = Window("<html><body style=\"background: #ff0000\"><p>Итого</p></body></html>"_cp, "Фон"_cp);
    auto* box = w->findChild<QCheckBox*>("cBcPrint");
    EXPECT_EQ(box->isChecked(), c.stored == 1);
    if (c.boxAfterwards >= 0) box->setChecked(c.boxAfterwards == 1);
    const std::string pdf = tmp.path() + "/background.pdf";
    w->SetPrintFile(QString::fromStdString(pdf));
    w->Print();
    // The first page drawn small: its middle shows the background or paper.
    RunCommand("pdftoppm -r 20 -f 1 -l 1 -png '" + pdf + "' '" + tmp.path() + "/page'");
    QImage page(QString::fromStdString(tmp.path() + "/page-1.png"));
    ASSERT_FALSE(page.isNull());
    const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
    EXPECT_EQ(middle.red() > 200 && middle.green() < 80, c.red) << middle.name().toStdString();
    std::filesystem::remove(pdf);
    std::filesystem::remove(tmp.path() + "/page-1.png");
  }
}

// The print preview, find and Escape of the window on the full browser,
// which keeps every key its page is given.
TEST_F(WebEngineWindowTest, PreviewFindAndEscapeInTheFullBrowser) {
  const std::string pageBreak = "<div style=\"page-break-after: always\">";
  const std::string html = "<html><body>" + pageBreak + "Страница 1</div>"_cp + pageBreak + "Страница 2</div>"_cp +
                           "<div>Страница 3</div></body></html>"_cp;
  auto w = Window(html, "Просмотр"_cp);
  ASSERT_EQ(w->Display(), TRptFrm::TDisplay::Browser);
  // The preview is looked at from a timer while it is shown (the engine prints
  // its pages into it on turns of the event loop).
  int pages = -1;
  QTimer look;
  look.setInterval(100);
  QElapsedTimer since;
  since.start();
  QObject::connect(&look, &QTimer::timeout, [&] {
    QPrintPreviewDialog* d = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* p = dynamic_cast<QPrintPreviewDialog*>(t); p && p->isVisible()) d = p;
    if (!d) return;
    auto* preview = d->findChild<QPrintPreviewWidget*>();
    if (preview->pageCount() < 3 && since.elapsed() < 30000) return;
    look.stop();
    pages = preview->pageCount();
    QString dir = QString::fromStdString(test::BinaryDir() + "/screenshots");
    QDir().mkpath(dir);
    d->grab().save(dir + "/ReportWindow_webengine_preview.png", "PNG");
    d->reject();
  });
  look.start();
  w->findChild<QPushButton*>("bbtPreview")->click();
  EXPECT_EQ(pages, 3);
  EXPECT_TRUE(boxes.texts.empty());

  std::optional<QString> answer = QString::fromUtf8("Страница 2"_utf8);
  w->SetFindTextAsker([&](const QString&) { return answer; });
  w->FindCommand();
  EXPECT_TRUE(boxes.texts.empty());
  answer = QString::fromUtf8("Страница 9"_utf8);
  w->FindCommand();
  EXPECT_EQ(boxes.texts.size(), 1u);

  QWidget* input = qobject_cast<QWebEngineView*>(w->Browser().Widget())->focusProxy();
  ASSERT_NE(input, nullptr);
  input->setFocus();
  QTest::keyClick(input, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
}

namespace {

// A click as the window system gives it: to the window under the widget, so
// that a window blocked by a modal one does not get it.
void ClickThroughTheWindow(QWidget* target) {
  QWidget* window = target->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
  QTest::qWait(200);
}

// A form that stays open while its reports are shown (modal, over a main
// window), with a button that opens a report and counts its clicks.
struct TOpenForm {
  TOpenForm() : form(&main) {
    main.setWindowTitle("Main");
    main.resize(900, 560);
    main.show();
    form.setWindowTitle("Form");
    form.resize(500, 400);
    button = new QPushButton("Form button", &form);
    button->move(10, 350);
    // A window left open by a failed check is closed, so that the test ends.
    watchdog.setSingleShot(true);
    watchdog.setInterval(120000);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });
    watchdog.start();
    QObject::connect(button, &QPushButton::clicked, [this] {
      ++clicks;
      if (report) report();
    });
  }
  QWidget main;
  QDialog form;
  QPushButton* button = nullptr;
  int clicks = 0;
  std::function<void()> report;
  QTimer watchdog;
};

// The report windows shown, each after the one it was opened over.
std::vector<TRptFrm*> ShownReports() {
  std::vector<TRptFrm*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* r = dynamic_cast<TRptFrm*>(w); r && r->isVisible()) shown.push_back(r);
  if (shown.size() == 2 && shown[0]->parentWidget() == shown[1]) std::swap(shown[0], shown[1]);
  return shown;
}

// Waits until n report windows are shown on the screen, the last one the
// modal window on top (a window that loads its page as it is shown is
// there once the page is).
std::vector<TRptFrm*> ReportsOnScreen(std::size_t n) {
  std::vector<TRptFrm*> shown;
  (void)QTest::qWaitFor([&] {
    shown = ShownReports();
    for (TRptFrm* w : shown)
      if (!w->windowHandle() || !w->windowHandle()->isExposed()) return false;
    return shown.size() == n && QApplication::activeModalWidget() == shown.back();
  }, 30000);
  return shown;
}

// Clicks the panel button of a report window; true when the click reached it.
bool ClickReaches(TRptFrm& w) {
  if (!w.HtmlMode()) {
    // A text report: its page preview on and off.
    ClickThroughTheWindow(w.findChild<QPushButton*>("bbtPreview"));
    const bool reached = w.Display() == TRptFrm::TDisplay::Preview;
    if (reached) w.TogglePreview();
    return reached;
  }
  auto* panel = w.findChild<QPushButton*>("sbtnAdditional");
  const bool was = panel->isChecked();
  ClickThroughTheWindow(panel);
  const bool reached = panel->isChecked() != was;
  if (panel->isChecked()) panel->setChecked(false);
  return reached;
}

}  // namespace

// A report opened from a form that stays open, in the text format and then
// switched to the new one (the full browser made while the window is
// shown): the window stays the same one, modal, above the form; it takes the clicks and the form under
// it none; once it is closed by a click the form is there and takes them.
TEST_F(WebEngineWindowTest, ReportOverAFormThatStaysOpenStaysModalAndTakesTheClicks) {
  {
    ConfWriteInteger("Reports", "Reports", "Format", 0);
    TOpenForm f;
    struct TSeen {
      bool sameWindow = false, modalOnTop = false, owned = false, reached = false, closed = false, html = false;
      int formClicks = -1;
    } seen;
    f.report = [&] {
      QTimer::singleShot(0, [&] {
        std::vector<TRptFrm*> shown = ReportsOnScreen(1);
        ASSERT_EQ(shown.size(), 1u);
        TRptFrm& w = *shown[0];
        QWindow* before = w.windowHandle();
        if (!w.HtmlMode()) ClickThroughTheWindow(w.findChild<QPushButton*>("bbtRepForm"));
        QTest::qWait(1500);
        seen.html = w.Display() == TRptFrm::TDisplay::Browser;
        seen.sameWindow = w.windowHandle() == before;
        seen.modalOnTop = QApplication::activeModalWidget() == &w;
        seen.owned = w.parentWidget() == &f.form;
        seen.reached = ClickReaches(w);
        // The form's own button, twice (a second report asked while the
        // first is open): the form under the report takes neither.
        ClickThroughTheWindow(f.button);
        ClickThroughTheWindow(f.button);
        seen.formClicks = f.clicks;
        ClickThroughTheWindow(w.findChild<QPushButton*>("CloseButton"));
        QTest::qWait(300);
        seen.closed = !w.isVisible();
        if (!seen.closed) w.reject();
      });
      ShowReportWindow("text form", "<html><body><p>Товарный чек</p></body></html>"_cp, "Отчет"_cp, nullptr);
    };
    QTimer::singleShot(0, [&] {
      QTest::qWait(300);
      ClickThroughTheWindow(f.button);
      // After the report: the form is still open and takes its clicks.
      EXPECT_TRUE(f.form.isVisible());
      EXPECT_EQ(QApplication::activeModalWidget(), &f.form);
      f.report = nullptr;
      ClickThroughTheWindow(f.button);
      EXPECT_EQ(f.clicks, 2);
      f.form.reject();
    });
    f.form.exec();
    EXPECT_TRUE(seen.html);
    EXPECT_TRUE(seen.sameWindow) << "the window was made anew";
    EXPECT_TRUE(seen.modalOnTop);
    EXPECT_TRUE(seen.owned);
    EXPECT_TRUE(seen.reached);
    EXPECT_EQ(seen.formClicks, 1) << "the form under the report took a click";
    EXPECT_TRUE(seen.closed);
  }
}

// A second report asked while the first one from the form is shown (both
// text reports): it opens over the first, each in turn takes the clicks, and each closes back
// to the one under it.
TEST_F(WebEngineWindowTest, SecondReportOverTheFirstEachUsableInTurn) {
  ConfWriteInteger("Reports", "Reports", "Format", 0);
  TOpenForm f;
  std::vector<std::string> steps;
  auto open = [&](const std::string& caption) {
    ShowReportWindow("text", "<html><body><p>" + caption + "</p></body></html>", caption, nullptr);
  };
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      ReportsOnScreen(1);
      QTimer::singleShot(0, [&] {
        std::vector<TRptFrm*> shown = ReportsOnScreen(2);
        ASSERT_EQ(shown.size(), 2u);
        TRptFrm& first = *shown[0];
        TRptFrm& second = *shown[1];
        steps.push_back(S(QApplication::activeModalWidget()->windowTitle()));
        steps.push_back(ClickReaches(second) ? "second clicked" : "second missed");
        steps.push_back(ClickReaches(first) ? "first clicked" : "first blocked");
        ClickThroughTheWindow(second.findChild<QPushButton*>("CloseButton"));
        QTimer::singleShot(500, [&] {
          steps.push_back(S(QApplication::activeModalWidget()->windowTitle()));
          steps.push_back(ClickReaches(first) ? "first clicked" : "first missed");
          ClickThroughTheWindow(first.findChild<QPushButton*>("CloseButton"));
        });
      });
      open("Второй"_cp);
    });
    open("Первый"_cp);
    steps.push_back(f.form.isVisible() && QApplication::activeModalWidget() == &f.form ? "form" : "no form");
    f.form.reject();
  });
  f.form.exec();
  EXPECT_EQ(steps, (std::vector<std::string>{"Второй"_cp, "second clicked", "first blocked", "Первый"_cp,
                                             "first clicked", "form"}));
}
