// The unified goods waybill TORG-12 (35/7) in the template variant the caller
// chooses: four parties with their requisites lines, the free variables of
// VARLIST, one row per printed line, the totals and the amount in words.
#include <cctype>
#include <set>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Copies one joined header row and a set of line rows into the variables of the chosen template,
// then closes the rows and adds totals and signatures. The parties are driven by tables: kParties
// and kPartyColumns form the variable names both when values are filled in and when OwnVariables
// lists the reserved names. IsFreeVariable checks the names in VARLIST against that list, so a
// variable newly set by the builder has to be added there too. While the rows are printed their
// sums with tax are added up as integers for the amount in words.
std::string Torg12PartyColumns(const std::string& alias, const std::string& prefix) {
  std::string s = alias + ".FULLNAME AS " + prefix + "NAME";
  for (const char* c : {"INN", "ADDRESS", "PHONE", "OKPO", "KPP", "RSCHET", "BANKNAME", "KSCHET", "BIK"})
    s += std::string(", ") + alias + "." + c + " AS " + prefix + c;
  return s;
}

// A null column or a party without a record arrives as "", and BankRequisitesText leaves that part
// out together with its label.
std::string GetBankRequisites(waybill::TRow& h, const std::string& prefix) {
  return BankRequisitesText(h.Text(prefix + "INN"), h.Text(prefix + "KPP"), h.Text(prefix + "BANKNAME"),
                            h.Text(prefix + "RSCHET"), h.Text(prefix + "KSCHET"), h.Text(prefix + "BIK"));
}

// A null date reads as 0.0, so the test against 1.0 leaves the variable unset instead of printing
// a date from the start of the TDateTime count.
void AddShortDate(THTML_Jet& jet, waybill::TRow& h, const std::string& var, const std::string& col) {
  if (const TDateTime d = h.Date(col); d > 1.0) jet.AddDateTime(var, "dd.mm.yy", d);
}

// Variable suffix and column name without the party's prefix: "Отпр" with "ИНН" takes GO_INN. BIK
// is selected too but is printed only within the requisites line.
const std::pair<std::string, const char*> kPartyColumns[] = {
    {"Имя"_cp, "NAME"},   {"Адрес"_cp, "ADDRESS"}, {"Телефон"_cp, "PHONE"}, {"ИНН"_cp, "INN"},
    {"КПП"_cp, "KPP"},    {"ОКПО"_cp, "OKPO"},     {"РСчет"_cp, "RSCHET"},  {"КСчет"_cp, "KSCHET"},
    {"Банк"_cp, "BANKNAME"}};
// The order must match the column prefixes in BuildTorg12, since the two arrays are walked by one
// index.
const std::string kParties[] = {"Отпр"_cp, "Получ"_cp, "Пост"_cp, "Плат"_cp};

// The variables this builder sets itself (in lower case, as the engine
// compares them): a VARLIST line never sets one of them.
const std::set<std::string>& OwnVariables() {
  // Built once, at the first call, and shared by later ones.
  static const std::set<std::string> own = [] {
    std::set<std::string> s;
    for (const std::string& v :
         {"ДатаВремяПечати"_cp, "НомерДокумента"_cp, "ДатаДокумента"_cp, "Основание"_cp, "НомерОснования"_cp,
          "ДатаОснования"_cp, "НомерТРН"_cp, "ДатаТРН"_cp, "ВидОперации"_cp, "ЗапНомер"_cp, "ИмяТовара"_cp,
          "КодТовара"_cp, "ЕдИзм"_cp, "КодЕдИзм"_cp, "Упаковка"_cp, "ЧислоМест"_cp, "МассаБрутто"_cp,
          "Количество"_cp, "Цена"_cp, "СуммаБезНДС"_cp, "СтавкаНДС"_cp, "СуммаНДС"_cp, "СуммаСНДС"_cp,
          "Объем"_cp, "Плотн"_cp, "Темпер"_cp, "ВсегоМест"_cp, "МНеттоП"_cp, "МНеттоЧ"_cp, "МБруттоП"_cp,
          "МБруттоЧ"_cp, "СуммаСНДСПрописью"_cp, "РДолж"_cp, "РФИО"_cp, "БухФИО"_cp, "ОДолж"_cp, "ОФИО"_cp})
      s.insert(AnsiLowerCase(v));
    // Adds 4 * (9 + 1) = 40 names: each party's columns and its requisites line.
    for (const std::string& var : kParties) {
      for (const auto& c : kPartyColumns) s.insert(AnsiLowerCase(var + c.first));
      s.insert(AnsiLowerCase(var + "Реквизиты"_cp));
    }
    return s;
  }();
  return own;
}

// A name a VARLIST line may give a value: a plain variable name (letters,
// digits, "_"; no tag, formula or markup characters) that the builder does
// not set itself.
bool IsFreeVariable(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // The bytes are taken as unsigned because Cyrillic letters of code page 1251 lie above 0x7F:
  // 0xC0 and up are "А" to "я", while 0xA8 and 0xB8 are "Ё" and "ё". A space, "#" or "<" makes the
  // name fail.
  for (unsigned char c : name)
    if (!(std::isalnum(c) && c < 0x80) && c != '_' && c < 0xC0 && c != 0xA8 && c != 0xB8) return false;
  // Both sides are lower-cased, so "ЦЕНА" is refused just as "Цена" is.
  return OwnVariables().count(AnsiLowerCase(name)) == 0;
}

void AddTorg12Party(THTML_Jet& jet, waybill::TRow& h, const std::string& var, const std::string& prefix) {
  for (const auto& [suffix, col] : kPartyColumns) jet.AddText(var + suffix, h.Text(prefix + col));
  jet.AddText(var + "Реквизиты"_cp, GetBankRequisites(h, prefix));
}

std::string BuildTorg12(TReportCreator& creator, std::int32_t ttnId, std::int32_t formNo) {
  TIBDatabase& db = creator.StationDb();
  const bool detail = creator.Schema().HasTable("TTNDETAIL");
  const std::string sfx = detail ? "" : "1";
  // Form 0 takes "ТОРГ-12.html"; another number becomes part of the name, so 2 takes
  // "ТОРГ-12-2.html".
  const std::string file = formNo == 0 ? "ТОРГ-12.html"_cp : Format("ТОРГ-12-%d.html"_cp, {formNo});
  TReportOutput out(creator.Context(), TemplateFile(file));
  THTML_Jet* jet = &out.Html();
  // CONTRAGENT is joined four times, and the prefixes keep its equal column names apart. The joins
  // are outer, so a party that is not set does not remove the waybill's row.
  waybill::TRow h(db, creator.Context().RowCap(),
                  "SELECT t.*, " + Torg12PartyColumns("go", "GO_") + ",\r\n" + Torg12PartyColumns("gp", "GP_") + ",\r\n" +
                      Torg12PartyColumns("tnpost", "POST_") + ",\r\n" + Torg12PartyColumns("tnplat", "PLAT_") +
                      "\r\nFROM TTN t\r\n"
                      "LEFT JOIN CONTRAGENT go ON go.CONTR_ID = t.GO_ID\r\n"
                      "LEFT JOIN CONTRAGENT gp ON gp.CONTR_ID = t.GP_ID\r\n"
                      "LEFT JOIN CONTRAGENT tnpost ON tnpost.CONTR_ID = t.TNPOST_ID\r\n"
                      "LEFT JOIN CONTRAGENT tnplat ON tnplat.CONTR_ID = t.TNPLAT_ID\r\n"
                      "WHERE TTN_ID = :ID",
                  ttnId);
  if (h.Empty()) waybill::NoteMissingWaybill(creator.Context(), ttnId);
  jet->Add("ДатаВремяПечати"_cp, waybill::PrintTime());
  jet->AddText("НомерДокумента"_cp, h.Text("TNNUMBER"));
  AddShortDate(*jet, h, "ДатаДокумента"_cp, "TNDATE");
  const char* const prefixes[] = {"GO_", "GP_", "POST_", "PLAT_"};
  for (std::size_t i = 0; i < 4; ++i) AddTorg12Party(*jet, h, kParties[i], prefixes[i]);
  jet->AddText("Основание"_cp, h.Text("TNOSNNAME"));
  jet->AddText("НомерОснования"_cp, h.Text("TNOSNNUMBER"));
  AddShortDate(*jet, h, "ДатаОснования"_cp, "TNOSNDATE");
  jet->AddText("НомерТРН"_cp, h.Text("TNTRNUMBER"));
  AddShortDate(*jet, h, "ДатаТРН"_cp, "TNTRDATE");
  jet->AddText("ВидОперации"_cp, h.Text("TNOPERATION"));

  // VARLIST lines "key=name|text" give template variables of the user's;
  // the key is not used, further "|" stay in the text. The name comes from
  // the database: one that is no plain name, or names a variable of the
  // builder's own, sets nothing and is logged.
  const std::string varList = h.Text("VARLIST");
  // Either line-end character ends a line. A "\r\n" pair therefore gives an extra empty line,
  // which has no "=" and is skipped.
  for (std::size_t p = 0; p < varList.size();) {
    std::size_t e = varList.find_first_of("\r\n", p);
    if (e == std::string::npos) e = varList.size();
    const std::string line = varList.substr(p, e - p);
    p = e + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string value = line.substr(eq + 1);
    const std::size_t bar = value.find('|');
    // From "5=Примечание|Самовывоз|срочно" the name is "Примечание" and the text
    // "Самовывоз|срочно". A line without a bar, or with nothing after it, sets nothing.
    if (bar == std::string::npos || bar + 1 >= value.size()) continue;
    const std::string name = value.substr(0, bar);
    if (!IsFreeVariable(name)) {
      // The refused name is cut to 64 bytes and escaped before it is logged; the remaining lines
      // are still read.
      ReportsLog(2, "ТОРГ-12 "_cp + std::to_string(ttnId) + ": VARLIST -> " + HtmlEscape(name.substr(0, 64)));
      continue;
    }
    jet->AddText(name, value.substr(bar + 1));
  }

  waybill::TRow l(db, creator.Context().RowCap(),
                  detail ? std::string("SELECT * FROM TTNDETAIL WHERE TTN_ID = :ID AND PRINTTN = 1 ORDER BY ID")
                         : std::string("SELECT * FROM TTN WHERE TTN_ID = :ID"),
                  ttnId);
  // The sum is kept in whole ten-thousandths, so adding rows brings in no floating-point error.
  std::int64_t total = 0;
  int n = 0;
  for (bool more = !l.Empty(); more; more = l.Next()) {
    jet->AddInteger("ЗапНомер"_cp, ++n);
    jet->AddText("ИмяТовара"_cp, l.Text("NAME" + sfx));
    jet->AddText("КодТовара"_cp, l.Text("PKOD" + sfx));
    const std::string unit = l.Text("UNIT" + sfx);
    jet->AddText("ЕдИзм"_cp, unit);
    // Only the start of the unit is tested, in either letter case: "т" and "Тонна" set the code,
    // "кг" leaves it unset.
    if (AnsiUpperCase(unit).rfind("Т"_cp, 0) == 0) jet->Add("КодЕдИзм"_cp, "168");
    jet->AddText("Упаковка"_cp, l.Text("UPAKVID" + sfx));
    // Here and below, a null, zero or negative value leaves its variable unset instead of printing
    // a zero.
    if (l.Fixed("MEST" + sfx) > 0) jet->AddText("ЧислоМест"_cp, l.Text("MEST" + sfx));
    if (l.Fixed("MASSA" + sfx) > 0) {
      jet->AddText("МассаБрутто"_cp, l.Text("MASSA" + sfx));
      jet->AddText("Количество"_cp, l.Text("MASSA" + sfx));
    }
    if (l.Fixed("SFPRICE" + sfx) > 0) jet->AddMoney("Цена"_cp, "", l.Number("SFPRICE" + sfx));
    if (l.Fixed("SFSUMMA" + sfx) > 0) jet->AddMoney("СуммаБезНДС"_cp, "", l.Number("SFSUMMA" + sfx));
    if (l.Fixed("SFNDS" + sfx) > 0) jet->AddText("СтавкаНДС"_cp, l.Text("SFNDS" + sfx));
    if (l.Fixed("SFSUMMANDS" + sfx) > 0) jet->AddMoney("СуммаНДС"_cp, "", l.Number("SFSUMMANDS" + sfx));
    if (const std::int64_t withVat = l.Fixed("SFSUMMASNDS" + sfx); withVat > 0) {
      jet->AddMoney("СуммаСНДС"_cp, "", static_cast<double>(withVat) / 10000.0);
      total += withVat;
    }
    if (l.Fixed("VOLUME" + sfx) > 0) jet->AddFloat("Объем"_cp, "%.3f", l.Number("VOLUME" + sfx));
    if (l.Fixed("UDVES" + sfx) > 0) jet->AddFloat("Плотн"_cp, "%.3f", l.Number("UDVES" + sfx));
    // Set without a test, because zero and negative temperatures are real readings; a null one
    // prints as 0.0 too.
    jet->AddFloat("Темпер"_cp, "%.1f", l.Number("TEMPER" + sfx));
    jet->EndLine();
  }
  jet->MakeItog2("%.2n");
  jet->MakeItog();
  jet->EndOGroup();
  jet->AddText("ВсегоМест"_cp, h.Text("ALLMEST"));
  jet->AddText("МНеттоП"_cp, h.Text("MNETTOTEXT"));
  if (h.Fixed("MNETTONUM") > 0) jet->AddText("МНеттоЧ"_cp, h.Text("MNETTONUM"));
  jet->AddText("МБруттоП"_cp, h.Text("MBRUTTOTEXT"));
  if (h.Fixed("MBRUTTONUM") > 0) jet->AddText("МБруттоЧ"_cp, h.Text("MBRUTTONUM"));
  // Rows of 1000.50 and 200.25 add up to 10005000 + 2002500 = 12007500, which is passed on as
  // 1200.75. Without a positive sum the variable stays unset.
  if (total > 0) jet->AddText("СуммаСНДСПрописью"_cp, AmountInHostWords(static_cast<double>(total) / 10000.0));
  jet->AddText("РДолж"_cp, h.Text("BOSSPOST"));
  jet->AddText("РФИО"_cp, h.Text("BOSSFIO"));
  jet->AddText("БухФИО"_cp, h.Text("BUHFIO"));
  jet->AddText("ОДолж"_cp, h.Text("GOPOST"));
  jet->AddText("ОФИО"_cp, h.Text("GOFIO"));
  return out.FinishNotice(creator, "Товарный отчет ТОРГ-12: переключитесь на HTML-версию отчета"_cp);
}

}  // namespace

std::string CreateTorg12Report(TReportCreator& creator, std::int32_t ttnId, std::int32_t formNo) {
  try {
    return BuildTorg12(creator, ttnId, formNo);
  } catch (...) {
    // Whatever the build throws is rethrown from here under the document's name; RaiseWrapped must
    // not return, as no value follows it.
    RaiseWrapped("ФормированиеТоварнойНакладнойТОРГ12"_cp);
  }
}

}  // namespace koru
