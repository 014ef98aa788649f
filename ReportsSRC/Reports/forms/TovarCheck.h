// The goods receipts of fuel sales, without a window: the statement of the
// sales list (counterparties from CONTRAGENT when the station keeps its
// statement counterparties there, else VDCONTRACTOR; the dispenser density
// when LOGTRAN has it), the printer receipt's request, the comment as HTML,
// and the cash-register receipt: the template of the sale's pay type from
// the report library, filled by the receipt builder, previewed and handed
// to the host's print function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Library/HostCallbacks.h"
#include "ReportsSRC/Reports/client/HostApi.h"
#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TClientDataSet;

// The statement of the station's statement counterparties (pay type 4).
extern const char* const kStatementContragentsSql;
// At least one statement counterparty in CONTRAGENT (station database).
bool UseContragentTable();
// LOGTRAN has the column TRKDENSITY (station database).
bool HasTrkDensityColumn();

// The list's period: the last dayCount days before now, or beg .. end.
struct TSalePeriod {
  bool ForDayCount = true;
  int DayCount = 10;
  TDateTime Now = 0, Begin = 0, End = 0;
};
// The statement of the sales list, lines joined by CR LF.
std::string SaleListStatement(bool useContragent, bool hasTrkDensity, const TSalePeriod& period);
// The whole-day part of a date picker plus the time-of-day part of a time picker.
TDateTime PeriodMoment(TDateTime date, TDateTime time);

// Empty for a blank memo; else "<br />", the lines (escaped) joined by
// "<br />", and "<br /><br />".
std::string CommentHtml(const std::string& memo);
// Request 35 of the printer receipt: [8, sale number (-1 the empty form),
// operator, post, comment].
Variant PrinterReceiptParams(std::int32_t indexSale, const std::string& kassir, const std::string& post,
                             const std::string& commentHtml);
// The caption of the printer receipt in the report viewer.
std::string PrinterReceiptCaption();

// The pay type's name in the pay-type list; "неизвестно" when the list has
// no such code.
std::string GetVidOplName(std::int32_t code);

// The lines of the sale's discounts (rows DSCNAME, DSCVAL, DSCVALTYPE,
// DSCPARAM): name ": " value with one decimal, the unit ("%", "р.", "л."),
// " " and the parameter; joined by CR LF, none after the last.
std::string DiscountDetails(TClientDataSet& rows);

// The sale's values the receipt uses (money as ten-thousandths).
struct TSaleValues {
  std::int32_t IndexSale = 0, VidOpl = 0;
  TDateTime TideDate = 0;
  double Liter = 0, Massa = 0;
  std::int64_t Summa = 0, BaseSumma = 0, Price = 0, TrkDens = 0;
  std::string Gsm, Pokupatel, CName, Inn, Driver, CarNumber, PutList;
};
// The current row of the sales list.
TSaleValues SaleFromRow(TClientDataSet& sales);

// What else the receipt names besides the sale.
struct TReceiptContext {
  std::string Kassir, StationName, OrgName, Discounts;
  TDateTime Now = 0;
};
// The template filled with the sale's 24 tags and every other tag removed.
std::string FillGoodsReceipt(const std::string& templ, const TSaleValues& sale, const TReceiptContext& ctx);
// The receipt's lines (CR LF, CR or LF end a line).
std::vector<std::string> ReceiptLines(const std::string& text);

// The host's receipt print functions: A (host value 84, first choice)
// called (0, 2, lines, 1, 1), B (code 13 of the second getter) called (2,
// lines, 1). The host hands their addresses as integers; lines starting
// with "@" are the host's to print bold.
using TReceiptPrintA = void (*)(std::int32_t, std::int32_t, const std::vector<std::string>& lines, std::int32_t,
                                std::int32_t);
using TReceiptPrintB = void (*)(std::int32_t, const std::vector<std::string>& lines, std::int32_t);
struct TReceiptPrinters {
  TReceiptPrintA A = nullptr;
  TReceiptPrintB B = nullptr;
};
TReceiptPrinters ResolveReceiptPrinters(TGetValueProc getValue, TGetValue2Proc getValue2);

// One cash-register receipt of the selected sale.
struct TGoodsReceiptJob {
  TSaleValues Sale;
  std::string Kassir;
  int Copies = 1;
  // The preview when it is asked for (false: nothing printed, no message).
  std::function<bool(const std::string& text)> Preview;
  // The template request (report 35 [9, pay type]) and the discounts'
  // rows; the report library and the station database unless a test gives others.
  std::function<std::string(const Variant& params)> AskReport;
  std::function<std::unique_ptr<TClientDataSet>(const std::string& sql)> StationRows;
};
// Builds and prints the receipt; false when the preview was cancelled.
// Raises "Установлена слишком старая библиотека Sheetmill.dll\r\nОбновите
// библиотеку и повторите попытку печати!" for an answer without the
// template marker and "Ошибка при запросе адреса функции печати
// произвольного чека!" without a print function.
bool BuildGoodsReceipt(const TGoodsReceiptJob& job, const TReceiptPrinters& printers);
// What the form keeps between runs (registry of the current user, key
// "Software\Groven\VELK MOVRA\sheetdesk\TovarCheckForm").
struct TTovarCheckSettings {
  TDateTime BegPeriod = 0, EndPeriod = 0;  // 0: now minus one day, now
  std::string Post, Comment;
  bool EndPeriodOn = true, Preview = true, ForDayCount = true, OnPrinter = true;
  std::string OpenDialog = "C:\\KORU\\", SaveDialog = "C:\\KORU\\";
  int Copies = 1, DayCount = 10;
};
TTovarCheckSettings LoadTovarCheckSettings(TDateTime now);
void SaveTovarCheckSettings(const TTovarCheckSettings& s);

// The question after printing.
std::string GoodsReceiptDoneText();

}  // namespace koru
