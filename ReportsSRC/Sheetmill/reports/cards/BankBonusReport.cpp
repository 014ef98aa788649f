// The bank bonus report: how much of the period's fuel sales was paid with
// the bank's bonus points (per fuel the bonus money and the litres and
// kilograms it bought) and how much bonus money was spent in the shop.
// A fuel sale reaches its terminal transaction through its discount row of
// type 3; a shop document names its terminal transaction in
// DEBITTRANSACTION. Terminal transactions are taken from one hour before the
// period to one hour after it, as the terminal's clock may differ from the
// station's. Shop documents are matched to terminal rows through a hash of
// their transaction texts, so the cost grows with the rows, not with their
// product.
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/cards/CardsReports.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {


// One fuel of the period: bonus kopecks, litres and kilograms bought with
// them (ten-thousandths).
struct TBonusEntry {
  std::string GSMName;
  std::int64_t Bonus = 0;
  std::int64_t Liter = 0, Massa = 0;
};

// A double amount in ten-thousandths, rounded to the nearest (half to even,
// as currency values round).
std::int64_t ToCurrency(double v) { return static_cast<std::int64_t>(std::nearbyint(v * 10000.0)); }

std::int64_t Int(TField& f) { return f.IsNull() ? 0 : f.AsLargeInt(); }

std::string ShiftText(std::int32_t begSmena, std::int32_t endSmena) {
  if (begSmena == endSmena) return begSmena == -1 ? "Текущая смена"_cp : std::to_string(begSmena);
  return Format("%3.0d", {begSmena}) + " - " + Format("%3.0d", {endSmena});
}

bool IsHexText(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A shop document's transaction text: its id and the text as stored.
struct TShopDoc {
  std::int64_t Id = 0;
  std::string Text;
};

// The documents of the period that name a terminal transaction, from one
// department database (a missing file: on a remote workplace the server
// computer's copy, otherwise none). Any failure to open or read it is a
// connection error of the department.
std::vector<TShopDoc> ReadDepartmentDocs(const std::string& name, const std::string& folder, TDateTime begDate,
                                         TDateTime endDate) {
  std::vector<TShopDoc> docs;
  try {
    std::unique_ptr<TIBDatabase> db;
    try {
      db = OpenDepartmentDatabase(name, folder);
    } catch (const EDepartmentDatabaseMissing&) {
      const int mode = FrameWorkMode();
      if (mode != 1 && mode != 2) return docs;
      db = OpenServerDatabase(AskHost(HostValue::ServerComputer).AsString(), MapPath(DepartmentDatabaseFile(folder)));
    }
    TReportQuery q(*db,
                   "SELECT ID_DOC, DEBITTRANSACTION FROM DOCUMENTS\r\n"
                   "WHERE (DEBITTRANSACTION <> '') AND (DATA BETWEEN :bdata AND :edata)",
                   TReportQuery::TRowCap::None);
    q.ParamByName("bdata").SetAsDateTime(begDate);
    q.ParamByName("edata").SetAsDateTime(endDate);
    q.Open();
    TField& id = q.FieldByName("ID_DOC");
    TField& text = q.FieldByName("DEBITTRANSACTION");
    for (; !q.Eof(); q.Next()) docs.push_back({Int(id), text.AsString()});
    q.Close();
  } catch (...) {
    RaiseWrapped("Ошибка соединения с товарной БД!!!"_cp);
  }
  return docs;
}

// Every transaction text the shop documents of all departments name, with
// how often it is named: the stored text and, decoded from hexadecimal, the
// text before its first NUL.
std::unordered_map<std::string, int> ReadShopList(bool fromOffice, TDateTime begDate, TDateTime endDate) {
  std::unordered_map<std::string, int> shop;
  std::vector<std::string> departments;
  FillTovarDepList(departments, fromOffice);
  for (const std::string& line : departments) {
    const std::size_t eq = line.find('=');
    const std::string name = line.substr(0, eq), folder = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    CheckDepartmentFolder(name, folder);
    for (const TShopDoc& d : ReadDepartmentDocs(name, folder, begDate, endDate)) {
      if (!IsHexText(d.Text))
        throw EReportFrameError(
            Format("Товарный отдел \"%s\", документ %d: номер транзакции \"%s\" не шестнадцатеричный"_cp,
                   {name, d.Id, d.Text}));
      ++shop[d.Text];
      const std::string decoded = HexTextToStr(d.Text);
      const std::size_t nul = decoded.find('\0');
      if (nul != std::string::npos && nul > 0) ++shop[decoded.substr(0, nul)];
    }
  }
  return shop;
}

}  // namespace

// The bank bonus points spent on the period's fuel, per fuel, and in the
// shop of every trade department (107): the HTML.
std::string CreateBankBonusReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena,
                                  TDateTime begDate, TDateTime endDate, Variant, std::int32_t, std::int32_t,
                                  std::string, bool fromOffice, std::int32_t) {
  TIBDatabase& db = creator.StationDb();
  TReportOutput out(creator.Context(), TemplateFile("Отчет по бонусам Спасибо от Сбербанка.html"_cp));
  THTML_Jet& jet = out.Html();

  jet.AddDateTime("DataTime", "dd.mm.yyyy hh:nn:ss", Now());
  jet.Add("SmNum", ShiftText(begSmena, endSmena));
  if (begDate != 0) {
    jet.Add("Period", DateTimeToStr(begDate) + " - " + DateTimeToStr(endDate));
  } else {
    begDate = OpenShiftBegin(creator.Context());
    endDate = Now();
    jet.Add("Period", DateTimeToStr(begDate) + " - " + "не закрыта"_cp);
  }

  // The sales read the discount rows and the terminal's transactions; a
  // station database without them cannot give this report.
  for (const char* table : {"LOGTRANDSC", "TERMINALTRANSACTIONS"})
    if (!creator.Schema().HasTable(table))
      throw EReportFrameError(Format("В базе данных станции нет таблицы %s"_cp, {std::string(table)}));

  std::vector<TBonusEntry> bonus;
  std::unordered_map<std::string, std::size_t> byName;
  {
    TReportQuery q(db, "SELECT DISTINCT lt.GSMNAME FROM LOGTRAN lt WHERE lt.DATA BETWEEN :bdata AND :edata", creator.Context().RowCap());
    q.ParamByName("bdata").SetAsDateTime(begDate);
    q.ParamByName("edata").SetAsDateTime(endDate);
    q.Open();
    for (; !q.Eof(); q.Next()) {
      const std::string name = q.Fields(0).AsString();
      if (byName.emplace(name, bonus.size()).second) bonus.push_back({name});
    }
    q.Close();
  }

  const std::unordered_map<std::string, int> shopList = ReadShopList(fromOffice, begDate, endDate);
  const TDateTime hour = 1.0 / 24;

  {
    TReportQuery q(
        db,
        "SELECT lt.INDEXSALE, lt.GSMNAME, lt.LITER, lt.SUMMA, lt.MASSA, ltd.DSCTRAN, tt.TRANSACTIONTYPE AS TTYPE,\r\n"
        "  tt.BNSCHANGE, tt2.TRANSACTIONTYPE AS TTYPE2, tt2.BNSCHANGE AS BNSCHANGE2\r\n"
        "FROM LOGTRAN lt\r\n"
        "  LEFT JOIN LOGTRANDSC ltd ON ltd.INDEXSALE = lt.INDEXSALE AND ltd.DSCTYPE = 3\r\n"
        "  LEFT JOIN TERMINALTRANSACTIONS tt ON ltd.DSCTRAN = tt.RECEIPTID AND tt.TRANSACTIONTYPE = 0\r\n"
        "    AND tt.REVERSESTATUS = 0 AND tt.\"DATETIME\" BETWEEN :bdata2 AND :edata2\r\n"
        "  LEFT JOIN TERMINALTRANSACTIONS tt2 ON tt2.RETURNTRANSACTIONID = tt.TRANSACTIONID\r\n"
        "    AND tt2.TRANSACTIONTYPE = 2 AND tt2.REVERSESTATUS = 0\r\n"
        "WHERE lt.DATA BETWEEN :bdata AND :edata",
        TReportQuery::TRowCap::None);
    q.ParamByName("bdata").SetAsDateTime(begDate);
    q.ParamByName("edata").SetAsDateTime(endDate);
    q.ParamByName("bdata2").SetAsDateTime(begDate - hour);
    q.ParamByName("edata2").SetAsDateTime(endDate + hour);
    q.Open();
    TField& gsm = q.FieldByName("GSMNAME");
    TField& liter = q.FieldByName("LITER");
    TField& summa = q.FieldByName("SUMMA");
    TField& massa = q.FieldByName("MASSA");
    TField& ttype = q.FieldByName("TTYPE");
    TField& bns = q.FieldByName("BNSCHANGE");
    TField& ttype2 = q.FieldByName("TTYPE2");
    TField& bns2 = q.FieldByName("BNSCHANGE2");
    for (; !q.Eof(); q.Next()) {
      if (ttype.IsNull()) continue;
      auto it = byName.find(gsm.AsString());
      if (it == byName.end()) continue;
      TBonusEntry& e = bonus[it->second];
      const std::int64_t kopecks = std::llabs(Int(bns)) - (ttype2.IsNull() ? 0 : std::llabs(Int(bns2)));
      // Bonus money in ten-thousandths of a rouble, its share of what the
      // sale cost in percent with four decimals.
      const std::int64_t b = kopecks * 100, whole = (summa.IsNull() ? 0 : summa.AsCurrency()) + b;
      const std::int64_t share = whole == 0 ? 0 : ToCurrency(static_cast<double>(b) / static_cast<double>(whole) * 100.0);
      e.Bonus += kopecks;
      e.Liter += ToCurrency(static_cast<double>(liter.IsNull() ? 0 : liter.AsCurrency()) * share / 1e10);
      e.Massa += ToCurrency(static_cast<double>(massa.IsNull() ? 0 : massa.AsCurrency()) * share / 1e10);
    }
    q.Close();
  }

  std::int64_t shop = 0;
  if (!shopList.empty()) {
    TReportQuery q(db,
                   "SELECT tt.*, tt2.TRANSACTIONTYPE AS TTYPE, tt2.BNSCHANGE AS BNSCHANGE2\r\n"
                   "FROM TERMINALTRANSACTIONS tt\r\n"
                   "  LEFT JOIN TERMINALTRANSACTIONS tt2 ON tt2.RETURNTRANSACTIONID = tt.TRANSACTIONID\r\n"
                   "    AND tt2.REVERSESTATUS = 0 AND tt2.TRANSACTIONTYPE = 2\r\n"
                   "WHERE tt.\"DATETIME\" BETWEEN :bdata AND :edata AND tt.REVERSESTATUS = 0\r\n"
                   "  AND tt.TRANSACTIONTYPE = 0",
                   TReportQuery::TRowCap::None);
    q.ParamByName("bdata").SetAsDateTime(begDate - hour);
    q.ParamByName("edata").SetAsDateTime(endDate + hour);
    q.Open();
    TField& id = q.FieldByName("TRANSACTIONID");
    TField& bns = q.FieldByName("BNSCHANGE");
    TField& bns2 = q.FieldByName("BNSCHANGE2");
    for (; !q.Eof(); q.Next()) {
      auto it = shopList.find(id.AsString());
      if (it != shopList.end()) shop += it->second * (std::llabs(Int(bns)) - std::llabs(Int(bns2)));
    }
    q.Close();
  }

  int n = 0;
  for (const TBonusEntry& e : bonus) {
    if (e.Bonus == 0) continue;
    jet.AddInteger("NN", ++n);
    jet.AddText("GSMName", e.GSMName);
    jet.AddFloat("Bonus", "%.2n", static_cast<double>(e.Bonus) / 100.0);
    jet.AddFloat("Liter", "%.2n", RoundMoney(static_cast<double>(e.Liter) / 10000.0));
    jet.AddFloat("Massa", "%.2n", RoundMoney(static_cast<double>(e.Massa) / 10000.0));
    jet.EndLine();
  }
  jet.MakeItog2("%.2n");
  jet.EndIGroup();
  if (shop != 0) jet.AddFloat("Magazin", "%.2n", static_cast<double>(shop) / 100.0);
  return out.FinishHtml();
}

}  // namespace koru
