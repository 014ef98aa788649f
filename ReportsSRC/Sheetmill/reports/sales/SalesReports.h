// The sales family's builders, one file each; their parameters are those of
// their dispatch rows (Variant: a pay-type selection taken as it came).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;

// Statements for a period (11, 14, 16; shift section 15).
std::string CreateVedPeriodReport(TReportCreator& creator, std::string begSmenaText, std::string oper,
                                  TDateTime begDate, TDateTime endDate, std::int32_t shiftMode,
                                  std::string endSmenaText, Variant vidOplFlags, std::string frmFile,
                                  std::string htmlFile, std::string orgIds, Variant vidOplList);
// Sales with their waybills (shift sections 15 and 20); the arguments of
// the period statement, the selection and ids unused.
std::string CreateVedTTNReport(TReportCreator& creator, std::string begSmenaText, std::string oper,
                               TDateTime begDate, TDateTime endDate, std::int32_t shiftMode, std::string endSmenaText,
                               Variant vidOplFlags, std::string frmFile, std::string htmlFile, std::string orgIds,
                               Variant vidOplList);
// Outstanding terminal refunds (19; shift section 14) and of the open shift (18).
std::string CreateBackCardReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t shiftClosed,
                                 TDateTime begDate, TDateTime endDate, std::string oper, std::int32_t endSmena,
                                 std::string frmFile, std::string htmlFile);
// One counterparty's statement (12, 15) and of the open shift (17).
std::string CreateVedAgentReport(TReportCreator& creator, std::string counterparty, std::string begSmenaText,
                                 TDateTime begDate, TDateTime endDate, std::string oper, Variant vidOplFlags,
                                 std::int32_t shiftMode, bool byDriver, bool byCar, bool driverFirst,
                                 std::string endSmenaText, Variant vidOplList);
std::string CreateCurrentShiftVedAgentReport(TReportCreator& creator, std::string counterparty, Variant vidOplFlags,
                                             bool byDriver, bool byCar, bool driverFirst, Variant vidOplList);
// One car's (13) or one driver's (53) statement.
std::string CreateVedMobilReport(TReportCreator& creator, std::string counterparty, std::string carOrDriver,
                                 TDateTime begDate, TDateTime endDate, bool byDriver, Variant vidOplFlags,
                                 Variant vidOplList);
// Contract sales (25) and of the open shift (26).
std::string CreateBNEReport(TReportCreator& creator, std::string begSmenaText, std::string oper, TDateTime begDate,
                            TDateTime endDate, std::int32_t shiftMode, Variant vidOplFlags, Variant vidOplList);
std::string CreateCurrentShiftBNEReport(TReportCreator& creator, Variant vidOplFlags, Variant vidOplList);

}  // namespace koru
