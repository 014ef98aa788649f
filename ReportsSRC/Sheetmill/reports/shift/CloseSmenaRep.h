// The shift (closing) report object: the request, the shift tables of the
// range read once into memory, the data lists the sections share (built on
// first use), and the text and HTML being assembled; its settings are the
// request's context. Every section builder of the shift report works on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ReportsSRC/Sheetmill/frame/ReportData.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/com/Variant.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Format.h"

namespace koru {

class TReportCreator;
class TReportContext;
class TIBDataSet;

// The non-cash totals the financial sections carry from one section to the
// next (a template's ClearCounters starts them again).
struct TNonCashSums {
  TCurrency L, Kg, Sum;
};

// The closed shifts' nozzle rows (shift, dispenser index and nozzle: the tank
// of each row, none when it has none) and cash pay-type rows (shift, tank and
// pay type: how many rows of check type 0), taken from the rows read for
// from..to before any section reduces the memory tables. The cash-register
// sums join the receipt lines to them, as neither table has an index to
// reach a shift's rows by.
struct TShiftRowIndex {
  using TKey = std::tuple<std::int32_t, std::int64_t, std::int64_t>;
  bool read = false;
  std::int32_t from = 0, to = -1;
  std::map<TKey, std::vector<std::optional<std::int64_t>>> nozzleTanks;
  std::map<TKey, int> cashPayRows;
};

class TCloseSmenaRep {
 public:
  TCloseSmenaRep(TReportCreator& Creator, std::int32_t BegSmena, std::int32_t EndSmena, const Variant& Sections,
                 std::int32_t KKMNo, const std::string& DepartmentPath, bool FromOffice, const Variant& VidOplFlags,
                 const Variant& VidOplList);
  ~TCloseSmenaRep();
  TCloseSmenaRep(const TCloseSmenaRep&) = delete;
  TCloseSmenaRep& operator=(const TCloseSmenaRep&) = delete;

  // Reads the shift tables of the range (the open shift from the host).
  void LoadShiftData();
  void FreeShiftData();
  // The request's state (its creator's): settings, number formats and the
  // alternative data mode the sections apply.
  const TReportContext& Context() const;
  bool UseAltData() const;
  TReportCreator& Creator() const { return creator_; }

  // The request: the shift range (the open shift's number once loaded), its
  // period, the cash register, the trade department and the pay types.
  std::int32_t BegSmena() const { return begSmena_; }
  std::int32_t EndSmena() const { return endSmena_; }
  double BegTime() const { return begTime_; }
  double EndTime() const { return endTime_; }
  std::int32_t KKMNo() const { return kkmNo_; }
  const std::string& DepartmentPath() const { return departmentPath_; }
  const Variant& VidOplFlags() const { return vidOplFlags_; }
  const Variant& VidOplList() const { return vidOplList_; }
  // The range is the open shift.
  bool IsCurrent() const { return isCurrent_; }

  // The data lists, built when first asked and kept for later sections.
  void BuildGsmList();
  void BuildGsmListByPayType(const std::set<int>& CheckTypes);
  void FillSiloList();
  void FillTrkList();
  // Keys as the lists give them; the lists own their records (null until
  // built).
  TStringList* GsmList() const { return gsmList_.get(); }                    // TGSMInfo_2
  TStringList* GsmListByPayType() const { return gsmListByPayType_.get(); }  // TGSMInfo_2
  TStringList* SiloList() const { return siloList_.get(); }                  // TSiloInfo
  TStringList* TrkList() const { return trkList_.get(); }                    // TTRKInfo

  // Memory tables of the range, ordered by SmNum; owned by the report (null
  // before LoadShiftData).
  TClientDataSet* SmTrkData() const { return smTrkData_; }
  TClientDataSet* SmLogData() const { return smLogData_; }
  TClientDataSet* SmSiloData() const { return smSiloData_; }
  TClientDataSet* SiloVOData() const { return siloVOData_; }
  TClientDataSet* LogTranData() const { return logTranData_; }
  TClientDataSet* KKMOperData() const { return kkmOperData_; }  // only with table KKMOPER
  bool HasKKMOper() const { return hasKKMOper_; }
  // The range's cash-register operations grouped by shift, register and
  // kind, read through the kit's query and walked again by the sections.
  TReportQuery* KKMOperQuery() const { return kkmOperQuery_.get(); }
  // The closed shifts' nozzle and cash pay-type rows (read is false for the
  // open shift or when the tables lack a key column).
  const TShiftRowIndex& ShiftRows() const { return shiftRows_; }

  // The report settings file's section lists, the departments and the pay
  // types met in the range (then the other known ones).
  bool PutTovarSalesToFinReport() const { return putTovarSalesToFinReport_; }
  const std::vector<std::string>& KKMSectionNames() const { return kkmSectionNames_; }
  const std::vector<std::string>& TovarDepList() const { return tovarDepList_; }
  const std::vector<std::string>& PayTypeList() const { return payTypeList_; }
  TNonCashSums& SummaVO() { return summaVO_; }

  // The report of the request (assembly: ShiftReport.cpp).
  void BuildShiftReport(std::string& Text);
  // BegTime and EndTime of the open shift for its embedded reports.
  void OpenShiftPeriod();
  void FillSection(int SectionNo, const std::string& TextForm, const std::string& HtmlTemplate);
  // A section's HTML, appended to the report's.
  void AppendHtml(const std::string& html) { html_ += html; }

  // The shift-log row of a shift number; false when the log has none.
  bool LocateShift(std::int32_t SmNum);
  // The files of a section's text form (an empty name gives Default) and
  // HTML template as the request names them; a name that leads outside the
  // template folders is refused.
  std::string FormFileName(const std::string& Name, const std::string& Default) const;
  std::string HtmlFileName(const std::string& Name) const;

 private:
  void ReadShiftSettings();
  void DetectKKMOper();
  // Fills shiftRows_ from the memory tables just read.
  void KeepShiftRows();

  std::int32_t begSmena_;
  std::int32_t endSmena_;
  double begTime_ = 0;
  double endTime_ = 0;
  Variant sections_;
  Variant vidOplFlags_;
  Variant vidOplList_;
  std::int32_t kkmNo_;
  std::string departmentPath_;
  bool fromOffice_;
  TReportCreator& creator_;

  std::unique_ptr<TStringList> gsmList_;
  std::unique_ptr<TStringList> gsmListByPayType_;
  std::unique_ptr<TStringList> siloList_;
  std::unique_ptr<TStringList> trkList_;

  TClientDataSet* smTrkData_ = nullptr;
  TClientDataSet* smLogData_ = nullptr;
  TClientDataSet* smSiloData_ = nullptr;
  TClientDataSet* siloVOData_ = nullptr;
  TClientDataSet* logTranData_ = nullptr;
  TClientDataSet* kkmOperData_ = nullptr;
  bool isCurrent_ = false;
  TShiftRowIndex shiftRows_;
  std::string html_;
  std::string text_;

  bool putTovarSalesToFinReport_ = false;
  std::vector<std::string> kkmSectionNames_;
  std::vector<std::string> tovarDepList_;
  TNonCashSums summaVO_;
  std::vector<std::string> payTypeList_;
  bool hasKKMOper_ = false;
  std::unique_ptr<TReportQuery> kkmOperQuery_;

  TComponent owner_;  // owns the memory tables and the held datasets
};

// The shift report (report numbers 2, 3, 4 and 45): the text form as the
// result, the HTML form in the creator. Failures are raised labelled
// "СменныйОтчет".
// The client's rounding and tank sort settings are taken and not used: the
// report settings of the server apply.
std::string CreateShiftReport(TReportCreator& Creator, std::int32_t BegSmena, std::int32_t EndSmena, Variant Sections,
                              std::int32_t KKMNo, std::int32_t ClientRoundRVal, std::string DepartmentPath,
                              bool FromOffice, Variant VidOplFlags, std::int32_t ClientSiloSortField,
                              Variant VidOplList);

}  // namespace koru
