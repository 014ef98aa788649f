// The fuel sales request of the JSON service against the bare fetch of the
// same rows through the dataset layer: one station of 10,000, 100,000 and
// 200,000 sales (server mode), and an office of 1, 10 and 30 stations of
// 2,000 sales each (office mode).
//
// Every measurement runs in a fresh child process:
//   bare   the reader's own query (same columns, join, subquery, period and
//          order) read once through the dataset layer, every field as text;
//   api    the request object alone, its answer streamed into a sink that
//          only counts (with gzip: through the endpoint's compressing body);
//   http   the real endpoint (server object, users, core, readers) on a
//          loopback port, fetched by curl to /dev/null: time to the last
//          byte as curl measures it, and the time to the first byte.
// The peak memory is the child's maximum resident set (for http: the
// service's own process; curl runs apart), before and after the request.
// Each case runs three times; the figures are those of the median time.
//   JsonSales_bench [work folder] [--only server|office]
// The databases are built once under the work folder and kept.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchQuery.h"
#include "jsongate/Api.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/JsonGateCore.h"
#include "jsongate/http/AnswerBody.h"
#include "jsongate/http/ApiBackend.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/win/RootPath.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

const char* const kBegin = "2020-01-01T00:00:00";
const char* const kEnd = "2030-01-01T00:00:00";

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// The fuel sales reader's query for every field and the whole period.
std::string ReaderSql() {
  return "SELECT FIRST 1000000\r\n"
         "lt.Data, lt.Pokupatel, lt.VidOpl, lt.GSMName, lt.KodGSM, lt.Liter, lt.GsmPrice, lt.INDEXSALE, "
         "lt.TRKNUM, lt.BasePrice\r\n"
         ", lt.Summa, lt.BasePrice * lt.Liter AS BaseSumma, lt.plotn, lt.massa, lt.INN\r\n"
         ", vddrv.Name AS Driver, lt.IDCar, lt.IDDrv, lt.PListNum, lt.SILONUM, lt.TRKDENSITY AS TRKDENS\r\n"
         ", (SELECT FIRST 1 b.CLIENT FROM BCHECK b WHERE b.INDEXSALE IS NOT NULL AND "
         "b.INDEXSALE = lt.INDEXSALE  ORDER BY b.DATA DESC) AS CLIENT\r\n"
         ", IIF((lt.VIDOPL - lt.VIDOPL / 100 * 100 = 4) AND (CHAR_LENGTH(lt.IDCNT) > 0), IDCNT, NULL) AS CNT\r\n"
         ", lt.Id2Cnt, lt.IDCnt as TruckerName, lt.Inn as TruckerInn, lt.SUBVIDOPL\r\n"
         "FROM LOGTRAN lt\r\n"
         "LEFT JOIN VDDRIVER vddrv ON vddrv.ID = lt.IDDRV\r\n"
         "WHERE (lt.Liter > 0 OR lt.Summa > 0) \r\n"
         "AND lt.DATA BETWEEN '2020-01-01 00:00:00' AND '2030-01-01 00:00:00'\r\nORDER BY lt.DATA";
}

// Child: the bare fetch of every station database given.
void Bare(const std::vector<std::string>& files) {
  long before = PeakKb();
  auto t = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  int rows = 0;
  for (const auto& file : files) {
    bench::TBenchQuery bq(file, ReaderSql(), true);
    TIBDataSet& q = bq.q;
    for (; !q.Eof(); q.Next(), ++rows)
      for (int i = 0; i < q.FieldCount(); ++i) bytes += q.Fields(i).AsString().size();
    q.Close();
    bq.tr.Commit();
    bq.db.Close();
  }
  std::printf("%.3f %.3f %ld %ld %zu %d\n", Seconds(t), 0.0, before, PeakKb(), bytes, rows);
}

class TCountingSink final : public TJsonSink {
 public:
  void Write(std::string_view b) override { size += b.size(); }
  void Discard() override { size = 0; }
  std::uint64_t size = 0;
};

// Child: the request object alone.
void Api(const std::string& root, int mode, bool gzip) {
  SetKoruRoot(root);
  TRequestContext ctx;
  UseRequestReaders(ctx);
  UseFirebirdWalk(ctx);
  ctx.AppMode = mode;
  ctx.DetailedLog = false;
  ctx.ReadStationName = [] { return std::string("Bench"); };
  TParamList params = {{"JType", "101"}, {"BDateTime", kBegin}, {"EDateTime", kEnd}};
  long before = PeakKb();
  auto t = std::chrono::steady_clock::now();
  int count = 0;
  std::uint64_t bytes = 0;
  {
    TAPI api(ctx, 101, params, kMaxRecordsCap, "", false);
    if (gzip) {
      http::TAnswerBody body(http::TBodyEncoding::Gzip);
      api.Process(body);
      body.Finish();
      bytes = body.Size();
    } else {
      TCountingSink sink;
      api.Process(sink);
      bytes = sink.size;
    }
    count = api.DataCount();
  }
  std::printf("%.3f %.3f %ld %ld %llu %d\n", Seconds(t), 0.0, before, PeakKb(),
              static_cast<unsigned long long>(bytes), count);
}

// Child: the endpoint on a loopback port, fetched by curl.
void Http(const std::string& root, int mode, bool gzip) {
  SetKoruRoot(root);
  TJsonGateSettings js;
  js.Mode = mode;
  js.DetailedLog = false;
  js.MaxRecords = kMaxRecordsCap;
  TUsers users;
  TUser u;
  u.Login = "bench";
  u.Enabled = true;
  u.SetPassword("bench");
  users.Items().push_back(u);
  int rows = -1;
  auto log = [&rows](const std::string& line) {
    auto p = line.find("GetJsonAPI: DataCount: ");
    if (p == std::string::npos) return;
    std::string digits;
    for (char c : line.substr(p + 23))
      if (c >= '0' && c <= '9') digits += c;
    rows = std::atoi(digits.c_str());
  };
  auto core = std::make_shared<const TJsonGateCore>(js, std::move(users), "", log,
                                                    [](TRequestContext& ctx) { UseFirebirdWalk(ctx); });
  TServerSettings s = ServerSettingsOf(js);
  s.port = 0;
  s.transport.bindAddress = "127.0.0.1";
  TServerClass server(s, std::make_unique<TCoreApiBackend>(core), log);
  server.StartServer();
  std::string cmd = "curl -s -o /dev/null -u bench:bench -w '%{time_starttransfer} %{time_total} %{size_download} "
                    "%{http_code}' ";
  if (gzip) cmd += "-H 'Accept-Encoding: gzip' ";
  cmd += "'http://127.0.0.1:" + std::to_string(server.Port()) + "/GetJson?JType=101&BDateTime=" + kBegin +
         "&EDateTime=" + kEnd + "'";
  long before = PeakKb();
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  double first = 0, total = 0;
  unsigned long long bytes = 0;
  int status = 0;
  std::sscanf(out.c_str(), "%lf %lf %llu %d", &first, &total, &bytes, &status);
  server.StopServer();
  if (status != 200) rows = -status;
  std::printf("%.3f %.3f %ld %ld %llu %d\n", total, first, before, PeakKb(), bytes, rows);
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

struct Figures {
  double seconds = 0, first = 0;
  long before = 0, peak = 0;
  unsigned long long bytes = 0;
  int rows = 0;
  bool ok = false;
};

Figures Child(const std::string& self, const std::string& args) {
  std::vector<Figures> runs;
  for (int i = 0; i < 3; ++i) {
    std::string out;
    if (FILE* p = popen((self + " " + args).c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    Figures f;
    f.ok = std::sscanf(out.c_str(), "%lf %lf %ld %ld %llu %d", &f.seconds, &f.first, &f.before, &f.peak, &f.bytes,
                       &f.rows) == 6;
    if (!f.ok) {
      std::printf("  %s failed: %s\n", args.c_str(), out.c_str());
      return f;
    }
    runs.push_back(f);
  }
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  return runs[1];
}

void Report(const char* what, const Figures& f, double bare) {
  if (!f.ok) return;
  std::printf("%-22s %7d rows %7.3f s", what, f.rows, f.seconds);
  if (bare > 0) std::printf(" (%4.2fx)", f.seconds / bare);
  else std::printf("        ");
  if (f.first > 0) std::printf("  first byte %6.3f s", f.first);
  else std::printf("                     ");
  std::printf("  peak %6.1f MB (+%6.1f MB)  %9.1f KB out\n", f.peak / 1024.0, (f.peak - f.before) / 1024.0,
              f.bytes / 1024.0);
}

void Measure(const std::string& self, const std::string& root, int mode, const std::string& bareFiles) {
  Figures bare = Child(self, "--bare" + bareFiles);
  Report("bare fetch", bare, 0);
  const std::string m = " " + root + " " + std::to_string(mode);
  Report("request object", Child(self, "--api" + m), bare.seconds);
  Report("request object + gzip", Child(self, "--api" + m + " gzip"), bare.seconds);
  Report("HTTP", Child(self, "--http" + m), bare.seconds);
  Report("HTTP + gzip", Child(self, "--http" + m + " gzip"), bare.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 3 && std::string(argv[1]) == "--bare") {
    Bare(std::vector<std::string>(argv + 2, argv + argc));
    return 0;
  }
  if (argc >= 4 && (std::string(argv[1]) == "--api" || std::string(argv[1]) == "--http")) {
    (std::string(argv[1]) == "--api" ? Api : Http)(argv[2], std::atoi(argv[3]), argc > 4);
    return 0;
  }
  std::string work = (fs::temp_directory_path() / "koru-bench-jsonsales").string();
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--only" && i + 1 < argc) only = argv[++i];
    else work = a;
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (only.empty() || only == "server") {
    for (int n : {10000, 100000, 200000}) {
      std::string root = work + "/server" + std::to_string(n);
      Build(root + "/DB/VELKMOVRA.FDB", n, 1);
      std::printf("-- one station, %d sales\n", n);
      Measure(self, root, kModeServer, " " + root + "/DB/VELKMOVRA.FDB");
    }
  }
  if (only.empty() || only == "office") {
    for (int stations : {1, 10, 30}) {
      std::string root = work + "/office" + std::to_string(stations);
      std::vector<std::string> paths;
      std::string files;
      for (int i = 1; i <= stations; ++i) {
        std::string native = root + "/DB/ST" + std::to_string(i) + "/VELKMOVRA.FDB";
        Build(native, 2000, static_cast<std::uint32_t>(i));
        paths.push_back("C:\\KORU\\DB\\ST" + std::to_string(i) + "\\");
        files += " " + native;
      }
      if (!fs::exists(root + "/OFFICEDB/OFFICE.FDB")) {
        fs::create_directories(root + "/OFFICEDB");
        fixture::TFixtureOptions o;
        o.Kind = fixture::TFixtureKind::Office;
        o.StationPaths = paths;
        fixture::CreateFixtureDb(root + "/OFFICEDB/OFFICE.FDB", o);
      }
      std::printf("-- office, %d stations of 2,000 sales\n", stations);
      Measure(self, root, kModeOffice, files);
    }
  }
  return 0;
}
