// The report request bridge.
#include "ReportsSRC/Reports/client/ReportBridge.h"

#include <chrono>
#include <cstring>

#include "Library/AbstractPayment.h"
#include "Library/DCOMUtils.h"
#include "Library/Tools.h"
#include "Library/VariantStream.h"
#include "ReportsSRC/Reports/client/ReportThread.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

std::atomic<TGetReportProc> g_callback{nullptr};
// The HTML form of the last request, for a following 55; read and written
// only on the calling (main) thread.
std::string LastText2;

constexpr std::uint8_t kCatalogueReport = 35;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A direct call of the host callback on the calling thread.
std::string CallHostDirect(const Variant& params) {
  // The callback is called without a null check here, so callers must test g_callback first, as
  // GetProviderData and RptCallFunction do.
  std::string answer;
  g_callback.load()(answer, kCatalogueReport, params);
  return answer;
}

}  // namespace

void SetReportCallback(TGetReportProc proc) { g_callback.store(proc); }

void MakeReportRequest(const Variant& params, std::int32_t tag, Variant& request) {
  request = VarArrayOf({Variant(), Variant("#GetReportNewCall#"), params, Variant(tag)});
}

void SplitReportAnswer(std::string& text, std::string& text2, std::string&& answer) {
  // Only the first delimiter cuts: "A", delimiter, "B", delimiter, "C" gives text "A" and text2
  // "B", delimiter, "C".
  const std::size_t p = answer.find(kRepDelimiter);
  if (p == std::string::npos) {
    text = std::move(answer);
    text2.clear();
    return;
  }
  // The tail must be copied out before the resize drops it; the head then moves without a copy.
  text2.assign(answer, p + std::strlen(kRepDelimiter), std::string::npos);
  answer.resize(p);
  text = std::move(answer);
}

void CallReportFunction(std::uint8_t funcNo, const Variant& params, std::string& text) {
  // Runs no report and ignores params: it hands over the kept HTML once, so a second request in a
  // row gets an empty text.
  if (funcNo == kHtmlOfLastReport) {
    text = std::move(LastText2);
    LastText2.clear();
    return;
  }
  LastText2.clear();
  text.clear();
  RunReportFunction(funcNo, params, text, LastText2);
}

void RunReportFunction(std::uint8_t funcNo, const Variant& params, std::string& text, std::string& text2) {
  // Emptied before anything below can raise, so a failed report leaves no text of an earlier one
  // in either output.
  text.clear();
  text2.clear();
  // Unset (no getter, or an empty answer) reads as 0, as the host's variant
  // conversion gives; a value that is no number raises to the caller.
  const std::int32_t tag = HostGetValue ? AskHostValue(HostGetValue, HostValue::AltDataMode).AsInteger() : 0;
  Variant request;
  MakeReportRequest(params, tag, request);
  std::string answer;
  RunReportInThread(funcNo, request, DispatchReportRequest, nullptr, answer);
  SplitReportAnswer(text, text2, std::move(answer));
}

std::string RemoteGetReportEx(std::uint8_t funcNo, const Variant& request, int& step) {
  // step tells the caller how far the call got, even when it raises: 1 connecting, 2 calling and
  // decoding, 3 releasing the connection. A non-text answer thus fails with 2.
  step = 1;
  TServerConnectionPtr conn = CreateServerConnection(kStationServerGUID, ServerHost, true);
  step = 2;
  std::string result;
  try {
    const Variant answer = VariantFromStream(
        conn->CallMethod("GetReportEx", VariantToStream(VarArrayOf({Variant(static_cast<int>(funcNo)), request}))));
    if (!VarIsStr(answer))
      throw EReportAnswerError("GetReportEx: сервер станции "_cp + conn->Address() + " вернул не текст, а "_cp +
                               VarTypeAsText(answer.VType()));
    result = answer.AsString();
  } catch (...) {
    // The call's failure is the one reported; freeing cannot add to it.
    try {
      FreeServerConnection(conn);
    } catch (...) {
    }
    throw;
  }
  // After a successful call a failure to free is not swallowed: it reaches the caller with step 3,
  // and the result is not returned.
  step = 3;
  FreeServerConnection(conn);
  return result;
}

void DispatchReportRequest(std::uint8_t funcNo, const Variant& request, std::string& answer) {
  // Stays 0 on the host callback path, so err=0 in the log means the failure was not in the server
  // call.
  int step = 0;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    if (WorkMode == 0 || WorkMode == 3) {
      // Loaded once, so the pointer tested is the pointer called even if SetReportCallback runs in
      // between.
      TGetReportProc cb = g_callback.load();
      if (!cb) throw Exception("Отчет не сформирован, т.к. переменная \"GetReport_\" не инициализирована!"_cp);
      cb(answer, funcNo, request);
    } else {
      answer = RemoteGetReportEx(funcNo, request, step);
    }
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    ReportsLogger().WriteFmt("Отчет #%d сформирован (%d мс; %d байт)"_cp,
                             {static_cast<int>(funcNo), ms, static_cast<long long>(answer.size())}, 1);
  } catch (const std::exception& e) {
    // Logging has its own try so that a failure in it cannot replace the report's error; the throw
    // below passes on the original exception.
    try {
      const std::string msg = e.what();
      ReportsLogger().WriteFmt("Ошибка формирования отчета #%d: err=%d %s"_cp, {static_cast<int>(funcNo), step, msg}, 2);
    } catch (...) {
    }
    throw;
  }
}

// A missing getter, an empty answer and a failing call or conversion all count as false, so
// callers need no handler.
bool client::IsOilDepotMode() {
  if (!HostGetValue) return false;
  try {
    const Variant v = AskHostValue(HostGetValue, HostValue::OilDepot);
    return !VarIsClear(v) && v.AsBoolean();
  } catch (...) {
    return false;
  }
}

std::string StrictHexToBytes(std::string_view hex) {
  if (hex.size() % 2 != 0)
    throw EConvertError("Шестнадцатеричный текст нечетной длины ("_cp + std::to_string(hex.size()) + ")");
  std::string bytes(hex.size() / 2, '\0');
  // Each pair gives one byte: "4A" is 4 * 16 + 10 = 74. The position in the error is 1-based and
  // names the pair's first character, so a bad fourth character is reported at 3.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0)
      throw EConvertError("Недопустимый символ в шестнадцатеричном тексте в позиции "_cp + std::to_string(2 * i + 1));
    bytes[i] = static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

void GetProviderData(const std::string& sql, std::int32_t base, Variant& data) {
  // Tested outside the try, so this error reaches the caller without passing through RaiseWrapped.
  if (!g_callback.load()) throw Exception("GetProviderData -> функция \"GetReport\" не определа!"_cp);
  try {
    const std::string bytes =
        StrictHexToBytes(CallHostDirect(VarArrayOf({Variant(static_cast<unsigned char>(2)), Variant(sql), Variant(base)})));
    // The bounds are inclusive: 3 bytes give 0..2, and an empty answer gives 0..-1, an array with
    // no elements, for which the copy is skipped.
    Variant v = VarArrayCreate({0, static_cast<int>(bytes.size()) - 1}, varByte);
    if (!bytes.empty()) std::memcpy(v.Array().Data(), bytes.data(), bytes.size());
    // Assigned last, so a failed call or bad hex leaves the caller's data as it was.
    data = std::move(v);
  } catch (...) {
    RaiseWrapped("GetProviderData");
  }
}

void RptCallFunction(std::int32_t funcNo, const Variant& params, Variant& res) {
  try {
    if (!g_callback.load()) throw Exception("Функция \"GetReport\" не определа!"_cp);
    const std::string answer =
        CallHostDirect(VarArrayOf({Variant(static_cast<unsigned char>(17)), Variant(funcNo), params}));
    res = HexToVariant(answer);
  } catch (...) {
    RaiseWrapped("RptCallFunction");
  }
}

void RptCallFunctionWithGSMDBConnect(std::int32_t funcNo, const Variant& params, Variant& res) {
  try {
    // The real number travels inside the parameters: funcNo 7 reaches the host as (17, 2, (7,
    // params)). An error passes through RaiseWrapped twice, first in RptCallFunction and then
    // here.
    RptCallFunction(2, VarArrayOf({Variant(funcNo), params}), res);
  } catch (...) {
    RaiseWrapped("RptCallFunctionWithGSMDBConnect");
  }
}

void ResetReportBridge() {
  // clear alone may keep the buffer of a large report, so shrink_to_fit asks for its release. The
  // host callback stays set.
  LastText2.clear();
  LastText2.shrink_to_fit();
}

}  // namespace koru
