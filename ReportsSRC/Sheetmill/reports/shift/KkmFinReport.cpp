// The cash-register financial report: the registers of the range's checks
// and of the trade departments' documents, each with its fuel sections (one
// per register sub-number in use), its goods rows as the template's
// "RepType" asks, and its totals; grand totals over all registers.
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/reports/shift/KkmFinReport.h"

#include <algorithm>
#include <array>
#include <memory>

#include "Library/ErrorTexts.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/CallerSql.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/shift/MoneyData.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Both amounts start at zero so that new entries can be added to directly.
struct TKKMVOSum {
  double Liter = 0;
  double Summa = 0;
};

// The amounts of one level (a section, a register, the report, a
// department's goods): by check type 0 .. 8 and by pay type.
struct TLevel {
  // The index is the check type itself; amounts with a type outside 0 to 8 appear only in Pay.
  std::array<TKKMVOSum, 9> Types{};
  TOrderedSums<TKKMVOSum> Pay;
  // Books one amount twice, under its pay type and under its check type. With pay type 3 and check
  // type -1, 10 litres for 500 go to Pay "3" and to no Types slot, so the type sums can be lower
  // than the pay sums.
  void Add(int vidOpl, int checkType, double l, double s) {
    TKKMVOSum& p = Pay.Get(std::to_string(vidOpl));
    p.Liter += l;
    p.Summa += s;
    if (checkType >= 0 && checkType <= 8) {
      Types[static_cast<std::size_t>(checkType)].Liter += l;
      Types[static_cast<std::size_t>(checkType)].Summa += s;
    }
  }
};

// None runs no goods queries. Together gives one row over the connected departments, One and
// OneNamed a single row under a fixed title or the department's name, and Numbered and Named
// separate rows for each department and register number.
enum class TGoodsType { None, Together, One, OneNamed, Numbered, Named };

// An empty department folder switches goods off whatever the template asks, so "2a" without a
// folder still gives None. The comparison ignores case, and an unknown or empty value falls
// through to Named.
TGoodsType GoodsTypeOf(const std::string& repType, const std::string& depFolder) {
  const std::string t = AnsiLowerCase(repType);
  if (t == "1" || depFolder.empty()) return TGoodsType::None;
  if (t == "2a") return TGoodsType::Together;
  if (t == "2b") return TGoodsType::One;
  if (t == "2c") return TGoodsType::OneNamed;
  if (t == "2d") return TGoodsType::Numbered;
  return TGoodsType::Named;
}

// Payment check code to check type.
int CheckTypeOfCode(int code) {
  // Codes 1 to 5 map to one less, 6 and 7 to 7 and 8, and anything else, 0 included, to 5. The
  // result therefore lies within 0 to 8 and has a slot in TLevel::Types.
  switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 7;
    case 7: return 8;
    default: return 5;
  }
}



// Owns its connection, so it can be moved but not copied. HasKKMNum records whether DOCUMENTS has
// the KKMNUM column, because the query texts must not name a missing column.
struct TDepartment {
  std::string Name;
  std::unique_ptr<TIBDatabase> Db;
  bool HasKKMNum = false;
};

// Build drives the work: it connects the departments, gathers the registers from both sources,
// then lets Register write each one while report_ collects the grand totals. The sums and lists
// are not cleared, so an object serves one Build. The creator, the datasets and the department
// list are held by reference and must outlive it.
class TFinKKMRep {
 public:
  TFinKKMRep(TReportCreator& creator, TClientDataSet& smLog, TClientDataSet& siloVO, bool altData, std::int32_t beg,
             std::int32_t end, const std::string& depFolder, const std::vector<std::string>& depList)
      : Creator(creator), Database(creator.StationDb()), Settings(creator.Context().Settings()), SmLogData(smLog), SiloVOData(siloVO), AltDataMode(altData), BegSmena(beg), EndSmena(end),
        DepFolder(depFolder), DepList(depList) {
    // The first shift's row gives the start of the period and of the sale index range. If the log
    // is closed or has no such row, both stay zero. Locate moves the cursor of the dataset shared
    // with the other sections.
    if (SmLogData.Active() && SmLogData.Locate("SMNUM", {TDbValue(static_cast<long long>(beg))})) {
      BegTime = SmLogData.FieldByName("BEGTIME").AsDateTime();
      IndexSaleBeg = SmLogData.FieldByName("INDEXSALE_BEG").AsInteger();
    }
    // The upper bounds come from the last shift's own row, so a range of several shifts is covered
    // from the first opening to the last closing.
    if (SmLogData.Active() && SmLogData.Locate("SMNUM", {TDbValue(static_cast<long long>(end))})) {
      EndTime = SmLogData.FieldByName("ENDTIME").AsDateTime();
      IndexSaleEnd = SmLogData.FieldByName("INDEXSALE_END").AsInteger();
    }
  }

  // Appends to html only in its last step, so a failure anywhere earlier leaves the caller's
  // string as it was.
  void Build(const std::string& templateFile, std::string& html) {
    TReportOutput out(Creator.Context(), templateFile);
    THTML_Jet& jet = out.Html();
    jet_ = &jet;
    // Must be known before the departments are connected, since the mode decides which of them are
    // opened.
    goodsType_ = GoodsTypeOf(jet.Params.Values("RepType"), DepFolder);
    ShowNames = jet.Params.Values("ShowNames") == "1";
    jet.AddDateTime("DataTime", "dd.mm.yyyy hh:nn:ss", Now());
    // Zero means that no time was taken from the shift log, so the variable is left out instead of
    // showing a meaningless date.
    if (BegTime != 0) jet.AddDateTime("BDate", "dd.mm.yyyy hh:nn:ss", BegTime);
    if (EndTime != 0) jet.AddDateTime("EDate", "dd.mm.yyyy hh:nn:ss", EndTime);
    // Comes before ListRegisters, which sorts the complete list, including the registers found
    // only in department documents.
    if (goodsType_ != TGoodsType::None) ConnectDepartments();
    // Both columns are optional in BCHECK; the flags keep later queries from naming a column the
    // station database lacks.
    HasKA = Creator.Schema().HasColumn("BCHECK", "KA");
    HasKKM = Creator.Schema().HasColumn("BCHECK", "KKM");
    ListRegisters();
    for (const std::string& reg : registers_) {
      try {
        Register(std::stoi(reg));
      } catch (...) {
        // Catches any exception, including ones not derived from std::exception, and labels it as
        // a failure of register processing.
        RaiseWrapped("ОбработкаДанныхККМ"_cp);
      }
    }
    // Written after the register loop because report_ is filled by the fuel and goods queries that
    // run inside it.
    const std::string& money = Settings.MoneyFormat;
    for (int i = 0; i <= 8; ++i) {
      jet.AddOutItogFloat("ITypeL" + std::to_string(i), "%.2n", report_.Types[static_cast<std::size_t>(i)].Liter);
      jet.AddOutItogFloat("IType" + std::to_string(i), money, report_.Types[static_cast<std::size_t>(i)].Summa);
    }
    // The variable names carry the pay type code: pay type 3 fills "IL3" with litres and "IS3"
    // with money.
    for (const auto& [code, s] : report_.Pay.Items()) {
      jet.AddOutItogFloat("IL" + code, "%.2n", s.Liter);
      jet.AddOutItogFloat("IS" + code, money, s.Summa);
    }
    html += out.FinishHtml();
  }

 private:
  // Opens the departments the goods mode needs and collects the registers their documents mention.
  // A department is kept only if connecting, probing and listing all succeed.
  void ConnectDepartments() {
    int p = 0;
    for (const std::string& line : DepList) {
      ++p;
      const std::size_t eq = line.find('=');
      // A line has the form Name=Folder; without an equals sign the whole line is the name and the
      // folder is empty.
      const std::string name = line.substr(0, eq), folder = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      // The single-department modes keep only the entry whose folder matches the requested one,
      // ignoring case and a trailing path delimiter.
      if ((goodsType_ == TGoodsType::One || goodsType_ == TGoodsType::OneNamed) &&
          !AnsiSameText(ExcludeTrailingPathDelimiter(folder), ExcludeTrailingPathDelimiter(DepFolder)))
        continue;
      // A folder outside the department root fails the report; a department
      // that cannot be reached is logged and left out.
      CheckDepartmentFolder(name, folder);
      // Worked out before the try so that the log message in the handler can name the file.
      const std::string file = DepartmentDatabaseFile(folder);
      TDepartment d;
      d.Name = name;
      try {
        d.Db = OpenDepartmentDatabase(name, folder);
        d.HasKKMNum = TSchemaProbe(*d.Db).HasColumn("DOCUMENTS", "KKMNUM");
        ListDepartmentRegisters(d);
      } catch (const std::exception& e) {
        ReportsLog(2, Format("Фин. отчет по кассам -> Подключение к тов. отделу \"%s\" -> %s"_cp, {file, e.what()}));
        continue;
      }
      // The move hands over the open connection, which then stays open for the goods queries until
      // the report object is destroyed.
      departments_.push_back(std::move(d));
    }
  }

  // The request's report row limit, for every query of the report.
  TReportQuery::TRowCap Cap() const { return {CallerQueryRowLimit(Settings.MaxReportRows)}; }

  // Registers come from fuel checks and from department documents, so the same number can arrive
  // several times; it is kept once.
  void AddRegister(const std::string& client) {
    if (std::find(registers_.begin(), registers_.end(), client) == registers_.end()) registers_.push_back(client);
  }

  // Looks at documents of types 2 and 3, the same types GoodsQuery sums. Without a KKMNUM column
  // the query returns 1, which is also the value a null KKMNUM gets.
  void ListDepartmentRegisters(TDepartment& d) {
    TReportQuery q(
        *d.Db,
        std::string("SELECT DISTINCT ClientNum") + (d.HasKKMNum ? ", COALESCE(KKMNUM, 1) AS KKMNUM" : ", 1 AS KKMNUM") +
            " FROM DOCUMENTS WHERE (ClientNum IS NOT NULL) AND (DATA BETWEEN :B AND :E) AND (\"TYPE\" IN (2, 3))",
        Cap());
    q.ParamByName("B").SetAsDateTime(BegTime);
    q.ParamByName("E").SetAsDateTime(EndTime);
    q.Open();
    for (; !q.Eof(); q.Next()) {
      const std::string client = std::to_string(q.Fields(0).AsInteger());
      AddRegister(client);
      // Department Shop with client 5 and register number 2 gives "Shop#5_2"; Goods later finds
      // the numbers by the part up to the underscore.
      const std::string key = d.Name + "#" + client + "_" + std::to_string(q.Fields(1).AsInteger());
      if (std::find(depKKMList_.begin(), depKKMList_.end(), key) == depKKMList_.end()) depKKMList_.push_back(key);
    }
    q.Close();
  }

  // Collects the registers with checks in the sale index range and notes which sub-numbers occur.
  // Without the KKM column the query returns 0, so no sub-number is marked.
  void ListRegisters() {
    TReportQuery q(Database, std::string("SELECT DISTINCT Client") +
                                 (HasKKM ? ", COALESCE(KKM,0) AS KKM" : ", 0 AS KKM") +
                                 " FROM BCheck WHERE Client IS NOT NULL AND INDEXSALE BETWEEN :B AND :E",
                   Cap());
    q.ParamByName("B").SetAsInteger(IndexSaleBeg);
    q.ParamByName("E").SetAsInteger(IndexSaleEnd);
    q.Open();
    for (; !q.Eof(); q.Next()) {
      AddRegister(std::to_string(q.Fields(0).AsInteger()));
      const int kkm = q.Fields(1).AsInteger();
      // Sub-numbers 1 to 3 use slots 0 to 2. Zero needs no flag because Register writes section 0
      // in any case.
      if (kkm >= 1 && kkm <= 3) KKMUsed[static_cast<std::size_t>(kkm - 1)] = true;
    }
    q.Close();
    // Text order, as the register list is sorted: 10 before 2 before 9.
    std::sort(registers_.begin(), registers_.end(),
              [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  }

  // Can be true only when BCHECK has the KKM column, which is why FuelSection may name that column
  // after asking this alone.
  bool AnyKKMUsed() const { return KKMUsed[0] || KKMUsed[1] || KKMUsed[2]; }

  // Writes one register: its fuel sections, then its goods, then its totals. The same reg level is
  // passed to all of them, so the totals must come last.
  void Register(int client) {
    TLevel reg;
    // Runs even without sales, as it also sets the register's number for the template.
    FuelSection(client, 0, reg);
    for (int s = 1; s <= 3; ++s)
      if (KKMUsed[static_cast<std::size_t>(s - 1)]) FuelSection(client, s, reg);
    if (goodsType_ != TGoodsType::None) Goods(client, reg);
    const std::string& money = Settings.MoneyFormat;
    for (int i = 0; i <= 8; ++i) {
      jet_->AddInItogFloat("TypeL" + std::to_string(i), "%.2n", reg.Types[static_cast<std::size_t>(i)].Liter);
      jet_->AddInItogFloat("Type" + std::to_string(i), money, reg.Types[static_cast<std::size_t>(i)].Summa);
    }
    for (const auto& [code, s] : reg.Pay.Items()) {
      jet_->AddInItogFloat("L" + code, "%.2n", s.Liter);
      jet_->AddInItogFloat("S" + code, money, s.Summa);
    }
    jet_->MakeItog2("%.2n");
    jet_->MakeItog();
    jet_->EndIGroup();
  }

  // Sums one register sub-number over the shifts of the log, then writes its lines. Each query row
  // is added to the section, the register and the report at once, which keeps the three levels in
  // agreement.
  void FuelSection(int client, int sub, TLevel& reg) {
    TLevel section;
    // The outer key is the fuel name; the inner keys are "VO_" with the pay type and "CH_" with
    // the check type, so one list holds both breakdowns.
    TOrderedSums<TOrderedSums<TKKMVOSum>> fuels;
    // Outside the alternative data mode, rows with a non-zero KA are left out; a null KA counts as
    // zero and stays in.
    std::string filter = HasKA && !AltDataMode ? " AND (COALESCE(b.KA, 0) = 0) " : "";
    // With no sub-number in use there is no KKM condition and section 0 takes all of the
    // register's checks. Otherwise each section takes its own number, and checks with a null KKM
    // belong to section 0.
    if (AnyKKMUsed()) filter += " AND (COALESCE(b.KKM, 0) = " + std::to_string(sub) + ") ";
    // The quantity takes its sign from the sum: a check of 500 with quantity 10 adds 10 litres,
    // and one of -500 with quantity 10 subtracts 10.
    TReportQuery q(Database,
                   "SELECT b.CheckType, b.Client, b.GSM, b.VidOpl, Sum(b.Summa) AS Summa, "
                   "Sum(IIF(b.Summa > 0, b.KOLVO, -b.KOLVO)) AS Liter\r\n"
                   "FROM BCheck b WHERE b.INDEXSALE BETWEEN :BegIndexSale AND :EndIndexSale\r\n"
                   " AND (b.Client = :Client) " +
                       filter + "\r\nGROUP BY b.Client, b.GSM, b.VidOpl, b.CheckType",
                   Cap());
    // The query runs once per shift rather than over the whole range because the check type of a
    // pay type is looked up by shift below. The loop leaves the shared log at its end, so later
    // readers must position it again.
    for (SmLogData.First(); !SmLogData.Eof(); SmLogData.Next()) {
      const int smNum = SmLogData.FieldByName("SMNUM").AsInteger();
      q.ParamByName("BegIndexSale").SetAsInteger(SmLogData.FieldByName("INDEXSALE_BEG").AsInteger());
      q.ParamByName("EndIndexSale").SetAsInteger(SmLogData.FieldByName("INDEXSALE_END").AsInteger());
      q.ParamByName("Client").SetAsInteger(client);
      q.Open();
      for (; !q.Eof(); q.Next()) {
        const int vidOpl = q.FieldByName("VIDOPL").AsInteger();
        // A null check type becomes -1, which TLevel::Add books under the pay type only, unless
        // the lookup below supplies a type.
        int checkType = q.FieldByName("CHECKTYPE").IsNull() ? -1 : q.FieldByName("CHECKTYPE").AsInteger();
        // The shift's own row for this pay type overrides the check type stored with the checks,
        // so one pay type can count under different check types in different shifts.
        if (SiloVOData.Active() && SiloVOData.Locate("SMNUM;VIDOPL", {TDbValue(static_cast<long long>(smNum)),
                                                                       TDbValue(static_cast<long long>(vidOpl))}))
          checkType = SiloVOData.FieldByName("CHECKTYPE").AsInteger();
        const double l = FloatOf(q.FieldByName("LITER")), s = FloatOf(q.FieldByName("SUMMA"));
        section.Add(vidOpl, checkType, l, s);
        reg.Add(vidOpl, checkType, l, s);
        report_.Add(vidOpl, checkType, l, s);
        TOrderedSums<TKKMVOSum>& fuel = fuels.Get(q.FieldByName("GSM").AsString());
        TKKMVOSum& vo = fuel.Get("VO_" + std::to_string(vidOpl));
        vo.Liter += l;
        vo.Summa += s;
        // The same bounds as in TLevel::Add, so the per-fuel lines contain the same amounts as the
        // section line.
        if (checkType >= 0 && checkType <= 8) {
          TKKMVOSum& ch = fuel.Get("CH_" + std::to_string(checkType));
          ch.Liter += l;
          ch.Summa += s;
        }
      }
      q.Close();
    }
    // The title counts from one while sub counts from zero: sub 0 is shown as register 1 and sub 2
    // as register 3.
    const std::string title =
        AnyKKMUsed() ? "ГСМ ("_cp + std::to_string(sub + 1) + "-я ККМ)"_cp : "ГСМ"_cp;
    if (sub == 0) jet_->AddInteger("KKM", client);
    if (ShowNames) {
      for (const auto& [fuel, list] : fuels.Items()) {
        // The name is placed inside markup passed to Add, so it has to be escaped here.
        jet_->Add("DepName", "<div align=right>" + HtmlEscape(fuel) + "</div>");
        for (const auto& [key, v] : list.Items()) {
          // Both prefixes are three characters long, so "VO_12" gives "12" and "CH_4" gives "4".
          const std::string code = key.substr(3);
          if (key.rfind("VO_", 0) == 0) {
            jet_->AddFloat("L" + code, "%.2n", v.Liter);
            jet_->AddMoney("S" + code, "", v.Summa);
          } else {
            jet_->AddFloat("TypeL" + code, "%.2n", v.Liter);
            jet_->AddMoney("Type" + code, "", v.Summa);
          }
        }
        jet_->EndLine();
      }
      jet_->Add("DepName", "<div align=right><b>Итого по "_cp + title + ":</b></div>");
    } else {
      jet_->Add("DepName", title);
    }
    // With ShowNames this line is the total under the fuel lines; without it, it is the section's
    // only line.
    for (int i = 0; i <= 8; ++i) {
      jet_->AddFloat("TypeL" + std::to_string(i), "%.2n", section.Types[static_cast<std::size_t>(i)].Liter);
      jet_->AddMoney("Type" + std::to_string(i), "", section.Types[static_cast<std::size_t>(i)].Summa);
    }
    for (const auto& [code, s] : section.Pay.Items()) {
      jet_->AddFloat("L" + code, "%.2n", s.Liter);
      jet_->AddMoney("S" + code, "", s.Summa);
    }
    jet_->EndLine();
  }

  // Adds one department's goods for one register number to the department, register and report
  // levels. Documents of type 2 count as they are and those of type 3 with a minus sign, so type 3
  // lowers the sums.
  void GoodsQuery(TDepartment& d, int client, const std::string& kkmNum, TLevel& dept, TLevel& reg) {
    // The number was cut out of a text key, and std::stoi turns it back into an integer before it
    // enters the SQL. Null counts as 1 here as it did when the keys were listed.
    const std::string kkm = d.HasKKMNum ? " AND COALESCE(d.KKMNUM, 1) = " + std::to_string(std::stoi(kkmNum)) : "";
    auto part = [&](const char* type, const char* sign) {
      return std::string("SELECT d.ClientNum, p.GSMVO, p.\"CHECK\" AS CheckType, ") + sign +
             "SUM(gm.RPrice * gm.\"COUNT\") AS Summa, " + sign +
             "SUM(gm.\"COUNT\") AS KOLVO\r\n"
             "FROM Documents d\r\n"
             "LEFT JOIN SaleDoc sd ON sd.ID_Doc=d.ID_Doc\r\n"
             "LEFT JOIN GoodsMotion gm ON gm.ID_Doc = d.ID_Doc\r\n"
             "LEFT JOIN Payment p ON sd.Payment = p.ID\r\n"
             "WHERE (d.Data BETWEEN :BegTime AND :EndTime) AND (d.\"TYPE\" = " + type +
             ") AND (d.ClientNum = :Client)" + kkm + "\r\nGROUP BY d.ClientNum, p.\"CHECK\", p.GSMVO";
    };
    // UNION ALL matters: a plain UNION would merge equal rows of the two halves and lose their
    // amounts.
    TReportQuery q(*d.Db, part("2", "") + "\r\nUNION ALL\r\n" + part("3", "-"), Cap());
    q.ParamByName("BegTime").SetAsDateTime(BegTime);
    q.ParamByName("EndTime").SetAsDateTime(EndTime);
    q.ParamByName("Client").SetAsInteger(client);
    q.Open();
    for (; !q.Eof(); q.Next()) {
      const int vidOpl = q.FieldByName("GSMVO").AsInteger();
      const int checkType = CheckTypeOfCode(q.FieldByName("CHECKTYPE").AsInteger());
      const double s = FloatOf(q.FieldByName("SUMMA"));
      // Goods have no litres, so only money is booked and the litre totals remain those of fuel.
      dept.Add(vidOpl, checkType, 0, s);
      reg.Add(vidOpl, checkType, 0, s);
      report_.Add(vidOpl, checkType, 0, s);
    }
    q.Close();
  }

  // Closes the line, so the caller must set DepName first.
  void GoodsRow(const TLevel& dept) {
    for (int i = 0; i <= 8; ++i)
      jet_->AddMoney("Type" + std::to_string(i), "", dept.Types[static_cast<std::size_t>(i)].Summa);
    for (const auto& [code, s] : dept.Pay.Items()) jet_->AddMoney("S" + code, "", s.Summa);
    jet_->EndLine();
  }

  // Writes the goods lines of one register. Numbered and Named write inside the loop, while the
  // other modes write a single line after it.
  void Goods(int client, TLevel& reg) {
    TLevel dept;
    std::string lastName;
    const std::string c = std::to_string(client);
    for (std::size_t n = 0; n < departments_.size(); ++n) {
      TDepartment& d = departments_[n];
      // The closing underscore keeps clients apart: "Shop#5_" matches "Shop#5_2" but not
      // "Shop#51_2".
      const std::string prefix = d.Name + "#" + c + "_";
      std::vector<std::string> numbers;
      for (const std::string& key : depKKMList_)
        if (key.rfind(prefix, 0) == 0) numbers.push_back(key.substr(prefix.size()));
      // Sorted as text, so "10" comes before "2".
      std::sort(numbers.begin(), numbers.end());
      for (const std::string& k : numbers) {
        // Only Together lets the sums run on across departments; the other modes start afresh for
        // each query.
        if (goodsType_ != TGoodsType::Together) dept = TLevel();
        GoodsQuery(d, client, k, dept, reg);
        lastName = d.Name;
        // An empty Pay means the query returned no rows, and then no line is written.
        if ((goodsType_ == TGoodsType::Numbered || goodsType_ == TGoodsType::Named) && !dept.Pay.Empty()) {
          std::string name = goodsType_ == TGoodsType::Numbered ? "Отдел №"_cp + std::to_string(n + 1) : HtmlEscape(d.Name);
          // The register number is shown only when the department has more than one for this
          // client, as otherwise the name alone is enough.
          if (numbers.size() > 1) name += " (" + k + "-я ККМ)"_cp;
          jet_->Add("DepName", name);
          GoodsRow(dept);
        }
      }
    }
    if ((goodsType_ == TGoodsType::Together || goodsType_ == TGoodsType::One || goodsType_ == TGoodsType::OneNamed) &&
        !dept.Pay.Empty()) {
      jet_->Add("DepName", goodsType_ == TGoodsType::Together ? "Товары"_cp
                           : goodsType_ == TGoodsType::One    ? "Товарный отдел"_cp
                                                              : HtmlEscape(lastName));
      GoodsRow(dept);
    }
  }

  TReportCreator& Creator;
  TIBDatabase& Database;
  const TJetSettings& Settings;
  TClientDataSet& SmLogData;
  TClientDataSet& SiloVOData;
  bool AltDataMode;
  // Zero stands for a bound not found in the shift log.
  double BegTime = 0, EndTime = 0;
  std::int32_t BegSmena, EndSmena;
  std::int32_t IndexSaleBeg = 0, IndexSaleEnd = 0;
  std::string DepFolder;
  const std::vector<std::string>& DepList;
  bool ShowNames = false, HasKA = false, HasKKM = false;
  std::array<bool, 3> KKMUsed{};

  // Points to the HTML engine of the output local to Build, so the methods that write through it
  // may run only during Build.
  THTML_Jet* jet_ = nullptr;
  TGoodsType goodsType_ = TGoodsType::None;
  std::vector<TDepartment> departments_;
  std::vector<std::string> depKKMList_;  // Name#Client_KKMNUM
  std::vector<std::string> registers_;
  TLevel report_;
};

}  // namespace

// Construction and building share one try, so a std::exception from either is logged and turned
// into an error block in html. errorText is written only on failure.
void CreateFinKKMReport(TReportCreator& creator, TClientDataSet& smLogData,
                        TClientDataSet& siloVOData, bool altDataMode, std::int32_t begSmena, std::int32_t endSmena, const std::string& depFolder,
                        const std::vector<std::string>& depList, const std::string& templateFile, std::string& html,
                        std::string& errorText) {
  try {
    TFinKKMRep rep(creator, smLogData, siloVOData, altDataMode, begSmena, endSmena, depFolder, depList);
    rep.Build(templateFile, html);
  } catch (const std::exception& e) {
    // The log keeps the whole text; the page shows it without SQL and paths.
    ReportsLog(2, "Ошибка при формировании финансового отчета по кассам: "_cp + e.what());
    errorText = ClientErrorText("Ошибка при формировании финансового отчета по кассам: "_cp + e.what(), TPathsShown::FileNames);
    html += HtmlErrorBlock(creator.Context(), errorText);
  }
}

// Has no handler of its own: a refused template name or missing shift tables throw to the caller,
// while failures during building come back as sectionText and an error block.
void BuildKKMFinSection(TCloseSmenaRep& rep, const std::string&, const std::string& htmlTemplate,
                        std::string& sectionText) {
  const std::string file = rep.HtmlFileName(htmlTemplate);
  // The tables are null until the shift data is loaded, and they are dereferenced in the call
  // below.
  if (!rep.SmLogData() || !rep.SiloVOData()) throw EReportFrameError("Данные смен не загружены"_cp);
  std::string html;
  CreateFinKKMReport(rep.Creator(), *rep.SmLogData(), *rep.SiloVOData(), rep.UseAltData(), rep.BegSmena(), rep.EndSmena(),
                     rep.DepartmentPath(), rep.TovarDepList(), file, html, sectionText);
  // Runs after success and after a handled failure alike, since html then holds either the report
  // or the error block.
  rep.AppendHtml(html);
}

}  // namespace koru
