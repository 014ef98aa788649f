// The scanned-documents register over the station server's providers on a
// real station database: document types added through the server, a
// document added with its pages copied into the station's folder, the
// 24-hour image-edit window, the missing-page warning, the soft delete, the
// group filter with search and filter, and the refusals (no types, empty
// fields, bad pages, a destination already there, names leaving the
// storage root, a folder that cannot be made, a refused apply).
#include "ReportsSRC/Reports/forms/ScanDocList.h"

#include <sys/stat.h>

#include <filesystem>

#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "Library/VariantStream.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "StationKit.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

namespace koru {
namespace {

namespace fs = std::filesystem;

// New numbers of the report library's custom function: 1 documents, 2 types.
struct TNumbers {
  std::int32_t Doc = 7, Type = 10;
} g_numbers;
void ScanDocsHostReport(std::string& answer, std::int32_t, Variant request) {
  const std::int32_t sub = request[2][0].AsInteger();
  answer = VariantToHex(Variant(sub == 1 ? g_numbers.Doc++ : g_numbers.Type++));
}

class ScanDocs : public test::StationTest {
 protected:
  void SetUp() override {
    // Document 1 was saved 30 hours ago, document 2 two hours ago by
    // another operator.
    changes = {"UPDATE SCANDOCUMENTS SET DATA = DATEADD(-30 HOUR TO CURRENT_TIMESTAMP) WHERE ID = 1",
               "UPDATE SCANDOCUMENTS SET DATA = DATEADD(-2 HOUR TO CURRENT_TIMESTAMP), \"OPERATOR\" = 'Кузнецов' "_cp +
               "WHERE ID = 2"_cp};
    for (const auto& c : extra) changes.push_back(c);
    StationTest::SetUp();
    // The server's install root is this workstation's.
    ConfWriteString("Reports", "Reports", "ServerKORUPath", "C:\\KORU\\");
    SetReportCallback(&ScanDocsHostReport);
    g_numbers = TNumbers();
    ClientDataModule().SetConnected(true);
    reg = std::make_unique<TScanDocRegister>(ClientDataModule(), 1, "АЗС 5"_cp);
    reg->Ask = [this](const std::string& text, const std::string&, std::int32_t, std::int32_t) {
      asked.push_back(text);
      const std::int32_t a = answers.empty() ? IDOK : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return a;
    };
    reg->Open();
    test::MakeDirs(src / "in");
    test::WriteFile(src / "in/a.jpg", "jpeg bytes");
    test::WriteFile(src / "in/b.png", "png bytes");
  }
  void TearDown() override {
    reg.reset();
    StationTest::TearDown();
  }
  std::string Station() const { return root / Cp1251ToUtf8("ScanDocuments/АЗС 5"_cp); }
  std::string Db(const std::string& sql) {
    auto db = test::OpenEmbedded(DbPath());
    TIBDataSet q;
    test::BindQuery(q, *db);
    q.SetSQL(sql);
    q.Open();
    std::string out;
    for (; !q.Eof(); q.Next()) {
      for (int i = 0; i < q.FieldCount(); ++i) out += (i ? "|" : "") + q.Fields(i).AsString();
      out += ";";
    }
    return out;
  }
  void AddType(const std::string& name, const std::string& prefix) {
    reg->EditTypes();
    reg->InsertType();
    reg->PostType(name, prefix);
    EXPECT_FALSE(reg->Ok());
  }
  std::string Message(const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
  std::vector<std::string> extra;
  std::unique_ptr<TScanDocRegister> reg;
  std::vector<std::string> asked;
  std::vector<std::int32_t> answers;
  test::TempDir src;
};

TEST_F(ScanDocs, AddingCopiesThePagesIntoTheStationFolderAndWritesTheirNames) {
  EXPECT_EQ(reg->Shown().size(), 2u) << "the deleted document is not listed";
  AddType("Накладная"_cp, "TTN");
  EXPECT_EQ(reg->Mode(), TScanDocRegister::List);
  EXPECT_EQ(Db("SELECT ID, NAME, FILEPREFIX FROM SCANDOCTYPES WHERE ID = 10"), "10|Накладная|TTN;"_cp);
  const auto types = reg->DocTypeItems(true);
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(types[0].Name, "Все документы"_cp);
  EXPECT_EQ(types[3].Id, 10);

  reg->SelectGroup(10);
  reg->Add();
  EXPECT_EQ(reg->Mode(), TScanDocRegister::Adding);
  EXPECT_EQ(reg->Card.TypeId, 10) << "the group's type is preselected";
  reg->Card.Number = "A-15";
  reg->Card.Operator = "Иванов"_cp;
  reg->Card.Other = "две\r\nстроки"_cp;
  reg->Card.Date = EncodeDate(2026, 3, 1);
  EXPECT_TRUE(reg->ChoosePageFile(src / "in/a.jpg"));
  reg->AddPage();
  EXPECT_TRUE(reg->ChoosePageFile(src / "in/b.png"));
  answers = {IDOK, IDCANCEL};  // save; keep the sources
  EXPECT_FALSE(reg->Ok());
  EXPECT_EQ(reg->Mode(), TScanDocRegister::List);
  ASSERT_EQ(asked.size(), 2u);
  const std::string head = "Будет сохранен документ Накладная\r\n№A-15 от 01.03.2026\r\n"_cp;
  EXPECT_EQ(asked[0].substr(0, head.size()), head);
  EXPECT_NE(asked[1].find(Utf8ToCp1251(src / "in/a.jpg")), std::string::npos);
  EXPECT_EQ(test::ReadFile(Station() + "/TTN007_1.jpg"), "jpeg bytes");
  EXPECT_EQ(test::ReadFile(Station() + "/TTN007_2.png"), "png bytes");
  EXPECT_TRUE(fs::exists(src / "in/a.jpg")) << "kept when not confirmed";
  EXPECT_EQ(Db("SELECT ID, DOCTYPE, DOCNUMBER, \"OPERATOR\", ISDELETE, FILENAMES FROM SCANDOCUMENTS WHERE ID = 7"),
            "7|10|A-15|Иванов|0|АЗС 5\\TTN007_1.jpg\r\nАЗС 5\\TTN007_2.png;"_cp);
  EXPECT_NE(Log().find("Добавлена запись отсканированного документа. ID=7;FILENAMES=АЗС 5\\TTN007_1.jpg;АЗС 5\\TTN007_2.png;"_cp),
            std::string::npos);
  EXPECT_NE(Log().find("OTHER=две;строки;"_cp), std::string::npos);

  // The document loads with its pages; the report's links name the same files.
  reg->SelectGroup(0);
  reg->Search(0, "A-1", false);
  ASSERT_EQ(reg->Docs().FieldByName("ID").AsInteger(), 7);
  reg->Edit();
  EXPECT_TRUE(reg->ImageEditEnabled()) << "saved just now";
  EXPECT_FALSE(reg->PagesChangeable());
  EXPECT_TRUE(reg->LoadCard().empty());
  ASSERT_EQ(reg->Card.Pages.size(), 2u);
  EXPECT_TRUE(fs::equivalent(reg->Card.Pages[1], Station() + "/TTN007_2.png"));
  const std::string hex = StrToHex("АЗС 5\\TTN007_2.png"_cp);
  EXPECT_TRUE(fs::equivalent(*StoredPageFile(reg->StorageRoot(), HexToStr(hex)), Station() + "/TTN007_2.png"));
  // Changing keeps the pages and the notes and restarts the edit window.
  reg->Card.Driver = "Сидоров"_cp;
  EXPECT_FALSE(reg->Ok());
  EXPECT_EQ(Db("SELECT DRIVER, OTHER, FILENAMES, DATEDIFF(MINUTE FROM DATA TO CURRENT_TIMESTAMP) FROM SCANDOCUMENTS "
               "WHERE ID = 7"),
            "Сидоров|две\r\nстроки|АЗС 5\\TTN007_1.jpg\r\nАЗС 5\\TTN007_2.png|0;"_cp);

  // A second document with the same source chosen twice: asked, then two
  // copies; the confirmed deletion of the sources.
  reg->Add();
  reg->Card.Number = "B";
  reg->Card.TypeId = 10;
  reg->ChoosePageFile(src / "in/a.jpg");
  reg->AddPage();
  asked.clear();
  answers = {IDOK};
  EXPECT_TRUE(reg->ChoosePageFile(src / "in/a.jpg"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("уже выбран на Стр. 1"_cp), std::string::npos);
  answers = {IDOK, IDOK};
  reg->Ok();
  EXPECT_EQ(test::ReadFile(Station() + "/TTN008_2.jpg"), "jpeg bytes");
  EXPECT_FALSE(fs::exists(src / "in/a.jpg")) << "deleted when confirmed";
}

TEST_F(ScanDocs, TheEditWindowTheMissingPagesAndTheSoftDelete) {
  test::MakeDirs(root / "ScanDocuments");
  test::WriteFile(root / "ScanDocuments/scan1_1.jpg", "x");
  reg->Search(0, "N1", false);
  ASSERT_EQ(reg->Docs().FieldByName("ID").AsInteger(), 1);
  reg->Edit();
  EXPECT_FALSE(reg->ImageEditEnabled()) << "saved 30 hours ago";
  const auto missing = reg->LoadCard();
  EXPECT_EQ(missing, (std::vector<std::string>{"scan1_2.jpg"}));
  EXPECT_EQ(TScanDocRegister::MissingFilesText(missing),
            "Обнаружены несуществующие файлы страниц документа:\r\n\r\nscan1_2.jpg\r\n\r\nВозможно они были удалены! "_cp +
            "Без этих файлов запись\r\nо документе недействительна! Рекомендуется\r\nвернуть файлы на место!"_cp);
  EXPECT_EQ(reg->Card.Pages.size(), 2u);
  EXPECT_TRUE(reg->Cancel() == false && reg->Mode() == TScanDocRegister::List);
  reg->Search(0, "N2", false);
  reg->Edit();
  EXPECT_TRUE(reg->ImageEditEnabled()) << "saved 2 hours ago";
  reg->Cancel();

  // Deleting asks; Cancel keeps the document, OK flags it on the server.
  answers = {IDCANCEL};
  reg->Delete();
  EXPECT_EQ(Db("SELECT ISDELETE FROM SCANDOCUMENTS WHERE ID = 2"), "0;");
  reg->Delete();
  EXPECT_EQ(Db("SELECT ISDELETE FROM SCANDOCUMENTS WHERE ID = 2"), "1;");
  EXPECT_EQ(reg->Shown().size(), 1u);
  EXPECT_TRUE(fs::exists(root / "ScanDocuments/scan1_1.jpg"));
}

TEST_F(ScanDocs, GroupSearchAndFilter) {
  reg->SelectGroup(2);  // document 1 has type 2, document 2 type 1
  ASSERT_EQ(reg->Shown().size(), 1u);
  reg->Search(4, "кузн"_cp, true);
  EXPECT_EQ(reg->FilterText(), " (DOCTYPE=2)  AND  (OPERATOR LIKE '%кузн%') "_cp);
  EXPECT_TRUE(reg->Shown().empty()) << "the group's document has another operator";
  reg->SelectGroup(0);
  reg->Search(4, "зНеЦ"_cp, true);
  ASSERT_EQ(reg->Shown().size(), 1u);
  EXPECT_EQ(reg->Docs().FieldByName("ID").AsInteger(), 2);
  reg->Search(4, "", true);
  EXPECT_EQ(reg->Shown().size(), 2u);
  // A search that finds nothing leaves the cursor.
  reg->Search(0, "N1", false);
  const int at = reg->Current();
  reg->Search(0, "zzz", false);
  EXPECT_EQ(reg->Current(), at);
  EXPECT_EQ(reg->Docs().FieldByName("DOCNUMBER").AsString(), "N1");
  reg->Search(5, "'", true);
  EXPECT_EQ(reg->FilterText(), " (DRIVER LIKE '%''%') ");
}

TEST_F(ScanDocs, RefusalsLeaveNothingWritten) {
  AddType("Акт"_cp, "ACT");
  reg->SelectGroup(0);
  auto save = [&] { return Message([&] { reg->SaveDocument(); }); };
  reg->Add();
  reg->Card.TypeId = 10;
  EXPECT_EQ(save(), "Необходимо указать номер документа"_cp);
  reg->Card.Number = "1";
  reg->Card.TypeId = 0;
  EXPECT_EQ(save(), "Необходимо указать тип документа!"_cp);
  reg->Card.TypeId = 10;
  EXPECT_EQ(save(), "На Стр. 1 имя графического файла не задано!"_cp);
  reg->Card.Pages = {src / "in/a.jpg", "  "};
  EXPECT_EQ(save(), "На Стр. 2 имя графического файла не задано!"_cp);
  reg->Card.Pages = {src / "in/a.jpg", src / "in/gone.jpg"};
  EXPECT_EQ(save(), "На Стр. 2 задано имя несуществующего файла!"_cp);
  reg->Card.Pages = {src / "in/a.jpg"};
  answers = {IDCANCEL};
  EXPECT_EQ(save(), "Сохранение документа прервано пользователем!"_cp);
  // Another document's page already has the name: refused, nothing deleted.
  test::MakeDirs(Station());
  test::WriteFile(Station() + "/ACT007_1.jpg", "another document's page");
  reg->Card.Pages = {src / "in/a.jpg", src / "in/b.png"};
  EXPECT_NE(save().find("уже есть в каталоге хранения"_cp), std::string::npos);
  EXPECT_EQ(test::ReadFile(Station() + "/ACT007_1.jpg"), "another document's page");
  EXPECT_FALSE(fs::exists(Station() + "/ACT007_2.png")) << "no page is copied before every name is free";
  EXPECT_EQ(Db("SELECT COUNT(*) FROM SCANDOCUMENTS"), "3;");
  // A refused apply: the number is longer than the column.
  reg->Card.Number = std::string(40, '9');
  EXPECT_NE(save(), "no error");
  EXPECT_EQ(Db("SELECT COUNT(*) FROM SCANDOCUMENTS"), "3;");
  // The station folder cannot be made.
  fs::remove_all(root / "ScanDocuments");
  test::WriteFile(root / "ScanDocuments", "a file in the way");
  reg->Card.Number = "2";
  EXPECT_EQ(save(), "Не удалось создать каталог: C:\\KORU\\ScanDocuments\\АЗС 5\\"_cp);
  reg->Cancel();
  // A prefix that leaves the folder is refused before it is stored.
  reg->EditTypes();
  reg->InsertType();
  EXPECT_EQ(Message([&] { reg->PostType("X", "..\\x"); }), "Префикс имени файла содержит недопустимые символы"_cp);
  EXPECT_EQ(Message([&] { reg->PostType("", "X"); }), "Введите наименование документа"_cp);
  EXPECT_TRUE(reg->TypeEditing()) << "the record stays in edit";
  EXPECT_NE(Message([&] { reg->Ok(); }).find("Необходимо сначала подтвердить"_cp), std::string::npos);
  answers = {IDCANCEL};
  EXPECT_FALSE(reg->Cancel());
  EXPECT_EQ(reg->Mode(), TScanDocRegister::Types) << "Cancel of the question keeps the types page";
  answers = {IDOK};
  reg->Cancel();
  EXPECT_EQ(reg->Mode(), TScanDocRegister::List);
  EXPECT_EQ(reg->DocTypeItems(false).size(), 3u);
}

// Stored pages that are links leading out of the storage (another
// account's file behind an image's name) or no regular files (a FIFO) are
// listed as missing and never handed to the opener or the image editor; a
// link between pages inside the storage is followed. A station folder that
// is a link leading out takes no copies.
TEST_F(ScanDocs, PagesLeadingOutOfTheStorageNeverReachAProgram) {
  test::MakeDirs(root / "ScanDocuments");
  test::WriteFile(src / "secret.jpg", "outside the storage");
  fs::create_symlink(src / "secret.jpg", root / "ScanDocuments/scan1_1.jpg");
  ASSERT_EQ(::mkfifo((root / "ScanDocuments/scan1_2.jpg").c_str(), 0600), 0);
  reg->Search(0, "N1", false);
  reg->Edit();
  EXPECT_EQ(reg->LoadCard(), (std::vector<std::string>{"scan1_1.jpg", "scan1_2.jpg"}));
  EXPECT_EQ(reg->Card.Pages, (std::vector<std::string>{"", ""}));
  // As a card kept from before the link was planted would hold them.
  reg->Card.Pages = {root / "ScanDocuments/scan1_1.jpg", root / "ScanDocuments/scan1_2.jpg"};
  for (int page : {0, 1}) {
    reg->Card.CurrentPage = page;
    EXPECT_NE(Message([&] { ImageOpenerFor(reg->CheckedPageFile()); }).find("не является обычным файлом"_cp),
              std::string::npos)
        << page;
    EXPECT_NE(Message([&] { ImageEditorFor(reg->CheckedPageFile()); }).find("не является обычным файлом"_cp),
              std::string::npos)
        << page;
  }
  reg->Cancel();
  // A page linked to another file inside the storage is that file.
  test::WriteFile(root / "ScanDocuments/real.jpg", "page");
  fs::remove(root / "ScanDocuments/scan1_1.jpg");
  fs::create_symlink("real.jpg", root / "ScanDocuments/scan1_1.jpg");
  reg->Edit();
  EXPECT_EQ(reg->LoadCard(), (std::vector<std::string>{"scan1_2.jpg"}));
  const std::string real = fs::canonical(root / "ScanDocuments/real.jpg").string();
  reg->Card.CurrentPage = 0;
  EXPECT_EQ(reg->CheckedPageFile(), real);
  EXPECT_EQ(ImageOpenerFor(reg->CheckedPageFile()).Arguments, (std::vector<std::string>{real}));
  reg->Cancel();

  // The station's folder planted as a link to a folder outside.
  AddType("Акт"_cp, "ACT");
  test::MakeDirs(src / "elsewhere");
  fs::create_symlink(src / "elsewhere", Station());
  reg->SelectGroup(0);
  reg->Add();
  reg->Card.TypeId = 10;
  reg->Card.Number = "7";
  reg->Card.Pages = {src / "in/a.jpg"};
  EXPECT_EQ(Message([&] { reg->SaveDocument(); }),
            "Каталог станции лежит вне каталога хранения документов: C:\\KORU\\ScanDocuments\\АЗС 5\\"_cp);
  EXPECT_TRUE(fs::is_empty(src / "elsewhere"));
  EXPECT_EQ(Db("SELECT COUNT(*) FROM SCANDOCUMENTS"), "3;");
  reg->Cancel();
}

TEST(ScanDocPaths, NamesStayInsideTheStorageRoot) {
  test::ScopedKoruRoot root;
  for (const std::string bad : {"..", ".", "a\\b", "a/b", "x\x01"})
    EXPECT_THROW(ScanDocStationName(bad), EScanDocPathError) << bad;
  EXPECT_EQ(ScanDocStationName(""), "МОВРА"_cp);
  EXPECT_EQ(ScanDocStationName("АЗС \"5\""_cp), "АЗС \"5\""_cp);
  for (const std::string bad : {"..\\..\\etc\\passwd", "a\\..\\..\\b.jpg", "\\etc\\passwd", "/etc/passwd",
                                "C:\\x.jpg", "", "   "})
    EXPECT_FALSE(StoredPageFile("C:\\KORU\\ScanDocuments\\", bad).has_value()) << bad;
  EXPECT_EQ(*StoredPageFile("C:\\KORU\\ScanDocuments\\", "S\\p.jpg"), root / "ScanDocuments/S/p.jpg");
  EXPECT_EQ(ScanDocStorageRoot(0), "C:\\KORU\\ScanDocuments\\");
  EXPECT_EQ(ScanDocStorageRoot(3), "C:\\KORU\\ScanDocuments\\");
  EXPECT_EQ(PageFileName("TTN", 7, 1, "/x/a.jpg"), "TTN007_1.jpg");
  EXPECT_EQ(PageFileName("TTN", 1234, 2, "/x/b.PNG"), "TTN1234_2.PNG");
  // Only images go to other programs, as an argument vector.
  test::WriteFile(root / "p q.jpg", "x");
  test::WriteFile(root / "run.sh", "x");
  const TPageProgram open = ImageOpenerFor(root / "p q.jpg");
  EXPECT_EQ(open.Arguments, (std::vector<std::string>{root / "p q.jpg"}));
  EXPECT_THROW(ImageOpenerFor(root / "run.sh"), Exception);
  EXPECT_THROW(ImageEditorFor(root / "none.jpg"), Exception);
  EXPECT_THROW(ImageEditorFor(""), Exception);
  test::MakeDirs(root / "INI");
  ConfWriteString(CnfFileName(), "ScanDocuments", "ImageEditor", "/usr/bin/pinta");
  EXPECT_EQ(ImageEditorFor(root / "p q.jpg").Program, "/usr/bin/pinta");
}

TEST(ScanDocPaths, ImagesFitTheBoxAndTheEditWindowIsTwentyFourHours) {
  struct {
    std::string Choice;
    std::optional<TImageSize> Size;
  } cases[] = {
      {"По ширине окна"_cp, TImageSize{375, 750}},
      {"Вписать в окно"_cp, TImageSize{138, 275}},
      {"50%", TImageSize{100, 200}},
      {" 75 % ", TImageSize{150, 300}},
      {"4%", TImageSize{375, 750}},
      {"501", TImageSize{375, 750}},
      {"abc", TImageSize{375, 750}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitScanImage(200, 400, 400, 300, c.Choice), c.Size) << c.Choice;
  EXPECT_EQ(FitScanImage(0, 400, 400, 300, "50%"), std::nullopt);
  EXPECT_EQ(FitScanImage(401, 100, 400, 300, "Вписать в окно"_cp), (TImageSize{375, 94}));
  const TDateTime now = EncodeDateTime(2026, 3, 2, 12, 0, 0, 0);
  EXPECT_TRUE(ImageEditAllowed(now - 2.0 / 24, now));
  EXPECT_TRUE(ImageEditAllowed(now - 24.9 / 24, now)) << "whole hours count";
  EXPECT_FALSE(ImageEditAllowed(now - 25.0 / 24, now));
  EXPECT_FALSE(ImageEditAllowed(now - 30.0 / 24, now));
}

class NoTypes : public ScanDocs {
 protected:
  void SetUp() override {
    extra = {"DELETE FROM SCANDOCTYPES"};
    ScanDocs::SetUp();
  }
};

TEST_F(NoTypes, AddIsRefusedAndTheListStillWorks) {
  EXPECT_EQ(Message([&] { reg->Add(); }),
            "Сперва необходимо настроить типы документов! Для этого в области \"Отображать группу документов\" нажмите "_cp +
            "кнопку \"...\""_cp);
  EXPECT_EQ(reg->Mode(), TScanDocRegister::List);
  reg->Search(0, "N2", false);
  reg->Edit();
  reg->LoadCard();
  EXPECT_EQ(reg->Card.TypeId, 0);
  reg->Cancel();
  reg->Delete();
  EXPECT_EQ(Db("SELECT ISDELETE FROM SCANDOCUMENTS WHERE ID = 2"), "1;");
}

}  // namespace
}  // namespace koru
