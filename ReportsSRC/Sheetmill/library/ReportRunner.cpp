// RunReport and the hooks of the report creator and the data module.
#include "ReportsSRC/Sheetmill/library/ReportRunner.h"

#include "Library/VariantStream.h"
#include "ReportsSRC/Sheetmill/dataserver/CustomFunction.h"
#include "ReportsSRC/Sheetmill/frame/ReportFormats.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

TGetReportProc HostReportProc = nullptr;
TSaveCurrentDataProc HostSaveCurrentDataProc = nullptr;

namespace {
TReportMaker reportMaker;
TDataModuleMaker dataModuleMaker;
}  // namespace

void SetReportMaker(TReportMaker maker) { reportMaker = std::move(maker); }
void SetDataModuleMaker(TDataModuleMaker maker) { dataModuleMaker = std::move(maker); }

bool RunReport(char reportNo, const Variant& params, std::string& text, std::string& html, bool& built) {
  built = false;
  // Request 35/1000 switches the alternative data mode for good; it is
  // answered here, outside the protected build, so a bad parameter array
  // reaches the caller.
  if (reportNo == 35 && params[0].AsInteger() == 1000) {
    SetAltDataMode(params[1].AsInteger());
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
    if (!reportMaker) throw Exception("построитель отчетов не подключен"_cp);
    std::string h;
    bool result = reportMaker(reportNo, params, text, h);
    html = std::move(h);
    built = true;
    return result;
  } catch (const Exception& e) {
    text = "Ошибка при формировании отчета: "_cp + e.Message();
  } catch (const std::exception& e) {
    text = "Ошибка при формировании отчета: "_cp + e.what();
  } catch (...) {
    text = "Ошибка при формировании отчета: "_cp;
  }
  return false;
}

void CreateReportDataModule(void* owner) {
  if (dataModuleMaker) dataModuleMaker(owner);
  else CreateDataModuleFor(owner);
}

}  // namespace koru
