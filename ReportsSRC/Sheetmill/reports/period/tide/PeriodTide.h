// The card fuelling report over a period: the fuel sold on the cards of the
// network's own card system, from the office's card transaction logs or the
// station's card operations, listed or summed per card. Both report
// libraries export it as DoCreatePeriodTideReport; the report library also
// answers it as report 35/24.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Library/HostCallbacks.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TIBDatabase;
class TIBTransaction;
struct TJetSettings;

// The card number's parts: the last eight characters, the three before them
// (the emission code) and what stands before those (the emitter).
struct TCardNumberParts {
  std::string Emitent, Emiss, ShortNumber;
  std::string EmissCardNum() const { return Emiss + ShortNumber; }
};
TCardNumberParts SplitCardNumber(const std::string& number);


struct TPeriodTideRequest {
  std::int32_t Kind = 0;  // 0 by date, 1 by card, 2 by fuel and card, 3 sums per card
  TDateTime BegDate = 0, EndDate = 0;
  std::string CardMasks = "%";  // "%" or one mask a line ("*", "?")
  std::string Stations = "%";   // "%" or one station number a line (office)
  bool NonCash = true;          // non-cash cards, else discount cards
  std::string Emitters = "%";   // "%", empty, or one emitter number a line (office)
  // The report request's settings; none: the library's defaults (the export).
  const TJetSettings* Settings = nullptr;
};

// Builds the report into html. Without a database the connection comes
// from the pool ("OfficeDB" in the office mode, host value 46 = 3,
// "GSMDBProfile" otherwise) and goes back to it at the end; transaction then
// holds the pool's transaction while the report runs and is null again
// afterwards. Every failure is raised again as
// "Отчет по отливам за период -> <message> <# <class> #>".
void BuildPeriodTideReport(std::string& html, TIBDatabase* database, TIBTransaction*& transaction,
                           const TPeriodTideRequest& request, TGetValueProc hostValues);

}  // namespace koru

extern "C" {
// The export of both report libraries, in the host's argument order; the
// second and the tenth arguments are not used.
void DoCreatePeriodTideReport(std::string& html, void* unused, koru::TIBDatabase* database,
                              koru::TIBTransaction*& transaction, std::int32_t kind, double begDate, double endDate,
                              const std::string& cardMasks, const std::string& stations, std::int32_t unused2,
                              bool nonCash, const std::string& emitters);
}

namespace koru {
using TDoCreatePeriodTideReport = decltype(&::DoCreatePeriodTideReport);
}  // namespace koru
