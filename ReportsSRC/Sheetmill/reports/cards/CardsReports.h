// The cards family's builders (one file each); what they share (the
// pay-type list by position, the open-shift range, the output) is the
// builder kit's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "platform/com/Variant.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;
class TIBDatabase;

// Card fuellings by pay type, fuel and discount (52, shift section 18): the
// text form; the HTML goes to the creator.
std::string CreateCardReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena, TDateTime begDate,
                             TDateTime endDate, Variant vidOplFlags, std::string cardMask, bool useDiscountCards,
                             Variant vidOplList, std::int32_t personKind, std::string mode);

// Bonus and discount lines of a shift or a range of shifts by pay type, pay
// subtype, fuel and rule (9, shift section 16): the text form; the HTML goes
// to the creator.
std::string CreateBonusReport(TReportCreator& creator, std::int32_t begSmena, Variant vidOplFlags, bool nullStr,
                              std::int32_t endSmena, bool showGsmItog, bool showSubVidoplItog, bool cbAllVO,
                              Variant vidOplList);
// Coupon fuellings of the chosen coupon pay types over a period (46, 47):
// the text form; the HTML goes to the creator.
std::string CreateCouponReport(TReportCreator& creator, Variant vidOplFlags, Variant vidOplList, TDateTime begDate,
                               TDateTime endDate);

}  // namespace koru
