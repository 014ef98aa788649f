// The period family's reports on the demo's dated data, asked through
// sheetmill-run as the demo's user asks them: the station's card fuellings
// (the card-only workplace's one report) name cards under "Номер карты",
// refund only what was sold on a card and charge what the litres cost; the
// oil depot's production runs have their documents.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../DatedDemoKit.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

using namespace reporttest;
using DatedPeriod = DatedDemoTest;

// The card fuellings of the whole demo: kind, and the non-cash cards or the
// discount cards.
std::string TideRequest(int kind, bool nonCash) {
  return "[24, " + std::to_string(kind) + ", " + std::to_string(fixture::ShiftBegin(1) - 1) + ", " +
         std::to_string(DatedMoment() + 1) + ", \"%\", \"%\", 0, " + (nonCash ? "true" : "false") + ", \"%\"]";
}

bool CardNumber(const std::string& s) { return s.size() >= 8 && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

// Every listed fuelling: a card number under "Номер карты", the sum without
// the discount less the sum paid is the discount (0,00 for the non-cash
// cards, paid at the list price), a refund follows a sale of its card and
// fuel, no card's litres of a fuel come out below zero, and the period's
// litres are what the sales log holds of the card sales.
TEST_F(DatedPeriod, CardFuellingsAddUp) {
  struct TCase {
    bool NonCash;
    const char* LogPayTypes;  // the sales log's rows of these cards (the can's pours, pay type 5, are none)
  };
  for (const TCase& c : {TCase{true, "VIDOPL = 2"}, TCase{false, "EXISTS (SELECT 1 FROM LOGTRANDSC d WHERE d.INDEXSALE = LOGTRAN.INDEXSALE AND d.DSCTYPE = 4) AND VIDOPL NOT IN (2, 5)"}}) {
    SCOPED_TRACE(c.NonCash ? "non-cash cards" : "discount cards");
    const TRunAnswer byDate = Run("35", TideRequest(0, c.NonCash));
    std::map<std::pair<std::string, std::string>, double> sold;  // card, fuel -> litres so far
    double litres = 0, summa = 0, base = 0, discount = 0;
    int rows = 0, refunds = 0;
    for (const std::vector<std::string>& r : TableRows(byDate.Html)) {
      if (r.size() != 13 || r[0].empty() || r[0].find_first_not_of("0123456789") != std::string::npos) continue;
      ++rows;
      EXPECT_TRUE(CardNumber(r[3])) << r[3];
      const double l = Amount(r[7]), s = Amount(r[9]), b = Amount(r[10]), d = Amount(r[11]);
      EXPECT_NEAR(b - s, d, 0.001) << r[0] << " " << r[3];
      if (c.NonCash) { EXPECT_NEAR(d, 0, 0.001) << r[0] << " " << r[3] << ": " << r[9] << " / " << r[10]; }
      auto& card = sold[{r[3], r[6]}];
      if (l < 0) {
        ++refunds;
        EXPECT_GE(card + l, 0) << "a refund of more than was sold: " << r[0] << " " << r[3];
      }
      card += l;
      litres += l, summa += s, base += b, discount += d;
    }
    EXPECT_GT(rows, 20);
    if (c.NonCash) { EXPECT_GT(refunds, 0); }
    // The totals row: the litres and the money of the rows.
    bool totals = false;
    for (const std::vector<std::string>& r : TableRows(byDate.Html))
      if (r.size() == 8 && r[1] == "Итого:"_utf8) {
        EXPECT_NEAR(Amount(r[2]), litres, 0.001);
        EXPECT_NEAR(Amount(r[4]), summa, 0.001);
        EXPECT_NEAR(Amount(r[5]), base, 0.001);
        EXPECT_NEAR(Amount(r[6]), discount, 0.001);
        totals = true;
      }
    EXPECT_TRUE(totals);
    EXPECT_NEAR(litres, Sql(std::string("SELECT SUM(LITER) FROM LOGTRAN WHERE ") + c.LogPayTypes), 0.001);

    // The sums per card and fuel: never below zero.
    const TRunAnswer byFuel = Run("35", TideRequest(2, c.NonCash));
    int cards = 0;
    for (const std::vector<std::string>& r : TableRows(byFuel.Html))
      if (r.size() == 13 && r[2] == "Итог"_utf8) {
        EXPECT_TRUE(CardNumber(r[3])) << r[3];
        EXPECT_GT(Amount(r[7]), 0) << r[3];
        ++cards;
      }
    EXPECT_GT(cards, 4);
  }
}

// The oil depot's two production runs: each has its requirement note (the
// fuel taken from the tanks) and its transfer note (the product put back),
// every line priced at the shift's price of its tank and worth its litres
// at that price.
TEST_F(DatedPeriod, ProductionRunsHaveTheirDocuments) {
  for (int run = 1; run <= 2; ++run)
    for (const int sub : {28, 29}) {
      SCOPED_TRACE("run " + std::to_string(run) + ", report 35/" + std::to_string(sub));
      const TRunAnswer a = Run("35", "[" + std::to_string(sub) + ", " + std::to_string(run) + "]");
      double litres = 0;
      int lines = 0;
      for (const std::vector<std::string>& r : TableRows(a.Html)) {
        // The requirement note names the tank a line's fuel came from.
        const std::size_t tank = sub == 28 ? 1 : 0;
        if (r.size() != 6 + tank || (r[0].rfind("АИ-"_utf8, 0) != 0 && r[0] != "ДТ"_utf8)) continue;
        if (tank) { EXPECT_EQ(r[1].rfind("Резервуар "_utf8, 0), 0u) << r[1]; }
        const double l = Amount(r[1 + tank]), price = Amount(r[4 + tank]), sum = Amount(r[5 + tank]);
        EXPECT_GT(price, 0) << r[0];
        EXPECT_NEAR(sum, std::round(l * price * 100) / 100, 0.001) << r[0];
        EXPECT_DOUBLE_EQ(price, Sql("SELECT MAX(GSMPRICE) FROM SMSILO WHERE GSMNAME = '" + r[0] + "'"));
        litres += l;
        ++lines;
      }
      EXPECT_EQ(lines, sub == 28 ? 2 : 1);
      EXPECT_NEAR(litres,
                  Sql("SELECT SUM(p.FACT1) FROM PRODUCTIONPRX pp JOIN PRX p ON p.OPNUM = pp.OPNUM WHERE pp.PRODUCTION_ID = " +
                      std::to_string(run) + " AND pp.STAGE " + (sub == 28 ? "<> 2" : "= 2")),
                  0.001);
    }
}

}  // namespace koru
