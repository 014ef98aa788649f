// What the dispenser reports share: read-only datasets, pay-type names and
// the template file names.
#include "Library/AbstractPayment.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/dispenser/DispenserReports.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"

namespace koru::dispenser {



namespace {

// The pay-type table's name of a code; false when the code is not listed.
bool TableName(std::int32_t code, std::string& name) {
  const std::shared_ptr<const TPayTypes> list = CurrentPayTypes();
  if (!list->Table.IsArray()) return false;
  for (int i = 0; i < list->Count; ++i)
    if (list->Code(i) == code) {
      name = list->Table.Get({i, kPayTypeName}).AsString();
      return true;
    }
  return false;
}

}  // namespace

std::string PayTypeTableName(std::int32_t code) {
  std::string name;
  return TableName(code, name) ? name : "Вид оплаты: "_cp + std::to_string(code);
}

std::string PayTypeListName(std::int32_t code, const std::string& prefix) {
  std::string name;
  return TableName(code, name) ? name : prefix + std::to_string(code);
}

std::string TemplateFile(const std::string& name) {
  std::string file;
  GetWebRepFileName(name, file);
  return file;
}

}  // namespace koru::dispenser
