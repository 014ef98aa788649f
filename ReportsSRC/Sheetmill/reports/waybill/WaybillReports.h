// The printable waybill documents (report 35 with sub-numbers 4, 5, 6, 7, 16,
// 30 and 31) and what they share: the waybill's header row read null-safe,
// the fixed-point reading of amounts and the tax identifier texts. Every
// document is HTML only; its builder answers a fixed notice as the text form
// (TReportOutput::FinishNotice).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;
class TIBDatabase;

// The time value of a waybill's VARLIST lines: of the eleventh line the value
// after the first "=", split at its first "|", as whole days plus a fraction;
// 0 with fewer lines. A malformed line raises EConvertError.
double GetVarListTime(const std::vector<std::string>& lines);
// A leading legal-form abbreviation of a name spelt out ("ООО " ...).
std::string ExpandLegalForm(const std::string& name);
// The one-line requisites of a party: tax numbers, bank, accounts, BIK.
std::string BankRequisitesText(const std::string& inn, const std::string& kpp, const std::string& bank,
                               const std::string& rschet, const std::string& kschet, const std::string& bik);

namespace waybill {

// "ИНН/КПП i/k", "ИНН i", "КПП k" or "".
std::string TaxIdsText(const std::string& inn, const std::string& kpp);

// One row of a query read by column name; a query without rows reads as
// empty values (an unknown waybill prints an empty document).
class TRow {
 public:
  TRow(TIBDatabase& db, TReportQuery::TRowCap cap, const std::string& sql, std::int32_t ttnId);
  bool Empty() const { return q_.Eof(); }
  bool Next();
  bool HasColumn(const std::string& name) { return q_.FindField(name) != nullptr; }
  // A column's text as stored (null and no row read ""): the documents
  // write it through AddText.
  std::string Text(const std::string& name);
  // A fixed-point column in ten-thousandths (null and no row read 0).
  std::int64_t Fixed(const std::string& name);
  double Number(const std::string& name) { return static_cast<double>(Fixed(name)) / 10000.0; }
  std::int32_t Int(const std::string& name);
  TDateTime Date(const std::string& name);
  bool IsNull(const std::string& name);

 private:
  TReportQuery q_;
};

// A document asked of a waybill the station does not have is the empty
// document the caller expects; the report notes it (and logs it) among its
// failures, so that a program running one report tells it from a whole one.
void NoteMissingWaybill(const TReportContext& context, std::int32_t ttnId);

// The current moment as the documents print it.
std::string PrintTime();

}  // namespace waybill

}  // namespace koru
