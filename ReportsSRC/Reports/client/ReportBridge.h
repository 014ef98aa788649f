// The one road of report requests: a function number and a parameter array
// become a new-call request, run on the report thread behind the wait window
// (ReportThread.h) against the host's in-process report callback (workplace
// modes 0 and 3) or the station server's "GetReportEx" (other modes), logged,
// and split into the text and HTML forms. Also the direct calls the handlers
// use for data (35/2 provider packets, 35/17 custom functions), made on the
// calling thread through the host callback in every mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Library/HostCallbacks.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

// The station server answered a report with something that is not text.
KORU_EXCEPTION(EReportAnswerError, Exception);

inline constexpr const char* kRepDelimiter = "#RepDelimiter#";
inline constexpr std::uint8_t kHtmlOfLastReport = 55;

// The host's report callback the bridge uses (null: none given).
void SetReportCallback(TGetReportProc proc);

// [empty, "#GetReportNewCall#", Params, int32 Tag].
void MakeReportRequest(const Variant& params, std::int32_t tag, Variant& request);
// Text := before the first delimiter, Text2 := after it (whole answer and ""
// when there is none). Answer may be moved from.
void SplitReportAnswer(std::string& text, std::string& text2, std::string&& answer);

// 55: hands out the kept HTML form and empties it; any other number sends
// the request and keeps its HTML form for a following 55.
void CallReportFunction(std::uint8_t funcNo, const Variant& params, std::string& text);
// Both forms of one request.
void RunReportFunction(std::uint8_t funcNo, const Variant& params, std::string& text, std::string& text2);
// The worker of the report thread: routes by workplace mode, logs the
// outcome, raises on failure.
void DispatchReportRequest(std::uint8_t funcNo, const Variant& request, std::string& answer);
// The station server's "GetReportEx" on a connection made for this request.
std::string RemoteGetReportEx(std::uint8_t funcNo, const Variant& request, int& step);

// Host value 80 as a Boolean; False without a getter or when asking fails.
// The client's own, over the getter the host gave the client (the report
// generator asks its own getter under the same name), so it stands in a
// namespace of its own: a program linking both gets each one once.
namespace client {
bool IsOilDepotMode();
}

// 35 [byte 2, SQL, int Base] on the calling thread: Data := the packet bytes
// as a byte array.
void GetProviderData(const std::string& sql, std::int32_t base, Variant& data);
// 35 [byte 17, int FuncNo, Params]: Res := the decoded result.
void RptCallFunction(std::int32_t funcNo, const Variant& params, Variant& res);
// RptCallFunction(2, [FuncNo, Params]): a custom function with the station
// database connection.
void RptCallFunctionWithGSMDBConnect(std::int32_t funcNo, const Variant& params, Variant& res);

// Hex text to bytes: two digits of either case per byte; raises EConvertError
// for an odd length or a character that is not a hex digit.
std::string StrictHexToBytes(std::string_view hex);

// Empties the kept HTML form (library unload, tests).
void ResetReportBridge();

}  // namespace koru
