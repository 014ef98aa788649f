// The movement family's builders (one file each) and what they share: the
// probe of the tank operation tables, the statement of the journals and the
// journal's two forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "platform/com/Variant.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;
class TIBDatabase;
class TSchemaProbe;

// The journal of tank operations: receipts (0), pump-outs (31) and transfers
// (35/19) over a range of operations, or the current shift when a bound is
// -1. The text; the HTML goes to the creator.
std::string CreatePrxReport(TReportCreator& creator, std::int32_t begOpNum, std::int32_t endOpNum, bool isReceipt,
                            bool isTransfer);
// The old refund act of one cash desk between two moments (21, 22): the text;
// the HTML is the notice that sends the user to the newer refund reports.
std::string CreateVozvratActReport(TReportCreator& creator, std::int32_t smNum, std::string operatorName,
                                   TDateTime begTime, TDateTime endTime, std::int32_t client,
                                   std::int32_t clientScope);
// The refund check report (34): the act of one shift or the periodic report
// of a range, grouped by pay type, with the goods returns of the trade
// departments when the settings ask for them. The text; the HTML goes to the
// creator.
std::string CreateVozvratReport(TReportCreator& creator, Variant params, Variant payCodes);

// Which optional columns the station's tank operation tables have.
struct TPrxSchema {
  bool HasContrId = false;
  bool HasNameSliv = false;
  bool HasKeeperId = false;
  bool HasMassFromTtn = false;
  bool HasSiloLevelInPrx = false;
  bool HasCarMeasures = false;
  bool HasSenderId = false;
  bool HasTypeOper = false;  // PRXSILO, only looked for with HasContrId
  bool HasDensity = false;   // PRXSILO, only looked for with HasContrId
};

namespace movement {

// The columns of PRX and PRXSILO as the schema probe has them; a database
// without PRX (or without PRXSILO when PRX has CONTR_ID) raises.
TPrxSchema ProbePrxSchema(TSchemaProbe& schema);
// The journal statement, lines joined by CR LF. currentShift is the host's
// shift number, used when a bound is -1.
std::string PrxStatement(const TPrxSchema& schema, std::int32_t begOpNum, std::int32_t endOpNum, bool isReceipt,
                         bool isTransfer, std::int32_t currentShift, bool altDataMode);
// Fills the text and HTML forms from the fetched journal rows, with the
// request's settings (context).
void BuildPrxReport(const TReportContext& context, TIBDataSet& rows, const TPrxSchema& schema, bool isReceipt,
                    bool isTransfer, std::string& text, std::string& html);



}  // namespace movement

}  // namespace koru
