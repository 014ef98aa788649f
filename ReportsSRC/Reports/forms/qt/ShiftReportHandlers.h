// The report menu's handlers that ask for a shift or a range of shifts: one
// chooser over the station's shift list, shown again after every report
// until the user cancels, each choice turned into one request whose answer
// the viewer shows. The requests are in ShiftHandlers.h.
#pragma once

#include <functional>
#include <string>

#include "ReportsSRC/Reports/forms/ShiftHandlers.h"

namespace koru {

class TSmenaListFrm;

// What a handler sets up on the chooser.
struct TShiftChooserFrame {
  bool RefreshPayTypes = true;     // the pay-type list read from the host first
  int SettingsKind = -1;           // the kind "Свойства" opens; -1 hides the button
  std::string Caption;             // empty keeps the chooser's own
  bool DisableChooseWhenEmpty = true;
  // Further set-up of the chooser once it is made (panels, buttons); false
  // ends the handler before the shift list is read.
  std::function<bool(TSmenaListFrm&)> Setup;
};

// The loop over the client data module's shift list: the connection and the
// list are open for its whole length and closed, and the chooser freed, at
// its end, also after an error.
void RunShiftChooserLoop(const TShiftChooserFrame& frame, const std::function<void(const TShiftChoice&)>& onChoice);

// Joins the six handlers with the report menu (and those of
// MenuReportHandlers.h).
void RegisterShiftReportHandlers();

}  // namespace koru
