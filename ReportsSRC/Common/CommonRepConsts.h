// The report vocabulary both report libraries share: report titles by number
// and sub-number, export kinds, export fields, pay subtype names, month names,
// and the guarded readers of parameter arrays.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Variant.h"

namespace koru {

struct TReportRecord {
  std::uint8_t Kind = 0;
  std::int32_t SubKind = 0;
  std::string Title;
  std::string ExportTitle;
};

struct TExportRecord {
  std::string Name;
  std::string Caption;
};

struct TFieldRecord {
  std::uint8_t FieldType = 0;
  std::string FieldName;
  std::string SQLType;
  std::string Description;
};

struct TSubVidOplName {
  std::string Code;
  std::string Caption;
};

const std::vector<TExportRecord>& ExportList();       // 11 rows
const std::vector<TFieldRecord>& FieldList();         // 146 rows
const std::vector<TSubVidOplName>& SubVidOplNames();  // 9 rows
const std::array<std::string, 12>& MonthNames();

// Raises "Tabrix.dll: В модуле CommonRepConsts ..." at the first row whose
// FieldType differs from its index; run when the library starts.
void CheckFieldList(const std::vector<TFieldRecord>& list);

void GetReportRecord(std::uint8_t kind, std::int32_t subKind, TReportRecord& rec);
TReportRecord GetReportRecord(std::uint8_t kind, std::int32_t subKind);

void GetSubVidOplName(const std::string& code, std::string& name);

// Element Index when it is a 16- or 32-bit integer, Default when the array is
// shorter or the element is of another type; other failures raise
// "SafeGetIntegerParam: <message>".
std::int32_t SafeGetIntegerParam(const Variant& params, int index, std::int32_t def);
// Value := Default, or element Index when the array holds it.
void SafeGetVariantParam(const Variant& params, int index, const Variant& def, Variant& value);

// Whether a spreadsheet program is registered; no such class registry exists
// here, so always false.
bool IsProgIDRegistered(const std::string& progId);
bool ExcelInstalled();

}  // namespace koru
