// The receipts and pump-outs sections' statement over the receipt journal:
// its shape follows the optional columns the station database has.
#pragma once

#include <string>

namespace koru {

class TSchemaProbe;

// The optional columns of PRX and PRXSILO that shape the statement.
struct TPrxColumns {
  bool ContrId = false;          // PRX.CONTR_ID: supplier join (and the tank lines)
  bool NameSliv = false;         // PRX.NAMESLIV
  bool KeeperId = false;         // PRX.KEEPER_ID: keeper join
  bool MassFromTtn = false;      // PRX.MASSAFROMTTN
  bool PrxSiloLevel = false;     // PRX.SILOLEVELBEFORE
  bool CarTypeSection = false;   // PRX.CARTYPE and PRX.CARSECTION
  bool DensityBefore = false;    // PRXSILO.DENSITYBEFORE: the tank line readings
  bool TankLineLevel = true;     // PRXSILO.SILOLEVELBEFORE
};

// The columns as the schema probe has them; a connection error is raised.
TPrxColumns ProbePrxColumns(TSchemaProbe& Schema);

// The statement of receipts (Receipt) or pump-outs over the shift range
// (parameters :BEGSM and :ENDSM; the open shift adds shift number 0).
// Corrections are left out unless AltData.
std::string PrxSelect(const TPrxColumns& Columns, bool Receipt, bool Current, bool AltData);

}  // namespace koru
