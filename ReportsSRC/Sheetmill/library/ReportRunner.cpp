// RunReport: the requests answered before any report, then the frame's
// report creator behind the error text.
#include "ReportsSRC/Sheetmill/library/ReportRunner.h"

#include "Library/ErrorTexts.h"
#include "Library/VariantStream.h"
#include "ReportsSRC/Sheetmill/dataserver/CustomFunction.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"
#include "ReportsSRC/Sheetmill/library/FrameBinding.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

TGetReportProc HostReportProc = nullptr;
TSaveCurrentDataProc HostSaveCurrentDataProc = nullptr;

bool RunReport(char reportNo, const Variant& params, std::string& text, std::string& html, bool& built) {
  built = false;
  // Request 35/1000 switches the alternative data mode for good; it is
  // answered here, outside the protected build, so a bad parameter array
  // reaches the caller.
  if (reportNo == 35 && params[0].AsInteger() == 1000) {
    SetStickyAltDataModeFromCode(params[1].AsInteger());
    text.clear();
    return false;
  }
  // Request 35/17 calls a small server-side function; its answer is the
  // result variant in the variant stream's hexadecimal text. Outside the
  // protected build as well: its failures reach the caller.
  if (reportNo == 35 && params[0].AsInteger() == 17) {
    Variant result;
    CallCustomFunction(params[1].AsInteger(), params[2], result);
    text = VariantToHex(result);
    return true;
  }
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
