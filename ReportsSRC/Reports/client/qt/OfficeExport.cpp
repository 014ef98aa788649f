// Report export.
#include "ReportsSRC/Reports/client/qt/OfficeExport.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>
#include <sstream>

#include "Library/Tools.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/PrintSetup.h"
#include "ReportsSRC/Reports/client/ViewerModel.h"
#include "ReportsSRC/Reports/client/WorkbookPages.h"
#include "ReportsSRC/Reports/client/qt/HtmlView.h"
#include "ReportsSRC/Reports/client/qt/PrintDialogs.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/OutputFiles.h"

namespace koru {
namespace {

QString g_program = "soffice";
int g_timeoutMs = 120000;

const std::string kCrLf = "\r\n";

std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes to path through a new file beside it, renamed into place;
// a chosen name that is a device, a FIFO, a folder or a link is refused.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  try {
    WriteOutputFile(path, bytes);
  } catch (const Exception& e) {
    throw EInOutError("Не удалось записать файл: "_cp + e.Message());
  }
}

// The first free name of folder + stem + ("", " (1)" .. " (99)") + ext, created exclusively with bytes.
// The stem is Windows-1251 text; the name on disk and the answer are UTF-8.
std::string SaveNew(const std::string& folder, const std::string& stem, const std::string& ext,
                    const std::string& bytes) {
  ForceFolder(folder);
  for (int i = 0; i < 100; ++i) {
    std::string path = folder + Cp1251ToUtf8(stem) + (i ? " (" + std::to_string(i) + ")" : std::string()) + ext;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw EInOutError("Не удалось создать файл "_cp + path);
    }
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (::close(fd) != 0 || !ok) {
      ::unlink(path.c_str());
      throw EInOutError("Не удалось записать файл "_cp + path);
    }
    return path;
  }
  throw EInOutError("Не удалось создать файл в папке "_cp + folder);
}

}  // namespace

std::string NewExportFile(const std::string& folder, const std::string& stem, const std::string& ext) {
  return SaveNew(folder, stem, ext, std::string());
}

namespace {

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// file: the path on disk (UTF-8).
void Saved(const std::string& file) {
  ShowMessageBox(Format("Отчет сохранен в файл \"%s\""_cp, {Utf8ToCp1251(file)}), "Информация"_cp, MB_ICONINFORMATION, MB_OK);
}

std::string ProposedName() {
  return S(QDateTime::currentDateTime().toString(Q("'ОТЧЕТ' ddMMyy hhmm"_cp)));
}

}  // namespace

namespace {

// The part files of the PDFs being printed, removed by exit() (the program
// ended in the middle of a job, its display lost).
std::set<std::string>& PdfParts() {
  static std::set<std::string>* parts = [] {
    static std::set<std::string> set;
    std::atexit([] {
      for (const std::string& p : set) ::unlink(p.c_str());
    });
    return &set;
  }();
  return *parts;
}

// A PDF ends with its end-of-file marker; one cut short by a failed write has none.
bool WholePdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  if (size < 16) return false;
  const std::streamoff tail = std::min<std::streamoff>(size, 1024);
  std::string end(static_cast<std::size_t>(tail), '\0');
  in.seekg(size - tail);
  in.read(end.data(), tail);
  return in && end.find("%%EOF") != std::string::npos;
}

}  // namespace

TPdfOutput::TPdfOutput(std::string target, bool reserved) : target_(std::move(target)), reserved_(reserved) {
  if (reserved_) PdfParts().insert(target_);
  try {
    part_ = NewOutputPartFile(target_);
  } catch (...) {
    if (reserved_) {
      ::unlink(target_.c_str());
      PdfParts().erase(target_);
    }
    throw;
  }
  PdfParts().insert(part_);
}

TPdfOutput::~TPdfOutput() {
  if (!part_.empty()) {
    ::unlink(part_.c_str());
    PdfParts().erase(part_);
  }
  if (reserved_) {
    ::unlink(target_.c_str());
    PdfParts().erase(target_);
  }
}

void TPdfOutput::Place() {
  const std::string part = std::exchange(part_, std::string());
  const bool reserved = std::exchange(reserved_, false);
  PdfParts().erase(part);
  if (reserved) PdfParts().erase(target_);
  auto fail = [&](const std::string& why) {
    ::unlink(part.c_str());
    if (reserved) ::unlink(target_.c_str());
    throw EInOutError(Format("Отчет не сохранен: не удалось записать файл \"%s\""_cp, {Utf8ToCp1251(target_)}) + why);
  };
  if (!WholePdf(part)) fail(std::string());
  try {
    PlaceOutputFile(part, target_);
  } catch (const Exception& e) {
    fail("\r\n" + e.Message());
  }
}

void SetOfficeConverter(const QString& program, int timeoutMs) {
  g_program = program;
  g_timeoutMs = timeoutMs;
}

namespace {

QString ConverterProgram() {
  QString program = QStandardPaths::findExecutable(g_program);
  if (program.isEmpty() && QFileInfo(g_program).isExecutable()) program = g_program;
  return program;
}

}  // namespace

bool OfficeConverterFound() { return !ConverterProgram().isEmpty(); }

QString ConvertWithOffice(const QString& htmlFile, const QString& format, bool spreadsheet, const QString& outDir) {
  QString program = ConverterProgram();
  if (program.isEmpty()) throw Exception(kConverterMissing + S(g_program));
  std::string profile = ReportTempFolder() + "office-profile/";
  ForceFolder(profile);
  QStringList args{"-env:UserInstallation=" + QUrl::fromLocalFile(QString::fromStdString(profile)).toString(),
                   "--headless", "--norestore", "--nologo",
                   "--infilter=" + QString(spreadsheet ? "calc_HTML_WebQuery" : "HTML (StarWriter)"),
                   "--convert-to", format, "--outdir", outDir, htmlFile};
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (spreadsheet) {
    // The sheet's numbers come written plainly (see WithWorkbookNumbers):
    // read in the notation of the neutral locale whatever the user's is.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(env);
  }
  // Its own process group, so that the suite's helper processes end with it.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
  process.start();
  if (!process.waitForStarted(10000)) throw Exception("Не удалось запустить конвертер: "_cp + S(program));
  qint64 pid = process.processId();
  bool finished = process.waitForFinished(g_timeoutMs);
  if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
  if (!finished) {
    process.kill();
    process.waitForFinished(5000);
    throw Exception(Format("Конвертер не ответил за %d с"_cp, {g_timeoutMs / 1000}));
  }
  QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw Exception(Format("Конвертер завершился с ошибкой (код %d): %s"_cp, {process.exitCode(), S(output)}));
  QString made = QDir(outDir).filePath(QFileInfo(htmlFile).completeBaseName() + "." + format.section(':', 0, 0));
  if (!QFileInfo::exists(made)) throw Exception("Конвертер не создал файл: "_cp + S(output));
  return made;
}

void RunExport(const TExportJob& job, int target, int mode) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string targetName = ExportTargetName(target);
  int step = 0;
  std::string tempName;
  // A failure before the first step (the export folder) names no step; the
  // user reads the failure's own words, not the classes of its chain.
  auto boxOfStep = [&](const std::string& msg) {
    ShowErrorBox((step > 0 ? "(Err=" + std::to_string(step) + ") " : std::string()) +
                 "В ходе выполнения данной операции произошла ошибка: "_cp + msg + kCrLf + kCrLf + tempName);
  };
  auto exportFailure = [&](const std::exception& e) { return "Экспорт в "_cp + targetName + ": " + ExceptionMessage(e); };
  // A folder the file cannot go to is said before any work is done (a
  // conversion takes seconds, and its temporary file would only be removed).
  if (target == 6 || (target <= 3 && !(target == 1 && mode == 2))) {
    try {
      ForceFolder(job.ExportFolder);
    } catch (const std::exception& e) {
      boxOfStep(exportFailure(e));
      QApplication::restoreOverrideCursor();
      return;
    }
  }
  try {
    if (target == 4 || (target <= 3 && mode == 0)) {
      if (!job.View) throw Exception("Ошибка копирования данных в буфер обмена!"_cp);
      QClipboard* clip = QApplication::clipboard();
      clip->clear();
      // What another program left there must not go into the document with the report.
      if (const QMimeData* left = clip->mimeData(); left && !left->formats().isEmpty())
        throw Exception("Ошибка очистки буфера обмена!"_cp);
      clip->setMimeData(job.View->CopyAll().release());
      const QMimeData* held = clip->mimeData();
      if (!held || held->formats().isEmpty()) throw Exception("Ошибка копирования данных в буфер обмена!"_cp);
    }
    if (target <= 3) {
      std::string folder = ReportTempFolder();
      std::string html = StripNestedHtml(job.Html);
      // Documents of the word processors get their page setup with them; the
      // spreadsheet import takes none from the HTML.
      if (target == 0 || target == 2) html = WithWordPageSetup(html, job.Orientation == 1);
      // A sheet holds the report's numbers as numbers, all shown alike.
      else html = WithWorkbookNumbers(html);
      tempName = WriteTempExportFile(folder, target >= 2 ? "TempFileForLOExport.html" : "TempFileForMSExport.html",
                                     ReportHtmlAsUtf8(html));
      step = 3;
    }
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  try {
    if (target <= 3) {
      bool spreadsheet = target == 1 || target == 3;
      std::string chosen;
      QString format = target == 0 ? "docx" : target == 1 ? "xlsx" : target == 2 ? "odt" : "ods";
      if (target == 1 && mode == 2) {
        QString name = job.AskFileName ? job.AskFileName(Q(ProposedName()) + ".xlsx",
                                                         Q("Книга по умолчанию ( *.xlsx )|*.xlsx|Книга Excel 97–2003 ( *.xls )|*.xls"_cp))
                                       : QString();
        if (name.isEmpty()) {
          ::unlink(tempName.c_str());
          QApplication::restoreOverrideCursor();
          return;
        }
        chosen = name.toStdString();
        QString ext = QFileInfo(name).suffix().toLower();
        if (ext != "xls" && ext != "xlsx")
          throw Exception(Format("Расширение файла \"%s\" не поддерживается!"_cp, {S(name)}));
        format = ext;
      }
      std::string folder = ReportTempFolder();
      QTemporaryDir out(QString::fromStdString(folder + "convert-XXXXXX"));
      if (!out.isValid()) throw Exception("Не удалось создать каталог: "_cp + folder);
      QString made;
      try {
        made = ConvertWithOffice(QString::fromStdString(tempName), format, spreadsheet, out.path());
      } catch (const Exception& e) {
        if (e.Message().rfind(kConverterMissing, 0) == 0) {
          ::unlink(tempName.c_str());
          ShowErrorBox((target >= 2 ? std::string("LibreOffice") + " не установлен на вашем компьютере"_cp
                                    : targetName + " не установлен на вашем компьютере:"_cp) +
                       kCrLf + e.Message());
          QApplication::restoreOverrideCursor();
          return;
        }
        throw;
      }
      // The converter's sheet is "Sheet1" with English page numbers.
      if (format == "xlsx") NameWorkbookPages(made.toStdString(), job.Caption);
      std::string bytes = ReadAll(made);
      ::unlink(tempName.c_str());
      std::string file = chosen.empty() ? SaveNew(job.ExportFolder, SafeFileName(job.Caption), "." + S(format), bytes)
                                        : (ReplaceFile(chosen, bytes), chosen);
      Saved(file);
    } else if (target == 5) {
      QString name = job.AskFileName ? job.AskFileName(Q(ProposedName()) + ".html",
                                                       Q("HTML-файлы (*.html)|*.html|HTM-файлы (*.htm)|*.htm|Все файлы (*.*)|*.*"_cp))
                                     : QString();
      if (!name.isEmpty()) {
        ReplaceFile(name.toStdString(), WithCrLf(job.Html));
        Saved(name.toStdString());
      }
    } else if (target == 6) {
      if (!job.View) throw Exception("Функция не найдена! Процесс конвертации не может быть запущен!"_cp);
      ForceFolder(job.ExportFolder);
      // The free name is taken at once (empty); the pages go into a part
      // file beside it, put in its place once whole.
      const std::string path = NewExportFile(job.ExportFolder, SafeFileName(job.Caption), ".pdf");
      TPdfOutput pdf(path, true);
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf.Part()));
      printer.setPageOrientation(job.Orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
      const TPdfPageSetup setup = LoadPdfPageSetup();
      printer.setPageSize(PaperSize(setup.Paper));
      printer.setPageMargins(QMarginsF(setup.MarginMm, setup.MarginMm, setup.MarginMm, setup.MarginMm),
                             QPageLayout::Millimeter);
      try {
        job.View->Print(printer);
      } catch (const std::exception&) {
        // The browser's own words name the part file, which the user never sees.
        throw EInOutError(Format("Отчет не сохранен: не удалось записать файл \"%s\""_cp, {Utf8ToCp1251(path)}));
      }
      pdf.Place();
      Saved(path);
    }
  } catch (const std::exception& e) {
    if (target <= 1 && step == 3)
      ShowErrorBox("(Err=" + std::to_string(step) + ") Ошибка экспорта в "_cp + targetName + ": " + kCrLf +
                   ExceptionMessage(e) + kCrLf + kCrLf + tempName);
    else
      boxOfStep(exportFailure(e));
    if (!tempName.empty()) ::unlink(tempName.c_str());
  }
  QApplication::restoreOverrideCursor();
}

}  // namespace koru
