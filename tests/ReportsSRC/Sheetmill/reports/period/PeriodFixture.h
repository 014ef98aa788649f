// The period reports' fixture rows: shifts, cash-register operations,
// banknote operations, card operations and a production run on the shift
// station database, and price orders, cards and card transactions on a copy
// of the office database. Period: the fixture's 12th day to its 15th.
#pragma once

#include <string>
#include <vector>

#include "../shift/ShiftTestEnv.h"
#include "Library/Tools.h"

namespace periodtest {

using namespace koru;

// Offsets count days from the start of shift 12, the fraction being the time of day: Day(0.1) is 2
// h 24 min after that start and Day(2.5) falls in the third day. The rows below pair an offset
// with its shift number by hand, as 1.5 with 13 and 5.5 with 17, so move both together.
inline double Day(double offset) { return fixture::ShiftBegin(12) + offset; }
// The result carries its own apostrophes, ready to be joined into a statement; adding quotes
// around it would break the SQL.
inline std::string At(double offset) { return "'" + DateTimeToDBStr(false, Day(offset)) + "'"; }
// The period opens exactly at the start of shift 12, so the smallest row offset, 0.1, lies inside
// it.
inline double PeriodBeg() { return Day(0); }
// Three days after the beginning, which takes in shifts 12, 13 and 14. Rows at offset 9 are placed
// beyond it on purpose, to show that a report filters by date; a longer period would let them into
// the sums.
inline double PeriodEnd() { return Day(3); }

// Gives the statements in the order they must run, as UTF-8 text that AddStationRows converts. The
// amounts are tied to the figures the tests expect: for shift 12 the deposit of 500 less the
// collection of 300.25 leaves 199.75, the step from the revenue of 16550.50 to the 16750.25 of
// cash left. Changing an amount here means changing those figures and the golden files.
inline std::vector<std::string> StationRows() {
  // KKMOPER, SCANDOCUMENTS and SCANDOCTYPES are emptied before their inserts, so the fixture's own
  // rows neither add to the totals nor share an ID. The other tables keep what they hold, and new
  // rows there need numbers still free. The updates of SMLOG and SMSILO count on rows already
  // present: an UPDATE that matches nothing raises no error and would only show later as a wrong
  // sum. After the second delete only document type 1 exists, which leaves document 4, of type 7,
  // without a type.
  return {
      "UPDATE SMLOG SET SUMMATOVARY = 1000.50 WHERE SMNUM = 12",
      "UPDATE SMLOG SET SUMMATOVARY = 0 WHERE SMNUM = 13",
      "UPDATE SMLOG SET SUMMATOVARY = 10 WHERE SMNUM = 14",
      "DELETE FROM KKMOPER",
      "INSERT INTO KKMOPER (ID, SMNUM, DATA, KKM, OPTYPE, SUMMA, CLIENT, PRIM) VALUES (1, 12, " + At(0.1) +
          ", 1, 0, 500, 2, 'Размен <b>')"_utf8,
      "INSERT INTO KKMOPER (ID, SMNUM, DATA, KKM, OPTYPE, SUMMA, CLIENT, PRIM) VALUES (2, 12, " + At(0.2) +
          ", 1, 1, 300.25, 2, NULL)",
      "INSERT INTO KKMOPER (ID, SMNUM, DATA, KKM, OPTYPE, SUMMA, CLIENT, PRIM) VALUES (3, 12, " + At(0.3) +
          ", 1, 2, 999, 2, 'не кассовая')"_utf8,
      "INSERT INTO KKMOPER (ID, SMNUM, DATA, KKM, OPTYPE, SUMMA, CLIENT, PRIM) VALUES (4, 0, " + At(5.1) +
          ", 2, 0, 100, 3, 'текущая')"_utf8,
      // Terminal 1: a sale of two notes and change of three, then an error;
      // terminal 2 with a pay type outside the list; terminal 3.
      "INSERT INTO MONEYOPERATIONS (ID, CLIENT, PAGE_ID, OP_DATA, OP_TYPE, OP_RESULT, OP_DESC, NOMINAL, \"COUNT\","
      " PAYMENT, TRK, GSM) VALUES (1, 1, 'A', " + At(0.1) + ", 0, 0, NULL, 100, 2, 0, 3, 'АИ-92')"_utf8,
      "INSERT INTO MONEYOPERATIONS (ID, CLIENT, PAGE_ID, OP_DATA, OP_TYPE, OP_RESULT, OP_DESC, NOMINAL, \"COUNT\","
      " PAYMENT, TRK, GSM) VALUES (2, 1, 'A', " + At(0.11) + ", 1, 0, NULL, 100, 3, 0, 3, 'АИ-92')"_utf8,
      "INSERT INTO MONEYOPERATIONS (ID, CLIENT, PAGE_ID, OP_DATA, OP_TYPE, OP_RESULT, OP_DESC, NOMINAL, \"COUNT\","
      " PAYMENT, TRK, GSM) VALUES (3, 1, 'B', " + At(0.2) + ", 2, 5, 'Купюра застряла', 500, 1, 0, 4, 'ДТ')"_utf8,
      "INSERT INTO MONEYOPERATIONS (ID, CLIENT, PAGE_ID, OP_DATA, OP_TYPE, OP_RESULT, OP_DESC, NOMINAL, \"COUNT\","
      " PAYMENT, TRK, GSM) VALUES (4, 2, 'C', " + At(0.3) + ", 0, 0, NULL, 500, 1, 77, 1, 'ДТ')"_utf8,
      "INSERT INTO MONEYOPERATIONS (ID, CLIENT, PAGE_ID, OP_DATA, OP_TYPE, OP_RESULT, OP_DESC, NOMINAL, \"COUNT\","
      " PAYMENT, TRK, GSM) VALUES (5, 3, 'D', " + At(0.4) + ", 0, 0, NULL, 50, 1, 1, 2, 'АИ-95')"_utf8,
      "INSERT INTO MONEYOPERATIONS (ID, CLIENT, PAGE_ID, OP_DATA, OP_TYPE, OP_RESULT, OP_DESC, NOMINAL, \"COUNT\","
      " PAYMENT, TRK, GSM) VALUES (6, 3, 'E', " + At(9) + ", 0, 0, NULL, 50, 1, 1, 2, 'АИ-95')"_utf8,
      // Station card operations: two sales, a refund, a discount sale.
      "INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA) VALUES (1, " +
          At(0.1) + ", '7005000123456789012', 'АИ-92', 4, 10, 46, 45, 450)"_utf8,
      "INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA) VALUES (2, " +
          At(0.2) + ", '7005123456', 'ДТ', 4, 20, 55, 55, 1100)"_utf8,
      "INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA) VALUES (3, " +
          At(0.3) + ", '7005000123456789012', 'АИ-92', 5, 2, 46, 45, 90)"_utf8,
      "INSERT INTO TYCARDMOVRAOPERATIONS (ID, DAT, CARD, GSM, TYP, KOLVO, BASEPRICE, PRICE, SUMMA) VALUES (4, " +
          At(0.4) + ", '123456', 'АИ-92', 6, 5, 46, 44, 220)"_utf8,
      // Production run 5: two tanks into production (stage 1), one product
      // back (stage 2); the second tank's shift has no SMSILO row for it.
      "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, GSMNAME, SILONAME, FACT1, FACTPLOTN) VALUES (9001, 12, " + At(0.5) +
          ", 'АИ-92', 'Р1', 100, 0.7554)"_utf8,
      "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, GSMNAME, SILONAME, FACT1, FACTPLOTN) VALUES (9002, 14, " + At(2.5) +
          ", 'АИ-92', 'Р1', 100, 0.75)"_utf8,
      "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, GSMNAME, SILONAME, FACT1, FACTPLOTN) VALUES (9003, 13, " + At(1.5) +
          ", 'ДТ', 'Р9', 10, 0.84)"_utf8,
      "INSERT INTO PRX (OPNUM, SMNUM, BEGTIME, GSMNAME, SILONAME, FACT1, FACTPLOTN) VALUES (9004, 17, " + At(5.5) +
          ", 'АИ-92', 'Р1', 4, 0.75)"_utf8,
      "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (5, 9001, 1)",
      "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (5, 9002, 1)",
      "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (5, 9003, 2)",
      "INSERT INTO PRODUCTIONPRX (PRODUCTION_ID, OPNUM, STAGE) VALUES (6, 9004, 1)",
      "UPDATE SMSILO SET GSMPRICE = 52 WHERE SMNUM = 14 AND GSMNAME = 'АИ-92'"_utf8,
      "UPDATE SMSILO SET GSMPRICE = 50 WHERE SMNUM = 12 AND GSMNAME = 'АИ-92'"_utf8,
      // Scanned documents: one of three pages, one without sender, a
      // deleted one and one of a type that no longer exists.
      "DELETE FROM SCANDOCUMENTS",
      "DELETE FROM SCANDOCTYPES",
      "INSERT INTO SCANDOCTYPES (ID, NAME, FILEPREFIX) VALUES (1, 'ТТН', 'TTN')"_utf8,
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (9101, 'ООО \"Нефть & Газ\"')"_utf8,
      "INSERT INTO CONTRAGENT (CONTR_ID, NAME) VALUES (9102, 'Перевозчик')"_utf8,
      "INSERT INTO SCANDOCUMENTS (ID, DATA, DOCTYPE, DOCNUMBER, CNTSENDER_ID, CNTTARGET_ID, CNTPER_ID, \"OPERATOR\","
      " DRIVER, OTHER, ISDELETE, FILENAMES) VALUES (1, " + At(0.1) + ", 1, '007', 9101, NULL, 9102, 'Иванов',"_utf8
      " 'Петров', '<i>срочно</i>', 0, 'АЗС1\\TTN007_1.jpg' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'АЗС1\\TTN007_2.png'"_utf8
      " || ASCII_CHAR(13) || ASCII_CHAR(10) || 'АЗС1\\TTN007_3.jpg')"_utf8,
      "INSERT INTO SCANDOCUMENTS (ID, DATA, DOCTYPE, DOCNUMBER, CNTSENDER_ID, CNTTARGET_ID, CNTPER_ID, \"OPERATOR\","
      " ISDELETE, FILENAMES) VALUES (2, " + At(0.2) + ", 1, '008', NULL, 9101, NULL, 'Иванов', 0, NULL)"_utf8,
      "INSERT INTO SCANDOCUMENTS (ID, DATA, DOCTYPE, DOCNUMBER, ISDELETE) VALUES (3, " + At(0.3) + ", 1, 'удален', 1)"_utf8,
      "INSERT INTO SCANDOCUMENTS (ID, DATA, DOCTYPE, DOCNUMBER, ISDELETE) VALUES (4, " + At(0.4) + ", 7, 'без типа', 0)"_utf8,
  };
}

// Rows for the price history and the office's card fuellings. Refunds are stored with positive
// litres and ISBACK = 1, so the sign has to come from the report: the 5 litres of refund 3 are
// expected as -5. The TY_LOGTRAN_BK rows serve the non-cash cards, the single TY_LOGTRAN_DK row
// the discount cards.
inline std::vector<std::string> OfficeRows() {
  // A piece of SQL, not the line break itself: it joins two quoted literals with CR and LF between
  // them, so '901' and '902' become one value of two lines. Both neighbours must bring their own
  // apostrophes.
  const std::string lf = " || ASCII_CHAR(13) || ASCII_CHAR(10) || ";
  // Here osn is bare text that gets its quotes inside, so an apostrophe in it would end the
  // literal early. The arguments fuels, olds and news are finished SQL expressions, quoted by the
  // caller and joined with lf. The three lists belong together line by line.
  auto order = [&](int id, const std::string& osn, double at, const std::string& fuels, const std::string& olds,
                   const std::string& news) {
    // Every order takes effect one day after it is entered: order 4, entered at 0.4, applies from
    // 1.4. All share the operator and the stations 901 and 902, and the test of an empty period
    // looks for that operator's name to prove that no order was listed.
    return "INSERT INTO GSMCHANGEHISTORY (ID, OSNOVANIE, DATACHANGE, DATAAPPLY, \"OPERATOR\", FULLGSMLIST,"
           " FULLGSMOLDVALUES, FULLGSMVALUES, MOVRALIST) VALUES (" +
           std::to_string(id) + ", '" + osn + "', " + At(at) + ", " + At(at + 1) + ", 'Сидоров', "_utf8 + fuels + ", " +
           olds + ", " + news + ", '901'" + lf + "'902')";
  };
  // Order 1 pairs 45.50 with 45,50 (no change despite the different separators), 40.00 with 42.00
  // (2,00 or 5,0%) and 0 with 50, where no percentage can be formed. Order 2 has no old price,
  // order 3 has two old prices against one new, and order 4 has an old price that is not a number.
  // Card 1 changes its holder at 0.25, so its sale at 0.1 still shows the former one and its
  // refund at 0.3 the new one. Station 999 is left out of OFFICE to test a sale whose station is
  // not listed.
  return {
      order(1, "П-1"_utf8, 0.1, "'АИ-92'"_utf8 + lf + "'АИ-95'"_utf8 + lf + "'ДТ'"_utf8, "'45.50'" + lf + "'40.00'" + lf + "'0'",
            "'45,50'" + lf + "'42.00'" + lf + "'50'"),
      order(2, "П-2"_utf8, 0.2, "'АИ-92'"_utf8, "''", "'47'"),
      order(3, "П-3"_utf8, 0.3, "'АИ-92'"_utf8 + lf + "'ДТ'"_utf8, "'1'" + lf + "'2'", "'3'"),
      order(4, "П-4"_utf8, 0.4, "'АИ-92'"_utf8, "'4x'", "'5'"),
      order(5, "П-5 <script>"_utf8, 0.5, "''", "''", "''"),
      order(6, "вне периода"_utf8, 9, "'АИ-92'"_utf8, "'1'", "'2'"),
      "INSERT INTO OFFICE (MOVRANUMBER, MOVRANAME, MOVRATYPE) VALUES (901, 'АЗС-901', 0)"_utf8,
      "INSERT INTO OFFICE (MOVRANUMBER, MOVRANAME, MOVRATYPE) VALUES (902, 'Нефтебаза', 2)"_utf8,
      "INSERT INTO OFFICE (MOVRANUMBER, MOVRANAME, MOVRATYPE) VALUES (903, 'Закрытая', 4)"_utf8,
      "INSERT INTO TY_CARD (ID, HOLDER, NEMITENT) VALUES (1, 'ООО Альфа', 7)"_utf8,
      "INSERT INTO TY_CARD (ID, HOLDER, NEMITENT) VALUES (2, 'ИП Бета', 8)"_utf8,
      "INSERT INTO TY_HOLDERHIST (CARD_ID, BEGDATE, ENDDATE, HOLDER) VALUES (1, " + At(0.25) + ", " + At(10) +
          ", 'Новый владелец')"_utf8,
      "INSERT INTO TY_LOGTRAN_BK (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME,"
      " PLOTN, MOVRANUMBER, MOVRANAME) VALUES (1, " + At(0.1) +
          ", '7005000123456789012', 1, 0, 10, 450, 46, 45, 'АИ-92', 0.75, 901, NULL)"_utf8,
      "INSERT INTO TY_LOGTRAN_BK (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME,"
      " PLOTN, MOVRANUMBER, MOVRANAME) VALUES (2, " + At(0.2) +
          ", '7005123456', 2, 0, 20.5, 984, 48, 48, 'АИ-95', 0.76, 902, 'колонка 2')"_utf8,
      "INSERT INTO TY_LOGTRAN_BK (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME,"
      " PLOTN, MOVRANUMBER, MOVRANAME) VALUES (3, " + At(0.3) +
          ", '7005000123456789012', 1, 1, 5, 225, 46, 45, 'АИ-92', 0.75, 901, NULL)"_utf8,
      "INSERT INTO TY_LOGTRAN_BK (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME,"
      " PLOTN, MOVRANUMBER, MOVRANAME) VALUES (4, " + At(0.6) +
          ", '123456', NULL, 0, 1, 50, 0, 50, 'АИ-92', 0.75, 999, 'нет в списке')"_utf8,
      "INSERT INTO TY_LOGTRAN_BK (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME,"
      " PLOTN, MOVRANUMBER, MOVRANAME) VALUES (5, " + At(0.7) +
          ", '7005000123456789012', 1, 0, 7, 315, 46, 45, 'АИ-92', 0.75, 903, NULL)"_utf8,
      "INSERT INTO TY_LOGTRAN_BK (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME,"
      " PLOTN, MOVRANUMBER, MOVRANAME) VALUES (6, " + At(9) +
          ", '7005000123456789012', 1, 0, 1, 45, 46, 45, 'АИ-92', 0.75, 901, NULL)"_utf8,
      "INSERT INTO TY_LOGTRAN_DK (ID, DATA, POKUPATEL, CARD_ID, ISBACK, LITER, SUMMA, BASEPRICE, GSMPRICE, GSMNAME,"
      " PLOTN, MOVRANUMBER, MOVRANAME) VALUES (1, " + At(0.1) +
          ", '9999000011112222', 2, 0, 3, 135, 46, 45, 'АИ-92', 0.75, 901, NULL)"_utf8,
  };
}

// The office fixture with the rows above, made once per program.
inline const std::string& OfficeDb() {
  // A function-local static is initialised once, even with several threads calling. If the lambda
  // throws, nothing is kept and the next call starts over. The tests of one program share this
  // file, so a test that needs other rows should work on its own copy.
  static const std::string path = [] {
    const std::string p = test::ScratchDbPath("period_office");
    // Copying keeps the common office fixture unchanged. This form of copy_file throws when the
    // target already exists, so the scratch path must still be free.
    std::filesystem::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Office), p);
    auto db = test::OpenEmbedded(p);
    // The sources hold UTF-8 while the rows are written in Windows-1251. The whole statement is
    // converted at once, which leaves its ASCII SQL as it was.
    for (const std::string& s : OfficeRows()) db->ExecuteImmediate(Utf8ToCp1251(s));
    // The connection ends before the path is handed out, because sheetmill-run opens the database
    // from a process of its own.
    db->Close();
    return p;
  }();
  // The reference stays valid until the program ends, as it names the static itself.
  return path;
}

// Changes the database at path in place, so pass a test's own copy and call it once per copy: the
// inserts use fixed numbers, and a second run would meet the rows of the first.
inline void AddStationRows(const std::string& path) {
  auto db = test::OpenEmbedded(path);
  // The list order matters here too, since the deletes have to come before the inserts into the
  // same tables.
  for (const std::string& s : StationRows()) db->ExecuteImmediate(Utf8ToCp1251(s));
  // Closed before the test goes on, so that the report's own connection finds the finished rows.
  db->Close();
}

}  // namespace periodtest
