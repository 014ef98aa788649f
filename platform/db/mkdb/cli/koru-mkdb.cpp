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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/db/EngineRoot.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/ProgramArgs.h"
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

}  // namespace

int main(int argc, char** argv) {
  // The engine stops when main ends, while its character set module is still loaded.
  koru::TEngineShutdownAtExit engineShutdown;
  using namespace koru::fixture;
  if (koru::HelpAsked(argc, argv)) {
    std::fputs(kUsage, stdout);
    std::fputs(kOptions, stdout);
    return 0;
  }
  TFixtureOptions o;
  std::string path;
  try {
    koru::TProgramArgs args(argc, argv);
    if (!args.More()) throw koru::EBadCall("no database kind (station, office or trade) and PATH given");
    const std::string kind = args.Next();
    if (kind == "station") o.Kind = TFixtureKind::Station;
    else if (kind == "office") o.Kind = TFixtureKind::Office;
    else if (kind == "trade") o.Kind = TFixtureKind::Trade;
    else throw koru::EBadCall("unknown database kind: " + kind + " (station, office or trade)");
    if (!args.More()) throw koru::EBadCall("no PATH given");
    path = args.Next();
    while (args.More()) {
      const std::string a = args.Next();
      if (a == "--bare") o.OptionalColumns = false;
      else if (a == "--force") o.Overwrite = true;
      else if (a == "--no-forced-writes") o.ForcedWrites = false;
      else if (a == "--days") {
        o.Shifts = static_cast<int>(2 * args.NumberOf(a, 1, 3650));
        o.Until = koru::Now();
      } else if (a == "--seed") o.Seed = static_cast<std::uint32_t>(args.NumberOf(a, 0, 4294967295L));
      else if (a == "--shifts") o.Shifts = static_cast<int>(args.NumberOf(a, 0, INT_MAX));
      else if (a == "--logtran") o.LogTranRows = static_cast<int>(args.NumberOf(a, 0, INT_MAX));
      else if (a == "--station") o.StationPaths.push_back(args.ValueOf(a));
      else if (a == "--user") o.User = args.ValueOf(a);
      else throw koru::EBadCall(koru::UnknownArgument(a));
    }
  } catch (const koru::EBadCall& e) {
    return koru::RefuseCall("koru-mkdb", e.what(), kUsage, "explains every option");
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
  if (path.find(':') != std::string::npos) {
    try {
      CreateFixtureDb(path, o);
    } catch (const koru::Exception& e) {
      std::fprintf(stderr, "koru-mkdb: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  // The engine makes a database by its name: it is made under a private
  // name in the judged, held folder (reached only through root's or this
  // account's folders and links) and renamed within it, never through a
  // link or another account's folder at the name given.
  std::string why;
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const int dirFd = koru::OpenOutputFolder(folder, why);
  if (dirFd < 0 || name.empty() || name == "." || name == "..") {
    std::fprintf(stderr, "koru-mkdb: cannot write %s: %s; nothing was written\n", path.c_str(),
                 dirFd < 0 ? why.c_str() : "no file name");
    return 1;
  }
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const char* what = S_ISLNK(st.st_mode) ? "it is a link" : !S_ISREG(st.st_mode) ? "it is not a regular file"
                       : st.st_nlink > 1 ? "the file has other hard links" : nullptr;
    if (!what && !o.Overwrite) what = "the database already exists (--force replaces it)";
    if (what) {
      std::fprintf(stderr, "koru-mkdb: cannot write %s: %s; nothing was written\n", path.c_str(), what);
      ::close(dirFd);
      return 1;
    }
  }
  char real[PATH_MAX];
  std::string made = std::string(::realpath(folder.c_str(), real) ? real : folder.c_str()) + "/." + name + ".mkdb" +
                     std::to_string(::getpid());
  o.Overwrite = false;
  int rc = 0;
  try {
    ::unlinkat(dirFd, made.substr(made.find_last_of('/') + 1).c_str(), 0);  // a run of ours killed before
    CreateFixtureDb(made, o);
    const std::string madeName = made.substr(made.find_last_of('/') + 1);
    if (::renameat(dirFd, madeName.c_str(), dirFd, name.c_str()) != 0) {
      std::fprintf(stderr, "koru-mkdb: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      rc = 1;
    }
  } catch (const koru::Exception& e) {
    std::fprintf(stderr, "koru-mkdb: %s\n", e.what());
    rc = 1;
  }
  if (rc) ::unlinkat(dirFd, made.substr(made.find_last_of('/') + 1).c_str(), 0);
  ::close(dirFd);
  return rc;
}
