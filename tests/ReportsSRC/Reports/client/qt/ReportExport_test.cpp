// Export of the report window: the clipboard, an HTML file with CR LF, a
// PDF file whose name is made safe from the caption, and the office formats
// through the real headless converter (files that open: zip magic, and a
// second conversion to csv reads the sheet); a missing, hanging or crashing
// converter and a bad extension end in the error box, and no converter
// process is left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QMimeData>
#include <QRadioButton>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ReportViewerEnv.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/OfficeExport.h"
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

const std::string kExportHtml =
    "<html><head><title>t</title></head><body>\n<h1>Сменный отчет</h1>\n"_cp +
    "<table border=1><tr><td>Total</td><td>12345</td></tr></table>\n</body></html>"_cp;

class ReportExportTest : public ViewerEnvTest {
 protected:
  void SetUp() override {
    ViewerEnvTest::SetUp();
    exportDir = tmp / "export/";
  }
  void TearDown() override {
    SetOfficeConverter("soffice");
    ViewerEnvTest::TearDown();
  }
  std::unique_ptr<TRptFrm> Window(const std::string& caption = "Export") {
    auto w = std::make_unique<TRptFrm>("text", kExportHtml, caption, nullptr);
    w->SetExportFolder(exportDir);
    w->show();
    w->ToggleFormat();
    return w;
  }
  std::vector<std::string> Exported() const {
    std::vector<std::string> names;
    for (const QString& n : QDir(QString::fromStdString(exportDir)).entryList(QDir::Files)) names.push_back(S(n));
    return names;
  }
  std::string LastBox() const { return boxes.texts.empty() ? std::string() : boxes.texts.back(); }
  std::string exportDir;
};

std::string Script(const std::string& path, const std::string& body) {
  koru::test::WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0700);
  return path;
}

// True when the process is gone or only waits to be reaped.
bool Ended(pid_t pid) {
  for (int i = 0; i < 50; ++i) {
    std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z')) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

// What another program left in the clipboard is cleared first: the
// clipboard then holds the report alone, and no box is shown.
TEST_F(ReportExportTest, ClipboardHoldsHtmlAndText) {
  auto w = Window();
  auto* left = new QMimeData;
  left->setText("left by another program");
  left->setData("application/x-other", "bytes");
  QApplication::clipboard()->setMimeData(left);
  const std::size_t before = boxes.texts.size();
  w->Export(4, 0);
  EXPECT_EQ(boxes.texts.size(), before) << (boxes.texts.empty() ? "" : Cp1251ToUtf8(boxes.texts.back()));
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasHtml());
  EXPECT_TRUE(data->text().contains(Q("Сменный отчет"_cp)));
  EXPECT_TRUE(data->html().contains("12345"));
  EXPECT_FALSE(data->hasFormat("application/x-other"));
  EXPECT_FALSE(data->text().contains("left by another program"));
}

TEST_F(ReportExportTest, HtmlFileWithCrLf) {
  auto w = Window();
  std::string file = tmp / "saved.html";
  w->SetFileNameAsker([&](const QString& proposed, const QString&) {
    EXPECT_TRUE(proposed.startsWith(Q("ОТЧЕТ "_cp)));
    return QString::fromStdString(file);
  });
  w->Export(5, 0);
  std::string bytes = ReadAll(file);
  EXPECT_NE(bytes.find("<body>\r\n<h1>"), std::string::npos);
  EXPECT_NE(bytes.find("Сменный отчет"_cp), std::string::npos);  // the report's own bytes, unchanged
  EXPECT_EQ(LastBox(), "Отчет сохранен в файл \""_cp + file + "\"");
  EXPECT_EQ(boxes.captions.back(), "Информация"_cp);
}

TEST_F(ReportExportTest, PdfNameFromTheCaptionStaysInTheExportFolder) {
  auto w = Window("Смена \"1\" / ../../x"_cp);
  w->Export(6, 0);
  std::vector<std::string> files = Exported();
  ASSERT_EQ(files.size(), 1u) << LastBox();
  EXPECT_EQ(files[0], "Смена _1_ _ .._.._x.pdf"_cp);
  EXPECT_GE(PdfPages(exportDir + Cp1251ToUtf8(files[0])), 1);
  EXPECT_EQ(LastBox(), "Отчет сохранен в файл \""_cp + exportDir + files[0] + "\"");
  // A second export keeps the first file.
  w->Export(6, 0);
  EXPECT_EQ(Exported().size(), 2u);
}

// By default the files go into the install root's EXPORT folder, named by the
// caption in UTF-8: the export through the display and a printout without a
// printer alike.
TEST_F(ReportExportTest, DefaultFolderIsTheRootsExportFolder) {
  auto w = std::make_unique<TRptFrm>("text", kExportHtml, "История цен"_cp, nullptr);
  const std::string folder = MapPath("C:\\KORU\\EXPORT\\") + "/";
  EXPECT_EQ(w->ExportFolder(), folder);
  w->show();
  w->ToggleFormat();
  w->Export(6, 0);
  const std::vector<std::string> names = [&] {
    std::vector<std::string> n;
    for (const QString& f : QDir(QString::fromStdString(folder)).entryList(QDir::Files)) n.push_back(S(f));
    return n;
  }();
  EXPECT_EQ(names, std::vector<std::string>{"История цен.pdf"_cp}) << LastBox();
  EXPECT_TRUE(std::filesystem::exists(folder + "История цен.pdf"_utf8));
  for (const QString& f : QDir(QString::fromStdString(MapPath("C:\\KORU\\"))).entryList(QDir::Files))
    EXPECT_FALSE(f.startsWith("EXPORT")) << f.toStdString();
}

TEST_F(ReportExportTest, ExportFolderThatCannotBeMade) {
  koru::test::WriteFile(tmp / "file", "x");
  auto w = Window();
  w->SetExportFolder(tmp / "file/export/");
  w->Export(6, 0);
  EXPECT_NE(LastBox().find("Не удалось создать каталог: "_cp), std::string::npos) << LastBox();
  // No step was reached: the box names none, and no class of the failure.
  EXPECT_EQ(LastBox().rfind("В ходе выполнения данной операции произошла ошибка: Экспорт в PDF-файл: "_cp, 0), 0u)
      << Cp1251ToUtf8(LastBox());
  EXPECT_EQ(LastBox().find("<#"), std::string::npos) << Cp1251ToUtf8(LastBox());
}

TEST_F(ReportExportTest, OfficeFormatsOpen) {
  auto w = Window("Office");
  struct Case {
    int target;
    const char* ext;
  } cases[] = {{0, "docx"}, {1, "xlsx"}, {2, "odt"}, {3, "ods"}};
  for (const Case& c : cases) {
    w->Export(c.target, 1);
    std::string file = exportDir + "Office." + c.ext;
    ASSERT_EQ(LastBox(), "Отчет сохранен в файл \""_cp + file + "\"") << Cp1251ToUtf8(LastBox());
    EXPECT_EQ(ReadAll(file).substr(0, 2), "PK") << c.ext;
  }
  // A document of the word processor carries the page setup: A4 in the
  // window's orientation with 28 pt (560 twip) margins.
  w->findChild<QWidget*>("rgOrientation")->findChildren<QRadioButton*>()[1]->setChecked(true);
  w->Export(0, 1);
  std::string docx = exportDir + "Office (1).docx";
  ASSERT_EQ(LastBox(), "Отчет сохранен в файл \""_cp + docx + "\"") << Cp1251ToUtf8(LastBox());
  std::string body = RunCommand("python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read(\"word/document.xml\").decode())' '" + docx + "'");
  EXPECT_NE(body.find("<w:pgSz w:orient=\"landscape\" w:w=\"16838\" w:h=\"11906\"/>"), std::string::npos) << body;
  EXPECT_NE(body.find("w:left=\"560\""), std::string::npos) << body;
  // The sheet reads back: a second conversion to csv holds the table's cells.
  std::string profile = "file://" + tmp.path() + "/csv-profile";
  RunCommand("soffice -env:UserInstallation=" + profile + " --headless --convert-to csv --outdir '" + tmp.path() + "' '" +
      exportDir + "Office.xlsx' >/dev/null 2>&1");
  std::string csv = ReadAll(tmp / "Office.csv");
  EXPECT_NE(csv.find("Total"), std::string::npos) << csv;
  EXPECT_NE(csv.find("12345"), std::string::npos) << csv;
  // The converter's input files do not stay behind.
  EXPECT_FALSE(QDir(QString::fromStdString(tmp / "koru-" + std::to_string(geteuid()) + "/Reports"))
                   .entryList({"TempFileFor*"}, QDir::Files)
                   .size());
}

TEST_F(ReportExportTest, WorkbookFileByItsExtension) {
  auto w = Window();
  std::string chosen;
  w->SetFileNameAsker([&](const QString&, const QString&) { return QString::fromStdString(chosen); });
  chosen = tmp / "book.XLSX";
  w->Export(1, 2);
  EXPECT_EQ(ReadAll(chosen).substr(0, 2), "PK") << Cp1251ToUtf8(LastBox());
  chosen = tmp / "book.csv";
  w->Export(1, 2);
  EXPECT_NE(LastBox().find("Ошибка экспорта в Microsoft Excel: \r\nРасширение файла \""_cp + chosen + "\" не поддерживается!"_cp),
            std::string::npos)
      << Cp1251ToUtf8(LastBox());
  EXPECT_NE(access(chosen.c_str(), F_OK), 0);
}

TEST_F(ReportExportTest, ConverterMissingHangingOrCrashing) {
  auto w = Window();
  SetOfficeConverter("/nonexistent/soffice");
  w->Export(2, 1);
  EXPECT_EQ(LastBox().rfind("LibreOffice не установлен на вашем компьютере\r\n"_cp, 0), 0u) << Cp1251ToUtf8(LastBox());
  w->Export(0, 1);
  EXPECT_EQ(LastBox().rfind("Microsoft Word не установлен на вашем компьютере:\r\n"_cp, 0), 0u) << Cp1251ToUtf8(LastBox());

  std::string pidFile = tmp / "child.pid";
  SetOfficeConverter(QString::fromStdString(Script(tmp / "hang.sh", "sleep 300 &\necho $! > " + pidFile + "\nwait\n")),
                     1500);
  w->Export(3, 1);
  EXPECT_NE(LastBox().find("Конвертер не ответил"_cp), std::string::npos) << Cp1251ToUtf8(LastBox());
  pid_t child = std::atoi(ReadAll(pidFile).c_str());
  ASSERT_GT(child, 0);
  EXPECT_TRUE(Ended(child)) << "the converter's helper still runs";

  SetOfficeConverter(QString::fromStdString(Script(tmp / "crash.sh", "kill -SEGV $$\n")));
  w->Export(3, 1);
  EXPECT_NE(LastBox().find("Конвертер завершился с ошибкой"_cp), std::string::npos) << Cp1251ToUtf8(LastBox());
  EXPECT_TRUE(Exported().empty());
}

// The save dialog of an export opens in the user's documents, in Russian
// (the toolkit's own labels too), and next time in the folder saved to.
TEST_F(ReportExportTest, TheSaveDialogOpensInTheUsersFolderInRussian) {
  const std::string home = tmp / "home", docs = tmp / "home/Documents", chosen = tmp / "chosen";
  std::filesystem::create_directories(docs);
  std::filesystem::create_directories(chosen);
  const char* oldHome = std::getenv("HOME");
  const std::string keptHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  auto w = Window();
  std::vector<std::string> folders;
  QString acceptText, fileLabel;
  auto answer = [&](const std::string& file) {
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&, timer, file] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d || d->objectName() != "ReportSaveDialog" || !d->isVisible()) return;
      // The folder it opened in, before the chosen name moves it.
      if (!d->property("koruSeen").toBool()) {
        d->setProperty("koruSeen", true);
        folders.push_back(d->directory().absolutePath().toStdString());
      }
      // The name field with the focus ignores selectFile, and a dialog still
      // filling its folder view can put its proposed name back: accepted
      // only once it holds the chosen name.
      const QString wanted = QFileInfo(QString::fromStdString(file)).absoluteFilePath();
      if (QWidget* focused = d->focusWidget()) focused->clearFocus();
      d->selectFile(wanted);
      const QStringList held = d->selectedFiles();
      if (held.size() != 1 || QFileInfo(held[0]).absoluteFilePath() != wanted) return;
      timer->stop();
      timer->deleteLater();
      if (auto* box = d->findChild<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
          if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) acceptText = b->text();
      if (auto* label = d->findChild<QLabel*>("fileNameLabel")) fileLabel = label->text();
      QMetaObject::invokeMethod(d, "accept");
    });
    timer->start();
  };
  answer(chosen + "/first.html");
  w->Export(5, 0);
  answer(chosen + "/second.html");
  w->Export(5, 0);
  keptHome.empty() ? unsetenv("HOME") : setenv("HOME", keptHome.c_str(), 1);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], std::filesystem::canonical(docs).string());
  EXPECT_EQ(folders[1], std::filesystem::canonical(chosen).string());
  EXPECT_TRUE(std::filesystem::exists(chosen + "/first.html"));
  EXPECT_TRUE(std::filesystem::exists(chosen + "/second.html"));
  EXPECT_NE(S(acceptText).find("Сохранить"_cp), std::string::npos) << acceptText.toStdString();
  EXPECT_FALSE(fileLabel.isEmpty());
  EXPECT_FALSE(fileLabel.contains("File")) << fileLabel.toStdString();
}
