// finrep-table: the financial report template of a station, as the table
// editor saves it for the station's pay-type list from the built-in
// template (the one the report library writes where none is): the rows of
// its table description whose pay types the list has switched on, and a
// column added (on, with its mass) for each listed pay type the description
// lacks, the table rebuilt from it. A station that sells under a pay type the built-in
// table has no column for configures its table so; the report demo writes
// its station's template with it.
//   finrep-table <host-values.set> <out>
#include <iostream>
#include <memory>
#include <string>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Reports/forms/FinRepEditor.h"
#include "ReportsSRC/Sheetmill/templates/FormPatterns.h"
#include "ReportsSRC/Sheetmill/templates/PatternRestore.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/ProgramArgs.h"
#include "standins/host/HostStandIn.h"

using namespace koru;

namespace {

const char* const kUsage = "usage: finrep-table <host-values.set> <out>\n";
const char* const kHelp =
    "Writes the financial report template of a station: the built-in one as the table\n"
    "editor saves it for the station's pay-type list.\n"
    "  <host-values.set>  the station's host values (Windows-1251), whose pay types\n"
    "                     the table's columns follow\n"
    "  <out>              the template file written (Windows-1251; replaced whole, or\n"
    "                     left as it was)\n"
    "  --help, -h         this text\n";

}  // namespace

int main(int argc, char** argv) {
  if (HelpAsked(argc, argv)) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  try {
    TProgramArgs(argc, argv).Positional({"<host-values.set>", "<out>"});
  } catch (const EBadCall& e) {
    return RefuseCall("finrep-table", e.what(), kUsage, "explains the arguments");
  }
  try {
    std::unique_ptr<THostStandIn> host(THostStandIn::LoadAndInstall(argv[1]));
    SetGetValue(THostStandIn::GetValueProc());
    UpdateVidOpl();
    const std::shared_ptr<const TPayTypes> payTypes = CurrentPayTypes();
    if (payTypes->Count < 1) throw std::runtime_error(std::string("the host values name no pay type: ") + argv[1]);
    const std::string name = "Финансовый отчет"_cp;
    RegisterWebFormPatterns();
    std::string text;
    for (const CPattern& p : WebFormPatternList())
      if (p.Name == name) text = PatternText(p);
    if (text.empty()) throw std::runtime_error("the built-in financial report template is missing");
    TFinRepEditorModel model;
    model.Load(text, name + ".html", *payTypes);
    // A listed pay type is a column with every measure: the editor adds a
    // new pay type's column without its mass, and the station's table shows
    // the mass of every column, so that the non-cash masses add up to their
    // total.
    for (TFinRepRow& row : model.Rows)
      if (row.IsOk) row.Enabled = row.VisMassa = true;
    WriteOutputFile(argv[2], model.Apply(text));
  } catch (const Exception& e) {
    std::cerr << "finrep-table: " << Cp1251ToUtf8(e.Message()) << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "finrep-table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
