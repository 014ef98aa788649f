// The small report dialogs' decisions (see ReportDialogs.h).
#include "ReportsSRC/Reports/forms/ReportDialogs.h"

#include <cmath>

#include "platform/rtl/Cp1251.h"

namespace koru {

// Prepares what small report dialogs need: joined picker values, query texts for their lists,
// captions and the parameter arrays for the reports. The functions keep no state and touch no
// database; they return text or Variants for the caller to use. The arrays are positional, so the
// order of their elements must not change. Refused keeper input is raised as EDialogInputError
// before any array is built.
TDateTime JoinDateTime(TDateTime datePart, TDateTime timePart) {
  const double frac = timePart - std::trunc(timePart);
  // The day comes only from datePart and the time only from timePart: 45000.6 and 1.25 give
  // 45000.25. The absolute value keeps the time positive when timePart is below zero.
  return std::trunc(datePart) + std::fabs(frac);
}

std::string KeeperListStatement() {
  return std::string("SELECT c.NAME, c.CONTR_ID FROM CONTRAGENT c JOIN CONTRAGENTTYPE ct ON c.CONTR_ID = "
                     "ct.CONTR_ID WHERE ct.CTYPE = ") +
         "6" + " AND c.ISDELETE = 0 " + "ORDER BY 1";
}

Variant KeeperMoveParams(const TKeeperItem* keeper, TDateTime begin, TDateTime end) {
  if (!keeper) throw EDialogInputError("Хранитель не выбран!"_cp);
  // Equal begin and end are accepted; only a reversed period is refused.
  if (end < begin) throw EDialogInputError("Задан недопустимый период!"_cp);
  return VarArrayOf({Variant(15), Variant(keeper->Id), Variant::Date(begin), Variant::Date(end)});
}

std::string KeeperMoveCaption() { return "ДВИЖЕНИЕ ГСМ ПО ХРАНИТЕЛЮ"_cp; }

std::string OfficeListStatement() { return "SELECT * FROM Office"; }

std::string WithoutCardQuotes(const std::string& text, bool& removed) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\'' && c != '"') out += c;
  // Characters are only ever dropped, so a shorter result proves that a quote was present.
  removed = out.size() != text.size();
  return out;
}

std::string CardQuotesError() { return "Символы (\") и (') в номере карты недопустимы!"_cp; }

Variant DiscountCardParams(int format, bool allCards, const std::string& cards, bool allStations,
                           const std::vector<std::pair<std::string, bool>>& stations) {
  std::string stationText = "*";
  if (!allStations) {
    // Ticked stations A and B give "A\r\nB\r\n". With none ticked the text is empty, which differs
    // from the "*" for all.
    stationText.clear();
    for (const auto& [name, ticked] : stations)
      if (ticked) stationText += name + "\r\n";
  }
  return VarArrayOf({Variant(1), Variant(format), Variant(allCards ? std::string("*") : cards),
                     Variant(stationText)});
}

std::string DiscountCardCaption() { return "ОТЧЕТ ПО ДИСКОНТНЫМ КАРТАМ"_cp; }

std::string EncashmentListStatement() {
  // The subquery takes the latest DATA strictly before the row's own, so the earliest encashment
  // has a null PREVDATA.
  return "SELECT (SELECT FIRST 1 DATA FROM KKMOPER kk WHERE kk.OPTYPE = 1 AND kk.DATA < k.DATA ORDER BY kk.DATA "
         "DESC) AS PREVDATA,\r\n        k.DATA\r\nFROM KKMOPER k\r\nWHERE k.OPTYPE = 1\r\nORDER BY k.DATA";
}

}  // namespace koru
