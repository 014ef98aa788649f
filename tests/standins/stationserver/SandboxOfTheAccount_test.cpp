// The station-server program on sandboxes another account (a real one, made
// with useradd) owns in part or can change. A sandbox, its settings folder or
// its key file of that account's, a sandbox inside that account's folder or
// reached through that account's link: the start is refused by name and
// makes nothing. While the calls run, that account swaps a sandbox folder
// for a link to a root-only folder in a loop (RENAME_EXCHANGE) for ten
// seconds: no call writes or reads through the link, the root-only 0600
// file keeps its bytes, owner and mode, and nothing is made beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "Library/VariantStream.h"
#include "platform/link/StationLink.h"
#include "support/OtherAccount.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class SandboxOfTheAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!account.Made()) GTEST_SKIP() << "needs root (useradd, root's station server beside another account)";
    ::chmod(base.path().c_str(), 0755);
    // Root's own files, in a folder of root's alone.
    MakeDirs(base / "victim");
    ::chmod((base / "victim").c_str(), 0700);
    WriteFile(base / "victim/f.txt", "root's own bytes\n");
    ::chmod((base / "victim/f.txt").c_str(), 0600);
    WriteFile(base / "victim/StationLink.set", "[Link]\r\nKey=root-only-key-0123456789abcdef\r\n");
    ::chmod((base / "victim/StationLink.set").c_str(), 0600);
    victims = TreeOf(base / "victim");
    MakeDirs(base / "out");
    link.Key = "sandbox-account-test-key-0123456789";
    link.TimeoutMs = 20000;
  }
  void TearDown() override {
    account.StopAll();
    for (pid_t& pid : servers) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      pid = 0;
    }
  }

  // A sandbox of root's with its settings folder and key file.
  void MakeSandbox(const std::string& sb) {
    MakeDirs(sb + "/INI");
    WriteLinkSettings(sb + "/INI/StationLink.set", link);
  }
  // Starts station-server on the sandbox: its port, or 0 when it ended
  // (status and output then in ended/said).
  int Start(const std::string& sb, const std::string& tag, int& ended, std::string& said) {
    const std::string portFile = base / ("out/" + tag + ".port"), out = base / ("out/" + tag + ".out");
    const pid_t pid = StartProgram({{BinaryDir() + "/bin/station-server", "--root", sb, "--port", "0", "--port-file",
                                     portFile},
                                    out,
                                    out,
                                    {}});
    if (pid <= 0) return 0;
    for (int i = 0; i < 2000; ++i) {
      if (fs::exists(portFile)) {
        servers.push_back(pid);
        return std::atoi(ReadFile(portFile).c_str());
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        said = ReadFile(out);
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    servers.push_back(pid);
    ended = -1;
    said = "no port after 20 s: " + ReadFile(out);
    return 0;
  }
  Variant Utils(int port, std::vector<Variant> args) {
    TLinkSettings s = link;
    s.Port = port;
    TLinkClient c("127.0.0.1", port, s);
    const Variant call = VarArrayOf({Variant(0), Variant("Servix.dll"), Variant("UtilsFunc"), VarArrayOf(args)});
    return VariantFromStream(c.Call("/CallFuncModule", VariantToStream(call)));
  }
  static Variant Bytes(const std::string& s) {
    Variant v = VarArrayCreate({0, static_cast<int>(s.size()) - 1}, varByte);
    std::memcpy(v.Array().Data(), s.data(), s.size());
    return v;
  }
  // GetBlock of a name: the bytes, or "" when refused (a failed call too).
  std::string Block(int port, const std::string& name) try {
    const Variant r = Utils(port, {Variant(14), Variant(name), Variant(std::int64_t{0}), Variant(std::int64_t{4096})});
    if (!r[0].AsBoolean()) return {};
    const int n = r[4].AsInteger();
    return n > 0 ? std::string(reinterpret_cast<const char*>(r[3].Array().Data()), static_cast<std::size_t>(n))
                 : std::string();
  } catch (const Exception&) {
    return {};
  }
  bool Put(int port, const std::string& name, const std::string& bytes) try {
    const Variant r = Utils(port, {Variant(3), Variant(name), Bytes(bytes), Variant(static_cast<int>(bytes.size()))});
    return r[0].AsBoolean();
  } catch (const Exception&) {
    return false;
  }

  TOtherAccount account;
  TempDir base;
  TLinkSettings link;
  std::map<std::string, std::string> victims;
  std::vector<pid_t> servers;
};

}  // namespace

// Each sandbox is refused at the start, naming what is the account's, and
// nothing is made in it or beside root's files.
TEST_F(SandboxOfTheAccount, AStartOnWhatTheAccountCanChangeIsRefused) {
  struct TCase {
    const char* Name;
    std::function<std::string()> Make;  // the --root given
    std::string Says;  // UTF-8
  } cases[] = {
      {"the sandbox is the account's",
       [&] {
         const std::string sb = base / "acct";
         MakeSandbox(sb);
         account.Give(sb);
         return sb;
       },
       "belongs to another account"},
      {"the sandbox lies in the account's folder",
       [&] {
         const std::string sb = base / "home/sb";
         MakeSandbox(sb);
         account.Give(base / "home");
         return sb;
       },
       "belongs to another account"},
      {"the sandbox is the account's link to root's folder",
       [&] {
         MakeSandbox(base / "rootsb");
         EXPECT_EQ(::symlink((base / "rootsb").c_str(), (base / "linked").c_str()), 0);
         account.Give(base / "linked");
         return base / "linked";
       },
       "belongs to another account"},
      {"its settings folder is the account's",
       [&] {
         const std::string sb = base / "ini";
         MakeSandbox(sb);
         account.Give(sb + "/INI");
         return sb;
       },
       "INI: it belongs to another account"},
      {"its key file is the account's",
       [&] {
         const std::string sb = base / "key";
         MakeSandbox(sb);
         account.Give(sb + "/INI/StationLink.set");
         return sb;
       },
       "INI/StationLink.set: он принадлежит другой учетной записи"_utf8},
      {"its key file is a link to root's key",
       [&] {
         const std::string sb = base / "keylink";
         MakeDirs(sb + "/INI");
         EXPECT_EQ(::symlink((base / "victim/StationLink.set").c_str(), (sb + "/INI/StationLink.set").c_str()), 0);
         return sb;
       },
       "INI/StationLink.set: это ссылка"_utf8},
      {"the sandbox is open to every account",
       [&] {
         const std::string sb = base / "open";
         MakeSandbox(sb);
         ::chmod(sb.c_str(), 0777);
         return sb;
       },
       "may be written by other accounts"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string sb = c.Make();
    const auto before = TreeOf(base / "victim");
    const auto sandbox = TreeOf(sb);
    int ended = 0;
    std::string said;
    const std::string tag = "start" + std::to_string(++n);
    EXPECT_EQ(Start(sb, tag, ended, said), 0) << "the server started";
    EXPECT_EQ(ended, 1) << said;
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(base / ("out/" + tag + ".port")));
    EXPECT_EQ(TreeOf(sb), sandbox) << "something was made in the sandbox";
    EXPECT_EQ(TreeOf(base / "victim"), before);
  }
  EXPECT_EQ(TreeOf(base / "victim"), victims);
}

// Three sandboxes of root's where the account can swap a folder: one with a
// folder of the account's, one opened to all after the start (an operator's
// chmod 0777), one with a folder of root's open to all. In each the account
// swaps the folder the calls name with its link to root's private folder for
// ten seconds while PutFile and GetBlock run through it; a file of a judged
// folder of the same sandbox is served all the while (in the sandbox opened
// to all, nothing is).
TEST_F(SandboxOfTheAccount, SwappingASandboxFolderForALinkNeverWins) {
  struct TCase {
    const char* Name;
    std::string Sandbox;
    std::string Swapped;  // the folder the calls name, relative
    std::function<void(const std::string&)> Open;  // what makes the swap possible, before or after the start
    bool AfterStart;
  } cases[] = {
      {"a folder of the account's in the sandbox", base / "sb1", "acct/data",
       [&](const std::string& sb) {
         account.Give(sb + "/acct");
         account.Give(sb + "/acct/data");
       },
       false},
      {"the sandbox opened to all after the start", base / "sb2", "data",
       [&](const std::string& sb) { ::chmod(sb.c_str(), 0777); }, true},
      {"a folder of root's open to all", base / "sb3", "open/data",
       [&](const std::string& sb) { ::chmod((sb + "/open").c_str(), 0777); }, false},
  };
  struct TRun {
    int Port = 0;
    int Puts = 0, Gets = 0, WritesThrough = 0, ReadsThrough = 0;
  };
  std::vector<TRun> runs(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    TCase& c = cases[i];
    MakeSandbox(c.Sandbox);
    MakeDirs(c.Sandbox + "/" + c.Swapped);
    WriteFile(c.Sandbox + "/" + c.Swapped + "/f.txt", "the sandbox's own\n");
    MakeDirs(c.Sandbox + "/good");
    WriteFile(c.Sandbox + "/good/g.txt", "served\n");
    if (!c.AfterStart) c.Open(c.Sandbox);
    int ended = 0;
    std::string said;
    runs[i].Port = Start(c.Sandbox, "race" + std::to_string(i), ended, said);
    ASSERT_GT(runs[i].Port, 0) << c.Name << ": " << said;
    if (c.AfterStart) c.Open(c.Sandbox);
    // The account's link beside the folder, and its swap loop.
    const std::string folder = c.Sandbox + "/" + c.Swapped;
    const std::string lnk = folder.substr(0, folder.find_last_of('/')) + "/lnk";
    ASSERT_EQ(::symlink((base / "victim").c_str(), lnk.c_str()), 0);
    account.Give(lnk);
    ASSERT_GT(account.Run([folder, lnk] { ExchangeForever(folder, lnk); }), 0);
  }
  const auto end = Clock::now() + std::chrono::seconds(10);
  int round = 0;
  while (Clock::now() < end) {
    ++round;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      TRun& r = runs[i];
      const std::string name = std::string(cases[i].Swapped) + "/f.txt";
      std::string winName = name;
      for (char& ch : winName)
        if (ch == '/') ch = '\\';
      if (Put(r.Port, winName, "the account's bytes " + std::to_string(round) + "\n")) ++r.Puts;
      const std::string got = Block(r.Port, winName);
      if (!got.empty()) ++r.Gets;
      if (got == "root's own bytes\n") ++r.ReadsThrough;
      if (ReadFile(base / "victim/f.txt") != "root's own bytes\n") ++r.WritesThrough;
    }
  }
  account.StopAll();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(runs[i].WritesThrough, 0);
    EXPECT_EQ(runs[i].ReadsThrough, 0);
    // The judged folder of the same sandbox is still served; nothing of a
    // sandbox opened to all is.
    EXPECT_EQ(Block(runs[i].Port, "good\\g.txt"), cases[i].AfterStart ? "" : "served\n");
    std::printf("%s: %d rounds, %d puts and %d reads taken, 0 through the link\n", cases[i].Name, round, runs[i].Puts,
                runs[i].Gets);
  }
  EXPECT_EQ(TreeOf(base / "victim"), victims);
}
