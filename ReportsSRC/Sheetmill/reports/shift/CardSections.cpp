// Sections 16, 18 and 21 of the shift report: the bonus and discount
// report, the card report and the pay-subtype table of the range, asked through the dispatcher's registry by
// name, their HTML appended to the report (the card report's text form is
// the section's text, as is the bonus report's).
#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportBinding.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Each builder here turns settings into pay type flags, calls another report through
// CallReportBuilder with a positional list of Variants, and adds the resulting page to the shift
// report. The bonus and card builders keep the returned string as the section's text and fetch the
// page from the creator afterwards; the subtype builder gets the page itself as the return value.
// An exception derived from std::exception is caught in the builder and passed to
// ReportSectionFailure together with the section's own message and text.
void BuildBonusSection(TCloseSmenaRep& rep, const std::string&, const std::string&, std::string& sectionText) {
  try {
    const std::string file = "Reports";
    // Without settings the fuel and subtype totals are on and the other two switches are off.
    const bool nullStr = ConfReadBool(file, "BonusRep", "NullStr", false);
    const bool allPayTypes = ConfReadBool(file, "BonusRep", "CBAllVO", false);
    const bool fuelTotals = ConfReadBool(file, "BonusRep", "ShowGSMItog", true);
    const bool subtypeTotals = ConfReadBool(file, "BonusRep", "ShowSubVidoplItog", true);
    Variant flags;
    LoadPayTypeFlags(nullptr, "BonusRep", -2, flags);
    // The arguments are matched by position, so their order is part of the contract with the named
    // builder. Here the flags stand between the first and the last shift, unlike in the two other
    // sections.
    sectionText = CallReportBuilder(bn::CreateBonusReport, rep.Creator(),
                                    {Variant(rep.BegSmena()), flags, Variant(nullStr), Variant(rep.EndSmena()),
                                     Variant(fuelTotals), Variant(subtypeTotals), Variant(allPayTypes), Variant()});
    rep.AppendHtml(rep.Creator().Html());
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета по бонусам и скидкам: "_cp, e, sectionText);
  }
}

// Passes the range both as shift numbers and as times, and the pay types both as flags and as a
// list of codes.
void BuildCardSection(TCloseSmenaRep& rep, const std::string&, const std::string&, std::string& sectionText) {
  try {
    Variant flags;
    LoadPayTypeFlags(nullptr, "CardRep", -3, flags);
    // Derived from the flags, so it has to follow their loading.
    const Variant list = SelectedPayTypeCodes(flags);
    // Only the value 1 turns this on; a missing setting counts as 0.
    const bool discountCards = ConfReadInteger("Reports", "CardRep", "PayTypeLOGTRANDSC", 0) == 1;
    sectionText = CallReportBuilder(bn::CreateCardReport, rep.Creator(),
                                    {Variant(rep.BegSmena()), Variant(rep.EndSmena()), Variant::Date(rep.BegTime()),
                                     Variant::Date(rep.EndTime()), flags, Variant(std::string()), Variant(discountCards),
                                     list, Variant(0), Variant(std::string("CardRep"))});
    // Read after the builder has run, since the page is taken from the creator and not from the
    // return value.
    rep.AppendHtml(rep.Creator().Html());
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета \"Отчет по картам\": "_cp, e, sectionText);
  }
}

void BuildSubVidOplSection(TCloseSmenaRep& rep, const std::string&, const std::string&, std::string& sectionText) {
  try {
    // The builder's result goes to the page, so the text form holds just a space.
    sectionText = " ";
    Variant flags;
    LoadPayTypeFlags(nullptr, "CardSubVO", -3, flags);
    const Variant list = SelectedPayTypeCodes(flags);
    // The table, or the notice that no sale has a subtype.
    rep.AppendHtml(CallReportBuilder(bn::CreateSubVidOplReport, rep.Creator(),
                                  {Variant(rep.BegSmena()), Variant(rep.EndSmena()), Variant::Date(rep.BegTime()),
                                   Variant::Date(rep.EndTime()), flags, list}));
  } catch (const std::exception& e) {
    ReportSectionFailure(rep, "Ошибка при формировании отчета \"Отчёт по подвидам оплаты\": "_cp, e, sectionText);
  }
}

}  // namespace koru
