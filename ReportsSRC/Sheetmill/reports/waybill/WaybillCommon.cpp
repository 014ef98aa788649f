// What the waybill documents share: the null-safe row and the texts several
// documents print.
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

// Joins a party's requisites into one line and reads query rows so that the documents need no null
// checks of their own. A TRow opens its query when constructed and stands on the first row; its
// value readers ask IsNull first, which also covers a query past its end, and fall back to "" or
// zero. The document moves on with Next until it returns false.
std::string BankRequisitesText(const std::string& inn, const std::string& kpp, const std::string& bank,
                               const std::string& rschet, const std::string& kschet, const std::string& bik) {
  std::string r;
  if (!inn.empty() && !kpp.empty()) r = "ИНН/КПП "_cp + inn + "/" + kpp + " ";
  else if (!inn.empty()) r = "ИНН "_cp + inn + " ";
  else if (!kpp.empty()) r = "КПП "_cp + kpp + " ";
  if (!bank.empty()) r += bank + " ";
  if (!rschet.empty()) r += "р/сч "_cp + rschet + " ";
  if (!kschet.empty()) r += "кор/сч "_cp + kschet + " ";
  if (!bik.empty()) r += "БИК "_cp + bik + " ";
  // Each part ends with a space, so the ends are trimmed; with no parts the result is "".
  const std::size_t b = r.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  return r.substr(b, r.find_last_not_of(' ') - b + 1);
}

namespace waybill {

std::string TaxIdsText(const std::string& inn, const std::string& kpp) {
  if (!inn.empty() && !kpp.empty()) return "ИНН/КПП "_cp + inn + "/" + kpp;
  if (!inn.empty()) return "ИНН "_cp + inn;
  if (!kpp.empty()) return "КПП "_cp + kpp;
  return std::string();
}



// The waybill's number is bound as ID, the only parameter, so the statement has to use :ID.
TRow::TRow(TIBDatabase& db, TReportQuery::TRowCap cap, const std::string& sql, std::int32_t ttnId)
    : q_(db, sql, {{"ID", ttnId}}, cap) {
  q_.Open();
}

// Logs and notes the failure but does not throw, so the caller goes on to build the empty
// document.
void NoteMissingWaybill(const TReportContext& context, std::int32_t ttnId) {
  const std::string text = Format("Накладная №%d не найдена: документ пуст"_cp, {ttnId});
  ReportsLog(2, text);
  context.NoteFailure(text);
}

bool TRow::Next() {
  q_.Next();
  return !q_.Eof();
}

bool TRow::IsNull(const std::string& name) {
  TField& f = q_.Field(name);
  return q_.Eof() || f.IsNull();
}

std::string TRow::Text(const std::string& name) { return IsNull(name) ? std::string() : q_.Field(name).AsString(); }

// Ten-thousandths as an integer: 12.5 reads as 125000.
std::int64_t TRow::Fixed(const std::string& name) { return IsNull(name) ? 0 : q_.Field(name).AsCurrency(); }

std::int32_t TRow::Int(const std::string& name) { return IsNull(name) ? 0 : q_.Field(name).AsInteger(); }

TDateTime TRow::Date(const std::string& name) { return IsNull(name) ? 0.0 : q_.Field(name).AsDateTime(); }

std::string PrintTime() { return FormatDateTime(kDateTimePicture, Now()); }

}  // namespace waybill

}  // namespace koru
