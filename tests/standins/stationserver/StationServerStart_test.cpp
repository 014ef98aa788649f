// The station-server program's start: a settings file that is a FIFO is
// refused at once, naming it, and a stop signal ends the program while it
// still starts (its database's server not answering), though the server
// blocks the stop signals for its own threads before it reads anything.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Library/VariantStream.h"
#include "platform/link/StationLink.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

class StationServerStart : public ::testing::Test {
 protected:
  void SetUp() override {
    link.Key = "station-start-test-key-0123456789";
    test::MakeDirs(root / "INI");
    WriteLinkSettings(root / "INI/StationLink.set", link);
    test::WriteFile(root / "HostValues.set", "[Values]\r\n46=i:3\r\n");
  }
  pid_t Start(std::vector<std::string> extra) {
    std::vector<std::string> args = {test::BinaryDir() + "/bin/station-server", "--root", root.path(), "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::StartProgram({args, root / "server.out", root / "server.out", {"KORU_ROOT=" + root.path()}});
  }
  std::string Log() { return test::ReadFile(root / "server.out"); }

  test::ScopedKoruRoot root;
  test::ScopedBasekitSettings embedded{0};
  TLinkSettings link;
};

// Each file the server reads at its start, made a FIFO (with the mode the
// link settings need): the start ends at once with the file named.
TEST_F(StationServerStart, AFifoForASettingsFileIsRefusedByName) {
  struct TCase {
    const char* Name;
    std::string Fifo;
    std::vector<std::string> Args;
    std::string Why;  // the reason as the log gives it (UTF-8)
  } cases[] = {
      {"link settings", root / "INI/StationLink.set", {}, "это не обычный файл"_utf8},
      {"link settings named", root / "link.fifo", {"--link-settings", root / "link.fifo"}, "это не обычный файл"_utf8},
      {"host values", root / "hv.fifo", {"--host-values", root / "hv.fifo"}, "not a regular file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(c.Fifo);
    ASSERT_EQ(::mkfifo(c.Fifo.c_str(), 0600), 0);
    const pid_t pid = Start(c.Args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(test::WaitProgramBounded(pid, 60000), 1) << Log();
    EXPECT_NE(Log().find(c.Fifo), std::string::npos) << Log();
    EXPECT_NE(Log().find(c.Why), std::string::npos) << Log();
    fs::remove(c.Fifo);
    WriteLinkSettings(root / "INI/StationLink.set", link);
  }
}

// The open shift read at the start from a station database whose server
// takes the connection and never answers: the start waits there, and
// SIGTERM ends it.
TEST_F(StationServerStart, SigtermEndsAStartThatWaitsForItsDatabase) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Workplace mode 0 reads the open shift from the station database in
  // the data folder the host names.
  test::WriteFile(root / "HostValues.set", "[Values]\r\n46=i:0\r\n5=s:127.0.0.1/" +
                                               std::to_string(ntohs(addr.sin_port)) + ":/nowhere/\r\n");
  const pid_t pid = Start({"--host-values", root / "HostValues.set"});
  ASSERT_GT(pid, 0);
  // The program has reached its database once the connection comes.
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60000), 1) << Log();
  const int held = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_GE(held, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(test::WaitProgramBounded(pid, 60000), 128 + SIGTERM) << Log();
  EXPECT_EQ(Log().find("listening"), std::string::npos) << Log();
  if (held >= 0) ::close(held);
  ::close(listener);
}

// UtilsFunc 10 (a settings value written for a client) on a settings file
// that is there but cannot be read took it as empty and replaced it with
// the one value written. Now reads and writes fail, naming the file, and
// the file stays as it was. The server runs as an account that cannot read
// the file: as nobody, on a root of nobody's, when the test runs as root.
TEST_F(StationServerStart, ASettingsFileThatCannotBeReadIsNeitherReadNorReplaced) {
  const std::string settings = root / "INI/MOVRAConfig.set";
  test::WriteFile(settings, "[Trk]\r\nCount=1\r\nTrk1=1\r\n");
  test::WriteFile(root / "INI/Basekit.set", "[Firebird]\r\nPort=0\r\n");
  std::vector<std::string> args = {test::BinaryDir() + "/bin/station-server", "--root", root.path(), "--port", "0",
                                   "--port-file", root / "port.txt"};
  if (::geteuid() == 0) {
    for (const std::string& p : {root.path(), root / "INI", root / "INI/StationLink.set", root / "INI/Basekit.set",
                                 settings})
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  ASSERT_EQ(::chmod(settings.c_str(), 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(settings.c_str(), &before), 0);
  const pid_t pid = test::StartProgram({args, root / "server.out", root / "server.out",
                                        {"KORU_ROOT=" + root.path(), "KORU_BASEKIT_SETTINGS=" + root / "INI/Basekit.set"}});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1500 && !fs::exists(root / "port.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(root / "port.txt")) << Log();
  const int port = std::stoi(test::ReadFile(root / "port.txt"));
  auto utils = [&](std::vector<Variant> a) {
    TLinkClient c("127.0.0.1", port, link);
    const Variant call = VarArrayOf({Variant(0), Variant("Servix.dll"), Variant("UtilsFunc"), VarArrayOf(a)});
    try {
      c.Call("/CallFuncModule", VariantToStream(call));
    } catch (const EOleException& e) {
      return e.Message();
    }
    return std::string("<no error>");
  };
  for (int func : {9, 10, 12}) {
    SCOPED_TRACE(func);
    std::vector<Variant> a = {Variant(func), Variant("MOVRAConfig"), Variant("Z"), Variant("K")};
    if (func != 12) a.push_back(Variant("V"));
    const std::string error = utils(a);
    // The client gets the reason without the server's native path.
    EXPECT_NE(error.find("Не удалось прочитать файл настроек ***: нет прав на чтение"_cp), std::string::npos) << Cp1251ToUtf8(error);
  }
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(test::WaitProgramBounded(pid, 20000), 0) << Log();
  struct stat after {};
  ASSERT_EQ(::stat(settings.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0u);
  ASSERT_EQ(::chmod(settings.c_str(), 0600), 0);
  EXPECT_EQ(test::ReadFile(settings), "[Trk]\r\nCount=1\r\nTrk1=1\r\n");
}

}  // namespace
