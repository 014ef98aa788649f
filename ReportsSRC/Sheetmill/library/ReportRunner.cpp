// RunReport: the requests answered before any report, then the frame's
// report creator behind the error text.
#include "ReportsSRC/Sheetmill/library/ReportRunner.h"

#include "Library/ErrorTexts.h"
#include "Library/VariantStream.h"
#include "ReportsSRC/Common/ReportRecords.h"
#include "ReportsSRC/Sheetmill/dataserver/CustomFunction.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"
#include "ReportsSRC/Sheetmill/library/FrameBinding.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

TGetReportProc HostReportProc = nullptr;
TSaveCurrentDataProc HostSaveCurrentDataProc = nullptr;

namespace {

// The requests the library answers itself before any report, as their
// records name them (BeforeFrame): outside the protected build, so that a
// bad parameter array or a failure reaches the caller. Each answers like
// RunReport.

// 35/1000 switches the alternative data mode for good and makes nothing.
bool StickyAltDataModeRequest(const Variant& params, std::string& text) {
  SetStickyAltDataModeFromCode(params[1].AsInteger());
  text.clear();
  return false;
}

// 35/17 calls a small server-side function; its answer is the result
// variant in the variant stream's hexadecimal text.
bool CallFunctionRequest(const Variant& params, std::string& text) {
  Variant result;
  CallCustomFunction(params[1].AsInteger(), params[2], result);
  text = VariantToHex(result);
  return true;
}

using TBeforeFrame = bool (*)(const Variant& params, std::string& text);

// The handler of sub-request sub, nullptr when the frame answers it.
TBeforeFrame BeforeFrameHandler(std::int32_t sub) {
#define KORU_BEFORE_FRAME_Run(...)
#define KORU_BEFORE_FRAME_Also(...)
#define KORU_BEFORE_FRAME_Fixed(text)
#define KORU_BEFORE_FRAME_Rows(...)
#define KORU_BEFORE_FRAME_List(expression)
#define KORU_BEFORE_FRAME_NoRow
#define KORU_BEFORE_FRAME_BeforeFrame(handler, answer) &handler
#define KORU_BEFORE_FRAME(number, Name, answer, ...) \
  if (TBeforeFrame h = {KORU_BEFORE_FRAME_##answer}; h && sub == number) return h;
  KORU_SUB_REPORTS(KORU_BEFORE_FRAME)
#undef KORU_BEFORE_FRAME
#undef KORU_BEFORE_FRAME_BeforeFrame
#undef KORU_BEFORE_FRAME_NoRow
#undef KORU_BEFORE_FRAME_List
#undef KORU_BEFORE_FRAME_Rows
#undef KORU_BEFORE_FRAME_Fixed
#undef KORU_BEFORE_FRAME_Also
#undef KORU_BEFORE_FRAME_Run
  return nullptr;
}

}  // namespace

bool RunReport(char reportNo, const Variant& params, std::string& text, std::string& html, bool& built) {
  built = false;
  if (reportNo == 35)
    if (const TBeforeFrame answer = BeforeFrameHandler(params[0].AsInteger())) return answer(params, text);
  try {
    std::string h;
    bool result = MakeFrameReport(reportNo, params, text, h);
    html = std::move(h);
    built = true;
    return result;
  } catch (const std::exception& e) {
    // The answer goes to the caller (a workplace, the station link) without
    // the statements and the paths of its files, as the service's answers
    // (a failure here is most often the station database's, whose name or
    // link target tells where the installation keeps it); the log keeps the
    // whole text.
    const std::string message = ExceptionMessage(e);
    ReportsLog(2, "Ошибка при формировании отчета: "_cp + message);
    text = "Ошибка при формировании отчета: "_cp + ClientErrorText(message);
  } catch (...) {
    text = "Ошибка при формировании отчета: "_cp;
  }
  return false;
}

}  // namespace koru
