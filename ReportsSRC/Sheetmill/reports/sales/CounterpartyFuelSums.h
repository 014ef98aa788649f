// The sales of a period summed per counterparty and fuel in one pass over
// their bare rows, the counterparty names joined and the result ordered as
// the grouped statement did it (GROUP BY fuel and the sale's counterparty
// id, LEFT JOIN the counterparty table, ORDER BY name, fuel, NULL names
// first), the fuel columns taken in the same pass. The database engine then
// sorts no sales: its sort buffers grew with them and could not be limited;
// the sums here grow with the lines.
//
// What the engine did and is done the same way here: text compares with
// trailing blanks ignored (fuel names, ids); SUM skips NULLs (a sum of
// NULLs reads as 0, as the report reads it); sums of NUMERIC(15,2) money
// are exact; the kilograms of a sale are its mass when that is neither NULL
// nor 0, else litres times density; a sale without a counterparty id shows
// as "0". The order of names and fuels is the engine's own (read from it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "ReportsSRC/Sheetmill/reports/sales/StatementConventions.h"

namespace koru {

class TIBDatabase;

namespace statements {

struct TFuelCell {
  bool Sold = false;  // the counterparty has sales of the fuel
  double Litre = 0, Kg = 0, Summa = 0;
};

// One counterparty line: its name ("" when unknown), its id as the sales
// give it ("0" for none, trailing blanks dropped) and a cell per fuel column.
struct TCounterpartyLine {
  std::string Name, IdCnt;
  std::vector<TFuelCell> Cells;
};

// The counterparties of a scheme with the engine's order of their names,
// read with one small statement on first use: CONTRAGENT, met by the text
// of CONTR_ID, or the older VDContractor, met by ID (the sale's id text read
// as a number, as the engine compares text with a number).
class TCounterpartyNames {
 public:
  TCounterpartyNames(TIBDatabase& db, bool contragent);
  ~TCounterpartyNames();
  TCounterpartyNames(const TCounterpartyNames&) = delete;
  TCounterpartyNames& operator=(const TCounterpartyNames&) = delete;

  struct TMatch {
    int Rank = 0;       // the name's place in the engine's order; 0 for NULL
    int Position = -1;  // in the list ordered by name and id; -1 unmatched
    std::string Name;
  };
  // The counterparties a sale's id meets (none: the one unknown match).
  // EStatementError for an id that is not a number in the older scheme,
  // where the engine failed on it too.
  std::vector<TMatch> Of(bool idNull, const std::string& id);

 private:
  struct TData;
  void Load();
  TIBDatabase& db_;
  bool contragent_;
  std::unique_ptr<TData> data_;
};

// The period's sales of the selected pay types, read once and forward only
// (their bare rows, no statement that sorts them): the report's fuel columns
// and, per pay type, the sums per fuel and counterparty id.
class TPeriodSums {
 public:
  // The sales of LogTran a in [beg, end] under the selected pay types; a
  // pay type's lines count those that also meet `counted` (a clause of
  // " AND ..." over a, bound with params: the counterparty clause).
  // RowLimit is the request's report row limit.
  TPeriodSums(TIBDatabase& db, int rowLimit, const std::vector<TPayType>& payTypes, TDateTime beg, TDateTime end,
              const std::string& counted, const TReportQuery::TParams& params);
  ~TPeriodSums();
  TPeriodSums(const TPeriodSums&) = delete;
  TPeriodSums& operator=(const TPeriodSums&) = delete;

  // The fuels sold in the period under any of the pay types (whatever the
  // clause), in the engine's order of fuel names (asked of it with the
  // names alone), NULL first: what FuelColumns gives. EStatementError beyond
  // what the text form's column block holds.
  const std::vector<std::string>& Fuels() const { return fuels_; }

  // The lines of a pay type in the order the first row of each comes (name,
  // fuel; equal ones by the sale's counterparty id, none first, then its
  // text byte by byte, then by the counterparty list's order). More result
  // rows of the grouped statement than the request's row limit raise, as
  // its query did.
  std::vector<TCounterpartyLine> Lines(std::int32_t payCode, TCounterpartyNames& names) const;

 private:
  struct TData;
  int rowLimit_;
  std::vector<std::string> fuels_;
  std::unique_ptr<TData> data_;
};

// The text without its trailing blanks (how the engine compares text).
std::string WithoutTrailingBlanks(const std::string& s);

// The number an id text stands for where the engine compares it with a
// number: blanks around, a sign, digits with a decimal point, an exponent.
// False for other text and beyond the range of a double (where the engine
// fails on it).
bool EngineTextNumber(const std::string& text, double& value);

}  // namespace statements
}  // namespace koru
