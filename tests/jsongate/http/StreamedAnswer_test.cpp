// Large answers through the real endpoint, core and station databases: the
// answer is streamed (into a spool file past a small memory bound) and must
// arrive whole in every encoding, decoded by real tools; a station that
// would pass the record limit fails before any of its rows is written; a
// station that fails in the middle of the walk leaves only the error object.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <gtest/gtest.h>
#include <optional>

#include <nlohmann/json.hpp>

#include "Library/Tools.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiRequests.h"
#include "jsongate/http/ApiBackend.h"
#include "jsongate/http/HttpTestKit.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;
using ojson = nlohmann::ordered_json;

namespace {

constexpr int kRows = 5000;         // about 1.4 MB of answer in one station
constexpr int kOfficeRows = 1000;   // the good station of the office
const char* const kStreamedPeriod = "&BDateTime=2024-04-01T00:00:00&EDateTime=2024-06-01T00:00:00";

class StreamedAnswer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir();
    SetKoruRoot(root_->path());
    // Spool files go to a temporary folder of this suite alone: the check
    // that none is left must not see those of other programs of this user
    // running beside it.
    if (const char* t = std::getenv("TMPDIR")) oldTmpDir_ = t;
    else oldTmpDir_.reset();
    MakeDirs(*root_ / "tmp");
    setenv("TMPDIR", (*root_ / "tmp").c_str(), 1);
    auto station = [](const std::string& native, int rows) {
      MakeDirs(native.substr(0, native.rfind('/')));
      fixture::TFixtureOptions o;
      o.Seed = 3;
      o.LogTranRows = rows;
      o.Shifts = 10;
      fixture::CreateFixtureDb(native, o);
    };
    station(*root_ / "DB/VELKMOVRA.FDB", kRows);
    station(*root_ / "DB/ST1/VELKMOVRA.FDB", kOfficeRows);
    // The second station of the office has a file that is no database.
    MakeDirs(*root_ / "DB/ST2");
    WriteFile(*root_ / "DB/ST2/VELKMOVRA.FDB", std::string(4096, 'x'));
    MakeDirs(*root_ / "OFFICEDB");
    fixture::TFixtureOptions o;
    o.Kind = fixture::TFixtureKind::Office;
    o.StationPaths = {"C:\\KORU\\DB\\ST1\\", "C:\\KORU\\DB\\ST2\\"};
    fixture::CreateFixtureDb(*root_ / "OFFICEDB/OFFICE.FDB", o);
    // The office database is cnf.set [OFCDB]'s default, C:\KORU\OFFICEDB\Office.FDB.
  }
  static void TearDownTestSuite() {
    SetKoruRoot("");
    if (oldTmpDir_) setenv("TMPDIR", oldTmpDir_->c_str(), 1);
    else unsetenv("TMPDIR");
    delete root_;
  }
  void SetUp() override { SetKoruRoot(root_->path()); }
  void TearDown() override { server_.reset(); }

  // The endpoint over the service core in a mode, with a record limit and a
  // memory bound small enough that every large answer goes to a spool file;
  // with Slices above 1 the sales are read in that many slices at once.
  void Start(int mode, int maxRecords = 200000, int slices = 1) {
    server_.reset();
    TJsonGateSettings js;
    js.Mode = mode;
    js.MaxRecords = maxRecords;
    js.SalesSlices = slices;
    js.SalesSliceMinRows = 1;
    js.DetailedLog = slices > 1;  // the slices' lines show they ran
    TUsers users;
    TUser u;
    u.Login = "demo";
    u.Enabled = true;
    u.SetPassword("demo");
    users.Items().push_back(u);
    core_ = std::make_shared<const TJsonGateCore>(js, std::move(users), "", log_.Sink(),
                                                  [](TRequestContext& ctx) { UseFirebirdWalk(ctx); });
    TServerSettings s = ServerSettingsOf(js);
    s.port = 0;
    s.transport.bindAddress = "127.0.0.1";
    s.answerMemoryLimit = 64 * 1024;
    server_ = std::make_unique<TServerClass>(s, std::make_unique<TCoreApiBackend>(core_), log_.Sink());
    ASSERT_TRUE(server_->StartServer());
    url_ = "http://127.0.0.1:" + std::to_string(server_->Port()) + "/GetJson?JType=101" + kStreamedPeriod;
  }
  CurlResult Get(std::vector<std::string> args) {
    args.insert(args.begin(), {"-u", "demo:demo"});
    args.push_back(url_);
    return Curl(args, dir_ / "headers.txt");
  }
  // A body decoded by the gzip program.
  std::string Gunzip(const std::string& body) {
    WriteFile(dir_ / "body.gz", body);
    return RunProgram({"gzip", "-dc", dir_ / "body.gz"}).out;
  }
  // Spool files left in this user's private temporary folder.
  static int SpoolFilesLeft() {
    int n = 0;
    std::string dir = Cp1251ToUtf8(GetTempDir());
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) n += std::string(e->d_name).rfind("answer-", 0) == 0;
      ::closedir(d);
    }
    return n;
  }

  static TempDir* root_;
  static std::optional<std::string> oldTmpDir_;
  TempDir dir_;
  CapturedLog log_;
  std::shared_ptr<const TJsonGateCore> core_;
  std::unique_ptr<TServerClass> server_;
  std::string url_;
};
TempDir* StreamedAnswer::root_ = nullptr;
std::optional<std::string> StreamedAnswer::oldTmpDir_;

// The answer without its creation time, which differs between two requests.
std::string Comparable(const std::string& text) {
  ojson j = ojson::parse(text);
  j.erase("DateTime");
  return j.dump();
}

// Where two long texts part, with a little of each around it.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return {};
  std::size_t from = i < 80 ? 0 : i - 80;
  return "at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + "/" + std::to_string(b.size()) +
         ":\n  " + a.substr(from, 160) + "\n  " + b.substr(from, 160);
}

}  // namespace

TEST_F(StreamedAnswer, LargeAnswerArrivesWholeInEveryEncoding) {
  for (int slices : {3, 1}) {
    SCOPED_TRACE(std::to_string(slices) + " slices");
    Start(kModeServer, 200000, slices);
    // The same request answered in memory is the reference.
    std::string reference;
    // (parameters in the order the endpoint makes them: query, then Basic login)
    ASSERT_EQ(server_->GetJsonAPI({{"JType", "101"}, {"BDateTime", "2024-04-01T00:00:00"},
                                   {"EDateTime", "2024-06-01T00:00:00"}, {"Login", "demo"}, {"Password", "demo"}},
                                  reference),
              200);
    ASSERT_GT(reference.size(), 1000000u);
    const std::string expected = Comparable(reference);
    ASSERT_EQ(ojson::parse(reference)["Data"][0]["Data"].size(), static_cast<std::size_t>(kRows));

    struct Case {
      const char* name;
      std::vector<std::string> args;
      const char* encoding;  // Content-Encoding of the answer
      bool gunzip;           // decode the body with the gzip program
    };
    const Case cases[] = {
        {"plain", {}, "", false},
        {"gzip, decoded by gzip", {"-H", "Accept-Encoding: gzip"}, "gzip", true},
        {"gzip, decoded by curl", {"--compressed"}, "gzip", false},
        {"deflate, decoded by curl", {"--compressed", "-H", "Accept-Encoding: deflate"}, "deflate", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      CurlResult r = Get(c.args);
      ASSERT_EQ(r.exitCode, 0);
      ASSERT_EQ(r.status, 200);
      EXPECT_EQ(r.Header("content-encoding"), c.encoding);
      if (std::string(c.encoding).empty()) {
        EXPECT_EQ(r.Header("content-length"), std::to_string(r.body.size()));
      }
      std::string text = c.gunzip ? Gunzip(r.body) : r.body;
      ASSERT_TRUE(nlohmann::json::accept(text)) << text.substr(0, 200) << " ... " << text.size() << " bytes";
      EXPECT_EQ(FirstDifference(Comparable(text), expected), "");
    }
    EXPECT_TRUE(log_.Contains("CG: Сжатие данных (gzip): Было: "_cp + FormatThousands(reference.size())));
    if (slices > 1) {
      EXPECT_TRUE(log_.Contains("slice 3/3"));
    }
  }
  // With Debug the rows wait in a spool until the diagnostic keys before
  // "Data" are done; they still all arrive, after those keys.
  url_ += "&Debug";
  CurlResult debug = Get({"--compressed"});
  ASSERT_EQ(debug.status, 200);
  ojson j = ojson::parse(debug.body);
  EXPECT_EQ(j["Data"][0]["Data"].size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(j["Queries"][0]["DataCount"], kRows);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  auto at = [&](const char* k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
  EXPECT_LT(at("Queries"), at("Data"));
  EXPECT_LT(at("Data"), at("DataCount"));
  // The spool files vanish with their answers.
  EXPECT_EQ(SpoolFilesLeft(), 0);
}

TEST_F(StreamedAnswer, StationPassingTheLimitFailsBeforeAnyOfItsRows) {
  // In one pass, and in slices whose parts are being compressed when the
  // limit strikes.
  for (int slices : {1, 3}) {
    SCOPED_TRACE(std::to_string(slices) + " slices");
    Start(kModeServer, kRows - 1, slices);
    CurlResult r = Get({"--compressed"});
    EXPECT_EQ(r.status, 406);
    EXPECT_EQ(ErrorMsgOf(r.body),
              "Ошибка при формировании JSON: ProcessMOVRA: «За указанный период более 4999 записей. "_cp +
                  "Такое количество (5000) невозможно передать в одном запросе» DB: ***"_cp);
    // The client is not told where the database lies; the log is.
    EXPECT_TRUE(log_.Contains("DB: C:\\KORU\\DB\\VELKMOVRA.FDB"));
    EXPECT_EQ(nlohmann::json::parse(r.body).size(), 2u) << r.body;
  }

  // What the request object had sent on when the limit struck ends with the
  // station's empty "Data": none of its rows went out, though the rows
  // before the failing one are far more than the writer keeps back.
  TRequestContext ctx;
  UseRequestReaders(ctx);
  UseFirebirdWalk(ctx);
  ctx.AppMode = kModeServer;
  ctx.ReadStationName = [] { return std::string("Station 1"); };
  TParamList params = {{"JType", "101"}, {"BDateTime", "2024-04-01T00:00:00"}, {"EDateTime", "2024-06-01T00:00:00"}};
  TAPI api(ctx, 101, params, kRows - 1, "", false);
  std::string sent;
  TJsonStringSink sink(sent);
  try {
    api.Process(sink);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_EQ(StatusOf(e), 406);
  }
  const std::string tail = "{\"MOVRAName\":\"Station 1\",\"Data\":[";
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  EXPECT_EQ(sent.find("\"Date\""), std::string::npos);
  // One row more of room and the station goes out whole.
  Start(kModeServer, kRows);
  CurlResult whole = Get({"--compressed"});
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(nlohmann::json::parse(whole.body)["Data"][0]["Data"].size(), static_cast<std::size_t>(kRows));
}

TEST_F(StreamedAnswer, StationFailingMidWalkLeavesOnlyTheErrorObject) {
  // The first station's rows are streamed into the spool before the second
  // station's database fails to open; the answer is the error object alone.
  Start(kModeOffice);
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    CurlResult r = Get(gzip ? std::vector<std::string>{"-H", "Accept-Encoding: gzip"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.Header("content-encoding"), gzip ? "gzip" : "");
    std::string text = gzip ? Gunzip(r.body) : r.body;
    ASSERT_TRUE(nlohmann::json::accept(text)) << text.substr(0, 200);
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j.size(), 2u) << text.substr(0, 200);
    EXPECT_EQ(j["Success"], false);
    std::string msg = ErrorMsgOf(text);
    EXPECT_EQ(msg.rfind("Ошибка при формировании JSON: ProcessMOVRA: «"_cp, 0), 0u) << msg;
    EXPECT_NE(msg.find("» DB: ***"_cp), std::string::npos) << msg;
    EXPECT_EQ(msg.find("VELKMOVRA.FDB"), std::string::npos) << msg;
  }
  EXPECT_TRUE(log_.Contains("ProcessAllOfficeMOVRA: MOVRA №2"_cp));
  EXPECT_EQ(SpoolFilesLeft(), 0);
}

namespace {

// Open files of this process that are answer spools (made and unlinked in
// the private temporary folder): the bodies held in files right now.
int OpenSpoolFiles() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
    n += !lec && target.find("/answer-") != std::string::npos;
  }
  return n;
}

// Waits up to a bound for the count of open spool files to come to N.
bool SpoolFilesComeTo(int n) {
  for (int i = 0; i < 200; ++i) {
    if (OpenSpoolFiles() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return OpenSpoolFiles() == n;
}

// A client on a raw socket that reads as little as it is told to, with a
// small receive buffer, so that the server's sending waits on it.
class ThrottledClient {
 public:
  explicit ThrottledClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 8192;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~ThrottledClient() { Close(); }
  ThrottledClient(const ThrottledClient&) = delete;
  ThrottledClient& operator=(const ThrottledClient&) = delete;
  bool Connected() const { return connected_; }
  bool Send(const std::string& data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Reads up to N bytes more (waiting up to a second for the first); false
  // at the end of the stream or after the wait.
  bool Read(std::size_t n) {
    char buf[4096];
    while (n > 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
      ssize_t got = ::recv(fd_, buf, std::min(n, sizeof buf), 0);
      if (got <= 0) return false;
      received.append(buf, static_cast<std::size_t>(got));
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string received;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace

// A client that reads a large compressed answer slowly finds it whole, and
// the answer's spool files go with the answer. A client that goes away in the middle of an answer
// leaves no file behind and the next request is served. An answer of one row
// comes whole plain and compressed.
TEST_F(StreamedAnswer, SlowAndVanishingClientsOfALargeAnswer) {
  Start(kModeServer);
  ASSERT_EQ(OpenSpoolFiles(), 0);
  const std::string path = url_.substr(url_.find("/GetJson"));
  const std::string request = "GET " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n"
                              "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n";
  CurlResult reference = Get({});
  ASSERT_EQ(reference.status, 200);
  // The reference's own spool file may outlive its answer by a moment (the
  // server closes it after the client has read the end).
  ASSERT_TRUE(SpoolFilesComeTo(0));
  {
    ThrottledClient slow(server_->Port());
    ASSERT_TRUE(slow.Connected());
    ASSERT_TRUE(slow.Send(request));
    ASSERT_TRUE(slow.Read(16 * 1024));
    // The answer waits for this client in its files: the station's rows,
    // held in a part of their own while they were read, joined it with
    // their file, and the answer's own file holds the rest (the header and
    // the end). Whether they are still open here depends only on how much
    // of the answer the system has taken into its socket buffers.
    EXPECT_LE(OpenSpoolFiles(), 2);
    while (slow.Read(16 * 1024)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto end = slow.received.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(StatusOfRaw(slow.received), 200);
    EXPECT_NE(slow.received.find("Content-Encoding: gzip"), std::string::npos);
    EXPECT_EQ(FirstDifference(Comparable(Gunzip(slow.received.substr(end + 4))), Comparable(reference.body)), "");
  }
  EXPECT_TRUE(SpoolFilesComeTo(0));
  for (const char* encoding : {"gzip", "identity"}) {
    SCOPED_TRACE(encoding);
    {
      ThrottledClient gone(server_->Port());
      ASSERT_TRUE(gone.Connected());
      std::string r = request;
      r.replace(r.find("Accept-Encoding: gzip"), 21, std::string("Accept-Encoding: ") + encoding);
      ASSERT_TRUE(gone.Send(r));
      ASSERT_TRUE(gone.Read(4096));
    }
    EXPECT_TRUE(SpoolFilesComeTo(0));
    EXPECT_EQ(Get({"-H", "Accept-Encoding: gzip"}).status, 200);
  }
  // One row: the period of the first sale's time alone.
  const ojson first = ojson::parse(reference.body)["Data"][0]["Data"][0];
  std::string when = first["Date"].get<std::string>();
  for (auto plus = when.find('+'); plus != std::string::npos; plus = when.find('+')) when.replace(plus, 1, "%2B");
  url_ = url_.substr(0, url_.find("&BDateTime=")) + "&BDateTime=" + when + "&EDateTime=" + when;
  const CurlResult one = Get({});
  ASSERT_EQ(one.status, 200) << one.body;
  ASSERT_EQ(ojson::parse(one.body)["Data"][0]["Data"].size(), 1u) << one.body;
  // The same sale (its user comes from the login history read for the
  // period, so it is left out of the comparison).
  ojson row = ojson::parse(one.body)["Data"][0]["Data"][0], expectedRow = first;
  row.erase("User");
  expectedRow.erase("User");
  EXPECT_EQ(row, expectedRow);
  const CurlResult oneGzip = Get({"-H", "Accept-Encoding: gzip"});
  EXPECT_EQ(oneGzip.Header("content-encoding"), "gzip");
  EXPECT_EQ(Comparable(Gunzip(oneGzip.body)), Comparable(one.body));
}

namespace {

// Client mistakes through the real core: each is answered 400 with the
// system's text; a long list that merges into few intervals is served; one
// too long to bound is refused before any database is read, and no answer
// carries SQL or a database path.
TEST_F(StreamedAnswer, ClientMistakesAre400AndLongListsAreBounded) {
  Start(kModeOffice);
  const std::string base = "http://127.0.0.1:" + std::to_string(server_->Port()) + "/GetJson";
  auto post = [&](const nlohmann::json& body) {
    return Curl({"-u", "demo:demo", "-H", "Content-Type: application/json", "--data-binary", body.dump(), base},
                dir_ / "headers.txt");
  };
  auto get = [&](const std::string& query) { return Curl({"-u", "demo:demo", base + "?" + query}, dir_ / "headers.txt"); };
  const std::string prefix = "Ошибка при формировании JSON: "_cp;
  std::string merged = "1", spaced, ranges;
  for (int i = 3001; i >= 3; --i) merged += "," + std::to_string(i);
  for (int i = 0; i < 1600; ++i) spaced += (i ? "," : "") + std::to_string(1 + 2 * i);
  for (int i = 0; i < 4999; ++i) ranges += (i ? "," : "") + std::to_string(1 + 3 * i) + ":" + std::to_string(2 + 3 * i);
  struct Case {
    const char* what;
    CurlResult answer;
    int status;
    std::string error;  // Windows-1251; '' for data
  };
  const Case cases[] = {
      {"a word as the station list", get("JType=2&MOVRA=x"), 400, prefix + "Ошибка значения параметра: «MOVRA»: «x»"_cp},
      {"a JSON array as the station list", post({{"JType", 2}, {"MOVRA", {1, 2}}}), 400,
       prefix + "Ошибка значения параметра: «MOVRA»: «[1»"_cp},
      {"a bad date for the shifts", get("JType=4&MOVRA=1&BDateTime=2024-13-01&EDateTime=2024-06-01"), 400,
       prefix + "Неправильная дата в параметре «BDateTime»"_cp},
      {"FilterType not a number", get("JType=4&MOVRA=1&FilterType=abc"), 400,
       prefix + "Неправильное значение параметра FilterType: abc"_cp},
      {"3000 items that merge", post({{"JType", 101}, {"MOVRA", merged}, {"BDateTime", "2024-04-01"}, {"EDateTime", "2024-06-01"}}),
       200, ""},
      {"1600 separate items", post({{"JType", 101}, {"MOVRA", spaced}, {"BDateTime", "2024-04-01"}, {"EDateTime", "2024-06-01"}}),
       400, prefix + "Ошибка значения параметра: «MOVRA»: «3001»"_cp},
      {"4999 ranges", post({{"JType", 101}, {"MOVRA", ranges}, {"BDateTime", "2024-04-01"}, {"EDateTime", "2024-06-01"}}),
       400, prefix + "Ошибка значения параметра: «MOVRA»: «301:302»"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.answer.status, c.status) << c.answer.body.substr(0, 300);
    if (c.error.empty()) {
      auto j = nlohmann::json::parse(c.answer.body);
      EXPECT_EQ(j["Success"], true);
      ASSERT_EQ(j["Data"].size(), 1u);  // the first station only
      EXPECT_EQ(j["Data"][0]["Data"].size(), static_cast<std::size_t>(kOfficeRows));
    } else {
      EXPECT_EQ(ErrorMsgOf(c.answer.body), c.error);
    }
    EXPECT_EQ(c.answer.body.find("SELECT"), std::string::npos);
    EXPECT_EQ(c.answer.body.find(".FDB"), std::string::npos);
  }
}

}  // namespace
