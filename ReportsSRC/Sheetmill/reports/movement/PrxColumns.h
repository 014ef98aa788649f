// The journal rows as both forms read them: the fields of the statement
// resolved once (absent ones null), their reading rules, and the text form's
// column variables.
#pragma once

#include <map>
#include <string>

#include "platform/db/IBDataSet.h"
#include "platform/rtl/Format.h"

namespace koru {

class TRepGen;
struct TPrxSchema;

namespace movement {

// The text form generator repeats its column block at most this many times.
inline constexpr int kMaxTextColumns = 255;

// The fields of the journal statement; a column the database lacks is null.
struct TPrxFields {
  explicit TPrxFields(TIBDataSet& q);
  TField *OpNum, *SmNum, *CarVolTtn, *SiloLevelBefore, *SiloLevelAfter, *Fact1, *FactPlotn, *CarUdVesFact,
      *CarVolFact, *CarTemperFact, *Dopusk, *Delta, *Temper, *UdVes, *Operator, *GsmName, *BegTime, *EndTime,
      *SiloName, *CarName, *Prim, *TtnData, *TtnNum, *ContrName, *ContrFullName, *Inn, *KpName, *KpFullName, *KpInn,
      *NameSliv, *MassFromTtn, *TypeOper, *DensityBefore, *DensityAfter, *TemperBefore, *TemperAfter,
      *PressureBefore, *PressureAfter, *CarMassFact, *CarHeightFact, *CarType, *CarSection, *SName, *SFullName,
      *SInn;
};

// Numbers as floating point and texts as text; NULL or an absent column
// gives 0 or an empty text.
inline double Num(const TField* f) { return f && !f->IsNull() ? f->AsFloat() : 0.0; }
inline int Int(const TField* f) { return f && !f->IsNull() ? f->AsInteger() : 0; }
inline std::string Text(const TField* f) { return f && !f->IsNull() ? f->AsString() : std::string(); }

// Sets the text form's variables of one column (base name + column number)
// from the current row. The generator keeps 15 characters of a name, so a
// long base name of a later column can come out as an earlier column's
// name: such a variable is skipped and logged, never overwriting the other.
class TPrxTextColumns {
 public:
  // Numbers are written with the request's separators (formats).
  TPrxTextColumns(TRepGen& gen, const TPrxFields& fields, const TPrxSchema& schema, const TFormatSettings& formats)
      : gen_(gen), f_(fields), s_(schema), fs_(formats) {}
  void Add(int columnNo);

 private:
  void Set(const char* base, int columnNo, const std::string& value);
  TRepGen& gen_;
  const TPrxFields& f_;
  const TPrxSchema& s_;
  const TFormatSettings& fs_;
  std::map<std::string, std::string> owners_;  // cut name -> the full name that set it
};

}  // namespace movement

}  // namespace koru
