// Export of the report window: to the office formats through the office
// suite's headless converter (its own private profile, a time limit, the
// whole process group always ended), to the clipboard, to an HTML file and
// to a PDF file. Files made for the converter live in the window's private
// folder; results go to the export folder (or the file the user chose).
#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace koru {

class IHtmlView;

// The program run as the converter ("soffice" on the path by default) and
// its time limit; tests put a program of their own there.
void SetOfficeConverter(const QString& program, int timeoutMs = 120000);

// Whether the converter program can be found.
bool OfficeConverterFound();

// Converts the HTML file to format ("docx", "xlsx", "xls", "odt", "ods",
// "csv") with the writer or the spreadsheet import; returns the made file in
// outDir. Raises an exception on a missing converter (message starting
// with kConverterMissing), a time-out, a crash or no output.
QString ConvertWithOffice(const QString& htmlFile, const QString& format, bool spreadsheet, const QString& outDir);
inline constexpr const char* kConverterMissing = "converter missing: ";

struct TExportJob {
  QWidget* Window = nullptr;
  IHtmlView* View = nullptr;
  std::string Html;          // the report HTML, Windows-1251
  std::string Caption;
  std::string ExportFolder;  // ends in "/"
  int Orientation = 0;       // 0 portrait, 1 landscape
  // Asks for a file name to save to (proposed name, filter); empty: cancelled.
  std::function<QString(const QString& proposed, const QString& filter)> AskFileName;
};

// A PDF printed into a part file beside its target, so that a job that
// fails half way leaves nothing under the target's name. The target's place
// is checked and the part made on construction; Place checks that the part
// is a whole PDF and puts it in place, or removes it and raises "Отчет не
// сохранен: не удалось записать файл "<target>"". A part not placed is
// removed with the object, and by exit() when the program ends meanwhile.
// Reserved: the target is an empty file made to take its name, removed as
// well when the PDF is not placed.
class TPdfOutput {
 public:
  explicit TPdfOutput(std::string target, bool reserved = false);
  ~TPdfOutput();
  TPdfOutput(const TPdfOutput&) = delete;
  TPdfOutput& operator=(const TPdfOutput&) = delete;
  const std::string& Target() const { return target_; }
  const std::string& Part() const { return part_; }
  void Place();

 private:
  std::string target_, part_;
  bool reserved_ = false;
};

// Takes the first free name of folder + stem + ("", " (1)" .. " (99)") +
// ext, made as an empty file of its own so that no other export or print
// takes it meanwhile; the stem is Windows-1251 text, the answer the UTF-8
// path. Raises EInOutError when the folder cannot be made or has no free name.
std::string NewExportFile(const std::string& folder, const std::string& stem, const std::string& ext);

// Exports to target 0..6 with mode 0 (clipboard), 1 (formatted) or 2 (a
// workbook file of the user's choice). Errors end in the error box.
void RunExport(const TExportJob& job, int target, int mode);

}  // namespace koru
