// koru-mkdb: creates a seeded fixture database from the scripts of
// tests/fixtures/db (for tests, benchmarks and the demo).
//   koru-mkdb station|office|trade PATH [--seed N] [--shifts N] [--logtran N]
//             [--bare] [--station DBPATH]... [--days N] [--force] [--no-forced-writes]
// --days N dates the data: 2N closed shifts of the N days up to now and the
// open shift's sales so far, with the coupons, waybills, transfers, refunds
// and cash operations the report menus show, as the demo wants it; without
// it the fixtures' fixed calendar from 2024-05-01 is used. For an office,
// --shifts (or --days) names the stations' closed shifts, the last of which
// the office took in.
// --no-forced-writes makes a database the engine writes without waiting for
// the disk: much faster to build, for a database that may be lost with the
// machine.
// A server path ("host/port:path") needs --user and the password in the
// environment variable KORU_MKDB_PASSWORD (never on the command line).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/db/EngineRoot.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/RootPath.h"

namespace {
const char* const kUsage =
    "usage: koru-mkdb station|office|trade PATH [--seed N] [--shifts N] [--logtran N]\n"
    "                 [--bare] [--station DBPATH]... [--days N] [--user NAME] [--force]\n"
    "                 [--no-forced-writes]\n";

const char* const kOptions =
    "Creates a seeded database of the station, office or trade-department schema at PATH\n"
    "(a file opened embedded, or host/port:path through a Firebird server).\n"
    "  --seed N          the seed of the generated data (same seed, same data)\n"
    "  --shifts N        closed shifts of the station\n"
    "  --logtran N       fuel sales (LOGTRAN rows) of the station\n"
    "  --bare            the older layout, without the optional tables and columns\n"
    "  --station DBPATH  office: a station folder (C:\\KORU\\DB\\ST1\\) the office lists;\n"
    "                    repeated for more stations\n"
    "  --days N          date the data: 2N shifts of the N days up to now and the open\n"
    "                    shift's sales so far (1..3650); without it a fixed calendar\n"
    "                    from 2024-05-01\n"
    "  --user NAME       the login of a server path; the password in KORU_MKDB_PASSWORD\n"
    "  --force           replace an existing database\n"
    "  --no-forced-writes  faster to build, for a database that may be lost\n"
    "  --help            this text\n";

// A mistake: the usage on the error output, status 2.
int Usage() {
  std::fputs(kUsage, stderr);
  std::fputs("koru-mkdb --help explains every option\n", stderr);
  return 2;
}
bool ParseInt(const char* s, long& out) {
  char* end = nullptr;
  out = std::strtol(s, &end, 10);
  return *s && !*end;
}
}  // namespace

int main(int argc, char** argv) {
  // The engine stops when main ends, while its character set module is still loaded.
  koru::TEngineShutdownAtExit engineShutdown;
  using namespace koru::fixture;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kOptions, stdout);
      return 0;
    }
  if (argc < 3) return Usage();
  TFixtureOptions o;
  std::string kind = argv[1];
  if (kind == "station") o.Kind = TFixtureKind::Station;
  else if (kind == "office") o.Kind = TFixtureKind::Office;
  else if (kind == "trade") o.Kind = TFixtureKind::Trade;
  else return Usage();
  std::string path = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    long v = 0;
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--bare") o.OptionalColumns = false;
    else if (a == "--force") o.Overwrite = true;
    else if (a == "--no-forced-writes") o.ForcedWrites = false;
    else if (a == "--days") {
      const char* s = next();
      if (!s || !ParseInt(s, v) || v < 1 || v > 3650) return Usage();
      o.Shifts = static_cast<int>(2 * v);
      o.Until = koru::Now();
    } else if (a == "--seed" || a == "--shifts" || a == "--logtran") {
      const char* s = next();
      if (!s || !ParseInt(s, v) || v < 0) return Usage();
      if (a == "--seed") o.Seed = static_cast<std::uint32_t>(v);
      else if (a == "--shifts") o.Shifts = static_cast<int>(v);
      else o.LogTranRows = static_cast<int>(v);
    } else if (a == "--station") {
      const char* s = next();
      if (!s) return Usage();
      o.StationPaths.push_back(s);
    } else if (a == "--user") {
      const char* s = next();
      if (!s) return Usage();
      o.User = s;
    } else {
      return Usage();
    }
  }
  if (const char* pw = std::getenv("KORU_MKDB_PASSWORD")) o.Password = pw;
  // A database file written into an install root goes only into a root of
  // this account that no other account may write, checked before anything
  // is made or replaced there.
  if (path.find(':') == std::string::npos && koru::ResolvesInside(path, koru::KoruRoot())) {
    std::string why = koru::RootOwnershipProblem(::geteuid());
    if (why.empty()) why = koru::RootFileFolderProblem(path, ::geteuid());
    if (!why.empty()) {
      std::fprintf(stderr, "koru-mkdb: %s; nothing was written\n", koru::Cp1251ToUtf8(why).c_str());
      return 1;
    }
  }
  try {
    CreateFixtureDb(path, o);
  } catch (const koru::Exception& e) {
    std::fprintf(stderr, "koru-mkdb: %s\n", e.what());
    return 1;
  }
  return 0;
}
