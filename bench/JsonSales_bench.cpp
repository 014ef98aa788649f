// The fuel sales request of the JSON service against the bare fetch of the
// same rows through the dataset layer: one station of 10,000, 100,000 and
// 200,000 sales (server mode), and an office of 1, 10 and 30 stations of
// 2,000 sales each. Every measurement runs in a fresh child process, which
// reports its time to the last byte of the answer and its peak memory
// (maximum resident set) before and after.
//   JsonSales_bench [work folder]
// The databases are built once under the work folder and kept.
#define KORU_NO_TPARAM_ALIAS
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "jsongate/Api.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiRequests.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/win/RootPath.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

std::size_t Gzip(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  std::size_t n = z.total_out;
  deflateEnd(&z);
  return n;
}

// The reader's query without the per-row lookups, every value read.
void Bare(const std::string& file) {
  long before = PeakKb();
  auto t = std::chrono::steady_clock::now();
  TIBDatabase db;
  db.DatabaseName = file;
  db.Params.SetValue("user_name", "SYSDBA");
  db.Params.SetValue("lc_ctype", "WIN1251");
  db.Open();
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  TIBDataSet q;
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
  q.SetSQL("SELECT lt.Data, lt.Pokupatel, lt.VidOpl, lt.GSMName, lt.Liter, lt.GsmPrice, lt.INDEXSALE, lt.TRKNUM, "
           "lt.BasePrice, lt.Summa, lt.BasePrice * lt.Liter AS BaseSumma, lt.plotn, lt.massa, lt.SILONUM, "
           "lt.SUBVIDOPL FROM LOGTRAN lt WHERE (lt.Liter > 0 OR lt.Summa > 0) ORDER BY lt.DATA");
  q.Open();
  std::size_t bytes = 0;
  int rows = 0;
  for (; !q.Eof(); q.Next(), ++rows)
    for (int i = 0; i < q.FieldCount(); ++i) bytes += q.Fields(i).AsString().size();
  std::printf("%.3f %ld %ld %zu %d\n", Seconds(t), before, PeakKb(), bytes, rows);
}

void Api(const std::string& root, int mode, bool gzip) {
  SetKoruRoot(root);
  UseFirebirdWalk();
  RegisterRequestReaders();
  TRequestContext ctx;
  ctx.AppMode = mode;
  ctx.DetailedLog = false;
  ctx.ReadStationName = [] { return std::string("Bench"); };
  TParamList params = {{"JType", "101"}, {"BDateTime", "2020-01-01"}, {"EDateTime", "2030-01-01"}};
  long before = PeakKb();
  auto t = std::chrono::steady_clock::now();
  std::string answer;
  int count = 0;
  {
    TAPI api(ctx, 101, params, 1000000, "", false);
    api.Process(answer);
    count = api.DataCount();
  }
  std::size_t bytes = gzip ? Gzip(answer) : answer.size();
  std::printf("%.3f %ld %ld %zu %d\n", Seconds(t), before, PeakKb(), bytes, count);
}

void Build(const std::string& path, int rows, std::uint32_t seed) {
  if (fs::exists(path)) return;
  fs::create_directories(fs::path(path).parent_path());
  fixture::TFixtureOptions o;
  o.Seed = seed;
  o.LogTranRows = rows;
  o.Shifts = std::max(1, rows / 500);
  fixture::CreateFixtureDb(path + ".tmp", o);
  fs::rename(path + ".tmp", path);
}

std::string Child(const std::string& self, const std::string& args) {
  std::string out;
  FILE* p = popen((self + " " + args).c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void Report(const char* what, const std::string& line) {
  double s = 0;
  long before = 0, peak = 0;
  unsigned long long bytes = 0;
  int rows = 0;
  if (std::sscanf(line.c_str(), "%lf %ld %ld %llu %d", &s, &before, &peak, &bytes, &rows) != 5) {
    std::printf("%-28s failed: %s\n", what, line.c_str());
    return;
  }
  std::printf("%-28s %8d rows %8.3f s  peak %7.1f MB (+%6.1f MB)  %10.1f KB out\n", what, rows, s, peak / 1024.0,
              (peak - before) / 1024.0, bytes / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 3 && std::string(argv[1]) == "--bare") {
    Bare(argv[2]);
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "--api") {
    Api(argv[2], std::atoi(argv[3]), argc > 4);
    return 0;
  }
  const std::string work = argc > 1 ? argv[1] : (fs::temp_directory_path() / "koru-bench-jsonsales").string();
  const std::string self = fs::canonical("/proc/self/exe").string();
  for (int n : {10000, 100000, 200000}) {
    std::string root = work + "/server" + std::to_string(n);
    Build(root + "/DB/VELKMOVRA.FDB", n, 1);
    std::printf("-- one station, %d sales\n", n);
    Report("bare fetch", Child(self, "--bare " + root + "/DB/VELKMOVRA.FDB"));
    Report("JType 101", Child(self, "--api " + root + " 1"));
    Report("JType 101 + gzip", Child(self, "--api " + root + " 1 gzip"));
  }
  for (int stations : {1, 10, 30}) {
    std::string root = work + "/office" + std::to_string(stations);
    std::vector<std::string> paths;
    for (int i = 1; i <= stations; ++i) {
      Build(root + "/DB/ST" + std::to_string(i) + "/VELKMOVRA.FDB", 2000, static_cast<std::uint32_t>(i));
      paths.push_back("C:\\KORU\\DB\\ST" + std::to_string(i) + "\\");
    }
    if (!fs::exists(root + "/OFFICEDB/OFFICE.FDB")) {
      fs::create_directories(root + "/OFFICEDB");
      fixture::TFixtureOptions o;
      o.Kind = fixture::TFixtureKind::Office;
      o.StationPaths = paths;
      fixture::CreateFixtureDb(root + "/OFFICEDB/OFFICE.FDB", o);
    }
    std::printf("-- office, %d stations of 2,000 sales\n", stations);
    Report("JType 101", Child(self, "--api " + root + " 5"));
    Report("JType 101 + gzip", Child(self, "--api " + root + " 5 gzip"));
  }
  return 0;
}
