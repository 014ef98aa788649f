// The report request road: the new-call request, the answer split, the kept
// HTML form of request 55, the route by workplace mode (host callback or the
// station server over the real link), the log lines, the report thread's
// error text, and the direct calls 35/2 and 35/17 with their bad answers.
#include "ReportsSRC/Reports/client/ReportBridge.h"

#include <filesystem>
#include <thread>

#include "ClientTestKit.h"
#include "Library/VariantStream.h"
#include "StationFake.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

struct THostCall {
  int FuncNo;
  Variant Request;
  std::thread::id Thread;
};
// Needed because the callback runs on the report thread for ordinary requests and on the test's
// own thread for the direct calls.
std::mutex g_lock;
std::vector<THostCall> g_calls;
std::string g_answer;
bool g_throw = false;

void BridgeHostReport(std::string& answer, std::int32_t funcNo, Variant request) {
  std::lock_guard g(g_lock);
  // Recorded before the throw below, so a request that fails still counts as one that reached the
  // host.
  g_calls.push_back({funcNo, request, std::this_thread::get_id()});
  if (g_throw) throw Exception("в отчете нет данных"_cp);
  answer = g_answer;
}

class BridgeTest : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    g_calls.clear();
    g_answer.clear();
    g_throw = false;
  }
  // Host values and InitRepProps as InitReportMenu makes them.
  void Mode(const std::string& values, bool callback = true) {
    Host(values);
    InitRepProps(nullptr, nullptr);
    // Passing false clears the callback, which gives the "not initialized" failure instead of an
    // answer.
    SetReportCallback(callback ? &BridgeHostReport : nullptr);
  }
  // Returns the text part alone; an HTML part stays behind in the bridge until request 55 fetches
  // it.
  std::string Call(std::uint8_t funcNo, const Variant& params) {
    std::string text;
    CallReportFunction(funcNo, params, text);
    return text;
  }
};

}  // namespace

TEST_F(BridgeTest, RequestIsTheNewCallWrapperWithTheDataModeTag) {
  Variant request;
  MakeReportRequest(VarArrayOf({Variant(1)}), 7, request);
  // A high bound of 3 means four elements counted from 0: an empty one, the marker text, the
  // caller's parameters and the data mode tag.
  ASSERT_EQ(VarArrayHighBound(request, 1), 3);
  EXPECT_TRUE(request[0].IsEmpty());
  EXPECT_EQ(request[1].AsString(), "#GetReportNewCall#");
  EXPECT_EQ(VarType(request[1]), varOleStr);
  EXPECT_EQ(request[2], VarArrayOf({Variant(1)}));
  EXPECT_EQ(VarType(request[3]), varInteger);
  EXPECT_EQ(request[3].AsInteger(), 7);
}

TEST_F(BridgeTest, AnswerSplitsAtTheFirstDelimiter) {
  // Without a delimiter the whole answer is text. With two, the first one splits and the second
  // stays inside the HTML, so "H1#RepDelimiter#H2" comes out unchanged.
  struct Case {
    std::string answer, text, html;
  } cases[] = {
      {"только текст"_cp, "только текст"_cp, ""},
      {"T#RepDelimiter#H", "T", "H"},
      {"T#RepDelimiter#H1#RepDelimiter#H2", "T", "H1#RepDelimiter#H2"},
      {"#RepDelimiter#", "", ""},
      {"", "", ""},
  };
  // Taken by copy, since the answer is moved away in the call.
  for (auto c : cases) {
    // Filled beforehand to show that both outputs are overwritten, even when the answer is empty.
    std::string text = "x", html = "y";
    SplitReportAnswer(text, html, std::move(c.answer));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(html, c.html);
  }
}

TEST_F(BridgeTest, RequestFiftyFiveHandsOutTheKeptHtmlOnce) {
  Mode("46=i:0\n56=i:3\n");
  EXPECT_EQ(Call(55, Variant()), "");  // nothing kept yet
  EXPECT_TRUE(g_calls.empty());
  g_answer = "текст#RepDelimiter#<html>"_cp;
  EXPECT_EQ(Call(12, VarArrayOf({Variant(1)})), "текст"_cp);
  EXPECT_EQ(Call(55, VarArrayOf({})), "<html>");
  // Fetching empties the store, so a second 55 finds nothing.
  EXPECT_EQ(Call(55, VarArrayOf({})), "");
  g_answer = "без html"_cp;
  Call(12, VarArrayOf({}));
  EXPECT_EQ(Call(55, VarArrayOf({})), "");
  ASSERT_EQ(g_calls.size(), 2u);  // 55 never reaches the host
  EXPECT_EQ(g_calls[0].FuncNo, 12);
  EXPECT_EQ(g_calls[0].Request[3].AsInteger(), 3);  // host value 56
  EXPECT_NE(g_calls[0].Thread, std::this_thread::get_id());  // on the report thread
  std::string text, html;
  g_answer = "a#RepDelimiter#b";
  // Here both parts go straight to the caller, with no request 55 in between.
  RunReportFunction(45, VarArrayOf({}), text, html);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(html, "b");
}

TEST_F(BridgeTest, InProcessModesUseTheCallbackAndLogTheOutcome) {
  for (const char* mode : {"46=i:0\n", "46=i:3\n"}) {
    // Starts each mode from a cleared call list; otherwise the second round would count two calls.
    TearDown();
    SetUp();
    Mode(mode);
    // The logged size covers the raw answer with its delimiter: 5 + 14 + 4 = 23 bytes.
    g_answer = std::string(5, 'x') + "#RepDelimiter#" + "1234";
    EXPECT_EQ(Call(9, VarArrayOf({})), "xxxxx");
    ASSERT_EQ(g_calls.size(), 1u) << mode;
    EXPECT_NE(Log().find("Отчет #9 сформирован ("_cp), std::string::npos) << mode;
    EXPECT_NE(Log().find(" мс; 23 байт)"_cp), std::string::npos) << Cp1251ToUtf8(Log());
  }
}

TEST_F(BridgeTest, FailuresBecomeTheAnswerTextAndAreLoggedWithTheStep) {
  Mode("46=i:0\n", false);
  // A failure is not thrown at the caller but returned as the report text, behind a fixed prefix.
  // The log has the same message with a step number: err=0 here in process, err=1 when the server
  // can't be reached, err=2 when its answer is no text.
  EXPECT_EQ(Call(9, VarArrayOf({})),
            "Ошибка в потоке подготовки отчета: Отчет не сформирован, т.к. переменная \"GetReport_\" не инициализирована!"_cp);
  EXPECT_NE(Log().find("Ошибка формирования отчета #9: err=0 Отчет не сформирован"_cp), std::string::npos);
  SetReportCallback(&BridgeHostReport);
  g_throw = true;
  EXPECT_EQ(Call(14, VarArrayOf({})), "Ошибка в потоке подготовки отчета: в отчете нет данных"_cp);
  EXPECT_NE(Log().find("Ошибка формирования отчета #14: err=0 в отчете нет данных"_cp), std::string::npos);
  EXPECT_EQ(Call(55, VarArrayOf({})), "");
}

TEST_F(BridgeTest, RemoteModesGoToTheStationServerEvenWithACallback) {
  test::StationFake station(root.path());
  station.On("GetReportEx", [](const Variant& args) {
    // The server gets the function number in args[0] and the request array in args[1]. For 107 it
    // answers "отчет 107", the delimiter, and the marker text from args[1][1] in bold tags.
    return Variant("отчет "_cp + std::to_string(args[0].AsInteger()) + "#RepDelimiter#<b>" + args[1][1].AsString() + "</b>");
  });
  for (const char* mode : {"46=i:1\n", "46=i:2\n", "46=i:4\n"}) {
    Mode(std::string(mode) + "7=s:127.0.0.1\n102=b:1\n56=i:1\n");
    EXPECT_EQ(Call(107, VarArrayOf({Variant(5)})), "отчет 107"_cp) << mode;
    EXPECT_EQ(Call(55, VarArrayOf({})), "<b>#GetReportNewCall#</b>") << mode;
  }
  // Mode installed the callback as well, so an empty list shows that the remote route passes it
  // by.
  EXPECT_TRUE(g_calls.empty());
  // Three modes with two requests each, yet three calls: 55 is served from the kept HTML and
  // doesn't go to the server.
  ASSERT_EQ(station.Calls().size(), 3u);
  const Variant args = station.Calls()[0].second;
  EXPECT_EQ(VarType(args[0]), varInteger);
  EXPECT_EQ(args[1][2], VarArrayOf({Variant(5)}));
  EXPECT_EQ(args[1][3].AsInteger(), 1);
}

TEST_F(BridgeTest, RemoteFailuresNameTheServerAndTheStep) {
  {
    // Lives in its own block so that the server is gone at the closing brace, while the client
    // keeps the same mode and address for the call after it.
    test::StationFake station(root.path());
    // A number is refused, not turned into the text "42".
    station.On("GetReportEx", [](const Variant&) { return Variant(42); });
    Mode("46=i:1\n7=s:127.0.0.1\n102=b:1\n");
    const std::string text = Call(12, VarArrayOf({}));
    EXPECT_NE(text.find("вернул не текст"_cp), std::string::npos) << Cp1251ToUtf8(text);
    EXPECT_NE(Log().find("Ошибка формирования отчета #12: err=2"_cp), std::string::npos);
    // Takes over from the handler above; the server's own exception text has to reach the report
    // text.
    station.On("GetReportEx", [](const Variant&) -> Variant { throw Exception("отчет упал на сервере"_cp); });
    EXPECT_NE(Call(12, VarArrayOf({})).find("отчет упал на сервере"_cp), std::string::npos);
  }
  // the server is gone: the connection fails, naming host and port
  const std::string text = Call(13, VarArrayOf({}));
  // rfind with position 0 is a test for a prefix.
  EXPECT_EQ(text.rfind("Ошибка в потоке подготовки отчета: "_cp, 0), 0u);
  EXPECT_NE(text.find("127.0.0.1:"), std::string::npos) << Cp1251ToUtf8(text);
  EXPECT_NE(Log().find("Ошибка формирования отчета #13: err=1"_cp), std::string::npos);
}

TEST_F(BridgeTest, SlowServerRunsIntoTheLinkTimeout) {
  // The 300 is the link timeout in milliseconds, and it comes back in the error text. The handler
  // sleeps 1500 ms, well past it, so its answer comes too late.
  test::StationFake station(root.path(), 300);
  station.On("GetReportEx", [](const Variant&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Variant("поздно"_cp);
  });
  Mode("46=i:1\n7=s:127.0.0.1\n102=b:1\n");
  const std::string text = Call(12, VarArrayOf({}));
  EXPECT_NE(text.find("нет ответа за 300 мс"_cp), std::string::npos) << Cp1251ToUtf8(text);
  EXPECT_NE(text.find("127.0.0.1:" + std::to_string(station.Port())), std::string::npos) << Cp1251ToUtf8(text);
}

TEST_F(BridgeTest, LargeAnswerArrivesWhole) {
  Mode("46=i:0\n");
  // About 9 MB in one answer: 6291456 bytes of text and 3145728 of HTML, with a single delimiter
  // between them.
  g_answer = std::string(6 << 20, 't') + "#RepDelimiter#" + std::string(3 << 20, 'h');
  std::string text, html;
  RunReportFunction(45, VarArrayOf({}), text, html);
  EXPECT_EQ(text.size(), std::size_t{6 << 20});
  EXPECT_EQ(html.size(), std::size_t{3 << 20});
}

TEST_F(BridgeTest, DataModeTagThatIsNoNumberReachesTheCaller) {
  Mode("46=i:0\n56=s:abc\n");
  std::string text;
  // Unlike a failing report, a bad tag throws out of the call, and the host is never asked.
  EXPECT_THROW(CallReportFunction(12, VarArrayOf({}), text), Exception);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(BridgeTest, ProviderDataIsAskedOnTheCallingThreadInEveryMode) {
  Mode("46=i:1\n");  // a remote mode: still the host callback
  // Hex text in mixed case, two digits a byte: 0A, FF, 10, hence a size of 3 and 0xFF at index 1.
  g_answer = "0aFF10";
  Variant data;
  GetProviderData("SELECT 1", 1, data);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].FuncNo, 35);
  EXPECT_EQ(g_calls[0].Thread, std::this_thread::get_id());
  // Pins the request in its stream form, so one altered byte is enough to fail.
  EXPECT_EQ(VariantToHex(g_calls[0].Request), "0C20000001000000000000000200000011000000020800000008000000530045004C00450043005400200031000300000001000000");
  ASSERT_EQ(data.Array().ElementType(), varByte);
  ASSERT_EQ(data.Array().DataSize(), 3u);
  EXPECT_EQ(data.Array().Data()[1], 0xFF);
  // An odd number of digits, a letter outside the hex range, and a blank in the place of a digit.
  for (const char* bad : {"ABC", "0G", "12 4"}) {
    g_answer = bad;
    EXPECT_THROW(GetProviderData("SELECT 1", 0, data), EConvertError) << bad;
  }
  SetReportCallback(nullptr);
  try {
    GetProviderData("SELECT 1", 0, data);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "GetProviderData -> функция \"GetReport\" не определа!"_cp);
  }
  EXPECT_FALSE(std::filesystem::exists(root / "LogFiles/Reports.log"));  // direct calls log nothing
}

TEST_F(BridgeTest, CustomFunctionCallsDecodeTheVariantStream) {
  Mode("46=i:0\n");
  // The callback answers with hex of a variant stream, so 41 has to survive being written, sent as
  // text and read back.
  g_answer = VariantToHex(Variant(41));
  Variant res;
  // Bounds 0 to -1 make an array without elements; it must arrive as such, which the high bound of
  // -1 checks further down.
  RptCallFunctionWithGSMDBConnect(2, VarArrayCreate({0, -1}, varVariant), res);
  EXPECT_EQ(res.AsInteger(), 41);
  ASSERT_EQ(g_calls.size(), 1u);
  const Variant p = g_calls[0].Request;
  EXPECT_EQ(VarType(p[0]), varByte);
  EXPECT_EQ(p[0].AsInteger(), 17);
  EXPECT_EQ(p[1].AsInteger(), 2);
  // The function number and its parameters travel as a nested pair in the third element.
  EXPECT_EQ(p[2][0].AsInteger(), 2);
  EXPECT_EQ(VarArrayHighBound(p[2][1], 1), -1);
  EXPECT_EQ(g_calls[0].Thread, std::this_thread::get_id());

  g_answer = "03000000050";  // odd length
  try {
    RptCallFunction(1, Variant(), res);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("RptCallFunction -> "), 0u) << Cp1251ToUtf8(e.Message());
  }
  SetReportCallback(nullptr);
  try {
    RptCallFunctionWithGSMDBConnect(2, Variant(), res);
    FAIL();
  } catch (const Exception& e) {
    // Each wrapper puts its own name in front as the error passes through, so the outermost name
    // comes first.
    EXPECT_EQ(e.Message(),
              "RptCallFunctionWithGSMDBConnect -> RptCallFunction -> Функция \"GetReport\" не определа! <# Exception #>"_cp);
  }
}

TEST_F(BridgeTest, OilDepotModeFromHostValueEighty) {
  EXPECT_FALSE(client::IsOilDepotMode());  // no getter
  Mode("80=b:1\n");
  EXPECT_TRUE(client::IsOilDepotMode());
  // A getter that throws and a text that is no boolean both count as "no"; neither error gets out
  // to the caller.
  Mode("80=throw:сбой\n"_cp);
  EXPECT_FALSE(client::IsOilDepotMode());
  Mode("80=s:abc\n");
  EXPECT_FALSE(client::IsOilDepotMode());
}
