// The reports of request 35, one record each: the sub-number, the name of
// its constant (rq::kSub<Name>), what answers it and its title. The report
// client and the report generator both take their lists from here: the
// constants (ReportRequests.h), the positional titles (CommonRepConsts.cpp),
// the builder names and the dispatch rows (the generator's frame/).
//
// R(sub, Name, answer, title), in the order of the sub-numbers; the answer:
//   Run(Builder, Form, args...)   the record's own builder (its constant
//                                 bn::Builder comes from this record);
//   Also(Builder, Form, args...)  a builder another record or the builder
//                                 list of frame/BuilderNames.h names first;
//   Fixed(text)                   a fixed answer, no builder;
//   NoRow                         a title only: no dispatch row answers it.
// Form is a TAnswerForm (TextResult, HtmlOnly, ...), args the dispatcher's
// element readers (I(1), D(2), T(3), ...: frame/Dispatcher.cpp). A title ""
// gives the unknown report's title.
//
// A bad record fails the build at its line: a sub-number twice (the
// static_assert below), a constant twice or a builder owned twice (a
// redefinition), an Also builder nobody owns (an undeclared bn:: name), an
// argument reader that does not exist or does not fit.
#pragma once

#include "platform/rtl/Cp1251.h"

// A table defined before this header is included takes this one's place:
// the build's checks of bad records (tests/fixtures/records) use that.
#ifndef KORU_SUB_REPORTS
#define KORU_SUB_REPORTS(R) \
  R(1, DscCard, Run(CreateDscCardReport, TextResult, I(1), T(2), T(3)), "Отчет по общему списку дисконтных карт"_cp) \
  R(2, ProviderData, Run(GetProviderDataPacket, TextResult, T(1), I(2)), "SQL-выборка данных"_cp) \
  R(3, DocumentsTable, \
    Run(BuildDocumentsTable, HtmlOnlyFixed, T(1), T(2), I(3), BdText(4), Td(5), Td(6), Td(7), Td(8), Td(9), XL()), \
    "SQL-выборка + генерация таблицы"_cp) \
  R(4, TTNGoods, Run(CreateTTNGoodsSection, TextResult, I(1), CT("ТТН"_cp)), "ТТН: товарный раздел"_cp) \
  R(5, TTNTransport, Run(CreateTTNTransportSection, TextResult, I(1), CT("ТТН"_cp)), "ТТН: транспортный раздел"_cp) \
  R(6, Invoice, Run(CreateInvoiceReport, TextResult, I(1)), "Счет-фактура"_cp) \
  R(7, Torg12, Run(CreateTorg12Report, TextResult, I(1), I(2)), "ТОРГ-12"_cp) \
  R(8, TovarCheck, Run(CreateTovarCheckReport, TextResult, I(1), T(2), T(3), T(4)), "Товарный чек по ГСМ"_cp) \
  R(9, TovarCheckTemplate, Run(GetTovarCheckTemplate, TextResult, I(1)), "Шаблон товарного чека"_cp) \
  R(10, Mernik, Run(CreateMernikReport, TextResult, I(1), I(2)), "Отчет по мернику"_cp) \
  R(11, ResetTrk, Run(CreateResetTrkReport, HtmlOnly, I(3), I(4), D(1), D(2), CT("")), \
    "Информация по перезагрузкам"_cp) \
  R(12, LimitBalance, Run(CreateLimitBalanceReport, HtmlOnly), "Текущие остатки по убывающему лимиту"_cp) \
  R(13, LimitDetail, Run(CreateLimitDetailReport, HtmlOnly, T(1), D(2), D(3)), "Детализация по убывающим лимитам"_cp) \
  R(14, Probe, Fixed("OK"), " - Тест отчета по возвратам"_cp) \
  R(15, KeeperMove, Run(CreateKeeperMoveReport, HtmlOnly, I(1), D(2), D(3)), "Движение ГСМ по хранителю"_cp) \
  R(16, ShipmentReceipt, Run(CreateShipmentReceipt, TextResult, I(1)), "Квитанция об отгрузке"_cp) \
  R(17, CallFunction, NoRow, " - Вызов произвольной функции CallCustomFunction"_cp) \
  R(18, GSMReprice, Run(CreateGSMRepriceReport, HtmlOnlyReport, D(1), D(2)), "История переоценки ГСМ"_cp) \
  R(19, PrxTransfers, Also(CreatePrxReport, TextResult, I(1), I(2), CB(false), CB(true)), \
    "Отчет по перекачкам топлива"_cp) \
  R(20, MoneyMove, Run(CreateMoneyMoveReport, HtmlOnly, I(1), I(2), D(3), D(4)), \
    "Отчет о движении денежных средств"_cp) \
  R(21, CouponUnused, Run(CreateCouponUnusedReport, HtmlOnly, I(1), I(2)), "Отчет по незаправленным талонам"_cp) \
  R(22, NoChange, Run(CreateNoChangeReport, HtmlOnly, I(1), I(2)), "Отливы без сдачи"_cp) \
  R(23, ScanDoc, Run(CreateScanDocReport, HtmlOnly, D(1), D(2)), "Отсканированные документы"_cp) \
  R(24, PeriodTide, \
    Run(DoCreatePeriodTideReport, HtmlOnly, I(1), D(2), D(3), T(4), T(5), I(6), B(7), T(8)), \
    "Отчет по отливам по картам Тамриса"_cp) \
  R(25, CouponIssued, Run(CreateCouponIssuedReport, HtmlOnly, I(1), I(2)), "Отчет по выданным талонам"_cp) \
  R(26, CouponMove, Run(CreateCouponMoveReport, HtmlOnly, I(1), I(2)), "Отчет о движении талонов"_cp) \
  R(27, LoginHistory, Run(CreateLoginHistoryReport, HtmlKeepText, BdEmpty(3), D(1), D(2)), \
    "История входов пользователей"_cp) \
  R(28, ProductionDocRequest, Run(CreateProductionDocReport, HtmlKeepText, I(1), CI(0)), "Требование-накладная"_cp) \
  R(29, ProductionDocTransfer, Also(CreateProductionDocReport, HtmlKeepText, I(1), CI(1)), \
    "Накладная на передачу готовой продукции"_cp) \
  R(30, TNGoods, Also(CreateTTNGoodsSection, TextResult, I(1), CT("ТН"_cp)), "ТН: Лицевая сторона"_cp) \
  R(31, TNTransport, Also(CreateTTNTransportSection, TextResult, I(1), CT("ТН"_cp)), "ТН: Оборотная сторона"_cp) \
  R(32, Banknotes, \
    Run(CreateBanknoteReport, HtmlOnly, Id(3, -1), Id(4, -1), D(1), D(2), Bd(5, true), Bd(6, true), Bd(7, true), \
        Bd(8, true)), \
    "Отчёт по принятым/выданным купюрам"_cp) \
  R(1000, Unmade, Fixed("Отчет [1000] не сформирован!"_cp), "")
#endif

namespace koru::rq::records {

// Every sub-number once: a record given twice fails here, naming itself.
#define KORU_SUB_REPORT_NUMBER(sub, Name, answer, title) sub,
inline constexpr int kSubNumbers[] = {KORU_SUB_REPORTS(KORU_SUB_REPORT_NUMBER)};
#undef KORU_SUB_REPORT_NUMBER
constexpr int CountSub(int sub) {
  int n = 0;
  for (int s : kSubNumbers) n += s == sub;
  return n;
}
#define KORU_SUB_REPORT_ONCE(sub, Name, answer, title) \
  static_assert(CountSub(sub) == 1, "KORU_SUB_REPORTS: sub-number " #sub " (" #Name ") is given twice");
KORU_SUB_REPORTS(KORU_SUB_REPORT_ONCE)
#undef KORU_SUB_REPORT_ONCE

}  // namespace koru::rq::records
