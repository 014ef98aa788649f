// Report 35/24: the card fuelling report over a period. In the office mode
// it borrows the office's pooled connection; on a station it reads the
// creator's station database, which the creator opened with the utility
// library's login.
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/period/PeriodReports.h"
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"
#include "platform/db/IBDatabase.h"

namespace koru {

// 35/24: the card fuelling report on the office's pooled connection, or on
// the creator's station database.
std::string DoCreatePeriodTideReport(TReportCreator& creator, std::int32_t kind, TDateTime begDate, TDateTime endDate,
                                   std::string cardMasks, std::string stations, std::int32_t, bool nonCash,
                                   std::string emitters) {
  TPeriodTideRequest r;
  r.Kind = kind;
  r.BegDate = begDate;
  r.EndDate = endDate;
  r.CardMasks = std::move(cardMasks);
  r.Stations = std::move(stations);
  r.NonCash = nonCash;
  r.Emitters = std::move(emitters);
  r.Settings = &creator.Context().Settings();
  TIBDatabase* db = FrameIsOfficeMode() ? nullptr : &creator.StationDb();
  TIBTransaction* tr = nullptr;
  std::string html;
  BuildPeriodTideReport(html, db, tr, r, FrameHooks().GetValue);
  return html;
}

}  // namespace koru
