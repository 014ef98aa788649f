// The dispenser sales journal's decisions (see TrkHistory.h).
#include "ReportsSRC/Reports/forms/TrkHistory.h"

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

std::string TrkHistoryStatement(const std::string& trkName, bool sortByTime) {
  std::string sql =
      "SELECT \"TIME\", Client, Gsm, Operation, Op1, Op2, Liters, Summa, AutoMobil FROM Trk WHERE (Trk = " +
      QuotedStr(trkName);
  sql += sortByTime ? ") ORDER BY \"TIME\" DESC" : ") ORDER BY INDEXSALE DESC, \"TIME\" DESC";
  return sql;
}

std::string TrkOperationText(std::int64_t value) {
  if (value == kTrkNoValue) return std::string();
  static const std::string kTexts[] = {"Заказано"_cp, "Прод.отлива"_cp, "Ком. СТОП"_cp,
                                       "Отлито"_cp,   "Недолито"_cp,    "Сдача"_cp,
                                       "Авар.останов"_cp, "Перелив"_cp, "Остановлена"_cp};
  // Higher bits are ignored: 131 (0x83) gives 3, "Отлито". The mask also rules out a negative
  // result, so the upper bound is the only check the array index needs.
  const std::int64_t low = value & 0x7F;
  if (low <= 8) return kTexts[low];
  return "?????";
}

std::string TrkPayTypeText(std::int64_t code, const TPayTypes& payTypes) {
  if (code == kTrkNoValue) return std::string();
  std::string text;
  // The search goes on past a matching row with an empty name; if no name is found, the code
  // itself is shown.
  for (int i = 0; i < payTypes.Count && text.empty(); ++i)
    if (payTypes.Code(i) == code) text = VarToStr(payTypes.Table.Get({i, kPayTypeName}));
  if (text.empty()) text = "Оплата: "_cp + std::to_string(code);
  // The cut counts bytes, which are characters in the single-byte code page 1251.
  if (text.size() > 17) text.resize(17);
  return text;
}

std::string TrkFuellingKindText(std::int64_t value, const std::string& unitWord) {
  if (value == kTrkNoValue) return std::string();
  switch (value & 0x7F) {
    case 0: return unitWord;
    case 1: return "сумма"_cp;
    case 2: return "до заполнения"_cp;
    case 4: return "---  ";
    case 8: return "до заполнения: "_cp + unitWord;
    default: return "?????";
  }
}

// The first row whose first value equals the fuel name decides the unit; without such a row the
// result is empty.
std::string TrkUnitWord(const Variant& fuelList, const std::string& gsm) {
  if (!VarIsArray(fuelList) || VarArrayDimCount(fuelList) != 1) return std::string();
  for (int i = VarArrayLowBound(fuelList, 1); i <= VarArrayHighBound(fuelList, 1); ++i) {
    try {
      const Variant row = fuelList[i];
      if (!VarIsArray(row) || VarArrayDimCount(row) != 1) continue;
      const int low = VarArrayLowBound(row, 1), high = VarArrayHighBound(row, 1);
      if (high < low || VarToStr(row[low]) != gsm) continue;
      int index = 0;
      // The unit index is the sixth value, but it is read only from rows of at least seven.
      // Shorter rows and indexes outside 0 to 3 mean litres.
      if (high - low + 1 > 6) index = row[low + 5].AsInteger();
      if (index < 0 || index > 3) index = 0;
      static const std::string kUnits[] = {"литры"_cp, "м3"_cp, "кг"_cp, "кВт ч"_cp};
      return kUnits[index];
    } catch (const std::exception&) {
      // A row whose values do not convert is not the fuel's row.
    }
  }
  return std::string();
}

std::string TrkHistoryCaption(const std::string& trkName, bool oilDepot) {
  return (oilDepot ? "Журнал по АСН '"_cp : "Журнал по ТРК '"_cp) + trkName + "'";
}

std::string TrkHistoryReportCaption(bool oilDepot) {
  return oilDepot ? "История продаж по АСН"_cp : "История продаж по ТРК"_cp;
}

Variant TrkHistoryReportParams(const std::string& trkName, int recNo) {
  return VarArrayOf({Variant(trkName), Variant(recNo)});
}

}  // namespace koru
