// Both sections of a consignment note (35/4, 35/5 for "ТТН", 35/30, 35/31 for
// "ТН"): the one waybill variable set of the header, the parties, the goods
// list and the transport list, whichever template the section chooses.
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/waybill/WaybillReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// The lines of a text as a string list reads them (CR LF, LF or CR).
std::vector<std::string> TextLines(const std::string& text) {
  // Empty lines are kept, because the caller finds a value by its line position. "a", two CR LF
  // pairs and "b" give three lines: "a", an empty one and "b".
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      // Takes CR LF as one break. Counted as two, it would add an empty line after each line and
      // shift the positions.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // Adds a last line that has no break after it; a text that ends with a break gets no extra empty
  // line.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The party columns behind a prefix of the header query, in the order the
// variables of the templates name them.
void AddParty(THTML_Jet& jet, waybill::TRow& h, const std::string& var, const std::string& col, bool full) {
  // Variable names are var plus a fixed ending, columns are col plus the endings PartyColumns
  // makes. The value of full must agree with the one HeaderSql used for that prefix, since the
  // short set selects no OKPO, KPP or bank columns.
  jet.AddText(var + "Имя"_cp, h.Text(col + "NAME"));
  jet.AddText(var + "Адрес"_cp, h.Text(col + "ADDRESS"));
  jet.AddText(var + "Телефон"_cp, h.Text(col + "PHONE"));
  if (!full) {
    jet.AddText(var + "ИНН"_cp, h.Text(col + "INN"));
    return;
  }
  jet.AddText(var + "ОКПО"_cp, h.Text(col + "OKPO"));
  jet.AddText(var + "ИНН"_cp, h.Text(col + "INN"));
  jet.AddText(var + "КПП"_cp, h.Text(col + "KPP"));
  jet.AddText(var + "Банк"_cp, h.Text(col + "BANKNAME"));
  jet.AddText(var + "РСчет"_cp, h.Text(col + "RSCHET"));
  jet.AddText(var + "КСчет"_cp, h.Text(col + "KSCHET"));
}

// Sets a fixed-point column with Add (its own text) only when above 0.
void AddPositive(THTML_Jet& jet, waybill::TRow& r, const std::string& var, const std::string& col) {
  // A zero or negative value leaves the variable unset, so no "0" is put into the form.
  if (r.Fixed(col) > 0) jet.AddText(var, r.Text(col));
}

std::string PartyColumns(const std::string& alias, const std::string& prefix, bool full) {
  // The prefix keeps the parties apart, as they are all joined from the same table. For "go" and
  // "GO_" the name becomes go.FULLNAME AS GO_NAME, which AddParty reads as "GO_" + "NAME".
  std::string s = alias + ".FULLNAME AS " + prefix + "NAME, " + alias + ".INN AS " + prefix + "INN, " + alias +
                  ".ADDRESS AS " + prefix + "ADDRESS, " + alias + ".PHONE AS " + prefix + "PHONE";
  if (full)
    for (const char* c : {"OKPO", "KPP", "RSCHET", "BANKNAME", "KSCHET"})
      s += std::string(", ") + alias + "." + c + " AS " + prefix + c;
  return s;
}

std::string HeaderSql() {
  // The left joins keep the waybill's row even when a party is not filled in or not found; an
  // inner join would lose the whole document for one absent carrier.
  return "SELECT t.*, " + PartyColumns("go", "GO_", true) + ",\r\n" + PartyColumns("gp", "GP_", true) + ",\r\n" +
         PartyColumns("gpost", "GPOST_", true) + ",\r\n" + PartyColumns("gper", "GPER_", true) + ",\r\n" +
         PartyColumns("gcl", "CLIENT_", false) + ",\r\n" + PartyColumns("gpf", "PICKUPFACE_", false) + ",\r\n" +
         PartyColumns("gplat", "GPLAT_", true) +
         "\r\nFROM TTN t\r\n"
         "LEFT JOIN CONTRAGENT gpost ON gpost.CONTR_ID = t.TNPOST_ID\r\n"
         "LEFT JOIN CONTRAGENT go ON go.CONTR_ID = t.GO_ID\r\n"
         "LEFT JOIN CONTRAGENT gp ON gp.CONTR_ID = t.GP_ID\r\n"
         "LEFT JOIN CONTRAGENT gper ON gper.CONTR_ID = t.PER_ID\r\n"
         "LEFT JOIN CONTRAGENT gplat ON gplat.CONTR_ID = t.PLAT_ID\r\n"
         "LEFT JOIN CONTRAGENT gcl ON gcl.CONTR_ID = t.CLIENT_ID\r\n"
         "LEFT JOIN CONTRAGENT gpf ON gpf.CONTR_ID = t.PICKUPFACE_ID\r\n"
         "WHERE TTN_ID = :ID";
}

// The lines of one list: TTNDETAIL rows with the print flag, else the
// waybill's own row.
std::string LinesSql(bool detail, const std::string& flag) {
  // The flag is a column name joined into the SQL text, so it must come from the code, as both
  // callers' literals do. ORDER BY ID fixes the numbering of the lines; the waybill's own row is
  // taken without regard to the flag.
  return detail ? "SELECT * FROM TTNDETAIL WHERE TTN_ID = :ID AND " + flag + " = 1 ORDER BY ID"
                : std::string("SELECT * FROM TTN WHERE TTN_ID = :ID");
}

std::string CreateTTNDocument(TReportCreator& creator, std::int32_t ttnId, bool isGoodsSection,
                              const std::string& docKind) {
  // The section kind chooses the template and nothing else; both sections then run the same
  // queries and set the same variables. An unknown kind stops the work before any query is made.
  TIBDatabase& db = creator.StationDb();
  std::string file;
  if (docKind == "ТТН"_cp) file = isGoodsSection ? "ТТН1.html"_cp : "ТТН2.html"_cp;
  else if (docKind == "ТН"_cp) file = isGoodsSection ? "ТН1.html"_cp : "ТН2.html"_cp;
  else throw EReportFrameError("Неизвестный вид накладной: "_cp + docKind);
  const bool detail = creator.Schema().HasTable("TTNDETAIL");
  // Without TTNDETAIL the single line is stored in the waybill's own row, in columns ending in 1.
  // The same code then reads PRICE from a detail row or PRICE1 from TTN.
  const std::string sfx = detail ? "" : "1";
  TReportOutput out(creator.Context(), TemplateFile(file));
  THTML_Jet* jet = &out.Html();

  waybill::TRow h(db, creator.Context().RowCap(), HeaderSql(), ttnId);
  if (h.Empty()) waybill::NoteMissingWaybill(creator.Context(), ttnId);
  jet->AddText("ТТНСерия"_cp, h.Text("TTNSER"));
  jet->AddText("ТТННом"_cp, h.Text("TTNNUMBER"));
  // The time of day comes from the eleventh VARLIST line; a line that does
  // not read leaves the time out and is logged, the document still prints.
  double time = 0;
  // A flag is needed because 0 is also a proper result: a list of fewer than eleven lines gives 0
  // and prints as 00:00:00, while a line that can't be read prints no time.
  bool timeRead = true;
  try {
    time = GetVarListTime(TextLines(h.Text("VARLIST")));
  } catch (const Exception& e) {
    timeRead = false;
    ReportsLog(2, "ТТН "_cp + std::to_string(ttnId) + ": VARLIST -> " + e.Message());
  }
  const TDateTime ttnDate = h.Date("TTNDATE");
  // TDateTime counts days from the end of 1899, so a value up to 1.0 is taken as no date. The time
  // is then left out too, even if it was read.
  if (ttnDate > 1.0) {
    jet->AddDateTime("тД"_cp, "dd", ttnDate);
    jet->AddDateTime("тМ"_cp, "mm", ttnDate);
    jet->AddDateTime("тГ"_cp, "yy", ttnDate);
    if (timeRead) jet->AddDateTime("тВР"_cp, "hh:nn:ss", time);
  }
  AddParty(*jet, h, "Пост"_cp, "GPOST_", true);
  AddParty(*jet, h, "Клиент"_cp, "CLIENT_", false);
  AddParty(*jet, h, "ЛицоЗабрГр"_cp, "PICKUPFACE_", false);
  AddParty(*jet, h, "Отпр"_cp, "GO_", true);
  // Goes in through Add, not AddText, because the unset mark is HTML markup. GO_FORWARDER is not
  // one of the columns PartyColumns makes, so it comes from the waybill's own t.* columns.
  jet->Add("ЯвляетсяЭкспедитором"_cp, h.Int("GO_FORWARDER") == 1 ? std::string("V") : "&nbsp;&nbsp;&nbsp;");
  AddParty(*jet, h, "Получ"_cp, "GP_", true);
  AddParty(*jet, h, "Плат"_cp, "GPLAT_", true);

  {
    // The lines fill numbered variables from 1, so the second row sets "Кол2". The Empty test
    // covers a list with no rows; after that the loop ends when Next finds no further row.
    waybill::TRow l(db, creator.Context().RowCap(), LinesSql(detail, "PRINTTTN1"), ttnId);
    for (int n = 1; !l.Empty(); ++n) {
      const std::string no = std::to_string(n);
      jet->AddText("ПКод"_cp + no, l.Text("PKOD" + sfx));
      jet->AddText("Прейскур"_cp + no, l.Text("PREISKURANT" + sfx));
      jet->AddText("Арт"_cp + no, l.Text("ARTICLE" + sfx));
      AddPositive(*jet, l, "Кол"_cp + no, "COUNT" + sfx);
      // The test uses the fixed-point value and the output the number; a price of zero leaves the
      // cell's variable unset.
      if (l.Fixed("PRICE" + sfx) > 0) jet->AddMoney("Цена"_cp + no, "", l.Number("PRICE" + sfx));
      jet->AddText("Наименование"_cp + no, l.Text("NAME" + sfx));
      jet->AddText("ЕИ"_cp + no, l.Text("UNIT" + sfx));
      jet->AddText("ВУ"_cp + no, l.Text("UPAKVID" + sfx));
      AddPositive(*jet, l, "КолМ"_cp + no, "MEST" + sfx);
      AddPositive(*jet, l, "Масса"_cp + no, "MASSA" + sfx);
      if (l.Fixed("SUMMA" + sfx) > 0) jet->AddMoney("Сумма"_cp + no, "", l.Number("SUMMA" + sfx));
      if (l.Int("KARDNUM" + sfx) > 0) jet->AddText("КартНом"_cp + no, l.Text("KARDNUM" + sfx));
      // The temperature is set without a test, since zero and below are real readings, while the
      // density counts only when above zero.
      jet->AddFloat("Темпер"_cp + no, "%.1f", l.Number("TEMPER" + sfx));
      if (l.Fixed("UDVES" + sfx) > 0) jet->AddFloat("Плотн"_cp + no, "%.3f", l.Number("UDVES" + sfx));
      if (!l.Next()) break;
    }
  }

  // The totals come from the waybill's stored columns and are not added up from the lines above,
  // so changing a line's output doesn't change them.
  AddPositive(*jet, h, "Наценка"_cp, "NADB");
  AddPositive(*jet, h, "СклРасх"_cp, "SKLADRASHOD");
  AddPositive(*jet, h, "Всего"_cp, "ALLSUMMANUM");
  jet->AddText("ВсегоМест"_cp, h.Text("ALLMEST"));
  jet->AddText("МНеттоП"_cp, h.Text("MNETTOTEXT"));
  AddPositive(*jet, h, "МНеттоЧ"_cp, "MNETTONUM");
  jet->AddText("МБруттоП"_cp, h.Text("MBRUTTOTEXT"));
  AddPositive(*jet, h, "МБруттоЧ"_cp, "MBRUTTONUM");
  jet->AddText("ПриложЛП"_cp, h.Text("PRILPAGESTEXT"));
  if (h.Int("PRILPAGESNUM") > 0) jet->AddText("ПриложЛН"_cp, h.Text("PRILPAGESNUM"));
  // Set even for a zero sum, unlike the figure "Всего" above, which is then left unset.
  jet->AddText("СуммаПрописью"_cp, AmountInHostWords(h.Number("ALLSUMMANUM")));
  jet->AddText("РДолж"_cp, h.Text("BOSSPOST"));
  jet->AddText("РФИО"_cp, h.Text("BOSSFIO"));
  jet->AddText("БухФИО"_cp, h.Text("BUHFIO"));
  jet->AddText("ОДолж"_cp, h.Text("GOPOST"));
  jet->AddText("ОФИО"_cp, h.Text("GOFIO"));
  jet->AddText("ДовНом"_cp, h.Text("DOVERNUM"));
  if (const TDateTime d = h.Date("DOVERDATE"); d > 1.0) {
    jet->AddDateTime("дД"_cp, "dd", d);
    jet->AddDateTime("дМ"_cp, "mm", d);
    jet->AddDateTime("дГ"_cp, "yyyy", d);
  }
  // The carrier's name is given under this name and again as "ПеревозИмя" by AddParty below, and
  // the driver's name likewise as "ПрФИО" and "ВодФИО". Templates may use either, so both are
  // kept.
  jet->AddText("ПеревозчикИмя"_cp, h.Text("GPER_NAME"));
  jet->AddText("ПрДолж"_cp, h.Text("DRIVERPOST"));
  jet->AddText("ПрФИО"_cp, h.Text("DRIVERFIO"));
  if (const TDateTime d = h.Date("DOSTDATE"); d > 1.0) {
    jet->AddDateTime("сД"_cp, "dd", d);
    jet->AddDateTime("сМ"_cp, "mmmmmmmmmmm", d);
    jet->AddDateTime("сГ"_cp, "yyyy", d);
  }
  jet->AddText("ПутевойЛист"_cp, h.Text("PLIST"));
  AddParty(*jet, h, "Перевоз"_cp, "GPER_", true);
  jet->AddText("ПеревозРеквизиты"_cp, waybill::TaxIdsText(h.Text("GPER_INN"), h.Text("GPER_KPP")));
  jet->AddText("АвтоМарка"_cp, h.Text("CARMARKA"));
  jet->AddText("АвтоГосЗнак"_cp, h.Text("CARNUM"));
  jet->AddText("АвтоТипВладения"_cp, h.Text("CAROWNERTYPE"));
  jet->AddText("ПлатРеквизиты"_cp, waybill::TaxIdsText(h.Text("GPLAT_INN"), h.Text("GPLAT_KPP")));
  jet->AddText("ВодФИО"_cp, h.Text("DRIVERFIO"));
  jet->AddText("ВодУдостоверение"_cp, h.Text("DRIVERUDOST"));
  // The kind that does not apply is struck out: 2 strikes the standard card, 1 the limited one,
  // and another value leaves both plain. The tags are why Add is used.
  const std::int32_t card = h.Int("LICCARD");
  jet->Add("ЛКстандартная"_cp, card == 2 ? "<STRIKE>стандартная</STRIKE>"_cp : "стандартная"_cp);
  jet->Add("ЛКограниченная"_cp, card == 1 ? "<STRIKE>ограниченная</STRIKE>"_cp : "ограниченная"_cp);
  jet->AddText("ВидПеревозки"_cp, h.Text("TRANSPKIND"));
  // This is the waybill's own code, without a number; the goods lines use the same name with 1, 2
  // and so on, so they don't collide.
  jet->AddText("ПКод"_cp, h.Text("PKOD"));
  jet->AddText("ПунктПогрузки"_cp, h.Text("PUNKTPOGRUZ"));
  jet->AddText("ПунктРазгрузки"_cp, h.Text("PUNKTRAZGRUZ"));
  jet->AddText("Маршрут"_cp, h.Text("PMARSHRUT"));
  jet->AddText("Переадресовка"_cp, h.Text("READDRESS"));
  jet->AddText("ПМарка1"_cp, h.Text("PRMARKA1"));
  jet->AddText("ПГосЗнак1"_cp, h.Text("PRNUM1"));
  jet->AddText("ПГаражН1"_cp, h.Text("PRGARNUM1"));

  {
    // Read separately from the goods list with its own print flag and its own numbering from 1, so
    // a detail row with both flags appears in both lists, perhaps under different numbers.
    waybill::TRow l(db, creator.Context().RowCap(), LinesSql(detail, "PRINTTTN2"), ttnId);
    // The gross mass is summed in whole ten-thousandths, which keeps the sum exact: 12.5 and 0.3
    // are 125000 + 3000 = 128000, printed as 12.80. Only the output is divided by 10000.
    std::int64_t gross = 0;
    for (int n = 1; !l.Empty(); ++n) {
      const std::string no = std::to_string(n);
      jet->AddText("ОписаниеГруза"_cp + no, l.Text("GNAME" + sfx));
      jet->AddText("ДокументыСГрузом"_cp + no, l.Text("GDOCUMENTS" + sfx));
      jet->AddText("ВидУпак"_cp + no, l.Text("GUPAKVID" + sfx));
      if (l.Int("GMEST" + sfx) > 0) jet->AddText("КолМест"_cp + no, l.Text("GMEST" + sfx));
      jet->AddText("ОпредМассы"_cp + no, l.Text("GOPREDMASSA" + sfx));
      jet->AddText("ГКод"_cp + no, l.Text("GKOD" + sfx));
      jet->AddText("Конт"_cp + no, l.Text("GKONT" + sfx));
      jet->AddText("ГКласс"_cp + no, l.Text("GCLASS" + sfx));
      if (const std::int64_t m = l.Fixed("GMBRUTTO" + sfx); m > 0) {
        jet->AddFloat("МБрутто"_cp + no, "%.2n", static_cast<double>(m) / 10000.0);
        gross += m;
      }
      jet->AddFloat("Темпер"_cp + no, "%.1f", l.Number("TEMPER" + sfx));
      if (l.Fixed("UDVES" + sfx) > 0) jet->AddFloat("Плотн"_cp + no, "%.3f", l.Number("UDVES" + sfx));
      if (!l.Next()) break;
    }
    // Without a positive mass in some line the total stays unset.
    if (gross > 0) jet->AddFloat("МБруттоИ"_cp, "%.2n", static_cast<double>(gross) / 10000.0);
  }
  return out.FinishNotice(creator, "ТТН: переключитесь на HTML-версию отчета"_cp);
}

}  // namespace

double GetVarListTime(const std::vector<std::string>& lines) {
  // A short list is not an error: the time is taken as 0, midnight.
  if (lines.size() < 11) return 0;
  std::string value = lines[10];
  const std::size_t eq = value.find('=');
  // The eleventh line is read as name=days|fraction. With "T=0|0.5" the parts are 0 and 0.5, and
  // their sum 0.5 is 12:00 as a TDateTime. A line without "=" leaves an empty value, which
  // StrToInt refuses by raising.
  value = eq == std::string::npos ? std::string() : value.substr(eq + 1);
  const std::size_t bar = value.find('|');
  const std::string first = value.substr(0, bar);
  // Without a bar the first part is the whole value and the second is empty, so StrToFloat raises;
  // the document's caller catches that and prints no time.
  const std::string second = bar == std::string::npos ? std::string() : value.substr(bar + 1);
  return StrToInt(first) + StrToFloat(second);
}

// Both sections of a consignment note ("ТТН" or "ТН" by docKind).
std::string CreateTTNGoodsSection(TReportCreator& creator, std::int32_t ttnId, std::string docKind) {
  // Every failure leaves through RaiseWrapped with this section's name. It is called inside the
  // handler, while the exception is still current, and must not return, as no value is returned
  // after it.
  try {
    return CreateTTNDocument(creator, ttnId, true, docKind);
  } catch (...) {
    RaiseWrapped("ФормированиеТоварногоРазделаТТН"_cp);
  }
}

std::string CreateTTNTransportSection(TReportCreator& creator, std::int32_t ttnId, std::string docKind) {
  // Same path as the goods section, with false choosing the second template and another name in
  // the wrapped error.
  try {
    return CreateTTNDocument(creator, ttnId, false, docKind);
  } catch (...) {
    RaiseWrapped("ФормированиеТранспортногоРазделаТТН"_cp);
  }
}

}  // namespace koru
