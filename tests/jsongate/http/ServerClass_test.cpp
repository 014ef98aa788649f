// The "/GetJson" endpoint through real curl calls on loopback: statuses and
// error texts, the preflight, JSON bodies, compression, HTTPS and the log.
#include "jsongate/http/ServerClass.h"

#include <sys/stat.h>
#include <gtest/gtest.h>

#include "jsongate/http/Compress.h"
#include "support/TestEnv.h"
#include "jsongate/http/HttpTestKit.h"

using namespace koru;
using namespace koru::test;

namespace {

TServerSettings LoopbackSettings() {
  TServerSettings s;
  s.mode = 1;
  s.maxRecords = 30000;
  s.port = 0;
  s.transport.bindAddress = "127.0.0.1";
  s.transport.idleTimeoutMs = 5000;
  // A TLS handshake counts toward it: curl starting on a busy machine may
  // take its time.
  s.transport.readTimeoutMs = 15000;
  s.transport.workerThreads = 4;
  return s;
}

class Endpoint : public ::testing::Test {
 protected:
  void StartWith(TServerSettings s) {
    server = std::make_unique<TServerClass>(std::move(s), std::make_unique<EchoBackend>(), log.Sink());
    ASSERT_TRUE(server->StartServer());
    base = "http://127.0.0.1:" + std::to_string(server->Port());
  }
  void SetUp() override { StartWith(LoopbackSettings()); }
  CurlResult Get(std::vector<std::string> args) { return Curl(args, dir / "headers.txt"); }

  TempDir dir;
  CapturedLog log;
  std::unique_ptr<TServerClass> server;
  std::string base;
};

struct StatusCase {
  const char* name;
  std::vector<std::string> args;  // curl arguments; "@" stands for the base URL
  int status;
  std::string errorMsg;  // Windows-1251; '' when the answer is data
};

TEST_F(Endpoint, StatusesAndErrorTexts) {
  const std::vector<StatusCase> cases = {
      {"basic auth", {"-u", "demo:demo", "@/GetJson?JType=1"}, 200, ""},
      {"path in another case", {"-u", "demo:demo", "@/getjson?JType=1"}, 200, ""},
      {"login in the query", {"@/GetJson?JType=1&Login=alice&Password=s3cretPw"}, 200, ""},
      {"query login wins over Basic", {"-u", "bob:wrong", "@/GetJson?JType=1&Login=alice&Password=s3cretPw"}, 200, ""},
      {"Cyrillic login in UTF-8", {"@/GetJson?JType=1&Login=%D0%98%D0%B2%D0%B0%D0%BD&Password=%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C"}, 200, ""},
      {"no login", {"@/GetJson?JType=1"}, 401, "Ошибка авторизации. Проблема с Login"_cp},
      {"wrong password", {"-u", "demo:nope", "@/GetJson?JType=1"}, 401, "Ошибка авторизации"_cp},
      {"password in another case", {"-u", "demo:DEMO", "@/GetJson?JType=1"}, 401, "Ошибка авторизации"_cp},
      {"unknown user", {"-u", "nobody:demo", "@/GetJson?JType=1"}, 401, "Ошибка авторизации"_cp},
      {"disabled user", {"-u", "off:offPw", "@/GetJson?JType=1"}, 401, "Ошибка авторизации"_cp},
      {"no JType", {"-u", "demo:demo", "@/GetJson"}, 400, "Отсутствует тип запроса"_cp},
      {"JType not a number", {"-u", "demo:demo", "@/GetJson?JType=abc"}, 400, "Ошибка в параметре типа запроса"_cp},
      {"unknown JType", {"-u", "demo:demo", "@/GetJson?JType=999"}, 422,
       "Ошибка при формировании JSON: GetRequestName: Неизвестный тип запроса"_cp},
      {"other path", {"-u", "demo:demo", "@/GetJson/x?JType=1"}, 404,
       "CG: Exception: Ошибка: Неизвестный запрос «/GetJson/x?JType=1»"_cp},
      {"unknown path", {"@/index.html"}, 404, "CG: Exception: Ошибка: Неизвестный запрос «/index.html»"_cp},
      {"PUT", {"-X", "PUT", "-u", "demo:demo", "@/GetJson?JType=1"}, 405,
       "CG: Exception: Ошибка: Неизвестный запрос «/GetJson?JType=1»"_cp},
      {"DELETE", {"-X", "DELETE", "@/GetJson"}, 405, "CG: Exception: Ошибка: Неизвестный запрос «/GetJson»"_cp},
      {"POST body not an object", {"-u", "demo:demo", "-H", "Content-Type: application/json", "--data", "[1,2]", "@/GetJson"}, 400,
       "Ошибка JSON: Ошибка разбора JSON в теле запроса."_cp},
      {"POST body not JSON", {"-u", "demo:demo", "-H", "Content-Type: application/json", "--data", "{JType:", "@/GetJson"}, 400,
       "Ошибка JSON: Ошибка разбора JSON в теле запроса."_cp},
      {"POST text/plain uses the query only", {"-u", "demo:demo", "-H", "Content-Type: text/plain", "--data", "{\"JType\":1}", "@/GetJson"}, 400,
       "Отсутствует тип запроса"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a[0] == '@' ? base + a.substr(1) : a);
    CurlResult r = Get(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Header("content-type"), "application/json; charset=utf-8");
    if (c.errorMsg.empty()) {
      auto j = nlohmann::json::parse(r.body);
      EXPECT_EQ(j["Success"], true);
    } else {
      EXPECT_EQ(ErrorMsgOf(r.body), c.errorMsg);
    }
    // The CORS lines go with every answer of "/GetJson", not with an
    // unknown path or method; a method not allowed names those that are; a
    // refused login says how to log in.
    EXPECT_EQ(r.Header("access-control-allow-origin").empty(), c.errorMsg.rfind("CG: ", 0) == 0);
    EXPECT_EQ(r.Header("allow"), c.status == 405 ? "GET, POST, OPTIONS" : "");
    EXPECT_EQ(r.Header("www-authenticate"), c.status == 401 ? "Basic realm=\"JsonGate\", charset=\"UTF-8\"" : "");
  }
  // A target that is no path ("GET *", "OPTIONS *") is the client's mistake.
  for (const char* method : {"GET", "OPTIONS", "POST"}) {
    SCOPED_TRACE(method);
    CurlResult r = Get({"-X", method, "--request-target", "*", base});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(ErrorMsgOf(r.body), "CG: Exception: Ошибка: Неизвестный запрос от «"_cp + base.substr(7) + "» [*]"_cp);
  }
  // HEAD: the status and the length of the error object, no body.
  CurlResult head = Get({"-I", base + "/GetJson?JType=1"});
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.Header("allow"), "GET, POST, OPTIONS");
  EXPECT_EQ(head.body.find("ErrorMsg"), std::string::npos);
  EXPECT_NE(head.Header("content-length"), "0");
}

TEST_F(Endpoint, PreflightAnswersTheCorsLines) {
  CurlResult r = Get({"-X", "OPTIONS", "-H", "Access-Control-Request-Method: POST", "-H", "Origin: http://x", base + "/GetJson"});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"access-control-allow-origin", "*"},
      {"access-control-request-headers", "X-Requested-With, Accept, Content-Type, api_key, Authorization"},
      {"access-control-allow-methods", "POST, OPTIONS"},
      {"access-control-allow-headers", "*"},
      {"accept", "application/json"},
      {"cache-control", "no-cache"},
      {"content-security-policy", "upgrade-insecure-requests"},
      {"cross-origin-embedder-policy", "unsafe-none"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(r.Header(name), value) << name;
  EXPECT_TRUE(log.Contains("CG: #Запрос доступности методов GET, POST..."_cp));

  // Without the request-method line OPTIONS is no preflight: it names the
  // methods of the path.
  CurlResult other = Get({"-X", "OPTIONS", base + "/GetJson"});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, "");
  EXPECT_EQ(other.Header("allow"), "GET, POST, OPTIONS");
}

TEST_F(Endpoint, JsonBodyKeysBecomeParametersInFixedOrder) {
  // Keys in another order, an unknown key, an empty value and a number.
  std::string body =
      R"({"SmNum":7,"Password":"demo","Unknown":"x","Login":"demo","JType":1,"NAME":"","BDateTime":"01.01.2024","MOVRA":"m","DEP":[1,2]})";
  CurlResult r = Get({"-H", "Content-Type: application/json", "--data-binary", body, base + "/GetJson?Debug"});
  ASSERT_EQ(r.status, 200) << r.body;
  auto params = nlohmann::json::parse(r.body)["Params"];
  std::vector<std::string> expected = {"Debug",       "MOVRA=m",       "BDateTime=01.01.2024", "DEP=[1,2]",
                                       "JType=1",     "Login=demo",    "Password=demo",        "SmNum=7"};
  EXPECT_EQ(params.get<std::vector<std::string>>(), expected);
  EXPECT_TRUE(log.Contains("Найден параметр DEBUG!"_cp));
}

TEST_F(Endpoint, CompressionFollowsAcceptEncoding) {
  CurlResult plain = Get({"-u", "demo:demo", base + "/GetJson?JType=1"});
  ASSERT_EQ(plain.status, 200);
  struct Case {
    const char* acceptEncoding;
    const char* encoding;  // '' when not compressed
  };
  const Case cases[] = {
      {"gzip", "gzip"},           {"deflate", "deflate"},       {"deflate, gzip", "gzip"},
      {"gzip;q=0", ""},           {"gzip;q=0, deflate", "deflate"}, {"identity", ""},
      {"GZIP", "gzip"},           {"deflate;q=0.5", "deflate"},
      // Both with weights: gzip whenever it is acceptable at all, else
      // deflate; weights of zero in any spelling refuse.
      {"deflate;q=1.0, gzip;q=0.1", "gzip"}, {"gzip; q=0.000, deflate; q=0.8", "deflate"},
      {"gzip;q=0, deflate;q=0", ""},          {"deflate;q=0.9,gzip;q=0.5,identity;q=0", "gzip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.acceptEncoding);
    CurlResult r = Get({"-u", "demo:demo", "-H", std::string("Accept-Encoding: ") + c.acceptEncoding,
                        base + "/GetJson?JType=1"});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("content-encoding"), c.encoding);
    EXPECT_EQ(r.Header("vary"), "Accept-Encoding");
    if (std::string(c.encoding).empty()) {
      EXPECT_EQ(r.body, plain.body);
      continue;
    }
    ASSERT_GE(r.body.size(), 2u);
    if (std::string(c.encoding) == "gzip") {
      EXPECT_EQ(static_cast<unsigned char>(r.body[0]), 0x1F);
      EXPECT_EQ(static_cast<unsigned char>(r.body[1]), 0x8B);
    } else {  // RFC 1950: deflate method, header check sum
      EXPECT_EQ(static_cast<unsigned char>(r.body[0]) & 0x0F, 8);
      EXPECT_EQ(((static_cast<unsigned char>(r.body[0]) << 8) | static_cast<unsigned char>(r.body[1])) % 31, 0);
    }
    EXPECT_LT(r.body.size(), plain.body.size());
    EXPECT_EQ(http::Inflate(r.body), plain.body);
  }
  // A plain answer varies by Accept-Encoding too; one that is never
  // compressed (another path) does not.
  EXPECT_EQ(plain.Header("vary"), "Accept-Encoding");
  EXPECT_EQ(Get({"-u", "demo:demo", base + "/other"}).Header("vary"), "");
  // curl's own decoding agrees.
  CurlResult decoded = Get({"--compressed", "-u", "demo:demo", base + "/GetJson?JType=1"});
  EXPECT_EQ(decoded.body, plain.body);
  EXPECT_TRUE(log.Contains("CG: Сжатие данных (gzip): Было: "_cp));
}

TEST_F(Endpoint, PasswordsNeverReachTheLog) {
  server.reset();
  TServerSettings s = LoopbackSettings();
  s.detailedLog = true;
  s.detailedQueryLog = true;
  StartWith(s);
  Get({"-u", "alice:s3cretPw", base + "/GetJson?JType=1"});
  Get({base + "/GetJson?JType=1&Login=alice&password=s3cretPw"});
  Get({base + "/GetJson?JType=1&Login=alice&PASSWORD=s3cretPw%20x"});
  Get({"-H", "Content-Type: application/json", "--data", R"({"Login":"alice","Password" : "s3cretPw","JType":1})",
       base + "/GetJson"});
  Get({"-H", "Content-Type: application/json", "--data", R"({"Login":"alice","password":"s3cretPw\"x"})",
       base + "/GetJson"});
  Get({"-u", "alice:s3cretPw", "-H", "Content-Type: application/json", "--data", "not json", base + "/GetJson"});
  // Names written with escapes are still Password: the service takes them so.
  Get({base + "/GetJson?JType=1&Login=alice&%50assword=s3cretPw"});
  Get({base + "/GetJson?JType=1&Login=alice&Pass%77ord=s3cretPw"});
  Get({"-H", "Content-Type: application/json", "--data", R"({"Login":"alice","Pass\u0077ord":"s3cretPw","JType":1})",
       base + "/GetJson"});
  Get({base + "/GetJson/other?Login=alice&%50assword=s3cretPw"});
  // Keys as other JSON writers escape them (Python's json.dumps writes every
  // Cyrillic letter as \u, in either hexadecimal case), a \u0000 or a
  // combining mark inside the name, and keys of 64 KB: the name as the
  // reader decodes it decides.
  const std::string longPad(65536, 'a');
  for (const std::string& key :
       {std::string(R"(\u041f\u0430\u0440\u043e\u043b\u044c)"), std::string(R"(\u041F\u0430\u0440\u043E\u043B\u044C)"),
        std::string(R"(\u041F\u0410\u0420\u041E\u041B\u042C)"), std::string(R"(\u0050\u0061\u0073\u0073\u0077\u006F\u0072\u0064)"),
        std::string(R"(Pass\u0000word)"), std::string(R"(\u041f\u0430\u0301\u0440\u043e\u043b\u044c)"),
        std::string(R"(Pa\u00ADssword)"), longPad + "Password", longPad + R"(\u041f\u0430\u0440\u043e\u043b\u044c)",
        std::string(R"(\ud83d\ude00Password)")}) {
    const std::string body = dir / "body.json";
    WriteFile(body, R"({"JType":1,"Login":"alice",")" + key + R"(":"s3cretPw"})");
    Get({"-H", "Content-Type: application/json", "--data-binary", "@" + body, base + "/GetJson"});
  }
  // Near-miss names a client may use for its secret are masked too.
  for (const char* name : {"%20Password", "Password%20", "Passwd", "PASSWD", "pwd", "UserPwd", "db_pass",
                           "%09pass%09", "X" "%70%77%64", "NewPassword"})
    Get({base + "/GetJson?JType=1&Login=alice&" + std::string(name) + "=s3cretPw"});
  Get({"-H", "Content-Type: application/json", "--data",
       R"({"Login":"alice"," Password ":"s3cretPw","Passwd":"s3cretPw","pwd":"s3cretPw","JType":1})", base + "/GetJson"});
  // A password that is no plain string goes whole: an array, an object,
  // nested brackets with escaped quotes and brackets inside strings, a
  // value of 1 MB; and a form part named Password, also as a file part
  // whose text has line breaks and a dash line of its own.
  for (const std::string& value :
       {std::string(R"(["x","s3cretPw"])"), std::string(R"({"b":"s3cretPw"})"),
        std::string(R"([{"a":["]\"}",{"b":"s3cretPw"}]},"s3cretPw"])"),
        "[\"" + std::string(1 << 20, 'x') + "\",\"s3cretPw\"]"}) {
    const std::string body = dir / "body.json";
    WriteFile(body, R"({"JType":1,"Login":"alice","Password":)" + value + R"(,"After":"plain"})");
    Get({"-H", "Content-Type: application/json", "--data-binary", "@" + body, base + "/GetJson"});
  }
  Get({"-F", "Login=alice", "-F", "Password=s3cretPw", "-F", "JType=1", base + "/GetJson"});
  WriteFile(dir / "pw.txt", "s3cretPw\r\n--\r\ns3cretPw\r\n");
  Get({"-F", "JType=1", "-F", "Password=@" + std::string(dir / "pw.txt"), "-F", "Login=alice", base + "/GetJson"});
  // Control characters of a request do not reach the log either.
  Get({"-u", "demo:demo", base + "/GetJson?JType=1&X=%0D%0AFake%1B[31m"});
  server.reset();
  auto lines = log.Lines();
  ASSERT_GT(lines.size(), 20u);
  bool sawTraffic = false;
  bool sawForm = false;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("s3cretPw"), std::string::npos) << l.substr(0, 2000);
    EXPECT_EQ(l.find("YWxpY2U6czNjcmV0UHc"), std::string::npos) << l;  // base64 of alice:s3cretPw
    sawForm |= l.find("name=\"Password\"") != std::string::npos && l.find("name=\"Login\"") != std::string::npos;
    for (unsigned char c : l) EXPECT_GE(c, 0x20) << l;
    sawTraffic |= l.find("LogEventDQ: ") != std::string::npos;
  }
  EXPECT_TRUE(sawTraffic);
  EXPECT_TRUE(sawForm);  // the form parts' other lines are logged as sent
  // With the detailed log on, the memory counters follow the answer.
  EXPECT_TRUE(log.Contains("••• "_cp));
}

// A body the masking cannot read as the endpoint does (a JSON body that is
// not a JSON object, another body that is not JSON) is logged by its length
// alone, so its password never reaches the log whatever surrounds it; a
// form part's header folded over lines is judged unfolded. A body that is
// JSON is still logged as it came, its password masked.
TEST_F(Endpoint, MalformedBodiesAreLoggedByTheirLengthOnly) {
  server.reset();
  TServerSettings s = LoopbackSettings();
  s.detailedLog = true;
  s.detailedQueryLog = true;
  StartWith(s);
  const std::string json = "Content-Type: application/json";
  const std::string form = "Content-Type: multipart/form-data; boundary=b";
  struct Case {
    const char* name;
    std::string contentType, body;
    bool byLength;  // logged as "(... N байт)"
  };
  const std::vector<Case> cases = {
      {"a comment before the colon", json, R"({"Password" /*c*/ :"s3cretPw","JType":1})", true},
      {"a line comment", json, "{\"Password\" // c\n :\"s3cretPw\",\"JType\":1}", true},
      {"single quotes", json, R"({"Password":'s3cretPw',"JType":1})", true},
      {"single-quoted key", json, R"({'Password':'s3cretPw','JType':1})", true},
      {"a sign before the string", json, R"({"Password":- "s3cretPw","JType":1})", true},
      {"a bare key", json, R"({Password:"s3cretPw",JType:1})", true},
      {"a no-break space before the colon", json, "{\"Password\"\xC2\xA0:\"s3cretPw\",\"JType\":1}", true},
      {"a trailing comma", json, R"({"Password":"s3cretPw","JType":1,})", true},
      {"not closed", json, R"({"Password":"s3cretPw","JType":1)", true},
      {"an array, not an object", json, R"(["Password","s3cretPw"])", true},
      {"text/plain, not JSON", "Content-Type: text/plain", R"({"Password" /*c*/ :"s3cretPw"})", true},
      {"no content type, not JSON", "Content-Type:", R"(Password: 's3cretPw')", true},
      {"a folded part header", form,
       "--b\r\nContent-Disposition: form-data;\r\n name=\"Password\"\r\n\r\ns3cretPw\r\n--b--\r\n", false},
      {"folded with a tab", form,
       "--b\r\nContent-Disposition: form-data;\r\n\tname=\"Password\"\r\n\r\ns3cretPw\r\n--b--\r\n", false},
      {"folded after the colon", form,
       "--b\r\nContent-Disposition:\r\n form-data; name=Password\r\n\r\ns3cretPw\r\n--b--\r\n", false},
      {"a URL-encoded form", "Content-Type: application/x-www-form-urlencoded", "Login=alice&Password=s3cretPw&JType=1",
       false},
      {"valid JSON", json, R"({"JType":1,"Password" : "s3cretPw","Mark":"stays"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "body.txt";
    WriteFile(file, c.body);
    const std::size_t before = log.Lines().size();
    Get({"-u", "alice:s3cretPw", "-H", c.contentType, "--data-binary", "@" + file, base + "/GetJson"});
    const auto lines = log.Lines();
    bool recv = false, byLength = false;
    for (std::size_t i = before; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].find("s3cretPw"), std::string::npos) << lines[i];
      if (lines[i].find(" Recv ") == std::string::npos) continue;
      recv = true;
      byLength |= lines[i].find("(тело запроса не разобрано: "_cp + std::to_string(c.body.size()) + " байт)"_cp) !=
                  std::string::npos;
      if (!c.byLength && c.contentType == json) {
        EXPECT_NE(lines[i].find("\"Mark\":\"stays\""), std::string::npos);
      }
    }
    EXPECT_TRUE(recv);
    EXPECT_EQ(byLength, c.byLength);
  }
}

// Secrets however a client spells their names: Russian (UTF-8, escaped or
// Windows-1251), with a German sharp s, short, inside connection strings;
// credential headers (base64 of Basic); texts without secrets stay.
TEST(EndpointTexts, SecretsAreMaskedWhateverTheirNames) {
  struct Case {
    std::string text, masked;
  };
  const Case cases[] = {
      {"/GetJson?Login=a&%D0%9F%D0%B0%D1%80%D0%BE%D0%BB%D1%8C=s3cret&JType=1",
       "/GetJson?Login=a&%D0%9F%D0%B0%D1%80%D0%BE%D0%BB%D1%8C=***&JType=1"},
      {"Логин=a&Пароль=s3cret"_utf8, "Логин=a&Пароль=***"_utf8},
      {"Логин=a&Пароль=s3cret"_cp, "Логин=a&Пароль=***"_cp},
      {"/GetJson?Pa%C3%9Fword=s3cret&JType=1", "/GetJson?Pa%C3%9Fword=***&JType=1"},
      {"/x?PASSWORT=s3cret", "/x?PASSWORT=***"},
      {"/x?pw=s3cret&n=1", "/x?pw=***&n=1"},
      {"/x?db_pw=s3cret", "/x?db_pw=***"},
      {"ConnStr=Login=admin;Password=s3cret;Host=h", "ConnStr=Login=admin;Password=***;Host=h"},
      {"Data Source=x;User ID=sa;Pwd=s3cret", "Data Source=x;User ID=sa;Pwd=***"},
      {"GET / HTTP/1.1\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\nHost: h\r\n",
       "GET / HTTP/1.1\r\nProxy-Authorization: ***\r\nHost: h\r\n"},
      {"authorization: Basic YWxpY2U6czNjcmV0\r\n", "authorization: ***\r\n"},
      {"X-Password: s3cret\r\n", "X-Password: ***\r\n"},
      {R"({"Пароль":"s3cret","JType":1})"_utf8, R"({"Пароль":"***","JType":1})"_utf8},
      // Escaped names are read as the JSON reader decodes them: \u of either
      // case, surrogate pairs, raw Windows-1251 beside escapes; what does not
      // change how a name reads (\u0000, combining marks, zero-width and
      // soft hyphens) is left out of it.
      {R"({"\u041f\u0430\u0440\u043e\u043b\u044c":"s3cret"})", R"({"\u041f\u0430\u0440\u043e\u043b\u044c":"***"})"},
      {R"({"\u041F\u0430\u0440\u043E\u043B\u044C":"s3cret"})", R"({"\u041F\u0430\u0440\u043E\u043B\u044C":"***"})"},
      {R"({"\u0050ass\u0057ORD" : 12345})", R"({"\u0050ass\u0057ORD" : ***})"},
      {R"({"Pa\u0000ss\u200Bword":"s3cret"})", R"({"Pa\u0000ss\u200Bword":"***"})"},
      {R"({"Пар\u0301оль":"s3cret"})"_utf8, R"({"Пар\u0301оль":"***"})"_utf8},
      {R"({"Пар\u043eль":"s3cret"})"_cp, R"({"Пар\u043eль":"***"})"_cp},
      {R"({"\ud83d\ude00pwd":"s3cret","\ud83dpass":"s3cret"})", R"({"\ud83d\ude00pwd":"***","\ud83dpass":"***"})"},
      {R"({"a\"Password":"s3cret"})", R"({"a\"Password":"***"})"},
      {"{\"" + std::string(65536, 'x') + "Password\":\"s3cret\"}", "{\"" + std::string(65536, 'x') + "Password\":\"***\"}"},
      // A value that is no plain string goes to its own closing bracket,
      // whatever brackets and escaped quotes its strings hold; one that
      // does not close goes to the end.
      {R"({"Password":["x","s3cret"],"JType":1})", R"({"Password":***,"JType":1})"},
      {R"({"Password" : {"b":"s3cret"}, "n":2})", R"({"Password" : ***, "n":2})"},
      {R"({"Password":[{"a":"]}\"]"},["s3cret",{}]],"Login":"a"})", R"({"Password":***,"Login":"a"})"},
      {R"({"Password":["s3cret", {"b":"x"})", R"({"Password":***)"},
      {"{\"Password\":[\"" + std::string(1 << 20, 'x') + "\"],\"JType\":1}", R"({"Password":***,"JType":1})"},
      // A form part named as a password: its content, to the boundary in
      // front of its headers, whatever lines it holds; other parts stay.
      {"--b1\r\nContent-Disposition: form-data; name=\"Password\"\r\n\r\ns3\r\n--\r\ncret\r\n--b1\r\n"
       "Content-Disposition: form-data; name=\"JType\"\r\n\r\n1\r\n--b1--\r\n",
       "--b1\r\nContent-Disposition: form-data; name=\"Password\"\r\n\r\n***\r\n--b1\r\n"
       "Content-Disposition: form-data; name=\"JType\"\r\n\r\n1\r\n--b1--\r\n"},
      {"--b\r\ncontent-disposition: form-data; filename=\"a\"; name=pwd\r\nContent-Type: text/plain\r\n\r\ns3cret",
       "--b\r\ncontent-disposition: form-data; filename=\"a\"; name=pwd\r\nContent-Type: text/plain\r\n\r\n***"},
      {"--b\r\nContent-Disposition: form-data; name=\"Password\"\r\ns3cret", "--b\r\nContent-Disposition: form-data; name=\"Password\"\r\n***"},
      {"--b\r\nContent-Disposition: form-data;\r\n name=\"Password\"\r\n\r\ns3cret\r\n--b--",
       "--b\r\nContent-Disposition: form-data;\r\n name=\"Password\"\r\n\r\n***\r\n--b--"},
      {"--b\r\nContent-Disposition:\r\n\tform-data;\r\n\tname=Password\r\n\r\ns3cret\r\n--b--",
       "--b\r\nContent-Disposition:\r\n\tform-data;\r\n\tname=Password\r\n\r\n***\r\n--b--"},
      {"--b\r\nContent-Disposition: form-data; name=\"Login\"; filename=\"Password\"\r\n\r\nalice\r\n--b--",
       "--b\r\nContent-Disposition: form-data; name=\"Login\"; filename=\"Password\"\r\n\r\nalice\r\n--b--"},
      // Escaped names that are no secrets stay, as do their values.
      {R"({"\u0050ower":"5","T\u0000ype":"x"})", R"({"\u0050ower":"5","T\u0000ype":"x"})"},
      // Near names that are no secrets.
      {"/x?pwr=5&power=3&typewriter=1&spw=2", "/x?pwr=5&power=3&typewriter=1&spw=2"},
      {"/GetJson?DateTime=2024-01-01 12:00&MOVRA=1", "/GetJson?DateTime=2024-01-01 12:00&MOVRA=1"},
      {"Host: h\r\nAccept: */*\r\n", "Host: h\r\nAccept: */*\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPasswords(c.text), c.masked) << c.text;
}

TEST(EndpointTexts, ClientErrorsCarryNoSqlAndNoPaths) {
  struct Case {
    std::string message, client;
  };
  const Case cases[] = {
      {"Ошибка при формировании JSON: ProcessMOVRA: «Open of q on \"/srv/koru/DB/ST1/VELKMOVRA.FDB\": SELECT l.ID\r\n"_cp +
           "FROM LOGTRAN l WHERE l.X IN (1,2) -> Dynamic SQL Error; Too many values» DB: C:\\KORU\\DB\\ST1\\VELKMOVRA.FDB"_cp,
       "Ошибка при формировании JSON: ProcessMOVRA: «Open of q on \"***\" -> Dynamic SQL Error; Too many values» DB: ***"_cp},
      {"Connect to database \"127.0.0.1/3050:/var/lib/x y.fdb\" -> I/O error during \"open\" operation for file "
       "\"/var/lib/x y.fdb\"",
       "Connect to database \"***\" -> I/O error during \"open\" operation for file \"***\""},
      {"Execute on \"db\": with recursive t as (select 1 from rdb$database) select * from t -> lock conflict",
       "Execute on \"db\" -> lock conflict"},
      // Texts without either stay as they are.
      {"Ошибка значения параметра: «MOVRA»: «x»"_cp, "Ошибка значения параметра: «MOVRA»: «x»"_cp},
      {"GetRequestName: Неизвестный тип запроса"_cp, "GetRequestName: Неизвестный тип запроса"_cp},
      {"Ratio 3/4: selected", "Ratio 3/4: selected"},
      // A path before its reason keeps the colon; a database with its folder is a path.
      {"Cannot open /srv/koru/DB/X.FDB: Permission denied", "Cannot open ***: Permission denied"},
      {"Файл DB\\ST1\\VELKMOVRA.FDB не найден"_cp, "Файл *** не найден"_cp},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientErrorText(c.message), c.client) << Cp1251ToUtf8(c.message);
  // Report pages name a file by its name alone.
  const Case named[] = {
      {"Open on \"/srv/koru root/DB/X.FDB\": SELECT 1 FROM T -> lock conflict", "Open on \"X.FDB\" -> lock conflict"},
      {"Шаблон /srv/koru/Templates/a.htm: нет файла"_cp, "Шаблон a.htm: нет файла"_cp},
      {"Шаблон C:\\KORU\\Templates\\b.htm не найден"_cp, "Шаблон b.htm не найден"_cp},
  };
  for (const auto& c : named)
    EXPECT_EQ(ClientErrorText(c.message, TPathsShown::FileNames), c.client) << Cp1251ToUtf8(c.message);
}

// A PKCS#12 file made by openssl for the test.
std::string MakePkcs12(const TempDir& dir, const std::string& password, bool legacy) {
  std::string key = dir / "key.pem", crt = dir / "crt.pem", p12 = dir / (legacy ? "legacy.p12" : "cert.p12");
  EXPECT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                        "-days", "2", "-subj", "/CN=127.0.0.1"})
                .exitCode,
            0);
  std::vector<std::string> args = {"openssl", "pkcs12", "-export", "-inkey", key, "-in", crt,
                                   "-out",    p12,      "-passout", "pass:" + password};
  if (legacy) args.push_back("-legacy");
  EXPECT_EQ(RunProgram(args).exitCode, 0);
  EXPECT_EQ(::chmod(p12.c_str(), 0600), 0);  // it holds the private key
  return p12;
}

TEST(EndpointTls, TlsVersionsAndCertificates) {
  TempDir dir;
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy PKCS#12" : "PKCS#12");
    TServerSettings s = LoopbackSettings();
    s.ssl = true;
    s.certFile = MakePkcs12(dir, "p12pass", legacy);
    s.keyPassword = "p12pass";
    CapturedLog log;
    TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
    ASSERT_TRUE(server.StartServer());
    EXPECT_TRUE(log.Contains(" SSL"));
    std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/GetJson?JType=1";
    struct Case {
      std::vector<std::string> args;
      bool works;
    };
    const Case cases[] = {
        {{"--tlsv1.2", "--tls-max", "1.2"}, true},
        {{"--tlsv1.3", "--tls-max", "1.3"}, true},
        {{"--tlsv1.1", "--tls-max", "1.1", "--ciphers", "DEFAULT@SECLEVEL=0"}, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args[0]);
      std::vector<std::string> args = {"-k", "-u", "demo:demo"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back(url);
      CurlResult r = Curl(args, dir / "h.txt");
      if (c.works) {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.status, 200);
      } else {
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(r.status, 0);
      }
    }
    // Plain HTTP on the TLS port gets no answer.
    CurlResult plain = Curl({"http://127.0.0.1:" + std::to_string(server.Port()) + "/GetJson?JType=1"}, dir / "h.txt");
    EXPECT_NE(plain.status, 200);
    server.StopServer();
  }
}

TEST(EndpointTls, CertificateProblemsStopTheStart) {
  TempDir dir;
  TServerSettings s = LoopbackSettings();
  s.ssl = true;
  s.certFile = dir / "missing.p12";
  CapturedLog log;
  try {
    TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
    FAIL() << "a missing certificate must stop the creation";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Не найден файл сертификата: "_cp + s.certFile);
  }
  // A key file other accounts may read (as openssl leaves it, 0644) or
  // write is refused by name, with why; 0600 and 0400 are used.
  s.certFile = MakePkcs12(dir, "right", false);
  s.keyPassword = "right";
  for (mode_t mode : {0644, 0640, 0604, 0620, 0602}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(s.certFile.c_str(), mode), 0);
    try {
      TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
      ADD_FAILURE() << "a key file open to others must stop the creation";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Файл сертификата "_cp + s.certFile +
                                 " доступен другим пользователям (нужны права 0600): в нем закрытый ключ сервера"_cp);
    }
  }
  for (mode_t mode : {0600, 0400}) {
    ASSERT_EQ(::chmod(s.certFile.c_str(), mode), 0);
    EXPECT_NO_THROW(TServerClass(s, std::make_unique<EchoBackend>(), log.Sink())) << mode;
  }
  // A wrong password names the cause.
  ASSERT_EQ(::chmod(s.certFile.c_str(), 0600), 0);
  s.keyPassword = "wrong";
  try {
    TServerClass server(s, std::make_unique<EchoBackend>(), log.Sink());
    FAIL() << "a wrong password must stop the creation";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("wrong password"), std::string::npos) << e.Message();
  }
}

TEST(EndpointStart, ModesAndPortInUse) {
  CapturedLog log;
  TServerSettings s = LoopbackSettings();
  s.mode = 0;
  TServerClass first(s, std::make_unique<EchoBackend>(), log.Sink());
  ASSERT_TRUE(first.StartServer());
  EXPECT_EQ(first.Mode(), 5);  // 0 is taken as the office mode
  EXPECT_TRUE(log.Contains("HTTP сервер запущен. Порт: "_cp + std::to_string(first.Port())));

  s.port = first.Port();
  TServerClass second(s, std::make_unique<EchoBackend>(), log.Sink());
  try {
    second.StartServer();
    FAIL() << "a port in use must fail the start";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("HTTP ошибка запуска HTTP сервера. Порт: "_cp + std::to_string(first.Port()) + ": ", 0),
              0u)
        << e.Message();
  }
  // A mode outside 0, 1, 5 and 6 fails the start as an error of the
  // settings, naming the key and the modes it may hold; nothing listens.
  s.port = 0;
  for (int mode : {3, 7, -1}) {
    s.mode = mode;
    TServerClass third(s, std::make_unique<EchoBackend>(), log.Sink());
    try {
      third.StartServer();
      ADD_FAILURE() << "mode " << mode << " must fail the start";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "HTTP ошибка запуска HTTP сервера. Порт: 0: Ошибка в настройках INI\\JsonGate.set: [Main] Mode="_cp +
                                 std::to_string(mode) +
                                 " - неизвестный режим работы (1 - сервер, 5 - офис, 6 - магазин, 0 - офис)"_cp);
    }
    EXPECT_FALSE(third.Active());
  }

  // A stopped server starts again.
  first.StopServer();
  EXPECT_FALSE(first.Active());
  EXPECT_TRUE(log.Contains("HTTP сервер остановлен"_cp));
  ASSERT_TRUE(first.StartServer());
  TempDir dir;
  EXPECT_EQ(Curl({"-u", "demo:demo", "http://127.0.0.1:" + std::to_string(first.Port()) + "/GetJson?JType=1"},
                 dir / "h.txt")
                .status,
            200);
}

}  // namespace
