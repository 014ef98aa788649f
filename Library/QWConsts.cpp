// Shared constants.
#include "Library/QWConsts.h"

#include "platform/rtl/Cp1251.h"

namespace koru {

// Defines three changeable globals shared by the report code, and read-only texts built on first
// use and returned by reference. The globals have no lock of their own. The two number lookups
// treat a bad number differently: a unit falls back to 0, while a program kind gives an empty
// text.
bool ReportOSPOption = true;
bool HostValue116Flag = false;
Variant ReportMenuData;

const std::string& StationDBFolder() {
  static const std::string s = "C:\\KORU\\DB\\";
  return s;
}

const std::string& StationDBFile() {
  // Repeats the folder text, so both must change together.
  static const std::string s = "C:\\KORU\\DB\\velkmovra.fdb";
  return s;
}

const std::string& ProductShortName() {
  static const std::string s = "МОВРА"_cp;
  return s;
}

const std::array<std::array<std::string, 6>, 4>& QuantityUnitNames() {
  // Rows are units and columns are forms; a unit without a distinct form repeats one, so no cell
  // is empty.
  static const std::array<std::array<std::string, 6>, 4> names = {{
      {"л."_cp, "л"_cp, "литры"_cp, "литра"_cp, "литрам"_cp, "Литров"_cp},
      {"м3"_cp, "м3"_cp, "м3"_cp, "м3"_cp, "м3"_cp, "м3"_cp},
      {"кг."_cp, "кг"_cp, "кг"_cp, "килограмма"_cp, "килограммам"_cp, "Килограммов"_cp},
      {"кВт ч"_cp, "кВт ч"_cp, "кВт ч"_cp, "Киловатт часа"_cp, "Киловатт часам"_cp, "Киловатт часов"_cp},
  }};
  return names;
}

const std::string& QuantityUnitName(int unit) {
  // Unit 7 is read as 0 and gives "литры".
  if (unit < 0 || unit > 3) unit = 0;
  return QuantityUnitNames()[static_cast<std::size_t>(unit)][2];
}

const std::array<std::string, 10>& ProgramKindNames() {
  static const std::array<std::string, 10> names = {
      "МОВРА-Сервер"_cp,         "МОВРА-Клиент"_cp,        "Менеджер"_cp,
      "МОВРА-Офис"_cp,           "Программа конфигурации"_cp, "Коммерческий отдел"_cp,
      "Магазин"_cp,              "Тамриса МОВРА"_cp,       "Служба Терминал Тамриса"_cp,
      "Дополнительный Офис"_cp,
  };
  return names;
}

std::string ProgramKindName(int kind) {
  // Checked before indexing: 9 is the last kind, and 10 gives "".
  if (kind < 0 || kind > 9) return {};
  return ProgramKindNames()[static_cast<std::size_t>(kind)];
}

}  // namespace koru
