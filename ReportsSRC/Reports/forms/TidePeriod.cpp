// The period fuelling dialog's decisions (see TidePeriod.h).
#include "ReportsSRC/Reports/forms/TidePeriod.h"

#include <filesystem>

#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

// Supplies the dialog's two list queries and turns its choices into the report's parameter array.
// TideNumberList and TideCardMasks make the texts for the request's stations, emitters and card
// masks; TideReportParams then checks the period and packs everything by position, so the order of
// the values matters.
std::string OfficeTideStationsStatement() {
  return "SELECT MOVRAName, MOVRANUMBER FROM OFFICE WHERE (ISDELETE=0) AND (USETY=1) ORDER BY MOVRAName";
}

std::string OfficeEmitentsStatement() {
  return "SELECT e.NEMITENT, COALESCE(org.NAME, '"_cp + "Не указано"_cp +
         "') FROM TY_EMITENTS e LEFT JOIN CONTRAGENT org ON org.CONTR_ID=e.CONTR_ID ORDER BY e.ISMAIN DESC, "
         "e.NEMITENT";
}

std::string TideNumberList(bool all, const std::vector<std::pair<std::int32_t, bool>>& items) {
  if (all) return "%";
  std::string out;
  // With 3 and 7 ticked and 5 not, the text is "3\r\n7\r\n"; nothing ticked gives an empty text,
  // not "%".
  for (const auto& [number, ticked] : items)
    if (ticked) out += std::to_string(number) + "\r\n";
  return out;
}

std::string TideCardMasks(bool all, const std::string& typed) { return all ? std::string("%") : Trim(typed); }

Variant TideReportParams(const TTideRequest& r) {
  // Equal moments pass; only a begin after the end is refused.
  if (r.Begin > r.End)
    throw EDialogInputError("Дата начала отчетного периода не должна превышать дату его окончания"_cp);
  return VarArrayOf({Variant(24), Variant(r.Kind), Variant::Date(r.Begin), Variant::Date(r.End), Variant(r.CardMasks),
                     Variant(r.Stations), Variant(0), Variant(r.NonCash), Variant(r.Emitters)});
}

std::string TideReportCaption() { return "Отпуск по картам Тамриса за период"_cp; }

std::string PerCardSumsTemplate() { return "C:\\KORU\\FORMS\\WEBREP\\"_cp + "Суммы отливов по картам.html"_cp; }

bool PerCardSumsAvailable() {
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined gives false instead of an
  // exception.
  return std::filesystem::exists(MapPath(PerCardSumsTemplate()), ec);  // matched without letter case
}

}  // namespace koru
