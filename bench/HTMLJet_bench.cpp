// Benchmark of the template engine: a template with an outer and an inner
// group level and totals, filled with 100,000 and with 200,000 rows. Checks
// that twice the rows take at most 2.3 times as long (no quadratic row or
// total scanning) and that the peak memory of the 200,000-row report stays
// within 4 times the size of the finished HTML. Each size runs in a child
// process so that its peak memory is its own.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"

namespace {

// Fills one template at several sizes and judges how time and memory grow. main writes the
// template to a temporary folder and calls RunInChild for each size; that forks, the child fills
// the report in Run, and its Result comes back through a pipe. The first, smaller run is dropped,
// and the other two give the ratios that decide the exit code.
const char* kTemplate =
    "<html><body>\r\n<h1>&lt;#Title&gt;</h1>\r\n<div>&lt;#Group1&gt;\r\n<p>&lt;#Station&gt;</p>\r\n"
    "<table border=1>\r\n<tr><td>Name</td><td>Summa</td><td>Liter</td><td>Cnt</td></tr>\r\n"
    "<tr><td colspan=4>&lt;#Group&gt;</td></tr>\r\n<tr><td colspan=4>Kind &lt;#Kind&gt;</td></tr>\r\n"
    "<tr><td colspan=4>&lt;#Repeat&gt;</td></tr>\r\n"
    "<tr><td>&lt;#Name&gt;</td><td>&lt;#Summa&gt;</td><td>&lt;#Liter&gt;</td><td>&lt;#Cnt&gt;</td></tr>\r\n"
    "<tr><td colspan=4>&lt;#EndRepeat&gt;</td></tr>\r\n<tr><td colspan=4>&lt;#Itog&gt;</td></tr>\r\n"
    "<tr><td>Total</td><td>&lt;#Summa&gt;</td><td>&lt;#Liter&gt;</td><td>&lt;#Cnt&gt;</td></tr>\r\n"
    "<tr><td colspan=4>&lt;#EndItog&gt;</td></tr>\r\n<tr><td colspan=4>&lt;#EndGroup&gt;</td></tr>\r\n"
    "<tr><td colspan=4>&lt;#AllItog&gt;</td></tr>\r\n<tr><td>Station</td><td>&lt;#StationSum&gt;</td><td></td><td></td></tr>\r\n"
    "<tr><td colspan=4>&lt;#EndAllItog&gt;</td></tr>\r\n</table>\r\n<p>End &lt;#Station&gt;</p>\r\n"
    "&lt;#EndGroup1&gt;</div>\r\n<p>&lt;#Title&gt;</p>\r\n</body></html>\r\n";

// The group counts stay the same at each size, so only the rows inside a group grow: 100,000 rows
// make 1,000 in each of the 100 inner groups.
constexpr int kOuter = 10;
constexpr int kInner = 10;

// The key must include the colon. atol skips the blanks after it and stops at the unit; a missing
// key gives 0.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// Travels through the pipe as raw bytes, so it must stay free of strings and pointers.
struct Result {
  double seconds;
  long long htmlBytes;
  long long peakBytes;
};

Result Run(const std::string& path, int rows) {
  std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak-memory count here
  // Taken after the fork, so memory inherited from the parent is subtracted from the peak.
  long baseKb = StatusKb("VmRSS:");
  auto start = std::chrono::steady_clock::now();
  std::string html;
  {
    koru::TJetSettings s = koru::GlobalJetSettings();
    s.MaxReportRows = 1000000;
    s.MaxReportSize = 1000;
    koru::THTML_Jet jet(s, path);
    jet.Init();
    jet.Add("Title", "Sales");
    // Rows should be a multiple of 100, since the division drops the rest: 10,050 would still give
    // 100 a group.
    const int perInner = rows / (kOuter * kInner);
    int n = 0;
    for (int o = 0; o < kOuter; ++o) {
      jet.Add("Station", "Station " + std::to_string(o + 1));
      double stationSum = 0;
      for (int i = 0; i < kInner; ++i) {
        jet.Add("Kind", "Kind " + std::to_string(i + 1));
        for (int r = 0; r < perInner; ++r, ++n) {
          double summa = 100.0 + (n % 997) * 1.25;
          stationSum += summa;
          jet.Add("Name", "Check " + std::to_string(n));
          jet.AddFloat("Summa", "%.2n", summa);
          jet.AddFloat("Liter", "%.3n", 10.0 + (n % 31) * 0.125);
          jet.AddInteger("Cnt", n % 7);
          jet.EndLine();
        }
        // Totals come after the last row of the inner group and before the group is ended.
        jet.MakeItog2("%.2n");
        jet.MakeItog();
        jet.EndIGroup();
      }
      // This total is summed here and handed over finished, before the outer group ends.
      jet.AddOutItogFloat("StationSum", "%.2n", stationSum);
      jet.EndOGroup();
    }
    jet.GetReady(html);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Freeing the engine above does not lower the high-water mark, so its memory still counts.
  long peakKb = StatusKb("VmHWM:");
  return {secs, static_cast<long long>(html.size()), (peakKb - baseKb) * 1024LL};
}

// Runs one size in a child process and reads its figures back.
Result RunInChild(const std::string& path, int rows) {
  int fd[2];
  if (::pipe(fd) != 0) std::exit(2);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fd[0]);
    Result r = Run(path, rows);
    if (::write(fd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::_Exit(3);
    // _Exit skips the exit handlers and stdio buffers copied from the parent.
    std::_Exit(0);
  }
  ::close(fd[1]);
  Result r{};
  // The parent has closed its write end, so a child that dies early gives a short read instead of
  // a wait without end. A failed fork ends here too.
  if (::read(fd[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::exit(2);
  ::close(fd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char dir[] = "/tmp/koru-jet-bench-XXXXXX";
  if (!::mkdtemp(dir)) return 2;
  std::string path = std::string(dir) + "/bench.html";
  std::ofstream(path, std::ios::binary) << kTemplate;
  RunInChild(path, 10000);  // warm-up
  Result small = RunInChild(path, 100000);
  Result large = RunInChild(path, 200000);
  std::filesystem::remove_all(dir);
  // Linear work gives about 2 and quadratic about 4. For example, 0.50 s and 1.10 s give 2.2,
  // which passes.
  double ratio = large.seconds / small.seconds;
  double memFactor = static_cast<double>(large.peakBytes) / static_cast<double>(large.htmlBytes);
  std::printf("100000 rows: %.3f s, HTML %lld bytes, peak +%lld bytes\n", small.seconds, small.htmlBytes, small.peakBytes);
  std::printf("200000 rows: %.3f s, HTML %lld bytes, peak +%lld bytes\n", large.seconds, large.htmlBytes, large.peakBytes);
  std::printf("time ratio 200k/100k: %.2f (bound 2.3)\n", ratio);
  std::printf("peak memory / HTML size at 200k: %.2f (bound 4.0)\n", memFactor);
  return (ratio <= 2.3 && memFactor <= 4.0) ? 0 : 1;
}
