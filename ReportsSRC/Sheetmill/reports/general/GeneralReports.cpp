// The sale receipt, the receipt templates and the data packet of a query.
#include "ReportsSRC/Sheetmill/reports/general/GeneralReports.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/db/DataPacket.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {


// Sum * 100 / (rate + 100) in ten-thousandths, ties to even.
std::int64_t AmountWithoutTax(std::int64_t sum, std::int64_t rate) {
  // Amount and rate are both in ten-thousandths, so 100 % is 1000000. For 120.00 at 20 % this is
  // 1200000 * 1000000 / 1200000 = 1000000, or 100.00. The product can exceed 64 bits, hence the
  // wider type.
  const __int128 num = static_cast<__int128>(sum) * 1000000;
  const __int128 den = static_cast<__int128>(rate) + 1000000;
  // A rate of exactly -100 % would divide by zero, so it fails the report with a message instead.
  if (den == 0) throw EReportFrameError("Ставка НДС -100%"_cp);
  __int128 q = num / den, r = num % den;
  const __int128 twice = (r < 0 ? -r : r) * 2, d = den < 0 ? -den : den;
  const bool negative = (num < 0) != (den < 0);
  // Division cuts towards zero, so rounding moves the quotient one step away from zero, down when
  // the result is negative. Comparing twice the remainder with the divisor avoids fractions; on an
  // exact half only an odd quotient moves.
  if (twice > d || (twice == d && (q % 2 != 0))) q += negative ? -1 : 1;
  return static_cast<std::int64_t>(q);
}

// Turns the stored ten-thousandths into a number for printing. Tax is worked out on the integers
// first and converted only afterwards.
double Money(const TField& f) { return static_cast<double>(f.AsCurrency()) / 10000.0; }

}  // namespace

// Built once on first use and then shared by reference. Its lines already end in CR LF and contain
// no TABs, so the replacement in GetTovarCheckTemplate leaves it as it is.
const std::string& DefaultTovarCheckTemplate() {
  static const std::string t = std::string("Вид оплаты: <#VidOpl(24)>\r\n"_cp) + "Дата: <#DateTime>\r\n"_cp +
                               "Заправлено: <#GSM(7)> <#Liter(5.2)>л. по <#Price(5.2)>\r\n"_cp +
                               "@ИТОГО:    <#Summa(10.2)>р.\r\n"_cp + "\r\n" +
                               "КАССИР ____________ <#Kassir(16)>\r\n"_cp + "\r\n" +
                               "       <#OrgName> <#MOVRA>\r\n" + "         СПАСИБО ЗА ПОКУПКУ\r\n"_cp +
                               "\r\n\r\n\r\n";
  return t;
}

// The receipt template of the pay type (or the common one, or the built-in
// one) with TABs as line breaks, followed by "#!OK!#".
std::string GetTovarCheckTemplate(TReportCreator&, int payType) {
  const std::string file = CnfFileName("PredChecks");
  const std::string code = std::to_string(payType);
  // A non-zero flag under the pay type's key selects that type's own section: for type 3, VO3. A
  // flag of 0 or a missing one selects the common section VO-1. The built-in text serves only as
  // the default of that read, so a type whose own section has no template does not go on to the
  // common one.
  const int own = ConfReadInteger(file, "TovCheckOnVidOpl", "VO" + code, 0);
  std::string text = ConfReadString(file, own == 0 ? std::string("VO-1") : "VO" + code, "TOVARNCHECK",
                                    DefaultTovarCheckTemplate());
  text = FastStringReplace(text, "\t", "\r\n", rfReplaceAll);
  return text + "#!OK!#";
}

// The receipt's HTML form goes to the creator; returns the text form
// "Отчет реализован только для HTML-версии!".
std::string CreateTovarCheckReport(TReportCreator& creator, int indexSale, std::string kassirName,
                                   std::string kassirPost, std::string comment) {
  TIBDatabase& db = creator.StationDb();
  const bool useContragent = UseContragentTable(creator);
  // The station's table may lack these columns, and a query that names a missing column would
  // fail, so the schema is asked before the text is put together.
  const bool hasDensity = creator.Schema().HasColumn("LOGTRAN", "TRKDENSITY");
  const bool hasNds = creator.Schema().HasColumn("LOGTRAN", "NDS");
  std::string sql =
      "SELECT lt.INDEXSALE, CAST(CAST(lt.DATA AS VARCHAR(30)) AS TIMESTAMP) AS TIDEDATE,\r\n"
      "lt.GSMNAME, lt.LITER, (lt.PLOTN * lt.LITER) AS MASSA,\r\n"
      "lt.SUMMA, lt.GSMPRICE, lt.PLISTNUM, lt.POKUPATEL,\r\n"
      "c.NAME AS CNAME, drv.NAME AS DRIVERFIO, drv.UDOST,\r\n"
      "car.MARKA AS CARMARKA, car.NAME AS CARGOSNUM";
  // A constant 0 keeps the result column in place, so the code below can read TRKDENS either way
  // and simply prints no density.
  sql += hasDensity ? ", lt.TRKDENSITY AS TRKDENS" : ", 0 AS TRKDENS";
  if (hasNds) sql += ", lt.NDS, lt.NALOGSYSTEM";
  sql += "\r\nFROM LOGTRAN lt\r\n";
  // Both tables take the alias c, which lets the select list use c.NAME for either. The
  // contragent's id is cast to text to compare with IDCNT. Left joins keep the sale even when no
  // customer, driver or car is found.
  sql += useContragent ? "LEFT JOIN CONTRAGENT c ON lt.IDCNT = CAST(c.CONTR_ID AS VARCHAR(10))\r\n"
                       : "LEFT JOIN VDCONTRACTOR c ON lt.IDCNT = c.ID\r\n";
  sql += "LEFT JOIN VDDRIVER drv ON lt.IDDRV = drv.ID\r\nLEFT JOIN VDCAR car ON lt.IDCAR = car.ID\r\n";
  sql += "WHERE lt.INDEXSALE = :INDEXSALE";

  TReportQuery q(db, sql, {{"INDEXSALE", indexSale}}, creator.Context().RowCap());
  q.Open();
  TIBDataSet& ds = q.DataSet();

  // Stays 0 when the form is blank or the sale has no amount; the footer below is chosen by this
  // value alone.
  std::int64_t sum = 0;
  bool withRate = false;
  const std::string gsmName = ds.FieldByName("GSMNAME").AsString();
  // The sale's own fuel name and litres are used unless the host's list has a matching entry. The
  // search does not stop at a match, so the last one decides.
  std::string fullName = gsmName;
  std::string unit = "Литры"_cp;
  const Variant fuels = AskHost(HostValue::Fuels);
  if (fuels.IsArray()) {
    static const std::string units[] = {"литры"_cp, "м3"_cp, "кг"_cp, "кВт ч"_cp};
    for (int i = VarArrayLowBound(fuels, 1); i <= VarArrayHighBound(fuels, 1); ++i) {
      const Variant rec = fuels.Get({i});
      if (!(rec.Get({0}) == Variant(gsmName))) continue;
      fullName = rec.Get({4}).AsString();
      int k = VarArrayHighBound(rec, 1) > 5 ? rec.Get({5}).AsInteger() : 0;
      // A unit code outside the four names falls back to litres, which also keeps the index within
      // the table.
      if (k < 0 || k > 3) k = 0;
      unit = units[k];
    }
  }

  TReportOutput out(creator.Context(), TemplateFile("Товарный чек.html"_cp));
  THTML_Jet& jet = out.Html();
  AddCommonReportVars(creator.Context().StationCnfFile(), nullptr, &jet, -1);
  jet.AddInteger("NN", 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An index of zero or less asks for a blank form: no sale values are set, and the two tax cells
  // are set to NaN so that they print empty.
  if (indexSale > 0) {
    jet.AddText("Pokupatel", ds.FieldByName("POKUPATEL").AsString());
    jet.AddText("Name", gsmName);
    jet.AddText("FullName", fullName);
    jet.Add("EdIzmGSM", unit);
    jet.AddFloat("Kolvo", "%.2n", Money(ds.FieldByName("LITER")));
    const double dens = Money(ds.FieldByName("TRKDENS"));
    if (dens > 0) jet.AddFloat("TRKDens", "%.4f", dens);
    jet.AddMoney("PPrice", "", Money(ds.FieldByName("GSMPRICE")));
    sum = ds.FieldByName("SUMMA").AsCurrency();
    jet.AddMoney("Summa", "", static_cast<double>(sum) / 10000.0);
    // The schema test must come first, because the column is not in the query without it. A null
    // rate is taken as not recorded, whereas a rate of 0 is a real one and prints the full sum
    // without tax.
    if (hasNds && !ds.FieldByName("NDS").IsNull()) {
      withRate = true;
      const std::int64_t rate = ds.FieldByName("NDS").AsCurrency();
      jet.AddMoney("NDS", "", static_cast<double>(rate) / 10000.0);
      const std::int64_t pSum = AmountWithoutTax(sum, rate);
      jet.AddMoney("PSum", "", static_cast<double>(pSum) / 10000.0);
      // The tax is the remainder, not a rounding of its own, so both parts add up to the sum. For
      // 100.00 at 20 % the parts are 83.3333 and 16.6667.
      jet.AddMoney("NDSSum", "", static_cast<double>(sum - pSum) / 10000.0);
    } else {
      // No rate recorded: the cells print empty, and a template's script
      // formulas for them (the built-in one assumes 18 %) do not step in.
      jet.AddFloat("PSum", "", nan);
      jet.AddFloat("NDSSum", "", nan);
    }
  } else {
    jet.AddFloat("PSum", "", nan);
    jet.AddFloat("NDSSum", "", nan);
  }
  jet.EndLine();
  const double sumValue = static_cast<double>(sum) / 10000.0;
  // With an amount, the footer shows the sale's date and total. Otherwise it shows today's date
  // and empty totals, and no totals are calculated.
  if (sum != 0) {
    jet.AddDateTime("CheckDate", "dd mmmm yyyy", ds.FieldByName("TIDEDATE").AsDateTime());
    jet.AddInItogFloat("Summa", creator.Context().Settings().MoneyFormat, sumValue);
    // The footer cells need the same empty values as the line above them, since no tax can be
    // stated without a rate.
    if (!withRate) {
      jet.AddInItogFloat("PSum", "", nan);
      jet.AddInItogFloat("NDSSum", "", nan);
    }
    jet.MakeItog2("%.2n");
    jet.MakeItog();
  } else {
    jet.AddDateTime("CheckDate", "dd mmmm yyyy", Now());
    jet.AddInItogFloat("PSum", "", nan);
    jet.AddInItogFloat("NDSSum", "", nan);
    jet.AddInItogFloat("Summa", "", nan);
  }
  jet.EndOGroup();
  // The amount in words is set after the group is closed, and only for a non-zero amount.
  if (sum != 0) {
    jet.AddText("PSummaText", AmountInHostWords(sumValue));
  }
  jet.AddText("KassirPost", kassirPost);
  jet.AddText("KassirName", kassirName);
  jet.AddText("Comment", comment);
  return out.FinishNotice(creator, "Отчет реализован только для HTML-версии!"_cp);
}

// The rows of a reading query on the station (base 0) or office (base 1)
// database as the hexadecimal data packet; other bases give an empty text.
std::string GetProviderDataPacket(TReportCreator& creator, std::string sql, int base) {
  if (base != 0 && base != 1) return std::string();
  try {
    // The office connection goes back to the pool on every path.
    std::unique_ptr<TOfficeConnection> office;
    // The connection is declared before the dataset, so it is destroyed after it even when an
    // error leaves the block. For base 0 the pointer stays empty and the creator's own database is
    // used.
    if (base == 1) office = std::make_unique<TOfficeConnection>();
    TIBDatabase* db = office ? office->get() : &creator.StationDb();
    // One limit applies both to opening the query and to copying its rows into the packet.
    const int limit = creator.Context().QueryRowLimit();
    std::unique_ptr<TIBDataSet> ds = CallerQuery(*db, sql);
    ds->SetName("GetProviderData_Name");
    OpenCallerQuery(*ds, limit);
    const std::string packet = WriteDataPacket(DataSetToPacket(*ds, limit));
    // The packet is a text of its own by now, so the dataset can be released before the conversion
    // to hex builds a second, longer text.
    ds.reset();
    return StrToHex(packet);
  } catch (const std::exception& e) {
    // Errors leave as one kind of exception whose text names the original class and the query.
    // Message and SQL are each put on one line, so the whole stays a single line.
    throw Exception(Format("ПолучениеДанныхОтПровайдера -> %s <#%s#> SQL: %s"_cp,
                           {OneLineText(e.what()), ExceptionClassName(e), OneLineText(sql)}));
  }
}

}  // namespace koru
