// The names of the report builders, each written once: the dispatch table,
// the families' registrations and the list of reports not yet built all use
// these constants, so a misspelt name fails to compile instead of answering
// "report not made" at run time.
#pragma once

#include <string_view>
#include <vector>

// X(Name) for every builder the dispatch table names.
#define KORU_REPORT_BUILDER_NAMES(X) \
  X(BuildDocumentsTable) \
  X(CreateBNEReport) \
  X(CreateBackCardReport) \
  X(CreateBankBonusReport) \
  X(CreateBanknoteReport) \
  X(CreateBonusReport) \
  X(CreateCardReport) \
  X(CreateCouponIssuedReport) \
  X(CreateCouponMoveReport) \
  X(CreateCouponReport) \
  X(CreateCouponUnusedReport) \
  X(CreateCurrentShiftBNEReport) \
  X(CreateCurrentShiftBackCardReport) \
  X(CreateCurrentShiftVedAgentReport) \
  X(CreateDscCardReport) \
  X(CreateGSMRepriceReport) \
  X(CreateInvoiceReport) \
  X(CreateKeeperMoveReport) \
  X(CreateLimitBalanceReport) \
  X(CreateLimitDetailReport) \
  X(CreateLoginHistoryReport) \
  X(CreateMernikReport) \
  X(CreateMoneyMoveReport) \
  X(CreateNoChangeReport) \
  X(CreateProductionDocReport) \
  X(CreatePrxReport) \
  X(CreateResetTrkReport) \
  X(CreateScanDocReport) \
  X(CreateShiftReport) \
  X(CreateShipmentReceipt) \
  X(CreateSubVidOplReport) \
  X(CreateTTNGoodsSection) \
  X(CreateTTNTransportSection) \
  X(CreateTorg12Report) \
  X(CreateTovarCheckReport) \
  X(CreateTrkHistoryReport) \
  X(CreateVedAgentReport) \
  X(CreateVedMobilReport) \
  X(CreateVedPeriodReport) \
  X(CreateVozvratActReport) \
  X(CreateVozvratReport) \
  X(DoCreatePeriodTideReport) \
  X(GetProviderDataPacket) \
  X(GetTovarCheckTemplate)

// X(Name) for every builder that no dispatch row names: reports embedded in
// other reports only (the shift report's waybill statement), reached by name
// through CallReportBuilder.
#define KORU_EMBEDDED_REPORT_NAMES(X) \
  X(CreateVedTTNReport)

namespace koru::bn {

#define KORU_BUILDER_NAME_CONSTANT(name) inline constexpr std::string_view name = #name;
KORU_REPORT_BUILDER_NAMES(KORU_BUILDER_NAME_CONSTANT)
KORU_EMBEDDED_REPORT_NAMES(KORU_BUILDER_NAME_CONSTANT)
#undef KORU_BUILDER_NAME_CONSTANT

}  // namespace koru::bn

namespace koru {

// Every name of KORU_REPORT_BUILDER_NAMES, in its order.
const std::vector<std::string_view>& AllReportBuilderNames();

// Every name of KORU_EMBEDDED_REPORT_NAMES: registered without a dispatch row.
const std::vector<std::string_view>& EmbeddedReportNames();
bool IsEmbeddedReportName(std::string_view name);

// The builders the dispatch table names that no family builds yet: their
// rows answer as unknown reports. A family that lands takes its names out.
const std::vector<std::string_view>& ReportsNotYetBuilt();

}  // namespace koru
