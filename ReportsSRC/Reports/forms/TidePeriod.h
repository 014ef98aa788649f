// The decisions of the period fuelling report dialog: the office lists it
// offers (stations, emitters), the texts of the chosen cards, stations and
// emitters, the period check, the request of report 35/24 and whether the
// per-card sums form can be chosen. The window is qt/TidePeriodForm.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"

namespace koru {

std::string OfficeTideStationsStatement();
std::string OfficeEmitentsStatement();

// "%" for all; otherwise each ticked number followed by a line break.
std::string TideNumberList(bool all, const std::vector<std::pair<std::int32_t, bool>>& items);
// "%" for all cards; otherwise the typed masks, trimmed.
std::string TideCardMasks(bool all, const std::string& typed);

struct TTideRequest {
  int Kind = 0;  // the form 0..3
  TDateTime Begin = 0, End = 0;
  std::string CardMasks, Stations, Emitters;
  bool NonCash = true;
};
// Report 35/24; a begin later than the end is refused.
Variant TideReportParams(const TTideRequest& r);
std::string TideReportCaption();  // "Отпуск по картам Тамриса за период"

// The template of the fourth form, "Суммы отливов по номерам карт".
std::string PerCardSumsTemplate();  // "C:\KORU\FORMS\WEBREP\Суммы отливов по картам.html"
bool PerCardSumsAvailable();

}  // namespace koru
