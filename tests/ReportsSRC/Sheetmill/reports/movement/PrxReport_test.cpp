// The tank operation journals (receipts 0, pump-outs 31, transfers 35/19):
// the statement built from the probed columns, the three generations of the
// operation tables, the columns spanned by an operation, the waybill mass,
// the current shift, correction rows, no rows, the text form's column limit
// and its cut names, and the bad inputs.
#include "MovementTestEnv.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"

using namespace movementtest;

namespace {

// Selects which columns Tables declares and Rows fills, so both must be given the same value.
// Legacy has PRX alone, Middle adds the supplier and tank levels to PRX and brings in PRXSILO, and
// Full adds the keeper, sender, tanker and operation-type columns. Each step keeps the columns of
// the one before it.
enum class TGeneration { Legacy, Middle, Full };

// PRX and PRXSILO as three generations of station databases have them.
std::vector<std::string> Tables(TGeneration g) {
  std::vector<std::string> s;
  // The column list is left without its closing bracket, so that the later generations can append
  // to it; the bracket is added when the statement is pushed. DATE, OPERATOR and AUTO are quoted
  // because they are reserved or special words to the engine.
  std::string prx =
      "CREATE TABLE PRX (OPNUM INTEGER NOT NULL, \"DATE\" TIMESTAMP, SMNUM INTEGER, SILONUM INTEGER, CARVOLTTN DOUBLE"
      " PRECISION, SILONAME VARCHAR(20), \"OPERATOR\" VARCHAR(60), GSMNAME VARCHAR(40), BEGTIME TIMESTAMP, ENDTIME"
      " TIMESTAMP, FACT1 DOUBLE PRECISION, DOPUSK DOUBLE PRECISION, DELTA DOUBLE PRECISION, UDVES DOUBLE PRECISION,"
      " TEMPER DOUBLE PRECISION, PRIM VARCHAR(255), FACTPLOTN DOUBLE PRECISION, COR SMALLINT, PRIHOD SMALLINT,"
      " CARVOLFACT DOUBLE PRECISION, CARUDVESFACT DOUBLE PRECISION, CARTEMPERFACT DOUBLE PRECISION, \"AUTO\" SMALLINT,"
      " CARNAME VARCHAR(40), TTNDATA TIMESTAMP, TTNNUM VARCHAR(30)";
  std::string silo =
      "CREATE TABLE PRXSILO (OPNUM INTEGER NOT NULL, SILONUM INTEGER, SILONAME VARCHAR(20), BEGTIME TIMESTAMP,"
      " ENDTIME TIMESTAMP, SILOLEVELBEFORE DOUBLE PRECISION, SILOLEVELAFTER DOUBLE PRECISION, FACTL DOUBLE PRECISION,"
      " FACTPLOTN DOUBLE PRECISION";
  if (g != TGeneration::Legacy) prx += ", CONTR_ID INTEGER, SILOLEVELBEFORE DOUBLE PRECISION, SILOLEVELAFTER DOUBLE PRECISION";
  if (g == TGeneration::Full) {
    prx += ", NAMESLIV VARCHAR(60), KEEPER_ID INTEGER, MASSAFROMTTN DOUBLE PRECISION, CARMASSAFACT DOUBLE PRECISION,"
           " CARHEIGHTFACT DOUBLE PRECISION, CARTYPE VARCHAR(20), CARSECTION VARCHAR(20), SENDER_ID INTEGER";
    silo += ", TYPEOPER SMALLINT, DENSITYBEFORE DOUBLE PRECISION, DENSITYAFTER DOUBLE PRECISION, TEMPERBEFORE DOUBLE"
            " PRECISION, TEMPERAFTER DOUBLE PRECISION, PRESSUREBEFORE DOUBLE PRECISION, PRESSUREAFTER DOUBLE PRECISION";
  }
  s.push_back(prx + ")");
  // Legacy gets no PRXSILO at all, so its reports have only the tank written in the PRX row
  // itself.
  if (g != TGeneration::Legacy) s.push_back(silo + ")");
  return s;
}

// Writes four decimals, enough for the densities: 0.751 becomes 0.7510 and 4000 becomes 4000.0000.
// The result is passed to Format as text and stands unquoted in the SQL.
std::string SqlNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// The operations: receipt 120 drained into three tanks, receipt 121 of the
// open shift into one tank (no tanker density, a shortage), receipt 122 a
// correction, pump-out 130, transfer 140 from one tank into two.
std::vector<std::string> Rows(TGeneration g) {
  // Times are in days: 0.1 is 2 h 24 min into shift 12. Each operation then adds its number over
  // 1000, so receipt 120 begins 0.22 day after the shift's start, and later numbers begin later.
  const double t = fixture::ShiftBegin(12) + 0.1;
  const bool contr = g != TGeneration::Legacy, full = g == TGeneration::Full;
  // Builds one PRX insert. The quantities come as text and go into the SQL unquoted, which lets a
  // caller pass NULL as well as a number. Columns and values are two parallel lists, so a column
  // added under a flag needs its value at the same place under the same flag.
  auto prx = [&](int op, int sm, const std::string& gsm, int prihod, int autoKind, int cor, const char* carVol,
                 const char* udves, const char* delta, const char* cuf, const char* mass, const char* fact1) {
    std::string cols = "OPNUM, \"DATE\", SMNUM, SILONUM, CARVOLTTN, SILONAME, \"OPERATOR\", GSMNAME, BEGTIME, ENDTIME,"
                       " FACT1, DOPUSK, DELTA, UDVES, TEMPER, PRIM, FACTPLOTN, COR, PRIHOD, CARVOLFACT, CARUDVESFACT,"
                       " CARTEMPERFACT, \"AUTO\", CARNAME, TTNDATA, TTNNUM";
    // Every operation carries tank 1, 'Р1', in PRX itself; that is the tank Legacy shows. The
    // operator's name holds angle brackets on purpose, for the check that the page escapes them.
    // The operation ends 0.02 day, about 29 minutes, after it begins.
    std::string vals = Format("%d, %s, %d, 1, %s, 'Р1', 'Иванова <И.И.>', '%s', %s, %s, %s, 50, %s, %s, 15.5,"_utf8
                              " 'Петров П.П.', 0.7512, %d, %d, 9990, %s, 14.2, %d, 'А123ВС', %s, 'ТТН-%d'"_utf8,
                              {op, At(t + op / 1000.0), sm, std::string(carVol), std::string(gsm), At(t + op / 1000.0),
                               At(t + op / 1000.0 + 0.02), std::string(fact1), std::string(delta), std::string(udves),
                               cor, prihod, std::string(cuf), autoKind, At(t - 1), op});
    if (contr) {
      cols += ", CONTR_ID, SILOLEVELBEFORE, SILOLEVELAFTER";
      vals += ", 1, 1000, 2000";
    }
    if (full) {
      cols += ", NAMESLIV, KEEPER_ID, MASSAFROMTTN, CARMASSAFACT, CARHEIGHTFACT, CARTYPE, CARSECTION, SENDER_ID";
      // Keeper 2 and sender 3, like supplier 1 above, are the CONTR_ID values of the CONTRAGENT
      // rows inserted below, so each of the three joins finds a different name.
      vals += Format(", 'Слив 2', 2, %s, 7480.5, 2.75, 'Цистерна', '2', 3"_utf8, {std::string(mass)});
    }
    return "INSERT INTO PRX (" + cols + ") VALUES (" + vals + ")";
  };
  // Builds one PRXSILO insert whose times and levels depend on the tank number, so that tanks can
  // be told apart. Tank 3 of an operation begins 3 minutes and ends 6 minutes after the
  // operation's start, and its level goes from 300 to 650.
  auto silo = [&](int op, int n, const std::string& name, double factL, double plotn, int typeOper) {
    std::string cols = "OPNUM, SILONUM, SILONAME, BEGTIME, ENDTIME, SILOLEVELBEFORE, SILOLEVELAFTER, FACTL, FACTPLOTN";
    std::string vals = Format("%d, %d, '%s', %s, %s, %d, %d, %s, %s",
                              {op, n, std::string(name), At(t + op / 1000.0 + n / 1440.0), At(t + op / 1000.0 + n / 720.0),
                               100 * n, 100 * n + 350, SqlNumber(factL), SqlNumber(plotn)});
    if (full) {
      cols += ", TYPEOPER, DENSITYBEFORE, DENSITYAFTER, TEMPERBEFORE, TEMPERAFTER, PRESSUREBEFORE, PRESSUREAFTER";
      // The operation type is 1 for the tank pumped out and 0 for a tank taking fuel in. Only Full
      // stores it; for Middle the argument is dropped.
      vals += Format(", %d, 0.7501, 0.7522, 12, 13, 1.0125, 1.0250", {typeOper});
    }
    return "INSERT INTO PRXSILO (" + cols + ") VALUES (" + vals + ")";
  };
  // Load replaces PRX and PRXSILO but not CONTRAGENT, so its rows are cleared here; otherwise a
  // second Load in one test would insert suppliers 1 to 3 again.
  std::vector<std::string> s = {
      "DELETE FROM CONTRAGENT",
      prx(120, 12, "АИ-92"_utf8, 1, 0, 0, "10000", "0.75", "25", "0.751", "NULL", "10025"),
      prx(121, 0, "ДТ"_utf8, 1, 0, 0, "5000", "0.84", "-10", "0", "0", "4990"),
      prx(122, 12, "ДТ"_utf8, 1, 0, 1, "100", "0.84", "0", "0.84", "84", "100"),
      prx(130, 12, "АИ-92"_utf8, 0, 0, 0, "3000", "0.75", "0", "0.75", "2250", "3000"),
      prx(140, 12, "АИ-95"_utf8, 0, 4, 0, "2000", "0.76", "0", "0.76", "1520", "2000"),
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN) VALUES (1, 'ООО \"Нефть\" & Ко', 'Общество \"Нефть\"',"_utf8
      " '7701234567')"_utf8,
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN) VALUES (2, 'Хранитель', 'ЗАО Хранитель', '7709999999')"_utf8,
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN) VALUES (3, 'Отправитель', 'АО Отправитель', '7705555555')"_utf8,
  };
  if (contr) {
    // The tank quantities add up to the operation's own: 4000 + 3000 + 3025 = 10025 for receipt
    // 120, and tank 5 gives the 2000 that tanks 6 and 7 take as 1200 + 800.
    for (const auto& r : {silo(120, 1, "Р1"_utf8, 4000, 0.7510, 0), silo(120, 2, "Р2"_utf8, 3000, 0.7520, 0),
                          silo(120, 3, "Р3"_utf8, 3025, 0.7530, 0), silo(121, 4, "Р4"_utf8, 4990, 0.8400, 0),
                          silo(122, 4, "Р4"_utf8, 100, 0.8400, 0), silo(130, 1, "Р1"_utf8, 3000, 0.7500, 1),
                          silo(140, 5, "Р5"_utf8, 2000, 0.7600, 1), silo(140, 6, "Р6"_utf8, 1200, 0.7610, 0),
                          silo(140, 7, "Р7"_utf8, 800, 0.7620, 0)})
      s.push_back(r);
  }
  return s;
}

// GoogleTest builds a new fixture object for each test, so env_ and the host values its
// constructor sets start afresh. A test may therefore drop tables, delete forms or change those
// settings without restoring them.
class PrxReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterReportFamilies(); }
  // Puts the database into one generation and may be called repeatedly in a test. The old tables
  // have to go first because their columns differ between generations.
  void Load(TGeneration g) {
    for (const char* table : {"PRX", "PRXSILO"}) {
      try {
        // Each table is dropped in its own Exec call: an exception leaves Exec at once, so with
        // both statements in one call a missing PRX would keep PRXSILO from being dropped.
        env_.Exec({std::string("DROP TABLE ") + table});
      } catch (const std::exception&) {
        // Not there in the generation before.
      }
    }
    env_.Exec(Tables(g));
    env_.Exec(Rows(g));
  }
  // The default range 100 to 200 takes in all the operations of Rows, so what a report leaves out
  // is left out by its other conditions, not by the number.
  TAnswer Receipts(int beg = 100, int end = 200) { return env_.Ask(0, {Variant(beg), Variant(end)}); }
  TAnswer PumpOuts() { return env_.Ask(31, {Variant(100), Variant(200)}); }
  // Report 35 takes a sub-number as its first element, and 19 selects the transfers; the operation
  // range follows it.
  TAnswer Transfers() { return env_.Ask(35, {Variant(19), Variant(100), Variant(200)}); }
  TMovementEnv env_;
};

}  // namespace

TEST(PrxStatement, TheStatementFollowsTheProbedColumns) {
  TPrxSchema example;
  example.HasContrId = example.HasKeeperId = example.HasTypeOper = true;
  // The arguments after the schema are the operation range, receipt or pump-out, transfer or not,
  // the current shift and the alternative data mode. No database is needed, as the schema flags
  // are set by hand.
  const std::string exampleSql = movement::PrxStatement(example, 120, 135, true, false, 17, false);
  // The whole text is compared, down to double spaces and line ends. The closing 4 sorts by the
  // fourth selected column, the tank number. The tank table is outer-joined, so an operation
  // without tank rows still appears, and COALESCE then takes its times, quantity and density from
  // PRX.
  EXPECT_EQ(exampleSql,
            "SELECT p.OPNUM, p.\"DATE\", p.SMNUM, ps.SILONUM AS SILONUM, p.CARVOLTTN, ps.SILONAME AS SILONAME, "
            "p.OPERATOR, p.GSMNAME, COALESCE(ps.BEGTIME, p.BEGTIME) AS BEGTIME, COALESCE(ps.ENDTIME, p.ENDTIME) AS "
            "ENDTIME, ps.SILOLEVELBEFORE AS SILOLEVELBEFORE, ps.SILOLEVELAFTER AS SILOLEVELAFTER, COALESCE(ps.FACTL, "
            "p.FACT1) AS FACT1, p.DOPUSK, p.DELTA, p.UDVES, p.TEMPER, p.PRIM, COALESCE(ps.FACTPLOTN, p.FACTPLOTN) AS "
            "FACTPLOTN, p.COR, p.PRIHOD, p.CARVOLFACT, p.CARUDVESFACT, p.CARTEMPERFACT, p.\"AUTO\", p.CARNAME, "
            "p.TTNDATA, p.CONTR_ID, p.TTNNUM, c.NAME AS CONTRNAME, c.FULLNAME AS CONTRFULLNAME, c.INN  , p.KEEPER_ID, "
            "kp.NAME AS KPNAME, kp.FULLNAME AS KPFULLNAME, kp.INN AS KPINN  , ps.TYPEOPER \r\n"
            "FROM Prx p\r\n"
            "LEFT JOIN PRXSILO ps ON p.OPNUM=ps.OPNUM\r\n"
            "LEFT JOIN CONTRAGENT c ON p.CONTR_ID=c.CONTR_ID\r\n"
            "LEFT JOIN CONTRAGENT kp ON p.KEEPER_ID=kp.CONTR_ID\r\n"
            "WHERE p.OpNum >= 120 and p.OpNum <= 135\r\n"
            " and p.Prihod = 1\r\n"
            " and p.\"AUTO\" <> 4\r\n"
            " and COALESCE(p.COR, 0) = 0\r\n"
            "ORDER BY p.GsmName, p.OPNUM\r\n"
            ", 4");

  // With no flag set the statement must not name any column or table that an old database lacks,
  // which is why it selects p.* and joins nothing. The other schemas each turn on a few flags, to
  // show that the parts are added independently.
  TPrxSchema legacy, siloInPrx, carTypeOnly, senderNoCar;
  siloInPrx.HasSiloLevelInPrx = true;
  carTypeOnly.HasContrId = true;
  senderNoCar.HasContrId = senderNoCar.HasSenderId = true;
  struct {
    const char* what;
    std::string sql, part;
    // False turns the row into a check that the part is absent from the statement.
    bool present;
  } cases[] = {
      {"legacy table: all its columns", movement::PrxStatement(legacy, 1, 2, false, false, 17, false),
       "SELECT p.* FROM Prx p\r\nWHERE p.OpNum >= 1 and p.OpNum <= 2\r\n and p.Prihod = 0", true},
      {"legacy ordering ends with the operation", movement::PrxStatement(legacy, 1, 2, false, false, 17, false),
       "ORDER BY p.GsmName, p.OPNUM", true},
      {"legacy with tank levels orders by tank", movement::PrxStatement(siloInPrx, 1, 2, true, false, 17, false),
       "ORDER BY p.GsmName, p.OPNUM\r\n, p.SILONUM", true},
      {"either bound -1: the current shift", movement::PrxStatement(example, -1, 5, true, false, 17, false),
       "WHERE (p.SmNum = 17 or p.SmNum = 0) \r\n", true},
      {"upper bound -1 too", movement::PrxStatement(example, 5, -1, true, false, 17, false), "p.SmNum = 17", true},
      {"a transfer has no receipt condition", movement::PrxStatement(example, 1, 2, true, true, 17, false),
       " and p.\"AUTO\" = 4\r\n and COALESCE", true},
      {"transfer tanks ordered by direction", movement::PrxStatement(example, 1, 2, true, true, 17, false),
       ", ps.TYPEOPER DESC\r\n, 4", true},
      {"alternative mode lists corrections", movement::PrxStatement(example, 1, 2, true, false, 17, true), "COALESCE(p.COR", false},
      {"CARTYPE without CARSECTION adds no tanker part", movement::PrxStatement(carTypeOnly, 1, 2, true, false, 17, false),
       "CARMASSAFACT", false},
      {"the sender part without the tanker part", movement::PrxStatement(senderNoCar, 1, 2, true, false, 17, false),
       "c.INN  , p.SENDER_ID, ks.NAME AS SNAME, ks.FULLNAME AS SFULLNAME, ks.INN AS SINN  \r\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sql.find(c.part) != std::string::npos, c.present) << c.what << "\n" << c.sql;
}

TEST_F(PrxReport, EveryGenerationGivesAllThreeReports) {
  // All generations pass through the same database in turn, so this also exercises Load's
  // replacing of one set of tables by the next.
  for (TGeneration g : {TGeneration::Legacy, TGeneration::Middle, TGeneration::Full}) {
    Load(g);
    const int gen = static_cast<int>(g);
    for (const TAnswer& a : {Receipts(), PumpOuts(), Transfers()}) {
      EXPECT_TRUE(a.Made) << gen << ": " << Cp1251ToUtf8(a.Text);
      EXPECT_TRUE(Has(a.Html, "Наименование ГСМ"_utf8)) << gen;
      // An escaped "<#" would show on the page as literal text, so none may be left in any of the
      // nine pages.
      EXPECT_EQ(a.Html.find("&lt;#"), std::string::npos) << gen;
    }
    // Without the tank table the legacy rows come from PRX alone.
    EXPECT_TRUE(Has(Receipts().Text, "Р1"_utf8)) << gen;
  }
}

TEST_F(PrxReport, FullGenerationKeptOutputs) {
  Load(TGeneration::Full);
  // These outputs are compared without masking, so they must not contain the time of printing. A
  // change to the rows or tables above can alter several of the six kept files at once.
  const TAnswer r = Receipts(), p = PumpOuts(), t = Transfers();
  ExpectGolden(r.Text, "receipts.txt");
  ExpectGolden(r.Html, "receipts.html");
  ExpectGolden(p.Text, "pumpouts.txt");
  ExpectGolden(p.Html, "pumpouts.html");
  ExpectGolden(t.Text, "transfers.txt");
  ExpectGolden(t.Html, "transfers.html");
}

TEST_F(PrxReport, OperationValuesSpanTheirTanks) {
  Load(TGeneration::Full);
  const TAnswer r = Receipts();
  // Receipt 120 over three tanks: one cell spanning three columns, then the
  // one-column operation 121 (the fuels ordered by name: АИ-92 before ДТ).
  EXPECT_TRUE(Has(r.Html, "colspan=3 align=center>120</td><td align=center>121</td>")) << Cp1251ToUtf8(r.Html);
  // Tanks of one operation stand in the order of their numbers, which the statement's last sort
  // key gives.
  EXPECT_TRUE(Has(r.Html, ">Р1</td><td align=center width=111>Р2</td><td align=center width=111>Р3</td>"_utf8));
  // The waybill mass: 10000 × 0.75 when MASSAFROMTTN is NULL, 5000 × 0.84 when 0.
  EXPECT_TRUE(r.Html.find(Format("colspan=3 align=center class=mso-prc>%s<", {FormatFloat("#,##0.00", 7500)})) !=
              std::string::npos)
      << Cp1251ToUtf8(r.Html);
  EXPECT_TRUE(r.Html.find(FormatFloat("#,##0.00", 4200)) != std::string::npos);
  // The open shift's operation and the escaped supplier.
  EXPECT_TRUE(Has(r.Html, ">текущая<"_utf8));
  // Receipt 121 is stored with shift number 0, and such a row is shown as the current shift
  // instead of by a number.
  EXPECT_TRUE(Has(r.Text, "текущая"_utf8));
  EXPECT_TRUE(Has(r.Html, "ООО &quot;Нефть&quot; &amp; Ко"_utf8));
  // The operator's name must not reach the page with its raw brackets, where a browser would read
  // them as a tag.
  EXPECT_FALSE(Has(r.Html, "<И.И.>"_utf8));
  // The correction row only in the alternative data mode.
  EXPECT_EQ(r.Html.find(">122<"), std::string::npos);
  // Host value 56 at 0 switches the alternative mode on, which drops the COR condition, so receipt
  // 122 appears. The setting stays for the rest of this test; transfer 140 has COR 0 and is listed
  // in either mode.
  HostValues()[{56, 0}] = Variant(0);
  EXPECT_NE(Receipts().Html.find(">122<"), std::string::npos);
  // A transfer: the pump-out tank first, then the two intake tanks.
  const TAnswer t = Transfers();
  // The sort by TYPEOPER descending puts tank 5, type 1, before tanks 6 and 7, type 0, although
  // the reader might expect the tank number alone to decide.
  const std::size_t out = t.Html.find("откачка"_cp), in = t.Html.find("приём"_cp);
  ASSERT_NE(out, std::string::npos);
  EXPECT_LT(out, in);
  EXPECT_TRUE(Has(t.Html, "colspan=3 align=center>140<"));
}

TEST_F(PrxReport, NoRowsGiveTheFormsWithoutColumns) {
  Load(TGeneration::Full);
  // A range with its start above its end matches no operation. Neither bound is -1, so the request
  // does not turn into one for the current shift.
  const TAnswer a = Receipts(300, 200);
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Text, "ПРИВОЗ ТОПЛИВА"_utf8));
  EXPECT_EQ(a.Text.find("Р1"_utf8), std::string::npos);
  EXPECT_TRUE(Has(a.Html, "Наименование ГСМ"_utf8));
  EXPECT_EQ(a.Html.find("120"), std::string::npos);
}

TEST_F(PrxReport, TheTextFormLimitsAndCutNames) {
  Load(TGeneration::Full);
  // Eleven tanks of one receipt: the 14-character names of column 10 and 11
  // come out as those of column 1, and are skipped, not written over it.
  std::vector<std::string> more;
  // Eight tanks, 8 to 15, join the three from Rows and make eleven. Column 10 is then R14 and
  // column 11 is R15.
  for (int n = 8; n <= 15; ++n)
    more.push_back(Format("INSERT INTO PRXSILO (OPNUM, SILONUM, SILONAME, FACTL, FACTPLOTN, TYPEOPER, PRESSUREBEFORE)"
                          " VALUES (120, %d, 'R%d', 1, 0.75, 0, 9.5)",
                          {n, n}));
  env_.Exec(more);
  TAnswer a = Receipts();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // PressureBefore10 loses its last digit when cut and becomes PressureBefore1, which the first
  // column already uses.
  EXPECT_TRUE(Logged(2, "PressureBefore10")) << "the cut name was not reported";
  EXPECT_TRUE(Has(a.Text, "R15"));
  // Above 255 columns the text form refuses with a clear notice; the HTML is made.
  std::vector<std::string> many;
  // Now receipt 120 has 3 + 8 + 250 = 261 tanks, the span expected below, and receipt 121 adds one
  // more column. Numbers from 100 up do not collide with the tanks already there.
  for (int n = 0; n < 250; ++n)
    many.push_back(Format("INSERT INTO PRXSILO (OPNUM, SILONUM, SILONAME, FACTL, FACTPLOTN) VALUES (120, %d, 'X', 1, 0.75)",
                          {100 + n}));
  env_.Exec(many);
  a = Receipts();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  // The refusal concerns the text alone: the request still counts as made, and the notice takes
  // the place of the text form.
  EXPECT_TRUE(Has(a.Text, "не более 255 колонок"_utf8)) << Cp1251ToUtf8(a.Text);
  EXPECT_TRUE(Has(a.Html, "colspan=261"));
}

TEST_F(PrxReport, BadInputsFailClearly) {
  Load(TGeneration::Full);
  struct {
    const char* what;
    std::vector<std::string> setUp;
    std::vector<Variant> params;
    std::string part;
  } cases[] = {
      {"a short request", {}, {Variant(100)}, ""},
      {"no tank table", {"DROP TABLE PRXSILO"}, {Variant(100), Variant(200)}, "PRXSILO"},
      {"no operation table", {"DROP TABLE PRX"}, {Variant(100), Variant(200)}, "PRX"},
  };
  for (const auto& c : cases) {
    // The drops add up from case to case, so the order matters: the short request runs while both
    // tables exist, and PRXSILO is still missing when PRX is dropped.
    if (!c.setUp.empty()) env_.Exec(c.setUp);
    const TAnswer a = env_.Ask(0, c.params);
    // This heading is on the page even when there are no rows, so its absence shows that no report
    // page was produced.
    EXPECT_EQ(a.Html.find("Наименование ГСМ"_cp), std::string::npos) << c.what;
    EXPECT_NE(a.Text.find(c.part), std::string::npos) << c.what << ": " << Cp1251ToUtf8(a.Text);
  }
}

TEST_F(PrxReport, TheEnginesLimitsEndTheReport) {
  Load(TGeneration::Full);
  struct {
    const char* setting;
    std::string message;
  } cases[] = {{"MaxSize=0", "Превышен максимальный размер отчета 0 МБ"_utf8},
               {"MaxRows=0", "Превышено максимальное число строк в отчете: 0"_utf8}};
  // Zero is a real limit here, not a sign for "unlimited", so the smallest report already exceeds
  // it. The second case works only if the settings are read again for each request.
  for (const auto& c : cases) {
    test::WriteFile(env_ / "INI/Reports.set", std::string("[Reports]\r\n") + c.setting + "\r\n");
    const TAnswer a = Receipts();
    EXPECT_TRUE(Has(a.Text, c.message)) << c.setting << ": " << Cp1251ToUtf8(a.Text);
    EXPECT_EQ(a.Html.find("Наименование ГСМ"_cp), std::string::npos) << c.setting;
  }
}

TEST_F(PrxReport, MissingTemplateOrFormAndNullRows) {
  Load(TGeneration::Full);
  // PRIHOD and AUTO have to be filled: a comparison with NULL is not true in SQL, so without them
  // the WHERE clause would drop the row. COR may stay NULL because the statement reads it through
  // COALESCE as 0.
  env_.Exec({"INSERT INTO PRX (OPNUM, PRIHOD, \"AUTO\") VALUES (150, 1, 0)"});
  TAnswer a = Receipts();
  ASSERT_TRUE(a.Made) << Cp1251ToUtf8(a.Text);
  EXPECT_NE(a.Html.find(">150<"), std::string::npos);
  // The template is deleted only after the NULL row has been checked, since that check needs the
  // page.
  std::remove((env_ / "FORMS/WEBREP/Отчет по приходу топлива.html"_utf8).c_str());
  a = Receipts();
  EXPECT_TRUE(Has(a.Text, "Файл шаблона не найден"_utf8)) << Cp1251ToUtf8(a.Text);
  // Pump-outs are asked for here, and the answer must name the form file that is gone.
  std::remove((env_ / "FORMS/REPORT/RsxEx.frm").c_str());
  a = PumpOuts();
  EXPECT_TRUE(Has(a.Text, "RsxEx")) << Cp1251ToUtf8(a.Text);
}
