// The receipt, pump-out and transfer reports from the journal rows: one
// column per row (one tank of one operation) in both forms. In the HTML form
// the values of a whole operation stand once in a cell spanning the
// operation's columns, so a first pass counts each operation's rows and sums
// its litres and kilograms before the second pass writes the columns.
#include <chrono>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "ReportsSRC/Sheetmill/reports/movement/PrxColumns.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru::movement {

namespace {

// Fixed-point amounts: signed counts of ten-thousandths, rounded to the
// nearest count, ties to even.
using TAmount = std::int64_t;
// Builds the text and HTML forms of the journal from one fetched dataset, read twice.
// BuildPrxReport first totals the rows by operation number, then offers each row to the text
// columns, if there are any, and to THtmlColumns, which keeps one list of strings per template
// variable and hands the lists over at the end. The field objects follow the dataset's current
// row, so the column writers need no row argument. Rows of one operation must be adjacent, because
// the first row of a run carries the totals for the rest. Kilogram arithmetic uses integers scaled
// by 10000.
TAmount Amount(double v) { return static_cast<TAmount>(std::nearbyint(v * 10000.0)); }
// The product of two scaled numbers is scaled twice, so one division by 10000 restores the scale:
// 2.5 times 0.75 is 25000 * 7500 / 10000 = 18750, that is 1.875. Multiplying as double keeps a
// large product from overflowing the 64-bit integer.
TAmount Times(TAmount a, TAmount b) {
  return static_cast<TAmount>(std::nearbyint(static_cast<double>(a) * static_cast<double>(b) / 10000.0));
}
double Value(TAmount a) { return static_cast<double>(a) / 10000.0; }

// The HTML list variables in the order they are handed to the template.
enum THtmlVar {
  // The values index both lists_ and kHtmlVarNames. PutToTemplate skips optional groups by range,
  // so hDensityBefore to hPressureAfter, hCARMASSAFACT to hCARSECTION and hSender to hSenderINN
  // must each stay together with nothing else in between. hCarFactKg stands after the sender group
  // and is therefore handed over in any case.
  hOpNum, hSmNum, hCarVolTtn, hCarVolTtnRnd, hLvlBefore, hLvlAfter, hFact1, hFactPlotn, hFactKg, hFactLSum,
  hFactKgSum, hVes, hVesRnd, hDopusk, hTemper, hUdVes, hOperator, hGSM, hDate, hSiloName, hDeltaPlus, hDeltaMinus,
  hDeltaKg, hDeltaKgRnd, hDeltaKgCarPL, hDeltaKgCarPLRnd, hDeltaCarPL, hFactKgCarPL, hCFVol, hCFDen, hCFTmp, hCFVKg,
  hBegTime, hEndTime, hAuto, hFIO, hTTNDate, hTTNNum, hSupplier, hSupFullName, hINN, hKeeper, hKeeperFullName,
  hKeeperINN, hNAMESLIV, hTypeOper, hDensityBefore, hDensityAfter, hTemperBefore, hTemperAfter, hPressureBefore,
  hPressureAfter, hCARMASSAFACT, hCARHEIGHTFACT, hCARTYPE, hCARSECTION, hSender, hSenderFullName, hSenderINN,
  hCarFactKg, kHtmlVarCount
};
// Matched to the enum by position alone. A surplus name does not compile, but a missing one leaves
// a null pointer at the end and shifts the names after the gap.
const char* const kHtmlVarNames[kHtmlVarCount] = {
    "OpNum", "SmNum", "CarVolTtn", "CarVolTtnRnd", "LvlBefore", "LvlAfter", "Fact1", "FactPlotn", "FactKg",
    "FactLSum", "FactKgSum", "Ves", "VesRnd", "Dopusk", "Temper", "UdVes", "Operator", "GSM", "Date", "SiloName",
    "DeltaPlus", "DeltaMinus", "DeltaKg", "DeltaKgRnd", "DeltaKgCarPL", "DeltaKgCarPLRnd", "DeltaCarPL",
    "FactKgCarPL", "CFVol", "CFDen", "CFTmp", "CFVKg", "BegTime", "EndTime", "Auto", "FIO", "TTNDate", "TTNNum",
    "Supplier", "SupFullName", "INN", "Keeper", "KeeperFullName", "KeeperINN", "NAMESLIV", "TypeOper",
    "DensityBefore", "DensityAfter", "TemperBefore", "TemperAfter", "PressureBefore", "PressureAfter",
    "CARMASSAFACT", "CARHEIGHTFACT", "CARTYPE", "CARSECTION", "Sender", "SenderFullName", "SenderINN", "CarFactKg"};

// The sums stay doubles and are converted once per operation, so rounding to ten-thousandths does
// not add up over the rows.
struct TOperation {
  int Rows = 0;
  double Litres = 0, Kilograms = 0;
};

// Each Add appends one entry to every list in use, so equal positions in all lists belong to the
// same column. The fields, schema and formats are held by reference and must outlive the object.
class THtmlColumns {
 public:
  THtmlColumns(const TPrxFields& f, const TPrxSchema& s, std::size_t rows, const TFormatSettings& formats)
      : f_(f), s_(s), fs_(formats) {
    for (auto& l : lists_) l.reserve(rows);
  }

  // The current row's column; count is the operation's row count in its
  // first row and 0 in its further rows.
  void Add(int count, TAmount sumL, TAmount sumKg) {
    auto num = [&](const char* fmt, double v) { return Format(fmt, {v}, fs_); };
    // An operation of three rows gives "%colspan=3%" before the value and then two empty entries;
    // a single row gets no prefix.
    const std::string p = count > 1 ? "%colspan=" + std::to_string(count) + "%" : std::string();
    // Values of the whole operation: in its first row with the span prefix,
    // empty in the further rows.
    auto op = [&](THtmlVar v, const std::string& value) { lists_[v].push_back(count == 0 ? std::string() : p + value); };
    auto tank = [&](THtmlVar v, const std::string& value) { lists_[v].push_back(value); };

    const double carVolTtn = Num(f_.CarVolTtn), fact1 = Num(f_.Fact1), factPlotn = Num(f_.FactPlotn);
    const int smNum = Int(f_.SmNum);
    TAmount ves = 0, cuf = 0, deltaKg = 0, deltaKgCarPL = 0, factKgCarPL = 0, carFactKg = 0, cfvKg = 0;
    std::string deltaCarPL = " ";
    // Further rows skip the calculation: their zeros reach only op, which stores an empty string
    // for them anyway.
    if (count != 0) {
      cuf = Amount(Num(f_.CarUdVesFact));
      ves = s_.HasMassFromTtn ? Amount(Num(f_.MassFromTtn)) : 0;
      // A mass that is absent or rounds to zero is replaced by CarVolTtn times UdVes: 5000 at 0.75
      // gives 3750.
      if (ves == 0) ves = Times(Amount(carVolTtn), Amount(Num(f_.UdVes)));
      // Negative when the tanks took in less than ves.
      deltaKg = sumKg - ves;
      factKgCarPL = Times(sumL, cuf);
      deltaKgCarPL = factKgCarPL - ves;
      // Turns the difference in kilograms back into volume. With sumL 4990, cuf 0.75 and ves 3750,
      // factKgCarPL is 3742.5, the difference -7.5 and the result -10.00. Without a positive cuf
      // there is nothing to divide by and the single space stays.
      if (cuf > 0) deltaCarPL = num("%.2n", Value(deltaKgCarPL) / Value(cuf));
      carFactKg = Times(Amount(carVolTtn), cuf);
      cfvKg = Times(Amount(Num(f_.CarVolFact)), cuf);
    }
    op(hOpNum, std::to_string(Int(f_.OpNum)));
    // Shift number 0 stands for the shift still running and is shown as a word.
    op(hSmNum, smNum == 0 ? "текущая"_cp : std::to_string(smNum));
    op(hCarVolTtn, num("%.2n", carVolTtn));
    op(hCarVolTtnRnd, num("%.0n", carVolTtn));
    tank(hLvlBefore, num("%.0f", Num(f_.SiloLevelBefore)));
    tank(hLvlAfter, num("%.0f", Num(f_.SiloLevelAfter)));
    tank(hFact1, num("%.2n", fact1));
    tank(hFactPlotn, num("%0.4f", factPlotn));
    // Computed from the row's unrounded values, as the operation's sum is, so the printed rows
    // need not add up to the printed total: two rows of 0.004 show 0.00 each, their sum 0.01.
    tank(hFactKg, num("%.2n", fact1 * factPlotn));
    op(hFactLSum, num("%.2n", Value(sumL)));
    op(hFactKgSum, num("%.2n", Value(sumKg)));
    op(hVes, num("%.2n", Value(ves)));
    op(hVesRnd, num("%.0n", Value(ves)));
    op(hDopusk, num("%.2n", Num(f_.Dopusk)));
    op(hTemper, num("%.1f", Num(f_.Temper)));
    op(hUdVes, num("%0.4f", Num(f_.UdVes)));
    op(hOperator, Text(f_.Operator));
    op(hGSM, Text(f_.GsmName));
    op(hDate, DateText(f_.EndTime));
    tank(hSiloName, Text(f_.SiloName));
    std::string plus, minus;
    const double delta = Num(f_.Delta);
    // At most one of the two texts is filled, without a sign: -12 puts "12" into minus. A positive
    // delta counts only when carVolTtn is above 0.9; otherwise both stay empty, as they do for
    // zero.
    if (delta > 0 && carVolTtn > 0.9)
      plus = num("%.0f", delta);
    else if (delta < 0)
      minus = num("%.0f", -delta);
    op(hDeltaPlus, plus);
    op(hDeltaMinus, minus);
    op(hDeltaKg, num("%.2n", Value(deltaKg)));
    op(hDeltaKgRnd, num("%.0n", Value(deltaKg)));
    op(hDeltaKgCarPL, num("%.2n", Value(deltaKgCarPL)));
    op(hDeltaKgCarPLRnd, num("%.0n", Value(deltaKgCarPL)));
    op(hDeltaCarPL, deltaCarPL);
    op(hFactKgCarPL, num("%.2n", Value(factKgCarPL)));
    op(hCFVol, num("%.2n", Num(f_.CarVolFact)));
    op(hCFDen, num("%.4f", Value(cuf)));
    op(hCFTmp, num("%.1f", Num(f_.CarTemperFact)));
    op(hCFVKg, num("%.2n", Value(cfvKg)));
    tank(hBegTime, TimeText(f_.BegTime));
    tank(hEndTime, TimeText(f_.EndTime));
    op(hAuto, Text(f_.CarName));
    op(hFIO, Text(f_.Prim));
    const double ttnDate = Num(f_.TtnData);
    // Dates are day counts from 30.12.1899, so a value of about zero means that no date was
    // entered and prints nothing.
    op(hTTNDate, ttnDate > 1.0 ? FormatDateTime("dd.mm.yyyy", ttnDate) : std::string());
    op(hTTNNum, Text(f_.TtnNum));
    op(hSupplier, Text(f_.ContrName));
    op(hSupFullName, Text(f_.ContrFullName));
    op(hINN, Text(f_.Inn));
    op(hKeeper, Text(f_.KpName));
    op(hKeeperFullName, Text(f_.KpFullName));
    op(hKeeperINN, Text(f_.KpInn));
    op(hNAMESLIV, Text(f_.NameSliv));
    // Without the column the text is empty; with it, 0 is a receipt and any other value a
    // pump-out.
    tank(hTypeOper, !s_.HasTypeOper ? std::string() : Int(f_.TypeOper) == 0 ? "приём"_cp : "откачка"_cp);
    // The optional lists are filled under the same flags that PutToTemplate tests. If the two
    // places differed, the template would get empty lists or miss filled ones.
    if (s_.HasDensity) {
      tank(hDensityBefore, num("%.4f", Num(f_.DensityBefore)));
      tank(hDensityAfter, num("%.4f", Num(f_.DensityAfter)));
      tank(hTemperBefore, num("%.0f", Num(f_.TemperBefore)));
      tank(hTemperAfter, num("%.0f", Num(f_.TemperAfter)));
      tank(hPressureBefore, num("%.4f", Num(f_.PressureBefore)));
      tank(hPressureAfter, num("%.4f", Num(f_.PressureAfter)));
    }
    if (s_.HasCarMeasures) {
      tank(hCARMASSAFACT, num("%.4f", Num(f_.CarMassFact)));
      tank(hCARHEIGHTFACT, num("%.4f", Num(f_.CarHeightFact)));
      tank(hCARTYPE, Text(f_.CarType));
      tank(hCARSECTION, Text(f_.CarSection));
    }
    // Collected whatever the schema says; HasSenderId is tested only when the lists are handed
    // over.
    op(hSender, Text(f_.SName));
    op(hSenderFullName, Text(f_.SFullName));
    op(hSenderINN, Text(f_.SInn));
    op(hCarFactKg, num("%.2n", Value(carFactKg)));
  }

  // Every list to the template (escaped: the lists hold the database's
  // text as it is), the optional groups only with their columns.
  void PutToTemplate(THTML_Jet& jet) const {
    // A steady clock, so that a change of the system time cannot distort the measured duration.
    const auto started = std::chrono::steady_clock::now();
    for (int v = 0; v < kHtmlVarCount; ++v) {
      // The variables of a missing group are not handed over at all, rather than as empty lists.
      if (v >= hDensityBefore && v <= hPressureAfter && !s_.HasDensity) continue;
      if (v >= hCARMASSAFACT && v <= hCARSECTION && !s_.HasCarMeasures) continue;
      if (v >= hSender && v <= hSenderINN && !s_.HasSenderId) continue;
      jet.AddStringsText(kHtmlVarNames[v], lists_[v]);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    ReportsLog(0, Format("Время добавления информации в отчет: %d ms"_cp, {static_cast<long long>(ms)}));
  }

 private:
  // Accepts a null pointer as well as a null value; both give an empty text.
  static std::string DateText(TField* f) { return f && !f->IsNull() ? FormatDateTime("dd.mm.yyyy", f->AsDateTime()) : ""; }
  // In this format "nn" is minutes, since "mm" would be the month.
  static std::string TimeText(TField* f) { return f && !f->IsNull() ? FormatDateTime("hh:nn", f->AsDateTime()) : ""; }

  const TPrxFields& f_;
  const TPrxSchema& s_;
  const TFormatSettings& fs_;
  std::vector<std::string> lists_[kHtmlVarCount];
};

// The text form and the HTML template of each kind of report.
void KindFiles(bool isReceipt, bool isTransfer, std::string& form, std::string& templateName) {
  // Tested first, so a request with both flags set is treated as a transfer.
  if (isTransfer) {
    form = TextFormFile("PrxEx.FRM");
    templateName = "Отчет по перекачке топлива.html"_cp;
  } else if (isReceipt) {
    form = TextFormFile("PrxEx.FRM");
    templateName = "Отчет по приходу топлива.html"_cp;
  } else {
    form = TextFormFile("RsxEx.FRM");
    templateName = "Отчет по откачке топлива.html"_cp;
  }
}

}  // namespace

// Expects an opened dataset that can be rewound, since it goes through the rows twice. The two
// result strings are assigned only after Finish, so an exception before that leaves the caller's
// values as they were.
void BuildPrxReport(const TReportContext& context, TIBDataSet& rows, const TPrxSchema& schema, bool isReceipt,
                    bool isTransfer, std::string& text, std::string& html) {
  std::string form, templateName;
  KindFiles(isReceipt, isTransfer, form, templateName);
  const int count = rows.RecordCount();
  const TPrxFields fields(rows);
  // The text form's column block is repeated at most 255 times; a longer
  // journal gets the HTML form and, in place of the text, a notice saying so.
  const bool textFits = count <= kMaxTextColumns;
  // Optional because the output is constructed in one of two ways, with or without a text form,
  // and the choice depends on the row count.
  std::optional<TReportOutput> out;
  if (textFits)
    out.emplace(context, TReportOutput::TTextForm{form, count}, TemplateFile(templateName), true, count - 1);
  else
    out.emplace(context, TemplateFile(templateName), true, count - 1);
  {
    // Null when the journal is too long for the text form; every later use of the text side tests
    // for that.
    TFileRepGen* gen = out->HasText() ? &out->Text() : nullptr;
    THTML_Jet& jet = out->Html();
    AddCommonReportVars(context.StationCnfFile(), gen, &jet, -1);
    // Receipts and transfers share the text form; its title names the kind.
    if (gen) gen->SetVar("Title", isTransfer ? "ПЕРЕКАЧКА ТОПЛИВА"_cp : "ПРИВОЗ ТОПЛИВА"_cp);

    // The totals must be complete before any column is written, since an operation's first column
    // already holds its row count and sums.
    std::unordered_map<int, TOperation> ops;
    ops.reserve(static_cast<std::size_t>(count));
    for (rows.First(); !rows.Eof(); rows.Next()) {
      // The first row of an operation creates its entry with zero totals.
      TOperation& o = ops[Int(fields.OpNum)];
      const double fact1 = Num(fields.Fact1);
      ++o.Rows;
      o.Litres += fact1;
      o.Kilograms += fact1 * Num(fields.FactPlotn);
    }
    THtmlColumns columns(fields, schema, static_cast<std::size_t>(count), context.Formats());
    std::unique_ptr<TPrxTextColumns> textColumns;
    if (gen) textColumns = std::make_unique<TPrxTextColumns>(*gen, fields, schema, context.Formats());
    int columnNo = 0, previous = -1;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      ++columnNo;
      if (textColumns) textColumns->Add(columnNo);
      const int k = Int(fields.OpNum);
      // Compares with the preceding row only. Operation numbers 7, 7, 9 give counts 2, 0, 1,
      // whereas 7, 9, 7 would start operation 7 twice with a span of 2 each, so the statement has
      // to keep an operation's rows together. The test of columnNo makes the first row open an
      // operation whatever its number is.
      if (columnNo > 1 && k == previous) {
        columns.Add(0, 0, 0);
      } else {
        const TOperation& o = ops[k];
        // The count passed here must not be 0, which Add would take for a further row.
        columns.Add(o.Rows > 0 ? o.Rows : 1, Amount(o.Litres), Amount(o.Kilograms));
      }
      previous = k;
    }
    columns.PutToTemplate(jet);
    jet.EndLine();
    jet.EndOGroup();
  }
  // Called after the inner block, where the text columns that write into this output have already
  // been destroyed.
  TReportOutput::TAnswer made = out->Finish();
  if (textFits) {
    text = std::move(made.Text);
  } else {
    // The notice names the limit and the number of rows selected, so the user can tell how far to
    // narrow the range.
    text = Format("Текстовая форма отчета вмещает не более %d колонок, а выбрано строк: %d. "_cp
                  "Сократите диапазон операций или используйте HTML-версию отчета."_cp,
                  {kMaxTextColumns, count});
    ReportsLog(2, text);
  }
  html = std::move(made.Html);
}

}  // namespace koru::movement
