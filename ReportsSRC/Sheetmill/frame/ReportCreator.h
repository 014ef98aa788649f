// TReportCreator: one report request's object (the open shift, the station
// database connection, the HTML form of the result), and the services the
// report builders share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/frame/RecordBuilders.h"
#include "ReportsSRC/Sheetmill/frame/ReportQuery.h"
#include "platform/com/Variant.h"

namespace koru {

class TIBDatabase;
class TClientDataSet;
class TSchemaProbe;

// The host's callbacks besides its value getter, as the builders call them:
// the save-current-data callback fills Target with the open shift's rows of
// one table (1 shift log, 2 SmTrk, 3 SmSilo, 6 SiloVO, 7 KKMOPER); the report
// callback answers a report the host makes itself.
using TSaveCurrentDataFn = std::function<void(std::int32_t kind, TClientDataSet& target)>;
using THostReportFn = std::function<void(std::string& answer, std::int32_t reportNo, const Variant& params)>;

inline constexpr const char* kSmenaRegistryKey = "SOFTWARE\\Torvick\\MOVRA";

// One report request's state: what a builder takes from its request
// besides its parameters. The creator starts it with the library's
// defaults and the station's settings file; the dispatcher sets the
// request's settings before the builder runs. Builders and the engine
// read the request's values here and nowhere else.
class TReportContext {
 public:
  // The request's engine settings: limits, the alternative data mode, the
  // number settings and the separators of the report settings file, the
  // station's own settings file.
  const TJetSettings& Settings() const { return settings_; }
  void SetSettings(const TJetSettings& s) {
    settings_ = s;
    altData_.reset();
  }
  // The request's alternative data mode: it chooses the "а_" / "a_" twins
  // of templates and text forms.
  bool AltDataMode() const { return settings_.AltDataMode; }
  // The alternative data as builders apply it (they then leave out their
  // "KA = 0" conditions): the request's mode and host value 8, asked of the
  // host once per request, when first needed.
  bool AltData() const;
  const TReportNumberSettings& Numbers() const { return settings_.Numbers; }
  const TFormatSettings& Formats() const { return settings_.ReportFormatSettings; }
  const std::string& MoneyFormat() const { return settings_.MoneyFormat; }
  // The station's main settings file (in office mode the station folder's).
  const std::string& StationCnfFile() const { return settings_.StationCnfFile; }
  // The rows a report query (and a caller's query) may read: the
  // request's report row limit.
  int QueryRowLimit() const;
  TReportQuery::TRowCap RowCap() const { return {QueryRowLimit()}; }
  // A number written with a Format picture and the request's separators.
  std::string Number(const std::string& picture, double value) const {
    return Format(picture, {value}, settings_.ReportFormatSettings);
  }

  // The failures the request met: those it showed inside its page (error
  // blocks, error boxes) and those that leave the page the caller expects
  // empty (a document of a waybill the station lacks), as the programs
  // that run one report check them. An outcome of the request, never read
  // by a builder; the first 100 are kept.
  void NoteFailure(const std::string& message) const {
    if (failures_.size() < 100) failures_.push_back(message);
  }
  const std::vector<std::string>& Failures() const { return failures_; }
  void ClearFailures() { failures_.clear(); }

 private:
  TJetSettings settings_;
  mutable std::optional<bool> altData_;
  mutable std::vector<std::string> failures_;
};

class TReportCreator {
 public:
  // Reads the open shift and opens the station database (host value 5 +
  // "VELKMOVRA.FDB"); raises when either fails.
  TReportCreator();
  ~TReportCreator();
  TReportCreator(const TReportCreator&) = delete;
  TReportCreator& operator=(const TReportCreator&) = delete;

  std::string Html;
  std::unique_ptr<TIBDatabase> DB;
  bool IsSmenaOpen = false;
  std::int32_t SmenaNum = -1;
  double SmenaBeginTime = 0;
  // Empty when the host gave none.
  TSaveCurrentDataFn SaveCurrentData;
  THostReportFn HostReport;

  void CollectSmenaInfo();
  bool IsOpenSmena(std::int32_t smNum) const { return IsSmenaOpen && SmenaNum == smNum; }
  // The dispatcher (Dispatcher.cpp).
  bool MakeReport(char reportNo, Variant params, std::string& text);

  // The station database file the creator opened (Windows form).
  const std::string& DatabaseFile() const { return dbFile_; }
  // The station's main settings file (Windows form).
  const std::string& CnfFile() const { return cnfFile_; }
  // The request's state (set by the dispatcher, MakeReport).
  const TReportContext& Context() const { return context_; }
  // Sets the request's settings: the dispatcher does (MakeReport); a tool
  // running a builder outside it may.
  void SetRequestSettings(const TJetSettings& settings) { context_.SetSettings(settings); }
  // The station database; raises EReportFrameError when there is none.
  TIBDatabase& StationDb() const;
  // The station database's tables and columns, each asked once a request.
  TSchemaProbe& Schema();

 private:
  std::string dbFile_, cnfFile_;
  TReportContext context_;
  std::unique_ptr<TSchemaProbe> schema_;
};

void GetWebRepFileName(const std::string& name, std::string& fileName);
bool IsOilDepotMode();
// A request's alternative data mode combined with host value 8 (the host's
// answer and the mode joined as the host's Booleans and integers are).
bool CheckAltDataMode(bool requestMode);
int GetVOMimo();
void FillTovarDepList(std::vector<std::string>& list, bool fromOffice);
bool UseContragentTable(TReportCreator& creator);
void BuildVidOplSelection(Variant& selection, const Variant& ids);
void GetCurrencyUnitName(std::string& name);
void GetCurrencySubUnitName(std::string& name);
void CreatePredChecksFile(const std::string& name);

}  // namespace koru
