// The unified goods waybill TORG-12 (35/7) in the template variant the caller
// chooses: four parties with their requisites lines, the free variables of
// VARLIST, one row per printed line, the totals and the amount in words.
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

std::string PartyColumns(const std::string& alias, const std::string& prefix) {
  std::string s = alias + ".FULLNAME AS " + prefix + "NAME";
  for (const char* c : {"INN", "ADDRESS", "PHONE", "OKPO", "KPP", "RSCHET", "BANKNAME", "KSCHET", "BIK"})
    s += std::string(", ") + alias + "." + c + " AS " + prefix + c;
  return s;
}

std::string GetBankRequisites(waybill::TRow& h, const std::string& prefix) {
  return BankRequisitesText(h.Text(prefix + "INN"), h.Text(prefix + "KPP"), h.Text(prefix + "BANKNAME"),
                            h.Text(prefix + "RSCHET"), h.Text(prefix + "KSCHET"), h.Text(prefix + "BIK"));
}

void AddParty(THTML_Jet& jet, waybill::TRow& h, const std::string& var, const std::string& prefix) {
  static const std::pair<std::string, const char*> cols[] = {
      {"Имя"_cp, "NAME"},   {"Адрес"_cp, "ADDRESS"}, {"Телефон"_cp, "PHONE"}, {"ИНН"_cp, "INN"},
      {"КПП"_cp, "KPP"},    {"ОКПО"_cp, "OKPO"},     {"РСчет"_cp, "RSCHET"},  {"КСчет"_cp, "KSCHET"},
      {"Банк"_cp, "BANKNAME"}};
  for (const auto& [suffix, col] : cols) jet.Add(var + suffix, h.Text(prefix + col));
  jet.Add(var + "Реквизиты"_cp, GetBankRequisites(h, prefix));
}

void AddShortDate(THTML_Jet& jet, waybill::TRow& h, const std::string& var, const std::string& col) {
  if (const TDateTime d = h.Date(col); d > 1.0) jet.AddDateTime(var, "dd.mm.yy", d);
}

std::string Build(TReportCreator& creator, std::int32_t ttnId, std::int32_t formNo) {
  TIBDatabase& db = creator.StationDb();
  const bool detail = TableExists(db, "TTNDETAIL");
  const std::string sfx = detail ? "" : "1";
  const std::string file = formNo == 0 ? "ТОРГ-12.html"_cp : Format("ТОРГ-12-%d.html"_cp, {formNo});
  std::unique_ptr<THTML_Jet> jet = waybill::OpenTemplate(file);
  waybill::TRow h(db,
                  "SELECT t.*, " + PartyColumns("go", "GO_") + ",\r\n" + PartyColumns("gp", "GP_") + ",\r\n" +
                      PartyColumns("tnpost", "POST_") + ",\r\n" + PartyColumns("tnplat", "PLAT_") +
                      "\r\nFROM TTN t\r\n"
                      "LEFT JOIN CONTRAGENT go ON go.CONTR_ID = t.GO_ID\r\n"
                      "LEFT JOIN CONTRAGENT gp ON gp.CONTR_ID = t.GP_ID\r\n"
                      "LEFT JOIN CONTRAGENT tnpost ON tnpost.CONTR_ID = t.TNPOST_ID\r\n"
                      "LEFT JOIN CONTRAGENT tnplat ON tnplat.CONTR_ID = t.TNPLAT_ID\r\n"
                      "WHERE TTN_ID = :ID",
                  ttnId);
  if (h.Empty()) waybill::NoteMissingWaybill(ttnId);
  jet->Add("ДатаВремяПечати"_cp, waybill::PrintTime());
  jet->Add("НомерДокумента"_cp, h.Text("TNNUMBER"));
  AddShortDate(*jet, h, "ДатаДокумента"_cp, "TNDATE");
  AddParty(*jet, h, "Отпр"_cp, "GO_");
  AddParty(*jet, h, "Получ"_cp, "GP_");
  AddParty(*jet, h, "Пост"_cp, "POST_");
  AddParty(*jet, h, "Плат"_cp, "PLAT_");
  jet->Add("Основание"_cp, h.Text("TNOSNNAME"));
  jet->Add("НомерОснования"_cp, h.Text("TNOSNNUMBER"));
  AddShortDate(*jet, h, "ДатаОснования"_cp, "TNOSNDATE");
  jet->Add("НомерТРН"_cp, h.Text("TNTRNUMBER"));
  AddShortDate(*jet, h, "ДатаТРН"_cp, "TNTRDATE");
  jet->Add("ВидОперации"_cp, h.Text("TNOPERATION"));

  // VARLIST lines "key=name|text" give template variables of the user's;
  // the key is not used, further "|" stay in the text.
  const std::string varList = h.Raw("VARLIST");
  for (std::size_t p = 0; p < varList.size();) {
    std::size_t e = varList.find_first_of("\r\n", p);
    if (e == std::string::npos) e = varList.size();
    const std::string line = varList.substr(p, e - p);
    p = e + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string value = line.substr(eq + 1);
    const std::size_t bar = value.find('|');
    if (bar == std::string::npos || bar + 1 >= value.size()) continue;
    jet->Add(value.substr(0, bar), HtmlEscape(value.substr(bar + 1)));
  }

  waybill::TRow l(db,
                  detail ? std::string("SELECT * FROM TTNDETAIL WHERE TTN_ID = :ID AND PRINTTN = 1 ORDER BY ID")
                         : std::string("SELECT * FROM TTN WHERE TTN_ID = :ID"),
                  ttnId);
  std::int64_t total = 0;
  int n = 0;
  for (bool more = !l.Empty(); more; more = l.Next()) {
    jet->AddInteger("ЗапНомер"_cp, ++n);
    jet->Add("ИмяТовара"_cp, l.Text("NAME" + sfx));
    jet->Add("КодТовара"_cp, l.Text("PKOD" + sfx));
    const std::string unit = l.Text("UNIT" + sfx);
    jet->Add("ЕдИзм"_cp, unit);
    if (AnsiUpperCase(unit).rfind("Т"_cp, 0) == 0) jet->Add("КодЕдИзм"_cp, "168");
    jet->Add("Упаковка"_cp, l.Text("UPAKVID" + sfx));
    if (l.Fixed("MEST" + sfx) > 0) jet->Add("ЧислоМест"_cp, l.Text("MEST" + sfx));
    if (l.Fixed("MASSA" + sfx) > 0) {
      jet->Add("МассаБрутто"_cp, l.Text("MASSA" + sfx));
      jet->Add("Количество"_cp, l.Text("MASSA" + sfx));
    }
    if (l.Fixed("SFPRICE" + sfx) > 0) jet->AddMoney("Цена"_cp, "", l.Number("SFPRICE" + sfx));
    if (l.Fixed("SFSUMMA" + sfx) > 0) jet->AddMoney("СуммаБезНДС"_cp, "", l.Number("SFSUMMA" + sfx));
    if (l.Fixed("SFNDS" + sfx) > 0) jet->Add("СтавкаНДС"_cp, l.Text("SFNDS" + sfx));
    if (l.Fixed("SFSUMMANDS" + sfx) > 0) jet->AddMoney("СуммаНДС"_cp, "", l.Number("SFSUMMANDS" + sfx));
    if (const std::int64_t withVat = l.Fixed("SFSUMMASNDS" + sfx); withVat > 0) {
      jet->AddMoney("СуммаСНДС"_cp, "", static_cast<double>(withVat) / 10000.0);
      total += withVat;
    }
    if (l.Fixed("VOLUME" + sfx) > 0) jet->AddFloat("Объем"_cp, "%.3f", l.Number("VOLUME" + sfx));
    if (l.Fixed("UDVES" + sfx) > 0) jet->AddFloat("Плотн"_cp, "%.3f", l.Number("UDVES" + sfx));
    jet->AddFloat("Темпер"_cp, "%.1f", l.Number("TEMPER" + sfx));
    jet->EndLine();
  }
  jet->MakeItog2("%.2n");
  jet->MakeItog();
  jet->EndOGroup();
  jet->Add("ВсегоМест"_cp, h.Text("ALLMEST"));
  jet->Add("МНеттоП"_cp, h.Text("MNETTOTEXT"));
  if (h.Fixed("MNETTONUM") > 0) jet->Add("МНеттоЧ"_cp, h.Text("MNETTONUM"));
  jet->Add("МБруттоП"_cp, h.Text("MBRUTTOTEXT"));
  if (h.Fixed("MBRUTTONUM") > 0) jet->Add("МБруттоЧ"_cp, h.Text("MBRUTTONUM"));
  if (total > 0) jet->Add("СуммаСНДСПрописью"_cp, waybill::AmountWords(static_cast<double>(total) / 10000.0));
  jet->Add("РДолж"_cp, h.Text("BOSSPOST"));
  jet->Add("РФИО"_cp, h.Text("BOSSFIO"));
  jet->Add("БухФИО"_cp, h.Text("BUHFIO"));
  jet->Add("ОДолж"_cp, h.Text("GOPOST"));
  jet->Add("ОФИО"_cp, h.Text("GOFIO"));
  return waybill::Finish(*jet, creator, "Товарный отчет ТОРГ-12: переключитесь на HTML-версию отчета"_cp);
}

}  // namespace

std::string CreateTorg12Report(TReportCreator& creator, std::int32_t ttnId, std::int32_t formNo) {
  try {
    return Build(creator, ttnId, formNo);
  } catch (...) {
    RaiseWrapped("ФормированиеТоварнойНакладнойТОРГ12"_cp);
  }
}

}  // namespace koru
