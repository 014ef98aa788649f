// The shift report's data lists: grades with their sales per pay type and
// receipt type, the same per pay type for chosen receipt types, tanks and
// dispenser nozzles, each summarising the memory tables of the range. Rows of
// the sales table are reached through an index made once per list, so a list
// costs one pass over each table.
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

// A column of a memory table read on the current row; an absent optional
// column reads as null.
class TCol {
 public:
  // The field is looked up once and kept, so later reads follow whatever row the table stands on.
  // A required column goes through FieldByName, an optional one through FindField, whose null
  // result makes the readers below return zero or an empty string.
  TCol(TClientDataSet& ds, const char* name, bool required) : f_(required ? &ds.FieldByName(name) : ds.FindField(name)) {}
  bool Exists() const { return f_ != nullptr; }
  bool IsNull() const { return !f_ || f_->IsNull(); }
  int Int() const { return f_ ? f_->AsInteger() : 0; }
  double Dbl() const { return f_ ? f_->AsFloat() : 0.0; }
  TCurrency Cur() const { return TCurrency{f_ ? f_->AsCurrency() : 0}; }
  std::string Str() const { return f_ ? f_->AsString() : std::string(); }

 private:
  TClientField* f_;
};

// Adds the scaled integers directly, so summing many rows brings in no rounding error.
TCurrency CurAdd(TCurrency a, TCurrency b) { return TCurrency{a.Scaled + b.Scaled}; }
// Litres times a currency price, rounded to the currency's four places.
TCurrency CurTimes(double l, TCurrency p) { return TCurrency{std::llrint(l * static_cast<double>(p.Scaled))}; }
// The scale is 10000 to one: 453000 becomes 45.3.
double CurDbl(TCurrency c) { return static_cast<double>(c.Scaled) / 10000.0; }

// Looks the key up in the list and calls make only when it is not there. Whatever make fills in
// therefore comes from the first row met for that key; later rows only change what the caller
// updates itself.
template <class T>
T* FindOrAdd(TStringList& list, const std::string& key, const std::function<T*()>& make) {
  int i = list.IndexOf(key);
  if (i >= 0) return static_cast<T*>(list.GetObject(i));
  T* obj = make();
  list.AddObject(key, obj);
  return obj;
}

std::unique_ptr<TStringList> NewOwningList() {
  auto l = std::make_unique<TStringList>();
  // The list frees the objects put into it, which lets FindOrAdd hand over plain pointers from
  // new.
  l->OwnsObjects = true;
  return l;
}

// Runs one step of a list build, labelling what escapes it.
template <class F>
void Step(const std::string& label, F&& f) {
  try {
    f();
  } catch (...) {
    // FillSiloList uses the tank pointer set in its first step without a check, so RaiseWrapped
    // must not return. The enclosing method's own handler then adds its label as well.
    RaiseWrapped(label);
  }
}

// The sales rows (SiloVO) of each shift and tank: record numbers by
// (SmNum, SiloNum), in table order.
struct TSalesIndex {
  // Holds record numbers, not values, so a reader must call SetRecNo before reading a row, and the
  // index must be made again once rows are added to the table.
  std::map<std::pair<int, int>, std::vector<int>> Rows;
  explicit TSalesIndex(TClientDataSet& vo) {
    TCol sm(vo, "SMNUM", true), silo(vo, "SILONUM", true);
    for (vo.First(); !vo.Eof(); vo.Next()) Rows[{sm.Int(), silo.Int()}].push_back(vo.RecNo());
  }
  const std::vector<int>& Of(int smNum, int siloNum) const {
    // A shift and tank without sales gets this shared empty vector, so callers can loop over the
    // result by reference without a test.
    static const std::vector<int> none;
    auto it = Rows.find({smNum, siloNum});
    return it == Rows.end() ? none : it->second;
  }
};

// One sales row and the rules every list applies to it.
struct TSalesRow {
  TCol Vid, Check, Litre, Kg, Summa, RevLitre, RevKg, RevSumma;
  explicit TSalesRow(TClientDataSet& vo)
      : Vid(vo, "VIDOPL", true),
        Check(vo, "CHECKTYPE", true),
        Litre(vo, "LITRE", true),
        Kg(vo, "KG", true),
        Summa(vo, "SUMMA", true),
        RevLitre(vo, "REVLITRE", false),
        RevKg(vo, "REVKG", false),
        RevSumma(vo, "REVSUMMA", false) {}
  // Pay type 2 with receipt type 1 gives "2-1". The key "0-0" is also written out in
  // AddOutflowRevision and must keep this form.
  std::string Key() const { return std::to_string(Vid.Int()) + "-" + std::to_string(Check.Int()); }
};

// One builder serves one list build: it remembers which shifts had revised sales, and a builder
// reused for another list would carry those marks over.
class TListBuilder {
 public:
  explicit TListBuilder(TCloseSmenaRep& rep) : rep_(rep) {}

  // The money rule of the report setting RepSmType.
  void AddMoney(TSaleItem& item, double l, double kg, TCurrency s, TCurrency price) const {
    item.Litre += l;
    item.Kg += kg;
    // Setting 0 sums the recorded money, setting 1 sums litres times price, and other values leave
    // Summa alone. For 10 litres at 50.00 recorded as 495.00, setting 0 adds 495.00 and setting 1
    // adds 500.00; PriceSumma gets 500.00 either way.
    if (rep_.Context().Numbers().RepSmType == 0)
      item.Summa = CurAdd(item.Summa, s);
    else if (rep_.Context().Numbers().RepSmType == 1)
      item.Summa = CurAdd(item.Summa, CurTimes(l, price));
    item.PriceSumma = CurAdd(item.PriceSumma, CurTimes(l, price));
  }

  // A sales row: the money rule, and in the alternative data mode the
  // revised values, which also mark the shift as revised.
  void AddSales(TSaleItem& item, const TSalesRow& r, TCurrency price, int smNum) {
    AddMoney(item, r.Litre.Dbl(), r.Kg.Dbl(), r.Summa.Cur(), price);
    // Tables without REVLITRE have no revised values, so the row keeps its main values only.
    if (!rep_.UseAltData() || !r.RevLitre.Exists()) return;
    // The revised values are added on top of the main ones rather than replacing them, and one
    // positive value, litres or money, is enough.
    if (r.RevLitre.Dbl() > 0 || r.RevSumma.Cur().Scaled > 0) {
      AddMoney(item, r.RevLitre.Dbl(), r.RevKg.Dbl(), r.RevSumma.Cur(), price);
      revised_.insert(smNum);
    }
  }

  // The tank outflow revision of a SmSilo row (alternative data mode).
  void AddOutflowRevision(TStringList& items, TClientDataSet& silo, int smNum, TCurrency price) {
    if (!rep_.UseAltData()) return;
    TCol rsx(silo, "SILORSXREV", false), rsxR(silo, "SILORSXREVR", false), udVes(silo, "UDVES", true);
    // The tank's outflow revision is skipped once a revised sales row has been seen for the shift,
    // so the caller must run AddSales on the tank's rows first.
    if (!(rsx.Dbl() > 0) || revised_.count(smNum)) return;
    // This is the key of a sales row with pay type 0 and receipt type 0, so the revision joins
    // that cash line if there is one and otherwise starts it.
    TSaleItem* item = FindOrAdd<TSaleItem>(items, "0-0", [] {
      auto* i = new TSaleItem;
      i->CheckType = 0;
      return i;
    });
    item->Litre += rsx.Dbl();
    item->Summa = CurAdd(item->Summa, rsxR.Cur());
    item->PriceSumma = CurAdd(item->PriceSumma, CurTimes(rsx.Dbl(), price));
    // Mass comes from the density in the tank's row: 100 litres at 0.75 add 75 kg.
    item->Kg += udVes.Dbl() * rsx.Dbl();
    item->VidOpl = 0;
  }

  static TSaleItem* Item(TStringList& items, const TSalesRow& r) {
    return FindOrAdd<TSaleItem>(items, r.Key(), [&] {
      auto* i = new TSaleItem;
      i->VidOpl = r.Vid.Int();
      i->CheckType = static_cast<std::uint8_t>(r.Check.Int());
      return i;
    });
  }

 private:
  TCloseSmenaRep& rep_;
  std::set<int> revised_;  // shifts with a revised sales row, for this build
};

}  // namespace

void TCloseSmenaRep::BuildGsmList() {
  try {
    auto list = NewOwningList();
    TListBuilder b(*this);
    TSalesIndex index(*siloVOData_);
    TSalesRow vo(*siloVOData_);
    // Fuelling counts by shift, tank and pay type.
    std::map<std::tuple<int, int, int>, std::int64_t> counts;
    {
      TCol sm(*logTranData_, "SMNUM", true), silo(*logTranData_, "SILONUM", true), vid(*logTranData_, "VIDOPL", true),
          kolvo(*logTranData_, "KOLVO", true);
      // KOLVO is summed in scaled currency units and later wrapped in a TCurrency without
      // conversion. Rows with no pay type are left out.
      for (logTranData_->First(); !logTranData_->Eof(); logTranData_->Next())
        if (!vid.IsNull()) counts[{sm.Int(), silo.Int(), vid.Int()}] += kolvo.Cur().Scaled;
    }
    TClientDataSet& s = *smSiloData_;
    TCol sm(s, "SMNUM", true), silo(s, "SILONUM", true), gsm(s, "GSMNAME", true), price(s, "GSMPRICE", true);
    for (s.First(); !s.Eof(); s.Next()) {
      const TCurrency p = price.Cur();
      std::string key = gsm.Str();
      // With the price in the key, a grade sold at two prices in the range gets two entries.
      // Without it the shifts merge into one entry, which keeps the price of the first row met.
      if (Context().Numbers().FinPrcDelim) key += "=" + Format("%.2f", {CurDbl(p)}, Context().Formats());
      TGSMInfo_2* grade = FindOrAdd<TGSMInfo_2>(*list, key, [&] {
        auto* g = new TGSMInfo_2;
        g->GsmPrice = CurDbl(p);
        return g;
      });
      for (int rec : index.Of(sm.Int(), silo.Int())) {
        // Moves only the sales table, which the columns in vo read; the outer loop's place in
        // smSiloData_ is untouched.
        siloVOData_->SetRecNo(rec);
        TSaleItem* item = TListBuilder::Item(grade->Items, vo);
        auto c = counts.find({sm.Int(), silo.Int(), item->VidOpl});
        if (c != counts.end()) item->Count = CurAdd(item->Count, TCurrency{c->second});
        b.AddSales(*item, vo, p, sm.Int());
      }
      // Comes after the sales loop because AddSales decides whether this shift still takes the
      // outflow revision.
      b.AddOutflowRevision(grade->Items, s, sm.Int(), p);
    }
    list->Sort();
    // The member is replaced only when the whole build has succeeded; an error leaves the previous
    // list in place.
    gsmList_ = std::move(list);
  } catch (...) {
    RaiseWrapped("ФормирСпискаГСМ"_cp);
  }
}

// Folds the receipt types of BuildGsmList's result into one line per pay type, so that list must
// be built first. Without it nothing is done and the present list by pay type stays.
void TCloseSmenaRep::BuildGsmListByPayType(const std::set<int>& checkTypes) {
  if (!gsmList_) return;
  try {
    auto list = NewOwningList();
    for (int g = 0; g < gsmList_->Count(); ++g) {
      auto* src = static_cast<TGSMInfo_2*>(gsmList_->GetObject(g));
      auto* grade = new TGSMInfo_2;
      grade->GsmPrice = src->GsmPrice;
      list->AddObject(gsmList_->Get(g), grade);
      for (int i = 0; i < src->Items.Count(); ++i) {
        auto* from = static_cast<TSaleItem*>(src->Items.GetObject(i));
        // The line is made before the receipt type is tested, so a pay type with no chosen
        // receipts still appears, with nothing added to it.
        TSaleItem* to = FindOrAdd<TSaleItem>(grade->Items, std::to_string(from->VidOpl), [&] {
          auto* n = new TSaleItem;
          n->VidOpl = from->VidOpl;
          return n;
        });
        if (from->CheckType <= 15 && checkTypes.count(from->CheckType)) {
          to->Litre += from->Litre;
          to->Kg += from->Kg;
          to->Summa = CurAdd(to->Summa, from->Summa);
          // When several receipt types merge, the line keeps the type of the last one added.
          to->CheckType = from->CheckType;
        }
      }
    }
    list->Sort();
    gsmListByPayType_ = std::move(list);
  } catch (...) {
    RaiseWrapped("ФормирСпискаГСМ2"_cp);
  }
}

void TCloseSmenaRep::FillSiloList() {
  try {
    auto list = NewOwningList();
    TListBuilder b(*this);
    TClientDataSet& s = *smSiloData_;
    const bool alt = UseAltData();
    TCol sm(s, "SMNUM", true), silo(s, "SILONUM", true), gsm(s, "GSMNAME", true), price(s, "GSMPRICE", true);
    TCol begKgCol(s, "SILOBEGKG", false), endKgCol(s, "SILOENDKG", false), blocked(s, "BLOCKED", false),
        begTemper(s, "BEGTEMPER", false), waitPrx(s, "WAITPRXL", false), isBuffer(s, "ISBUFFER", false);
    // Rows added to the sales table below are indexed as they come.
    TSalesIndex index(*siloVOData_);
    for (s.First(); !s.Eof(); s.Next()) {
      const int smNum = sm.Int(), siloNum = silo.Int();
      const TCurrency p = price.Cur();
      TSiloInfo* t = nullptr;
      Step("СозданиеЗаписиОРезервуаре"_cp, [&] {
        // SILONUM counts from zero and the list shows it from one. The grade is part of the key,
        // so a tank whose grade changes within the range gets an entry for each grade.
        t = FindOrAdd<TSiloInfo>(*list, std::to_string(siloNum + 1) + "_" + gsm.Str(), [&] {
          auto* n = new TSiloInfo;
          n->SiloNum = siloNum + 1;
          n->SiloName = s.FieldByName("SILONAME").AsString();
          n->MaxVolume = s.FieldByName("MAXVOLUME").AsFloat();
          n->GsmName = gsm.Str();
          n->GsmPrice = CurDbl(p);
          n->IsBuffer = isBuffer.Exists() && isBuffer.Int() == 1;
          return n;
        });
      });
      auto f = [&](const char* name) { return s.FieldByName(name).AsFloat(); };
      auto cur = [&](const char* name) { return TCurrency{s.FieldByName(name).AsCurrency()}; };
      // Begin values come from the first shift's row and end values from the last one's; for a
      // single shift both blocks run on the same row.
      if (smNum == begSmena_)
        Step("ДанныеПоНачалуДиапазона"_cp, [&] {
          t->BegL = f("SILOBEGL");
          t->UdVesBeg = f("UDVESBEG");
          // The stored mass is used when there is one, otherwise litres times density: 10000
          // litres at 0.75 give 7500 kg.
          t->BegKg = !begKgCol.IsNull() ? begKgCol.Dbl() : t->BegL * t->UdVesBeg;
          t->BegLevel = f("SILOBEG");
          // BLOCKED stands for a group of columns: when it exists, the begin block, pressure and
          // water columns are read by name and must exist too.
          if (blocked.Exists()) {
            t->BegBlocked = s.FieldByName("BEGBLOCKED").AsInteger() == 1;
            t->BegPressure = cur("BEGPRESSURE");
            t->BegWater = cur("BEGWASSER");
          }
          if (begTemper.Exists()) t->BegTemper = begTemper.Dbl();
          t->BegCalcKg = alt ? f("SILOBEGCALCREVKG") : f("SILOBEGCALCKG");
          t->BegCalcL = alt ? f("SILOBEGCALCREV") : f("SILOBEGCALCL");
          t->BegCalcKgByDensity = t->BegCalcL * t->UdVesBeg;
        });
      if (smNum == endSmena_)
        Step("ДанныеПоОкончаниюДиапазона"_cp, [&] {
          t->GsmPrice = CurDbl(p);
          t->Water = f("SILOWASSER");
          t->Temper = f("SILOTEMPER");
          t->UdVes = f("UDVES");
          t->UdVesEnd = f("UDVESEND");
          t->EndL = f("SILOENDL");
          t->EndKg = !begKgCol.IsNull() ? endKgCol.Dbl() : t->EndL * t->UdVesEnd;
          t->EndLevel = f("SILOEND");
          if (blocked.Exists()) {
            t->EndBlocked = blocked.Int() == 1;
            t->Pressure = cur("PRESSURE");
          }
          // WAITPRXL likewise answers for the other three waiting columns.
          if (waitPrx.Exists()) {
            t->WaitPrxL = cur("WAITPRXL");
            t->WaitPrxKg = cur("WAITPRXKG");
            t->WaitRsxL = cur("WAITRSXL");
            t->WaitRsxKg = cur("WAITRSXKG");
          }
          t->EndCalcKg = alt ? f("SILOENDCALCREVKG") : f("SILOENDCALCKG");
          t->EndCalcLevel = alt ? f("SILOENDCALCREV") : f("SILOENDCALC");
          // The revised column names are not symmetrical: begin litres are in SILOBEGCALCREV, but
          // end litres are in SILOENDCALCREVL, while SILOENDCALCREV is read as the level.
          t->EndCalcL = alt ? f("SILOENDCALCREVL") : f("SILOENDCALCL");
          t->EndCalcKgByDensity = t->EndCalcL * t->UdVesEnd;
        });
      Step("ДанныеПоВсемуДиапазону"_cp, [&] {
        t->Prx += f("SILOPRX");
        t->PrxKg += f("SILOPRKG");
        t->PrxFact += f("PRXFACT");
        t->PrxFactKg += f("PRXFACTKG");
        t->RashL += f("SILORASHL");
        t->RashKg += f("SILORASHKG");
        t->RashFact += f("SILORASHFACT");
        t->RashFactKg += f("SILORASHFACTKG");
        if (alt) {
          // Revised receipts are added to the recorded ones, with their mass worked out from the
          // row's density: 200 litres at 0.8 add 160 kg.
          t->Prx += f("SILOPRXREV");
          t->PrxKg += f("SILOPRXREV") * f("UDVES");
        }
        const double bookBegL = alt ? f("SILOBEGCALCREV") : f("SILOBEGCALCL");
        const double bookEndL = alt ? f("SILOENDCALCREVL") : f("SILOENDCALCL");
        const double bookBegKg = alt ? f("SILOBEGCALCREVKG") : f("SILOBEGCALCKG");
        const double bookEndKg = alt ? f("SILOENDCALCREVKG") : f("SILOENDCALCKG");
        // The measured change less the book change, summed over the shifts. If the tank goes from
        // 5000 to 4200 litres and the books from 5000 to 4180, the surplus is -800 - (-820) = 20.
        t->SurplusL += (f("SILOENDL") - f("SILOBEGL")) - (bookEndL - bookBegL);
        const bool measured = !begKgCol.IsNull();
        const double begMass = measured ? begKgCol.Dbl() : f("SILOBEGL") * f("UDVESBEG");
        const double endMass = measured ? endKgCol.Dbl() : f("SILOENDL") * f("UDVESEND");
        t->SurplusKg += (endMass - begMass) - (bookEndKg - bookBegKg);
      });
      // In the alternative data mode every tank has a cash line in every shift.
      if (alt) {
        bool hasCash = false;
        for (int rec : index.Of(smNum, siloNum)) {
          siloVOData_->SetRecNo(rec);
          // Only the pay type is looked at here, so a row of pay type 0 counts whatever its
          // receipt type.
          if (siloVOData_->FieldByName("VIDOPL").AsInteger() == 0) hasCash = true;
        }
        if (!hasCash) {
          siloVOData_->Append();
          siloVOData_->FieldByName("SMNUM").SetAsInteger(smNum);
          siloVOData_->FieldByName("SILONUM").SetAsInteger(siloNum);
          siloVOData_->FieldByName("VIDOPL").SetAsInteger(0);
          siloVOData_->FieldByName("CHECKTYPE").SetAsInteger(0);
          siloVOData_->FieldByName("LITRE").SetAsFloat(0);
          siloVOData_->FieldByName("SUMMA").SetAsCurrency(0);
          siloVOData_->FieldByName("KG").SetAsFloat(0);
          siloVOData_->Post();
          // Made again so that the sales loop below finds the new row. The row stays in
          // siloVOData_, so a list built from that table afterwards sees it too.
          index = TSalesIndex(*siloVOData_);
        }
      }
      TSalesRow vo(*siloVOData_);
      for (int rec : index.Of(smNum, siloNum)) {
        siloVOData_->SetRecNo(rec);
        b.AddSales(*TListBuilder::Item(t->Items, vo), vo, p, smNum);
      }
      b.AddOutflowRevision(t->Items, s, smNum, p);
    }
    siloList_ = std::move(list);
  } catch (...) {
    RaiseWrapped("ЗаполнитьСписокРезервуаров"_cp);
  }
}

void TCloseSmenaRep::FillTrkList() {
  try {
    auto list = NewOwningList();
    std::map<std::pair<int, int>, double> density;  // (SmNum, tank number) -> UdVes
    {
      TCol sm(*smSiloData_, "SMNUM", true), silo(*smSiloData_, "SILONUM", true), udVes(*smSiloData_, "UDVES", true);
      // Keyed by the tank number counted from one, as the nozzle loop looks it up.
      for (smSiloData_->First(); !smSiloData_->Eof(); smSiloData_->Next())
        density[{sm.Int(), silo.Int() + 1}] = udVes.Dbl();
    }
    TClientDataSet& t = *smTrkData_;
    TCol sm(t, "SMNUM", true), idx(t, "TRKINDEX", true), pist(t, "PISTOLET", true), gsm(t, "GSMNAME", true),
        silo(t, "SILONUM", true), price(t, "GSMPRICE", true), trkBeg(t, "TRKBEG", true), trkEnd(t, "TRKEND", true),
        trk2Beg(t, "TRK2BEG", false), trk2End(t, "TRK2END", false), begEl(t, "BEGELCOUNTER", true),
        endEl(t, "ENDELCOUNTER", true), el(t, "ELCOUNTER", true), smena(t, "TRKSMENA", true),
        smenaKg(t, "TRKSMENAKG", false), smenaM(t, "TRKSMENAM", true), pereliv(t, "PERELIV", false);
    const bool alt = UseAltData();
    for (t.First(); !t.Eof(); t.Next()) {
      const int smNum = sm.Int();
      // The tank is not in the key, so a nozzle moved to another tank with the same grade keeps
      // one entry.
      const std::string key = std::to_string(idx.Int()) + "_" + std::to_string(pist.Int()) + "_" + gsm.Str();
      TTRKInfo* n = FindOrAdd<TTRKInfo>(*list, key, [&] {
        auto* i = new TTRKInfo;
        i->TrkIndex = idx.Int();
        i->SiloNum = silo.Int() + 1;
        i->Pistolet = pist.Int();
        i->GsmName = gsm.Str();
        i->GsmPrice = price.Dbl();
        return i;
      });
      if (smNum == begSmena_) {
        n->TrkBeg = trkBeg.Dbl();
        if (trk2Beg.Exists()) n->Trk2Beg = trk2Beg.Dbl();
        n->BegElCounter = begEl.Dbl();
      }
      auto d = density.find({smNum, silo.Int() + 1});
      if (d != density.end()) {
        n->UdVes = d->second;
      } else {
        // A missing tank row does not stop the report: the shift's calculated mass counts as zero
        // and the log gets a message.
        n->UdVes = 0;
        ReportsLog(4, Format("FillTrkList -> Не найден резервуар №%d. Вероятно, была нарушена целостность данных для "_cp
                             "смены №%d. Информация в отчете может быть некорректной!"_cp,
                             {silo.Int(), smNum}));
      }
      const double rowPrice = price.Dbl();
      n->TrkSmena += smena.Dbl();
      n->TrkSmenaKgCalc += smena.Dbl() * n->UdVes;
      if (smenaKg.Exists()) n->TrkSmenaKg += smenaKg.Dbl();
      // Each shift is valued at its own price: 100 litres at 50 and 100 at 52 give 10200.
      n->TrkSumma += smena.Dbl() * rowPrice;
      if (alt) {
        const double cor = t.FieldByName("TRKSMENACOR").AsFloat();
        n->TrkSmena += cor;
        n->TrkSmenaKgCalc += cor * n->UdVes;
        // Cleared on every row, so in this mode the stored mass stays zero and TrkSmenaKgCalc,
        // which includes the correction, carries the mass.
        n->TrkSmenaKg = 0;
        n->TrkSumma += cor * rowPrice;
      }
      n->TrkSmenaM += smenaM.Dbl();
      n->ElCounter += el.Dbl();
      if (pereliv.Exists()) n->Pereliv += pereliv.Dbl();
      const double counted = trkEnd.Dbl() - trkBeg.Dbl();
      // If the electronic counter moved by 505 and the main one by 500, the difference is 5, and
      // an overfill of 2 below makes it 7. It is assigned rather than summed, so the nozzle's last
      // row stands.
      n->CounterDiff = (endEl.Dbl() - begEl.Dbl()) - counted;
      const double d0 = el.Dbl() - counted;
      double dd = d0;
      if (pereliv.Exists()) {
        dd += pereliv.Dbl();
        n->CounterDiff += pereliv.Dbl();
      }
      n->CounterDiffSumma = rowPrice * n->CounterDiff;
      // Only positive excess is summed, so a shift below zero does not offset another. With
      // ELCOUNTER 499, a counted 500 and an overfill of 2, d0 is -1 and adds nothing, while dd is
      // 1 and goes into Excess.
      if (d0 > 0) {
        n->ExcessNoOverfill += d0;
        n->ExcessNoOverfillSumma += rowPrice * d0;
      }
      if (dd > 0) {
        n->Excess += dd;
        n->ExcessSumma += rowPrice * dd;
      }
      if (smNum == endSmena_) {
        // Tank and price were set from the first row met; the last shift's values replace them
        // here.
        n->SiloNum = silo.Int() + 1;
        n->GsmPrice = rowPrice;
        n->TrkEnd = trkEnd.Dbl();
        // Older station databases have no second counter: it stays 0.
        if (trk2End.Exists()) n->Trk2End = trk2End.Dbl();
        n->EndElCounter = endEl.Dbl();
      }
    }
    trkList_ = std::move(list);
  } catch (...) {
    RaiseWrapped("ЗаполнитьСписокТРК"_cp);
  }
}

}  // namespace koru
