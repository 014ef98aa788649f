// The receipt templates kept in the station server's PredChecks file: the
// assignment form reads the flags from the server's copy, edits a pay
// type's own template and the common one and stores them at once, stores
// the flags on "Применить", and leaves nothing written when the server has
// no such file. The server listens on a loopback address of its own, so the
// file really travels.
#include "ReportsSRC/Reports/forms/qt/VidOplTovCheckForm.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "Library/SafeIniFiles.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/CheckTemplates.h"
#include "StationKit.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

struct TEdits {
  std::vector<std::pair<std::int32_t, std::string>> Seen;  // pay type, text handed in
  std::string Replace;                                     // what the editor gives back
  bool Ok = true;
} g_edits;

bool FakeEditor(std::int32_t vidOpl, std::string& text) {
  g_edits.Seen.emplace_back(vidOpl, text);
  if (g_edits.Ok) text = g_edits.Replace;
  return g_edits.Ok;
}

class Errors : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    Seen.push_back(text);
    return IDOK;
  }
  std::vector<std::string> Seen;
};

class TemplatesOnServer : public test::StationTest {
 protected:
  void SetUp() override {
    address = "127.0.0.2";
    StationTest::SetUp();
    Host("46=i:1\n7=s:127.0.0.2\n102=b:1\n23=a:s:Наличные|s:Ведомость|s:Талоны\n"_cp
         "57=a:[i:0|i:0|b:1]|[i:104|i:0|b:1]|[i:9|i:0|b:1]\n");
    InitRepProps(nullptr, nullptr);
    ResetHostPayTypeList();
    g_edits = TEdits();
    SetMessageBoxSink(&errors);
    test::MakeDirs(server_root / "INI");
  }
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    ResetHostPayTypeList();
    StationTest::TearDown();
  }
  // The module's connection, connected as the goods-receipt form leaves it.
  static TServerConnection& Conn() {
    ClientDataModule().SetConnected(true);
    return ClientDataModule().GetServerConnection();
  }
  std::string ServerFile() const { return server_root / "INI/PredChecks.set"; }
  std::string LocalFile() const { return root / "INI/PredChecks.set"; }
  static std::vector<std::string> Cells(TTovCheckOnVidOplForm& f) {
    std::vector<std::string> out;
    for (int i = 0; i < f.lv->topLevelItemCount(); ++i) {
      auto* it = f.lv->topLevelItem(i);
      out.push_back(S(it->text(0) + "|" + it->text(1) + "|" + it->text(2) + "|" + it->text(3) + "|" + it->text(4)));
    }
    return out;
  }
  Errors errors;
};

TEST_F(TemplatesOnServer, FlagsAndTemplatesTravelToTheServersFile) {
  test::WriteFile(ServerFile(), "[TovCheckOnVidOpl]\r\nVO9=1\r\nVO0=0\r\n[VO-1]\r\nTOVARNCHECK=common\tline 2\r\n");
  TTovCheckOnVidOplForm form(Conn(), HostPayTypeList(HostGetValue), &FakeEditor);
  // A pay type without a flag uses the common template.
  EXPECT_EQ(Cells(form), (std::vector<std::string>{"0|0|Наличные|*|"_cp, "1|104|Ведомость|*|"_cp, "2|9|Талоны||*"_cp}));
  EXPECT_TRUE(form.gbZagot->isEnabled());
  EXPECT_TRUE(form.rb1->isChecked());
  EXPECT_TRUE(form.bbAll->isEnabled());
  EXPECT_FALSE(form.bbCustom->isEnabled());

  // Pay type 104 gets a template of its own, stored at once in its section.
  form.lv->setCurrentItem(form.lv->topLevelItem(1));
  form.rb2->click();
  EXPECT_EQ(Cells(form)[1], "1|104|Ведомость||*"_cp);
  EXPECT_TRUE(form.bbCustom->isEnabled());
  EXPECT_FALSE(form.bbAll->isEnabled());
  g_edits.Replace = "own 104\r\n@ИТОГО <#Summa>\r\n"_cp;
  form.bbCustom->click();
  ASSERT_EQ(g_edits.Seen.size(), 1u);
  EXPECT_EQ(g_edits.Seen[0], (std::pair<std::int32_t, std::string>{104, ""}));
  // The common one comes to the editor with its lines.
  form.lv->setCurrentItem(form.lv->topLevelItem(0));
  g_edits.Replace = "common\r\nline 2\r\nline 3\r\n";
  form.bbAll->click();
  ASSERT_EQ(g_edits.Seen.size(), 2u);
  EXPECT_EQ(g_edits.Seen[1], (std::pair<std::int32_t, std::string>{-1, "common\r\nline 2"}));
  // A cancelled edit stores nothing.
  g_edits.Ok = false;
  form.bbAll->click();
  EXPECT_EQ(g_edits.Seen.size(), 3u);

  // The flags are stored only by "Применить".
  {
    TSafeIniFile before(ServerFile());
    EXPECT_EQ(before.ReadInteger(kCheckFlagsSection, "VO104", -5), -5);
  }
  form.BitBtn1->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(errors.Seen.empty());
  TSafeIniFile ini(ServerFile());
  EXPECT_EQ(ini.ReadInteger(kCheckFlagsSection, "VO0", -5), 0);
  EXPECT_EQ(ini.ReadInteger(kCheckFlagsSection, "VO104", -5), 1);
  EXPECT_EQ(ini.ReadInteger(kCheckFlagsSection, "VO9", -5), 1);
  EXPECT_EQ(ini.ReadString("VO104", kCheckTemplateKey, ""), "own 104\t@ИТОГО <#Summa>\t"_cp);
  EXPECT_EQ(ini.ReadString("VO-1", kCheckTemplateKey, ""), "common\tline 2\tline 3\t");
  EXPECT_FALSE(std::filesystem::exists(LocalFile()));
  test::Screenshot(form, "TovCheckOnVidOplForm");
}

TEST_F(TemplatesOnServer, NoFileOnTheServerStopsBeforeAnythingIsWritten) {
  try {
    TTovCheckOnVidOplForm form(Conn(), HostPayTypeList(HostGetValue), &FakeEditor);
    ADD_FAILURE() << "the form needs the server's file";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "На сервере не найден файл: C:\\KORU\\INI\\PredChecks.set"_cp);
  }
  // The file vanishes on the server while the form is open: the edit and
  // the flags stop with the message, nothing is written anywhere.
  test::WriteFile(ServerFile(), "[TovCheckOnVidOpl]\r\n");
  TTovCheckOnVidOplForm form(Conn(), HostPayTypeList(HostGetValue), &FakeEditor);
  std::filesystem::remove(ServerFile());
  std::filesystem::remove(LocalFile());
  form.bbAll->click();
  EXPECT_TRUE(g_edits.Seen.empty()) << "the editor is not opened";
  form.BitBtn1->click();
  EXPECT_NE(form.result(), QDialog::Accepted);
  ASSERT_EQ(errors.Seen.size(), 2u);
  EXPECT_EQ(errors.Seen[1], "На сервере не найден файл: C:\\KORU\\INI\\PredChecks.set"_cp);
  EXPECT_FALSE(std::filesystem::exists(ServerFile()));
  EXPECT_FALSE(std::filesystem::exists(LocalFile()));
}

TEST_F(TemplatesOnServer, TheFormIsNotShownWithoutPayTypes) {
  Host("46=i:1\n7=s:127.0.0.2\n102=b:1\n57=s:\n");
  ResetHostPayTypeList();
  bool shown = false;
  test::WhenShown("TovCheckOnVidOplForm", [&](QWidget& w) {
    shown = true;
    static_cast<QDialog&>(w).reject();
  });
  try {
    ShowTovCheckOnVidOplForm();
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Не удалось загрузить список видов оплаты!"_cp);
  }
  QApplication::processEvents();
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace koru
