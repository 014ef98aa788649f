// Server-side files and settings against the station-server stand-in on
// 127.0.0.1: block transfers, existence, move, settings, the connection
// bracket, refusals, faulty replies, and the stand-in program itself.
#include "Library/ServixIntf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Library/AbstractPayment.h"
#include "Library/DCOMUtils.h"
#include "platform/link/ServerPath.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/LastError.h"
#include "standins/stationserver/StationServer.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// Drives the client side, TServixClass and the report-property functions, against a TStationServer
// running in this process. Each test has two folders, one as the workstation's root and one as the
// server's, so a file's place shows which side wrote it. The client finds the server through the
// settings file that StartServer writes, and rewriting that file is how tests change the port or
// the key. The server records its calls, which lets tests check the sequence of function numbers
// as well as the outcome, and a reply filter can spoil answers on their way out. The last test
// runs the server as a separate program.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // The i / 7 term keeps the bytes from repeating every 256, so megabyte blocks written in the
  // wrong order would show. Byte 0 is 0, byte 1048576 is 36 and byte 2097152 is 73.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

// Files left in a folder (a failed copy must leave none, temporary ones included).
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class ServixTest : public ::testing::Test {
 protected:
  // The key and time-outs are set first because StartServer copies link into both the server's
  // options and the client's settings file. The connection is created after that file exists.
  void SetUp() override {
    link.Key = "servix-test-shared-key-42";
    link.TimeoutMs = 5000;
    link.ConnectTimeoutMs = 1000;
    StartServer(2);
    InitServerConnectionUnit();
    conn = CreateServerConnection(kStationServerGUID, "127.0.0.1", false);
    local = root.path() + "/work";
    test::MakeDirs(local);
  }
  // RepPropsFromServer is a global that one test switches on. It is reset here so that the next
  // test starts with local report properties even when an assertion failed halfway.
  void TearDown() override {
    FreeServerConnection(conn);
    RepPropsFromServer = false;
    InitServerConnectionUnit();
  }
  // Can be called again within a test to replace the server with one of another level. The port
  // may differ each time, so the client's settings file is rewritten. The port goes into a copy,
  // and link itself keeps only what both sides share.
  void StartServer(int level) {
    if (server) server->Stop();
    TStationServerOptions opt;
    opt.Root = serverRoot.path();
    opt.Link = link;
    opt.UtilsLevel = level;
    server = std::make_unique<TStationServer>(opt);
    port = server->Start();
    TLinkSettings client = link;
    client.Port = port;
    WriteLinkSettings(root / "INI/StationLink.set", client);
  }
  // Function numbers in the order the server received them, counted from its start or the last
  // ClearCalls.
  std::vector<int> Funcs() const {
    std::vector<int> f;
    for (const auto& c : server->Calls()) f.push_back(c.Func);
    return f;
  }

  test::ScopedKoruRoot root;  // the workstation's install root
  test::TempDir serverRoot;   // the server's
  TLinkSettings link;
  // Comes after serverRoot, so it is destroyed before the folder it serves is removed.
  std::unique_ptr<TStationServer> server;
  int port = 0;
  TServerConnectionPtr conn;
  std::string local;
  TServixClass& utils = ServixUtils();
};

}  // namespace

TEST_F(ServixTest, FileTravelsWholeToTheServerAndBackInMegabyteBlocks) {
  // Two full blocks and a half one, so the download has to deal with a last block shorter than the
  // rest.
  const std::string data = Pattern(2 * 1048576 + 524288);  // 2.5 MiB
  test::WriteFile(local + "/big.bin", data);
  ASSERT_TRUE(utils.CopyFileToServer(*conn, local + "/big.bin", "C:\\KORU\\FORMS\\WEBREP\\big.bin", true, false));
  EXPECT_EQ(test::ReadFile(serverRoot / "FORMS/WEBREP/big.bin"), data);
  // existence test, the folder, then the whole file in one call
  EXPECT_EQ(Funcs(), (std::vector<int>{2, 7, 3}));
  EXPECT_EQ(server->Calls()[1].Name, "C:\\KORU\\FORMS\\WEBREP\\");

  server->ClearCalls();
  ASSERT_TRUE(utils.CopyFileFromServer(*conn, "FORMS\\WEBREP\\big.bin", local + "/back.bin", true, false));
  EXPECT_EQ(test::ReadFile(local + "/back.bin"), data);
  std::vector<std::int64_t> offsets;
  for (const auto& c : server->Calls())
    if (c.Func == 14) offsets.push_back(c.Offset);
  // Each request starts where the previous block ended: 2097152 + 524288 is the file's full size,
  // so no fourth request is needed to find the end.
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 1048576, 2097152}));
  EXPECT_EQ(Funcs(), (std::vector<int>{2, 1, 14, 14, 14}));
  EXPECT_FALSE(conn->Connected());  // the bracket closed what it opened
}

TEST_F(ServixTest, OlderServerSendsTheWholeFileInOneReply) {
  // Function 1 comes before the choice of transfer: after it, a level 2 server is asked for blocks
  // (14) and a level 1 server for the whole file (5).
  StartServer(1);
  const std::string data = Pattern(70000);
  test::WriteFile(serverRoot / "INI/old.bin", data);
  ASSERT_TRUE(utils.CopyFileFromServer(*conn, "C:\\KORU\\INI\\old.bin", local + "/old.bin", true, false));
  EXPECT_EQ(test::ReadFile(local + "/old.bin"), data);
  EXPECT_EQ(Funcs(), (std::vector<int>{2, 1, 5}));
}

TEST_F(ServixTest, EmptyFileAndExistenceAndMove) {
  test::WriteFile(serverRoot / "empty.txt", "");
  EXPECT_TRUE(utils.FileExistsOnServer(*conn, "C:\\KORU\\empty.txt"));
  EXPECT_FALSE(utils.FileExistsOnServer(*conn, "C:\\KORU\\none.txt"));
  // No data is still a complete copy here, because the reply marks the end of the file. The local
  // file must be created all the same.
  ASSERT_TRUE(utils.CopyFileFromServer(*conn, "empty.txt", local + "/empty.txt", true, false));
  EXPECT_EQ(test::ReadFile(local + "/empty.txt"), "");

  test::WriteFile(local + "/move.txt", "moved");
  // The REP folder does not exist on the server yet, so the move has to create it. The local file
  // goes away once its content has arrived.
  ASSERT_TRUE(utils.MoveFileToServer(*conn, local + "/move.txt", "REP\\move.txt", true, false));
  EXPECT_FALSE(fs::exists(local + "/move.txt"));
  EXPECT_EQ(test::ReadFile(serverRoot / "REP/move.txt"), "moved");
  EXPECT_EQ(utils.GetServerUtilsVersion(*conn), 2);
}

// The last two arguments of a copy decide how a refusal is reported (true raises, false returns
// False and sets the last error) and whether an existing target may be overwritten.
TEST_F(ServixTest, RefusalsReportByResultOrByMessage) {
  test::WriteFile(serverRoot / "there.txt", "old");
  test::WriteFile(local + "/new.txt", "new");
  server->ClearCalls();
  // Cleared first so that the code read afterwards must come from this call. 183 is the Windows
  // code for a file that already exists.
  SetLastError(0);
  EXPECT_FALSE(utils.CopyFileToServer(*conn, local + "/new.txt", "there.txt", false, false));
  EXPECT_EQ(GetLastError(), 183u);
  EXPECT_EQ(Funcs(), (std::vector<int>{2}));  // no folder, no data
  EXPECT_EQ(test::ReadFile(serverRoot / "there.txt"), "old");
  try {
    utils.CopyFileToServer(*conn, local + "/new.txt", "there.txt", true, false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "На сервере уже есть файл \"there.txt\""_cp);
  }
  EXPECT_TRUE(utils.CopyFileToServer(*conn, local + "/new.txt", "there.txt", true, true));
  EXPECT_EQ(test::ReadFile(serverRoot / "there.txt"), "new");

  // The first two cases allow overwriting, so only the missing source can stop them. The third
  // forbids it and has a target that exists. Each operation runs twice, once for the error code
  // and once for the message.
  struct Case {
    const char* name;
    std::function<bool(bool raise)> op;
    std::uint32_t code;
    std::string message;
  } cases[] = {
      {"local file missing", [&](bool r) { return utils.CopyFileToServer(*conn, local + "/none", "x.txt", r, true); },
       2, "не найден файл"_cp},
      {"server file missing",
       [&](bool r) { return utils.CopyFileFromServer(*conn, "none.txt", local + "/x", r, true); }, 2,
       "На сервере не найден файл: none.txt"_cp},
      {"local file exists",
       [&](bool r) { return utils.CopyFileFromServer(*conn, "there.txt", local + "/new.txt", r, false); }, 183,
       "уже есть"_cp},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.op(false)) << c.name;
    EXPECT_EQ(GetLastError(), c.code) << c.name;
    try {
      c.op(true);
      ADD_FAILURE() << c.name;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.name << ": " << Cp1251ToUtf8(e.Message());
    }
  }
  // The refused download must not have touched the file that was in its way.
  EXPECT_EQ(test::ReadFile(local + "/new.txt"), "new");
}

TEST_F(ServixTest, SameFileOnThisComputerMovesNothing) {
  const std::string same = local + "/same.txt";
  test::WriteFile(same, "here");
  EXPECT_TRUE(utils.IsServerThisComputer(*conn));
  // Source and target are one file. Copying succeeds although overwriting is forbidden, and the
  // move must not delete its source, since that would destroy the only copy.
  EXPECT_TRUE(utils.CopyFileToServer(*conn, same, same, true, false));
  EXPECT_TRUE(utils.MoveFileToServer(*conn, same, same, true, false));
  EXPECT_TRUE(fs::exists(same));
  // The whole decision is made locally, without a single request to the server.
  EXPECT_EQ(conn->CallCount(), 0);
  // Host names compare without regard to letter case, and an empty host does not count as this
  // computer.
  struct Case {
    const char* host;
    bool self;
  } cases[] = {{"localhost", true}, {"LOCALHOST", true}, {"127.0.0.1", true}, {"", false}, {"SRV-OTHER", false}};
  for (const auto& c : cases) {
    SetServerHost(*conn, c.host);
    EXPECT_EQ(utils.IsServerThisComputer(*conn), c.self) << c.host;
  }
}

TEST_F(ServixTest, ServerSettingsReadAndWrite) {
  auto& ini = utils.Ini();
  ini.WriteString(*conn, "Reports", "Sec", "Text", "Значение"_cp);
  ini.WriteInteger(*conn, "Reports", "Sec", "Int", -12);
  ini.WriteBool(*conn, "Reports", "Sec", "Bool", true);
  ini.WriteString(*conn, "Reports", "Sec", "Empty", "");
  ini.WriteString(*conn, "Reports", "Sec", "Hex", "0x1F");
  ini.WriteString(*conn, "Reports", "Sec", "Bare", "0x");
  ini.WriteString(*conn, "Reports", "Sec", "Junk", "12abc");
  EXPECT_TRUE(fs::exists(serverRoot / "INI/Reports.set"));
  EXPECT_FALSE(fs::exists(root / "INI/Reports.set"));  // nothing local
  EXPECT_EQ(ini.ReadString(*conn, "Reports", "Sec", "Text", ""), "Значение"_cp);
  EXPECT_EQ(ini.ReadString(*conn, "Reports", "Sec", "None", "dflt"), "dflt");
  struct Case {
    const char* key;
    // The default, 77, stands for any text that is not wholly a number: "12abc" is not cut to 12,
    // and "0x" without digits is not zero. "0x1F" is read as hexadecimal, 31, and a stored True
    // reads as 1.
    int value;
  } ints[] = {{"Int", -12}, {"Bool", 1}, {"Hex", 31}, {"Bare", 77}, {"Junk", 77}, {"Empty", 77}, {"None", 77}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger(*conn, "Reports", "Sec", c.key, 77), c.value) << c.key;
  EXPECT_TRUE(ini.ReadBool(*conn, "Reports", "Sec", "Bool", false));
  // An empty value still counts as present, although reading it as an integer gives the default.
  EXPECT_TRUE(ini.ValueExists(*conn, "Reports", "Sec", "Empty"));
  EXPECT_FALSE(ini.ValueExists(*conn, "Reports", "Sec", "None"));
  ini.EraseKey(*conn, "Reports", "Sec", "Text");
  EXPECT_FALSE(ini.ValueExists(*conn, "Reports", "Sec", "Text"));
  EXPECT_TRUE(ini.ValueExists(*conn, "Reports", "Sec", "Int"));
  // An empty key name erases the whole section, so Int disappears without being named.
  ini.EraseKey(*conn, "Reports", "Sec", "");
  EXPECT_FALSE(ini.ValueExists(*conn, "Reports", "Sec", "Int"));
  // The settings name becomes part of a file name on the server. The refusal arrives as
  // EOleException, not as the EServerPathError that the file calls raise.
  EXPECT_THROW(ini.ReadString(*conn, "..\\..\\etc\\x", "S", "K", ""), EOleException);
}

TEST_F(ServixTest, ReportPropertiesGoToTheServerOnlyWhenAsked) {
  // The connection is passed but the switch is off, so the value goes to the local file.
  WriteRepPropInteger(conn.get(), "Sales", "PayType4", 0);
  EXPECT_TRUE(fs::exists(root / "INI/Reports.set"));
  EXPECT_FALSE(fs::exists(serverRoot / "INI/Reports.set"));
  RepPropsFromServer = true;
  WriteRepPropBool(conn.get(), "Sales", "Flag", true);
  WriteRepPropString(conn.get(), "Sales", "Name", "Сервер"_cp);
  EXPECT_TRUE(fs::exists(serverRoot / "INI/Reports.set"));
  EXPECT_TRUE(ReadRepPropBool(conn.get(), "Sales", "Flag", false));
  EXPECT_EQ(ReadRepPropString(conn.get(), "Sales", "Name", ""), "Сервер"_cp);
  EXPECT_FALSE(RepPropExists(conn.get(), "Sales", "PayType4"));     // that one is local
  EXPECT_TRUE(RepPropExists(nullptr, "Sales", "PayType4"));         // no connection: local
  EraseRepProp(conn.get(), "Sales", "Flag");
  EXPECT_FALSE(RepPropExists(conn.get(), "Sales", "Flag"));
  server->Stop();  // no fallback to the local file
  // PayType4 does exist locally with the value 0, so returning 0, or the default 1, would hide
  // that the server cannot be reached.
  EXPECT_THROW(ReadRepPropInteger(conn.get(), "Sales", "PayType4", 1), EStationLinkError);
}

TEST_F(ServixTest, BracketRestoresTheConnectionStateAfterErrors) {
  test::WriteFile(serverRoot / "f.bin", Pattern(100));
  // Elements 4 and 5 of a block reply are the byte count and the end flag. A reply with no bytes
  // and no end would never move the offset forward, so the copy must treat it as an error instead
  // of asking again.
  server->SetReplyFilter([](int func, const Variant& reply) -> Variant {
    if (func != 14) return reply;
    Variant r = reply;
    r.Put({4}, Variant(0));
    r.Put({5}, Variant(false));  // zero count, not the end
    return r;
  });
  // A call closes the connection only if it opened it. One that the caller had opened beforehand
  // stays open, after a failure and after a success alike.
  for (bool open : {false, true}) {
    if (open) ConnectServer(*conn);
    // Raises even though the raise argument is false: that argument covers refusals, not replies
    // that make no sense.
    EXPECT_THROW(utils.CopyFileFromServer(*conn, "f.bin", local + "/f.bin", false, false), EServixReplyError);
    EXPECT_EQ(conn->Connected(), open);
    EXPECT_TRUE(utils.FileExistsOnServer(*conn, "f.bin"));
    EXPECT_EQ(conn->Connected(), open);
  }
  EXPECT_TRUE(FilesIn(local).empty());
}

TEST_F(ServixTest, FaultyRepliesLeaveNoPartialLocalFile) {
  // Three blocks, the last one five bytes short, so an error on the second block arrives when data
  // has already been received.
  test::WriteFile(serverRoot / "f.bin", Pattern(3 * 1048576 - 5));
  struct Case {
    const char* name;
    std::function<Variant(const Variant&, std::int64_t offset)> change;
    bool raises;  // else the copy returns False
  } cases[] = {
      {"count beyond the data", [](const Variant& r, std::int64_t) { Variant c = r; c.Put({4}, Variant(2000000)); return c; }, true},
      {"negative count", [](const Variant& r, std::int64_t) { Variant c = r; c.Put({4}, Variant(-1)); return c; }, true},
      {"not an array", [](const Variant&, std::int64_t) { return Variant(1); }, true},
      {"short reply", [](const Variant&, std::int64_t) { return VarArrayOf({Variant(true), Variant(0)}); }, true},
      {"error on the second block",
       [](const Variant& r, std::int64_t off) {
         if (off == 0) return r;
         return VarArrayOf({Variant(false), Variant(5), Variant("Отказано"_cp), Variant(), Variant(0), Variant(false)});
       },
       false},
  };
  for (const auto& c : cases) {
    // The filter is given no offset, so it is counted here, one block per call of function 14, and
    // starts from zero for each case.
    std::int64_t offset = 0;
    server->SetReplyFilter([&](int func, const Variant& reply) -> Variant {
      if (func != 14) return reply;
      Variant out = c.change(reply, offset);
      offset += 1048576;
      return out;
    });
    SetLastError(0);
    // Malformed replies raise, while a well-formed refusal (False, code 5, a text) follows the
    // raise argument and returns False with that code as the last error.
    if (c.raises) {
      EXPECT_ANY_THROW(utils.CopyFileFromServer(*conn, "f.bin", local + "/f.bin", false, false)) << c.name;
    } else {
      EXPECT_FALSE(utils.CopyFileFromServer(*conn, "f.bin", local + "/f.bin", false, false)) << c.name;
      EXPECT_EQ(GetLastError(), 5u) << c.name;
    }
    EXPECT_TRUE(FilesIn(local).empty()) << c.name;
    EXPECT_FALSE(conn->Connected()) << c.name;
  }
}

TEST_F(ServixTest, NamesOutsideTheServerRootAreRefusedOnBothSides) {
  test::WriteFile(local + "/a.txt", "a");
  const char* bad[] = {"..\\a.txt", "C:\\KORU\\..\\a.txt", "D:\\a.txt", "\\\\SRV\\C\\a.txt", "/etc/passwd"};
  for (const char* name : bad) {
    server->ClearCalls();
    // Raise is false here as well, yet the call throws: a name outside the root is not an outcome
    // to be reported by result.
    EXPECT_THROW(utils.CopyFileToServer(*conn, local + "/a.txt", name, false, true), EServerPathError) << name;
    EXPECT_THROW(utils.CopyFileFromServer(*conn, name, local + "/b.txt", false, true), EServerPathError) << name;
    EXPECT_THROW(utils.FileExistsOnServer(*conn, name), EServerPathError) << name;
    EXPECT_TRUE(server->Calls().empty()) << name;  // refused before anything was sent
  }
  // A client that does not check is refused by the server.
  try {
    // CallServerUtils sends the arguments without checking the name, which leaves the decision to
    // the server's own check.
    utils.CallServerUtils(*conn, VarArrayOf({Variant(static_cast<unsigned char>(5)), Variant("..\\..\\etc\\passwd")}));
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_NE(e.Message().find("(..)"), std::string::npos) << Cp1251ToUtf8(e.Message());
  }
  EXPECT_FALSE(fs::exists(local + "/b.txt"));
}

TEST_F(ServixTest, ServerDownOrWrongKeyIsAClearError) {
  TLinkSettings wrong = link;
  wrong.Key = "not-the-server-key-0000";
  wrong.Port = port;
  // The connection already exists, and the next call still picks up the changed key from the
  // settings file.
  WriteLinkSettings(root / "INI/StationLink.set", wrong);
  try {
    utils.FileExistsOnServer(*conn, "x.txt");
    FAIL();
  } catch (const EStationLinkError& e) {
    EXPECT_NE(e.Message().find("отклонил ключ"_cp), std::string::npos) << Cp1251ToUtf8(e.Message());
  }
  server->Stop();
  // With the right key back, the stopped server is the only thing wrong, so the message has to
  // name the address that was tried.
  wrong.Key = link.Key;
  WriteLinkSettings(root / "INI/StationLink.set", wrong);
  try {
    utils.GetServerUtilsVersion(*conn);
    FAIL();
  } catch (const EStationLinkError& e) {
    EXPECT_NE(e.Message().find("127.0.0.1:" + std::to_string(port)), std::string::npos) << Cp1251ToUtf8(e.Message());
  }
  EXPECT_FALSE(conn->Connected());
}

TEST_F(ServixTest, StandInProgramServesTheCalls) {
  server->Stop();
  test::TempDir progRoot;
  // The program reads its key from a settings file under its own root, so that file must exist
  // before it starts.
  WriteLinkSettings(progRoot / "INI/StationLink.set", link);
  test::WriteFile(progRoot / "FORMS/x.htm", "<html>");
  const std::string portFile = progRoot / "port";
  const std::string bin = test::BinaryDir() + "/bin/station-server";
  // Taken before the fork, because in the child getpid would return the child's own number.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    test::EndWithTest(parent);
    ::execl(bin.c_str(), bin.c_str(), "--root", progRoot.path().c_str(), "--port-file", portFile.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int progPort = 0;
  // Waits up to 5 s (200 tries of 25 ms). The file is opened anew on each try, and progPort stays
  // 0 while it is missing or still empty.
  for (int i = 0; i < 200 && !progPort; ++i) {
    std::ifstream in(portFile);
    if (!(in >> progPort)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_GT(progPort, 0) << "station-server did not start";
  TLinkSettings client = link;
  client.Port = progPort;
  WriteLinkSettings(root / "INI/StationLink.set", client);
  EXPECT_TRUE(utils.CopyFileFromServer(*conn, "C:\\KORU\\FORMS\\x.htm", local + "/x.htm", true, false));
  EXPECT_EQ(test::ReadFile(local + "/x.htm"), "<html>");
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGTERM must lead to an orderly exit with status 0. A process killed by the signal itself
  // would fail WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
