// Goods receipts of fuel sales (see TovarCheck.h).
#include "ReportsSRC/Reports/forms/TovarCheck.h"

#include <algorithm>
#include <cmath>

#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "ReportsSRC/Common/HtmlText.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/forms/CheckTemplates.h"
#include "ReportsSRC/Reports/forms/CustomCheckBuilder.h"
#include "platform/db/ClientDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/Registry.h"

namespace koru {

// Covers a receipt from the sales query to the printer. SaleListStatement names the columns that
// SaleFromRow later copies into a TSaleValues; BuildGoodsReceipt then gets the template and the
// discounts, has FillGoodsReceipt merge them, offers a preview and sends the split lines to a host
// print function. The printer receipt takes another path and needs only a parameter array with the
// comment as HTML. Amounts travel as integers in ten-thousandths and become decimals only when
// formatted. The form's settings are loaded and saved separately in the registry.
const char* const kStatementContragentsSql =
    "SELECT c.CONTR_ID AS ID, c.NAME, ct.PARAM1 AS VIDOPL FROM CONTRAGENT c LEFT JOIN CONTRAGENTTYPE ct ON "
    "ct.CONTR_ID = c.CONTR_ID WHERE COALESCE(c.ISDELETE, 0) = 0 AND (ct.CTYPE=1) AND (ct.PARAM1 - ct.PARAM1 / 100 * "
    "100 = 4) ORDER BY c.NAME";

// One row is enough for true. The statement's arithmetic keeps codes whose remainder by 100 is 4:
// for 104, 104 / 100 * 100 is 100 and 104 - 100 = 4.
bool UseContragentTable() { return !ProviderDataSet(kStatementContragentsSql, 0)->IsEmpty(); }

// Only the presence of the column counts, so one row is requested at most and its values are not
// looked at.
bool HasTrkDensityColumn() {
  return ProviderDataSet("SELECT FIRST 1 * FROM LOGTRAN", 0)->FindField("TRKDENSITY") != nullptr;
}

TDateTime PeriodMoment(TDateTime date, TDateTime time) {
  // The day comes from one value and the time from the other: 45000.75 and 1.5 give 45000.5. The
  // absolute value keeps the time part positive for a time value below zero.
  return std::trunc(date) + std::fabs(time - std::trunc(time));
}

// The aliases are the field names SaleFromRow looks up, so a rename has to be made in both.
// Without the density column a constant 0.0000 keeps TRKDENS in the result, and a null MASSA is
// replaced by litres times PLOTN. The day-count filter excludes its starting moment, while BETWEEN
// includes both ends. The newest sale numbers come first.
std::string SaleListStatement(bool useContragent, bool hasTrkDensity, const TSalePeriod& period) {
  auto moment = [](TDateTime t) { return "'" + DateTimeToDBStr(true, t) + "'"; };
  std::vector<std::string> lines = {
      "SELECT lt.INDEXSALE, CAST(CAST(lt.DATA AS VARCHAR(30)) AS TIMESTAMP) AS TIDEDATE,",
      "       lt.GSMNAME, lt.LITER, IIF(lt.MASSA IS NULL, lt.LITER*lt.PLOTN, lt.MASSA) AS MASSA,",
      "       lt.SUMMA, lt.PLISTNUM, lt.GSMPRICE,",
      "       c.NAME AS CNAME, drv.NAME AS DRIVERFIO, drv.UDOST,",
      "       car.MARKA AS CARMARKA, car.NAME AS CARGOSNUM, lt.VIDOPL, lt.INN,",
      "       lt.POKUPATEL, CAST((lt.LITER * lt.BASEPRICE) AS T_NUMBER) AS BASESUMMA",
      hasTrkDensity ? ", lt.TRKDENSITY AS TRKDENS" : ", 0.0000 AS TRKDENS",
      "FROM LOGTRAN lt",
      useContragent ? "LEFT JOIN CONTRAGENT c ON lt.IDCNT = CAST(c.CONTR_ID AS VARCHAR(10))"
                    : "LEFT JOIN VDCONTRACTOR c ON lt.IDCNT = c.ID",
      "LEFT JOIN VDDRIVER drv ON lt.IDDRV = drv.ID",
      "LEFT JOIN VDCAR car ON lt.IDCAR = car.ID",
      period.ForDayCount ? "WHERE lt.DATA > " + moment(period.Now - period.DayCount)
                         : "WHERE lt.DATA BETWEEN " + moment(period.Begin) + " AND " + moment(period.End),
      "ORDER BY lt.INDEXSALE DESC, TIDEDATE DESC"};
  std::string sql;
  for (std::size_t i = 0; i < lines.size(); ++i) sql += (i ? "\r\n" : "") + lines[i];
  return sql;
}

// Only CR LF separates lines here; a lone CR or LF stays inside its piece. "a\r\nb" becomes "<br
// />a<br />b<br /><br />".
std::string CommentHtml(const std::string& memo) {
  if (Trim(memo).empty()) return std::string();
  std::string out = "<br />";
  std::size_t from = 0;
  while (true) {
    const std::size_t at = memo.find("\r\n", from);
    // Each piece is escaped before the breaks are added, so the memo's own angle brackets show as
    // text while the added tags stay markup.
    out += HtmlEscape(memo.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    out += "<br />";
    from = at + 2;
  }
  return out + "<br /><br />";
}

Variant PrinterReceiptParams(std::int32_t indexSale, const std::string& kassir, const std::string& post,
                             const std::string& commentHtml) {
  return VarArrayOf({Variant(8), Variant(indexSale), Variant(kassir), Variant(post), Variant(commentHtml)});
}

std::string PrinterReceiptCaption() { return "РЕАЛИЗАЦИЯ ГСМ: ТОВАРНЫЙ ЧЕК"_cp; }

// The first row with the code wins.
std::string GetVidOplName(std::int32_t code) {
  const auto list = CurrentPayTypes();
  for (int i = 0; i < list->Count; ++i)
    if (list->Code(i) == code) return VarToStr(list->Table.Get({i, kPayTypeName}));
  return "неизвестно"_cp;
}

// Moves the dataset's cursor from the first row to the end, so the caller's position in it is
// lost.
std::string DiscountDetails(TClientDataSet& rows) {
  std::string out;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    // The type and the parameter are optional: without the column, or with a null type, the value
    // is printed without a unit.
    TClientField* type = rows.FindField("DSCVALTYPE");
    const int t = type && !type->IsNull() ? type->AsInteger() : 0;
    const std::string unit = t == 1 ? std::string("%") : t == 2 ? "р."_cp : t == 3 ? "л."_cp : std::string();
    // The currency value is scaled by ten thousand, so 25000 prints as 2.5.
    const double value = static_cast<double>(rows.FieldByName("DSCVAL").AsCurrency()) / 10000.0;
    TClientField* param = rows.FindField("DSCPARAM");
    out += rows.FieldByName("DSCNAME").AsString() + ": " + Format("%.1f", {value}) + unit + " " +
           (param ? param->AsString() : std::string()) + "\r\n";
  }
  // Every row ended in CR LF, so the last two characters go; without rows there is nothing to cut.
  if (!out.empty()) out.resize(out.size() - 2);
  return out;
}

// Reads the row the cursor stands on and does not move it. Columns fetched through the two helpers
// may be absent and then give an empty text or 0.
TSaleValues SaleFromRow(TClientDataSet& s) {
  if (!s.Active() || s.IsEmpty()) throw Exception("Не выбрана продажа для печати товарного чека!"_cp);
  auto text = [&](const char* f) {
    TClientField* x = s.FindField(f);
    return x ? x->AsString() : std::string();
  };
  auto money = [&](const char* f) {
    TClientField* x = s.FindField(f);
    return x ? x->AsCurrency() : 0;
  };
  TSaleValues v;
  v.IndexSale = s.FieldByName("INDEXSALE").AsInteger();
  v.VidOpl = s.FieldByName("VIDOPL").AsInteger();
  v.TideDate = s.FieldByName("TIDEDATE").AsDateTime();
  v.Liter = s.FieldByName("LITER").AsFloat();
  v.Massa = s.FieldByName("MASSA").AsFloat();
  v.Summa = money("SUMMA");
  v.BaseSumma = money("BASESUMMA");
  v.Price = money("GSMPRICE");
  v.TrkDens = money("TRKDENS");
  v.Gsm = text("GSMNAME");
  v.Pokupatel = text("POKUPATEL");
  v.CName = text("CNAME");
  v.Inn = text("INN");
  v.Driver = text("DRIVERFIO");
  v.CarNumber = text("CARGOSNUM");
  v.PutList = text("PLISTNUM");
  return v;
}

// The tag names must match those in the templates. The buyer text fills four tags: CardNum,
// DogCNT, Pokupatel and TalonList.
std::string FillGoodsReceipt(const std::string& templ, const TSaleValues& sale, const TReceiptContext& ctx) {
  auto money = [](std::int64_t v) { return static_cast<double>(v) / 10000.0; };
  TCustomCheckBuilder b(templ);
  b.SetDateTime("DateTime", "dd.mm.yyyy hh:mm:ss", sale.TideDate);
  b.SetDateTime("CurDateTime", "dd.mm.yyyy hh:mm:ss", ctx.Now);
  // Rounding to four decimals first removes floating-point noise: 12.34499999999 becomes 12.345
  // before it is formatted with two decimals.
  b.SetFloat("Liter", ".2", std::round(sale.Liter * 10000.0) / 10000.0);
  b.SetFloat("Massa", ".2", sale.Massa);
  b.SetFloat("Price", ".2", money(sale.Price));
  // An absent density arrives as 0; the tag is then left unset and is removed with the other
  // unfilled ones instead of printing 0.0000.
  if (sale.TrkDens > 0) b.SetFloat("TRKDens", ".4", money(sale.TrkDens));
  b.SetFloat("Summa", ".2", money(sale.Summa));
  b.SetString("GSM", sale.Gsm, "");
  b.SetString("CardNum", sale.Pokupatel, "");
  b.SetString("DogCNT", sale.Pokupatel, "");
  b.SetString("Pokupatel", sale.Pokupatel, "");
  // A base sum of 1000.00 and a sum of 950.00 give 5.00 percent here and 50.00 in DscSum. The test
  // for a zero base prevents a division by zero; a sum above the base gives a negative discount.
  const double dsc = sale.Summa > 0 && sale.BaseSumma != 0
                         ? (money(sale.BaseSumma) - money(sale.Summa)) / money(sale.BaseSumma) * 100.0
                         : 0.0;
  b.SetFloat("Dsc", ".2", dsc);
  b.SetFloat("DscSum", ".2", money(sale.BaseSumma - sale.Summa));
  b.SetString("VidOpl", GetVidOplName(sale.VidOpl), "");
  b.SetString("MOVRA", ctx.StationName, "");
  b.SetString("Kassir", ctx.Kassir, "");
  b.SetString("OrgName", ctx.OrgName, "");
  b.SetString("DscFullInfo", ctx.Discounts, "");
  b.SetString("CNT", sale.CName, "");
  b.SetString("INN", sale.Inn, "");
  b.SetString("Driver", sale.Driver, "");
  b.SetString("Auto", sale.CarNumber, "");
  b.SetString("PutList", sale.PutList, "");
  b.SetString("TalonList", sale.Pokupatel, "");
  std::string out;
  b.GetText(out);
  return out;
}

// Blank lines are kept, so "a\r\n\r\nb" gives "a", "" and "b". A break at the very end adds no
// extra line, and a last line without a break is still taken.
std::vector<std::string> ReceiptLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // Skips the LF of a pair, which would otherwise count as a second, empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// An answer of a non-integer type, or zero, leaves that pointer null; BuildGoodsReceipt relies on
// this to tell which function exists.
TReceiptPrinters ResolveReceiptPrinters(TGetValueProc getValue, TGetValue2Proc getValue2) {
  auto address = [](const Variant& v) -> std::intptr_t {
    const TVarType t = v.VType();
    if (t == varInt64 || t == varInteger || t == varSmallint || t == varShortInt || t == varByte || t == varWord ||
        t == varLongWord)
      return static_cast<std::intptr_t>(v.AsInt64());
    return 0;
  };
  TReceiptPrinters p;
  if (getValue)
    if (const std::intptr_t a = address(AskHostValue(getValue, 84)))
      p.A = reinterpret_cast<TReceiptPrintA>(a);
  if (getValue2) {
    Variant v;
    getValue2(v, 13);
    if (const std::intptr_t b = address(v)) p.B = reinterpret_cast<TReceiptPrintB>(b);
  }
  return p;
}

// The preview comes before the check for a print function, so a receipt can be viewed and
// cancelled on a host that has none. A job without its own AskReport or StationRows uses the
// report library and the provider.
bool BuildGoodsReceipt(const TGoodsReceiptJob& job, const TReceiptPrinters& printers) {
  const Variant params = VarArrayOf({Variant(9), Variant(job.Sale.VidOpl)});
  std::string answer;
  if (job.AskReport) answer = job.AskReport(params);
  else CallReportFunction(35, params, answer);
  const std::optional<std::string> templ = TemplateFromAnswer(answer);
  if (!templ)
    throw Exception("Установлена слишком старая библиотека Sheetmill.dll"_cp + "\r\n" +
                    "Обновите библиотеку и повторите попытку печати!"_cp);
  const std::string sql = "SELECT * FROM LOGTRANDSC WHERE INDEXSALE=" + std::to_string(job.Sale.IndexSale);
  std::unique_ptr<TClientDataSet> rows = job.StationRows ? job.StationRows(sql) : ProviderDataSet(sql, 0);
  TReceiptContext ctx;
  ctx.Discounts = DiscountDetails(*rows);
  ctx.Kassir = job.Kassir;
  ctx.Now = Now();
  // Without the host's getter the station and organisation names stay empty and the receipt is
  // still built.
  if (HostGetValue) {
    ctx.StationName = VarToStr(AskHostValue(HostGetValue, HostValue::StationName));
    ctx.OrgName = VarToStr(AskHostValue(HostGetValue, 35));
  }
  const std::string text = FillGoodsReceipt(*templ, job.Sale, ctx);
  if (job.Preview && !job.Preview(text)) return false;
  const std::vector<std::string> lines = ReceiptLines(text);
  if (!printers.A && !printers.B) throw Exception("Ошибка при запросе адреса функции печати произвольного чека!"_cp);
  // A count of zero or less prints nothing and still returns true.
  for (int i = 0; i < job.Copies; ++i) {
    if (printers.A) printers.A(0, 2, lines, 1, 1);
    else printers.B(2, lines, 1);
  }
  return true;
}

namespace {
const char* const kSettingsKey = "Software\\Groven\\VELK MOVRA\\sheetdesk\\TovarCheckForm";
}  // namespace

// The defaults are set first and each value is read on its own, so a missing or unreadable one
// keeps its default without affecting the rest.
TTovarCheckSettings LoadTovarCheckSettings(TDateTime now) {
  TTovarCheckSettings s;
  s.BegPeriod = now - 1;
  s.EndPeriod = now;
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(kSettingsKey)) return s;
  auto text = [&](const char* name, std::string& out) {
    try {
      if (reg.ValueExists(name)) out = reg.ReadString(name);
    } catch (const std::exception&) {
    }
  };
  auto number = [&](const char* name, int& out) {
    try {
      if (reg.ValueExists(name)) out = reg.ReadInteger(name);
    } catch (const std::exception&) {
    }
  };
  auto moment = [&](const char* name, TDateTime& out) {
    std::string t;
    text(name, t);
    double v = 0;
    // Text that does not parse as a number leaves the default moment in place.
    if (!t.empty() && TryStrToFloat(t, v)) out = v;
  };
  auto flag = [&](const char* name, bool& out) {
    // Starting from the current value keeps the default when nothing is stored; any stored number
    // other than 1 means off.
    int v = out ? 1 : 0;
    number(name, v);
    out = v == 1;
  };
  moment("PlatezBegPeriod", s.BegPeriod);
  moment("PlatezEndPeriod", s.EndPeriod);
  text("edPost", s.Post);
  std::string hex;
  text("memComment", hex);
  try {
    s.Comment = HexToStr(hex);
  } catch (const std::exception&) {
    s.Comment.clear();  // a value that is not hexadecimal text counts as none
  }
  text("OpenDialog", s.OpenDialog);
  text("SaveDialog", s.SaveDialog);
  number("seCopyCount", s.Copies);
  number("seDayCount", s.DayCount);
  flag("cbEndPeriod", s.EndPeriodOn);
  flag("cbPreview", s.Preview);
  flag("rbForDayCount", s.ForDayCount);
  flag("rbPrintOnPrinter", s.OnPrinter);
  // Limits what was read from the registry: a stored 50 copies becomes 10, and 0 becomes 1.
  s.Copies = std::clamp(s.Copies, 1, 10);
  s.DayCount = std::clamp(s.DayCount, 0, 1000);
  return s;
}

// Names and formats must match those LoadTovarCheckSettings reads: moments as number text, flags
// as 0 or 1, the comment as hexadecimal. Values are written one at a time, so a failure midway
// keeps those already written.
void SaveTovarCheckSettings(const TTovarCheckSettings& s) {
  try {
    TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return;
    reg.WriteString("PlatezBegPeriod", FloatToStr(s.BegPeriod));
    reg.WriteString("PlatezEndPeriod", FloatToStr(s.EndPeriod));
    reg.WriteString("edPost", s.Post);
    reg.WriteString("memComment", StrToHex(s.Comment));
    reg.WriteString("OpenDialog", s.OpenDialog);
    reg.WriteString("SaveDialog", s.SaveDialog);
    reg.WriteInteger("seCopyCount", s.Copies);
    reg.WriteInteger("seDayCount", s.DayCount);
    reg.WriteInteger("cbEndPeriod", s.EndPeriodOn ? 1 : 0);
    reg.WriteInteger("cbPreview", s.Preview ? 1 : 0);
    reg.WriteInteger("rbForDayCount", s.ForDayCount ? 1 : 0);
    reg.WriteInteger("rbPrintOnPrinter", s.OnPrinter ? 1 : 0);
  } catch (const std::exception&) {
    // The kept values are a convenience; they never keep the form from closing.
  }
}

std::string GoodsReceiptDoneText() {
  return "Печать товарного чека завершена!"_cp + "\r\n\r\n" + "Хотите закрыть данное окно сейчас?"_cp;
}

}  // namespace koru
