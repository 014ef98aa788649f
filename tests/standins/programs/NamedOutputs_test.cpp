// Outputs named on the command line of root's programs (finrep-table's
// table, koru-mkdb's database, station-server's port file) beside a real
// other account (useradd): a name that is that account's link (dangling, or
// to root's own 0600 file), a folder of that account's, a folder reached
// through that account's folder or link. Each run is refused by name and
// makes nothing; the files the links name keep their bytes, owner and mode.
// Then that account swaps its output folder with its link to a root-only
// folder (RENAME_EXCHANGE) in a loop for ten seconds while root's
// finrep-table writes into a folder below it, run after run: no run writes
// into the root-only folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "support/OtherAccount.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;

namespace {

class NamedOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!account.Made()) GTEST_SKIP() << "needs root (useradd, root's programs beside another account)";
    ::chmod(base.path().c_str(), 0755);
    MakeDirs(base / "victim");
    ::chmod((base / "victim").c_str(), 0700);
    WriteFile(base / "victim/secret", "root's own\n");
    ::chmod((base / "victim/secret").c_str(), 0600);
    victims = TreeOf(base / "victim");
    MakeDirs(base / "logs");
  }
  // Runs a program to its end, bounded (it must not hang): its status.
  int Run(std::vector<std::string> args, const std::string& tag) {
    args[0] = BinaryDir() + "/bin/" + args[0];
    const pid_t pid = StartProgram({args, base / ("logs/" + tag), base / ("logs/" + tag), {"KORU_ROOT="}});
    if (pid <= 0) return -2;
    return WaitProgramBounded(pid, 60000);
  }
  std::string Said(const std::string& tag) { return ReadFile(base / ("logs/" + tag)); }
  // station-server started on a sandbox of root's with its port file at
  // portFile: its status once it ended (it is ended at once when it serves).
  int Server(const std::string& portFile, const std::string& tag) {
    const std::string sb = base / ("sb-" + tag);
    MakeDirs(sb + "/INI");
    WriteFile(sb + "/INI/StationLink.set", "[Link]\r\nKey=named-outputs-test-key-0123456789\r\n");
    ::chmod((sb + "/INI/StationLink.set").c_str(), 0600);
    const pid_t pid = StartProgram({{BinaryDir() + "/bin/station-server", "--root", sb, "--port", "0", "--port-file",
                                     portFile},
                                    base / ("logs/" + tag),
                                    base / ("logs/" + tag),
                                    {}});
    if (pid <= 0) return -2;
    // It ends by itself (refused) or prints that it listens.
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      if (Said(tag).find("listening") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    return WaitProgramBounded(pid, 20000) == 0 ? 0 : -1;
  }

  TOtherAccount account;
  TempDir base;
  std::map<std::string, std::string> victims;
};

const char* const kHostValues = "/standins/host/HostValues.set";

}  // namespace

TEST_F(NamedOutputs, EachProgramRefusesWhatTheAccountCanRedirect) {
  const std::string hostValues = SourceDir() + kHostValues;
  // Places the account prepares; each gives the output's name.
  struct TPlace {
    const char* Name;
    std::function<std::string(const std::string& file)> Make;
    const char* Says;
  };
  int k = 0;
  auto fresh = [&] { return base / ("p" + std::to_string(++k)); };
  const TPlace places[] = {
      {"the account's dangling link at the name",
       [&](const std::string& file) {
         const std::string d = fresh();
         MakeDirs(d);
         EXPECT_EQ(::symlink((base / "victim/new").c_str(), (d + "/" + file).c_str()), 0);
         account.Give(d + "/" + file);
         return d + "/" + file;
       },
       "link"},
      {"the account's link at the name to root's 0600 file",
       [&](const std::string& file) {
         const std::string d = fresh();
         MakeDirs(d);
         EXPECT_EQ(::symlink((base / "victim/secret").c_str(), (d + "/" + file).c_str()), 0);
         account.Give(d + "/" + file);
         return d + "/" + file;
       },
       "link"},
      {"a folder of the account's",
       [&](const std::string& file) {
         const std::string d = fresh();
         MakeDirs(d);
         account.Give(d);
         EXPECT_EQ(::symlink((base / "victim/new").c_str(), (d + "/" + file).c_str()), 0);
         account.Give(d + "/" + file);
         return d + "/" + file;
       },
       "belongs to another account"},
      {"root's folder inside the account's",
       [&](const std::string& file) {
         const std::string d = fresh();
         MakeDirs(d + "/inner");
         account.Give(d);
         return d + "/inner/" + file;
       },
       "belongs to another account"},
      {"the account's link to root's private folder",
       [&](const std::string& file) {
         const std::string d = fresh();
         MakeDirs(d);
         EXPECT_EQ(::symlink((base / "victim").c_str(), (d + "/out").c_str()), 0);
         account.Give(d + "/out");
         return d + "/out/" + file;
       },
       "belongs to another account"},
      {"a folder open to every account",
       [&](const std::string& file) {
         const std::string d = fresh();
         MakeDirs(d);
         ::chmod(d.c_str(), 0777);
         return d + "/" + file;
       },
       "may be written by other accounts"},
  };
  struct TProgram {
    const char* Name;
    const char* File;
    std::function<int(const std::string& out, const std::string& tag)> Run;
  } programs[] = {
      {"finrep-table", "table.html",
       [&](const std::string& out, const std::string& tag) { return Run({"finrep-table", hostValues, out}, tag); }},
      {"koru-mkdb", "made.FDB",
       [&](const std::string& out, const std::string& tag) {
         return Run({"koru-mkdb", "trade", out, "--no-forced-writes"}, tag);
       }},
      {"station-server --port-file", "port",
       [&](const std::string& out, const std::string& tag) { return Server(out, tag); }},
  };
  int run = 0;
  for (const TProgram& p : programs) {
    for (const TPlace& place : places) {
      SCOPED_TRACE(std::string(p.Name) + ": " + place.Name);
      const std::string out = place.Make(p.File);
      const std::string folder = out.substr(0, out.find_last_of('/'));
      const std::string top = folder.substr(0, folder.find('/', base.path().size() + 1));
      const auto before = TreeOf(top);
      const std::string tag = "run" + std::to_string(++run);
      EXPECT_EQ(p.Run(out, tag), 1) << Said(tag);
      EXPECT_NE(Said(tag).find(place.Says), std::string::npos) << Said(tag);
      EXPECT_EQ(TreeOf(top), before) << "something was made";
      EXPECT_EQ(TreeOf(base / "victim"), victims);
    }
    // And into a plain folder of root's it writes.
    SCOPED_TRACE(std::string(p.Name) + ": a folder of root's");
    const std::string d = fresh();
    MakeDirs(d);
    const std::string tag = "run" + std::to_string(++run);
    EXPECT_EQ(p.Run(d + "/" + p.File, tag), 0) << Said(tag);
    EXPECT_TRUE(fs::is_regular_file(d + "/" + p.File));
    EXPECT_EQ(fs::directory_iterator(d) == fs::directory_iterator(), false);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(d)) ++entries;
    EXPECT_EQ(entries, 1u) << "a part file was left";
  }
}

// The account's folder out (its own, 0755) holds root's folder out/data,
// where root's finrep-table writes; the account swaps out with its link to
// root's private folder (which holds a folder data of root's too) in a loop
// for ten seconds, while root runs finrep-table into out/data again and
// again. Every run is refused (out is the account's) or writes where it was
// told; nothing ever appears in the private folder.
TEST_F(NamedOutputs, SwappingTheOutputFolderForALinkNeverWins) {
  const std::string hostValues = SourceDir() + kHostValues;
  MakeDirs(base / "victim/data");
  ::chmod((base / "victim/data").c_str(), 0755);
  victims = TreeOf(base / "victim");
  MakeDirs(base / "acct/out/data");
  account.Give(base / "acct");
  account.Give(base / "acct/out");
  const std::string out = base / "acct/out", lnk = base / "acct/lnk";
  ASSERT_EQ(::symlink((base / "victim").c_str(), lnk.c_str()), 0);
  account.Give(lnk);
  ASSERT_GT(account.Run([out, lnk] { ExchangeForever(out, lnk); }), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int runs = 0, written = 0, hung = 0;
  while (std::chrono::steady_clock::now() < end) {
    const int rc = Run({"finrep-table", hostValues, out + "/data/table.html"}, "race");
    ++runs;
    if (rc == 0) ++written;
    if (rc < 0) ++hung;
  }
  account.StopAll();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(written, 0) << "a run wrote below the account's folder";
  EXPECT_EQ(TreeOf(base / "victim"), victims) << "a run wrote into root's private folder";
  std::printf("%d runs of finrep-table during the swap, %d wrote, 0 into the private folder\n", runs, written);
}
