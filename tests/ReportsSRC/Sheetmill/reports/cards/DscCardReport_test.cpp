// The office's discount card report through the dispatcher (35/1) on an
// office database reached through the pool profile "OfficeDB": the kept
// HTML, the three groupings, card and station masks (lines, "*", "?", "%",
// "_", a quote), an unknown grouping and too few parameters.
#include <gtest/gtest.h>

#include "CardsTestEnv.h"
#include "Library/Basekit.h"
#include "Library/OfcDBUtils.h"
#include "Library/ibxBasekit.h"

using namespace cardtest;

// Each test runs on its own fixture: SetUp fills a new office database with seven sales rows,
// registers it in the environment's settings and builds the office connection. Ask then sends the
// request through the environment, and the tests read the answer's text and HTML. The rows are
// picked so that each mask and grouping gives a different list of cards.
class DscCardReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  void SetUp() override {
    const std::string office = test::ScratchDbPath("cards_office");
    fixture::TFixtureOptions o;
    o.Kind = fixture::TFixtureKind::Office;
    o.Overwrite = true;
    test::CreateFixtureDbAt(office, o);
    auto db = test::OpenEmbedded(office);
    const double day = EncodeDate(2024, 5, 6);
    struct TRow {
      const char* Card;
      const char* Station;
      const char* Gsm;
      double Hours;
      int VidOpl;
      const char* Litres;
      const char* Sum;
    };
    // Card 1234 has two fuels at Station 5 and one at Station 7, so its three rows become two by
    // card and station and one by card. "Station%" is a literal name that shows whether a percent
    // sign acts as a pattern. Hours become a fraction of a day: 12 / 24 = 0.5, which is noon.
    for (const TRow& r : std::vector<TRow>{{"1234", "Station 5", "AI-92", 10, 3, "10", "500"},
                                           {"1234", "Station 5", "AI-95", 12, 3, "20", "1100"},
                                           {"1234", "Station 7", "AI-92", 9, 3, "5", "250"},
                                           {"5601", "Station 7", "DT", 11, 0, "30", "1800"},
                                           {"1214", "Station 5", "DT", 8, 3, "1", "60"},
                                           {"12'4", "Station 5", "DT", 8, 3, "2", "120"},
                                           {"9999", "Station%", "DT", 8, 3, "4", "240"}})
      db->ExecuteImmediate(Format(
          "INSERT INTO DSCCARDS (CARDNUM, MOVRANAME, GSM, DAT, VIDOPL, SUMLITER, SUMRUBL) VALUES ('%s', '%s', '%s', '%s',"
          " %d, %s, %s)",
          {FastStringReplace(r.Card, "'", "''", rfReplaceAll), std::string(r.Station), std::string(r.Gsm),
           DateTimeToDBStr(false, day + r.Hours / 24), r.VidOpl, std::string(r.Litres), std::string(r.Sum)}));
    db->Close();
    const std::string cnf = env_ / "INI/cnf.set";
    // The old content is written back in front of the new section, so the environment's other
    // settings stay. This has to come before the connection is built below.
    test::WriteFile(cnf, test::ReadFile(cnf) + "[OFCDB]\r\nConnStr=localhost/{fbport}:" + office + "\r\n");
    BasekitUnitInit();
    IbxBasekitUnitInit();
    BuildOfficeDBConnection(true);
  }
  TCardsEnv::TAnswer Ask(int grouping, const std::string& cards, const std::string& stations) {
    return env_.Ask(35, {Variant(1), Variant(grouping), Variant(cards), Variant(stations)});
  }
  TCardsEnv env_;
};

namespace {

// The card numbers of the rows, in order.
std::string Cards(const std::string& html) {
  // Finds card cells by their exact markup, so a change of font or alignment in the report empties
  // the list. The text is returned still escaped, as "12&#39;4".
  std::string out;
  const std::string mark = "<td class=mso-str><div align=left><font size=2 color=\"#000000\">";
  for (std::size_t p = html.find(mark); p != std::string::npos; p = html.find(mark, p + 1)) {
    const std::size_t b = p + mark.size();
    out += (out.empty() ? "" : " ") + html.substr(b, html.find('<', b) - b);
  }
  return out;
}

}  // namespace

TEST_F(DscCardReport, GroupingsAndMasks) {
  // The two moments bracket the request, so the print time inside the HTML can be masked before
  // the comparison.
  const double before = Now();
  auto a = Ask(0, "*", "");
  const double after = Now();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_EQ(a.Text, "Данные по дисконтным картам находятся в новой форме отчета"_cp);
  const std::string file = test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/cards/fixtures/dsc_cards.html";
  const std::string html = Cp1251ToUtf8(MaskPrintMoment(a.Html, before, after));
  // A first run without the kept file writes it and then compares it with itself, so only the
  // explicit failure marks that run.
  if (!std::filesystem::exists(file)) {
    test::WriteFile(file, html);
    ADD_FAILURE() << "no kept output: written for review";
  }
  EXPECT_EQ(html, test::ReadFile(file));

  struct TCase {
    int Grouping;
    std::string CardMask, StationMask, Cards;
  };
  // The lists check order as well as content: the quote sorts before digits, so 12'4 precedes
  // 1214. Mask lines add up: "1234" gives three rows and "56*" adds 5601.
  const std::vector<TCase> cases = {
      {0, "1234\r\n56*", "", "1234 1234 1234 5601"},
      // The quote is part of the card number, escaped in the HTML.
      {0, "12?4", "", "12&#39;4 1214 1234 1234 1234"},
      {0, "12'4", "*", "12&#39;4"},
      {0, "", "Station 7", "1234 5601"},
      // Stations take no patterns: "Station*" is compared as "Station%".
      {0, "", "Station*", "9999"},
      {1, "1234", "", "1234 1234"},
      {2, "", "", "12&#39;4 1214 1234 5601 9999"},
  };
  for (const TCase& c : cases) {
    auto r = Ask(c.Grouping, c.CardMask, c.StationMask);
    EXPECT_EQ(Cards(r.Html), c.Cards) << c.Grouping << " " << c.CardMask << " / " << c.StationMask << "\n"
                                      << Cp1251ToUtf8(r.Text);
  }
  // Grouped by card and station: the latest time of each, no fuel.
  auto byStation = Ask(1, "1234", "Station 5");
  EXPECT_TRUE(Has(byStation.Html, "06.05.2024 12:00:00")) << Cp1251ToUtf8(byStation.Html);
  // AI-95 belongs to the 12:00 sale that supplies the latest time, yet its name must not appear.
  EXPECT_FALSE(Has(byStation.Html, "AI-95"));
}

TEST_F(DscCardReport, BadRequestsGiveClearErrors) {
  auto three = Ask(3, "", "");
  EXPECT_TRUE(Has(three.Text, "Неизвестная группировка отчета по дисконтным картам: 3"_utf8)) << Cp1251ToUtf8(three.Text);
  // The station mask, the fourth parameter, is left out here.
  auto shortRequest = env_.Ask(35, {Variant(1), Variant(0), Variant(std::string())});
  EXPECT_TRUE(Has(shortRequest.Text, "Ошибка"_utf8)) << Cp1251ToUtf8(shortRequest.Text);
  EXPECT_TRUE(shortRequest.Html.find("<table") == std::string::npos);
}

TEST_F(DscCardReport, AskedThroughSheetmillRun) {
  ExpectRunCases(env_ / "", {
      {"35", "[1, 0, \"*\", \"\"]", "Данные по дисконтным картам находятся в новой форме отчета"_utf8, "5601"},
  });
}
