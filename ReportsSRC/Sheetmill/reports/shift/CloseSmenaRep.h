// The shift (closing) report object: the request, the shift tables of the
// range read once into memory, the data lists the sections share (built on
// first use), the report settings it reads, and the text and HTML being
// assembled. Every section builder of the shift report works on it.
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

// The report settings the shift report reads (section [Reports] of the
// report settings file, as loaded for the request).
struct TShiftSettings {
  std::uint8_t RepSmType = 0;     // "RepSmType": 0 sums as sold, 1 litres x price
  bool FinPrcDelim = false;       // "FinPrcDelim": one grade per price
  std::int32_t SiloSortField = 0; // "SiloReportSortField"
  bool AltData = false;           // the request's alternative data mode
  TFormatSettings Formats = DefaultFormatSettings();
};

class TCloseSmenaRep {
 public:
  TCloseSmenaRep(TReportCreator& Creator, std::int32_t BegSmena, std::int32_t EndSmena, const Variant& Sections,
                 std::int32_t KKMNo, const std::string& DepartmentPath, bool FromOffice, const Variant& VidOplFlags,
                 const Variant& VidOplList, const TShiftSettings& Settings);
  ~TCloseSmenaRep();
  TCloseSmenaRep(const TCloseSmenaRep&) = delete;
  TCloseSmenaRep& operator=(const TCloseSmenaRep&) = delete;

  // Reads the shift tables of the range (the open shift from the host).
  void LoadShiftData();
  void FreeShiftData();
  bool UseAltData() const { return Settings.AltData; }
  // The request's state (its creator's).
  const TReportContext& Context() const;

  // The data lists, built when first asked and kept for later sections.
  void BuildGsmList();
  void BuildGsmListByPayType(const std::set<int>& CheckTypes);
  void FillSiloList();
  void FillTrkList();

  // The report of the request (assembly: ShiftReport.cpp).
  void BuildShiftReport(std::string& Text);
  // BegTime and EndTime of the open shift for its embedded reports.
  void OpenShiftPeriod();
  void FillSection(int SectionNo, const std::string& TextForm, const std::string& HtmlTemplate);

  std::int32_t BegSmena;
  std::int32_t EndSmena;
  double BegTime = 0;
  double EndTime = 0;
  Variant Sections;
  Variant VidOplFlags;
  Variant VidOplList;
  std::int32_t KKMNo;
  std::int32_t SiloSortField;
  std::string DepartmentPath;
  bool FromOffice;
  TReportCreator& Creator;
  std::string TempFileName;
  TShiftSettings Settings;

  // Keys as the lists give them; the lists own their records.
  std::unique_ptr<TStringList> GsmList;           // TGSMInfo_2
  std::unique_ptr<TStringList> GsmListByPayType;  // TGSMInfo_2
  std::unique_ptr<TStringList> SiloList;          // TSiloInfo
  std::unique_ptr<TStringList> TrkList;           // TTRKInfo

  // Memory tables of the range, ordered by SmNum; owned by the report.
  TClientDataSet* SmTrkData = nullptr;
  TClientDataSet* SmLogData = nullptr;
  TClientDataSet* SmSiloData = nullptr;
  TClientDataSet* SiloVOData = nullptr;
  TClientDataSet* LogTranData = nullptr;
  TClientDataSet* KKMOperData = nullptr;  // only with table KKMOPER
  bool IsCurrent = false;
  // The closed shifts' nozzle rows (shift, dispenser index and nozzle: the
  // tank of each row, none when it has none) and cash pay-type rows (shift,
  // tank and pay type: how many rows of check type 0), taken from the rows
  // read for ShiftRowsFrom..ShiftRowsTo before any section reduces the
  // memory tables. The cash-register sums join the receipt lines to them, as
  // neither table has an index to reach a shift's rows by.
  using TShiftRowKey = std::tuple<std::int32_t, std::int64_t, std::int64_t>;
  bool ShiftRowsRead = false;
  std::int32_t ShiftRowsFrom = 0, ShiftRowsTo = -1;
  std::map<TShiftRowKey, std::vector<std::optional<std::int64_t>>> NozzleTanks;
  std::map<TShiftRowKey, int> CashPayRows;
  std::string Html;
  std::string Text;

  bool PutTovarSalesToFinReport = false;
  std::vector<std::string> KKMSectionNames;
  std::vector<std::string> TovarDepList;
  TCurrency SummaVOL, SummaVOKg, SummaVOSum;
  std::vector<std::string> PayTypeList;
  bool HasKKMOper = false;
  // The range's cash-register operations grouped by shift, register and
  // kind, read through the kit's query and walked again by the sections.
  std::unique_ptr<TReportQuery> KKMOperQuery;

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
  void KeepShiftRows();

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
