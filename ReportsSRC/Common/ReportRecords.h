// The reports, one record each: the report number (or, for request 35, the
// sub-number), the name of its constant (rq::k<Name>, rq::kSub<Name>), what
// answers it and its title. The report client and the report generator
// both take their lists from here: the constants (ReportRequests.h), the
// titles (CommonRepConsts.cpp), the builder names and the dispatch table
// (the generator's frame/), whose rows keep the records' order.
//
// R(number, Name, answer, title) in KORU_NUMBERED_REPORTS and R(sub, Name,
// answer, title) in KORU_SUB_REPORTS; the answer:
//   Run(Builder, Form, args...)   the record's own builder (its constant
//                                 bn::Builder comes from this record);
//   Also(Builder, Form, args...)  a builder another record or the builder
//                                 list of frame/BuilderNames.h names first;
//   Fixed(text)                   a fixed answer, no builder;
//   Rows(variants...)             the dispatcher's variants written out, one
//                                 a range of element counts (Var(lo, hi,
//                                 bn::Builder, {args}, form), All(...)); the
//                                 builders come from frame/BuilderNames.h;
//   List(expression)              the dispatcher's helper that makes them;
//   NoRow                         a title only: no dispatch row answers it.
// Form is a TAnswerForm (TextResult, HtmlOnly, ...), args the dispatcher's
// element readers (I(1), D(2), T(3), ...: frame/Dispatcher.cpp). A title ""
// gives the unknown report's title.
//
// A bad record fails the build at its line: a number twice (the
// static_asserts below), a constant twice or a builder owned twice (a
// redefinition), an Also builder nobody owns (an undeclared bn:: name), an
// argument reader that does not exist or does not fit.
#pragma once

#include <cstddef>

#include "platform/rtl/Cp1251.h"

// A table defined before this header is included takes this one's place:
// the build's checks of bad records (tests/ReportsSRC/Sheetmill/frame/
// records) use that.
#ifndef KORU_NUMBERED_REPORTS
#define KORU_NUMBERED_REPORTS(R) \
  R(0, PrxReceipts, Also(CreatePrxReport, TextResult, I(0), I(1), CB(true), CB(false)), \
    "Отчет по поступлениям топлива"_cp) \
  R(2, ShiftOne, Also(CreateShiftReport, TextResult, ShiftRest(I(0), I(0))), \
    "") \
  R(3, ShiftCurrent, Also(CreateShiftReport, TextResult, ShiftRest(CI(-1), CI(-1))), \
    "") \
  R(4, ShiftRange, Also(CreateShiftReport, TextResult, ShiftRest(I(0), I(1))), \
    "") \
  R(9, Bonus, Rows( \
      Var(6, 6, bn::CreateBonusReport, {I(0), V(1), B(2), I(3), B(4), B(5), CB(false), E()}), \
      Var(7, 7, bn::CreateBonusReport, {I(0), V(1), B(2), I(3), B(4), B(5), B(6), E()}), \
      Var(8, 8, bn::CreateBonusReport, {I(0), V(1), B(2), I(3), B(4), B(5), B(6), V(7)}), \
      NoneRuns()), \
    "Отчет по бонусам и скидкам"_cp) \
  R(10, TrkHistory, Run(CreateTrkHistoryReport, TextResult, T(0), I(1), Dd(2, 0), Dd(3, 0), Bd(4, false), Bd(5, false), Bd(6, true)), \
    "История продаж по ТРК"_cp) \
  R(11, StatementPeriod, Rows( \
      Var(2, 2, bn::CreateVedPeriodReport, {CT(""), CT(""), D(0), D(1), CI(0), CT(""), E(), CT(""), CT(""), CT(""), E()}), \
      Var(3, 3, bn::CreateVedPeriodReport, {CT(""), CT(""), D(0), D(1), CI(0), CT(""), V(2), CT(""), CT(""), CT(""), E()}), \
      Var(4, N, bn::CreateVedPeriodReport, {CT(""), CT(""), D(0), D(1), CI(0), CT(""), V(2), CT(""), CT(""), CT(""), V(3)})), \
    "Отпуск по ведомости за период"_cp) \
  R(12, CounterpartyPeriod, Rows( \
      Var(6, 6, bn::CreateVedAgentReport, {T(2), CT(""), D(0), D(1), CT(""), E(), CI(0), B(3), B(4), B(5), CT(""), E()}), \
      Var(7, 7, bn::CreateVedAgentReport, {T(2), CT(""), D(0), D(1), CT(""), V(6), CI(0), B(3), B(4), B(5), CT(""), E()}), \
      Var(8, N, bn::CreateVedAgentReport, {T(2), CT(""), D(0), D(1), CT(""), V(6), CI(0), B(3), B(4), B(5), CT(""), V(7)})), \
    "Отпуск по контрагенту за период"_cp) \
  R(13, CarPeriod, List(Mobil(false)), \
    "Отпуск по автомобилю за период"_cp) \
  R(14, StatementShift, Rows( \
      Var(4, 4, bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(1), T(2), E(), CT(""), CT(""), CT(""), E()}), \
      Var(5, 5, bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(-1), T(4), E(), CT(""), CT(""), CT(""), E()}), \
      Var(6, 6, bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(-1), T(4), V(5), CT(""), CT(""), CT(""), E()}), \
      Var(7, 7, bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(-1), T(4), V(5), CT(""), CT(""), T(6), E()}), \
      All(bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(-1), T(4), V(5), CT(""), CT(""), T(6), V(7)})), \
    "Отпуск по ведомости по закрытой смене"_cp) \
  R(15, CounterpartyShift, Rows( \
      Var(5, 5, bn::CreateVedAgentReport, {T(2), T(3), D(0), D(1), T(4), E(), CI(1), CB(false), CB(false), CB(true), CT(""), E()}), \
      Var(10, 10, bn::CreateVedAgentReport, {T(2), T(3), D(0), D(1), T(4), V(6), CI(-1), B(7), B(8), B(9), T(5), E()}), \
      Var(11, N, bn::CreateVedAgentReport, {T(2), T(3), D(0), D(1), T(4), V(6), CI(-1), B(7), B(8), B(9), T(5), V(10)})), \
    "Отпуск по контрагенту по закрытой смене"_cp) \
  R(16, StatementCurrentShift, Also(CreateVedPeriodReport, TextResult, HIT(0), HT(2), HD(1), NOW(), CI(2), CT(""), Vd(0), CT(""), CT(""), CT(""), Vd(1)), \
    "Отпуск по ведомости по текущей смене"_cp) \
  R(17, CounterpartyCurrentShift, Rows( \
      Var(1, 1, bn::CreateCurrentShiftVedAgentReport, {T(0), E(), CB(false), CB(false), CB(true), E()}), \
      Var(5, 5, bn::CreateCurrentShiftVedAgentReport, {T(0), V(1), B(2), B(3), B(4), E()}), \
      Var(6, N, bn::CreateCurrentShiftVedAgentReport, {T(0), V(1), B(2), B(3), B(4), V(5)})), \
    "Отпуск по контрагенту по текущей смене"_cp) \
  R(18, TerminalReturnsCurrentShift, Run(CreateCurrentShiftBackCardReport, TextResult), \
    "Отчет по непроизведенным возвратам на терминал по текущей смене"_cp) \
  R(19, TerminalReturns, Rows( \
      Var(4, 4, bn::CreateBackCardReport, {I(0), CI(1), D(1), D(2), T(3), I(0), CT(""), CT("")}), \
      Var(5, 5, bn::CreateBackCardReport, {I(0), CI(1), D(1), D(2), T(3), I(4), CT(""), CT("")}), \
      NoneRuns()), \
    "Отчет по непроизведенным возвратам на терминал по закрытой смене"_cp) \
  R(21, ReturnActsShift, Rows( \
      Var(4, 4, bn::CreateVozvratActReport, {I(2), T(3), D(0), D(1), CI(1), CI(-1)}), \
      Var(5, 5, bn::CreateVozvratActReport, {I(2), T(3), D(0), D(1), I(4), CI(-1)}), \
      All(bn::CreateVozvratActReport, {I(2), T(3), D(0), D(1), I(4), I(5)})), \
    "Отчет по актам возврата по закрытой смене"_cp) \
  R(22, ReturnActsCurrentShift, Rows( \
      Var(1, 1, bn::CreateVozvratActReport, {HI(0), HT(2), HD(1), NOW1(), I(0), CI(-1)}), \
      All(bn::CreateVozvratActReport, {HI(0), HT(2), HD(1), NOW1(), I(0), I(1)})), \
    "Отчет по актам возврата по текущей смене"_cp) \
  R(25, ContractsShift, Rows( \
      Var(4, 4, bn::CreateBNEReport, {T(2), T(3), D(0), D(1), CI(1), E(), E()}), \
      Var(5, 5, bn::CreateBNEReport, {T(2), T(3), D(0), D(1), CI(1), V(4), E()}), \
      All(bn::CreateBNEReport, {T(2), T(3), D(0), D(1), CI(1), V(4), V(5)})), \
    "Отпуск по договорам по закрытой смене"_cp) \
  R(26, ContractsCurrentShift, Rows( \
      Var(0, 1, bn::CreateCurrentShiftBNEReport, {E(), E()}), \
      Var(2, 2, bn::CreateCurrentShiftBNEReport, {V(1), E()}), \
      Var(3, N, bn::CreateCurrentShiftBNEReport, {V(1), V(2)})), \
    "Отпуск по договорам по текущей смене"_cp) \
  R(31, PrxPumpOuts, Also(CreatePrxReport, TextResult, I(0), I(1), CB(false), CB(false)), \
    "Отчет по откачкам топлива"_cp) \
  R(34, Returns, Rows(Var(2, 2, bn::CreateVozvratReport, {V(0), F0(1)}), All(bn::CreateVozvratReport, {WP(), E()})), \
    "Отчет по возвратным чекам"_cp) \
  R(35, SubRequest, Rows(), \
    "") \
  R(45, ShiftReport, Also(CreateShiftReport, TextResult, I(0), I(1), V(2), Id(3, -1), Id(4, 0), Td(5), Bd(6, false), Vd(7), Id(8, 0), Vd(9)), \
    "Сменный отчет"_cp) \
  R(46, CouponFuelling, Rows( \
      Var(4, N, bn::CreateCouponReport, {V(2), V(3), D(0), D(1)}), \
      Var(3, 3, bn::CreateCouponReport, {V(2), E(), D(0), D(1)}), \
      Var(2, 2, bn::CreateCouponReport, {E(), E(), D(0), D(1)})), \
    "Отпуск по талонам по закрытой смене"_cp) \
  R(47, CouponCurrentShift, Also(CreateCouponReport, TextResult, E(), E(), HD(1), NOW()), \
    "Отпуск по талонам по текущей смене"_cp) \
  R(52, CardReport, Rows( \
      Var(10, N, bn::CreateCardReport, {I(0), I(1), D(2), D(3), V(4), T(5), B(6), V(7), I(8), T(9)}), \
      Var(8, 9, bn::CreateCardReport, {I(0), I(1), D(2), D(3), V(4), T(5), B(6), V(7), CI(0), CT("CardRep")}), \
      Var(6, 7, bn::CreateCardReport, {I(0), I(1), D(2), D(3), V(4), T(5), B(6), E(), CI(0), CT("CardRep")}), \
      Var(5, 5, bn::CreateCardReport, {I(0), I(1), D(2), D(3), V(4), CT(""), CB(false), E(), CI(0), CT("CardRep")})), \
    "Отпуск по отливам"_cp) \
  R(53, DriverPeriod, List(Mobil(true)), \
    "Отпуск по водителю за период"_cp) \
  R(55, HtmlOfLast, Rows(Var(0, N, {}, {}, F::HtmlRequest)), \
    "") \
  R(107, BankBonus, Run(CreateBankBonusReport, HtmlOnly, I(0), I(1), D(2), D(3), V(4), I(5), I(6), T(7), B(8), I(9)), \
    "Отчет по бонусам Спасибо от Сбербанка"_cp) \
  R(109, SubVidOpl, Run(CreateSubVidOplReport, HtmlOnly, I(0), I(1), D(2), D(3), V(4), V(5)), \
    "")
#endif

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

// Every number and every sub-number once: a record given twice fails here,
// naming itself.
#define KORU_REPORT_RECORD_NUMBER(number, Name, answer, title) number,
inline constexpr int kNumbers[] = {KORU_NUMBERED_REPORTS(KORU_REPORT_RECORD_NUMBER)};
inline constexpr int kSubNumbers[] = {KORU_SUB_REPORTS(KORU_REPORT_RECORD_NUMBER)};
#undef KORU_REPORT_RECORD_NUMBER
template <std::size_t n>
constexpr int CountOf(const int (&all)[n], int number) {
  int count = 0;
  for (int s : all) count += s == number;
  return count;
}
#define KORU_NUMBER_ONCE(number, Name, answer, title) \
  static_assert(CountOf(kNumbers, number) == 1, "KORU_NUMBERED_REPORTS: number " #number " (" #Name ") is given twice");
KORU_NUMBERED_REPORTS(KORU_NUMBER_ONCE)
#undef KORU_NUMBER_ONCE
#define KORU_SUB_REPORT_ONCE(sub, Name, answer, title) \
  static_assert(CountOf(kSubNumbers, sub) == 1, "KORU_SUB_REPORTS: sub-number " #sub " (" #Name ") is given twice");
KORU_SUB_REPORTS(KORU_SUB_REPORT_ONCE)
#undef KORU_SUB_REPORT_ONCE

}  // namespace koru::rq::records
