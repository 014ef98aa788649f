// Benchmark of the report window's HTML print preview: the time the browser
// takes to draw a report of about seven A4 pages into the preview's pages,
// at the printer resolution the preview asks for (the printer's high
// resolution of 1200 dpi, the preview's own resolution, and 300 dpi for
// comparison), with the peak memory of the process. Each resolution runs
// in a child process of its own. Run it on a display:
//   xvfb-run -a build-bench/bin/HtmlPrintPreview_bench [--rows 400] [--timeout-s 600]
//   HtmlPrintPreview_bench --one DPI FILE      (one child run; 0: high resolution)
#include <QApplication>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ReportsSRC/Reports/client/qt/HtmlView.h"
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"
#include "platform/rtl/Cp1251.h"

extern char** environ;

namespace {

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// A shift report's table of rows, as the window writes it (UTF-8 with its charset).
std::string ReportHtml(int rows) {
  std::string html =
      "<html><head><meta charset=\"utf-8\"><title>Сменный отчет</title></head><body><h1>Сменный отчет №17</h1>"_utf8
      "<table border=1 cellspacing=0 width=100%><tr><th>№</th><th>Топливо</th><th>Контрагент</th><th>Литры</th>"_utf8
      "<th>Сумма</th></tr>\r\n"_utf8;
  const std::string fuel[] = {"АИ-92"_utf8, "АИ-95"_utf8, "ДТ"_utf8, "Газ"_utf8};
  for (int i = 1; i <= rows; ++i)
    html += "<tr><td>" + std::to_string(i) + "</td><td>" + fuel[i % 4] + "</td><td>ООО \"Дорожник-"_utf8 +
            std::to_string(i % 97) + "\"</td><td align=right>" + std::to_string(i % 60) + ",50</td><td align=right>" +
            std::to_string(i % 3000) + ",00</td></tr>\r\n";
  return html + "</table><p>Итого</p></body></html>\r\n"_utf8;
}

int RunOne(int argc, char** argv, int dpi, const std::string& file) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (!koru::BrowserEngineAvailable()) {
    std::printf("unavailable\n");
    return 3;
  }
  QWidget window;
  window.resize(933, 517);
  auto view = koru::MakeWebEngineView(&window);
  view->Widget()->resize(933, 480);
  window.show();
  QApplication::processEvents();
  view->LoadFile(QString::fromStdString(file));
  const long before = StatusKb("VmHWM:");
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  if (dpi < 0) koru::UsePreviewResolution(printer);
  else if (dpi > 0) printer.setResolution(dpi);
  QPrintPreviewWidget preview(&printer);
  QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, [&](QPrinter* p) { view->Print(*p); });
  QElapsedTimer t;
  t.start();
  preview.updatePreview();
  QApplication::processEvents();
  const qint64 ms = t.elapsed();
  std::printf("%lld %d %d %ld\n", static_cast<long long>(ms), preview.pageCount(), printer.resolution(),
              StatusKb("VmHWM:") - before);
  return 0;
}

// Runs one child; its line, or a note when it failed or ran over.
std::string Child(const char* self, int dpi, const std::string& file, int timeoutS) {
  const std::string out = file + "." + std::to_string(dpi) + ".out";
  std::vector<std::string> args = {self, "--one", std::to_string(dpi), file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &fa, nullptr, argv.data(), environ) != 0) return "spawn failed";
  posix_spawn_file_actions_destroy(&fa);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "over " + std::to_string(timeoutS) + " s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "failed (" + line + ")";
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--one") return RunOne(argc, argv, std::atoi(argv[2]), argv[3]);
  int rows = 400, timeoutS = 600;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--rows") rows = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--timeout-s") timeoutS = std::atoi(argv[i + 1]);
  }
  const std::string dir = std::filesystem::temp_directory_path() / ("html-preview-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/report.html";
  std::ofstream(file, std::ios::binary) << ReportHtml(rows);
  std::printf("HTML print preview of %d rows (ms, pages, dpi, peak memory growth KB):\n", rows);
  for (const int dpi : {0, -1, 300})
    std::printf("  %-22s %s\n", dpi == 0 ? "high resolution" : dpi < 0 ? "preview's resolution" : "300 dpi",
                Child(argv[0], dpi, file, timeoutS).c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
