// The dispenser family's builders (one file each) and what they share: a
// read-only dataset on a database and the pay-type names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;
class TIBDatabase;

// Resets with unfinished fuellings (35/11, shift section 17); the HTML.
std::string CreateResetTrkReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                                 TDateTime begTime, TDateTime endTime, std::string templateName);
// The measuring-vessel cross table (35/10); the HTML goes to the creator.
std::string CreateMernikReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena);
// One dispenser's sales history (10): the text; the HTML goes to the creator.
std::string CreateTrkHistoryReport(TReportCreator& creator, std::string trkName, std::int32_t count,
                                   TDateTime begTime, TDateTime endTime, bool currentShift, bool byTimeOnly,
                                   bool orderByTime);
// Fuellings paid without change (35/22, shift section 19); the HTML.
std::string CreateNoChangeReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena);
// The user login history (35/27); the HTML.
std::string CreateLoginHistoryReport(TReportCreator& creator, bool fromOffice, TDateTime begDate, TDateTime endDate);

namespace dispenser {

// The pay-type table's name of a code, else "Вид оплаты: <code>".
std::string PayTypeTableName(std::int32_t code);
// The pay-type list's name of a code, else prefix + code.
std::string PayTypeListName(std::int32_t code, const std::string& prefix);

}  // namespace dispenser

}  // namespace koru
