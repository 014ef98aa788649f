// The decisions of the dispenser sales journal that need no window: the
// journal statement for one dispenser and order, the display texts of its
// fields, the captions of station and oil-depot mode, and the request of the
// printed history. The window is qt/TrkHistoryForm.
#pragma once

#include <cstdint>
#include <string>

#include "Library/AbstractPayment.h"
#include "platform/com/Variant.h"

namespace koru {

// Report settings of the journal: section "HistoryTrk", key "Sort" (true: by time).
inline constexpr const char* kTrkHistorySection = "HistoryTrk";
inline constexpr const char* kTrkHistorySortKey = "Sort";
// The value the log writes where a field does not apply.
inline constexpr std::int64_t kTrkNoValue = 999;

// The statement of the provider "DSPTRKHistory" for one dispenser, newest
// first; the name goes in as a quoted literal (inner quotes doubled), the
// only form the provider's command text takes.
std::string TrkHistoryStatement(const std::string& trkName, bool sortByTime);

// Display texts of non-null values (a null always shows empty).
std::string TrkOperationText(std::int64_t value);
// A code the pay-type list names shows the name, another "Оплата: <code>";
// cut to 17 characters.
std::string TrkPayTypeText(std::int64_t code, const TPayTypes& payTypes);
// The kind of fuelling; unitWord is the fuel's unit (TrkUnitWord).
std::string TrkFuellingKindText(std::int64_t value, const std::string& unitWord);
// The unit word of a fuel from host value 77 (the fuel list: rows whose
// element 0 is the fuel's name and element 5, in rows of more than six
// elements, its unit index); empty without a matching row or a list.
std::string TrkUnitWord(const Variant& fuelList, const std::string& gsm);

// "Журнал по ТРК 'N'" or, at an oil depot, "Журнал по АСН 'N'".
std::string TrkHistoryCaption(const std::string& trkName, bool oilDepot);
// "История продаж по ТРК" / "История продаж по АСН".
std::string TrkHistoryReportCaption(bool oilDepot);
// The printed history: report 10 for the dispenser and the rows up to the
// selected one (its 1-based number).
Variant TrkHistoryReportParams(const std::string& trkName, int recNo);

}  // namespace koru
