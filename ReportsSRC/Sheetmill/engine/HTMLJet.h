// The HTML template engine THTML_Jet: loads a report template, cuts it into
// its sections, lets a report builder fill them value by value and row by
// row, and assembles the finished HTML. Also holds the engine-wide state
// (limits, format settings, substitutions, global template variables).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ReportsSRC/Common/HtmlText.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetFuncUnit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJetSection.h"
#include "ReportsSRC/Sheetmill/engine/HTMLProcess.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace koru {

class TJetScript;

// ---------------------------------------------------------------------------
// Engine-wide state.
//
// The library's defaults (limits, modes, formats) are kept process-wide, as
// the host sets them through the report library; a request starts its own
// copy of them (the report creator's context) and every THTML_Jet is given
// the values of its request, so two reports filled at once never see each
// other's limits or formats.

// The number and layout settings of section [Reports] of the report
// settings file "Reports", read per request by LoadReportSettings.
struct TReportNumberSettings {
  std::int32_t DecL = 2, DecKg = 2, DecL2 = 2, DecKg2 = 2;
  std::string DecL2Format = "%.2n", DecKg2Format = "%.2n", Dec3Format = "%.3n";
  std::uint8_t RepSmType = 0;
  std::int32_t SiloReportSortField = 0;
  bool NotRoundRVal = false, FinPrcDelim = false, RezGrGSM = false;
};

struct TJetSettings {
  bool AltDataMode = false;
  int MaxReportSize = 50;      // megabytes
  int MaxReportRows = 50000;   // EndLine calls per document
  std::string MoneyFormat = "%.2n";
  bool RepeatTableHeaderDefault = true;
  TFormatSettings ReportFormatSettings = DefaultFormatSettings();
  TReportNumberSettings Numbers;
  // The main settings file of the request's station (the report creator's:
  // in office mode the station folder's own), read by the standard report
  // variables; empty: "C:\\KORU\\INI\\cnf.set".
  std::string StationCnfFile;
};

// The process-wide values (what the report library sets).
TJetSettings GlobalJetSettings();
void SetGlobalJetSettings(const TJetSettings& s);
void SetMaxReportSize(int megabytes);
void SetMaxReportRows(int rows);
void SetMoneyFormat(const std::string& format);

// The engine's log: level (4 = warning) and text. A report library points it
// at its report log; nothing is written while none is set.
using TJetLogger = std::function<void(int level, const std::string& text)>;
void SetJetLogger(TJetLogger logger);
inline constexpr int kJetLogWarning = 4;

// Substitutions and global template variables, guarded by the engine lock.
// An empty Text or Value removes the entry.
void SetTemplateSubstitution(const std::string& Key, const std::string& Text);
void SetGlobalTemplateVar(const std::string& Name, const std::string& Value);
// The value with thousand separators and two decimals (picture "0,.00"),
// with the request's separators. Value is currency: the amount times 10,000.
std::string CurrencyToReportStr(std::int64_t Value, const TFormatSettings& Formats);
// HtmlEscape (ReportsSRC/Common/HtmlText.h) makes text from a database or a
// user safe for a page. Values given to Add are written as they are (a
// builder's own markup stays raw); AddText escapes them first.

// ---------------------------------------------------------------------------
// A list of KEY=VALUE entries and bare words, looked up ignoring letter case.
class TJetParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
  // Index of the entry KEY=... (letter case ignored), -1 when none.
  int IndexOfName(const std::string& name) const;
  // Index of a bare entry equal to s (letter case ignored), -1 when none.
  int IndexOf(const std::string& s) const;
  std::string Values(const std::string& name) const;
  // Sets KEY=VALUE; an empty value removes the entry.
  void SetValues(const std::string& name, const std::string& value);
  void Add(const std::string& s) { items_.push_back(s); }
  void Clear() { items_.clear(); }
  const std::vector<std::string>& Items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

// ---------------------------------------------------------------------------
class THTML_Jet {
 public:
  // Raises Exception "Файл шаблона не найден: <name>" when FileName does not
  // exist. FileName is a Windows-form path (mapped under the install root).
  // Settings are the request's values (limits, formats, the alternative
  // data mode, which chooses the "а_" / "a_" twin of the template).
  THTML_Jet(const TJetSettings& Settings, const std::string& FileName, const std::string& OutFile = "",
            bool RepeatCols = false, int ColCount = 0);
  // With the library's defaults, for a program that makes no report request.
  explicit THTML_Jet(const std::string& FileName, const std::string& OutFile = "", bool RepeatCols = false,
                     int ColCount = 0);
  ~THTML_Jet();
  THTML_Jet(const THTML_Jet&) = delete;
  THTML_Jet& operator=(const THTML_Jet&) = delete;

  void Init();
  void GetTemplateText(std::string& Text) const { Text = LoadedText; }

  // Value as the page shows it: markup the builder made itself ("<br>",
  // "<b>", a finished sub-report). Text from a database, the settings or
  // the request goes through AddText.
  void Add(const std::string& Name, const std::string& Value);
  // Text from a database, the settings or the request, escaped.
  void AddText(const std::string& Name, const std::string& Value) { Add(Name, HtmlEscape(Value)); }
  void AddDateTime(const std::string& Name, const std::string& Format, TDateTime Value);
  void AddFloat(const std::string& Name, const std::string& Format, double Value);
  void AddInteger(const std::string& Name, double Value);
  void AddMoney(const std::string& Name, const std::string& Format, double Value);
  // AddStrings, AddInItog and AddOutItog write their values as the page
  // shows them (the builder's own markup); the ...Text forms escape them
  // first, for text from a database, the settings or the request.
  void AddStrings(const std::string& Name, const std::vector<std::string>& Values);
  void AddInItog(const std::string& Name, const std::string& Value);
  void AddOutItog(const std::string& Name, const std::string& Value);
  void AddStringsText(const std::string& Name, const std::vector<std::string>& Values);
  void AddInItogText(const std::string& Name, const std::string& Value) { AddInItog(Name, HtmlEscape(Value)); }
  void AddOutItogText(const std::string& Name, const std::string& Value) { AddOutItog(Name, HtmlEscape(Value)); }
  void AddInItogFloat(const std::string& Name, const std::string& Format, double Value);
  void AddOutItogFloat(const std::string& Name, const std::string& Format, double Value);
  void EndLine();
  void EndIGroup();
  void EndOGroup();
  void MakeItog2(const std::string& Format);
  void MakeItog();
  void MakeItogs(const std::string& Format);
  void EndDoc();
  void GetReady(std::string& Html);
  // The finished document moved out (GetReady without a copy): the engine
  // holds no text of it afterwards, and a later GetReady gives "".
  std::string TakeReady();
  static void ChangeStyleAttribute(const std::string& Tag, const std::string& Prop, const std::string& Value,
                                   std::string& Result);

  // Template parameters ("paramrep" directives), read by reports after Init.
  TJetParams Params;

  // Read access for reports and tests.
  const std::string& GetTemplateFileName() const { return TemplateFileName; }
  bool GetHasOuterGroup() const { return HasOuterGroup; }
  bool GetHasInnerGroup() const { return HasInnerGroup; }
  bool HasScriptEngine() const { return ScriptEngine != nullptr; }
  const std::string& GetHeadText() const { return HeadText; }
  const std::string& GetTailText() const { return TailText; }
  const std::string& GetRepeatRows() const { return RepeatRowsPristine; }
  const std::string& GetItogRows() const { return ItogRowsPristine; }
  const std::string& GetAllItogRows() const { return AllItogRowsPristine; }
  const std::string& GetTableHeaderRows() const { return TableHeaderRowsPristine; }
  const std::string& GetInnerHeader() const { return InnerHeaderPristine; }
  const std::string& GetInnerFooter() const { return InnerFooterPristine; }
  const std::string& GetOuterHeader() const { return OuterHeaderPristine; }
  const std::string& GetOuterFooter() const { return OuterFooterPristine; }
  const std::string& GetTableTag() const { return TableTag; }
  const std::string& GetTableCloseText() const { return TableCloseText; }
  const std::string& GetTfootText() const { return TfootText; }
  int GetRowsPerRepeat() const { return RowsPerRepeat; }

 private:
  void DoInit();
  void LoadTemplate();
  void ExpandIncludes();
  void ReadParamReps();
  void ApplySubstitutions();
  void ApplyGlobalVars();
  void RemoveSubtables();
  void MaskHeadingTables();
  void PrepareTableHeader();
  std::string CutGroups();
  void CutSections();
  void RepeatColumnBlock();
  bool ReadTextFile(const std::string& nativePath, std::string& text, std::string& error) const;
  bool InsideTemplateFolders(const std::string& nativePath) const;
  std::string ResolveSideFile(const std::string& name) const;
  void Warn(const std::string& text) const;

  // Filling helpers.
  void ParseSections();
  std::array<jet::TJetSection*, 9> ValueSections();
  void FillFloat(jet::TJetSection& section, const std::string& name, const std::string& format, double value);
  void PassValue(const std::string& name, double value);
  std::string ScriptName(const std::string& name) const;
  void EvaluateSection(jet::TJetSection& section);
  void ResetScriptValues();
  void CheckSize(std::size_t length) const;
  void AppendGroupLines(std::string& out) const;
  void UnmaskTables();

  // Script set-up.
  void InitScriptControl();

  TJetSettings Settings;  // the request's values, taken at creation
  TJetLogger Logger;

  std::string TheadTag;
  std::string TbodyTag;
  std::string WorkText;
  std::string TemplateFileName;   // as given (Windows form)
  std::string TemplatePath;       // native path
  std::string TableHeaderRows, TableHeaderRowsPristine;
  std::string HeadText;
  std::string TableTag;
  std::string TableCloseText;
  std::string TailText;
  std::string RepeatRows;
  int RowsPerRepeat = 0;
  std::string TfootText;
  std::string RepeatRowsPristine;
  std::string OuterHeader, OuterHeaderPristine;
  std::string OuterFooterPristine;
  std::string InnerHeader, InnerHeaderPristine;
  std::string OuterFooter;
  std::string InnerFooter, InnerFooterPristine;
  std::string BodyText;
  // The finished inner groups since the last outer group, in order: each
  // group's header, its lines and its totals and footer as pieces of their
  // own, so that neither growing them nor putting them together copies a
  // big report more than once.
  std::vector<std::string> InnerGroups;
  std::size_t InnerGroupsBytes = 0;
  std::size_t OuterGroupCount = 0;
  std::string ItogRows;
  std::string ItogRowsPristine;
  std::string AllItogRows, AllItogRowsPristine;
  // The head rows' places (jet::TRowSpan) in the texts being put together:
  // the open group's lines, the inner groups joined, the body.
  std::vector<jet::TRowSpan> GroupRows, InnerGroupRows, BodyRows;
  std::string GroupText;  // the lines of the open group, each ended by CR LF
  std::size_t GroupBytes = 0;  // their length without the line ends
  long long GroupTableRows = 0;
  std::string DocumentText;
  bool RepeatCols = false;
  bool HasOuterGroup = false;
  bool HasInnerGroup = false;
  int ColCount = 0;
  int BlockWidth = 0;
  int BlockStart = 0;
  std::unique_ptr<THTML_Process> RowCounter;
  int RowsBeforeGroup = 0;
  std::map<std::string, double> Totals;
  std::map<std::string, std::string> TotalFormats;
  long long LineCount = 0;
  std::unique_ptr<TJetScript> ScriptEngine;
  TJetParams ScriptValueList;
  TJetParams ScriptAliasList;
  std::set<std::string> ScriptResetList;
  std::string LoadedText;
  bool DocumentDone = false;
  bool HasExpressions = false;
  bool StepLimitLogged = false;

  // The sections as Init cut them (the texts above), parsed once, and the
  // values given to the copy of each being filled (the current row, group,
  // totals, document).
  jet::TJetSection Head, Tail, TableHeader, Repeat, OuterHead, InnerHead, OuterFoot, InnerFoot, Tfoot, Itog,
      AllItog;
  // The global template variables' values the template uses, by mark.
  std::vector<std::string> GlobalValues;
};

}  // namespace koru
