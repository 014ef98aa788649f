// The report window: a finished report as fixed-pitch text (with a page
// preview of the printed pages) or as HTML in one of two HTML displays,
// with its parameter panel (scale, print background, orientation, font
// size, export, stay on top). Its settings live in Reports.set: the
// [Reports] group read on creation and written on close, and the caption's
// [PrintOptions] keys read on show and written on close.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReportsSRC/Reports/client/HostApi.h"
#include "ReportsSRC/Reports/client/HtmlViewChoice.h"
#include "ReportsSRC/Reports/client/ViewerModel.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace koru {

class TPdfOutput;

class TRptFrm : public QDialog {
 public:
  using TNavigate = std::function<void(const std::string&)>;
  // Makes the web browser display; the default is MakeBrowserView. The HTML
  // viewer display is always the light viewer.
  using TViewFactory = std::function<std::unique_ptr<IHtmlView>(QWidget* parent)>;

  TRptFrm(const std::string& text, const std::string& html, const std::string& caption, TNavigate onNavigate,
          QWidget* parent = nullptr, TViewFactory browserFactory = nullptr);
  ~TRptFrm() override;

  // The display states.
  enum class TDisplay { Text, Preview, Browser, Viewer };
  TDisplay Display() const;
  bool HtmlMode() const { return htmlMode_; }
  const TViewerSettings& Settings() const { return settings_; }
  // The file the HTML was written to for display; empty until first shown.
  const std::string& TempFileName() const { return tempFile_; }
  int PreviewPage() const { return previewPage_; }
  int PreviewPages() const { return previewPages_; }
  int Scale() const { return scale_; }
  IHtmlView& Browser() { return *browser_; }
  IHtmlView& Viewer() { return *viewer_; }

  // Handlers of the window's buttons and keys.
  void ToggleFormat();
  void ToggleViewer(bool down);
  void ToggleParamPanel(bool down);
  void TogglePreview();
  void ShowPreviewPage(int page);
  void ApplyScaleText(const QString& text);
  void ApplyFontSize(int index);
  // Ctrl+F and the find action in the new format: asks for the text (the
  // last one proposed) and finds its next occurrence, from the top again
  // after the last one; says so when there is none.
  void FindCommand();
  // Finds the next occurrence of text in the display shown; false when none.
  bool Find(const QString& text);
  // "Просмотр" and Ctrl+P: the page preview of a text report on and off; in
  // the new format the print preview of the HTML page.
  void PreviewClick();
  void Print();
  // "Печать..." and F6: the print dialog of a text report, the page setup of
  // an HTML one.
  void PrintDialog();
  // "Настройка печати": printer, paper and orientation of text printing.
  void PrinterSetup();
  // "Настройка шрифта": the printer font of text printing.
  void SetupFont();
  // "Настройка" of the PDF export.
  void PdfSetup();
  // Export to target 0..6 with mode 0 (clipboard), 1 (formatted) or 2 (workbook file).
  void Export(int target, int mode);

  // Where the window prints: a printer of the system, or with no printer, a PDF
  // file. Tests put the prints into a PDF file of their own.
  void SetPrintFile(const QString& pdfPath) { printFile_ = pdfPath; }
  // Asks for the name of a file to save (proposed name, filter as
  // "Name|*.ext|..."); empty when cancelled. Default: the file dialog.
  using TAskFileName = std::function<QString(const QString& proposed, const QString& filter)>;
  void SetFileNameAsker(TAskFileName ask) { askFile_ = std::move(ask); }
  // Where text reports go when the host prints them itself (its second
  // getter and print procedure); by default what the host gave InitReportMenu.
  void SetHostPrinting(TGetValue2Proc getValue2, TPrintTextProc print) {
    hostGetValue2_ = getValue2;
    hostPrint_ = print;
  }
  // Hands a file to the program the desktop opens it with (HTML printing in
  // the viewer mode); false when none took it. Default: the desktop's.
  using TOpenFile = std::function<bool(const QString& path)>;
  void SetFileOpener(TOpenFile open) { openFile_ = std::move(open); }
  // Asks for the text to find (the last one proposed); nothing when
  // cancelled. Default: a small input dialog.
  using TAskFindText = std::function<std::optional<QString>(const QString& last)>;
  void SetFindTextAsker(TAskFindText ask) { askFind_ = std::move(ask); }
  // Folder of the exported files (default "C:\KORU\EXPORT\" under the root).
  // The folder (native path) exports and printouts without a printer go to.
  void SetExportFolder(const std::string& folder) {
    exportFolder_ = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  }
  const std::string& ExportFolder() const { return exportFolder_; }
  // The program ends with the window open (exit() with no close: the
  // display lost): writes what closing writes and removes its files.
  void ProgramEnds();

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void done(int result) override;

 public:
  // Escape and the cancel button: hides the parameter panel when shown,
  // else closes the window.
  void reject() override;

 private:
  void FormCreate(const TViewFactory& browserFactory);
  // Writes the page options, the settings and the placement (on close).
  void SaveState();
  void Prepare(int& step);
  void BuildControls();
  // Runs a handler of a button, key or menu item: its error is shown in the
  // error box and goes no further; false when it failed.
  template <class F>
  bool Guarded(F&& handler);
  void FormShow();
  void PrintPreviewHtml();
  void PlaceParamPanel();
  void ShowTextMode();
  void ShowHtmlMode();
  void LoadHtml();
  // Gives the browser or the light viewer the written document, once; false
  // when the full browser could not show it (said in a box).
  bool FillDisplay(bool viewer);
  void DocumentComplete();
  void ScrollMemo(int lines, bool page, int horizontal);
  void Log(const std::string& line) const;
  bool HandleKey(QKeyEvent* e);
  void PrintHtml();
  // With pdf given, a print to a file goes into its part file.
  std::unique_ptr<QPrinter> MakePrinter(std::unique_ptr<TPdfOutput>* pdf) const;
  void PrintTextPages(int first, int last, int copies);
  // Puts a printed PDF in place and says where, with no printer.
  void PrintedToPdf(std::unique_ptr<TPdfOutput> pdf) const;
  void PortraitChosen(bool portrait);
  void PopUpExportMenu();
  QString AskFileName(const QString& proposed, const QString& filter);
  std::vector<std::string> Lines() const;

  std::string text_, html_, caption_, tempFile_, exportFolder_;
  QString printFile_;
  TNavigate onNavigate_;
  TAskFileName askFile_;
  TOpenFile openFile_;
  TGetValue2Proc hostGetValue2_ = nullptr;
  TPrintTextProc hostPrint_ = nullptr;
  TViewerSettings settings_;
  TViewerOpening opening_;
  TAskFindText askFind_;
  QString findText_;
  bool debug_ = false;
  bool htmlMode_ = false, needLoad_ = true, activated_ = false, closing_ = false;
  // Inside showEvent, and a close asked meanwhile (carried out after it).
  bool showing_ = false, closeAsked_ = false;
  int closeResult_ = 0;
  int scale_ = 100, previewPage_ = 1, previewPages_ = 1;
  // Which displays hold the document (a large report fills the other one
  // only when it is chosen).
  THtmlViewPlan plan_;
  bool browserFilled_ = false, viewerFilled_ = false, browserFailed_ = false;

  std::unique_ptr<IHtmlView> browser_, viewer_;
  QStackedWidget* stack_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QWidget* preview_ = nullptr;
  QScrollArea* previewScroll_ = nullptr;
  QLabel* previewImage_ = nullptr;
  QPushButton *firstBtn_ = nullptr, *prevBtn_ = nullptr, *nextBtn_ = nullptr, *lastBtn_ = nullptr;
  QLabel *pagesLabel_ = nullptr, *pageLabel_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  QPushButton *repFormBtn_ = nullptr, *previewBtn_ = nullptr, *printBtn_ = nullptr, *closeBtn_ = nullptr;
  QPushButton *additionalBtn_ = nullptr, *viewerBtn_ = nullptr;
  QLabel* wasBusy_ = nullptr;
  QWidget* params_ = nullptr;
  QLabel* scaleLabel_ = nullptr;
  QSpinBox* scaleEdit_ = nullptr;
  QCheckBox *printBackground_ = nullptr, *stayOnTop_ = nullptr;
  QGroupBox* orientation_ = nullptr;
  QRadioButton *portrait_ = nullptr, *landscape_ = nullptr;
  QComboBox* fontSize_ = nullptr;
  QGroupBox* exportGroup_ = nullptr;
  QComboBox* exportChoiceBox_ = nullptr;
  QButtonGroup* exportChoice_ = nullptr;
  QPushButton *exportBtn_ = nullptr, *pdfSetBtn_ = nullptr;
  QMenu *excelMenu_ = nullptr, *exportMenu_ = nullptr;
  QTimer* stayOnTopTimer_ = nullptr;
};

// The printer resolution of the HTML print preview: the browser draws each
// page as a picture of the printer's resolution, and at the printer's high
// resolution (1200 dpi, half a gigabyte a page) the preview of a few pages
// takes minutes. Sets it and answers the resolution it replaced, which a
// print from the preview's own print button takes back.
inline constexpr int kHtmlPreviewDpi = 150;
int UsePreviewResolution(QPrinter& printer);

// Shows the report window modally (GUI thread); the TShowReportProc of a Qt
// host. An error while the window is made or prepared reaches the caller,
// with the window's context in front of its message.
void ShowReportWindow(const std::string& text, const std::string& html, const std::string& caption,
                      const std::function<void(const std::string&)>& onNavigate);

}  // namespace koru
