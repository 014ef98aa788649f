// Service folding: a service (composite goods, negative identifier) is sold
// as one line while the document also holds lines for the components it used
// up. Folding takes the components' quantities off their lines and adds their
// value at the three prices to the service line. The compositions come from
// the trade database: the document's own (component lines marked with the
// service), or the service's composition history in force at the document's
// date.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>

#include "jsongate/ApiShopOps.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru::shopops {
namespace {

// Ten-thousandths, the nearest (ties to even).
std::int64_t ToFixed(double v) { return static_cast<std::int64_t>(std::nearbyint(v * 10000.0)); }
// Turns ten-thousandths back into a double for arithmetic with counts and prices: 12500 gives
// 1.25.
double FromFixed(std::int64_t v) { return static_cast<double>(v) / 10000.0; }

// Owned by TServicesList; compositions point at these records, so the list must outlive every
// TComposition taken from it.
struct TTovarDesc {
  std::string Name;
  int Id = 0;
  int CategoryId = 0;
  std::string Barcode;
  // Read with AsCurrency, so in ten-thousandths like the component counts.
  std::int64_t Nds = 0;
};

// One component of a composition. Goods stays null for a history row whose identifier is below 1,
// and for a document line whose goods the catalogue does not hold; folding skips such entries, but
// they still make the composition non-empty.
struct TServiceDetRec {
  const TTovarDesc* Goods = nullptr;
  std::int64_t Count = 0;  // per unit of the service
  int ServiceId = 0;       // set only for a composition taken from the document
};
using TComposition = std::vector<TServiceDetRec>;

// The composition recorded for a service at one moment; a service has one of these for each
// distinct ADDTIME.
struct TServiceState {
  TDateTime Time = 0;
  TComposition Components;
};

// Gives "-5,-7" for {-5, -7}. An empty list would leave "IN ()" in the SQL, so FoldingServices
// loads nothing when it has found no services.
std::string JoinIds(const std::vector<int>& ids) {
  std::string out;
  for (int id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

// The compositions of the services of one result, with their history.
class TServicesList {
 public:
  // The goods that occur in any composition of the services; Ids are
  // identifiers read from the database, written back as numbers.
  void LoadGoodsInfo(TIBDatabase& db, const std::vector<int>& ids) {
    const std::string list = JoinIds(ids);
    TIBDataSet q;
    Open(q, db,
         "SELECT DISTINCT g.ID_GOODS, g.NAME AS TOVNAME, g.KOD AS BARCODE, g.NDS as NDSR, g.ID_CATEGORY, ct.NAME AS\r\n"
         " CATEGORY_NAME\r\n"
         "FROM(SELECT DISTINCT s.ID_GOODS FROM SERVICES s\r\n"
         "WHERE s.ID_SERVICE IN (" +
             list +
             ")\r\n"
             "UNION ALL\r\n"
             "SELECT DISTINCT h.ID_GOODS\r\n"
             "FROM SERVICES_HISTORY h\r\n"
             "WHERE h.ID_SERVICE <> h.ID_GOODS AND h.ID_SERVICE IN (" +
             list +
             ")) q\r\n"
             "LEFT JOIN GOODS g ON q.ID_GOODS = g.ID_GOODS\r\n"
             "LEFT JOIN CATEGORY ct ON g.ID_CATEGORY = ct.ID_CATEGORY");
    TField& id = q.FieldByName("ID_GOODS");
    TField& name = q.FieldByName("TOVNAME");
    TField& code = q.FieldByName("BARCODE");
    TField& nds = q.FieldByName("NDSR");
    TField& cat = q.FieldByName("ID_CATEGORY");
    for (; !q.Eof(); q.Next()) {
      const int goods = id.AsInteger();
      // The description stored first for a goods stays, so pointers already handed out keep their
      // meaning.
      if (goods_.count(goods)) continue;
      auto d = std::make_unique<TTovarDesc>();
      d->Name = name.AsString();
      d->Id = goods;
      d->CategoryId = cat.AsInteger();
      d->Barcode = code.AsString();
      d->Nds = nds.AsCurrency();
      goods_.emplace(goods, std::move(d));
    }
  }

  // Descriptions are loaded first because each history row below is resolved to a pointer into
  // them.
  void LoadServInfo(TIBDatabase& db, const std::vector<int>& ids) {
    LoadGoodsInfo(db, ids);
    TIBDataSet q;
    Open(q, db,
         "SELECT ID_SERVICE, ID_GOODS, KOLVO, ADDTIME FROM SERVICES_HISTORY WHERE ID_SERVICE IN (" + JoinIds(ids) +
             ") ORDER BY ID_SERVICE, ADDTIME");
    TField& service = q.FieldByName("ID_SERVICE");
    TField& goods = q.FieldByName("ID_GOODS");
    TField& count = q.FieldByName("KOLVO");
    TField& time = q.FieldByName("ADDTIME");
    // One recorded composition per service and time; the rows come ordered.
    bool any = false;
    int lastService = 0;
    double lastTime = 0;
    for (; !q.Eof(); q.Next()) {
      const int sid = service.AsInteger();
      const double t = time.AsDateTime();
      std::vector<TServiceState>& states = services_[sid];
      // A new state starts when the service or the time changes, which works only because ORDER BY
      // keeps equal pairs adjacent. Two rows of service -5 at 10:00 and one at 12:00 give two
      // states, the first with two components.
      if (!any || sid != lastService || t != lastTime) {
        states.push_back(TServiceState{t, {}});
        any = true;
        lastService = sid;
        lastTime = t;
      }
      TServiceState& state = states.back();
      const int g = goods.AsInteger();
      // The empty record keeps the state from looking like a missing composition: a service whose
      // only row is of this kind is folded with nothing taken instead of raising an error.
      if (g < 1) {
        state.Components.push_back(TServiceDetRec{});
        continue;
      }
      const TTovarDesc* desc = FindGoods(g);
      // Folding passes over entries without a description, so an unknown component has to stop the
      // load here or its quantity would silently stay on its line.
      if (!desc)
        throw EDatabaseError(
            Format("TServicesList.LoadServInfo: не найдено описание для ID_GOODS=%d (ServId=%s; ServAddTime=%s)"_cp,
                   {g, std::to_string(sid), DateTimeToStr(state.Time)}));
      // The service identifier stays 0, since this composition comes from the history and not from
      // document lines.
      state.Components.push_back(TServiceDetRec{desc, count.AsCurrency(), 0});
    }
  }

  // The composition in force at Date: the last one recorded strictly before
  // it, the first one when none was.
  TComposition GetComposition(int serviceId, TDateTime date) const {
    auto it = services_.find(serviceId);
    // The caller takes an empty result as "no composition found" and raises the error itself.
    if (it == services_.end() || it->second.empty()) return {};
    const std::vector<TServiceState>& s = it->second;
    const std::size_t n = s.size();
    if (n == 1) return s[0].Components;
    if (date > s[n - 1].Time) return s[n - 1].Components;
    // Walks from the newest state down. With states of the 1st, 10th and 20th, a date equal to the
    // 10th fails the strict test at index 1 and falls through to the state of the 1st. The counter
    // is unsigned, so the loop has to stop at 1 and leave index 0 to the return below.
    for (std::size_t i = n - 1; i >= 1; --i)
      if (s[i].Time < date) return s[i].Components;
    return s[0].Components;
  }

  const TTovarDesc* FindGoods(int id) const {
    auto it = goods_.find(id);
    return it == goods_.end() ? nullptr : it->second.get();
  }

 private:
  // The identifiers are written into the text and nothing is bound, so parameter parsing is
  // switched off before the SQL is set.
  static void Open(TIBDataSet& q, TIBDatabase& db, const std::string& sql) {
    q.SetDatabase(&db);
    q.SetTransaction(db.DefaultTransaction());
    q.ParamCheck = false;
    q.SetSQL(sql);
    q.Open();
  }

  // Owns the descriptions that the compositions refer to; entries are added but not removed.
  std::map<int, std::unique_ptr<TTovarDesc>> goods_;
  // The states of each service ascend by time, as the query delivers them; GetComposition depends
  // on that order.
  std::map<int, std::vector<TServiceState>> services_;
};

// Builds the tail of the "component not found" error. The number shown leaves out one entry,
// because a composition read from the document also includes the service's own line; the list
// itself names only goods with identifiers from 1.
std::string CompositionText(const TComposition& c) {
  if (c.empty()) return "Состав услуги отсутствует: nil"_cp;
  std::string out = "\r\n" + Format("Состав услуги (%d):"_cp, {static_cast<int>(c.size()) - 1}) + "\r\n";
  for (const TServiceDetRec& e : c)
    if (e.Goods && e.Goods->Id >= 1)
      out += Format("ID: %d\tCount: %g\tName: %s%s", {e.Goods->Id, FromFixed(e.Count), e.Goods->Name, std::string("\r\n")});
  return out;
}

// A copy of what folding needs from a service line, taken before any row changes, so later edits
// to the table do not affect the counts and dates used.
struct TServiceDesc {
  int ServiceId = 0;
  int DocId = 0;
  double Count = 0;
  TDateTime Date = 0;
  bool OwnComposition = false;
};

}  // namespace

// Changes rows in place, one service after another, so an exception leaves the services before it
// already folded. Emptied lines are marked Deleted and not erased, which keeps the row positions
// in the index valid throughout.
void FoldingServices(TMemTable& rows, std::vector<TTakenComponent>* taken, TIBDatabase& db,
                     const std::function<void(const std::string&)>& log, const std::string& nameField,
                     const std::string& docField, const std::string& countField, const std::string& dateField) {
  log("FoldingServices: Сворачивание услуг..."_cp);
  TElapsedTimer timer;
  timer.Start();
  // Looks up a mandatory column and throws when it is absent, so the cast to an unsigned index
  // never sees -1. Optional columns go through rows.Col directly and keep -1 as "absent".
  auto need = [&](const std::string& name) {
    const int c = rows.Col(name);
    if (c < 0) throw EDatabaseError(Format("FoldingServices: Field '%s' not found", {name}));
    return static_cast<std::size_t>(c);
  };
  const std::size_t cGoods = need("ID_GOODS"), cService = need("ID_SERVICE"), cDoc = need(docField),
                    cCount = need(countField), cDate = need(dateField), cName = need(nameField), cR = need("RPRICE"),
                    cP = need("PPRICE");
  const int zCol = rows.Col("ZPRICE");
  // A sum column is kept only together with its price column.
  const int zsCol = zCol >= 0 ? rows.Col("ZSUMMA") : -1;
  const int rsCol = rows.Col("RSUMMA"), psCol = rows.Col("PSUMMA");

  // Counts rows not marked Deleted. The closing log line shows the difference from the start: 10
  // rows of which 3 were emptied give -3.
  auto live = [&] {
    int n = 0;
    for (const auto& r : rows.Rows) n += r.Deleted ? 0 : 1;
    return n;
  };
  const int start = live();

  // Rows by document and goods (row order within), for the look-ups.
  const std::size_t n = rows.Rows.size();
  // Parallel to rows.Rows. Folding writes only counts, prices and sums, so these copies and the
  // order built from them stay correct to the end.
  std::vector<int> docOf(n), goodsOf(n), serviceOf(n);
  for (std::size_t i = 0; i < n; ++i) {
    docOf[i] = static_cast<int>(AsInt(rows.Rows[i].V[cDoc]));
    goodsOf[i] = static_cast<int>(AsInt(rows.Rows[i].V[cGoods]));
    serviceOf[i] = static_cast<int>(AsInt(rows.Rows[i].V[cService]));
  }
  std::vector<std::size_t> index(n);
  for (std::size_t i = 0; i < n; ++i) index[i] = i;
  // The row position as last part makes every key unique, so the unstable std::sort still leaves
  // lines of the same document and goods in row order.
  auto keyOf = [&](std::size_t i) { return std::make_tuple(docOf[i], goodsOf[i], i); };
  std::sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) { return keyOf(a) < keyOf(b); });
  // The first live row of the document and goods (and service, when given).
  auto locate = [&](int doc, int goods, const int* service) -> TMemTable::TRow* {
    // Position 0 sorts before or level with any real row of the pair: for document 7 and goods 12
    // on rows 3 and 9, the search for (7, 12, 0) lands on row 3.
    auto it = std::lower_bound(index.begin(), index.end(), std::make_tuple(doc, goods, std::size_t{0}),
                               [&](std::size_t i, const std::tuple<int, int, std::size_t>& k) { return keyOf(i) < k; });
    for (; it != index.end() && docOf[*it] == doc && goodsOf[*it] == goods; ++it) {
      TMemTable::TRow& r = rows.Rows[*it];
      // Skipping deleted rows is what lets repeated calls move on from an emptied line to the next
      // line of the same goods.
      if (r.Deleted || (service && serviceOf[*it] != *service)) continue;
      return &r;
    }
    return nullptr;
  };

  std::vector<TServiceDesc> services;
  std::vector<int> distinct;
  for (std::size_t i = 0; i < n; ++i) {
    const TMemTable::TRow& r = rows.Rows[i];
    if (r.Deleted || goodsOf[i] >= 0) continue;
    // One identifier is queried once, while each service line gets its own entry: service -5 on
    // two documents gives one element here and two in services.
    if (std::find(distinct.begin(), distinct.end(), goodsOf[i]) == distinct.end()) distinct.push_back(goodsOf[i]);
    services.push_back(TServiceDesc{goodsOf[i], docOf[i], AsFloat(r.V[cCount]), AsDateTime(r.V[cDate]),
                                    serviceOf[i] == goodsOf[i]});
  }
  if (!distinct.empty()) {
    // Tested before the load because the identifiers are written into IN lists, whose length
    // Firebird limits.
    if (distinct.size() > static_cast<std::size_t>(kMaxFoldedServices))
      throw EDatabaseError(Format(
          "FoldingServices: Количество найденных уникальных услуг превышает 1500 (%d). Попробуйте уменьшить период."_cp,
          {static_cast<int>(distinct.size())}));
    TServicesList catalogue;
    catalogue.LoadServInfo(db, distinct);
    log(Format("FoldingServices: Найдено услуг: %d из %d"_cp, {static_cast<int>(services.size()), start}));

    for (const TServiceDesc& d : services) {
      TComposition comp;
      if (d.OwnComposition) {
        // The document's own composition: its lines marked with the service.
        for (std::size_t k : index) {
          // Lines that an earlier service emptied no longer count. The service's own line also
          // passes this test, as it carries its own mark; its identifier is negative, so it is
          // skipped when quantities are taken.
          if (docOf[k] != d.DocId || serviceOf[k] != d.ServiceId || rows.Rows[k].Deleted) continue;
          // Line counts are for the whole service, so they are divided down to one unit: 6 on the
          // line and 2 services give 3, stored as 30000, and the multiplication below restores 6.
          comp.push_back(TServiceDetRec{catalogue.FindGoods(goodsOf[k]),
                                        ToFixed(AsFloat(rows.Rows[k].V[cCount]) / d.Count), d.ServiceId});
        }
      } else {
        comp = catalogue.GetComposition(d.ServiceId, d.Date);
      }
      // Serves both sources. The same text is logged and thrown, and the exception ends the
      // folding of the whole table.
      if (comp.empty()) {
        const std::string msg =
            Format("FoldingServices: Не найден состав услуги ID_GOODS: %d на дату %s"_cp, {d.ServiceId, DateTimeToStr(d.Date)});
        log(msg);
        throw EDatabaseError(msg);
      }
      // Value taken from components at each price, kept as whole ten-thousandths so that adding
      // many portions does not gather floating-point error.
      std::int64_t z = 0, r = 0, p = 0;
      for (const TServiceDetRec& e : comp) {
        if (!e.Goods || e.Goods->Id < 1) continue;
        // What is still to be taken for this component: 2 services with 15000 (1.5 per unit) need
        // 3.
        double rest = std::fabs(d.Count * FromFixed(e.Count));
        // May draw on several lines: a need of 5 against lines of 3 and 4 takes 3, empties the
        // first, then takes 2 and leaves 2. The threshold is one step of the fixed-point counts; a
        // smaller remainder is rounding noise and must not send the loop looking for another line.
        while (rest > 0.0001) {
          // A composition taken from the document draws only on lines marked with this service;
          // one from the history draws on any live line of the goods in the document.
          TMemTable::TRow* line = locate(d.DocId, e.Goods->Id, d.OwnComposition ? &d.ServiceId : nullptr);
          if (!line)
            throw EDatabaseError(
                Format("FoldingServices: Обработка услуг. Не найден товар из услуги. IDDOC: %d ServiceId: %d ID_GOODS: %d Count: %n %s"_cp,
                       {d.DocId, d.ServiceId, e.Goods->Id, rest, CompositionText(comp)}));
          const double have = AsFloat(line->V[cCount]);
          const double q = std::min(have, rest);
          rest -= q;
          const double zp = zCol >= 0 ? AsFloat(line->V[static_cast<std::size_t>(zCol)]) : 0;
          const double rp = AsFloat(line->V[cR]), pp = AsFloat(line->V[cP]);
          if (zCol >= 0) z += ToFixed(zp * q);
          r += ToFixed(rp * q);
          p += ToFixed(pp * q);
          line->V[cCount] = TDbValue(have - q);
          // Each sum falls by the same price times quantity that the service receives, up to
          // rounding to ten-thousandths.
          if (zsCol >= 0) line->V[static_cast<std::size_t>(zsCol)] = TDbValue(AsFloat(line->V[static_cast<std::size_t>(zsCol)]) - zp * q);
          if (rsCol >= 0) line->V[static_cast<std::size_t>(rsCol)] = TDbValue(AsFloat(line->V[static_cast<std::size_t>(rsCol)]) - rp * q);
          if (psCol >= 0) line->V[static_cast<std::size_t>(psCol)] = TDbValue(AsFloat(line->V[static_cast<std::size_t>(psCol)]) - pp * q);
          // One record per portion, so a component drawn from two lines is reported twice, each
          // with the prices of its own line.
          if (taken) {
            TTakenComponent t;
            t.SrvId = d.ServiceId;
            t.DocId = static_cast<int>(AsInt(line->V[cDoc]));
            t.GoodsId = static_cast<int>(AsInt(line->V[cGoods]));
            t.Name = AsText(line->V[cName]);
            t.Count = q;
            if (zCol >= 0) t.ZPrice = zp;
            t.RPrice = rp;
            t.PPrice = pp;
            taken->push_back(std::move(t));
          }
          // The exact comparison holds because q is have itself when the line is used up. Without
          // the mark, locate would return the same empty line again and the loop would not
          // advance.
          if (have - q == 0) line->Deleted = true;
        }
      }
      TMemTable::TRow* line = locate(d.DocId, d.ServiceId, d.OwnComposition ? &d.ServiceId : nullptr);
      if (!line)
        throw EDatabaseError(
            Format("FoldingServices: Обработка услуг: Не найдена услуга. IDDOC: %d ID_GOODS: %d"_cp, {d.DocId, d.ServiceId}));
      // Price columns receive the value per unit of the service, sum columns the whole of it.
      // Components worth 300 under a service counted 2 add 150 to the price and 300 to the sum. A
      // column index of -1 is passed over.
      auto add = [&](int col, std::int64_t amount, bool perUnit) {
        if (col < 0) return;
        const std::size_t c = static_cast<std::size_t>(col);
        const double value = AsFloat(line->V[c]) + (perUnit ? FromFixed(amount) / d.Count : FromFixed(amount));
        line->V[c] = TDbValue(value);
      };
      add(zCol, z, true);
      add(static_cast<int>(cR), r, true);
      add(static_cast<int>(cP), p, true);
      add(zsCol, z, false);
      add(rsCol, r, false);
      add(psCol, p, false);
    }
  }
  log(Format("FoldingServices: Cворачивание услуг: (cds• %d) %s"_cp, {live() - start, timer.ElapsedText(false)}));
}

}  // namespace koru::shopops
