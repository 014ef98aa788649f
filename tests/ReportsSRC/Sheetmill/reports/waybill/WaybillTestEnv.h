// Shared set-up of the waybill document tests: a station database with
// three waybills (one with four lines,
// one without dates and lines, one with a consignor kind of its own), sales
// and dispenser operations the lines refer to, in three layouts (full, without
// TTNDETAIL, TTNDETAIL without PRESSURE); and a private install root with the
// built-in templates and a host that answers the currency names.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

namespace waybilltest {

using namespace koru;

// Test code builds one database file for a requested layout, keeps it for the rest of the run, and
// gives each environment a copy to work on. An environment then restores the HTML templates, fills
// a shared table of host values and points the frame hooks and the report variables at it. The
// table, the captured log and the hooks are process-wide, so tests must use one environment at a
// time, created before the code they exercise. Destroying it detaches the hooks, while the table
// and the log keep their contents until the next one starts.
enum class TLayout { Full, NoDetail, NoPressure };

// Parties: every requisite of the consignor, a tax number or a bank only of
// the others, names with legal forms and HTML characters.
inline const std::string kRows[] = {
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE, OKPO, KPP, RSCHET, BANKNAME, KSCHET, BIK)"
    " VALUES (501, 'R', 'ООО Ромашка <&>', '7701000001', 'г. Москва, ул. Лесная, 1', '111-22-33', '01234567',"_utf8
    " '770101001', '40702810000000000001', 'Банк \"Надежный\"', '30101810000000000225', '044525225')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE) VALUES (502, 'P', 'ФГУП Почта', '7702000002',"_utf8
    " 'г. Тверь', '222')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, KPP, ADDRESS) VALUES (503, 'S', 'АО Поставщик', '690101001',"_utf8
    " 'г. Клин')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE) VALUES (504, 'C', 'ИП Перевозкин', '500100732259',"_utf8
    " 'г. Дмитров', '333')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, KPP, BANKNAME, BIK) VALUES (505, 'L', 'ЗАО Плательщик',"_utf8
    " '7705000005', '770501001', 'Банк Второй', '044525000')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE) VALUES (506, 'K', 'Заказчик', '7706000006',"_utf8
    " 'г. Рязань', '444')"_utf8,
    "INSERT INTO CONTRAGENT (CONTR_ID, NAME, FULLNAME, INN, ADDRESS, PHONE) VALUES (507, 'F', 'Грузчик', '7707000007',"_utf8
    " 'г. Ногинск', '555')"_utf8,
    "INSERT INTO TTN (TTN_ID, TTNSER, TTNNUMBER, TTNDATE, GO_ID, GP_ID, TNPOST_ID, PER_ID, PLAT_ID, CLIENT_ID,"
    " PICKUPFACE_ID, TNPLAT_ID, GO_FORWARDER, NADB, SKLADRASHOD, ALLSUMMANUM, ALLMEST, MNETTOTEXT, MNETTONUM,"
    " MBRUTTOTEXT, MBRUTTONUM, PRILPAGESTEXT, PRILPAGESNUM, BOSSPOST, BOSSFIO, BUHFIO, GOPOST, GOFIO, DOVERNUM,"
    " DOVERDATE, DRIVERPOST, DRIVERFIO, DOSTDATE, PLIST, CARMARKA, CARNUM, CAROWNERTYPE, DRIVERUDOST, LICCARD,"
    " TRANSPKIND, PKOD, PUNKTPOGRUZ, PUNKTRAZGRUZ, PMARSHRUT, READDRESS, PRMARKA1, PRNUM1, PRGARNUM1, SFNUMBER,"
    " SFDATE, SFGOTYPE, SFPLATDOC, SFBOSSFIO, SFINDPREDFIO, SFBUHFIO, SFGOSREG, TNNUMBER, TNDATE, TNOSNNAME,"
    " TNOSNNUMBER, TNOSNDATE, TNTRNUMBER, TNTRDATE, TNOPERATION, KVITNUMBER, KVITDATE, VARLIST,"
    " PKOD1, NAME1, UNIT1, COUNT1, MASSA1, PRICE1, SUMMA1, UDVES1, TEMPER1, GNAME1, GMBRUTTO1, SFNAME1, SFUNIT1,"
    " SFCOUNT1, SFPRICE1, SFSUMMA1, SFNDS1, SFSUMMANDS1, SFSUMMASNDS1)"
    " VALUES (1, 'АБ', '123', '2024-05-07 10:30:00', 501, 502, 503, 504, 505, 506, 507, 505, 1, 5, 0, 1234.5,"_utf8
    " 'два', 'двенадцать', 12.5, 'тринадцать', 13.1, 'три', 3, 'Директор', 'Иванов И.И.', 'Петрова П.П.',"_utf8
    " 'Кладовщик', 'Сидоров С.С.', 'Д-7', '2024-05-06 00:00:00', 'Водитель', 'Козлов К.К.', '2024-05-09 00:00:00',"_utf8
    " 'ПЛ-42', 'КамАЗ', 'А123ВС77', '1', '77ВА123456', 1, 'Междугородная', 'П-1', 'Склад №1', 'АЗС <5>',"_utf8
    " 'М-7', 'нет', 'ППЦ', 'ВВ1234', 'Г-9', 'СФ-1', '2024-05-07 00:00:00', 0, 'п/п 15', 'Иванов И.И.', '',"_utf8
    " 'Петрова П.П.', 'Св-во 1', 'Т-12', '2024-05-07 00:00:00', 'Договор', '17', '2024-04-01 00:00:00', 'ТН-9',"_utf8
    " '2024-05-07 00:00:00', '01', 'К-5', '2024-05-07 00:00:00',"_utf8
    " '1=ЧислоЗаписей|три' || ASCII_CHAR(13) || ASCII_CHAR(10) || '2=КатегорияЦены' || ASCII_CHAR(13) || ASCII_CHAR(10)"_utf8
    " || '3=Подлежит|5|шт' || ASCII_CHAR(13) || ASCII_CHAR(10) || '4=ОтпрПодразделение|' || ASCII_CHAR(13) || ASCII_CHAR(10)"_utf8
    " || '5=ОтпрИмя|Не то' || ASCII_CHAR(13) || ASCII_CHAR(10) || '6=a' || ASCII_CHAR(13) || ASCII_CHAR(10) || '7=b'"_utf8
    " || ASCII_CHAR(13) || ASCII_CHAR(10) || '8=c' || ASCII_CHAR(13) || ASCII_CHAR(10) || '9=d' || ASCII_CHAR(13)"
    " || ASCII_CHAR(10) || '10=e' || ASCII_CHAR(13) || ASCII_CHAR(10) || '11=14|0,5',"
    " 'К-1', 'АИ-92 (одна строка)', 'т', 2, 2, 48000, 96000, 0.75, 15, 'Бензин', 2.1, 'Бензин АИ-92', 'т', 2, 48000,"_utf8
    " 96000, 20, 16000, 96000)",
    // No dates, no lines, no licence card kind, a consignor kind null, an
    // eleventh VARLIST line that does not read.
    "INSERT INTO TTN (TTN_ID, TTNSER, TTNNUMBER, GO_ID, GP_ID, PER_ID, GO_FORWARDER, ALLSUMMANUM, VARLIST)"
    " VALUES (2, NULL, '7', 501, 502, 503, 0, 0, '1=a' || ASCII_CHAR(10) || '2=b' || ASCII_CHAR(10) || '3=c'"
    " || ASCII_CHAR(10) || '4=d' || ASCII_CHAR(10) || '5=e' || ASCII_CHAR(10) || '6=f' || ASCII_CHAR(10) || '7=g'"
    " || ASCII_CHAR(10) || '8=h' || ASCII_CHAR(10) || '9=i' || ASCII_CHAR(10) || '10=j' || ASCII_CHAR(10)"
    " || '11=полдень')"_utf8,
    "INSERT INTO TTN (TTN_ID, TTNNUMBER, TTNDATE, GO_ID, SFGOTYPE, LICCARD) VALUES (3, '8', '2024-06-01 09:00:00', 501, 1, 2)",
    "INSERT INTO TTN (TTN_ID, TTNNUMBER, GO_ID, SFGOTYPE, LICCARD) VALUES (4, '9', 501, 7, 3)",
    // Lines of waybill 1: line 2 only in the transport list; dispensers 11,
    // 1 and 2 and 11 again; line 4's sale has no sale row.
    "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE, PRINTTTN1, PRINTTTN2, PRINTSF, PRINTTN, PKOD, PREISKURANT, ARTICLE, NAME,"
    " UNIT, UPAKVID, \"COUNT\", PRICE, MEST, MASSA, SUMMA, KARDNUM, TEMPER, UDVES, VOLUME, PRESSURE, GNAME, GDOCUMENTS,"
    " GUPAKVID, GMEST, GOPREDMASSA, GKOD, GKONT, GCLASS, GMBRUTTO, SFNAME, SFUNIT, SFCOUNT, SFPRICE, SFSUMMA, SFEXCISE,"
    " SFNDS, SFSUMMANDS, SFSUMMASNDS, SFCOUNTRY, SFTAMDEKLAR) VALUES (1, 1, -800001, 1, 1, 1, 1, 'К-92', 'Пр-1', 'А-1',"_utf8
    " 'Бензин АИ-92 <Регуляр>', 'т', 'налив', 12.5, 50000, 1, 12.5, 625000, 7, -3.5, 0.745, 16778, 1.25,"_utf8
    " 'Бензин', 'паспорт', 'цистерна', 1, 'взвешивание', 'Г-1', 'К-1', '3', 12.6, 'Бензин АИ-92', 'т', 12.5, 50000,"_utf8
    " 625000, 0, 20, 125000, 750000, '', '')",
    "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE, PRINTTTN1, PRINTTTN2, PRINTSF, PRINTTN, PKOD, NAME, UNIT, MASSA,"
    " TEMPER, UDVES, GNAME, GDOCUMENTS, GMEST, GMBRUTTO, SFNAME, SFUNIT, SFCOUNT, SFPRICE, SFSUMMA, SFEXCISE, SFNDS,"
    " SFSUMMANDS, SFSUMMASNDS, SFCOUNTRY, SFTAMDEKLAR) VALUES (2, 1, 800002, 0, 1, 1, 1, 'К-50', 'Масло', 'кг', 0, 0,"_utf8
    " 0.9, 'Масло', 'сертификат', 0, 0.4, 'Масло', 'кг', 400, 100, 40000, 10, 0, 0, 0, 'Россия', '10130/1')"_utf8,
    "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE, PRINTTTN1, PRINTTTN2, PRINTSF, PRINTTN, PKOD, NAME, UNIT, MASSA,"
    " TEMPER, UDVES, VOLUME, PRESSURE, SFSUMMASNDS) VALUES (3, 1, 800003, 1, 0, 0, 1, 'К-95', 'Бензин АИ-95', 'Тн', 2.1,"_utf8
    " 4, 0.75, 2800, 1.3, 100000)",
    "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE, PRINTTTN1, PRINTTTN2, PRINTSF, PRINTTN, NAME, MASSA, TEMPER, UDVES)"
    " VALUES (4, 1, 800004, 1, 0, 0, 0, 'ДТ', 1, 0, 0.84)"_utf8,
    "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, GSMNAME, LITER, SUMMA) VALUES (800001, 1, '2024-05-07 10:05:00',"
    " 'АИ-92', 16778, 800000)"_utf8,
    "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, GSMNAME, LITER, SUMMA) VALUES (800003, 1, '2024-05-07 10:20:00',"
    " 'АИ-95', 2800, 150000)"_utf8,
    "INSERT INTO TRK (TRKINDEX, TRK, INDEXSALE, OPERATION, \"TIME\") VALUES (9001, 11, 800001, 0, '2024-05-07 09:50:00')",
    "INSERT INTO TRK (TRKINDEX, TRK, INDEXSALE, OPERATION, \"TIME\") VALUES (9002, 12, 800001, 1, '2024-05-07 08:00:00')",
    "INSERT INTO TRK (TRKINDEX, TRK, INDEXSALE, OPERATION, \"TIME\") VALUES (9003, 1, 800003, 0, '2024-05-07 10:10:00')",
    "INSERT INTO TRK (TRKINDEX, TRK, INDEXSALE, OPERATION, \"TIME\") VALUES (9004, 11, 800004, 0, '2024-05-07 07:00:00')",
    // Line 3's sale was poured from two dispensers.
    "INSERT INTO TRK (TRKINDEX, TRK, INDEXSALE, OPERATION, \"TIME\") VALUES (9005, 2, 800003, 0, '2024-05-07 10:12:00')",
};

// Builds the database on the first request for a layout and afterwards returns the remembered
// path. The file is shared by later callers, so copy it instead of writing to it. The returned
// reference stays valid when other layouts are added, because a std::map does not move its
// elements.
inline const std::string& WaybillDb(TLayout layout) {
  static std::map<TLayout, std::string> paths;
  std::string& p = paths[layout];
  if (p.empty()) {
    p = test::ScratchDbPath(layout == TLayout::Full ? "waybill" : layout == TLayout::NoDetail ? "waybill_nodetail"
                                                                                             : "waybill_nopressure");
    fixture::TFixtureOptions o;
    o.Shifts = 2;
    o.LogTranRows = 8;
    fixture::CreateFixtureDb(p, o);
    auto db = test::OpenEmbedded(p);
    // The statements are held as UTF-8 and converted to Windows-1251 before they run.
    for (const std::string& s : kRows) db->ExecuteImmediate(Utf8ToCp1251(s));
    // Tables are cut down after the inserts because kRows names TTNDETAIL and PRESSURE; dropping
    // them earlier would make those inserts fail. Here the four lines of waybill 1 go, while its
    // header and the LOGTRAN and TRK rows stay.
    if (layout == TLayout::NoDetail) db->ExecuteImmediate("DROP TABLE TTNDETAIL");
    if (layout == TLayout::NoPressure) db->ExecuteImmediate("ALTER TABLE TTNDETAIL DROP PRESSURE");
    // Closed before the path is returned, since the environment copies the database as an ordinary
    // file.
    db->Close();
  }
  return p;
}

// Host answers keyed by id and sub-id, with sub-id 0 where an id has no parts. The static inside
// an inline function is one object for the whole program, so a test can add or change an entry
// through the reference. Do so after creating the environment, whose constructor clears the table.
inline std::map<std::pair<int, int>, Variant>& HostValues() {
  static std::map<std::pair<int, int>, Variant> v;
  return v;
}
// Looks up one host value and leaves v as the caller set it when the pair is unknown. With the
// standard entries, 87 and 2 give "руб.", whereas 87 and 3 change nothing.
inline void Host(Variant& v, std::int32_t id, std::int32_t sub) {
  auto it = HostValues().find({id, sub});
  if (it != HostValues().end()) v = it->second;
}
// Level and text of messages sent to the log hook, in the order they came. Cleared when an
// environment starts, not when it ends, so they can still be read afterwards.
inline std::vector<std::pair<int, std::string>>& LogLines() {
  static std::vector<std::pair<int, std::string>> l;
  return l;
}

// The host values the documents ask for, also as a host values file.
inline const std::string kHostValuesSet = "[Values]\r\n5=s:C:\\KORU\\DB\\\r\n46=i:1\r\n87.2=s:руб.\r\n87.6=s:коп.\r\n"_utf8;

// Environments must not overlap: the destructor resets the hooks to their defaults, not to what
// was there before, so an inner one would leave the outer one without its host.
class TWaybillEnv {
 public:
  explicit TWaybillEnv(TLayout layout = TLayout::Full) {
    SetNowFunction(&test::FarClock);
    test::MakeDirs(root_ / "DB");
    test::MakeDirs(root_ / "INI");
    test::MakeDirs(root_ / "LogFiles");
    // Copying keeps one test's writes out of the file the next test starts from. The DB folder
    // must exist by now, as copy_file creates no directories.
    std::filesystem::copy_file(WaybillDb(layout), root_ / "DB/VELKMOVRA.FDB");
    RegisterWebFormPatterns();
    // Registration comes before this call, which reads the pattern list. Paths under C:\KORU lead
    // into root_: the template tests write a form through root_ and open it by its C:\KORU name.
    RestoreMissingPatterns(WebFormPatternList(), "C:\\KORU\\FORMS\\WEBREP\\", ".html");
    HostValues().clear();
    HostValues()[{5, 0}] = Variant("C:\\KORU\\DB\\");
    // Encoded as Windows-1251 here but as UTF-8 in kHostValuesSet, which repeats the entries for
    // 5, 87.2 and 87.6. Change both together, or the two forms of the host will answer
    // differently.
    HostValues()[{87, 2}] = Variant("руб."_cp);
    HostValues()[{87, 6}] = Variant("коп."_cp);
    LogLines().clear();
    TFrameHooks& h = FrameHooks();
    // Starts from default hooks so that nothing set by an earlier test remains; h is a reference,
    // so the assignments below act on the process-wide object.
    h = TFrameHooks();
    h.GetValue = &Host;
    h.WorkMode = [] { return 1; };
    h.Log = [](int level, const std::string& t) { LogLines().push_back({level, t}); };
    // The same function serves the frame hook and the report variables, so both read one table.
    SetReportVarsSource({&Host, std::string()});
  }
  // Runs before the members are destroyed, so the hooks are detached while root_ still exists.
  ~TWaybillEnv() {
    SetNowFunction(nullptr);
    FrameHooks() = TFrameHooks();
    SetReportVarsSource({});
  }
  // Turns a name relative to the install root into a full path; "DB/VELKMOVRA.FDB" gives this
  // environment's database copy.
  std::string operator/(const std::string& name) const { return root_ / name; }

 private:
  // Declared first, so it is set up before the settings below and torn down after them; the
  // constructor body relies on it for its paths.
  test::ScopedKoruRoot root_;
  test::ScopedBasekitSettings embedded_{0};
};

}  // namespace waybilltest
