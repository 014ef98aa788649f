// TReportCreator: one report request's object (its context with the open
// shift, the station database connection, the HTML form of the result), and
// the services the report builders share.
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

// The open shift as one request sees it, read once when the request starts.
// Two sources with two roles: the station's kept state (the registry the
// station server writes, read in workplace mode 0 only), which says whether
// a shift is open and which; and the host's values 0 to 4 (the open shift's
// number, begin and three operators), which the reports of the current
// shift print. A host value that could not be read or converted raises its
// error where a report reads it, so a report that needs none is made.
class TRequestShift {
 public:
  struct TKept {
    bool Open = false;
    std::int32_t Number = -1;  // -1 when not kept
    double Begin = 0;          // date-time; 0 when not kept
  };

  TRequestShift() = default;
  // Reads both sources; raises when the kept state cannot be read (the
  // registry key missing in workplace mode 0, a value of another type).
  static TRequestShift Read();

  const TKept& Kept() const { return kept_; }
  // smena is the shift the kept state names open.
  bool IsKeptOpen(std::int32_t smena) const { return kept_.Open && kept_.Number == smena; }

  // The host's open shift: value 0 (an integer), 1 (a date-time) and the
  // operators 1-3 (values 2, 3, 4; "" for an empty or Null answer).
  std::int32_t Number() const;
  double Begin() const;
  std::string Operator(int which = 1) const;
  // smena is the host's open shift; false without a host.
  bool IsHostShift(std::int32_t smena) const { return hasHost_ && Number() == smena; }

  // A tool or a test that runs a builder on a shift of its own.
  void SetKept(const TKept& kept) { kept_ = kept; }

 private:
  template <typename T>
  struct TAnswer {
    T Value{};
    std::string Error;  // why the host's value could not be taken
  };
  TKept kept_;
  bool hasHost_ = false;
  TAnswer<std::int32_t> number_;
  TAnswer<double> begin_;
  TAnswer<std::string> operators_[3];
};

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
  // The open shift, read when the request started.
  const TRequestShift& Shift() const { return shift_; }
  void SetShift(const TRequestShift& shift) { shift_ = shift; }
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
  TRequestShift shift_;
  mutable std::optional<bool> altData_;
  mutable std::vector<std::string> failures_;
};

class TReportCreator {
 public:
  // Reads the open shift (TRequestShift::Read) and opens the station
  // database (host value 5 + "VELKMOVRA.FDB"); raises when either fails.
  TReportCreator();
  ~TReportCreator();
  TReportCreator(const TReportCreator&) = delete;
  TReportCreator& operator=(const TReportCreator&) = delete;

  // The HTML form of the answer: the dispatcher and the builder kit's
  // answers (TReportOutput, AnswerTextAndHtml) write it; the caller takes it
  // once the report is made, an embedded report's caller reads it.
  const std::string& Html() const { return html_; }
  std::string TakeHtml() { return std::move(html_); }

  std::unique_ptr<TIBDatabase> DB;
  // Empty when the host gave none.
  TSaveCurrentDataFn SaveCurrentData;
  THostReportFn HostReport;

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
  // Sets the request's open shift: a tool running a builder on a shift of
  // its own may.
  void SetRequestShift(const TRequestShift& shift) { context_.SetShift(shift); }
  // The station database; raises EReportFrameError when there is none.
  TIBDatabase& StationDb() const;
  // The station database's tables and columns, each asked once a request.
  TSchemaProbe& Schema();

 private:
  friend class TReportOutput;
  friend std::string AnswerTextAndHtml(TReportCreator& creator, std::string text, std::string html);

  std::string html_;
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
