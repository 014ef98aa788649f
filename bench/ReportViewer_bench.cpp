// Benchmark of the report window's two HTML displays: the time to show a
// 5, 20 and 50 MB HTML report (a shift report's table of Cyrillic rows, as
// the window writes it: UTF-8 with its charset) in the full browser and in
// the light viewer, from the load call until the display says it is done.
// Each size and display runs in a child process of its own, so that its
// peak memory is its own (the browser's page process is not counted). Run
// it on a display: xvfb-run -a build-bench/bin/ReportViewer_bench
//   ReportViewer_bench [--sizes 5,20,50] [--timeout-s 600]
//   ReportViewer_bench --one browser|viewer FILE      (one child run)
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReportsSRC/Reports/client/HtmlViewChoice.h"
#include "ReportsSRC/Reports/client/ViewerModel.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"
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

// A report of about mb megabytes (Windows-1251 bytes, as builders make it).
std::string ReportHtml(int mb) {
  std::string html = "<html><head><title>Сменный отчет</title></head><body><h1>Сменный отчет №17</h1>"_cp
                     "<table border=1 cellspacing=0><tr><th>№</th><th>Топливо</th><th>Контрагент</th>"_cp
                     "<th>Литры</th><th>Сумма</th></tr>\r\n"_cp;
  const std::size_t want = static_cast<std::size_t>(mb) << 20;
  const std::string fuel[] = {"АИ-92"_cp, "АИ-95"_cp, "ДТ"_cp, "Газ"_cp};
  for (int i = 1; html.size() < want; ++i) {
    html += "<tr><td>" + std::to_string(i) + "</td><td>" + fuel[i % 4] + "</td><td>ООО \"Дорожник-"_cp +
            std::to_string(i % 97) + "\"</td><td align=right>" + std::to_string(i % 60) + ",50</td><td align=right>" +
            std::to_string(i % 3000) + ",00</td></tr>\r\n";
  }
  return html + "</table><p>Итого</p></body></html>\r\n"_cp;
}

int RunOne(int argc, char** argv, const std::string& which, const std::string& file) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (which == "browser" && !koru::BrowserEngineAvailable()) {
    std::printf("unavailable\n");
    return 3;
  }
  QWidget window;
  window.resize(933, 517);
  auto view = which == "browser" ? koru::MakeWebEngineView(&window) : koru::MakeTextBrowserView(&window);
  view->Widget()->resize(933, 480);
  window.show();
  QApplication::processEvents();
  QElapsedTimer t;
  t.start();
  view->LoadFile(QString::fromStdString(file));
  // The light viewer lays out while it paints: one round of events makes it shown.
  QApplication::processEvents();
  const qint64 ms = t.elapsed();
  std::printf("%lld %ld\n", static_cast<long long>(ms), StatusKb("VmHWM:"));
  return 0;
}

// Runs one child; its "ms kb" line, or a note when it failed or ran over.
std::string Child(const char* self, const std::string& which, const std::string& file, int timeoutS) {
  const std::string out = file + "." + which + ".out";
  std::vector<std::string> args = {self, "--one", which, file};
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
  std::filesystem::remove(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return line.empty() ? "failed" : line;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--one") return RunOne(argc, argv, argv[2], argv[3]);
  std::vector<int> sizes = {5, 20, 50};
  int timeoutS = 600;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--sizes") {
      sizes.clear();
      std::stringstream s(argv[i + 1]);
      for (std::string n; std::getline(s, n, ',');) sizes.push_back(std::atoi(n.c_str()));
    } else if (a == "--timeout-s") {
      timeoutS = std::atoi(argv[i + 1]);
    }
  }
  char folder[] = "/tmp/koru-viewer-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::printf("%-6s %-8s %10s %12s\n", "MB", "display", "ms", "peak RSS MB");
  for (int mb : sizes) {
    const std::string file = std::string(folder) + "/report" + std::to_string(mb) + ".html";
    {
      std::ofstream out(file, std::ios::binary);
      out << koru::ReportHtmlAsUtf8(ReportHtml(mb));
    }
    for (const char* which : {"browser", "viewer"}) {
      std::string r = Child("/proc/self/exe", which, file, timeoutS);
      long long ms = -1;
      long kb = -1;
      if (std::sscanf(r.c_str(), "%lld %ld", &ms, &kb) == 2)
        std::printf("%-6d %-8s %10lld %12ld\n", mb, which, ms, kb / 1024);
      else
        std::printf("%-6d %-8s %s\n", mb, which, r.c_str());
      std::fflush(stdout);
    }
    std::filesystem::remove(file);
  }
  std::printf("rule: above %zu MB the light viewer is filled only when it is chosen, with a warning\n",
              koru::kLargeHtmlBytes >> 20);
  std::filesystem::remove_all(folder);
  return 0;
}
