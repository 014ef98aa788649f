// Set-up of the table sections' tests: a busy shift 15 on the shift fixture
// (tanks with a buffer and a blocked tank, nozzles with second counters and
// excess, sales of every receipt and pay-type group), the receipt journal
// rebuilt with a chosen set of optional columns, and probe forms and
// templates that print the values a section sets, one "Name=value;" each.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ShiftTestEnv.h"
#include "platform/db/IBDatabase.h"

namespace shifttest {

// Tanks 3 (АИ-95, blocked at the end, a shortage), 1 (ДТ, 10 l short) and
// 2 (АИ-95, a buffer tank, 50 l over), in that order; nozzles 1 and 2 on tank 3 (nozzle 2 with a second counter),
// nozzle 3 on tank 1 with an electronic excess. Nozzles 2 and 3 sell at 1.00
// for 100.125 and 400.125 l, so that rounding each sum differs from rounding
// their total. Tank 3 sells for cash, by
// card, to pay types 3 and 103 and into the measuring vessel (pay types 5
// and 105), and a line without receipt (check type 6).
inline const std::vector<std::string> kBusyShift = {
    "DELETE FROM SMSILO WHERE SMNUM = 15", "DELETE FROM SILOVO WHERE SMNUM = 15", "DELETE FROM SMTRK WHERE SMNUM = 15",
    "INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, GSMPRICE, MAXVOLUME, SILOBEGL, SILOENDL, UDVESBEG, UDVES,"
    " UDVESEND, SILOBEGCALCL, SILOENDCALCL, SILOBEGCALCKG, SILOENDCALCKG, SILOBEG, SILOEND, SILOENDCALC, SILOWASSER,"
    " SILOTEMPER, SILOPRX, SILOPRKG, PRXFACT, PRXFACTKG, SILORASHL, SILORASHKG, SILORASHFACT, SILORASHFACTKG)"
    " VALUES (15, 2, 'Р3', 'АИ-95', 50.00, 30000, 12345.67, 10000, 0.75, 0.751, 0.752, 12345.67, 10010, 9259.25,"_utf8
    " 7527.52, 1500, 1250, 1251, 12, 15.5, 500, 375, 498, 373.5, 2000, 1500, 1990, 1492.5)",
    "INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, GSMPRICE, MAXVOLUME, SILOBEGL, SILOENDL, UDVESBEG, UDVES,"
    " UDVESEND, SILOBEGCALCL, SILOENDCALCL, SILOBEGCALCKG, SILOENDCALCKG, SILOBEG, SILOEND, SILOENDCALC, SILOWASSER,"
    " SILOTEMPER, SILOPRX, SILOPRKG, PRXFACT, PRXFACTKG, SILORASHL, SILORASHKG, SILORASHFACT, SILORASHFACTKG)"
    " VALUES (15, 0, 'Р1', 'ДТ', 60.00, 0, 1000, 1090, 0.84, 0.84, 0.84, 1000, 1100, 840, 924, 800, 850, 855, 0, 10,"_utf8
    " 500, 420, 500, 420, 400, 336, 400, 336)",
    "INSERT INTO SMSILO (SMNUM, SILONUM, SILONAME, GSMNAME, GSMPRICE, MAXVOLUME, SILOBEGL, SILOENDL, UDVESBEG, UDVES,"
    " UDVESEND, SILOBEGCALCL, SILOENDCALCL, SILOBEGCALCKG, SILOENDCALCKG, SILOBEG, SILOEND, SILOENDCALC, SILOWASSER,"
    " SILOTEMPER, SILOPRX, SILOPRKG, PRXFACT, PRXFACTKG, SILORASHL, SILORASHKG, SILORASHFACT, SILORASHFACTKG)"
    " VALUES (15, 1, 'Буфер', 'АИ-95', 50.00, 5000, 3000, 2950, 0.75, 0.75, 0.75, 3000, 2900, 2250, 2175, 700, 690,"_utf8
    " 690, 0, 15, 0, 0, 0, 0, 100, 75, 100, 75)",
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 2, 'АИ-95', 0, 0, 900, 675, 45000)"_utf8,
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 2, 'АИ-95', 4, 2, 100, 75, 5000)"_utf8,
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 2, 'АИ-95', 3, 1, 20, 15, 1000)"_utf8,
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 2, 'АИ-95', 103, 1, 30, 22.5, 1500)"_utf8,
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 2, 'АИ-95', 5, 6, 10, 7.5, 0)"_utf8,
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 2, 'АИ-95', 105, 0, 4, 3, 200)"_utf8,
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 2, 'АИ-95', 6, 6, 7, 5.25, 350)"_utf8,
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 0, 'ДТ', 0, 0, 400, 336, 24000)"_utf8,
    "INSERT INTO SILOVO (SMNUM, SILONUM, GSMNAME, VIDOPL, CHECKTYPE, LITRE, KG, SUMMA) VALUES"
    " (15, 1, 'АИ-95', 0, 0, 100, 75, 5000)"_utf8,
    "INSERT INTO SMTRK (SMNUM, TRKINDEX, TRKNUM, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKBEG, TRKEND, BEGELCOUNTER,"
    " ENDELCOUNTER, ELCOUNTER, TRKSMENA, TRKSMENACOR, TRKSMENAM) VALUES (15, 1, 1, 1, 'АИ-95', 2, 50.00, 1000, 2000,"_utf8
    " 7000, 8000, 1000, 1000, 0, 10)",
    "INSERT INTO SMTRK (SMNUM, TRKINDEX, TRKNUM, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKBEG, TRKEND, BEGELCOUNTER,"
    " ENDELCOUNTER, ELCOUNTER, TRKSMENA, TRKSMENACOR, TRKSMENAM) VALUES (15, 2, 1, 2, 'АИ-95', 2, 1.00, 300, 400.125,"_utf8
    " 300, 400.125, 100.125, 100.125, 0, 0)",
    "INSERT INTO SMTRK (SMNUM, TRKINDEX, TRKNUM, PISTOLET, GSMNAME, SILONUM, GSMPRICE, TRKBEG, TRKEND, BEGELCOUNTER,"
    " ENDELCOUNTER, ELCOUNTER, TRKSMENA, TRKSMENACOR, TRKSMENAM) VALUES (15, 3, 2, 1, 'ДТ', 0, 1.00, 5000, 5400.125,"_utf8
    " 9000, 9402.5, 402.5, 400.125, 0, 0)",
};
// What newer station databases add: the buffer tank, the blocked tank with
// its pressures and pending quantities, measured masses, second counters.
inline const std::vector<std::string> kBusyShiftOptional = {
    "UPDATE SMSILO SET ISBUFFER = 1 WHERE SMNUM = 15 AND SILONUM = 1",
    "UPDATE SMSILO SET ISBUFFER = 0, BLOCKED = 0, BEGBLOCKED = 0, BEGTEMPER = 14, PRESSURE = 0, BEGPRESSURE = 0,"
    " BEGWASSER = 0, WAITPRXL = 0, WAITPRXKG = 0, WAITRSXL = 0, WAITRSXKG = 0 WHERE SMNUM = 15 AND SILONUM <> 1",
    "UPDATE SMSILO SET BLOCKED = 1, BEGBLOCKED = 0, PRESSURE = 1.25, BEGPRESSURE = 1.5, BEGWASSER = 11,"
    " WAITPRXL = 300, WAITPRXKG = 225.6, WAITRSXL = 40, WAITRSXKG = 30.08 WHERE SMNUM = 15 AND SILONUM = 2",
    "UPDATE SMSILO SET BLOCKED = 1, BEGBLOCKED = 1, WAITPRXL = 99 WHERE SMNUM = 15 AND SILONUM = 1",
    "UPDATE SMTRK SET TRK2BEG = 0, TRK2END = 0, PERELIV = 0, TRKSMENAKG = TRKSMENA * 0.75 WHERE SMNUM = 15",
    "UPDATE SMTRK SET TRK2BEG = 50, TRK2END = 150.33, PERELIV = 1.5 WHERE SMNUM = 15 AND TRKINDEX = 2",
};

inline void RunSql(const std::string& dbPath, const std::vector<std::string>& statements) {
  auto db = test::OpenEmbedded(dbPath);
  for (const std::string& s : statements) db->ExecuteImmediate(Utf8ToCp1251(s));
  db->Close();
}

// The receipt journal's optional columns, by the names of the database.
struct TJournalColumns {
  std::set<std::string> Prx;      // of CONTR_ID, NAMESLIV, KEEPER_ID, MASSAFROMTTN, SILOLEVELBEFORE, CARTYPE
  bool TankReadings = false;      // PRXSILO.DENSITYBEFORE and the other readings
};
inline const std::set<std::string> kAllPrxColumns = {"CONTR_ID", "NAMESLIV", "KEEPER_ID", "MASSAFROMTTN",
                                                     "SILOLEVELBEFORE", "CARTYPE"};

// PRX and PRXSILO made again with the chosen columns, holding the busy
// shift's operations: 101 (car А111АА, АИ-95) with three tank lines, 102
// (same car and grade) without one, 103 (same car, ДТ), 104 a correction,
// 105 recorded under shift 0, 106 a pump-out, 107 a receipt whose only tank
// line is a pump-out.
inline void RebuildJournal(const std::string& dbPath, const TJournalColumns& c) {
  auto has = [&](const char* n) { return c.Prx.count(n) > 0; };
  std::string prx =
      "CREATE TABLE PRX (OPNUM INTEGER NOT NULL PRIMARY KEY, SMNUM INTEGER, \"DATE\" TIMESTAMP, SILONUM INTEGER,"
      " SILONAME VARCHAR(20), \"OPERATOR\" VARCHAR(60), GSMNAME VARCHAR(40), BEGTIME TIMESTAMP, ENDTIME TIMESTAMP,"
      " CARVOLTTN DOUBLE PRECISION, FACT1 DOUBLE PRECISION, DOPUSK DOUBLE PRECISION, DELTA DOUBLE PRECISION,"
      " UDVES DOUBLE PRECISION, TEMPER DOUBLE PRECISION, PRIM VARCHAR(255), FACTPLOTN DOUBLE PRECISION, COR SMALLINT,"
      " PRIHOD SMALLINT, CARVOLFACT DOUBLE PRECISION, CARUDVESFACT DOUBLE PRECISION, CARTEMPERFACT DOUBLE PRECISION,"
      " \"AUTO\" SMALLINT, CARNAME VARCHAR(40), TTNDATA TIMESTAMP, TTNNUM VARCHAR(30)";
  if (has("CONTR_ID")) prx += ", CONTR_ID INTEGER";
  if (has("NAMESLIV")) prx += ", NAMESLIV VARCHAR(60)";
  if (has("KEEPER_ID")) prx += ", KEEPER_ID INTEGER";
  if (has("MASSAFROMTTN")) prx += ", MASSAFROMTTN DOUBLE PRECISION";
  if (has("SILOLEVELBEFORE")) prx += ", SILOLEVELBEFORE DOUBLE PRECISION, SILOLEVELAFTER DOUBLE PRECISION";
  if (has("CARTYPE"))
    prx += ", CARTYPE VARCHAR(20), CARSECTION VARCHAR(20), CARMASSAFACT DOUBLE PRECISION, CARHEIGHTFACT DOUBLE PRECISION";
  std::string silo =
      "CREATE TABLE PRXSILO (OPNUM INTEGER NOT NULL, SILONUM INTEGER, SILONAME VARCHAR(20), TYPEOPER SMALLINT,"
      " BEGTIME TIMESTAMP, ENDTIME TIMESTAMP, FACTL DOUBLE PRECISION, FACTPLOTN DOUBLE PRECISION,"
      " SILOLEVELBEFORE DOUBLE PRECISION, SILOLEVELAFTER DOUBLE PRECISION";
  if (c.TankReadings)
    silo += ", DENSITYBEFORE DOUBLE PRECISION, DENSITYAFTER DOUBLE PRECISION, TEMPERBEFORE DOUBLE PRECISION,"
            " TEMPERAFTER DOUBLE PRECISION, PRESSUREBEFORE DOUBLE PRECISION, PRESSUREAFTER DOUBLE PRECISION";
  RunSql(dbPath, {"DROP TABLE PRX", "DROP TABLE PRXSILO", prx + ")", silo + ")"});
  const std::string at = "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", fixture::ShiftBegin(15) + 0.1) + "'";
  std::vector<std::string> rows;
  auto op = [&](int no, int sm, const std::string& car, const std::string& gsm, int prihod, int cor, double vol, double mass,
                const char* ttnDate) {
    std::string cols = "OPNUM, SMNUM, SILONAME, GSMNAME, BEGTIME, ENDTIME, CARVOLTTN, FACT1, UDVES, TEMPER, PRIM,"
                       " FACTPLOTN, COR, PRIHOD, CARVOLFACT, CARUDVESFACT, CARTEMPERFACT, DELTA, CARNAME, TTNDATA,"
                       " TTNNUM";
    std::string vals = std::to_string(no) + ", " + std::to_string(sm) + ", 'Р3', '"_utf8 + gsm + "', " + at + ", " + at +
                       ", " + std::to_string(vol) + ", " + std::to_string(vol - 10) +
                       ", 0.75, 12.5, 'Иванов И.И.', 0.751, "_utf8 + std::to_string(cor) + ", " + std::to_string(prihod) +
                       ", " + std::to_string(vol - 5) + ", 0.752, 11.5, -10, '" + car + "', " + ttnDate + ", 'ТТН-"_utf8 +
                       std::to_string(no) + "'";
    if (has("CONTR_ID")) cols += ", CONTR_ID", vals += ", 501";
    if (has("NAMESLIV")) cols += ", NAMESLIV", vals += ", 'Слив 1'"_utf8;
    if (has("KEEPER_ID")) cols += ", KEEPER_ID", vals += ", 502";
    if (has("MASSAFROMTTN")) cols += ", MASSAFROMTTN", vals += mass < 0 ? ", NULL" : ", " + std::to_string(mass);
    if (has("SILOLEVELBEFORE")) cols += ", SILOLEVELBEFORE, SILOLEVELAFTER", vals += ", 100, 200";
    if (has("CARTYPE")) cols += ", CARTYPE, CARSECTION, CARMASSAFACT, CARHEIGHTFACT", vals += ", 'ППЦ', '2', 4600, 180"_utf8;
    rows.push_back("INSERT INTO PRX (" + cols + ") VALUES (" + vals + ")");
  };
  auto line = [&](int no, int silo, int type, double factL) {
    std::string cols = "OPNUM, SILONUM, SILONAME, TYPEOPER, BEGTIME, ENDTIME, FACTL, FACTPLOTN";
    std::string vals = std::to_string(no) + ", " + std::to_string(silo) + ", 'Р"_utf8 + std::to_string(silo) + "', " +
                       std::to_string(type) + ", " + at + ", " + at + ", " + std::to_string(factL) + ", 0.755";
    if (c.TankReadings)
      cols += ", DENSITYBEFORE, DENSITYAFTER, TEMPERBEFORE, TEMPERAFTER, PRESSUREBEFORE, PRESSUREAFTER",
          vals += ", 0.75, 0.752, 14, 13, 1.1, 1.2";
    rows.push_back("INSERT INTO PRXSILO (" + cols + ") VALUES (" + vals + ")");
  };
  op(101, 15, "А111АА"_utf8, "АИ-95"_utf8, 1, 0, 6000, 0, "'1899-12-30'");
  line(101, 3, 0, 3000), line(101, 2, 0, 2000), line(101, 1, 0, 990);
  op(102, 15, "А111АА"_utf8, "АИ-95"_utf8, 1, 0, 1000, 760, "'2024-05-01'");
  op(103, 15, "А111АА"_utf8, "ДТ"_utf8, 1, 0, 2000, -1, "NULL");
  op(104, 15, "В222ВВ"_utf8, "АИ-95"_utf8, 1, 1, 500, 375, "NULL");
  op(105, 0, "В222ВВ"_utf8, "ДТ"_utf8, 1, 0, 700, 588, "NULL");
  op(106, 15, "С333СС"_utf8, "АИ-95"_utf8, 0, 0, 300, 225, "NULL");
  op(107, 15, "С333СС"_utf8, "ДТ"_utf8, 1, 0, 400, 336, "NULL");
  line(107, 1, 1, 400);
  rows.push_back("DELETE FROM CONTRAGENT WHERE CONTR_ID IN (501, 502)");
  rows.push_back("INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN) VALUES (501, 'Поставщик', 'ООО \"Поставщик\"',"_utf8
                 " '7701000001')");
  rows.push_back("INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN) VALUES (502, 'Хранитель', 'АО \"Хранитель\"',"_utf8
                 " '7701000002')");
  RunSql(dbPath, rows);
}

// A text form printing each field as "Name=value;": the page header's
// fields once above the rows, the row's on each row, the totals after them.
inline void WriteProbeForm(const std::string& path, const std::vector<std::string>& row,
                           const std::vector<std::string>& totals, const std::vector<std::string>& head = {}) {
  auto fields = [](const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& f : names) s += f + "=~" + f + "~@;";
    return s;
  };
  test::WriteFile(path, "@Page\r\nhead:" + fields(head) + "\r\n@Group\r\n@Repeat\r\nrow:" + fields(row) +
                            "\r\n@EndRepeat\r\n@EndGroup\r\ntot:" + fields(totals) + "\r\n@EndPage\r\n");
}

// An HTML template printing each variable as "Name=value;" on a row, in the
// group totals (Itog) and the grand totals (AllItog).
inline void WriteProbeTemplate(const std::string& path, const std::vector<std::string>& row,
                               const std::vector<std::string>& totals, const std::vector<std::string>& after = {}) {
  auto cells = [](const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + "=&lt;#" + n + "&gt;;";
    return s;
  };
  test::WriteFile(path, "<html><body>\r\n<p>&lt;#Group&gt;</p>\r\n<table>\r\n<tr><td>&lt;#Repeat&gt;</td></tr>\r\n<tr><td>row:" +
                            cells(row) + "</td></tr>\r\n<tr><td>&lt;#EndRepeat&gt;</td></tr>\r\n<tr><td>&lt;#Itog&gt;</td></tr>\r\n"
                            "<tr><td>itog:" + cells(totals) + "</td></tr>\r\n<tr><td>&lt;#EndItog&gt;</td></tr>\r\n"
                            "<tr><td>&lt;#AllItog&gt;</td></tr>\r\n<tr><td>all:" + cells(totals) +
                            "</td></tr>\r\n<tr><td>&lt;#EndAllItog&gt;</td></tr>\r\n</table>\r\n<p>&lt;#EndGroup&gt;</p>\r\n"
                            "<p>after:" + cells(after) + "</p>\r\n</body></html>\r\n");
}

// The lines of an output that start with a marker ("row:", "itog:"), the
// marker cut off, without the engine's no-wrap tags; a thousands separator
// shows as "_".
inline std::vector<std::string> Marked(const std::string& text, const std::string& marker) {
  std::vector<std::string> out;
  for (std::size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p + 1)) {
    std::size_t e = std::min({text.find("</td>", p), text.find("</p>", p), text.find_first_of("\r\n", p)});
    std::string l = text.substr(p + marker.size(), e - p - marker.size());
    for (const char* tag : {"<nobr>", "</nobr>"})
      for (std::size_t t = l.find(tag); t != std::string::npos; t = l.find(tag)) l.erase(t, std::string(tag).size());
    for (char& c : l)
      if (c == '\xA0') c = '_';
    out.push_back(l);
  }
  return out;
}

// The value of "Name=" in one printed line, up to its ';'.
inline std::string ValueIn(const std::string& line, const std::string& name) {
  const std::string key = name + "=";
  std::size_t p = 0;
  for (;;) {
    p = line.find(key, p);
    if (p == std::string::npos) return "<absent>";
    if (p == 0 || line[p - 1] == ';' || line[p - 1] == ':') break;
    ++p;
  }
  p += key.size();
  return line.substr(p, line.find(';', p) - p);
}

// The busy shift's report: every table section with its built-in form and
// template; the non-standard financial report, which has no built-in
// template, with the probe template "nonstd.html".
inline const std::vector<std::string> kNonStdRow = {"R", "Gsm", "G", "SPrx", "SBegL", "SBegK", "CBL", "SEndL",
                                                   "CEL", "CEL2", "SiloSm", "Pog", "Pog+", "Pog-", "SmM", "NalL",
                                                   "Summa", "BNalL", "Pri", "N", "Trk", "TrkBeg", "TrkEnd", "TrkRsx",
                                                   "TrkRsk", "PL"};
inline void WriteNonStdTemplate(const std::string& path) {
  WriteProbeTemplate(path, kNonStdRow, {"SiloSm", "NalL", "Summa", "Trk"}, {"Bezn", "NAL", "ItogoRub", "SmNum", "EndTime"});
}
inline std::vector<std::vector<Variant>> BusyShiftSections() {
  return {Section(2, "", "Информация о ТРК.html"_cp),
          Section(3, "", "Информация о резервуарах.html"_cp),
          Section(10, "", "nonstd.html"),
          Section(5, "", "Расшифровка поступления топлива.html"_cp),
          Section(12, "SmenaSink.frm", "Расшифровка откачки топлива.html"_cp),
          Section(6, "", ""),
          Section(7, "", "")};
}

}  // namespace shifttest
