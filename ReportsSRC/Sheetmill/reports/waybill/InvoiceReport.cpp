// The invoice of a waybill (35/6): the seller (the consignor) and the buyer
// (the consignee) with their requisites, the consignor line of the form, one
// row per invoiced line and the signatures. Only a template with groups is
// filled; an older one is refused before anything is read.
#include <algorithm>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Fills the invoice template from two queries: a header row joining the waybill with both parties,
// and the rows that become printed lines. The builder checks the template, then puts header
// values, lines, totals and signatures into the one engine object held by the output. PartyColumns
// and AddParty depend on one naming rule: a column selected as GO_INN is read back as "GO_" plus
// "INN", so the two lists must change together.
std::string PartyColumns(const std::string& alias, const std::string& prefix) {
  std::string s = alias + ".FULLNAME AS " + prefix + "NAME";
  for (const char* c : {"INN", "ADDRESS", "PHONE", "OKPO", "KPP", "RSCHET", "BANKNAME", "KSCHET"})
    s += std::string(", ") + alias + "." + c + " AS " + prefix + c;
  return s;
}

// The first occurrence of each key of the pattern (letter case exact)
// replaced by its value, all found in the pattern itself: a value put in is
// never searched again, so a seller's name cannot take the address's place.
std::string FillPattern(const std::string& pattern, const std::vector<std::pair<std::string, std::string>>& keys) {
  std::vector<std::pair<std::size_t, std::size_t>> at;  // position, key
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (const std::size_t p = pattern.find(keys[k].first); p != std::string::npos) at.push_back({p, k});
  // Pairs sort by position and then by key index, so of two keys found at the same place the one
  // earlier in the list wins.
  std::sort(at.begin(), at.end());
  std::string out;
  std::size_t from = 0;
  for (const auto& [p, k] : at) {
    if (p < from) continue;  // inside a key already replaced
    // In "#Адрес, тел. #Телефон" the address goes in at 0 and from becomes 6; the phone, found at
    // 13, first brings over the 7 characters between them.
    out.append(pattern, from, p - from);
    out += keys[k].second;
    from = p + keys[k].first.size();
  }
  // The tail after the last key; a pattern without keys is copied whole, because from is still 0.
  out.append(pattern, from, std::string::npos);
  return out;
}

// Sets one party's variables from the columns under its prefix. A party without a CONTRAGENT
// record has null columns, which Text reads as "", so its variables are set empty and not skipped.
void AddParty(THTML_Jet& jet, waybill::TRow& h, const std::string& var, const std::string& col) {
  jet.AddText(var + "ПолноеИмя"_cp, h.Text(col + "NAME"));
  jet.AddText(var + "Адрес"_cp, h.Text(col + "ADDRESS"));
  jet.AddText(var + "Телефон"_cp, h.Text(col + "PHONE"));
  jet.AddText(var + "ИНН"_cp, h.Text(col + "INN"));
  jet.AddText(var + "КПП"_cp, h.Text(col + "KPP"));
  jet.AddText(var + "ОКПО"_cp, h.Text(col + "OKPO"));
  jet.AddText(var + "РСчет"_cp, h.Text(col + "RSCHET"));
  jet.AddText(var + "КСчет"_cp, h.Text(col + "KSCHET"));
  jet.AddText(var + "Банк"_cp, h.Text(col + "BANKNAME"));
}

std::string OrDashes(const std::string& s) { return s.empty() ? std::string("--") : s; }

std::string BuildInvoice(TReportCreator& creator, std::int32_t ttnId) {
  TIBDatabase& db = creator.StationDb();
  TReportOutput out(creator.Context(), TemplateFile("Счет-фактура.html"_cp));
  THTML_Jet* jet = &out.Html();
  std::string text;
  jet->GetTemplateText(text);
  // The text is lower-cased before the search, so "#Group" in the template counts as well.
  if (AnsiLowerCase(text).find("#group") == std::string::npos)
    throw Exception(
        "Существующий файл шаблона счет-фактуры не поддерживается! Удалите его (файл \"Счет-фактура.html\") и "_cp
        "перезапустите программу.В результате будет создан правильный файл шаблона."_cp);
  const bool detail = creator.Schema().HasTable("TTNDETAIL");
  // Without TTNDETAIL the line's values are in the TTN row itself, in columns ending in 1:
  // SFPRICE1 is read in place of SFPRICE.
  const std::string sfx = detail ? "" : "1";

  // The outer joins keep the waybill's row when a party has no record; an inner join would lose
  // the whole header with it.
  waybill::TRow h(db, creator.Context().RowCap(),
                  "SELECT t.*, " + PartyColumns("go", "GO_") + ",\r\n" + PartyColumns("gp", "GP_") +
                      "\r\nFROM TTN t\r\nLEFT JOIN CONTRAGENT go ON go.CONTR_ID = t.GO_ID\r\n"
                      "LEFT JOIN CONTRAGENT gp ON gp.CONTR_ID = t.GP_ID\r\nWHERE TTN_ID = :ID",
                  ttnId);
  // The build goes on after the note: each read from the empty row gives "" or 0.
  if (h.Empty()) waybill::NoteMissingWaybill(creator.Context(), ttnId);
  jet->Add("ДатаВремяПечати"_cp, waybill::PrintTime());
  jet->AddText("СФНомер"_cp, h.Text("SFNUMBER"));
  jet->AddDateTime("СФДата"_cp, "dd.mm.yy", h.Date("SFDATE"));
  jet->AddText("ПродавецИмяБезСокращений"_cp, ExpandLegalForm(h.Text("GO_NAME")));
  AddParty(*jet, h, "Продавец"_cp, "GO_");
  // The consignor: the template's own pattern (markup of the template's,
  // the seller's texts put in escaped), the seller himself, or none.
  // A missing waybill and a null kind read as 0.
  std::string consignor;
  switch (h.Int("SFGOTYPE")) {
    case 0:
      consignor = FillPattern(jet->Params.Values("Грузоотправитель"_cp),
                              {{"#ИмяБезСокращений"_cp, HtmlEscape(ExpandLegalForm(h.Text("GO_NAME")))},
                               {"#Адрес"_cp, HtmlEscape(ExpandLegalForm(h.Text("GO_ADDRESS")))},
                               {"#Телефон"_cp, HtmlEscape(ExpandLegalForm(h.Text("GO_PHONE")))}});
      break;
    case 1: consignor = "он же"_cp; break;
    default: consignor = "--"; break;
  }
  // Add and not AddText: the string may hold the template's markup, and the seller's texts in it
  // were escaped one by one above.
  jet->Add("Грузоотправитель"_cp, consignor);
  AddParty(*jet, h, "Покупатель"_cp, "GP_");
  jet->AddText("ПлатежныйДокумент"_cp, h.Text("SFPLATDOC"));

  waybill::TRow l(db, creator.Context().RowCap(),
                  detail ? std::string("SELECT * FROM TTNDETAIL WHERE TTN_ID = :ID AND PRINTSF = 1 ORDER BY ID")
                         : std::string("SELECT * FROM TTN WHERE TTN_ID = :ID"),
                  ttnId);
  // The constructor of TRow has already opened the query on its first row, so the loop tests Empty
  // before it and calls Next only after a row is done.
  for (bool more = !l.Empty(); more; more = l.Next()) {
    jet->AddText("ИмяТовара"_cp, l.Text("SFNAME" + sfx));
    jet->AddText("ЕдИзм"_cp, l.Text("SFUNIT" + sfx));
    jet->AddFloat("Количество"_cp, "%.3f", l.Number("SFCOUNT" + sfx));
    jet->AddMoney("Цена"_cp, "", l.Number("SFPRICE" + sfx));
    jet->AddMoney("СуммаБезНДС"_cp, "", l.Number("SFSUMMA" + sfx));
    // The test is on whole ten-thousandths: an excise of 0.0001 reads as 1 and prints as a number,
    // while null, zero and negative values print dashes.
    if (l.Fixed("SFEXCISE" + sfx) > 0) jet->AddFloat("Акциз"_cp, "%.2n", l.Number("SFEXCISE" + sfx));
    else jet->Add("Акциз"_cp, "--");
    jet->AddText("СтавкаНДС"_cp, l.Text("SFNDS" + sfx));
    jet->AddMoney("СуммаНДС"_cp, "", l.Number("SFSUMMANDS" + sfx));
    jet->AddMoney("СуммаСНДС"_cp, "", l.Number("SFSUMMASNDS" + sfx));
    jet->AddText("Страна"_cp, OrDashes(l.Text("SFCOUNTRY" + sfx)));
    jet->AddText("ТаможДекл"_cp, OrDashes(l.Text("SFTAMDEKLAR" + sfx)));
    jet->EndLine();
  }
  jet->MakeItog2("%.2n");
  jet->MakeItog();
  jet->EndOGroup();
  jet->AddText("ФИОРук"_cp, h.Text("SFBOSSFIO"));
  jet->AddText("ФИОИП"_cp, h.Text("SFINDPREDFIO"));
  jet->AddText("ФИОГлБухгалтера"_cp, h.Text("SFBUHFIO"));
  jet->AddText("РеквизитыСвидетельстваОРегистрации"_cp, h.Text("SFGOSREG"));
  return out.FinishNotice(creator, "Счет-фактура: переключитесь на HTML-версию отчета"_cp);
}

}  // namespace

// Replaces an abbreviation only at the very start, in exact letter case and with its space: "ООО
// Вектор" is expanded, "ооо Вектор" and a bare "ООО" stay as they are.
std::string ExpandLegalForm(const std::string& name) {
  static const std::pair<std::string, std::string> forms[] = {
      {"ООО "_cp, "ОБЩЕСТВО С ОГРАНИЧЕННОЙ ОТВЕТСТВЕННОСТЬЮ "_cp},
      {"ИП "_cp, "ИНДИВИДУАЛЬНЫЙ ПРЕДПРИНИМАТЕЛЬ "_cp},
      {"ОАО "_cp, "ОТКРЫТОЕ АКЦИОНЕРНОЕ ОБЩЕСТВО "_cp},
      {"ЗАО "_cp, "ЗАКРЫТОЕ АКЦИОНЕРНОЕ ОБЩЕСТВО "_cp},
      {"АО "_cp, "АКЦИОНЕРНОЕ ОБЩЕСТВО "_cp},
      {"ЧП "_cp, "ЧАСТНЫЙ ПРЕДПРИНИМАТЕЛЬ "_cp},
      {"ГУП "_cp, "ГОСУДАРСТВЕННОЕ УНИТАРНОЕ ПРЕДПРИЯТИЕ "_cp},
      {"МУП "_cp, "МУНИЦИПАЛЬНОЕ УНИТАРНОЕ ПРЕДПРИЯТИЕ "_cp},
      {"ФГУП "_cp, "ФЕДЕРАЛЬНОЕ ГОСУДАРСТВЕННОЕ УНИТАРНОЕ ПРЕДПРИЯТИЕ "_cp},
  };
  std::string r = name;
  // The loop does not stop at a match. No wording here starts with an abbreviation of the table,
  // so at most one replacement happens; a new entry must keep that true.
  for (const auto& [abbr, wording] : forms)
    if (r.compare(0, abbr.size(), abbr) == 0) r.replace(0, abbr.size(), wording);
  return r;
}

std::string CreateInvoiceReport(TReportCreator& creator, std::int32_t ttnId) {
  try {
    return BuildInvoice(creator, ttnId);
  } catch (...) {
    // RaiseWrapped has to leave by an exception, as there is no value to return after it.
    RaiseWrapped("ФормированиеСчетаФактуры"_cp);
  }
}

}  // namespace koru
