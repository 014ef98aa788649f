// The reports, one record each: the report number (or, for request 35, the
// sub-number), the name of its constant (rq::k<Name>, rq::kSub<Name>), what
// answers it, its title and the templates it fills; and the report client's
// menu rows, each naming its handler kind and, for a report the client asks
// over a shift range, the record it asks. The report client and the report
// generator both take their lists from here: the constants
// (ReportRequests.h), the titles (CommonRepConsts.cpp), the builder names
// and the dispatch table (the generator's frame/), whose rows keep the
// records' order, the templates' check (the generator's templates/), and the
// client's handler kinds, their names, the menu rows and the requests of its
// shift-range reports (ReportsSRC/Reports/client/ReportMenu).
//
// R(number, Name, answer, title, templates) in KORU_NUMBERED_REPORTS and
// R(sub, Name, answer, title, templates) in KORU_SUB_REPORTS; the answer:
//   Run(Builder, Form, args...)   the record's own builder: its constant
//                                 bn::Builder, its declaration
//                                 std::string Builder(TReportCreator&,
//                                 <a parameter an argument>) (the
//                                 generator's frame/RecordBuilders.h) and
//                                 its registration (reports/
//                                 ReportFamilies.cpp) come from this record;
//                                 one file of a family defines it;
//   Also(Builder, Form, args...)  a builder another record or the builder
//                                 list of frame/BuilderNames.h names first;
//   Fixed(text)                   a fixed answer, no builder;
//   Rows(variants...)             the dispatcher's variants written out, one
//                                 a range of element counts (Var(lo, hi,
//                                 bn::Builder, {args}, form), All(...)); the
//                                 builders come from frame/BuilderNames.h;
//   List(expression)              the dispatcher's helper that makes them;
//   NoRow                         a title only: no dispatch row answers it;
//   BeforeFrame(handler, answer)  a request the library answers itself
//                                 before any report is made (its
//                                 ReportRunner.cpp defines the handler),
//                                 so its failures reach the caller; the
//                                 dispatcher answers it as answer says.
// Form is a TAnswerForm: TextResult (the builder returns the text form and
// hands the HTML to the creator: the kit's FinishInto, FinishNotice or
// AnswerTextAndHtml), HtmlOnly (the builder returns the HTML; the text says
// "\"<title>\" доступен только в HTML-версии"), HtmlOnlyReport (the same
// with "Отчет " in front), HtmlOnlyFixed ("Доступен только в HTML-версии"),
// HtmlKeepText (the text left as the caller gave it); args the dispatcher's
// element readers (I(1), D(2), T(3), ...: frame/Dispatcher.cpp), each giving
// the builder's parameter its type: I, Id, CI, HI std::int32_t; D, Dd, HD,
// NOW, NOW1 TDateTime; T, Td, CT, HT, HIT std::string; B, Bd, BdText,
// BdEmpty, CB, XL bool; V, Vd, E, EA, F0, WP Variant. A title "" gives the
// unknown report's title.
// The templates: Tpl(uses...) or NoTpl, the built-in templates the record's
// builder opens by name, listed on the first record naming that builder:
//   W("name"_utf8, End)  webrep/<name>.html, and how the builder ends its
//                        rows (Inner: EndIGroup; Outer: EndOGroup;
//                        InnerOuter: both; Whichever: the groups the
//                        template has; Once: a form filled once, without
//                        rows);
//   F("name"_utf8)       forms/<name>.frm (the name's case does not matter).
// The names are the files' own (UTF-8).
//
// The menu rows, KORU_REPORT_MENU(M, S), in the order the client inserts
// them: each at the host's place in the journals menu, above the rows
// before it, so the menu shows the last row on top (a row written before
// another stands below it):
//   M(Own or Shared, Handler, caption, hint, help context, shortcut,
//     condition, hook, chooser)
//     Own declares the handler kind TReportHandler::Handler (its name
//     "<Handler>Click"), Shared takes one an earlier row declared;
//     the hint: a text, AsCaption (the caption) or NoHint;
//     the condition: Always, Office, KeeperMove, OilDepot, NotOilDepot;
//     the hook (the host's menu hook, B = A when 0): None, H00, H20, H030,
//     Late (after every item), LateAndH00, LateStatement;
//     the chooser: Dialog (the handler's own dialog), or
//     Shifts(SubName, "chooser caption", "element list"): the shift
//     chooser with that caption, then request 35 for the record SubName
//     (the report window's caption is its title); the element list names the
//     request's elements in order, separated by blanks: sub (the
//     sub-number, one byte), first and last (the chosen shifts; 0 for the
//     open shift).
//   S(Once) a separator unless one is already on top, S(Twice) one always
//     and one more unless there is one on top.
//
// A bad record fails the build at its line: a number twice (the
// static_asserts below), a constant twice or a builder owned twice (a
// redefinition), an Also builder nobody owns (an undeclared bn:: name), an
// argument reader that does not exist or does not fit, a Run builder defined
// with other parameters than its readers give (no previous declaration: the
// report families compile with -Werror=missing-declarations) or defined by no
// file (an undefined reference to it when the library links), a template
// that is not in the template folders (the generator's
// templates/RecordTemplates.cpp),
// a menu row without a handler or naming one no row declares, a Shifts
// chooser naming no record or with an element list that does not parse.
// The samples of tests/ReportsSRC/Sheetmill/frame/records/ keep these
// failures (numbers and names far from a real report's: 9001, "Sample...");
// a test that needs a number no record gives takes it from the records
// (rq::records::kNumbers, kSubNumbers).
#pragma once

#include <cstddef>

#include "platform/rtl/Cp1251.h"

// A table defined before this header is included takes this one's place:
// the build's checks of bad records (tests/ReportsSRC/Sheetmill/frame/
// records) use that.
#ifndef KORU_NUMBERED_REPORTS
#define KORU_NUMBERED_REPORTS(R) \
  R(0, PrxReceipts, Also(CreatePrxReport, TextResult, I(0), I(1), CB(true), CB(false)), \
    "Отчет по поступлениям топлива"_cp, Tpl(W("Отчет по приходу топлива"_utf8, Outer))) \
  R(2, ShiftOne, Also(CreateShiftReport, TextResult, ShiftRest(I(0), I(0))), \
    "", NoTpl) \
  R(3, ShiftCurrent, Also(CreateShiftReport, TextResult, ShiftRest(CI(-1), CI(-1))), \
    "", NoTpl) \
  R(4, ShiftRange, Also(CreateShiftReport, TextResult, ShiftRest(I(0), I(1))), \
    "", NoTpl) \
  R(9, Bonus, Rows( \
      Var(6, 6, bn::CreateBonusReport, {I(0), V(1), B(2), I(3), B(4), B(5), CB(false), E()}), \
      Var(7, 7, bn::CreateBonusReport, {I(0), V(1), B(2), I(3), B(4), B(5), B(6), E()}), \
      Var(8, 8, bn::CreateBonusReport, {I(0), V(1), B(2), I(3), B(4), B(5), B(6), V(7)}), \
      NoneRuns()), \
    "Отчет по бонусам и скидкам"_cp, Tpl(W("Отчет по бонусам и скидкам"_utf8, InnerOuter), F("bonus"_utf8))) \
  R(10, TrkHistory, Run(CreateTrkHistoryReport, TextResult, T(0), I(1), Dd(2, 0), Dd(3, 0), Bd(4, false), Bd(5, false), Bd(6, true)), \
    "История продаж по ТРК"_cp, Tpl(W("История продаж по ТРК"_utf8, Outer), F("history"_utf8))) \
  R(11, StatementPeriod, Rows( \
      Var(2, 2, bn::CreateVedPeriodReport, {CT(""), CT(""), D(0), D(1), CI(0), CT(""), E(), CT(""), CT(""), CT(""), E()}), \
      Var(3, 3, bn::CreateVedPeriodReport, {CT(""), CT(""), D(0), D(1), CI(0), CT(""), V(2), CT(""), CT(""), CT(""), E()}), \
      Var(4, N, bn::CreateVedPeriodReport, {CT(""), CT(""), D(0), D(1), CI(0), CT(""), V(2), CT(""), CT(""), CT(""), V(3)})), \
    "Отпуск по ведомости за период"_cp, Tpl(W("Отчет по ведомостям за период"_utf8, Inner), W("Расширенный отчет по ведомостям"_utf8, Inner), F("vdPeriod"_utf8))) \
  R(12, CounterpartyPeriod, Rows( \
      Var(6, 6, bn::CreateVedAgentReport, {T(2), CT(""), D(0), D(1), CT(""), E(), CI(0), B(3), B(4), B(5), CT(""), E()}), \
      Var(7, 7, bn::CreateVedAgentReport, {T(2), CT(""), D(0), D(1), CT(""), V(6), CI(0), B(3), B(4), B(5), CT(""), E()}), \
      Var(8, N, bn::CreateVedAgentReport, {T(2), CT(""), D(0), D(1), CT(""), V(6), CI(0), B(3), B(4), B(5), CT(""), V(7)})), \
    "Отпуск по контрагенту за период"_cp, Tpl(W("Ведомость по контрагенту"_utf8, Outer), F("vdAgent"_utf8))) \
  R(13, CarPeriod, List(Mobil(false)), \
    "Отпуск по автомобилю за период"_cp, Tpl(W("Ведомость по автомобилю"_utf8, Outer), F("vdMobil"_utf8))) \
  R(14, StatementShift, Rows( \
      Var(4, 4, bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(1), T(2), E(), CT(""), CT(""), CT(""), E()}), \
      Var(5, 5, bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(-1), T(4), E(), CT(""), CT(""), CT(""), E()}), \
      Var(6, 6, bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(-1), T(4), V(5), CT(""), CT(""), CT(""), E()}), \
      Var(7, 7, bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(-1), T(4), V(5), CT(""), CT(""), T(6), E()}), \
      All(bn::CreateVedPeriodReport, {T(2), T(3), D(0), D(1), CI(-1), T(4), V(5), CT(""), CT(""), T(6), V(7)})), \
    "Отпуск по ведомости по закрытой смене"_cp, NoTpl) \
  R(15, CounterpartyShift, Rows( \
      Var(5, 5, bn::CreateVedAgentReport, {T(2), T(3), D(0), D(1), T(4), E(), CI(1), CB(false), CB(false), CB(true), CT(""), E()}), \
      Var(10, 10, bn::CreateVedAgentReport, {T(2), T(3), D(0), D(1), T(4), V(6), CI(-1), B(7), B(8), B(9), T(5), E()}), \
      Var(11, N, bn::CreateVedAgentReport, {T(2), T(3), D(0), D(1), T(4), V(6), CI(-1), B(7), B(8), B(9), T(5), V(10)})), \
    "Отпуск по контрагенту по закрытой смене"_cp, NoTpl) \
  R(16, StatementCurrentShift, Also(CreateVedPeriodReport, TextResult, HIT(0), HT(2), HD(1), NOW(), CI(2), CT(""), Vd(0), CT(""), CT(""), CT(""), Vd(1)), \
    "Отпуск по ведомости по текущей смене"_cp, NoTpl) \
  R(17, CounterpartyCurrentShift, Rows( \
      Var(1, 1, bn::CreateCurrentShiftVedAgentReport, {T(0), E(), CB(false), CB(false), CB(true), E()}), \
      Var(5, 5, bn::CreateCurrentShiftVedAgentReport, {T(0), V(1), B(2), B(3), B(4), E()}), \
      Var(6, N, bn::CreateCurrentShiftVedAgentReport, {T(0), V(1), B(2), B(3), B(4), V(5)})), \
    "Отпуск по контрагенту по текущей смене"_cp, NoTpl) \
  R(18, TerminalReturnsCurrentShift, Run(CreateCurrentShiftBackCardReport, TextResult), \
    "Отчет по непроизведенным возвратам на терминал по текущей смене"_cp, NoTpl) \
  R(19, TerminalReturns, Rows( \
      Var(4, 4, bn::CreateBackCardReport, {I(0), CI(1), D(1), D(2), T(3), I(0), CT(""), CT("")}), \
      Var(5, 5, bn::CreateBackCardReport, {I(0), CI(1), D(1), D(2), T(3), I(4), CT(""), CT("")}), \
      NoneRuns()), \
    "Отчет по непроизведенным возвратам на терминал по закрытой смене"_cp, Tpl(W("Непроизведенные возвраты на терминал"_utf8, Outer), F("BackCard"_utf8))) \
  R(21, ReturnActsShift, Rows( \
      Var(4, 4, bn::CreateVozvratActReport, {I(2), T(3), D(0), D(1), CI(1), CI(-1)}), \
      Var(5, 5, bn::CreateVozvratActReport, {I(2), T(3), D(0), D(1), I(4), CI(-1)}), \
      All(bn::CreateVozvratActReport, {I(2), T(3), D(0), D(1), I(4), I(5)})), \
    "Отчет по актам возврата по закрытой смене"_cp, Tpl(F("AktVozvr"_utf8))) \
  R(22, ReturnActsCurrentShift, Rows( \
      Var(1, 1, bn::CreateVozvratActReport, {HI(0), HT(2), HD(1), NOW1(), I(0), CI(-1)}), \
      All(bn::CreateVozvratActReport, {HI(0), HT(2), HD(1), NOW1(), I(0), I(1)})), \
    "Отчет по актам возврата по текущей смене"_cp, NoTpl) \
  R(25, ContractsShift, Rows( \
      Var(4, 4, bn::CreateBNEReport, {T(2), T(3), D(0), D(1), CI(1), E(), E()}), \
      Var(5, 5, bn::CreateBNEReport, {T(2), T(3), D(0), D(1), CI(1), V(4), E()}), \
      All(bn::CreateBNEReport, {T(2), T(3), D(0), D(1), CI(1), V(4), V(5)})), \
    "Отпуск по договорам по закрытой смене"_cp, Tpl(W("Отчет по договорам"_utf8, Inner), F("bneRep"_utf8))) \
  R(26, ContractsCurrentShift, Rows( \
      Var(0, 1, bn::CreateCurrentShiftBNEReport, {E(), E()}), \
      Var(2, 2, bn::CreateCurrentShiftBNEReport, {V(1), E()}), \
      Var(3, N, bn::CreateCurrentShiftBNEReport, {V(1), V(2)})), \
    "Отпуск по договорам по текущей смене"_cp, NoTpl) \
  R(31, PrxPumpOuts, Also(CreatePrxReport, TextResult, I(0), I(1), CB(false), CB(false)), \
    "Отчет по откачкам топлива"_cp, Tpl(W("Отчет по откачке топлива"_utf8, Outer))) \
  R(34, Returns, Rows(Var(2, 2, bn::CreateVozvratReport, {V(0), F0(1)}), All(bn::CreateVozvratReport, {WP(), E()})), \
    "Отчет по возвратным чекам"_cp, Tpl(W("Акт возврата"_utf8, Outer), W("Периодический отчет о возврате"_utf8, Outer), F("AktVozvr2"_utf8), F("AktVozvrPr2"_utf8))) \
  R(35, SubRequest, Rows(), \
    "", NoTpl) \
  R(45, ShiftReport, Also(CreateShiftReport, TextResult, I(0), I(1), V(2), Id(3, -1), Id(4, 0), Td(5), Bd(6, false), Vd(7), Id(8, 0), Vd(9)), \
    "Сменный отчет"_cp, \
    Tpl(W("Шапка сменного отчета"_utf8, Once), W("Информация о резервуарах"_utf8, Outer), W("Информация о ТРК"_utf8, Outer), \
        W("Расшифровка поступления топлива"_utf8, Outer), W("Расшифровка откачки топлива"_utf8, Outer), \
        W("Финансовый отчет"_utf8, Outer), W("Финансовый отчет нестандартный"_utf8, Outer), \
        W("Финансовый отчет по кассам"_utf8, Inner), W("Отчет по ведомостям за период"_utf8, Whichever), \
        W("Отчет по ТТН"_utf8, Whichever), W("Подвал сменного отчета"_utf8, Once))) \
  R(46, CouponFuelling, Rows( \
      Var(4, N, bn::CreateCouponReport, {V(2), V(3), D(0), D(1)}), \
      Var(3, 3, bn::CreateCouponReport, {V(2), E(), D(0), D(1)}), \
      Var(2, 2, bn::CreateCouponReport, {E(), E(), D(0), D(1)})), \
    "Отпуск по талонам по закрытой смене"_cp, Tpl(W("Отчет по отливам по талонам"_utf8, InnerOuter), F("CouponRep"_utf8))) \
  R(47, CouponCurrentShift, Also(CreateCouponReport, TextResult, E(), E(), HD(1), NOW()), \
    "Отпуск по талонам по текущей смене"_cp, NoTpl) \
  R(52, CardReport, Rows( \
      Var(10, N, bn::CreateCardReport, {I(0), I(1), D(2), D(3), V(4), T(5), B(6), V(7), I(8), T(9)}), \
      Var(8, 9, bn::CreateCardReport, {I(0), I(1), D(2), D(3), V(4), T(5), B(6), V(7), CI(0), CT("CardRep")}), \
      Var(6, 7, bn::CreateCardReport, {I(0), I(1), D(2), D(3), V(4), T(5), B(6), E(), CI(0), CT("CardRep")}), \
      Var(5, 5, bn::CreateCardReport, {I(0), I(1), D(2), D(3), V(4), CT(""), CB(false), E(), CI(0), CT("CardRep")})), \
    "Отпуск по отливам"_cp, Tpl(W("Отчет по картам"_utf8, Outer), W("Отчет по картам Дальнобойщик"_utf8, Outer), F("CardRep"_utf8))) \
  R(53, DriverPeriod, List(Mobil(true)), \
    "Отпуск по водителю за период"_cp, Tpl(W("Ведомость по водителю"_utf8, Outer))) \
  R(55, HtmlOfLast, Rows(Var(0, N, {}, {}, F::HtmlRequest)), \
    "", NoTpl) \
  R(107, BankBonus, Run(CreateBankBonusReport, HtmlOnly, I(0), I(1), D(2), D(3), V(4), I(5), I(6), T(7), B(8), I(9)), \
    "Отчет по бонусам Спасибо от Сбербанка"_cp, Tpl(W("Отчет по бонусам Спасибо от Сбербанка"_utf8, Inner))) \
  R(109, SubVidOpl, Run(CreateSubVidOplReport, HtmlOnly, I(0), I(1), D(2), D(3), V(4), V(5)), \
    "", Tpl(W("Отчёт по подвидам оплаты"_utf8, Inner)))
#endif

#ifndef KORU_SUB_REPORTS
#define KORU_SUB_REPORTS(R) \
  R(1, DscCard, Run(CreateDscCardReport, TextResult, I(1), T(2), T(3)), "Отчет по общему списку дисконтных карт"_cp, Tpl(W("Отчет по дисконтным картам"_utf8, Outer))) \
  R(2, ProviderData, Run(GetProviderDataPacket, TextResult, T(1), I(2)), "SQL-выборка данных"_cp, NoTpl) \
  R(3, DocumentsTable, \
    Run(BuildDocumentsTable, HtmlOnlyFixed, T(1), T(2), I(3), BdText(4), Td(5), Td(6), Td(7), Td(8), Td(9), XL()), \
    "SQL-выборка + генерация таблицы"_cp, NoTpl) \
  R(4, TTNGoods, Run(CreateTTNGoodsSection, TextResult, I(1), CT("ТТН"_cp)), "ТТН: товарный раздел"_cp, Tpl(W("ТТН1"_utf8, Once))) \
  R(5, TTNTransport, Run(CreateTTNTransportSection, TextResult, I(1), CT("ТТН"_cp)), "ТТН: транспортный раздел"_cp, Tpl(W("ТТН2"_utf8, Once))) \
  R(6, Invoice, Run(CreateInvoiceReport, TextResult, I(1)), "Счет-фактура"_cp, Tpl(W("Счет-фактура"_utf8, Outer))) \
  R(7, Torg12, Run(CreateTorg12Report, TextResult, I(1), I(2)), "ТОРГ-12"_cp, Tpl(W("ТОРГ-12"_utf8, Outer), W("ТОРГ-12-1"_utf8, Outer), W("ТОРГ-12-2"_utf8, Outer))) \
  R(8, TovarCheck, Run(CreateTovarCheckReport, TextResult, I(1), T(2), T(3), T(4)), "Товарный чек по ГСМ"_cp, Tpl(W("Товарный чек"_utf8, Outer))) \
  R(9, TovarCheckTemplate, Run(GetTovarCheckTemplate, TextResult, I(1)), "Шаблон товарного чека"_cp, NoTpl) \
  R(10, Mernik, Run(CreateMernikReport, TextResult, I(1), I(2)), "Отчет по мернику"_cp, Tpl(W("Отчет по мернику"_utf8, Whichever))) \
  R(11, ResetTrk, Run(CreateResetTrkReport, HtmlOnly, I(3), I(4), D(1), D(2), CT("")), \
    "Информация по перезагрузкам"_cp, Tpl(W("Информация по перезагрузкам"_utf8, Outer), W("Суммарный отчет по перезагрузкам"_utf8, Once), W("Число перезагрузок по сменам"_utf8, Outer), W("Сумма перезагрузок по ГСМ"_utf8, Outer))) \
  R(12, LimitBalance, Run(CreateLimitBalanceReport, HtmlOnly), "Текущие остатки по убывающему лимиту"_cp, Tpl(W("Текущие остатки по лимитам"_utf8, Inner))) \
  R(13, LimitDetail, Run(CreateLimitDetailReport, HtmlOnly, T(1), D(2), D(3)), "Детализация по убывающим лимитам"_cp, Tpl(W("Детализация лимитов"_utf8, Inner))) \
  R(14, Probe, Fixed("OK"), " - Тест отчета по возвратам"_cp, NoTpl) \
  R(15, KeeperMove, Run(CreateKeeperMoveReport, HtmlOnly, I(1), D(2), D(3)), "Движение ГСМ по хранителю"_cp, Tpl(W("Движение ГСМ по хранителю"_utf8, Inner))) \
  R(16, ShipmentReceipt, Run(CreateShipmentReceipt, TextResult, I(1)), "Квитанция об отгрузке"_cp, Tpl(W("Квитанция об отгрузке"_utf8, Outer))) \
  R(17, CallFunction, BeforeFrame(CallFunctionRequest, NoRow), " - Вызов произвольной функции CallCustomFunction"_cp, NoTpl) \
  R(18, GSMReprice, Run(CreateGSMRepriceReport, HtmlOnlyReport, D(1), D(2)), "История переоценки ГСМ"_cp, Tpl(W("История переоценки ГСМ"_utf8, Outer))) \
  R(19, PrxTransfers, Also(CreatePrxReport, TextResult, I(1), I(2), CB(false), CB(true)), \
    "Отчет по перекачкам топлива"_cp, Tpl(W("Отчет по перекачке топлива"_utf8, Outer))) \
  R(20, MoneyMove, Run(CreateMoneyMoveReport, HtmlOnly, I(1), I(2), D(3), D(4)), \
    "Отчет о движении денежных средств"_cp, Tpl(W("Отчет о движении денежных средств"_utf8, Outer))) \
  R(21, CouponUnused, Run(CreateCouponUnusedReport, HtmlOnly, I(1), I(2)), "Отчет по незаправленным талонам"_cp, Tpl(W("Отчет по незаправленным талонам"_utf8, Outer))) \
  R(22, NoChange, Run(CreateNoChangeReport, HtmlOnly, I(1), I(2)), "Отливы без сдачи"_cp, Tpl(W("Отливы без сдачи"_utf8, Outer))) \
  R(23, ScanDoc, Run(CreateScanDocReport, HtmlOnly, D(1), D(2)), "Отсканированные документы"_cp, Tpl(W("Отсканированные документы"_utf8, Outer))) \
  R(24, PeriodTide, \
    Run(DoCreatePeriodTideReport, HtmlOnly, I(1), D(2), D(3), T(4), T(5), I(6), B(7), T(8)), \
    "Отчет по отливам по картам Тамриса"_cp, Tpl(W("Отпуск по картам Тамриса"_utf8, Outer))) \
  R(25, CouponIssued, Run(CreateCouponIssuedReport, HtmlOnly, I(1), I(2)), "Отчет по выданным талонам"_cp, Tpl(W("Отчет по выданным талонам"_utf8, Outer))) \
  R(26, CouponMove, Run(CreateCouponMoveReport, HtmlOnly, I(1), I(2)), "Отчет о движении талонов"_cp, Tpl(W("Отчет о движении талонов"_utf8, Outer))) \
  R(27, LoginHistory, Run(CreateLoginHistoryReport, HtmlKeepText, BdEmpty(3), D(1), D(2)), \
    "История входов пользователей"_cp, Tpl(W("История входов пользователей"_utf8, Outer))) \
  R(28, ProductionDocRequest, Run(CreateProductionDocReport, HtmlKeepText, I(1), CI(0)), "Требование-накладная"_cp, Tpl(W("Требование-накладная на производство"_utf8, Outer))) \
  R(29, ProductionDocTransfer, Also(CreateProductionDocReport, HtmlKeepText, I(1), CI(1)), \
    "Накладная на передачу готовой продукции"_cp, Tpl(W("Накладная на передачу готовой продукции"_utf8, Outer))) \
  R(30, TNGoods, Also(CreateTTNGoodsSection, TextResult, I(1), CT("ТН"_cp)), "ТН: Лицевая сторона"_cp, Tpl(W("ТН1"_utf8, Once))) \
  R(31, TNTransport, Also(CreateTTNTransportSection, TextResult, I(1), CT("ТН"_cp)), "ТН: Оборотная сторона"_cp, Tpl(W("ТН2"_utf8, Once))) \
  R(32, Banknotes, \
    Run(CreateBanknoteReport, HtmlOnly, Id(3, -1), Id(4, -1), D(1), D(2), Bd(5, true), Bd(6, true), Bd(7, true), \
        Bd(8, true)), \
    "Отчёт по принятым/выданным купюрам"_cp, Tpl(W("Отчёт по принятым купюрам"_utf8, Inner))) \
  R(1000, Unmade, BeforeFrame(StickyAltDataModeRequest, Fixed("Отчет [1000] не сформирован!"_cp)), "", NoTpl)
#endif

#ifndef KORU_REPORT_MENU
#define KORU_REPORT_MENU(M, S) \
  M(Own, LoginHistory, "История входов пользователей"_cp, AsCaption, 0, scNone, Always, H20, Dialog) \
  M(Own, DiscountCardList, "Общий список дисконтных  карт"_cp, AsCaption, 71, scNone, Office, LateAndH00, Dialog) \
  M(Own, PriceHistoryReport, "История изменения цен на ГСМ..."_cp, AsCaption, 71, scNone, Office, H00, Dialog) \
  M(Own, CardFuellingPeriod, "Отпуск по картам Тамриса за период"_cp, AsCaption, 71, scNone, Office, H00, Dialog) \
  S(Once) \
  M(Own, BanknotesReport, SubTitle(Banknotes), AsCaption, 71, scNone, Always, H00, Dialog) \
  M(Own, CouponUnused, "Отчет по незаправленным талонам"_cp, AsCaption, 61, scNone, Always, H00, \
    Shifts(CouponUnused, "Выберите смену для отчета по незаправленным талонам"_cp, "sub first last")) \
  M(Own, CouponMove, "Отчет о движении талонов"_cp, AsCaption, 61, scNone, Always, H00, \
    Shifts(CouponMove, "Выберите смену для отчета о движении талонов"_cp, "sub first last")) \
  M(Own, CouponIssued, "Отчет по выданным талонам"_cp, AsCaption, 61, scNone, Always, H00, \
    Shifts(CouponIssued, "Выберите смену для отчета по выданным талонам"_cp, "sub first last")) \
  M(Own, CouponFuelling, "Отчеты по номерным талонам"_cp, "Отчеты по отливам по номерным талонам"_cp, 61, scNone, \
    Always, None, Dialog) \
  S(Twice) \
  M(Own, RestartsReport, "Информация по перезагрузкам"_cp, AsCaption, 71, scNone, Always, None, Dialog) \
  M(Own, LimitDetail, "Детализация по убывающим лимитам"_cp, AsCaption, 71, scNone, Always, None, Dialog) \
  M(Own, LimitBalancesReport, "Текущие остатки по убывающим лимитам"_cp, AsCaption, 71, scNone, Always, None, Dialog) \
  M(Own, MeterReport, "Отчет по мернику"_cp, AsCaption, 71, scNone, Always, None, Dialog) \
  M(Own, CashFlowReport, "Отчет о движении денежных средств"_cp, AsCaption, 71, scNone, Always, H00, Dialog) \
  M(Own, KeeperMove, "Движение ГСМ по организации-хранителю..."_cp, AsCaption, 71, scNone, KeeperMove, None, Dialog) \
  M(Own, TTNList, "Товарно-транспортные накладные..."_cp, AsCaption, 71, scNone, Always, None, Dialog) \
  M(Own, ScanDocuments, "Отсканированные документы..."_cp, "Открывает перечень отсканированных документов"_cp, 71, \
    scNone, Always, H00, Dialog) \
  M(Own, DriverPeriod, "Отпуск по водителю за период"_cp, AsCaption, 71, scNone, Always, LateStatement, Dialog) \
  M(Own, CarPeriod, "Отпуск по автомобилю за период"_cp, AsCaption, 73, scNone, Always, LateStatement, Dialog) \
  M(Own, CounterpartyPeriod, "Отпуск по контрагенту за период"_cp, AsCaption, 71, scNone, Always, LateStatement, \
    Dialog) \
  M(Own, StatementPeriod, "Отпуск по ведомости за период"_cp, AsCaption, 73, scNone, Always, LateStatement, Dialog) \
  M(Own, CounterpartyShiftReport, "Сменный отчет по контрагенту"_cp, AsCaption, 71, scNone, Always, LateStatement, \
    Dialog) \
  M(Own, StatementShiftReport, "Сменный отчет по ведомостям"_cp, AsCaption, 73, scNone, Always, LateStatement, \
    Dialog) \
  S(Twice) \
  M(Own, SubVidOplReport, "Отчет по подвидам оплаты"_cp, AsCaption, 0, scNone, Always, H00, Dialog) \
  M(Own, TrkHistory, "История отпусков по АСН"_cp, AsCaption, 62, scNone, OilDepot, None, Dialog) \
  M(Shared, TrkHistory, "История продаж по ТРК"_cp, AsCaption, 62, scNone, NotOilDepot, None, Dialog) \
  M(Own, BankBonus, "Отчет по бонусам Спасибо от Сбербанка"_cp, AsCaption, 0, scNone, Always, H00, Dialog) \
  M(Own, ContractsShiftReport, "Сменный отчет по договорам"_cp, AsCaption, 62, scNone, Always, None, Dialog) \
  M(Own, TruckerReport, "Отчет по картам \"Дальнобойщик\""_cp, "Отчет по отливам по картам \"Дальнобойщик\""_cp, 0, \
    scNone, Always, H00, Dialog) \
  M(Own, CardReport, "Отчет по отливам"_cp, "Отчеты по отливам"_cp, 0, scNone, Always, None, Dialog) \
  M(Own, TerminalReturnsReport, "Непроизведенные возвраты на терминал"_cp, \
    "Непроизведенные возвраты недоотлитого ГСМ на карты клиентов за смену"_cp, 61, scNone, Always, Late, Dialog) \
  M(Own, NoChange, "Отливы без сдачи"_cp, AsCaption, 61, scNone, Always, H00, \
    Shifts(NoChange, "Выберите смену для отчета \"Отливы без сдачи\""_cp, "sub first last")) \
  M(Own, ReturnsReport, "Отчеты по возвратам"_cp, "Отчеты по актам возвратов"_cp, 0, scNone, Always, None, Dialog) \
  M(Own, BonusReport, "Отчеты по бонусам и скидкам"_cp, "Сменный отчет по бонусам и скидкам"_cp, 74, scNone, Always, \
    Late, Dialog) \
  M(Own, CurrentShiftReport, "Текущий сменный отчет"_cp, NoHint, 60, ShortCut(vkF6, scCtrl), Always, H030, Dialog) \
  M(Own, ShiftReport, "Сменный отчет"_cp, "Просмотр и печать сменных отчетов"_cp, 60, ShortCut(vkF5, scCtrl), Always, \
    None, Dialog) \
  M(Own, FuelTransferJournal, "Перекачка топлива"_cp, "Отчет по перекачке топлива из резервуара в резервуар"_cp, 6, \
    scNone, Always, H030, Dialog) \
  M(Own, FuelPumpOutShift, "Сменная откачка топлива"_cp, "Сменный отчет по откачке топлива из резервуара"_cp, 6, \
    scNone, Always, None, Dialog) \
  M(Own, FuelPumpOutJournal, "Откачка топлива"_cp, "Отчет по откачке топлива из резервуара"_cp, 6, scNone, Always, \
    None, Dialog) \
  M(Own, FuelReceiptShift, "Сменное поступление топлива"_cp, "Сменный отчет по поступлению топлива"_cp, 69, scNone, \
    Always, None, Dialog) \
  M(Own, FuelReceiptJournal, "Поступления топлива"_cp, "Просмотр и печать журнала поступления топлива"_cp, 6, \
    ShortCut(vkF4, scCtrl), Always, None, Dialog) \
  M(Own, FuelReceiptCheck, "Товарный чек на ГСМ..."_cp, AsCaption, 71, scNone, Always, None, Dialog) \
  M(Own, ProductionForm, "Накладные производства топлива"_cp, AsCaption, 71, scNone, OilDepot, None, Dialog)
#endif

namespace koru::rq::records {

// Every number and every sub-number once: a record given twice fails here,
// naming itself.
#define KORU_REPORT_RECORD_NUMBER(number, Name, ...) number,
inline constexpr int kNumbers[] = {KORU_NUMBERED_REPORTS(KORU_REPORT_RECORD_NUMBER)};
inline constexpr int kSubNumbers[] = {KORU_SUB_REPORTS(KORU_REPORT_RECORD_NUMBER)};
#undef KORU_REPORT_RECORD_NUMBER
template <std::size_t n>
constexpr int CountOf(const int (&all)[n], int number) {
  int count = 0;
  for (int s : all) count += s == number;
  return count;
}
#define KORU_NUMBER_ONCE(number, Name, ...) \
  static_assert(CountOf(kNumbers, number) == 1, "KORU_NUMBERED_REPORTS: number " #number " (" #Name ") is given twice");
KORU_NUMBERED_REPORTS(KORU_NUMBER_ONCE)
#undef KORU_NUMBER_ONCE
#define KORU_SUB_REPORT_ONCE(sub, Name, ...) \
  static_assert(CountOf(kSubNumbers, sub) == 1, "KORU_SUB_REPORTS: sub-number " #sub " (" #Name ") is given twice");
KORU_SUB_REPORTS(KORU_SUB_REPORT_ONCE)
#undef KORU_SUB_REPORT_ONCE

// The names of the sub-reports, for the menu rows that ask one.
#define KORU_REPORT_RECORD_NAME(sub, Name, ...) #Name,
inline constexpr const char* kSubNames[] = {KORU_SUB_REPORTS(KORU_REPORT_RECORD_NAME)};
#undef KORU_REPORT_RECORD_NAME
constexpr bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
constexpr bool IsSubName(const char* name) {
  for (const char* n : kSubNames)
    if (SameText(n, name)) return true;
  return false;
}

// The elements of a shift chooser's request, in the list's order.
enum class TShiftElement { Sub, First, Last };
// A shift chooser's element list: words separated by one blank, each sub,
// first or last, none twice, sub (when given) first. Writes the elements to
// out (at most three) and gives their count; -1 when the list does not parse.
constexpr int ParseShiftElements(const char* list, TShiftElement* out = nullptr) {
  const char* const words[] = {"sub", "first", "last"};
  bool seen[3] = {false, false, false};
  int count = 0;
  for (const char* p = list;;) {
    const char* end = p;
    while (*end && *end != ' ') ++end;
    int found = -1;
    for (int w = 0; w < 3; ++w) {
      const char* a = p;
      const char* b = words[w];
      while (a != end && *b && *a == *b) ++a, ++b;
      if (a == end && !*b) found = w;
    }
    if (found < 0 || seen[found] || (found == 0 && count > 0)) return -1;
    seen[found] = true;
    if (out) out[count] = static_cast<TShiftElement>(found);
    ++count;
    if (!*end) return count;
    p = end + 1;
  }
}

// Every menu row names its handler; a Shifts chooser names a record and a
// list that parses.
#define KORU_MENU_CHOOSER_Dialog
#define KORU_MENU_CHOOSER_Shifts(SubName, chooser, list) \
  static_assert(IsSubName(#SubName), "KORU_REPORT_MENU: Shifts(" #SubName "): no record of KORU_SUB_REPORTS is " #SubName); \
  static_assert(ParseShiftElements(list) > 0, "KORU_REPORT_MENU: Shifts(" #SubName "): the element list " #list " does not parse");
#define KORU_MENU_ROW_CHECK(kind, Handler, caption, hint, help, key, cond, hook, chooser) \
  static_assert(sizeof(#Handler) > 1, "KORU_REPORT_MENU: the row " #caption " has no handler"); \
  KORU_MENU_CHOOSER_##chooser
#define KORU_MENU_SEPARATOR_CHECK(kind)
KORU_REPORT_MENU(KORU_MENU_ROW_CHECK, KORU_MENU_SEPARATOR_CHECK)
#undef KORU_MENU_SEPARATOR_CHECK
#undef KORU_MENU_ROW_CHECK
#undef KORU_MENU_CHOOSER_Shifts
#undef KORU_MENU_CHOOSER_Dialog

}  // namespace koru::rq::records
