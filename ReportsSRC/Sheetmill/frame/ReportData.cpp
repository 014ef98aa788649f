// The tables of the report-data unit.
#include "ReportsSRC/Sheetmill/frame/ReportData.h"

#include "platform/rtl/Cp1251.h"

namespace koru {

// Holds two fixed caption tables in Cp1251. Each is built at the first call and lives until the
// program ends, so the returned references stay valid and callers share one copy.
const std::vector<std::string>& SmenaRepSectionNames() {
  // Position identifies a section, not its caption: "Отпуск по ведомостям" stands at both 15 and
  // 20, counted from 0, so a search by text finds only the first.
  static const std::vector<std::string> t = {
      "Заголовок"_cp, "Конец"_cp, "Информация о ТРК"_cp, "Информация о резервуарах"_cp,
      "Финансовый отчет"_cp, "Поступление НП"_cp, "Движение НП"_cp,
      "Расшифровка реализации по б/н"_cp, "Отчет по складу"_cp, "Поступления товара"_cp,
      "Финансовый отчет нестандартный"_cp, "Финансовый отчет по товарам"_cp, "Откачка НП"_cp,
      "Финансовый отчет по кассам"_cp, "Непроизведенные возвраты на терминал"_cp,
      "Отпуск по ведомостям"_cp, "Отчет по бонусам и скидкам"_cp, "Информация по перезагрузкам"_cp,
      "Отчет по отливам"_cp, "Отливы без сдачи"_cp, "Отпуск по ведомостям"_cp,
      "Отчёт по подвидам оплаты"_cp, "Отчёт по подвидам оплаты (магазин)"_cp};
  return t;
}

// The pay-type code is the index, so reordering entries would put captions on the wrong codes.
const std::array<std::string, 14>& DefaultVidOplNames() {
  static const std::array<std::string, 14> t = {
      "&Наличные"_cp, "&Платеж. терминал"_cp, "&Товарные карты"_cp, "&Безналичные"_cp,
      "&Ведомость +"_cp, "&Мерник"_cp, "&ЛНР"_cp, "&Самообслуживание"_cp, "&Договорной"_cp,
      "&Талоны"_cp, "&Дисконтные карты"_cp, "&Переливы"_cp, "ЛБР"_cp, "Не исполз."_cp};
  return t;
}

}  // namespace koru
