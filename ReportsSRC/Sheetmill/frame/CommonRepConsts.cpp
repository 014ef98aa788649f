// The report, export and field tables and the report-title lookup.
#include "ReportsSRC/Sheetmill/frame/CommonRepConsts.h"

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// One report number with its title. IsExport picks the field of TReportRecord the title goes to;
// the other field keeps its "unknown" text.
struct TKindTitle {
  int Kind;
  bool IsExport;
  std::string Title;
};

// Numbers 35 and 56 are absent because GetReportRecord answers them from their own lists before it
// searches here. The search compares Kind, so gaps are harmless and row order matters only for a
// duplicate, where the first row wins.
const std::vector<TKindTitle>& KindTitles() {
  static const std::vector<TKindTitle> t = {
    {0, false, "Отчет по поступлениям топлива"_cp},
    {9, false, "Отчет по бонусам и скидкам"_cp},
    {10, false, "История продаж по ТРК"_cp},
    {11, false, "Отпуск по ведомости за период"_cp},
    {12, false, "Отпуск по контрагенту за период"_cp},
    {13, false, "Отпуск по автомобилю за период"_cp},
    {14, false, "Отпуск по ведомости по закрытой смене"_cp},
    {15, false, "Отпуск по контрагенту по закрытой смене"_cp},
    {16, false, "Отпуск по ведомости по текущей смене"_cp},
    {17, false, "Отпуск по контрагенту по текущей смене"_cp},
    {18, false, "Отчет по непроизведенным возвратам на терминал по текущей смене"_cp},
    {19, false, "Отчет по непроизведенным возвратам на терминал по закрытой смене"_cp},
    {21, false, "Отчет по актам возврата по закрытой смене"_cp},
    {22, false, "Отчет по актам возврата по текущей смене"_cp},
    {25, false, "Отпуск по договорам по закрытой смене"_cp},
    {26, false, "Отпуск по договорам по текущей смене"_cp},
    {31, false, "Отчет по откачкам топлива"_cp},
    {34, false, "Отчет по возвратным чекам"_cp},
    {45, false, "Сменный отчет"_cp},
    {46, false, "Отпуск по талонам по закрытой смене"_cp},
    {47, false, "Отпуск по талонам по текущей смене"_cp},
    {48, true, "Экспорт отливов"_cp},
    {49, true, "Экспорт журнала по резервуарам"_cp},
    {50, true, "Экспорт приходов"_cp},
    {52, false, "Отпуск по отливам"_cp},
    {53, false, "Отпуск по водителю за период"_cp},
    {54, true, "Экспорт остатков по резервуарам"_cp},
    {107, false, "Отчет по бонусам Спасибо от Сбербанка"_cp},
  };
  return t;
}

// A title is found by position alone: sub-number 1 is the first row and 7 is "ТОРГ-12". Add new
// titles at the end, because a row inserted in the middle would shift the title of every later
// sub-number. The 32 rows also set the upper limit that GetReportRecord accepts.
const std::vector<std::string>& Titles35() {
  static const std::vector<std::string> t = {
    "Отчет по общему списку дисконтных карт"_cp,
    "SQL-выборка данных"_cp,
    "SQL-выборка + генерация таблицы"_cp,
    "ТТН: товарный раздел"_cp,
    "ТТН: транспортный раздел"_cp,
    "Счет-фактура"_cp,
    "ТОРГ-12"_cp,
    "Товарный чек по ГСМ"_cp,
    "Шаблон товарного чека"_cp,
    "Отчет по мернику"_cp,
    "Информация по перезагрузкам"_cp,
    "Текущие остатки по убывающему лимиту"_cp,
    "Детализация по убывающим лимитам"_cp,
    " - Тест отчета по возвратам"_cp,
    "Движение ГСМ по хранителю"_cp,
    "Квитанция об отгрузке"_cp,
    " - Вызов произвольной функции CallCustomFunction"_cp,
    "История переоценки ГСМ"_cp,
    "Отчет по перекачкам топлива"_cp,
    "Отчет о движении денежных средств"_cp,
    "Отчет по незаправленным талонам"_cp,
    "Отливы без сдачи"_cp,
    "Отсканированные документы"_cp,
    "Отчет по отливам по картам Тамриса"_cp,
    "Отчет по выданным талонам"_cp,
    "Отчет о движении талонов"_cp,
    "История входов пользователей"_cp,
    "Требование-накладная"_cp,
    "Накладная на передачу готовой продукции"_cp,
    "ТН: Лицевая сторона"_cp,
    "ТН: Оборотная сторона"_cp,
    "Отчёт по принятым/выданным купюрам"_cp,
  };
  return t;
}

// Indexed like Titles35, with the sub-number less one, so rows must keep their places. Sub-number
// 4 is "Экспорт чеков ККМ" and 9 is the last one known.
const std::vector<std::string>& Titles56() {
  static const std::vector<std::string> t = {
    "Экспорт видов оплаты"_cp,
    "Экспорт общего списка дисконтных карт"_cp,
    "Экспорт информации по ТРК"_cp,
    "Экспорт чеков ККМ"_cp,
    "Экспорт скидок для отливов"_cp,
    "Экспорт талонов для отливов"_cp,
    "Экспорт реализации по видам оплаты"_cp,
    "Экспорт транзакций Спасибо от Сбербанка"_cp,
    "Топливное решение Сбербанк"_cp,
  };
  return t;
}

}  // namespace

// The captions are written here separately from the title tables above, so a text that stands in
// both, such as "Экспорт остатков по резервуарам", has to be changed in both places.
const std::vector<TExportRecord>& ExportList() {
  static const std::vector<TExportRecord> t = {
    {"RsxFName", "Отчет по отливам"_cp},
    {"ExportRsxDsc", "Экспорт скидок для отливов"_cp},
    {"ExportTalon", "Экспорт талонов для отливов"_cp},
    {"ResOstFName", "Экспорт остатков по резервуарам"_cp},
    {"ResFName", "Экспорт журнала по резервуарам"_cp},
    {"PrxFName", "Отчет по приходу"_cp},
    {"VOExportMask", "Файл экспорта видов оплаты"_cp},
    {"ExportTRKInfo", "Экспорт информации по ТРК"_cp},
    {"ExportBCheck", "Экспорт чеков по ГСМ"_cp},
    {"ExportSaleVO", "Экспорт реализации по видам оплаты"_cp},
    {"ExportToplSber", "Топливное решение Сбербанк"_cp},
  };
  return t;
}

// Types and descriptions are filled in for the rows the exports describe to
// their readers; the others carry the field name only.
const std::vector<TFieldRecord>& FieldList() {
  // The leading number must equal the row's position, which CheckFieldList verifies; a row put in
  // the middle means renumbering those after it. Names do not identify a row: "GSMNAME" stands at
  // 72, 86, 120 and 134, and "MOVRAName" at 29 and 54. Only the number does, so look fields up by
  // it.
  static const std::vector<TFieldRecord> t = {
    {0, "SmNum", "INTEGER", "Номер смены"_cp},
    {1, "Data", "", ""},
    {2, "Pokupatel", "CHAR(100)", "Номер карты либо номер автомобиля"_cp},
    {3, "VidOpl", "", ""},
    {4, "GSMName", "", ""},
    {5, "KodGsm", "", ""},
    {6, "Liter", "", ""},
    {7, "GSMPrice", "", ""},
    {8, "BasePrice", "", ""},
    {9, "Summa", "", ""},
    {10, "BaseSumma", "", ""},
    {11, "Plotn", "FLOAT", "Плотность ГСМ, г/см3 (для Мерника = 0)"_cp},
    {12, "INN", "", ""},
    {13, "Cnt", "", ""},
    {14, "Driver", "", ""},
    {15, "PListNum", "", ""},
    {16, "INDEXSALE", "", ""},
    {17, "SILONUM", "", ""},
    {18, "TRKNUM", "", ""},
    {19, "NKKM", "", ""},
    {20, "GPINN", "", ""},
    {21, "GPNAME", "", ""},
    {22, "IDCnt", "", ""},
    {23, "IDCar", "", ""},
    {24, "IDDrv", "", ""},
    {25, "TRKDENS", "", ""},
    {26, "KKMNUM", "", ""},
    {27, "Massa", "", ""},
    {28, "DscParam", "", ""},
    {29, "MOVRAName", "", ""},
    {30, "Operator", "", ""},
    {31, "SubVidOpl", "", ""},
    {32, "KA", "INTEGER", "Специальный признак"_cp},
    {33, "OpNum", "", ""},
    {34, "BegTime", "", ""},
    {35, "EndTime", "", ""},
    {36, "NNum", "", ""},
    {37, "VolumeTTN", "", ""},
    {38, "MassTTN", "", ""},
    {39, "DenTTN", "", ""},
    {40, "TempTTN", "", ""},
    {41, "VolumeFact", "", ""},
    {42, "DenFact", "", ""},
    {43, "TempFact", "", ""},
    {44, "CarName", "", ""},
    {45, "Prihod", "INTEGER", "=1, если это приход; =0, если это откачка"_cp},
    {46, "VolumeCar", "", ""},
    {47, "MassFact", "", ""},
    {48, "MassCar", "", ""},
    {49, "DenCar", "", ""},
    {50, "TTNDATA", "", ""},
    {51, "TTNNUM", "", ""},
    {52, "SUPPLIER", "", ""},
    {53, "NAMESLIV", "", ""},
    {54, "MOVRAName", "", ""},
    {55, "Operator", "", ""},
    {56, "CarSection", "", ""},
    {57, "DensBef", "", ""},
    {58, "DensAft", "", ""},
    {59, "TempBef", "", ""},
    {60, "TempAft", "", ""},
    {61, "PressBef", "", ""},
    {62, "PressAft", "", ""},
    {63, "VIDOPLNUM", "", ""},
    {64, "VIDOPLNAME", "", ""},
    {65, "CHECKTYPE", "", ""},
    {66, "DSCNAME", "", ""},
    {67, "DSCTYPE", "INTEGER", "Тип скидки: 1 базовая; 2 ручная; 3 терминальная; 4 дисконтная карта; 5 фиксированная цена;"_cp},
    {68, "DSCPARAM", "", ""},
    {69, "DSCVAL", "", ""},
    {70, "DSCVALTYPE", "INTEGER", "Единица измерения скидки (0-литры, 1-проценты, 2-рубли)"_cp},
    {71, "ID", "", ""},
    {72, "GSMNAME", "", ""},
    {73, "CDATE", "", ""},
    {74, "USEDATE", "", ""},
    {75, "LITRE", "", ""},
    {76, "SUMMA", "", ""},
    {77, "USELITRE", "", ""},
    {78, "MASSA", "", ""},
    {79, "USESUMMA", "", ""},
    {80, "BALANCELIT", "", ""},
    {81, "BALANCESUM", "", ""},
    {82, "BEGTIME", "", ""},
    {83, "ENDTIME", "", ""},
    {84, "OPERATOR", "", ""},
    {85, "NOMERREZ", "", ""},
    {86, "GSMNAME", "", ""},
    {87, "KODGSM", "", ""},
    {88, "LITER", "", ""},
    {89, "PLOTN", "", ""},
    {90, "EMKOST", "", ""},
    {91, "LEVEL", "", ""},
    {92, "CALCLITER", "", ""},
    {93, "TEMPER", "", ""},
    {94, "BEGLITER", "", ""},
    {95, "POSTUPL", "", ""},
    {96, "OTPUSK", "", ""},
    {97, "OTKACHL", "", ""},
    {98, "NAME", "", ""},
    {99, "DATA", "", ""},
    {100, "EVENT", "INTEGER", "Номер события 0..6 см.Документацию"_cp},
    {101, "CALCL", "", ""},
    {102, "FACTL", "", ""},
    {103, "FACT20L", "", ""},
    {104, "UDVES", "", ""},
    {105, "UDVES20", "", ""},
    {106, "DELTAVOLUME", "", ""},
    {107, "DELTAPLOTN", "", ""},
    {108, "WASSER", "", ""},
    {109, "TEMPER", "", ""},
    {110, "TEMPER2", "", ""},
    {111, "MASSA", "", ""},
    {112, "MASSAPROD", "", ""},
    {113, "MASSAPF", "", ""},
    {114, "FILLPROCENT", "", ""},
    {115, "BEGTIME", "", ""},
    {116, "ENDTIME", "", ""},
    {117, "OPERATOR", "", ""},
    {118, "TRKINDEX", "", ""},
    {119, "PISTOLET", "", ""},
    {120, "GSMNAME", "", ""},
    {121, "SILONUM", "", ""},
    {122, "GSMPRICE", "", ""},
    {123, "TRKBEG", "", ""},
    {124, "TRKEND", "", ""},
    {125, "TRKSMENA", "", ""},
    {126, "TRKBEG2", "", ""},
    {127, "TRKEND2", "", ""},
    {128, "TRKSMENAM", "", ""},
    {129, "TRKBEGEL", "", ""},
    {130, "TRKENDEL", "", ""},
    {131, "OPERATOR2", "", ""},
    {132, "OPERATOR3", "", ""},
    {133, "DATA", "", ""},
    {134, "GSMNAME", "", ""},
    {135, "LITER", "", ""},
    {136, "GSMPRICE", "", ""},
    {137, "SUMMA", "FLOAT", "Сумма чека. Если SUMMA < 0, значит пробит чек возврата"_cp},
    {138, "VIDOPL", "", ""},
    {139, "NKKM", "INTEGER", "Номер рабочего места (1 — Сервер; 2 — Клиент)"_cp},
    {140, "FDNUMBER", "", ""},
    {141, "FDDATE", "", ""},
    {142, "FDPRIZNAK", "", ""},
    {143, "FNNUM", "", ""},
    {144, "KKMSN", "", ""},
    {145, "KKMFN", "", ""},
  };
  return t;
}

// One-letter codes with the caption shown for them. The comparison in GetSubVidOplName is exact,
// so a lower-case "d" is not found and would be shown as it is.
const std::vector<TSubVidOplName>& SubVidOplNames() {
  static const std::vector<TSubVidOplName> t = {
    {"D", "магн.полоса"_cp},
    {"M", "ручной ввод"_cp},
    {"C", "чип"_cp},
    {"E", "бесконтакт EMV"_cp},
    {"R", "бесконтакт magstripe"_cp},
    {"F", "fallback"_cp},
    {"Q", "QR код"_cp},
    {"P", "Bio"_cp},
    {"B", "СБП QR"_cp},
  };
  return t;
}

// The index starts at zero: month m stands at m - 1, so May (5) is element 4.
const std::array<std::string, 12>& MonthNames() {
  static const std::array<std::string, 12> t = {
      "Январь"_cp, "Февраль"_cp, "Март"_cp,     "Апрель"_cp,  "Май"_cp,    "Июнь"_cp,
      "Июль"_cp,   "Август"_cp,  "Сентябрь"_cp, "Октябрь"_cp, "Ноябрь"_cp, "Декабрь"_cp};
  return t;
}

// A section is known by its position, not by its caption: "Отпуск по ведомостям" stands at both 15
// and 20, counting from zero. Searching by text would find only the first of the two.
const std::vector<std::string>& SmenaRepSectionNames() {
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

// The ampersands are part of the returned text: twelve names begin with one and the last two do
// not. Code that compares or prints a name has to allow for that. The array type fixes the count
// at 14, so adding a name means changing the type here and in the declaration.
const std::array<std::string, 14>& DefaultVidOplNames() {
  static const std::array<std::string, 14> t = {
      "&Наличные"_cp, "&Платеж. терминал"_cp, "&Товарные карты"_cp, "&Безналичные"_cp,
      "&Ведомость +"_cp, "&Мерник"_cp, "&ЛНР"_cp, "&Самообслуживание"_cp, "&Договорной"_cp,
      "&Талоны"_cp, "&Дисконтные карты"_cp, "&Переливы"_cp, "ЛБР"_cp, "Не исполз."_cp};
  return t;
}

// Checks that row i carries number i and raises at the first row that does not. With row 7 entered
// twice, the second copy stands at index 8, and the message gives index 8 with FieldType 7. Later
// mismatches are not reported until this one is put right; an empty list passes.
void CheckFieldList(const std::vector<TFieldRecord>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TFieldRecord& r = list[i];
    if (r.FieldType != i)
      throw Exception(Format(
          "Tabrix.dll: В модуле CommonRepConsts неправильно заполнен массив FieldList!!!\r\nОшибка в индексе: %d Массив(FieldType: %d FieldName: %s  Description: %s)"_cp,
          {static_cast<int>(i), static_cast<int>(r.FieldType), r.FieldName, r.Description}));
  }
}

// Fills rec from one of three sources: the sub-number lists for 35 and 56, or KindTitles for other
// numbers. An unknown number is not an error; it gives a title that says so, which lets MakeReport
// use the result in its log and error texts without a check.
void GetReportRecord(std::uint8_t kind, std::int32_t subKind, TReportRecord& rec) {
  try {
    rec.Kind = kind;
    rec.SubKind = subKind;
    // Both texts are set before the search because a match replaces just one of them. Export 48,
    // for example, gets its ExportTitle and keeps this Title.
    rec.Title = "Неизвестный отчет"_cp;
    rec.ExportTitle = "Неизвестный экспорт"_cp;
    if (kind == 35) {
      // Sub-numbers start at 1 and the list at 0, so 1 reads element 0 and 32 reads element 31.
      // Zero, negative values and 33 fail the range test and give the text with the number in it,
      // instead of an index outside the list.
      if (subKind >= 1 && subKind <= static_cast<int>(Titles35().size()))
        rec.Title = Titles35()[static_cast<std::size_t>(subKind - 1)];
      else
        rec.Title = "GetReportName: tr35: Неизвестный отчет: "_cp + IntToStr(subKind);
      return;
    }
    // Here only ExportTitle changes, also for an unknown sub-number; Title stays "Неизвестный
    // отчет".
    if (kind == 56) {
      if (subKind >= 1 && subKind <= static_cast<int>(Titles56().size()))
        rec.ExportTitle = Titles56()[static_cast<std::size_t>(subKind - 1)];
      else
        rec.ExportTitle = "GetReportName: tr56: Неизвестный отчет: "_cp + IntToStr(subKind);
      return;
    }
    // For these numbers subKind is stored in the record but plays no part in choosing the title.
    for (const TKindTitle& k : KindTitles()) {
      if (k.Kind != kind) continue;
      (k.IsExport ? rec.ExportTitle : rec.Title) = k.Title;
      return;
    }
    // Reached only when no row matched. The number is added to both texts, since it is not known
    // which kind was meant: 200 gives "Неизвестный отчет 200" and "Неизвестный экспорт 200".
    rec.Title += " " + IntToStr(kind);
    rec.ExportTitle += " " + IntToStr(kind);
  } catch (const std::exception& e) {
    // The new exception keeps the old message and adds both numbers. rec may be partly filled by
    // then, so a caller that catches this should not use it.
    throw Exception(Format("GetReportRecord: %d %d \"%s\"", {static_cast<int>(kind), subKind, std::string(e.what())}));
  }
}

TReportRecord GetReportRecord(std::uint8_t kind, std::int32_t subKind) {
  TReportRecord r;
  GetReportRecord(kind, subKind, r);
  return r;
}

// The code itself is the fallback name, set before any test. "D" becomes "магн.полоса", while an
// unknown "X", an empty code or a longer "DM" comes back unchanged.
void GetSubVidOplName(const std::string& code, std::string& name) {
  name = code;
  if (code.size() != 1) return;
  for (const TSubVidOplName& s : SubVidOplNames())
    if (s.Code == code) {
      name = s.Caption;
      return;
    }
}

// Reads an optional integer without converting: a missing element, a nested array, text or a real
// number gives def. So the text "5" counts as absent, not as 5. Errors raised while reading are
// passed on with the function's name, not turned into def.
std::int32_t SafeGetIntegerParam(const Variant& params, int index, std::int32_t def) {
  try {
    // The index is compared with the high bound, not the count: with bounds 0..1, index 1 is read
    // and index 2 gives def.
    if (VarArrayHighBound(params, 1) < index) return def;
    Variant v = params.Get({index});
    // The type has to be taken from the value behind a reference; a by-reference element would
    // otherwise fail the type test below.
    const Variant& d = v.Deref();
    if (d.IsArray()) return def;
    TVarType t = d.VType() & varTypeMask;
    // Only these two integer types pass. A one-byte integer gives def, which is why MakeReport
    // tries SubNumberOfByte after this function.
    if (t != varInteger && t != varSmallint) return def;
    return d.AsInteger();
  } catch (const std::exception& e) {
    throw Exception("SafeGetIntegerParam: " + std::string(e.what()));
  }
}

// Unlike SafeGetIntegerParam it takes a value of any type and accepts params that are no array at
// all, which leave the default. An element that is present but empty still replaces the default;
// only absence counts.
void SafeGetVariantParam(const Variant& params, int index, const Variant& def, Variant& value) {
  value = def;
  if (params.IsArray() && index <= VarArrayHighBound(params, 1)) value = params.Get({index});
}

bool IsProgIDRegistered(const std::string&) { return false; }

// The answer is found at the first call and kept for the life of the process, so later calls cost
// nothing and do not notice a change.
bool ExcelInstalled() {
  static const bool installed = IsProgIDRegistered("Excel.Application");
  return installed;
}

}  // namespace koru
