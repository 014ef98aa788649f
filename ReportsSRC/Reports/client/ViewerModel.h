// The decisions of the report window without a screen: its settings in
// Reports.set with their defaults and range rules, the per-report page keys,
// the scale clamp, the key table, the private folder of its temporary files
// and the safe PDF file name made from a caption.
#pragma once

#include <string>

namespace koru {

// Text printing settings shared by every report window of the process.
struct TTextPrintSettings {
  bool Portrait = true;        // OSP
  std::string FontName = "Courier";  // FNP
  int FontSize = 11;           // SFP, points
  int Charset = 204;           // FCP
};
TTextPrintSettings& ProcessTextPrintSettings();

// The window's group of [Reports] keys.
struct TViewerSettings {
  bool Debug = false;           // RptFrmDebug, read only
  bool HtmlViewerMode = false;  // HTMLViewerMode, read only
  bool AllowExport = true;      // AllowExportReports, read only
  bool Format = false;          // true: HTML reports open in the new format
  bool PrintBackground = true;
  TTextPrintSettings Print;
  int RepExportType = 0;        // export target 0..6; only 0..5 are restored
  bool StayOnTop = false;
};

// Reads the group through one settings file; the print values default to
// the process-wide ones. A stored RepExportType outside 0..5 gives 0.
TViewerSettings LoadViewerSettings();
// Writes what the window writes on close and makes the print values the
// process-wide ones.
void SaveViewerSettings(const TViewerSettings& settings);

// [PrintOptions] <key>_Orientation, _FontSize, _Scale of one caption.
struct TPageOptions {
  int Orientation = 0;  // 0 portrait, 1 landscape
  int FontSize = 2;     // index into the five font sizes
  int Scale = 100;      // percent, 20..500
};
// Out-of-range stored values fall back to the default (scale: clamped).
TPageOptions LoadPageOptions(const std::string& key);
void SavePageOptions(const std::string& key, const TPageOptions& options);

inline constexpr int kMinScale = 20, kMaxScale = 500;
// The scale field's trimmed text as a decimal number (0 when it is none),
// clamped to 20..500.
int ClampScale(const std::string& text);
int ClampScale(int value);

// How a report opens. A report with both forms opens in the format last
// used (Format) and offers the format toggle. A report whose text form is
// empty or only the notice that it exists in HTML alone opens in the new
// format without the toggle, and its window leaves Format as it found it:
// the user chose no format there. A text report opens in the old format and
// writes it back, so the next report opens in the old format too.
struct TViewerOpening {
  bool HtmlMode = false;
  bool FormatToggle = false;
  bool WritesFormat = true;
};
TViewerOpening ChooseOpening(const std::string& text, const std::string& html, bool format);
// True for a text form that holds nothing to read: blanks and line ends
// only, or the one line saying the report is in HTML only.
bool TextFormIsEmpty(const std::string& text);

// The keys the window reacts to, independent of the widget toolkit.
enum class TViewerKey { F5, F6, Escape, E, F, P, Up, Down, PageUp, PageDown, Home, End, Other };
enum class TViewerAction {
  None, Print, PrintDialog, CloseOrHidePanel, MakeEditable, ToggleReadOnly, Find, Preview,
  LineUp, LineDown, PageUp, PageDown, Home, End
};
// What a key press does. While the memo has the focus the window's actions
// are off, so only F5, F6, Escape and Ctrl+E reach the window there.
TViewerAction ViewerKeyAction(TViewerKey key, bool ctrl, bool memoFocused, bool htmlMode);

// Creates folder (a path ending in "/") with every missing parent, 0700;
// raises "Не удалось создать каталог: " + folder when it cannot be made.
void ForceFolder(const std::string& folder);
// The private folder of the window's temporary and export files (under the
// user's 0700 temporary folder, made 0700 with its parents); raises
// "Не удалось создать каталог: " + folder when it cannot be made.
std::string ReportTempFolder();
// Creates a new, empty file in the folder exclusively (never an existing or
// linked one) whose name starts with prefix and ends with suffix; returns
// its path.
std::string CreateExclusiveFile(const std::string& folder, const std::string& prefix, const std::string& suffix);
// Writes bytes to the first of name, name1 .. name99 (before the extension)
// that does not exist or can be removed, creating it exclusively; raises the
// "too many temporary files" error when all 100 are held.
std::string WriteTempExportFile(const std::string& folder, const std::string& name, const std::string& bytes);

// A file name made from a caption: separators, quotes, the characters
// Windows refuses and control characters become "_", a name of dots only
// becomes "_", the result is at most 120 bytes and never empty.
std::string SafeFileName(const std::string& caption);

// The report HTML (Windows-1251) as UTF-8 with a matching charset: every
// charset the document names becomes utf-8, and a document naming none
// gets a meta tag, so Cyrillic shows without guessing.
std::string ReportHtmlAsUtf8(const std::string& cp1251Html);

// The export targets by index, as the export choice lists them.
inline constexpr int kExportTargetCount = 7;
std::string ExportTargetName(int index);

}  // namespace koru
