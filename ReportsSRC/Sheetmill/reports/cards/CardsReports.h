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
// Takings by pay type and pay subtype (109, shift section 21): the HTML.
std::string CreateSubVidOplReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                                  TDateTime begDate, TDateTime endDate, Variant vidOplFlags, Variant vidOplList);

// One counterparty's limits over a period with their changes and the sales
// charged to them (35/13): the HTML.
std::string CreateLimitDetailReport(TReportCreator& creator, std::string orgName, TDateTime begTime,
                                    TDateTime endTime);
// The current balances of every limit (35/12): the HTML.
std::string CreateLimitBalanceReport(TReportCreator& creator);

// The movement of a keeper's fuel over a period (35/15): the HTML.
std::string CreateKeeperMoveReport(TReportCreator& creator, std::int32_t keeperId, TDateTime begDate,
                                   TDateTime endDate);

// The office's discount card operations (35/1): the notice; the HTML goes
// to the creator.
std::string CreateDscCardReport(TReportCreator& creator, std::int32_t grouping, std::string cardMask,
                                std::string stationMask);

// The bank bonus points spent on the period's fuel, per fuel, and in the
// shop of every trade department (107): the HTML.
std::string CreateBankBonusReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                                  TDateTime begDate, TDateTime endDate, Variant sections, std::int32_t hostValue58,
                                  std::int32_t roundRVal, std::string depFolder, bool fromOffice,
                                  std::int32_t sortField);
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
// The coupon stock over a range of shifts (35/21 unfilled coupons, 35/25
// coupons issued, 35/26 coupon movement): the HTML.
std::string CreateCouponUnusedReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena);
std::string CreateCouponIssuedReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena);
std::string CreateCouponMoveReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena);


}  // namespace koru
