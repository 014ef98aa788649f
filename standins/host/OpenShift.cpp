// The open shift's state, taken from the station database.
#include "standins/host/OpenShift.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "Library/Basekit.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/StrUtils.h"
#include "standins/host/HostStandIn.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/win/Registry.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

constexpr const char* kShiftKey = "SOFTWARE\\Torvick\\MOVRA";

bool IsServerPath(const std::string& path) {
  const std::size_t colon = path.find(':'), slash = path.find('/');
  return colon != std::string::npos && slash != std::string::npos && slash < colon && slash > 0;
}

}  // namespace

namespace {

struct TDbFree {
  void operator()(TIBDatabase* db) const { FreeIBDatabase(db); }
};
using TDbHandle = std::unique_ptr<TIBDatabase, TDbFree>;

// The station database, native path or "host/port:path", opened with the
// database utility library's login.
TDbHandle OpenStation(const std::string& database) {
  std::string host, path = database;
  int port = 0;
  if (IsServerPath(database)) {
    // "host/port:path"
    const std::size_t slash = database.find('/'), colon = database.find(':', slash);
    host = database.substr(0, slash);
    port = std::atoi(database.substr(slash + 1, colon - slash - 1).c_str());
    path = database.substr(colon + 1);
  } else {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(database, ec))
      throw EInOutError("Нет базы данных станции "_cp + Utf8ToCp1251(database));
    port = GetFBPort();
    host = "127.0.0.1";
  }
  return TDbHandle(
      CreateIBDatabase(path, GetFBPassword(), port, true, nullptr, "SYSDBA", host, true, "OpenShift", "WIN1251"));
}

// A row by field name, names in upper case as the database gives them.
using TRow = std::vector<std::pair<std::string, TDbValue>>;

void Put(TRow& row, const std::string& name, TDbValue v) {
  for (auto& [n, value] : row)
    if (n == name) {
      value = std::move(v);
      return;
    }
  row.emplace_back(name, std::move(v));
}

const TDbValue* Get(const TRow& row, const std::string& name) {
  for (const auto& [n, value] : row)
    if (n == name) return &value;
  return nullptr;
}

double Num(const TRow& row, const std::string& name) {
  const TDbValue* v = Get(row, name);
  if (!v) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&v->Get())) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v->Get())) return *d;
  if (const auto* c = std::get_if<TCurrency>(&v->Get())) return static_cast<double>(c->Scaled) / 10000.0;
  return 0;
}

std::string Text(const TRow& row, const std::string& name) {
  const TDbValue* v = Get(row, name);
  if (!v) return std::string();
  if (const auto* t = std::get_if<std::string>(&v->Get())) return *t;
  if (const auto* i = std::get_if<std::int64_t>(&v->Get())) return std::to_string(*i);
  return std::string();
}

std::vector<TRow> Rows(TIBDatabase& db, const std::string& sql, const std::vector<std::pair<const char*, TDbValue>>& params) {
  TIBDataSet q;
  q.SetDatabase(&db);
  q.SetTransaction(db.DefaultTransaction());
  q.SetSQL(sql);
  for (const auto& [name, value] : params) q.ParamByName(name).SetValue(value);
  q.Open();
  std::vector<TRow> rows;
  for (; !q.Eof(); q.Next()) {
    TRow r;
    for (int i = 0; i < q.FieldCount(); ++i) r.emplace_back(AnsiUpperCase(q.Fields(i).FieldName()), q.Fields(i).AsValue());
    rows.push_back(std::move(r));
  }
  q.Close();
  return rows;
}

void Append(TClientDataSet& target, const TRow& row) {
  target.Append();
  for (const auto& [name, value] : row)
    if (TClientField* f = target.FindField(name)) f->SetValue(value);
  target.Post();
}

TDbValue Money(double v) { return TDbValue(TCurrency{std::llround(v * 100.0) * 100}); }

}  // namespace

TOpenShift ReadOpenShift(const std::string& database) {
  TDbHandle db = OpenStation(database);
  TOpenShift shift;
  TIBDataSet q;
  q.SetDatabase(db.get());
  q.SetTransaction(db->DefaultTransaction());
  q.SetSQL("SELECT FIRST 1 SMNUM, ENDTIME, BEGTIME, \"OPERATOR\" FROM SMLOG ORDER BY SMNUM DESC");
  q.Open();
  if (!q.Eof()) {
    shift.Number = q.Fields(0).AsInteger() + 1;
    // A shift whose close was not written begins half a day after it opened.
    shift.Begin = q.Fields(1).IsNull() ? q.Fields(2).AsDateTime() + 0.5 : q.Fields(1).AsDateTime() + 1.0 / 86400;
    shift.Operator = q.Fields(3).AsString();
  }
  q.Close();
  return shift;
}

void FillOpenShiftRows(const std::string& database, const TOpenShift& shift, double now, std::int32_t kind,
                       TClientDataSet& target) {
  if (kind != 1 && kind != 2 && kind != 3 && kind != 6 && kind != 7) return;
  TDbHandle db = OpenStation(database);
  const std::vector<std::pair<const char*, TDbValue>> period = {{"B", TDbValue::DateTime(shift.Begin)},
                                                                {"E", TDbValue::DateTime(now)}};
  const std::string sold = " FROM LOGTRAN WHERE DATA BETWEEN :B AND :E ";
  const std::string kg = "SUM(IIF(COALESCE(MASSA, 0) <> 0, MASSA, LITER * COALESCE(PLOTN, 0)))";
  // A pour into the measuring can (pay kind 5), which is no sale.
  const std::string pour = "(MOD(COALESCE(VIDOPL, 0), 100) = 5)";
  const std::string saleKg = "SUM(IIF(" + pour + ", 0, IIF(COALESCE(MASSA, 0) <> 0, MASSA, LITER * COALESCE(PLOTN, 0))))";
  const std::string last = "(SELECT MAX(SMNUM) FROM SMLOG)";
  const TDbValue number(static_cast<long long>(shift.Number));
  switch (kind) {
    case 1: {
      TRow r;
      for (TRow& s : Rows(*db, "SELECT MIN(INDEXSALE) AS INDEXSALE_BEG, MAX(INDEXSALE) AS INDEXSALE_END" + sold, period))
        r = std::move(s);
      Put(r, "SMNUM", number);
      Put(r, "BEGTIME", TDbValue::DateTime(shift.Begin));
      Put(r, "ENDTIME", TDbValue::DateTime(now));
      Put(r, "OPERATOR", TDbValue(shift.Operator));
      for (const char* money : {"INKKM", "INKKM2", "OUTKKM", "OUTKKM2", "TOVARKKM", "SUMMATOVARY"}) Put(r, money, Money(0));
      Append(target, r);
      return;
    }
    case 2: {
      // The nozzles of the last shift, their counters going on from there
      // by what they sold and poured into the measuring can, whose litres
      // are the lines on its pay kind (5).
      std::vector<TRow> sales = Rows(*db,
                                     "SELECT TRKNUM, PISTOLET, GSMNAME, MAX(SILONUM) AS SILONUM, MAX(GSMPRICE) AS GSMPRICE,"
                                     " SUM(IIF(" + pour + ", 0, LITER)) AS LITRES, " + saleKg + " AS KG, SUM(IIF(" + pour +
                                         ", LITER, 0)) AS CAN" + sold + "GROUP BY TRKNUM, PISTOLET, GSMNAME",
                                     period);
      std::vector<bool> used(sales.size(), false);
      std::vector<TRow> nozzles =
          Rows(*db, "SELECT * FROM SMTRK WHERE SMNUM = " + last + " ORDER BY TRKINDEX, PISTOLET", {});
      auto fill = [&](TRow r, double litres, double mass, double can) {
        const double begin = Num(r, "TRKEND"), counter = Num(r, "ENDCOUNTER"), el = Num(r, "ENDELCOUNTER");
        const double through = litres + can;  // what went through the meter
        Put(r, "SMNUM", number);
        Put(r, "TRKBEG", TDbValue(begin));
        Put(r, "TRKEND", TDbValue(begin + through));
        Put(r, "BEGCOUNTER", TDbValue(counter));
        Put(r, "ENDCOUNTER", TDbValue(counter + through));
        Put(r, "BEGELCOUNTER", TDbValue(el));
        Put(r, "ENDELCOUNTER", TDbValue(el + through));
        Put(r, "ELCOUNTER", TDbValue(through));
        Put(r, "TRKSMENA", TDbValue(litres));
        Put(r, "TRKSMENAKG", TDbValue(mass));
        Put(r, "TRKSMENAM", TDbValue(TCurrency{std::llround(can * 1000.0) * 10}));
        Put(r, "TRKSMENACOR", TDbValue());
        Put(r, "PERELIV", TDbValue(0.0));
        if (Get(r, "TRK2END")) {
          const double second = Num(r, "TRK2END");
          Put(r, "TRK2BEG", TDbValue(second));
          Put(r, "TRK2END", TDbValue(second + through));
        }
        Append(target, r);
      };
      for (TRow& n : nozzles) {
        double litres = 0, mass = 0, can = 0;
        for (std::size_t i = 0; i < sales.size(); ++i)
          if (!used[i] && Num(sales[i], "TRKNUM") == Num(n, "TRKNUM") && Num(sales[i], "PISTOLET") == Num(n, "PISTOLET") &&
              Text(sales[i], "GSMNAME") == Text(n, "GSMNAME")) {
            used[i] = true;
            litres += Num(sales[i], "LITRES");
            mass += Num(sales[i], "KG");
            can += Num(sales[i], "CAN");
          }
        // The end counters of the last shift become this one's begin.
        fill(n, litres, mass, can);
      }
      for (std::size_t i = 0; i < sales.size(); ++i) {
        if (used[i]) continue;
        // A nozzle the last shift lacks: the row of its dispenser and nozzle.
        const TRow& s = sales[i];
        TRow r;
        Put(r, "TRKINDEX", TDbValue(static_cast<long long>(Num(s, "TRKNUM"))));
        Put(r, "TRKNUM", TDbValue(static_cast<long long>(Num(s, "TRKNUM"))));
        Put(r, "PISTOLET", TDbValue(static_cast<long long>(Num(s, "PISTOLET"))));
        Put(r, "GSMNAME", TDbValue(Text(s, "GSMNAME")));
        Put(r, "SILONUM", TDbValue(static_cast<long long>(Num(s, "SILONUM"))));
        Put(r, "GSMPRICE", Money(Num(s, "GSMPRICE")));
        fill(r, Num(s, "LITRES"), Num(s, "KG"), Num(s, "CAN"));
      }
      return;
    }
    case 3: {
      // The tanks of the last shift, their volumes, levels and densities
      // going on from there: down by the sales (the can's pours go back
      // into the tank), pump-outs and transfers, up
      // by the receipts of the journal in the open shift (filed under its
      // number or under 0), by the waybill in the book and as measured in
      // the tank, and by what a transfer moved in, as measured in both.
      std::vector<TRow> sales = Rows(
          *db, "SELECT SILONUM, GSMNAME, SUM(LITER) AS LITRES, " + kg + " AS KG" + sold + "AND NOT " + pour +
                   " GROUP BY SILONUM, GSMNAME", period);
      std::vector<bool> used(sales.size(), false);
      std::vector<TRow> tanks = Rows(*db, "SELECT * FROM SMSILO WHERE SMNUM = " + last + " ORDER BY SILONUM", {});
      const bool waybillMass = !Rows(*db,
                                     "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'PRX' AND"
                                     " RDB$FIELD_NAME = 'MASSAFROMTTN'",
                                     {})
                                    .empty();
      const std::vector<TRow> received = Rows(
          *db,
          "SELECT COALESCE(ps.SILONAME, p.SILONAME) AS SILONAME, SUM(IIF(p.PRIHOD = 1 AND p.\"AUTO\" <> 4, p.CARVOLTTN,"
          " ps.FACTL)) AS BOOKED, SUM(IIF(p.PRIHOD = 1 AND p.\"AUTO\" <> 4, " +
              std::string(waybillMass ? "IIF(COALESCE(p.MASSAFROMTTN, 0) <> 0, p.MASSAFROMTTN, p.CARVOLTTN * p.UDVES)"
                                      : "p.CARVOLTTN * p.UDVES") +
              ", ps.FACTL * ps.FACTPLOTN)) AS BOOKEDKG, SUM(COALESCE(ps.FACTL, p.FACT1)) AS FACT,"
              " SUM(COALESCE(ps.FACTL, p.FACT1) * COALESCE(ps.FACTPLOTN, p.FACTPLOTN)) AS FACTKG"
              " FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE (ps.TYPEOPER = 0 OR ps.OPNUM IS NULL AND"
              " p.PRIHOD = 1) AND COALESCE(p.COR, 0) = 0 AND (p.SMNUM = :N OR p.SMNUM = 0) GROUP BY 1",
          {{"N", number}});
      // Fuel pumped out of a tank or moved from it (to another tank or into
      // production) in the open shift leaves its stock as the sales do.
      const std::vector<TRow> moved = Rows(
          *db,
          "SELECT COALESCE(ps.SILONAME, p.SILONAME) AS SILONAME, SUM(COALESCE(ps.FACTL, p.FACT1)) AS MOVED"
          " FROM PRX p LEFT JOIN PRXSILO ps ON ps.OPNUM = p.OPNUM WHERE COALESCE(p.COR, 0) = 0 AND"
          " (p.SMNUM = :N OR p.SMNUM = 0) AND (ps.TYPEOPER = 1 OR ps.OPNUM IS NULL AND p.PRIHOD = 0) GROUP BY 1",
          {{"N", number}});
      auto fill = [&](TRow r, double litres, double mass) {
        double booked = 0, bookedKg = 0, fact = 0, factKg = 0;
        for (const TRow& p : received)
          if (Trim(Text(p, "SILONAME")) == Trim(Text(r, "SILONAME")) && !Text(r, "SILONAME").empty()) {
            booked += Num(p, "BOOKED");
            bookedKg += Num(p, "BOOKEDKG");
            fact += Num(p, "FACT");
            factKg += Num(p, "FACTKG");
          }
        for (const TRow& p : moved)
          if (Trim(Text(p, "SILONAME")) == Trim(Text(r, "SILONAME")) && !Text(r, "SILONAME").empty()) {
            litres += Num(p, "MOVED");
            mass += Num(p, "MOVED") * Num(r, "UDVESEND");
          }
        const double begin = Num(r, "SILOENDL"), book = Num(r, "SILOENDCALCL");
        const double end = begin - litres + fact, bookEnd = book - litres + booked;
        const double density = Num(r, "UDVESEND");
        // The level gauge reads on as the volume goes, from the last shift's reading.
        const double level = Num(r, "SILOEND");
        const double endLevel = begin > 0 && end > 0 ? std::round(level * end / begin) : begin > 0 ? 0 : level;
        Put(r, "SMNUM", number);
        for (const char* b : {"BEGVOLUME", "SILOBEGL"}) Put(r, b, TDbValue(begin));
        for (const char* b : {"SILOBEGCALCL", "SILOBEGCALCREV"}) Put(r, b, TDbValue(book));
        for (const char* e : {"ENDVOLUME", "SILOENDL"}) Put(r, e, TDbValue(end));
        for (const char* e : {"SILOENDCALCL", "SILOENDCALCREVL"}) Put(r, e, TDbValue(bookEnd));
        for (const char* b : {"SILOBEGCALCKG", "SILOBEGCALCREVKG"}) Put(r, b, TDbValue(book * density));
        for (const char* e : {"SILOENDCALCKG", "SILOENDCALCREVKG"}) Put(r, e, TDbValue(bookEnd * density));
        Put(r, "UDVESBEG", TDbValue(density));
        // Measured masses follow the volumes at the densities, as the closed shifts' do.
        Put(r, "SILOBEGKG", TDbValue());
        Put(r, "SILOENDKG", TDbValue());
        Put(r, "SILOBEG", TDbValue(level));
        for (const char* e : {"SILOEND", "SILOENDCALC", "SILOENDCALCREV"}) Put(r, e, TDbValue(endLevel));
        if (Get(r, "SILOTEMPER")) Put(r, "BEGTEMPER", TDbValue(Num(r, "SILOTEMPER")));
        if (Get(r, "SILOWASSER")) Put(r, "BEGWASSER", TDbValue(TCurrency{std::llround(Num(r, "SILOWASSER") * 10000.0)}));
        if (Get(r, "BLOCKED")) Put(r, "BEGBLOCKED", TDbValue(static_cast<long long>(Num(r, "BLOCKED"))));
        if (Get(r, "PRESSURE")) Put(r, "BEGPRESSURE", TDbValue(TCurrency{std::llround(Num(r, "PRESSURE") * 10000.0)}));
        Put(r, "PRIHOD", TDbValue(fact));
        Put(r, "SILOPRX", TDbValue(booked));
        Put(r, "SILOPRKG", TDbValue(bookedKg));
        Put(r, "PRXFACT", TDbValue(fact));
        Put(r, "PRXFACTKG", TDbValue(factKg));
        for (const char* o : {"RASHOD", "SILORASHL", "SILORASHFACT"}) Put(r, o, TDbValue(litres));
        for (const char* o : {"SILORASHKG", "SILORASHFACTKG"}) Put(r, o, TDbValue(mass));
        for (const char* rev : {"SILOPRXREV", "SILORSXREV"}) Put(r, rev, TDbValue(0.0));
        Put(r, "SILORSXREVR", Money(0));
        Append(target, r);
      };
      auto take = [&](const TRow& tank, bool byNumber) {
        double litres = 0, mass = 0;
        for (std::size_t i = 0; i < sales.size(); ++i)
          if (!used[i] && Text(sales[i], "GSMNAME") == Text(tank, "GSMNAME") &&
              (!byNumber || Num(sales[i], "SILONUM") == Num(tank, "SILONUM"))) {
            used[i] = true;
            litres += Num(sales[i], "LITRES");
            mass += Num(sales[i], "KG");
          }
        return std::pair<double, double>(litres, mass);
      };
      // A sale goes to its own tank, else to the first tank of its fuel.
      std::vector<std::pair<double, double>> out(tanks.size());
      for (std::size_t t = 0; t < tanks.size(); ++t) out[t] = take(tanks[t], true);
      for (std::size_t t = 0; t < tanks.size(); ++t) {
        const auto more = take(tanks[t], false);
        out[t].first += more.first;
        out[t].second += more.second;
      }
      for (std::size_t t = 0; t < tanks.size(); ++t) fill(tanks[t], out[t].first, out[t].second);
      for (std::size_t i = 0; i < sales.size(); ++i) {
        if (used[i]) continue;
        TRow r;
        Put(r, "SILONUM", TDbValue(static_cast<long long>(Num(sales[i], "SILONUM"))));
        Put(r, "GSMNAME", TDbValue(Text(sales[i], "GSMNAME")));
        fill(r, Num(sales[i], "LITRES"), Num(sales[i], "KG"));
      }
      return;
    }
    case 6: {
      // A pay type keeps the check type the closed shifts sold it on, that of
      // its row in the last of them (cash when none did). The pay-type rows
      // have no index, and looking a pay type up reads and sorts them whole:
      // the last shift of the rows, found by one read, holds most pay types;
      // only the others are looked up, each once.
      std::map<std::int64_t, std::int64_t> checkTypes;
      auto integer = [](const TDbValue* v) { return v ? std::get_if<std::int64_t>(&v->Get()) : nullptr; };
      for (const TRow& top : Rows(*db, "SELECT MAX(SMNUM) AS SMNUM FROM SILOVO", {}))
        if (const std::int64_t* shiftNo = integer(Get(top, "SMNUM")))
          for (const TRow& v : Rows(*db, "SELECT VIDOPL, CHECKTYPE FROM SILOVO WHERE SMNUM = :N AND VIDOPL IS NOT NULL",
                                    {{"N", TDbValue(static_cast<long long>(*shiftNo))}})) {
            const std::int64_t* type = integer(Get(v, "CHECKTYPE"));
            if (const std::int64_t* code = integer(Get(v, "VIDOPL"))) checkTypes.emplace(*code, type ? *type : 0);
          }
      auto checkType = [&](const std::int64_t* code) -> std::int64_t {
        if (!code) return 0;
        if (auto it = checkTypes.find(*code); it != checkTypes.end()) return it->second;
        std::int64_t type = 0;
        for (const TRow& v : Rows(*db,
                                  "SELECT COALESCE((SELECT FIRST 1 v.CHECKTYPE FROM SILOVO v WHERE v.VIDOPL = :V"
                                  " ORDER BY v.SMNUM DESC), 0) AS CHECKTYPE FROM RDB$DATABASE",
                                  {{"V", TDbValue(static_cast<long long>(*code))}}))
          if (const std::int64_t* t = integer(Get(v, "CHECKTYPE"))) type = *t;
        return checkTypes.emplace(*code, type).first->second;
      };
      for (TRow& r : Rows(*db,
                          "SELECT SILONUM, GSMNAME, VIDOPL, SUM(LITER) AS LITRE, " + kg + " AS KG, SUM(SUMMA) AS SUMMA" +
                              sold + "GROUP BY SILONUM, GSMNAME, VIDOPL",
                          period)) {
        Put(r, "CHECKTYPE", TDbValue(static_cast<long long>(checkType(integer(Get(r, "VIDOPL"))))));
        Put(r, "SMNUM", number);
        Put(r, "REVSUMMA", Money(0));
        Append(target, r);
      }
      // What left a tank otherwise than sold in the open shift (pumped out,
      // moved to another tank, into production) is one of its outflow lines,
      // as the closed shifts book it: pay code -1 (no pay type), no money,
      // no check.
      for (TRow& r : Rows(*db,
                          "SELECT s.SILONUM, s.GSMNAME, -1 AS VIDOPL, SUM(COALESCE(ps.FACTL, p.FACT1)) AS LITRE,"
                          " SUM(COALESCE(ps.FACTL, p.FACT1) * s.UDVESEND) AS KG FROM PRX p LEFT JOIN PRXSILO ps ON"
                          " ps.OPNUM = p.OPNUM JOIN SMSILO s ON s.SMNUM = " + last + " AND s.SILONAME ="
                          " COALESCE(ps.SILONAME, p.SILONAME) WHERE COALESCE(p.COR, 0) = 0 AND (p.SMNUM = :N OR"
                          " p.SMNUM = 0) AND (ps.TYPEOPER = 1 OR ps.OPNUM IS NULL AND p.PRIHOD = 0) GROUP BY 1, 2",
                          {{"N", number}})) {
        Put(r, "SUMMA", Money(0));
        Put(r, "CHECKTYPE", TDbValue(6LL));
        Put(r, "SMNUM", number);
        Put(r, "REVSUMMA", Money(0));
        Append(target, r);
      }
      return;
    }
    case 7:
      // The open shift's register operations are kept under shift number 0.
      for (TRow& r : Rows(*db, "SELECT SMNUM, KKM, OPTYPE, SUM(SUMMA) AS SUMMA FROM KKMOPER WHERE SMNUM = 0 GROUP BY SMNUM, KKM, OPTYPE",
                          {}))
        Append(target, r);
      return;
    default: return;
  }
}

namespace {

// The registry's store must be readable before it is read or written: an
// unreadable file would read as an empty registry, and a write would put a
// new file in its place, losing what it held.
void CheckStateStoreReadable() {
  const std::string store = TRegistry(HKEY_LOCAL_MACHINE_NAME).StoreFile();
  const std::string native = MapPath(store);
  struct stat st {};
  std::string why;
  if (::lstat(native.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    why = std::strerror(errno);
  } else if (S_ISREG(st.st_mode)) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    why = std::strerror(errno);
  } else {
    // What stands there in place of a file, by its kind.
    why = S_ISDIR(st.st_mode)    ? "it is a folder, not a file"
          : S_ISLNK(st.st_mode)  ? "it is a link, not a file"
          : S_ISFIFO(st.st_mode) ? "it is a FIFO, not a file"
          : S_ISSOCK(st.st_mode) ? "it is a socket, not a file"
                                 : "it is a device, not a file";
  }
  throw ERegistryException("Реестр станции не читается: "_cp + store + ": " + why);
}

}  // namespace

void WriteOpenShiftState(const TOpenShift& shift) {
  CheckStateStoreReadable();
  std::error_code ec;
  std::filesystem::create_directories(MapPath("C:\\KORU\\Registry\\"), ec);
  TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
  if (!reg.OpenKey(kShiftKey, true))
    throw ERegistryException("Не удалось открыть раздел реестра "_cp + kShiftKey);
  reg.WriteInteger("IsSmenaOpen", 1);
  reg.WriteInteger("SmenaNum", shift.Number);
  reg.WriteFloat("SmenaBeginTime", shift.Begin);
  reg.CloseKey();
}

bool OpenShiftStateKept() {
  CheckStateStoreReadable();
  TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
  // The key holds the station program's other values too, and the demo's
  // refresh leaves it without the shift's: only the open flag is a state.
  return reg.OpenKeyReadOnly(kShiftKey) && reg.ValueExists("IsSmenaOpen");
}

std::string HostStationDatabase() {
  return MapPath(VarToStr(AskHostValue(THostStandIn::GetValueProc(), HostValue::DataPath)) + "VELKMOVRA.FDB");
}

void ServeOpenShiftRows(THostStandIn& host) {
  host.SetCurrentDataFiller([](std::int32_t kind, TClientDataSet& target) {
    const TGetValueProc values = THostStandIn::GetValueProc();
    TOpenShift shift;
    shift.Number = AskHostValue(values, HostValue::ShiftNumber).AsInteger();
    shift.Begin = AskHostValue(values, HostValue::ShiftBegin).AsDateTime();
    shift.Operator = VarToStr(AskHostValue(values, HostValue::ShiftOperator));
    FillOpenShiftRows(HostStationDatabase(), shift, Now(), kind, target);
  });
}

namespace {

// The open shift a host answers: what the host's own values give, the rest
// filled in, the number and begin from the kept state (when given, else
// from the database's open shift), the operator from the database only
// for the shift the database has open. A host value is never replaced.
void AnswerOpenShift(THostStandIn& host, const std::optional<TOpenShift>& kept,
                     const std::optional<TOpenShift>& own) {
  const std::optional<TOpenShift>& first = kept ? kept : own;
  if (!first) return;
  THostValue v;
  if (!host.Gives(HostValue::ShiftNumber)) {
    v.kind = THostValue::Kind::Integer;
    v.Int = first->Number;
    host.SetValue(HostValue::ShiftNumber, -1, v);
  }
  if (!host.Gives(HostValue::ShiftBegin)) {
    v = THostValue();
    v.kind = THostValue::Kind::DateTime;
    v.Dbl = first->Begin;
    host.SetValue(HostValue::ShiftBegin, -1, v);
  }
  if (!host.Gives(HostValue::ShiftOperator) && own && !own->Operator.empty()) {
    const Variant number = AskHostValue(THostStandIn::GetValueProc(), HostValue::ShiftNumber);
    if (number.Deref().BaseType() == varInteger && number.AsInteger() == own->Number) {
      v = THostValue();
      v.kind = THostValue::Kind::String;
      v.Str = own->Operator;
      host.SetValue(HostValue::ShiftOperator, -1, v);
    }
  }
}

}  // namespace

std::string KeepOpenShiftState(THostStandIn& host) {
  try {
    const Variant mode = AskHostValue(THostStandIn::GetValueProc(), HostValue::WorkMode);
    // The generator reads an unanswered mode as 0.
    const std::int32_t m = mode.IsEmpty() ? 0 : mode.AsInteger();
    if (m != 0 && m != 3) return std::string();
    const TOpenShift shift = ReadOpenShift(HostStationDatabase());
    if (m == 0) WriteOpenShiftState(shift);
    AnswerOpenShift(host, std::nullopt, shift);
    ServeOpenShiftRows(host);
    return "Открыта смена №"_cp + std::to_string(shift.Number) + " с "_cp +
           FormatDateTime("dd.mm.yyyy hh:nn:ss", shift.Begin) + " (" + shift.Operator + ")";
  } catch (const std::exception& e) {
    return "Состояние открытой смены не записано: "_cp + e.what();
  }
}

std::string AnswerKeptOpenShiftState(THostStandIn& host) {
  ServeOpenShiftRows(host);
  std::optional<TOpenShift> kept, own;
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
    if (!reg.OpenKeyReadOnly(kShiftKey)) return std::string();
    // A kept state without an open shift: the host answers none.
    if (!reg.ValueExists("IsSmenaOpen") || reg.ReadInteger("IsSmenaOpen") != 1) return std::string();
    if (reg.ValueExists("SmenaNum") && reg.ValueExists("SmenaBeginTime")) {
      kept.emplace();
      kept->Number = reg.ReadInteger("SmenaNum");
      kept->Begin = reg.ReadFloat("SmenaBeginTime");
    }
  } catch (const std::exception& e) {
    return "Состояние открытой смены не прочитано: "_cp + e.what();
  }
  try {
    own = ReadOpenShift(HostStationDatabase());
  } catch (const std::exception&) {
    // No database to fill in from: what the host and the kept state give.
  }
  try {
    AnswerOpenShift(host, kept, own);
  } catch (const std::exception& e) {
    return "Состояние открытой смены не прочитано: "_cp + e.what();
  }
  return std::string();
}

}  // namespace koru
