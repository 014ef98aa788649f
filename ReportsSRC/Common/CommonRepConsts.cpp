// The report, export and field tables and the report-title lookup.
#include "ReportsSRC/Common/CommonRepConsts.h"

#include "ReportsSRC/Common/ReportRecords.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Holds the fixed tables behind reports and exports and the lookups that read them. Each table is
// a static local, built on first use and then shared read-only by reference. GetReportRecord turns
// a kind and sub-kind into titles: kinds 35 and 56 have tables of their own, other kinds are
// searched in a common list, and unknown numbers get a placeholder text. CheckFieldList confirms
// that a field table is numbered by position. The remaining functions read optional values out of
// a parameter array, falling back to a default, and tell whether Excel is available.
struct TKindTitle {
  int Kind;
  bool IsExport;
  std::string Title;
};

// The numbered reports' titles from their records (ReportRecords.h), then
// the export titles.
const std::vector<TKindTitle>& KindTitles() {
// Expands once per record of the report list and keeps just its number and title; the answer and
// all later columns are swallowed. A report added to that list therefore appears here without an
// edit.
#define KORU_REPORT_TITLE(number, Name, answer, title, ...) {number, false, title},
  static const std::vector<TKindTitle> t = [] {
    std::vector<TKindTitle> all = {KORU_NUMBERED_REPORTS(KORU_REPORT_TITLE)};
    // Records without a title are dropped so that the lookup misses them and gives the numbered
    // placeholder instead of an empty title.
    std::erase_if(all, [](const TKindTitle& r) { return r.Title.empty(); });
    // Appended after the reports, and the lookup stops at the first match, so a titled report with
    // the same number would hide the export title.
    all.insert(all.end(), {
        {48, true, "Экспорт отливов"_cp},
        {49, true, "Экспорт журнала по резервуарам"_cp},
        {50, true, "Экспорт приходов"_cp},
        {54, true, "Экспорт остатков по резервуарам"_cp},
    });
    return all;
  }();
#undef KORU_REPORT_TITLE
  return t;
}

// One title of request 35, keyed by its sub-kind.
struct TSubTitle {
  int Sub;
  std::string Title;
};

// The titles of request 35 from its records (ReportRecords.h); a record
// without a title is left out.
const std::vector<TSubTitle>& Titles35() {
// Works like the macro for the numbered reports, but over the sub-report records, whose first
// column is the sub-kind.
#define KORU_SUB_REPORT_TITLE(sub, Name, answer, title, ...) {sub, title},
  static const std::vector<TSubTitle> t = [] {
    std::vector<TSubTitle> all = {KORU_SUB_REPORTS(KORU_SUB_REPORT_TITLE)};
    std::erase_if(all, [](const TSubTitle& r) { return r.Title.empty(); });
    return all;
  }();
#undef KORU_SUB_REPORT_TITLE
  return t;
}

// The pointer leads into the static table and stays valid until the program ends, so callers need
// not copy the text. Null means that the sub-kind is not listed or has no title.
const std::string* Title35(std::int32_t sub) {
  for (const TSubTitle& r : Titles35())
    if (r.Sub == sub) return &r.Title;
  return nullptr;
}

// The place in the list is the key: sub-kind 1 is the first entry and 9 the last. Inserting or
// reordering entries would give existing sub-kinds the wrong title, so new ones go at the end.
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

// Pairs an ASCII key with the caption for that export. The captions are separate from the titles
// GetReportRecord gives and can differ for similar exports, so changing one leaves the other as it
// was.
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

// The fields an export can carry, with their column types and descriptions.
const std::vector<TFieldRecord>& FieldList() {
  // The first column must equal the row's position, from 0 to 145, which is what CheckFieldList
  // tests; a row put in the middle means renumbering all rows after it. The name is no key:
  // "GSMNAME" stands at 72, 86, 120 and 134, and "TEMPER" at 93 and 109 with different
  // descriptions. Refer to a field by its number.
  static const std::vector<TFieldRecord> t = {
    {0, "SmNum", "INTEGER", "Номер смены"_cp},
    {1, "Data", "DATE", "Дата и время продажи"_cp},
    {2, "Pokupatel", "CHAR(100)", "Номер карты либо номер автомобиля"_cp},
    {3, "VidOpl", "INTEGER", "Код вида оплаты"_cp},
    {4, "GSMName", "CHAR(20)", "Наименование ГСМ"_cp},
    {5, "KodGsm", "INTEGER", "Код ГСМ"_cp},
    {6, "Liter", "FLOAT", "Отпущено топлива, л"_cp},
    {7, "GSMPrice", "FLOAT", "Цена ГСМ с учетом скидки, руб"_cp},
    {8, "BasePrice", "FLOAT", "Базовая цена ГСМ, руб"_cp},
    {9, "Summa", "FLOAT", "Сумма продажи с учетом скидки, руб"_cp},
    {10, "BaseSumma", "FLOAT", "Сумма продажи по базовой цене, руб"_cp},
    {11, "Plotn", "FLOAT", "Плотность ГСМ, г/см3 (для Мерника = 0)"_cp},
    {12, "INN", "CHAR(12)", "ИНН контрагента"_cp},
    {13, "Cnt", "CHAR(100)", "Наименование контрагента"_cp},
    {14, "Driver", "CHAR(100)", "Ф.И.О. водителя"_cp},
    {15, "PListNum", "CHAR(20)", "Номер путевого листа"_cp},
    {16, "INDEXSALE", "INTEGER", "Уникальный номер продажи"_cp},
    {17, "SILONUM", "INTEGER", "Номер резервуара"_cp},
    {18, "TRKNUM", "INTEGER", "Номер ТРК"_cp},
    {19, "NKKM", "INTEGER", "Номер рабочего места (1 — Сервер; 2 — Клиент)"_cp},
    {20, "GPINN", "CHAR(12)", "ИНН грузополучателя"_cp},
    {21, "GPNAME", "CHAR(100)", "Наименование грузополучателя"_cp},
    {22, "IDCnt", "INTEGER", "Код контрагента"_cp},
    {23, "IDCar", "INTEGER", "Код автомобиля"_cp},
    {24, "IDDrv", "INTEGER", "Код водителя"_cp},
    {25, "TRKDENS", "FLOAT", "Плотность ГСМ по данным ТРК, г/см3"_cp},
    {26, "KKMNUM", "INTEGER", "Номер ККМ"_cp},
    {27, "Massa", "FLOAT", "Масса отпущенного топлива, кг"_cp},
    {28, "DscParam", "CHAR(100)", "Номер дисконтной карты"_cp},
    {29, "MOVRAName", "CHAR(100)", "Наименование МОВРА"_cp},
    {30, "Operator", "CHAR(100)", "Ф.И.О. оператора"_cp},
    {31, "SubVidOpl", "CHAR(1)", "Подвид оплаты (D, M, C, E, R, F, Q, P, B)"_cp},
    {32, "KA", "INTEGER", "Специальный признак"_cp},
    {33, "OpNum", "INTEGER", "Номер операции"_cp},
    {34, "BegTime", "DATE", "Дата и время начала операции"_cp},
    {35, "EndTime", "DATE", "Дата и время окончания операции"_cp},
    {36, "NNum", "INTEGER", "Номер резервуара"_cp},
    {37, "VolumeTTN", "FLOAT", "Объем по ТТН, л"_cp},
    {38, "MassTTN", "FLOAT", "Масса по ТТН, кг"_cp},
    {39, "DenTTN", "FLOAT", "Плотность по ТТН, г/см3"_cp},
    {40, "TempTTN", "FLOAT", "Температура по ТТН, °C"_cp},
    {41, "VolumeFact", "FLOAT", "Фактический объем, л"_cp},
    {42, "DenFact", "FLOAT", "Фактическая плотность, г/см3"_cp},
    {43, "TempFact", "FLOAT", "Фактическая температура, °C"_cp},
    {44, "CarName", "CHAR(50)", "Номер бензовоза"_cp},
    {45, "Prihod", "INTEGER", "=1, если это приход; =0, если это откачка"_cp},
    {46, "VolumeCar", "FLOAT", "Объем по замеру в бензовозе, л"_cp},
    {47, "MassFact", "FLOAT", "Фактическая масса, кг"_cp},
    {48, "MassCar", "FLOAT", "Масса по замеру в бензовозе, кг"_cp},
    {49, "DenCar", "FLOAT", "Плотность по замеру в бензовозе, г/см3"_cp},
    {50, "TTNDATA", "DATE", "Дата ТТН"_cp},
    {51, "TTNNUM", "CHAR(20)", "Номер ТТН"_cp},
    {52, "SUPPLIER", "CHAR(100)", "Поставщик"_cp},
    {53, "NAMESLIV", "CHAR(100)", "Наименование пункта слива"_cp},
    {54, "MOVRAName", "CHAR(100)", "Наименование МОВРА"_cp},
    {55, "Operator", "CHAR(100)", "Ф.И.О. оператора"_cp},
    {56, "CarSection", "INTEGER", "Номер секции бензовоза"_cp},
    {57, "DensBef", "FLOAT", "Плотность в резервуаре до операции, г/см3"_cp},
    {58, "DensAft", "FLOAT", "Плотность в резервуаре после операции, г/см3"_cp},
    {59, "TempBef", "FLOAT", "Температура в резервуаре до операции, °C"_cp},
    {60, "TempAft", "FLOAT", "Температура в резервуаре после операции, °C"_cp},
    {61, "PressBef", "FLOAT", "Давление в резервуаре до операции"_cp},
    {62, "PressAft", "FLOAT", "Давление в резервуаре после операции"_cp},
    {63, "VIDOPLNUM", "INTEGER", "Код вида оплаты"_cp},
    {64, "VIDOPLNAME", "CHAR(50)", "Наименование вида оплаты"_cp},
    {65, "CHECKTYPE", "INTEGER", "Тип чека"_cp},
    {66, "DSCNAME", "CHAR(100)", "Наименование скидки"_cp},
    {67, "DSCTYPE", "INTEGER", "Тип скидки: 1 базовая; 2 ручная; 3 терминальная; 4 дисконтная карта; 5 фиксированная цена;"_cp},
    {68, "DSCPARAM", "CHAR(100)", "Параметр скидки"_cp},
    {69, "DSCVAL", "FLOAT", "Величина скидки"_cp},
    {70, "DSCVALTYPE", "INTEGER", "Единица измерения скидки (0-литры, 1-проценты, 2-рубли)"_cp},
    {71, "ID", "INTEGER", "Номер талона"_cp},
    {72, "GSMNAME", "CHAR(20)", "Наименование ГСМ"_cp},
    {73, "CDATE", "DATE", "Дата выдачи талона"_cp},
    {74, "USEDATE", "DATE", "Дата использования талона"_cp},
    {75, "LITRE", "FLOAT", "Номинал талона, л"_cp},
    {76, "SUMMA", "FLOAT", "Сумма по талону, руб"_cp},
    {77, "USELITRE", "FLOAT", "Использовано по талону, л"_cp},
    {78, "MASSA", "FLOAT", "Масса использованного топлива, кг"_cp},
    {79, "USESUMMA", "FLOAT", "Использовано по талону, руб"_cp},
    {80, "BALANCELIT", "FLOAT", "Остаток по талону, л"_cp},
    {81, "BALANCESUM", "FLOAT", "Остаток по талону, руб"_cp},
    {82, "BEGTIME", "DATE", "Дата и время открытия смены"_cp},
    {83, "ENDTIME", "DATE", "Дата и время закрытия смены"_cp},
    {84, "OPERATOR", "CHAR(100)", "Ф.И.О. оператора"_cp},
    {85, "NOMERREZ", "INTEGER", "Номер резервуара"_cp},
    {86, "GSMNAME", "CHAR(20)", "Наименование ГСМ"_cp},
    {87, "KODGSM", "INTEGER", "Код ГСМ"_cp},
    {88, "LITER", "FLOAT", "Объем топлива в резервуаре, л"_cp},
    {89, "PLOTN", "FLOAT", "Плотность топлива, г/см3"_cp},
    {90, "EMKOST", "FLOAT", "Емкость резервуара, л"_cp},
    {91, "LEVEL", "FLOAT", "Уровень топлива, мм"_cp},
    {92, "CALCLITER", "FLOAT", "Расчетный объем топлива, л"_cp},
    {93, "TEMPER", "FLOAT", "Температура топлива, °C"_cp},
    {94, "BEGLITER", "FLOAT", "Объем на начало смены, л"_cp},
    {95, "POSTUPL", "FLOAT", "Поступление за смену, л"_cp},
    {96, "OTPUSK", "FLOAT", "Отпуск за смену, л"_cp},
    {97, "OTKACHL", "FLOAT", "Откачка за смену, л"_cp},
    {98, "NAME", "CHAR(50)", "Наименование резервуара"_cp},
    {99, "DATA", "DATE", "Дата и время записи журнала"_cp},
    {100, "EVENT", "INTEGER", "Номер события 0..6 см.Документацию"_cp},
    {101, "CALCL", "FLOAT", "Расчетный объем, л"_cp},
    {102, "FACTL", "FLOAT", "Фактический объем, л"_cp},
    {103, "FACT20L", "FLOAT", "Фактический объем при 20 °C, л"_cp},
    {104, "UDVES", "FLOAT", "Плотность, г/см3"_cp},
    {105, "UDVES20", "FLOAT", "Плотность при 20 °C, г/см3"_cp},
    {106, "DELTAVOLUME", "FLOAT", "Изменение объема, л"_cp},
    {107, "DELTAPLOTN", "FLOAT", "Изменение плотности, г/см3"_cp},
    {108, "WASSER", "FLOAT", "Уровень подтоварной воды, мм"_cp},
    {109, "TEMPER", "FLOAT", "Температура, °C"_cp},
    {110, "TEMPER2", "FLOAT", "Температура по второму датчику, °C"_cp},
    {111, "MASSA", "FLOAT", "Масса топлива, кг"_cp},
    {112, "MASSAPROD", "FLOAT", "Масса продукта, кг"_cp},
    {113, "MASSAPF", "FLOAT", "Масса паровой фазы, кг"_cp},
    {114, "FILLPROCENT", "FLOAT", "Заполнение резервуара, %"_cp},
    {115, "BEGTIME", "DATE", "Дата и время открытия смены"_cp},
    {116, "ENDTIME", "DATE", "Дата и время закрытия смены"_cp},
    {117, "OPERATOR", "CHAR(100)", "Ф.И.О. оператора"_cp},
    {118, "TRKINDEX", "INTEGER", "Номер ТРК"_cp},
    {119, "PISTOLET", "INTEGER", "Номер пистолета"_cp},
    {120, "GSMNAME", "CHAR(20)", "Наименование ГСМ"_cp},
    {121, "SILONUM", "INTEGER", "Номер резервуара"_cp},
    {122, "GSMPRICE", "FLOAT", "Цена ГСМ, руб"_cp},
    {123, "TRKBEG", "FLOAT", "Показания счетчика на начало смены, л"_cp},
    {124, "TRKEND", "FLOAT", "Показания счетчика на конец смены, л"_cp},
    {125, "TRKSMENA", "FLOAT", "Отпущено за смену, л"_cp},
    {126, "TRKBEG2", "FLOAT", "Показания второго счетчика на начало смены, л"_cp},
    {127, "TRKEND2", "FLOAT", "Показания второго счетчика на конец смены, л"_cp},
    {128, "TRKSMENAM", "FLOAT", "Налито в мерник за смену, л"_cp},
    {129, "TRKBEGEL", "FLOAT", "Показания электронного счетчика на начало смены, л"_cp},
    {130, "TRKENDEL", "FLOAT", "Показания электронного счетчика на конец смены, л"_cp},
    {131, "OPERATOR2", "CHAR(100)", "Ф.И.О. второго оператора"_cp},
    {132, "OPERATOR3", "CHAR(100)", "Ф.И.О. третьего оператора"_cp},
    {133, "DATA", "DATE", "Дата и время чека"_cp},
    {134, "GSMNAME", "CHAR(20)", "Наименование ГСМ"_cp},
    {135, "LITER", "FLOAT", "Количество, л"_cp},
    {136, "GSMPRICE", "FLOAT", "Цена ГСМ, руб"_cp},
    {137, "SUMMA", "FLOAT", "Сумма чека. Если SUMMA < 0, значит пробит чек возврата"_cp},
    {138, "VIDOPL", "INTEGER", "Код вида оплаты"_cp},
    {139, "NKKM", "INTEGER", "Номер рабочего места (1 — Сервер; 2 — Клиент)"_cp},
    {140, "FDNUMBER", "INTEGER", "Номер фискального документа"_cp},
    {141, "FDDATE", "DATE", "Дата и время фискального документа"_cp},
    {142, "FDPRIZNAK", "CHAR(20)", "Фискальный признак документа"_cp},
    {143, "FNNUM", "CHAR(20)", "Номер фискального накопителя"_cp},
    {144, "KKMSN", "CHAR(20)", "Заводской номер ККМ"_cp},
    {145, "KKMFN", "CHAR(20)", "Фискальный номер ККМ"_cp},
  };
  return t;
}

// The codes are the nine letters named in the description of field 31, so a new code needs both
// places changed. GetSubVidOplName relies on each code being a single character.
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

// Counted from zero: month m of a date is at m - 1, so March, month 3, is at index 2.
const std::array<std::string, 12>& MonthNames() {
  static const std::array<std::string, 12> t = {
      "Январь"_cp, "Февраль"_cp, "Март"_cp,     "Апрель"_cp,  "Май"_cp,    "Июнь"_cp,
      "Июль"_cp,   "Август"_cp,  "Сентябрь"_cp, "Октябрь"_cp, "Ноябрь"_cp, "Декабрь"_cp};
  return t;
}

// Stops at the first row whose number differs from its position. If row 5 carried the number 6,
// the exception would name index 5 and FieldType 6 with that row's name and description. An empty
// list passes.
void CheckFieldList(const std::vector<TFieldRecord>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TFieldRecord& r = list[i];
    if (r.FieldType != i)
      throw Exception(Format(
          "Tabrix.dll: В модуле CommonRepConsts неправильно заполнен массив FieldList!!!\r\nОшибка в индексе: %d Массив(FieldType: %d FieldName: %s  Description: %s)"_cp,
          {static_cast<int>(i), static_cast<int>(r.FieldType), r.FieldName, r.Description}));
  }
}

// Fills Kind, SubKind and both titles, and replaces at most one title with a known one; the other
// keeps its placeholder. An unknown kind or sub-kind is not an error: the number is put into the
// text so that it can be seen in the output.
void GetReportRecord(std::uint8_t kind, std::int32_t subKind, TReportRecord& rec) {
  try {
    rec.Kind = kind;
    rec.SubKind = subKind;
    // Both placeholders are set before any lookup, so every early return below leaves a complete
    // record.
    rec.Title = "Неизвестный отчет"_cp;
    rec.ExportTitle = "Неизвестный экспорт"_cp;
    // Kind 35 is decided by its sub-kind alone and returns here, so an entry for 35 in the common
    // list would not be consulted. Only Title changes; ExportTitle stays the placeholder.
    if (kind == 35) {
      if (const std::string* title = Title35(subKind))
        rec.Title = *title;
      else
        rec.Title = "GetReportName: tr35: Неизвестный отчет: "_cp + IntToStr(subKind);
      return;
    }
    if (kind == 56) {
      // The range test comes before the shift to a zero-based index: 1 reads entry 0 and 9 reads
      // entry 8, while 0, negative numbers and 10 go to the placeholder with the number.
      if (subKind >= 1 && subKind <= static_cast<int>(Titles56().size()))
        rec.ExportTitle = Titles56()[static_cast<std::size_t>(subKind - 1)];
      else
        rec.ExportTitle = "GetReportName: tr56: Неизвестный отчет: "_cp + IntToStr(subKind);
      return;
    }
    for (const TKindTitle& k : KindTitles()) {
      // The sub-kind plays no part for these kinds. Kind 50, if no titled report has that number,
      // sets ExportTitle from the export entries and leaves Title as "unknown report".
      if (k.Kind != kind) continue;
      (k.IsExport ? rec.ExportTitle : rec.Title) = k.Title;
      return;
    }
    // Reached only when no entry matched, so both placeholders get the number; an unlisted kind
    // 200 ends both texts in " 200".
    rec.Title += " " + IntToStr(kind);
    rec.ExportTitle += " " + IntToStr(kind);
  } catch (const std::exception& e) {
    // Adds kind and sub-kind to the message, but the original exception type is lost, so callers
    // can tell failures apart only by text. Fields assigned before the failure keep their new
    // values.
    throw Exception(Format("GetReportRecord: %d %d \"%s\"", {static_cast<int>(kind), subKind, std::string(e.what())}));
  }
}

TReportRecord GetReportRecord(std::uint8_t kind, std::int32_t subKind) {
  TReportRecord r;
  GetReportRecord(kind, subKind, r);
  return r;
}

void GetSubVidOplName(const std::string& code, std::string& name) {
  // Set first so that an unlisted code comes back as itself: "D" gives its caption, while "X",
  // "d", "DM" and an empty code return unchanged. The comparison is case-sensitive.
  name = code;
  if (code.size() != 1) return;
  for (const TSubVidOplName& s : SubVidOplNames())
    if (s.Code == code) {
      name = s.Caption;
      return;
    }
}

// Gives the default for a missing element, but also for one of an unexpected kind, so a caller
// cannot tell the two apart. Errors raised while reading are not turned into the default; they are
// raised again with this function's name in front.
std::int32_t SafeGetIntegerParam(const Variant& params, int index, std::int32_t def) {
  try {
    // Only the upper end is tested, so index must not lie below the array's low bound. With a high
    // bound of 3, index 3 is read and index 4 gives the default.
    if (VarArrayHighBound(params, 1) < index) return def;
    Variant v = params.Get({index});
    // Follows a reference to the value it stands for. The result may refer to v itself, so v has
    // to stay a named local for as long as d is used.
    const Variant& d = v.Deref();
    if (d.IsArray()) return def;
    TVarType t = d.VType() & varTypeMask;
    // No conversion is attempted: a string "5", a double 5.0, an empty value and a null all give
    // the default, and just the 32-bit and 16-bit integer types are read.
    if (t != varInteger && t != varSmallint) return def;
    return d.AsInteger();
  } catch (const std::exception& e) {
    throw Exception("SafeGetIntegerParam: " + std::string(e.what()));
  }
}

// Unlike SafeGetIntegerParam it accepts an element of any type, hands it over without following
// references, and lets exceptions through unchanged.
void SafeGetVariantParam(const Variant& params, int index, const Variant& def, Variant& value) {
  // Assigned before params is read, so value must not be the same object as params, or the array
  // would be overwritten before the lookup.
  value = def;
  // The array test must come first, as a bound can be asked only of an array; anything else keeps
  // the default.
  if (params.IsArray() && index <= VarArrayHighBound(params, 1)) value = params.Get({index});
}

// Ignores the name and answers false, so ExcelInstalled is false as well and callers take their
// path without Excel.
bool IsProgIDRegistered(const std::string&) { return false; }

bool ExcelInstalled() {
  // Asked once and remembered for the life of the process, so a change in registration would not
  // be noticed before a restart.
  static const bool installed = IsProgIDRegistered("Excel.Application");
  return installed;
}

}  // namespace koru
