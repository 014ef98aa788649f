// The decisions of the small report parameter dialogs that run their report
// themselves (the fuel keeper movement and the discount card list), the
// encashment chooser's statement, and the joining of date and time pickers
// every period dialog shares. The windows are in qt/.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

// A refused dialog value; the dialog stays open with its values.
KORU_EXCEPTION(EDialogInputError, Exception);

// Whole days of the date picker and the time of day of the time picker.
TDateTime JoinDateTime(TDateTime datePart, TDateTime timePart);

// The fuel keepers (counterparties of type 6) of the station database.
std::string KeeperListStatement();
struct TKeeperItem {
  std::string Name;
  std::int32_t Id = 0;
};
// Report 35/15 for the keeper (null: none chosen, "Хранитель не выбран!")
// over the period; an end earlier than the begin is "Задан недопустимый период!".
Variant KeeperMoveParams(const TKeeperItem* keeper, TDateTime begin, TDateTime end);
std::string KeeperMoveCaption();  // "ДВИЖЕНИЕ ГСМ ПО ХРАНИТЕЛЮ"

// The stations of the office database, field "MOVRAName".
std::string OfficeListStatement();
// Card numbers may not hold quotes: the text without any of them, and
// whether some were there.
std::string WithoutCardQuotes(const std::string& text, bool& removed);
std::string CardQuotesError();  // "Символы (\") и (') в номере карты недопустимы!"
// Report 35/1: "*" for all cards or the cards as typed; "*" for all
// stations or each ticked one followed by a line break.
Variant DiscountCardParams(int format, bool allCards, const std::string& cards, bool allStations,
                           const std::vector<std::pair<std::string, bool>>& stations);
std::string DiscountCardCaption();  // "ОТЧЕТ ПО ДИСКОНТНЫМ КАРТАМ"

// The cash register's encashments with the one before each.
std::string EncashmentListStatement();

}  // namespace koru
