// The card fuelling report over a period (see PeriodTide.h). Outside values
// reach the statements only as bound parameters (period, card masks, the
// station name) or as integers parsed here and written back (station and
// emitter lists); kind 2's per-card sums are read once and kept per fuel.
#include "ReportsSRC/Sheetmill/reports/period/tide/PeriodTide.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

// Builds an HTML report on card operations in one of four forms, chosen by Kind.
// BuildPeriodTideReport checks the request, settles the database and transaction and calls Build,
// which assembles the statements, binds their parameters and passes the rows to a row writer.
// Kinds 0 to 2 go through DetailRows, one line per operation, and kind 3 through CardSumRows, one
// line per card. Kind 2 also runs a grouped query under the same conditions, whose sums are
// printed after each fuel's operations. A connection borrowed from the pool goes back on success
// and on failure alike.
TCardNumberParts SplitCardNumber(const std::string& number) {
  TCardNumberParts p;
  // Up to eight characters are the short number as a whole, and the other parts keep their
  // defaults.
  if (number.size() <= 8) {
    p.ShortNumber = number;
    return p;
  }
  p.ShortNumber = number.substr(number.size() - 8);
  const std::string rest = number.substr(0, number.size() - 8);
  // The number is cut from its end: "12345678901234" gives the short number "78901234", leaving
  // "123456", which splits into Emitent "123" and Emiss "456".
  if (rest.size() > 3) {
    p.Emiss = rest.substr(rest.size() - 3);
    p.Emitent = rest.substr(0, rest.size() - 3);
  } else {
    // Three characters or fewer all go to Emiss, so "5512345678" gives Emiss "55" and no Emitent.
    p.Emiss = rest;
  }
  return p;
}

namespace {

// The host's WorkMode value that selects the office statements; with any other value the station
// statements are used.
constexpr std::int32_t kOfficeMode = 3;
const char* const kNumber = "%.2n";

// A sum in ten-thousandths, so that many rows add up exactly to four decimals.
struct TExactSum {
  std::int64_t Units = 0;
  // Each addend is rounded to a whole unit before it is added, so 12.345 adds 123450 and a return
  // of -12.345 takes exactly that away again.
  void Add(double v) { Units += std::llround(v * 10000.0); }
  double Value() const { return static_cast<double>(Units) / 10000.0; }
};

// The non-empty trimmed lines of a list parameter.
std::vector<std::string> ListLines(const std::string& text) {
  TStringList l;
  l.SetText(Trim(text));
  std::vector<std::string> lines;
  // Blank lines must go: an empty mask would become a LIKE pattern that matches nothing but an
  // empty card number.
  for (int i = 0; i < l.Count(); ++i)
    if (std::string t = Trim(l[i]); !t.empty()) lines.push_back(t);
  return lines;
}

// The numbers of a list parameter joined by sep; a line that is no integer
// is refused with its number and text.
std::string IntegerList(const std::string& text, const std::string& what, const std::string& sep) {
  // Stays empty when the text holds only blank lines; the callers then add no condition, since "IN
  // ()" is not valid SQL.
  std::string list;
  int lineNo = 0;
  TStringList l;
  l.SetText(Trim(text));
  for (int i = 0; i < l.Count(); ++i) {
    ++lineNo;
    const std::string t = Trim(l[i]);
    if (t.empty()) continue;
    int v = 0;
    if (!TryStrToInt(t, v))
      throw EConvertError(what + ": строка "_cp + std::to_string(lineNo) + " \"" + t + "\" не является целым числом"_cp);
    // The parsed value is written, not the caller's text: "007" enters the statement as 7.
    list += (list.empty() ? "" : sep) + std::to_string(v);
  }
  return list;
}

// Both statements end inside their WHERE clause, so that Build can append more AND conditions and
// then the grouping or order. Emitents is the heading's text and keeps its default unless an
// emitter list is given in the office mode.
struct TStatements {
  std::string Main, Sums;  // Sums: kind 2's per-card sums
  std::vector<std::string> Masks;
  std::string Emitents = "Все"_cp;
  bool BindStationName = false;
};

// Office operations carry their direction in ISBACK: 1 marks a return, whose litres and money
// enter the sums with the sign turned. The caller must still add GROUP BY to the summing
// statements.
TStatements OfficeStatements(const TPeriodTideRequest& r) {
  TStatements s;
  const std::string table = r.NonCash ? "TY_LOGTRAN_BK" : "TY_LOGTRAN_DK";
  // Stations missing from OFFICE have no type and stay in the report.
  std::string where =
      "WHERE (lt.Data BETWEEN :BDateTime AND :EDateTime) AND COALESCE(ofc.MOVRATYPE, 0) NOT IN (4, 5) ";
  const std::string emitters = Trim(r.Emitters);
  // Empty text and "%" both mean no emitter filter. With a filter, operations whose card has no
  // TY_CARD row drop out, because their NEMITENT is null and never satisfies IN.
  if (!emitters.empty() && emitters != "%") {
    const std::string list = IntegerList(emitters, "Эмитент"_cp, ", ");
    if (!list.empty()) {
      s.Emitents = list;
      where += " AND (c.NEMITENT IN (" + list + ")) ";
    }
  }
  if (r.Kind == 3) {
    s.Main =
        "SELECT lt.Pokupatel,    sum(IIF(lt.ISBACK=1, -lt.LITER, lt.LITER)) AS Kolvo,    sum(IIF(lt.ISBACK=1, "
        "-lt.LITER, lt.LITER) * BasePrice) AS BaseSumma,\r\n   sum(IIF(lt.ISBACK=1, -lt.Summa, lt.Summa)) AS Summa,  "
        "  sum(IIF(lt.ISBACK=1, -lt.LITER, lt.LITER) * lt.Plotn) AS Massa\r\nFROM " +
        table + " lt\r\nLEFT JOIN TY_CARD c ON c.ID=lt.CARD_ID \r\nLEFT JOIN OFFICE ofc ON ofc.MOVRANUMBER = "
        "lt.MOVRANUMBER \r\n" + where;
  } else {
    // The holder on the day of the operation comes before the card's own holder. Each matching
    // history row yields a result row, so a card's history periods must not overlap. The inner
    // coalesce keeps a null lt.MOVRANAME from making the whole joined name null.
    s.Main =
        "SELECT IIF(ofc.MOVRATYPE = 2, ofc.MOVRANAME || ' \\ ' || coalesce(lt.MOVRANAME, ''), ofc.MOVRANAME) as "
        "MOVRANAME, \r\n  lt.*, c.ID, coalesce(h.HOLDER, c.HOLDER) AS HOLDER, (IIF(lt.ISBACK=1, -lt.LITER, lt.LITER) "
        "* lt.Plotn) AS Massa \r\nFROM " +
        table + " lt\r\nLEFT JOIN TY_CARD c ON c.ID=lt.CARD_ID \r\nLEFT JOIN TY_HOLDERHIST h ON "
        "(h.CARD_ID=lt.CARD_ID) AND (lt.DATA BETWEEN h.BEGDATE AND h.ENDDATE) \r\nLEFT JOIN OFFICE ofc ON "
        "ofc.MOVRANUMBER = lt.MOVRANUMBER \r\n" + where;
    // The sums take the card's own holder and not the history, so a change of holder within the
    // period does not split a card's line.
    if (r.Kind == 2)
      s.Sums =
          "SELECT lt.GSMName, lt.Pokupatel, c.ID, c.HOLDER,     sum(IIF(lt.ISBACK=1, -lt.LITER, lt.LITER)) AS "
          "Kolvo,     sum(IIF(lt.ISBACK=1, -lt.LITER, lt.LITER) * BasePrice) AS BaseSumma,\r\n    "
          "sum(IIF(lt.ISBACK=1, -lt.Summa, lt.Summa)) AS Summa,     sum(IIF(lt.ISBACK=1, -lt.LITER, lt.LITER) * "
          "lt.Plotn) AS Massa\r\nFROM " +
          table + " lt\r\nLEFT JOIN TY_CARD c ON c.ID=lt.CARD_ID \r\nLEFT JOIN OFFICE ofc ON ofc.MOVRANUMBER = "
          "lt.MOVRANUMBER " + where;
  }
  return s;
}

// Station operations carry both card type and direction in TYP: 4 and 5 are the non-cash pair, 6
// and 7 the other, and the odd one of each pair is a return. The request's emitter and station
// lists are not used here.
TStatements StationStatements(const TPeriodTideRequest& r) {
  TStatements s;
  const std::string type = r.NonCash ? " (lt.TYP IN (4,5)) " : " (lt.TYP IN (6,7)) ";
  const std::string where = "WHERE (lt.Dat BETWEEN :BDateTime AND :EDateTime) AND " + type;
  if (r.Kind == 3) {
    s.Main =
        "SELECT lt.CARD AS Pokupatel,    sum(IIF(lt.TYP IN (5,7), -lt.KOLVO, lt.KOLVO)) AS Kolvo,    "
        "sum(IIF(lt.TYP IN (5,7), -lt.KOLVO, lt.KOLVO) * lt.BasePrice) AS BaseSumma,\r\n   sum(IIF(lt.TYP IN (5,7), "
        "-lt.Summa, lt.Summa)) AS Summa FROM TYCARDMOVRAOPERATIONS lt\r\n" + where;
    // Leaves before BindStationName is set: this statement has no such parameter, and Build then
    // need not ask the host for the name.
    return s;
  }
  // The station's name is bound, never written into the statement.
  s.BindStationName = true;
  // The cast gives the parameter a type, which the server cannot infer for a bare one in a select
  // list. The aliases repeat the office column names, so DetailRows can read either result.
  s.Main =
      "SELECT CAST(:StationName AS VARCHAR(255)) AS MOVRANAME, lt.DAT AS DATA, lt.GSM AS GSMName,    IIF(lt.TYP IN "
      "(5,7), 1, 0) AS ISBACK, lt.CARD AS Pokupatel, lt.KOLVO AS LITER,    lt.BASEPRICE, lt.PRICE AS GSMPrice, "
      "lt.SUMMA FROM TYCARDMOVRAOPERATIONS lt\r\n" + where;
  if (r.Kind == 2)
    s.Sums =
        "SELECT lt.GSM AS GSMName, lt.CARD AS Pokupatel,     sum(IIF(lt.TYP IN (5,7), -lt.KOLVO, lt.KOLVO)) AS "
        "Kolvo,     sum(IIF(lt.TYP IN (5,7), -lt.KOLVO, lt.KOLVO) * BasePrice) AS BaseSumma,\r\n    sum(IIF(lt.TYP IN "
        "(5,7), -lt.Summa, lt.Summa)) AS Summa FROM TYCARDMOVRAOPERATIONS lt\r\n" + where;
  return s;
}

// The card mask lines as LIKE patterns.
std::vector<std::string> Masks(const std::string& cardMasks) {
  std::vector<std::string> masks;
  // A lone "%" means every card, and the empty list makes MaskCondition add nothing.
  if (cardMasks == "%") return masks;
  std::string t = FastStringReplace(cardMasks, "*", "%", rfReplaceAll);
  t = FastStringReplace(t, "?", "_", rfReplaceAll);
  return ListLines(t);
}

// The brackets are needed because OR binds weaker than AND and would otherwise let rows escape the
// period. Two masks on lt.CARD give "AND (lt.CARD LIKE :CardMask0 OR lt.CARD LIKE :CardMask1)".
std::string MaskCondition(const std::vector<std::string>& masks, const std::string& column) {
  if (masks.empty()) return std::string();
  std::string c;
  for (std::size_t i = 0; i < masks.size(); ++i)
    c += (i ? " OR " : "") + column + " LIKE :CardMask" + std::to_string(i);
  return "AND (" + c + ")";
}

// The masks must be the same list that MaskCondition received, since the parameters are matched by
// their index.
void Bind(TIBDataSet& q, const TPeriodTideRequest& r, const std::vector<std::string>& masks,
          const std::string* stationName) {
  q.ParamByName("BDateTime").SetAsDateTime(r.BegDate);
  q.ParamByName("EDateTime").SetAsDateTime(r.EndDate);
  for (std::size_t i = 0; i < masks.size(); ++i) q.ParamByName("CardMask" + std::to_string(i)).SetAsString(masks[i]);
  // Build passes a name pointer for every main statement, but only the station's detail statement
  // declares the parameter, hence the lookup first.
  if (stationName && q.FindParam("StationName")) q.ParamByName("StationName").SetAsString(*stationName);
}

double Num(TIBDataSet& q, const char* name) {
  TField& f = q.FieldByName(name);
  return f.IsNull() ? 0.0 : f.AsFloat();
}

// Money as the report shows it: to the kopeck, halves away from zero. The
// sum at list price is rounded once, so that a sale without a discount has
// a discount of exactly 0 and the three sums of a row add up as shown.
double Kopecks(double v) { return static_cast<double>(RoundToDigits(2, v)); }

// The discount in percent of the list price, to the hundredth (0 without a
// list price).
double DiscountPercent(double base, double paid) {
  // A list price of 40 with 38.50 paid gives 1.50 / 40 * 100 = 3.75. The arguments may be unit
  // prices, as in DetailRows, or sums, as in FuelBlock.
  return base == 0 ? 0.0 : static_cast<double>(RoundToDigits(2, (base - paid) / base * 100));
}

void AddCard(THTML_Jet& jet, const std::string& number) {
  const TCardNumberParts p = SplitCardNumber(number);
  jet.AddText("CardNumber", number);
  jet.AddText("Emitent", p.Emitent);
  jet.AddText("Emiss", p.Emiss);
  jet.AddText("ShortNumber", p.ShortNumber);
  jet.AddText("EmissCardNum", p.EmissCardNum());
}

void AddHolder(THTML_Jet& jet, TIBDataSet& q) {
  // The station statements select no HOLDER column, so the field is looked up and the cell left
  // unset when it is absent.
  if (TField* h = q.FindField("HOLDER")) jet.AddText("CardOwner", h->AsString());
}

// One card's sums of a fuel (kind 2).
struct TCardSums {
  std::string Card, Holder;
  // Tells a result without a HOLDER column from a card whose holder is empty.
  bool HasHolder = false;
  double Kolvo = 0, BaseSumma = 0, Summa = 0;
};

// Kind 2's sums per fuel in the order read, from one pass over the rows.
std::map<std::string, std::vector<TCardSums>> ReadCardSums(TIBDataSet& q) {
  std::map<std::string, std::vector<TCardSums>> byFuel;
  // Build only prepares this query; it is opened here, unlike the main one, which arrives open.
  q.Open();
  for (q.First(); !q.Eof(); q.Next()) {
    TCardSums s;
    s.Card = q.FieldByName("POKUPATEL").AsString();
    if (TField* h = q.FindField("HOLDER")) {
      s.HasHolder = true;
      s.Holder = h->AsString();
    }
    s.Kolvo = Num(q, "KOLVO");
    // Money is rounded card by card before any totals are formed, so a fuel's total equals the sum
    // of the printed lines.
    s.BaseSumma = Kopecks(Num(q, "BASESUMMA"));
    s.Summa = Kopecks(Num(q, "SUMMA"));
    byFuel[q.FieldByName("GSMNAME").AsString()].push_back(std::move(s));
  }
  return byFuel;
}

// The card sums of fuel F, its total line and the empty line after them.
void FuelBlock(THTML_Jet& jet, const std::string& fuel, const std::vector<TCardSums>* cards) {
  // Litres, list sum, paid sum and discount of the fuel. They stay 0 when no card sums were found,
  // and the total line is still printed.
  TExactSum k, bs, s, d;
  if (cards)
    for (const TCardSums& c : *cards) {
      AddCard(jet, c.Card);
      if (c.HasHolder) jet.AddText("CardOwner", c.Holder);
      jet.AddFloat("Kolvo", kNumber, c.Kolvo);
      jet.AddFloat("BaseSumma", kNumber, c.BaseSumma);
      jet.AddFloat("Summa", kNumber, c.Summa);
      jet.AddFloat("DscSumma", kNumber, c.BaseSumma - c.Summa);
      // Returns can cancel a card's sales to 0 litres, which leaves no average price to divide
      // out. Otherwise 1000.00 paid for 25 litres shows as 40.00.
      if (c.Kolvo != 0) {
        jet.AddFloat("Price", kNumber, c.Summa / c.Kolvo);
        jet.AddFloat("BasePrice", kNumber, c.BaseSumma / c.Kolvo);
      }
      if (c.BaseSumma != 0) jet.AddFloat("Dsc", kNumber, DiscountPercent(c.BaseSumma, c.Summa));
      jet.AddDateTime("DocT", "Итог"_cp, -1);
      k.Add(c.Kolvo);
      bs.Add(c.BaseSumma);
      s.Add(c.Summa);
      d.Add(c.BaseSumma - c.Summa);
      jet.EndLine();
    }
  jet.AddFloat("Kolvo", kNumber, k.Value());
  jet.AddFloat("Summa", kNumber, s.Value());
  jet.AddFloat("BaseSumma", kNumber, bs.Value());
  jet.AddFloat("DscSumma", kNumber, d.Value());
  // Tests the whole units and not the double, so sales and returns that cancel give exactly 0 and
  // the division is skipped.
  if (k.Units != 0) {
    jet.AddFloat("Price", kNumber, s.Value() / k.Value());
    jet.AddFloat("BasePrice", kNumber, bs.Value() / k.Value());
  }
  // Only the fuel name is escaped, before the bold tags go round it, so that the tags still work
  // as markup.
  jet.Add("GSMName", "<b>" + HtmlEscape(fuel) + "</b>");
  jet.AddDateTime("DocT", "<b>ИТОГО</b>"_cp, -1);
  jet.EndLine();
  jet.Add("NONE", std::string());
  jet.EndLine();
}

void DetailRows(THTML_Jet& jet, TIBDataSet& q, TIBDataSet* sumsQuery) {
  std::map<std::string, std::vector<TCardSums>> sums;
  // All card sums are read before the first detail row, then looked up by the exact fuel name.
  // Without a sums query, as for kinds 0 and 1, no fuel blocks are printed.
  if (sumsQuery) sums = ReadCardSums(*sumsQuery);
  auto fuelBlock = [&](const std::string& fuel) {
    auto it = sums.find(fuel);
    FuelBlock(jet, fuel, it == sums.end() ? nullptr : &it->second);
  };
  TExactSum liters, summa, base, discount;
  std::string fuel;
  bool first = true;
  for (q.First(); !q.Eof(); q.Next()) {
    const std::string gsm = q.FieldByName("GSMNAME").AsString();
    // A change of fuel closes the previous one, so the rows must come sorted by fuel. For rows A,
    // A, B the block of A is printed before the row of B. The flag is needed because an empty fuel
    // name is a possible value too.
    if (sumsQuery && !first && gsm != fuel) fuelBlock(fuel);
    fuel = gsm;
    first = false;
    const TDateTime at = q.FieldByName("DATA").AsDateTime();
    jet.AddInteger("NN", q.RecNo());
    jet.AddDateTime("DocD", "dd.mm.yyyy", at);
    jet.AddDateTime("DocT", "hh:nn:ss", at);
    AddCard(jet, q.FieldByName("POKUPATEL").AsString());
    AddHolder(jet, q);
    jet.AddText("MOVRAName", q.FieldByName("MOVRANAME").AsString());
    jet.AddText("GSMName", gsm);
    // A null ISBACK counts as a sale.
    const bool back = !q.FieldByName("ISBACK").IsNull() && q.FieldByName("ISBACK").AsInteger() == 1;
    const double l = back ? -Num(q, "LITER") : Num(q, "LITER");
    const double s = Kopecks(back ? -Num(q, "SUMMA") : Num(q, "SUMMA"));
    const double b = Num(q, "BASEPRICE"), p = Num(q, "GSMPRICE");
    // The list sum is computed from the signed litres: a return of 10 litres at 45.50 gives
    // -455.00. If 440.00 was paid back, the discount below becomes -455.00 + 440.00 = -15.00.
    const double baseSum = Kopecks(l * b);
    jet.AddFloat("Kolvo", kNumber, l);
    jet.AddFloat("BasePrice", kNumber, b);
    jet.AddFloat("BaseSumma", kNumber, baseSum);
    jet.AddFloat("Price", kNumber, p);
    jet.AddFloat("Summa", kNumber, s);
    // The percentage uses the unit prices, which carry no sign, so a return shows the same
    // discount as its sale. Without a positive list price the cell is left out.
    if (b > 0) jet.AddFloat("Dsc", kNumber, DiscountPercent(b, p));
    jet.AddFloat("DscSumma", kNumber, baseSum - s);
    liters.Add(l);
    summa.Add(s);
    base.Add(baseSum);
    discount.Add(baseSum - s);
    jet.EndLine();
  }
  // The last fuel has no following row to close it. An empty result prints no block at all.
  if (sumsQuery && !first) fuelBlock(fuel);
  // These totals were gathered from the operation rows alone, so kind 2's block lines, which fill
  // the same columns, are not counted twice.
  jet.AddInItogFloat("Kolvo", kNumber, liters.Value());
  jet.AddInItogFloat("Summa", kNumber, summa.Value());
  jet.AddInItogFloat("BaseSumma", kNumber, base.Value());
  jet.AddInItogFloat("DscSumma", kNumber, discount.Value());
  jet.EndOGroup();
}

void CardSumRows(THTML_Jet& jet, TIBDataSet& q) {
  for (q.First(); !q.Eof(); q.Next()) {
    jet.AddInteger("NN", q.RecNo());
    AddCard(jet, q.FieldByName("POKUPATEL").AsString());
    AddHolder(jet, q);
    // Both sums are rounded before the subtraction, so that the discount is the difference of the
    // two figures shown.
    const double base = Kopecks(Num(q, "BASESUMMA")), summa = Kopecks(Num(q, "SUMMA"));
    jet.AddFloat("Kolvo", kNumber, Num(q, "KOLVO"));
    jet.AddFloat("Summa", kNumber, summa);
    jet.AddFloat("BaseSumma", kNumber, base);
    jet.AddFloat("DscSumma", kNumber, base - summa);
    jet.EndLine();
  }
  // No sums are kept in this loop, unlike in DetailRows; the totals are left to the engine.
  jet.MakeItog2(kNumber);
  jet.MakeItog();
  jet.EndOGroup();
}

void Build(std::string& html, TIBDatabase& db, TIBTransaction* tr, const TPeriodTideRequest& r, bool office,
           TGetValueProc hostValues) {
  // Parsing the emitter list may throw here, before any query is opened.
  TStatements s = office ? OfficeStatements(r) : StationStatements(r);
  const std::vector<std::string> masks = Masks(r.CardMasks);
  const std::string maskLine = MaskCondition(masks, office ? "lt.Pokupatel" : "lt.CARD");
  std::string stationLine;
  // The station list applies in the office mode only, where "%" or a list of blank lines keeps
  // every station.
  if (office && r.Stations != "%") {
    const std::string list = IntegerList(r.Stations, "МОВРА"_cp, ",");
    if (!list.empty()) stationLine = Format("AND (%s)", {" lt.MOVRANUMBER IN (" + list + ") "});
  }
  // Both lines start with AND and continue the open WHERE clause. The main and the sums statement
  // get the same text, so they select the same operations.
  std::string conditions;
  for (const std::string& c : {maskLine, stationLine})
    if (!c.empty()) conditions += "\r\n" + c;
  std::string order;
  switch (r.Kind) {
    case 0: order = office ? "ORDER BY lt.Data" : "ORDER BY lt.Dat"; break;
    case 1: order = office ? "ORDER BY lt.Pokupatel" : "ORDER BY lt.CARD"; break;
    // The fuel must be the first sort key here, because DetailRows prints a fuel's block whenever
    // the name changes.
    case 2: order = office ? "ORDER BY lt.GSMNAME, lt.Data" : "ORDER BY lt.GSM, lt.Dat"; break;
    default:
      // Kind 3, the one value left after the caller's range check. Its statement sums per card, so
      // the grouping has to stand before the order.
      order = office ? "GROUP BY lt.Pokupatel\r\nORDER BY lt.Pokupatel" : "GROUP BY lt.CARD\r\nORDER BY lt.CARD";
  }
  std::string stationName;
  if (s.BindStationName) stationName = AskHostValue(hostValues, HostValue::StationName).AsString();

  TIBDataSet main;
  main.SetDatabase(&db);
  main.SetTransaction(tr);
  main.SetSQL(s.Main + conditions + "\r\n" + order);
  Bind(main, r, masks, &stationName);
  main.Open();
  main.FetchAll();
  // Stays null for the other kinds, which DetailRows takes as the sign to print no fuel blocks.
  std::unique_ptr<TIBDataSet> sums;
  if (r.Kind == 2) {
    sums = std::make_unique<TIBDataSet>();
    sums->SetDatabase(&db);
    sums->SetTransaction(tr);
    const std::string group = office ? "GROUP BY lt.GSMNAME, lt.Pokupatel, c.ID, c.HOLDER\r\nORDER BY lt.GSMNAME, lt.Pokupatel"
                                     : "GROUP BY lt.GSM, lt.CARD\r\nORDER BY lt.GSM, lt.CARD";
    sums->SetSQL(s.Sums + conditions + "\r\n" + group);
    // The sums statement declares no station name, so none is passed, but the period and the masks
    // must be bound again for this query.
    Bind(*sums, r, masks, nullptr);
  }

  const std::string name = r.Kind == 3 ? "Суммы отливов по картам.html"_cp : "Отпуск по картам Тамриса.html"_cp;
  THTML_Jet jet(r.Settings ? *r.Settings : GlobalJetSettings(), "C:\\KORU\\FORMS\\WEBREP\\" + name);
  jet.Init();
  jet.Add("DateTime", DateTimeToStr(Now()));
  jet.Add("Period", DateTimeToStr(r.BegDate) + " - " + DateTimeToStr(r.EndDate));
  jet.Add("CardType", r.NonCash ? "Безналичные"_cp : "Дисконтные"_cp);
  jet.Add("Emitents", s.Emitents);
  if (r.Kind == 3)
    CardSumRows(jet, main);
  else
    DetailRows(jet, main, sums.get());
  jet.EndDoc();
  // The caller's string is first touched here, so an error at an earlier step leaves it as it was.
  jet.GetReady(html);
}

}  // namespace

// The transaction is both input and output: a caller's own one is used and left in place, while
// one that came with a pooled connection is cleared before the return. Kind must be 0 to 3, the
// period may not run backwards, and the host callback is required.
void BuildPeriodTideReport(std::string& html, TIBDatabase* database, TIBTransaction*& transaction,
                           const TPeriodTideRequest& request, TGetValueProc hostValues) {
  // Set only for a connection taken from the pool; a database supplied by the caller is never
  // returned there.
  TIBDatabase* borrowed = nullptr;
  try {
    if (request.Kind < 0 || request.Kind > 3)
      throw EArgumentException("Неизвестная форма отчета: "_cp + std::to_string(request.Kind));
    if (request.BegDate > request.EndDate)
      throw EArgumentException("Дата начала отчетного периода не должна превышать дату его окончания"_cp);
    if (!hostValues) throw Exception("Не задана функция получения значений хоста"_cp);
    // The mode decides the statements even when the caller supplies the database, so the two must
    // belong together.
    const bool office = AskHostValue(hostValues, HostValue::WorkMode).AsInteger() == kOfficeMode;
    TIBDatabase* db = database;
    TIBTransaction* tr = transaction;
    if (!db) {
      if (!BasekitUtils) IbxBasekitUnitInit();
      if (!BasekitUtils || !BasekitUtils->Pool) throw Exception("пул соединений не создан"_cp);
      borrowed = BasekitUtils->Pool->GetConnectionByProfile(office ? "OfficeDB" : "GSMDBProfile", &tr, 0, 2, 3);
      db = borrowed;
      transaction = tr;
    }
    // Reached with a null transaction when the caller gave a database alone; the database's
    // default one then serves both queries.
    if (!tr) tr = db->DefaultTransaction();
    Build(html, *db, tr, request, office, hostValues);
  } catch (...) {
    // The handle is cleared and the connection given back before the error is passed on, so a
    // failed report does not keep a pool connection.
    if (borrowed) {
      transaction = nullptr;
      BasekitUtils->Pool->ReturnConnection(borrowed);
    }
    RaiseWrapped("Отчет по отливам за период"_cp);
  }
  if (borrowed) {
    // The connection is the pool's again: the caller keeps no handle on it.
    transaction = nullptr;
    BasekitUtils->Pool->ReturnConnection(borrowed);
  }
}

}  // namespace koru

// Takes the request as loose arguments and supplies HostGetValue as the source of host values. The
// two unnamed parameters are ignored. With a null database the connection comes from the pool, and
// the transaction is null after a normal return.
void DoCreatePeriodTideReport(std::string& html, void*, koru::TIBDatabase* database,
                              koru::TIBTransaction*& transaction, std::int32_t kind, double begDate, double endDate,
                              const std::string& cardMasks, const std::string& stations, std::int32_t, bool nonCash,
                              const std::string& emitters) {
  koru::TPeriodTideRequest r;
  r.Kind = kind;
  r.BegDate = begDate;
  r.EndDate = endDate;
  r.CardMasks = cardMasks;
  r.Stations = stations;
  r.NonCash = nonCash;
  r.Emitters = emitters;
  koru::BuildPeriodTideReport(html, database, transaction, r, koru::HostGetValue);
}
