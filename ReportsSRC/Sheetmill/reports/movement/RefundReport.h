// The state of one refund check report shared by its builder and the goods
// returns of the trade departments: its output, the period and cash-desk
// scope, the group's counter and totals.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

class TReportOutput;
class TIBDatabase;

namespace movement {

// One goods line returned in a trade department.
struct TGoodsReturn {
  TDateTime Data = 0;
  std::string Category, Goods;
  double Count = 0, RPrice = 0;
};

// The returns of one department, read once for the report.
struct TDepartmentReturns {
  std::string Name, Folder, File;
  std::map<std::int32_t, int> Documents;                     // pay code -> return documents
  std::map<std::int32_t, std::vector<TGoodsReturn>> Lines;  // pay code -> lines in time order
};

struct TRefundState {
  TReportOutput* Out = nullptr;  // both forms
  std::string LitreFormat = "%.2n";  // the request's litre picture
  TFormatSettings Formats = DefaultFormatSettings();  // the request's separators
  TReportQuery::TRowCap RowCap = TReportQuery::TRowCap::None;  // set to the request's row limit
  TDateTime BegTime = 0, EndTime = 0;  // EndTime 0: the shift is open
  std::int32_t Client = 0;
  bool ByClient = false;  // the refunds, and so the goods returns, of one cash desk only
  bool GoodsReturns = false;
  std::vector<std::string> Departments;  // name=folder lines
  int Counter = 0;
  double GroupTotal = 0;
  // Read on first use, one connection per department for the whole report.
  std::vector<TDepartmentReturns> Returns;
  bool ReturnsRead = false;
};

// The return documents of a pay code in all departments; 0 without goods
// returns or departments.
int CountTovarBackDocs(TRefundState& st, std::int32_t payCode);
// The goods lines of a pay code of every department, in list order, into the
// current group of both outputs; their amounts go to the group total.
void AddTovarBackRows(TRefundState& st, std::int32_t payCode);

}  // namespace movement

}  // namespace koru
