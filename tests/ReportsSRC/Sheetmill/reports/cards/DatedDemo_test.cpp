// The cards family's reports on the demo's dated data, asked through
// sheetmill-run as the demo's user asks them: every figure an accountant
// adds up adds up (a row and its total, a balance and the movements that
// made it, an opening and a closing stock), and the labels name what they
// stand over.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../DatedDemoKit.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

using namespace reporttest;
using DatedCards = DatedDemoTest;
constexpr int kShifts = kDatedShifts;
double Moment() { return DatedMoment(); }

std::string Stamp(double t) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", t); }

}  // namespace

// Every fuel of the bonus and discount report has one rule row (the demo's
// discount card): its total line repeats the row's litres and money to the
// kopeck, and the sold litres are the station's bonus rows' own, rounded
// half away from zero.
TEST_F(DatedCards, BonusReportFuelTotalsRepeatTheirRow) {
  const TRunAnswer a = Run("9", "[1, [], false, " + std::to_string(kShifts) + ", true, true]");
  const std::vector<std::string> lines = TextLines(a.Text);
  int fuels = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("|АИ-"_utf8, 0) != 0 && lines[i].rfind("|ДТ"_utf8, 0) != 0) continue;
    // A text wider than its cell goes on on the lines below its row (their
    // fuel cell blank); the total's caption in the fuel column does too.
    std::size_t next = i + 1;
    while (next < lines.size() && lines[next].rfind("|     |", 0) == 0) ++next;
    ASSERT_LT(next + 1, lines.size());
    ASSERT_EQ(lines[next].rfind("|Итого|"_utf8, 0), 0u) << lines[i];
    ASSERT_EQ(lines[next + 1].rfind("|:    |"_utf8, 0), 0u) << lines[next + 1];
    const std::vector<std::string> row = Split(lines[i], '|'), total = Split(lines[next], '|');
    ASSERT_EQ(row.size(), 12u) << lines[i];
    ASSERT_EQ(total.size(), 12u) << lines[i + 1];
    // Продажа, Бонусных, Итого (litres), Выручка, Бонусных (money).
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(Trimmed(row[6 + c]), Trimmed(total[6 + c])) << "column " << c << "\n" << lines[i] << "\n" << lines[i + 1];
    ++fuels;
  }
  EXPECT_GE(fuels, 8);
  // The litres sold on one fuel and pay type, from the station's rows.
  const double sold = Sql(
      "SELECT SUM(PRODANOL) - SUM(BONUSL) FROM BONUS WHERE VIDOPL = 0 AND GSM = 'АИ-92' AND SMENANUM BETWEEN 1 AND "_utf8 +
      std::to_string(kShifts) + " AND KA = 0");
  bool found = false;
  for (std::size_t i = 0; i < lines.size() && !found; ++i)
    if (lines[i].find("Вид оплаты: Наличные"_utf8) != std::string::npos)
      for (std::size_t j = i; j < lines.size() && !found; ++j)
        if (lines[j].rfind("|АИ-92"_utf8, 0) == 0) {
          EXPECT_DOUBLE_EQ(Amount(Split(lines[j], '|')[6]), std::floor(sold * 100 + 0.5 + 1e-9) / 100) << lines[j];
          found = true;
        }
  EXPECT_TRUE(found) << Cp1251ToUtf8(a.Text);
}

// The limit detail of each counterparty over the whole demo: every change
// is a top-up, every balance after a change is the balance before it less
// the sales listed since plus the top-up, and the limit balance report shows
// the last balance less the sales after it.
TEST_F(DatedCards, LimitBalancesFollowTheirTopUpsAndSales) {
  const std::string from = std::to_string(fixture::ShiftBegin(1) - 10), to = std::to_string(Moment() + 1);
  std::map<std::string, std::pair<double, double>> expected;  // limit name -> litres, money at the moment
  for (const std::string& org : {"ООО \\\"Ромашка\\\""_utf8, "АО «Транс-Ойл»"_utf8}) {
    const TRunAnswer a = Run("35", "[13, \"" + org + "\", " + from + ", " + to + "]");
    std::string limit;
    bool opened = false;
    double litres = 0, money = 0;
    int changes = 0, sales = 0;
    auto close = [&] {
      if (!limit.empty()) expected[limit] = {litres, money};
    };
    for (const std::vector<std::string>& r : TableRows(a.Html)) {
      if (r.size() == 1 && r[0].rfind("Лимит: "_utf8, 0) == 0) {
        close();
        const std::size_t head = std::string("Лимит: "_utf8).size();
        limit = r[0].substr(head, r[0].find(';') - head);
        opened = false;
        litres = money = 0;
        continue;
      }
      // Numbered rows with a date (the heading's column numbers have none).
      if (r.size() != 11 || r[0].find_first_not_of("0123456789") != std::string::npos || r[1].find('.') == std::string::npos)
        continue;
      if (!r[2].empty()) {  // a sale charged to the limit
        ASSERT_TRUE(opened) << "a sale before the limit's first top-up: " << r[1];
        litres -= Amount(r[2]);
        money -= Amount(r[3]);
        ++sales;
        continue;
      }
      const double addL = Amount(r[7]), addS = Amount(r[8]);
      EXPECT_GT(addL, 0) << limit << " " << r[1];
      EXPECT_GT(addS, 0) << limit << " " << r[1];
      litres += addL;
      money += addS;
      EXPECT_NEAR(Amount(r[9]), litres, 0.001) << limit << " " << r[1];
      EXPECT_NEAR(Amount(r[10]), money, 0.001) << limit << " " << r[1];
      litres = Amount(r[9]);
      money = Amount(r[10]);
      opened = true;
      ++changes;
    }
    close();
    EXPECT_EQ(changes, 7) << org;
    if (org.find("Ромашка"_utf8) != std::string::npos) { EXPECT_GT(sales, 0); }
  }
  ASSERT_EQ(expected.size(), 2u);
  const TRunAnswer balance = Run("35", "[12]");
  int shown = 0;
  for (const std::vector<std::string>& r : TableRows(balance.Html)) {
    if (r.size() != 8 || !expected.count(r[2])) continue;
    EXPECT_NEAR(Amount(r[6]), expected[r[2]].first, 0.001) << r[2];
    EXPECT_NEAR(Amount(r[7]), expected[r[2]].second, 0.001) << r[2];
    ++shown;
  }
  EXPECT_EQ(shown, 2);
}

// The keeper's movement over the whole demo and over each of its last
// shifts: in every fuel's column the closing stock is the opening stock plus
// the receipts less the issues, no stock is below zero, the receipts name a
// driver in the "Водитель" column, every issue its counterparty in the
// "Контрагент" column, and over the whole demo the closing
// stock is what the station database holds of the keeper's fuel.
TEST_F(DatedCards, KeeperStockAddsUp) {
  std::vector<std::pair<double, double>> periods = {{fixture::ShiftBegin(1) - 10, Moment() + 1}};
  for (int s = kShifts - 11; s <= kShifts; ++s) periods.push_back({fixture::ShiftBegin(s), fixture::ShiftBegin(s) + 0.5});
  for (const auto& [from, to] : periods) {
    SCOPED_TRACE(Stamp(from));
    const TRunAnswer a = Run("35", "[15, 6, " + std::to_string(from) + ", " + std::to_string(to) + "]");
    std::vector<double> opening, in, out, closing;
    std::vector<std::string> fuels;
    int receipts = 0, issues = 0;
    bool inReceipts = false, inIssues = false;
    for (const std::vector<std::string>& r : TableRows(a.Html)) {
      if (r.size() > 7 && r[0] == "Контрагент"_utf8) fuels.assign(r.begin() + 7, r.end());
      if (r.size() < 9) continue;
      std::vector<double> litres;
      for (std::size_t c = 7; c < r.size(); c += 2) litres.push_back(Amount(r[c]));
      if (r[0].rfind("Остатки на"_utf8, 0) == 0) {
        (opening.empty() ? opening : closing) = litres;
        inReceipts = true;
      } else if (r[0] == "Итого приход"_utf8) {
        in = litres;
        inReceipts = false;
        inIssues = true;
      } else if (r[0] == "Итого расход"_utf8) {
        out = litres;
        inIssues = false;
      } else if (inIssues) {
        ++issues;
        EXPECT_FALSE(r[0].empty()) << "an issue of " << r[1] << " names no counterparty";
      } else if (inReceipts) {
        ++receipts;
        EXPECT_TRUE(r[3] == "Иванов Иван Иванович"_utf8 || r[3] == "Захарченко Яков"_utf8 || r[3] == "Brown Bob") << r[3];
      }
    }
    ASSERT_FALSE(fuels.empty()) << Cp1251ToUtf8(a.Html);
    EXPECT_EQ(fuels.back(), "Все ГСМ"_utf8);
    ASSERT_EQ(opening.size(), fuels.size());
    ASSERT_EQ(in.size(), fuels.size());
    ASSERT_EQ(out.size(), fuels.size());
    ASSERT_EQ(closing.size(), fuels.size());
    for (std::size_t f = 0; f < fuels.size(); ++f) {
      EXPECT_NEAR(closing[f], opening[f] + in[f] - out[f], 0.001) << fuels[f];
      EXPECT_GE(opening[f], 0) << fuels[f];
      EXPECT_GE(closing[f], 0) << fuels[f];
    }
    if (from < fixture::ShiftBegin(1)) {
      EXPECT_GE(receipts, 7);
      EXPECT_GE(issues, 1);
      const double stock = Sql("SELECT SUM(CARVOLTTN) FROM PRX WHERE KEEPER_ID = 6 AND PRIHOD = 1") -
                           Sql("SELECT SUM(LITER) FROM LOGTRAN WHERE KEEPER_ID = 6");
      EXPECT_NEAR(closing.back(), stock, 0.001);
    }
  }
}

}  // namespace koru
