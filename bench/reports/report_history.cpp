// report_history: times reports of libSheetmill.so on one install root as
// the report program asks them (the host stand-in, the office connection,
// the library loaded and initialised once), each with the engine time of
// its own statements beside (the datasets' statement clock), and the
// phases of the program's start. See history.sh, which runs it on two roots.
//   report_history <host-values.set> <requests.tsv> <out-folder> <repeats>
// requests.tsv: lines "name<TAB>number<TAB>JSON parameter array" whose texts
// hold these marks, filled from the station database's open shift: {S} a
// closed shift ten before the last, {S2} two after it, {B} its begin, {E1}
// its end, {E} the end of {S2} (days since 1899-12-30), {B0} the begin of
// shift 1, {SALE} the first sale of {S} (for a database of the same number
// of sales in every shift: {PER} sales a shift, given in the environment
// as KORU_HISTORY_SALES).
// Writes <out-folder>/<name>.txt and .html (the last run's answers) and
// prints to standard output tab-separated lines:
//   phase <name> <seconds>
//   report <name> <median seconds> <engine seconds of that run> <statements> <made 1|0> <first run seconds>
//   statement <report name> <seconds> <rows> <runs> <text on one line>
// (the statements of the median run, slowest first).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Library/OfcDBUtils.h"
#include "ReportsSRC/Sheetmill/library/Sheetmill.h"
#include "platform/db/EngineRoot.h"
#include "platform/db/StatementClock.h"
#include "platform/rtl/Cp1251.h"
#include "standins/host/HostStandIn.h"
#include "standins/host/OpenShift.h"

using namespace koru;

namespace {

using TClock = std::chrono::steady_clock;
double Since(TClock::time_point t) { return std::chrono::duration<double>(TClock::now() - t).count(); }

Variant ToVariant(const nlohmann::json& j) {
  if (j.is_array()) {
    std::vector<Variant> items;
    for (const auto& e : j) items.push_back(ToVariant(e));
    return VarArrayOf(std::move(items));
  }
  if (j.is_boolean()) return Variant(j.get<bool>());
  if (j.is_number_integer()) return Variant(static_cast<int>(j.get<long long>()));
  if (j.is_number()) return Variant(j.get<double>());
  if (j.is_string()) return Variant(Utf8ToCp1251(j.get<std::string>()));
  return Variant::Null();
}

std::string Replace(std::string s, const std::string& key, const std::string& value) {
  for (std::size_t p = s.find(key); p != std::string::npos; p = s.find(key, p + value.size()))
    s.replace(p, key.size(), value);
  return s;
}

std::string Num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.9f", v);
  return b;
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  std::string out;
  for (char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return Cp1251ToUtf8(out.substr(0, 400));
}

struct TRequest {
  std::string Name;
  int Number = 0;
  std::string Json;
};

}  // namespace

int main(int argc, char** argv) {
  TEngineShutdownAtExit engineShutdown;
  if (argc != 5) {
    std::cerr << "usage: report_history <host-values.set> <requests.tsv> <out-folder> <repeats>\n";
    return 2;
  }
  const std::string outDir = argv[3];
  const int repeats = std::max(1, std::atoi(argv[4]));
  const char* per = std::getenv("KORU_HISTORY_SALES");
  const int perShift = per ? std::atoi(per) : 0;
  try {
    auto t = TClock::now();
    std::unique_ptr<THostStandIn> host(THostStandIn::LoadAndInstall(argv[1]));
    std::cout << "phase\thost values\t" << Num(Since(t)) << "\n";
    t = TClock::now();
    if (!OpenShiftStateKept()) KeepOpenShiftState(*host);
    else ServeOpenShiftRows(*host);
    const TOpenShift open = ReadOpenShift(HostStationDatabase());
    std::cout << "phase\topen shift (station attach, read)\t" << Num(Since(t)) << "\n";
    t = TClock::now();
    BuildOfficeDBConnection(true);
    std::cout << "phase\toffice connection profile\t" << Num(Since(t)) << "\n";
    t = TClock::now();
    std::string self(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    void* lib = dlopen((self.substr(0, self.find_last_of('/') + 1) + "../lib/libSheetmill.so").c_str(),
                       RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw std::runtime_error(std::string("cannot load libSheetmill.so: ") + dlerror());
    auto init = reinterpret_cast<TInitReports>(dlsym(lib, "InitReports"));
    auto run = reinterpret_cast<TGetReportsInString2>(dlsym(lib, "GetReportsInString2"));
    if (!init || !run) throw std::runtime_error("libSheetmill.so lacks its entry points");
    std::cout << "phase\tlibrary load\t" << Num(Since(t)) << "\n";
    t = TClock::now();
    init(THostStandIn::SaveCurrentDataProc(), THostStandIn::GetValueProc(), THostStandIn::GetReportProc());
    std::cout << "phase\tlibrary init\t" << Num(Since(t)) << "\n";

    // The marks: shift ten before the last closed one, in the calendar of
    // two shifts a day that the open shift's begin ends.
    const int last = open.Number - 1, s = std::max(1, last - 10), s2 = std::min(last, s + 2);
    const double second = 1.0 / 86400;
    auto begin = [&](int sm) { return open.Begin - 0.5 * (open.Number - sm); };
    std::vector<TRequest> requests;
    std::ifstream in(argv[2]);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
      if (a == std::string::npos || b == std::string::npos) throw std::runtime_error("bad request line: " + line);
      std::string json = line.substr(b + 1);
      json = Replace(json, "{S2}", std::to_string(s2));
      json = Replace(json, "{S}", std::to_string(s));
      json = Replace(json, "{B0}", Num(begin(1)));
      json = Replace(json, "{B}", Num(begin(s)));
      json = Replace(json, "{E1}", Num(begin(s + 1) - second));
      json = Replace(json, "{E}", Num(begin(s2 + 1) - second));
      json = Replace(json, "{SALE}", std::to_string((s - 1) * perShift + 1));
      requests.push_back({line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)), json});
    }
    std::cout << "marks\tS=" << s << " S2=" << s2 << " B=" << Num(begin(s)) << "\n";

    for (const TRequest& r : requests) {
      const Variant params = ToVariant(nlohmann::json::parse(r.Json));
      struct TRun {
        double Seconds;
        std::vector<TStatementTime> Statements;
        double Engine;
      };
      std::vector<TRun> runs;
      std::string text, html;
      bool made = false;
      for (int i = 0; i < repeats; ++i) {
        TStatementClock clock;
        text.clear();
        html.clear();
        const auto t0 = TClock::now();
        made = run(static_cast<char>(r.Number), params, text, html);
        runs.push_back({Since(t0), clock.Statements(), clock.TotalSeconds()});
      }
      std::ofstream(outDir + "/" + r.Name + ".txt", std::ios::binary) << text;
      std::ofstream(outDir + "/" + r.Name + ".html", std::ios::binary) << html;
      const double first = runs.front().Seconds;
      std::vector<TRun> sorted(runs.begin() + (runs.size() > 1 ? 1 : 0), runs.end());
      std::sort(sorted.begin(), sorted.end(), [](const TRun& x, const TRun& y) { return x.Seconds < y.Seconds; });
      TRun& m = sorted[sorted.size() / 2];
      const bool error = text.rfind("Ошибка при формировании отчета"_cp, 0) == 0;
      std::cout << "report\t" << r.Name << "\t" << Num(m.Seconds) << "\t" << Num(m.Engine) << "\t"
                << m.Statements.size() << "\t" << (made && !error ? 1 : 0) << "\t" << Num(first) << "\n";
      std::sort(m.Statements.begin(), m.Statements.end(),
                [](const TStatementTime& x, const TStatementTime& y) { return x.Seconds > y.Seconds; });
      for (const TStatementTime& st : m.Statements)
        std::cout << "statement\t" << r.Name << "\t" << Num(st.Seconds) << "\t" << st.Rows << "\t" << st.Runs << "\t"
                  << OneLine(st.Sql) << "\n";
      std::cout.flush();
    }
    dlclose(lib);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "report_history: " << Cp1251ToUtf8(e.what()) << "\n";
  }
  return 2;
}
