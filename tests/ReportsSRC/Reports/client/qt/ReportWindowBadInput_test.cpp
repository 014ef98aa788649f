// The report window when things go wrong around it: the display it is on
// goes away (a real virtual X server, killed under a window of a child
// process), the window is closed while its report is still being shown,
// the export folder cannot be made, and the print job fails half way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMimeData>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Library/ConfUtils.h"
#include "ReportViewerEnv.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ViewerModel.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Registry.h"

extern char** environ;

using namespace koru;
namespace fs = std::filesystem;

namespace {

const std::string kBadInputHtml =
    "<html><head><title>t</title></head><body>\n<h1>Сменный отчет</h1>\n"_cp +
    "<table border=1><tr><td>Итого</td><td>12345</td></tr></table>\n</body></html>"_cp;

std::string BadInputLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "Line " + std::to_string(i) + " |--+ x\r\n";
  return text;
}

// Starts a program with the environment changed by "NAME=value" items (made
// before the fork: the child only calls exec); the child's pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string item = *e;
    bool changed = false;
    for (const std::string& c : changes) changed = changed || item.compare(0, c.find('=') + 1, c, 0, c.find('=') + 1) == 0;
    if (!changed) env.push_back(item);
  }
  env.insert(env.end(), changes.begin(), changes.end());
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    koru::test::EndWithTest(parent);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits for the child up to the time given; its wait status, or -1 when it
// still runs (it is killed then).
int WaitFor(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Every file under a folder (relative names), for "nothing was left".
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() || it->is_symlink()) names.push_back(fs::relative(it->path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The full browser's way of showing a report, where no browser engine runs
// (offscreen): the page loads on later turns of the event loop, the window
// waiting for it inside LoadFile as it waits for the engine; then it shows
// the page in the light viewer, or fails as the engine does when its page
// process gives up.
class TSlowBrowser : public IHtmlView {
 public:
  TSlowBrowser(QWidget* parent, int ms, bool fails) : inner_(MakeTextBrowserView(parent)), ms_(ms), fails_(fails) {}
  QWidget* Widget() override { return inner_->Widget(); }
  bool IsFullBrowser() const override { return true; }
  void LoadFile(const QString& path) override {
    QEventLoop wait;
    QTimer::singleShot(ms_, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    ++loads;
    if (fails_) throw Exception("Браузер не смог показать отчет "_cp + S(path));
    inner_->LoadFile(path);
  }
  void SetZoom(double f) override { inner_->SetZoom(f); }
  void SetTextSizeIndex(int i) override { inner_->SetTextSizeIndex(i); }
  bool Find(const QString& t) override { return inner_->Find(t); }
  void ScrollBy(int p) override { inner_->ScrollBy(p); }
  std::unique_ptr<QMimeData> CopyAll() override { return inner_->CopyAll(); }
  void Print(QPrinter& p) override { inner_->Print(p); }
  void SetNavigationHandler(std::function<void(const std::string&)> h) override {
    inner_->SetNavigationHandler(std::move(h));
  }
  static inline int loads = 0;

 private:
  std::unique_ptr<IHtmlView> inner_;
  int ms_;
  bool fails_;
};

}  // namespace

// The light viewer, whose printing loses the display half way through a
// page: the PDF has begun, then the X server is killed and the program goes
// on with its events until Qt ends it.
class TDisplayLosingPrinter : public IHtmlView {
 public:
  TDisplayLosingPrinter(QWidget* parent, pid_t server) : inner_(MakeTextBrowserView(parent)), server_(server) {}
  QWidget* Widget() override { return inner_->Widget(); }
  void LoadFile(const QString& path) override { inner_->LoadFile(path); }
  void SetZoom(double f) override { inner_->SetZoom(f); }
  void SetTextSizeIndex(int i) override { inner_->SetTextSizeIndex(i); }
  bool Find(const QString& t) override { return inner_->Find(t); }
  void ScrollBy(int p) override { inner_->ScrollBy(p); }
  std::unique_ptr<QMimeData> CopyAll() override { return inner_->CopyAll(); }
  void SetNavigationHandler(std::function<void(const std::string&)> h) override {
    inner_->SetNavigationHandler(std::move(h));
  }
  void Print(QPrinter& printer) override {
    QPainter painter(&printer);
    painter.drawText(100, 100, "page 1");
    printer.newPage();
    painter.drawText(100, 100, "page 2");
    kill(server_, SIGKILL);
    for (int i = 0; i < 400; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  std::unique_ptr<IHtmlView> inner_;
  pid_t server_;
};

// The child of LostDisplay: a report window on the display it was given,
// its scale and size changed, then left open, or (with the X server's pid
// given) exporting to PDF when the display goes; the mark file names the
// window's temporary HTML file once the window is up.
TEST(ReportWindowLostDisplay, DISABLED_Child) {
  const char* mark = std::getenv("KORU_LOST_DISPLAY_MARK");
  ASSERT_NE(mark, nullptr);
  const char* exportFolder = std::getenv("KORU_LOST_DISPLAY_EXPORT");
  const pid_t server = std::getenv("KORU_LOST_DISPLAY_SERVER") ? std::atoi(std::getenv("KORU_LOST_DISPLAY_SERVER")) : 0;
  App();
  TRptFrm w(BadInputLines(3), kBadInputHtml, "Lost", nullptr, nullptr, [server](QWidget* parent) -> std::unique_ptr<IHtmlView> {
    if (server) return std::make_unique<TDisplayLosingPrinter>(parent, server);
    return MakeTextBrowserView(parent);
  });
  if (exportFolder) w.SetExportFolder(exportFolder);
  w.show();
  w.resize(800, 400);
  w.findChild<QSpinBox*>("edScale")->setValue(150);
  QTimer::singleShot(300, &w, [&w, mark, server] {
    std::ofstream(std::string(mark) + ".new") << w.TempFileName() << "\n";
    std::rename((std::string(mark) + ".new").c_str(), mark);
    if (server) w.Export(6, 0);
  });
  w.exec();
  ADD_FAILURE() << "the window was closed";
}

class ReportWindowBadInput : public ViewerEnvTest {};

// A real virtual X server killed under a report window of a child process,
// with the window idle and in the middle of a PDF export: the program ends
// with a failure status (no crash, no hang); the settings, the placement and
// the log line are written, the window's temporary file is gone, and no
// PDF, whole or in part, is left in the export folder.
TEST_F(ReportWindowBadInput, LostDisplayEndsTheProgramWithTheWindowsStateSaved) {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (xvfb.isEmpty()) GTEST_SKIP() << "no Xvfb here";
  ConfWriteInteger("Reports", "Reports", "RptFrmDebug", 1);
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  koru::test::MakeDirs(MapPath("C:\\KORU\\LogFiles"));
  const std::string log = MapPath("C:\\KORU\\LogFiles") + "/Reports.log";
  for (bool exporting : {false, true}) {
    SCOPED_TRACE(exporting ? "in the middle of a PDF export" : "the window idle");
    std::remove(log.c_str());
    ConfWriteInteger("Reports", "PrintOptions", "Lost_Scale", 100);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t parent = getpid();
    pid_t server = fork();
    if (server == 0) {
      koru::test::EndWithTest(parent);
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl(xvfb.toStdString().c_str(), "Xvfb", "-displayfd", std::to_string(fds[1]).c_str(), "-screen", "0",
            "1024x768x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    const std::string mark = tmp / "shown";
    std::remove(mark.c_str());
    koru::test::TempDir exportFolder;
    std::vector<std::string> env = {"KORU_ROOT=" + root.path(), "TMPDIR=" + tmp.path(), "DISPLAY=:" + display,
                                    "QT_QPA_PLATFORM=xcb", "KORU_LOST_DISPLAY_MARK=" + mark,
                                    "KORU_LOST_DISPLAY_EXPORT=" + exportFolder.path() + "/",
                                    // The program ends in the middle of its event loop: what it holds then is no leak.
                                    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:intercept_tls_get_addr=0"};
    if (exporting) env.push_back("KORU_LOST_DISPLAY_SERVER=" + std::to_string(server));
    pid_t child = Spawn({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                         "--gtest_filter=ReportWindowLostDisplay.DISABLED_Child"},
                        env);
    bool ended = false;
    for (int i = 0; i < 600 && !fs::exists(mark) && !ended; ++i) {
      int status = 0;
      ended = waitpid(child, &status, WNOHANG) == child;
      if (ended) ADD_FAILURE() << "the child ended before its window was shown, status " << status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string tempFile;
    std::getline(std::ifstream(mark), tempFile);
    EXPECT_FALSE(tempFile.empty()) << "the window was not shown";
    // Idle, the display goes from here; exporting, the child's print kills it.
    if (!exporting) kill(server, SIGKILL);
    const int status = ended ? 0 : WaitFor(child, std::chrono::seconds(60));
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    if (ended) continue;
    ASSERT_NE(status, -1) << "the program hung once its display was gone";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(WEXITSTATUS(status), 0) << "a lost display is no success";

    EXPECT_EQ(ConfReadInteger("Reports", "PrintOptions", "Lost_Scale", 0), 150);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Groven\\VELK MOVRA\\common\\RptFrm"));
    EXPECT_EQ(reg.ReadInteger("Width"), 800);
    EXPECT_FALSE(fs::exists(tempFile)) << tempFile;
    const std::string written = ReadAll(log);
    EXPECT_NE(written.find("Все параматры сохранены"_cp), std::string::npos) << Cp1251ToUtf8(written);
    EXPECT_NE(written.find("Окно отчета закрыто: программа завершается"_cp), std::string::npos)
        << Cp1251ToUtf8(written);
    EXPECT_EQ(FilesUnder(exportFolder.path()), std::vector<std::string>{});
  }
}

// The window closed (its close button, as the title bar's) while its page is
// still being loaded: the wait ends, the late page is dropped (no box, no
// second display), the window does not come back (not even by its stay on
// top timer), and exec returns at once instead of waiting on a hidden window.
TEST_F(ReportWindowBadInput, ClosedWhileTheReportIsLoadedDropsTheLateAnswer) {
  ConfWriteInteger("Reports", "Reports", "Format", 1);
  ConfWriteInteger("Reports", "Reports", "StayOnTop", 1);
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the late answer is a failure" : "the late answer is the page");
    boxes.texts.clear();
    TSlowBrowser::loads = 0;
    std::string tempFile;
    {
      auto w = std::make_unique<TRptFrm>(BadInputLines(3), kBadInputHtml, "Slow", nullptr, nullptr, [fails](QWidget* parent) {
        return std::make_unique<TSlowBrowser>(parent, 400, fails);
      });
      QTimer::singleShot(100, w.get(), [&w, &tempFile] {
        tempFile = w->TempFileName();
        w->close();
      });
      bool hung = false;
      QTimer guard;
      guard.setSingleShot(true);
      QObject::connect(&guard, &QTimer::timeout, [&] {
        hung = true;
        w->QDialog::done(0);
      });
      guard.start(5000);
      const int result = w->exec();
      guard.stop();
      EXPECT_FALSE(hung) << "exec went on with the window closed";
      EXPECT_EQ(result, QDialog::Rejected);
      EXPECT_EQ(TSlowBrowser::loads, 1);
      EXPECT_FALSE(w->isVisible());
      // The stay on top timer's second.
      QEventLoop later;
      QTimer::singleShot(1300, &later, &QEventLoop::quit);
      later.exec();
      EXPECT_FALSE(w->isVisible()) << "the window came back after it was closed";
      EXPECT_TRUE(boxes.texts.empty()) << Cp1251ToUtf8(boxes.texts.front());
    }
    EXPECT_FALSE(tempFile.empty());
    EXPECT_FALSE(fs::exists(tempFile)) << tempFile;
  }
}

// An export folder that cannot be made: a file in its place, a file in place
// of its parent, a link to nowhere in its place. Each road that writes into
// it (the PDF export, a Word document, a print with no printer) ends in the
// error box naming the folder, before any work is done, and leaves no file:
// neither in the folder's parent nor in the temporary folder.
TEST_F(ReportWindowBadInput, ExportFolderThatCannotBeMadeIsNamedAndNothingIsWritten) {
  struct TCase {
    const char* what;
    std::function<std::string(const std::string& base)> make;  // the export folder
  };
  const std::vector<TCase> cases = {
      {"a file in its place", [](const std::string& base) {
         koru::test::WriteFile(base + "/EXPORT", "x");
         return base + "/EXPORT/";
       }},
      {"a file in place of its parent", [](const std::string& base) {
         koru::test::WriteFile(base + "/KORU", "x");
         return base + "/KORU/EXPORT/";
       }},
      {"a link to nowhere in its place", [](const std::string& base) {
         fs::create_symlink(base + "/gone", base + "/EXPORT");
         return base + "/EXPORT/";
       }},
      {"a file in its place, a Cyrillic name", [](const std::string& base) {
         koru::test::WriteFile(base + "/" + Cp1251ToUtf8("Экспорт"_cp), "x");
         return base + "/" + Cp1251ToUtf8("Экспорт"_cp) + "/";
       }},
  };
  struct TRoad {
    const char* what;
    std::function<void(TRptFrm&)> run;
  };
  const std::vector<TRoad> roads = {
      {"PDF export", [](TRptFrm& w) { w.Export(6, 0); }},
      {"Word document", [](TRptFrm& w) { w.Export(0, 1); }},
      {"print with no printer", [](TRptFrm& w) { w.Print(); }},
  };
  for (const TCase& c : cases) {
    for (const TRoad& r : roads) {
      SCOPED_TRACE(std::string(c.what) + ", " + r.what);
      koru::test::TempDir base;
      const std::string folder = c.make(base.path());
      const std::vector<std::string> before = FilesUnder(base.path());
      boxes.texts.clear();
      {
        TRptFrm w(BadInputLines(3), kBadInputHtml, "Export", nullptr, nullptr, [](QWidget* p) { return MakeTextBrowserView(p); });
        w.SetExportFolder(folder);
        w.show();
        if (!w.HtmlMode()) w.ToggleFormat();
        r.run(w);
        ASSERT_EQ(boxes.texts.size(), 1u);
        const std::string box = boxes.texts[0];
        EXPECT_NE(box.find("Не удалось создать каталог: "_cp + Utf8ToCp1251(folder)), std::string::npos)
            << Cp1251ToUtf8(box);
        EXPECT_EQ(box.find("сохранен в файл"_cp), std::string::npos) << Cp1251ToUtf8(box);
      }
      EXPECT_EQ(FilesUnder(base.path()), before);
      // No temporary file of the export, and no converter started (its profile).
      EXPECT_EQ(FilesUnder(ReportTempFolder()), std::vector<std::string>{});
    }
  }
}

// A print job that fails half way: with no printer the window prints to a
// PDF file, here on a device that takes only the first few kilobytes of a
// file (the process's file size limit, as a full disk). The text print, the
// HTML print and the PDF export each end in the error box, with no "saved"
// box and no file left, neither the PDF nor a part of it; the same job
// without the limit gives a whole PDF (so the limit is what failed it).
TEST_F(ReportWindowBadInput, PrintJobFailingHalfWayLeavesNoFileAndSaysSo) {
  if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "a printer is installed here";
  // The HTML print names the step under way before the failure's words.
  struct TRoad {
    const char* what;
    std::function<void(TRptFrm&)> run;
    std::string prefix;
  };
  const std::vector<TRoad> roads = {
      {"text print", [](TRptFrm& w) { w.Print(); }, ""},
      {"HTML print",
       [](TRptFrm& w) {
         w.ToggleFormat();
         w.Print();
       },
       "Ошибка печати! Произошла ошибка при выполнении операции: Вывести документ на печать -> "_cp},
      {"PDF export",
       [](TRptFrm& w) {
         w.ToggleFormat();
         w.Export(6, 0);
       },
       ""},
  };
  for (const TRoad& r : roads) {
    for (bool full : {true, false}) {
      SCOPED_TRACE(std::string(r.what) + (full ? ", the device full" : ", room enough"));
      koru::test::TempDir folder;
      boxes.texts.clear();
      {
        TRptFrm w(BadInputLines(150), kBadInputHtml, "Print", nullptr, nullptr, [](QWidget* p) { return MakeTextBrowserView(p); });
        w.SetExportFolder(folder.path());
        w.show();
        ASSERT_FALSE(w.HtmlMode());
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        auto oldSignal = signal(SIGXFSZ, SIG_IGN);
        if (full) {
          struct rlimit small = old;
          small.rlim_cur = 3000;
          setrlimit(RLIMIT_FSIZE, &small);
        }
        r.run(w);
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldSignal);
      }
      const std::vector<std::string> left = FilesUnder(folder.path());
      ASSERT_EQ(boxes.texts.size(), 1u);
      const std::string box = boxes.texts[0];
      if (full) {
        EXPECT_EQ(box.find("сохранен в файл"_cp), std::string::npos) << Cp1251ToUtf8(box);
        EXPECT_NE(box.find("Отчет не сохранен: не удалось записать файл \""_cp), std::string::npos) << Cp1251ToUtf8(box);
        EXPECT_EQ(box.rfind("Ошибка печати!"_cp, 0) == 0, !r.prefix.empty()) << Cp1251ToUtf8(box);
        if (!r.prefix.empty()) { EXPECT_EQ(box.rfind(r.prefix, 0), 0u) << Cp1251ToUtf8(box); }
        EXPECT_NE(box.find(Utf8ToCp1251(folder.path()) + "/Print"), std::string::npos) << Cp1251ToUtf8(box);
        EXPECT_EQ(left, std::vector<std::string>{});
      } else {
        EXPECT_NE(box.find("сохранен в файл"_cp), std::string::npos) << Cp1251ToUtf8(box);
        ASSERT_EQ(left, std::vector<std::string>{"Print.pdf"});
        EXPECT_GT(PdfPages(folder / "Print.pdf"), 0);
      }
    }
  }
}
