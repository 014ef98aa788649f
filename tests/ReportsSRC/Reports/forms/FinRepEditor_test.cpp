// The financial report table editor's decisions: the built-in template's
// rows merged with the host's pay types now, the grid's flag rules, the
// checks before OK with their questions, and whole edits of a template file
// (the comment replaced, never piled up; nothing written on a refusal).
#include "ReportsSRC/Reports/forms/FinRepEditor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Common/FinRepTable.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"
#include "support/HostPayTypes.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

namespace fs = std::filesystem;

using test::PayTypeHost;

// Keeps the boxes and answers from a queue (OK when it runs dry).
class Boxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string& caption, std::int32_t icon, std::int32_t) override {
    texts.push_back(text);
    captions.push_back(caption);
    icons.push_back(icon);
    if (answers.empty()) return IDOK;
    const std::int32_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<std::string> texts, captions;
  std::vector<std::int32_t> icons, answers;
};

std::string BuiltIn() {
  return Utf8ToCp1251(
      test::ReadFile(test::SourceDir() + "/ReportsSRC/Sheetmill/templates/webrep/Финансовый отчет.html"_utf8));
}

class FinRepEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(root.path() + "/LogFiles");
    test::MakeDirs(root.path() + "/FORMS/WEBREP");
    // The station's list: Наличные .. Переливы as the template has them, but no
    // 5 (Мерник) any more, and a new pay type 104.
    test::HostPayTypes() = {{"Наличные"_cp, 0},         {"Платеж. терминал"_cp, 1}, {"Товарные карты"_cp, 2},
                  {"Безналичные"_cp, 3},      {"Ведомость +"_cp, 4},      {"Самообслуживание"_cp, 7},
                  {"Договорной"_cp, 8},       {"Талоны"_cp, 9},           {"Переливы"_cp, 11},
                  {"Ведомость АТП"_cp, 104}};
    HostGetValue = &PayTypeHost;
    UpdateVidOpl();
    previous_ = SetMessageBoxSink(&boxes);
  }
  void TearDown() override {
    SetMessageBoxSink(previous_);
    HostGetValue = nullptr;
    ResetPaymentUnit();
  }
  std::string Template(const std::string& name, const std::string& text) {
    const std::string path = root.path() + "/FORMS/WEBREP/" + name;
    test::WriteFile(path, text);
    return path;
  }
  test::ScopedKoruRoot root;
  Boxes boxes;
  TMessageBoxSink* previous_ = nullptr;
};

TEST_F(FinRepEditor, TheBuiltInRowsMergeWithTheHostsPayTypes) {
  TFinRepEditorModel m;
  m.Load(BuiltIn(), "x", *CurrentPayTypes());
  const std::vector<std::pair<std::string, int>> expected = {
      {"Наличные"_cp, 0}, {"Платеж. терминал"_cp, 1}, {"Товарные карты"_cp, 2}, {"Безналичные"_cp, 3},
      {"Ведомость +"_cp, 4}, {"Мерник"_cp, 5}, {"Самообслуживание"_cp, 7}, {"Договорной"_cp, 8},
      {"Талоны"_cp, 9}, {"Переливы"_cp, 11}, {"Ведомость АТП"_cp, 104}};
  ASSERT_EQ(m.Rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m.Rows[i].OrderNum, static_cast<int>(i + 1));
    EXPECT_EQ(m.Rows[i].ColumnName, expected[i].first);
    EXPECT_EQ(m.Rows[i].VidOpl, expected[i].second);
    EXPECT_EQ(m.Rows[i].IsOk, expected[i].second != 5) << i;  // Мерник is gone: grey, but kept
  }
  EXPECT_EQ(m.Rows[10].BaseVoName, "Ведомость +"_cp);
  // The new pay type comes last, off, with transactions, litres and sum.
  const TFinRepRow& added = m.Rows[10];
  EXPECT_FALSE(added.Enabled);
  EXPECT_TRUE(added.VisKolvo && added.VisVolume && added.VisSumma);
  EXPECT_FALSE(added.VisMassa);
  EXPECT_TRUE(m.Totals.ShowItog && m.Totals.ShowItogMassa);
  // The group that lost its pay type is written back.
  EXPECT_EQ(m.Description().Groups[5].VidOpl, 5);
  // Repeated positions keep their numbers and their order.
  m.Rows[3].OrderNum = 2;
  m.Sort();
  EXPECT_EQ(m.Rows[1].VidOpl, 1);
  EXPECT_EQ(m.Rows[2].VidOpl, 3);
  EXPECT_EQ(m.Description().Groups[2].OrderNum, 2);

  // Without a description every pay type is a row, all on; the totals start
  // with every box but "Масса".
  TFinRepEditorModel fresh;
  fresh.Load("<HTML></HTML>", "x", *CurrentPayTypes());
  ASSERT_EQ(fresh.Rows.size(), test::HostPayTypes().size());
  for (const auto& r : fresh.Rows) EXPECT_TRUE(r.Enabled && r.IsOk);
  EXPECT_EQ(fresh.Rows.back().OrderNum, 10);
  EXPECT_TRUE(fresh.Totals.ShowItog && fresh.Totals.ShowItogKolvo);
  EXPECT_FALSE(fresh.Totals.ShowItogMassa);
}

TEST_F(FinRepEditor, BaseNamesFlagTextsAndQuotedLists) {
  const std::pair<int, std::string> names[] = {{0, "Наличные"_cp}, {104, "Ведомость +"_cp}, {12, "ЛБР"_cp},
                                               {13, "Не исполз."_cp}, {14, "Не известный"_cp}, {-1, "Не известный"_cp},
                                               {-100, "Наличные"_cp}};
  for (const auto& [code, name] : names) EXPECT_EQ(GetBaseVidOplName(code), name) << code;
  const std::pair<std::string, bool> texts[] = {{" да"_cp, true}, {"Да"_cp, true}, {"true", true}, {"y", true},
                                                {"1", true},   {"", false},     {"нет"_cp, false}, {"0", false}};
  for (const auto& [text, on] : texts) EXPECT_EQ(TFinRepEditorModel::FlagFromText(text), on) << text;
  EXPECT_EQ(JoinQuoted({"a", "b"}, 15), "\"a\", \"b\"");
  EXPECT_EQ(JoinQuoted({"a", "b", "c"}, 2), "\"a\", \"b\", ...");
  EXPECT_EQ(JoinQuoted({"a", "b", "c"}, 0), "\"a\", \"b\", \"c\"");
  EXPECT_EQ(JoinQuoted({}, 15), "");
}

TEST_F(FinRepEditor, DoubleClickAndTheChecksBeforeOk) {
  TFinRepEditorModel m;
  m.Load("", "x", *CurrentPayTypes());
  m.Rows[0].Enabled = false;
  m.Toggle(0, TFinFlag::Massa);  // a measure switched on switches the row on
  EXPECT_TRUE(m.Rows[0].VisMassa && m.Rows[0].Enabled);
  m.Toggle(0, TFinFlag::Massa);
  EXPECT_FALSE(m.Rows[0].VisMassa);
  EXPECT_TRUE(m.Rows[0].Enabled);
  m.Toggle(0, TFinFlag::Enabled);
  EXPECT_FALSE(m.Rows[0].Enabled);

  // Twenty rows without a measure: the first 15 captions and "...".
  TFinRepEditorModel many;
  for (int i = 0; i < 20; ++i) {
    TFinRepRow r;
    r.OrderNum = i + 1;
    r.ColumnName = "P" + std::to_string(i);
    r.VisKolvo = r.VisVolume = r.VisMassa = r.VisSumma = false;
    many.Rows.push_back(r);
  }
  many.Rows[3].Enabled = false;
  TFinRepRow good;
  good.ColumnName = "G";
  many.Rows.push_back(good);
  int focus = 0;
  boxes.answers = {IDCANCEL};
  EXPECT_FALSE(many.Validate(FinRepEditorCaption(), focus));
  EXPECT_EQ(focus, 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  std::string names;
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) names += "\"P" + std::to_string(i) + "\", ";
  EXPECT_EQ(boxes.texts[0], names + "...:\r\n\r\nДолжна быть выбрана хотя бы одна настройка - Объем, Масса, Сумма. Отключить виды оплат?"_cp);
  EXPECT_EQ(boxes.captions[0], "Редактирование табличной части финансового отчета"_cp);
  EXPECT_EQ(boxes.icons[0], MB_ICONWARNING);
  EXPECT_TRUE(many.Rows[0].Enabled);  // cancel changes nothing
  // OK switches them off; then the totals without any measure are asked about.
  many.Totals.ShowItogKolvo = many.Totals.ShowItogVolume = many.Totals.ShowItogMassa = many.Totals.ShowItogSumma = false;
  boxes.answers = {IDOK, IDCANCEL};
  EXPECT_FALSE(many.Validate(FinRepEditorCaption(), focus));
  EXPECT_EQ(focus, -1);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(many.Rows[i].Enabled) << i;
  EXPECT_TRUE(many.Rows[20].Enabled);
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.texts[2], "Должен быть выбран хотя бы один из параметров колонки \"Итоги\" - количество, объем, масса, сумма.\r\nОтключить колонку \"Итоги\"?"_cp);
  EXPECT_TRUE(many.Totals.ShowItog);
  boxes.answers = {IDOK};
  EXPECT_TRUE(many.Validate(FinRepEditorCaption(), focus));
  EXPECT_FALSE(many.Totals.ShowItog);
  // One row: the singular; the rows are all fine now, so no more questions.
  many.Rows[20].VisKolvo = many.Rows[20].VisVolume = many.Rows[20].VisMassa = many.Rows[20].VisSumma = false;
  boxes.texts.clear();
  EXPECT_TRUE(many.Validate(FinRepEditorCaption(), focus));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "\"G\":\r\n\r\nДолжна быть выбрана хотя бы одна настройка - Объем, Масса, Сумма. Отключить вид оплаты?"_cp);
  boxes.texts.clear();
  EXPECT_TRUE(many.Validate(FinRepEditorCaption(), focus));
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(FinRepEditor, AnEditRewritesTheTemplateOnceWithItsTableAndComment) {
  const std::string path = Template("Финансовый отчет.html"_utf8, BuiltIn());
  int shown = 0;
  auto edit = [&](TFinRepEditorModel& m) {
    ++shown;
    m.Rows[1].Enabled = false;         // Платеж. терминал
    m.Rows[10].Enabled = true;         // the new pay type
    m.Rows[10].ColumnName = "АТП & Co"_cp;
    m.Totals.ShowItogNal = false;
    return true;
  };
  ASSERT_TRUE(EditFinRepFile(path, edit));
  ASSERT_TRUE(EditFinRepFile(path, [](TFinRepEditorModel&) { return true; }));
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(boxes.texts.empty());  // the standard name asks nothing
  const std::string text = test::ReadFile(path);
  // One comment, at the end, every line ended by CR LF.
  EXPECT_EQ(text.find("<!--VELKTABLEDESC="), text.rfind("<!--VELKTABLEDESC="));
  EXPECT_EQ(text.substr(text.size() - 5), "-->\r\n");
  for (std::size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1))
    ASSERT_EQ(text[p - 1], '\r') << p;
  const TFinTableDesc d = *ReadFinTableDesc(text, "x");
  ASSERT_EQ(d.Groups.size(), 11u);
  EXPECT_FALSE(d.Groups[1].Enabled);
  EXPECT_EQ(d.Groups[10].ColumnName, "АТП & Co"_cp);
  EXPECT_EQ(d.Groups[10].VidOpl, 104);
  EXPECT_FALSE(d.ShowItogNal);
  // The table after the group directive is the one the description makes.
  const std::size_t table = text.find("<table class=\"print-wide numbers-apart\" border=1 cellpadding=0");
  ASSERT_NE(table, std::string::npos);
  EXPECT_EQ(text.substr(table, BuildFinRepTable(d).size()), BuildFinRepTable(d));
  EXPECT_NE(text.find("АТП &amp; Co"_cp), std::string::npos);
  EXPECT_EQ(text.find("&lt;#Kol1&gt;"), std::string::npos);
  EXPECT_NE(text.find("&lt;#Kol104&gt;"), std::string::npos);
  EXPECT_NE(text.find("&lt;#EndGroup&gt;"), std::string::npos);
}

TEST_F(FinRepEditor, RefusalsAndBadFilesWriteNothing) {
  // A non-standard name asks first; declining ends the edit before the form.
  const std::string other = Template("Мой отчет.html"_utf8, "<HTML>&lt;#Group&gt;<TABLE></TABLE></HTML>");
  boxes.answers = {IDCANCEL};
  bool shown = false;
  EXPECT_FALSE(EditFinRepFile(other, [&](TFinRepEditorModel&) { return shown = true; }));
  EXPECT_FALSE(shown);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Вы выбрали файл: "_cp + Utf8ToCp1251(other) +
                                "\r\nЭтот файл не является стандартным шаблоном для фин. отчета\r\nХОТИТЕ ПРОДОЛЖИТЬ РЕДАКТИРОВАНИЕ ЭТОГО ФАЙЛА?"_cp);
  EXPECT_EQ(boxes.captions[0], "Внимание!"_cp);
  EXPECT_EQ(boxes.icons[0], MB_ICONQUESTION);
  // Cancelling the form leaves the file as it was.
  EXPECT_FALSE(EditFinRepFile(other, [](TFinRepEditorModel&) { return false; }));
  EXPECT_EQ(test::ReadFile(other), "<HTML>&lt;#Group&gt;<TABLE></TABLE></HTML>");

  // A missing file; a damaged description (bad hex) stops before the form.
  try {
    EditFinRepFile(root.path() + "/FORMS/WEBREP/none.html", [](TFinRepEditorModel&) { return true; });
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Файл не найден: "_cp + Utf8ToCp1251(root.path()) + "/FORMS/WEBREP/none.html");
  }
  // A name that is there but no file is named as such: a FIFO (never opened,
  // so nothing waits for a writer) and a folder.
  const std::string fifo = root.path() + "/FORMS/WEBREP/Финансовый отчет.fifo"_utf8;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& odd : {fifo, root.path() + "/FORMS/WEBREP"}) {
    try {
      EditFinRepFile(odd, [](TFinRepEditorModel&) { return true; });
      ADD_FAILURE() << odd;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Это не обычный файл: "_cp + Utf8ToCp1251(odd));
    }
  }
  const std::string damaged = "<HTML></HTML>\r\n<!--VELKTABLEDESC=434E543D3?-->\r\n";
  const std::string bad = Template("Финансовый отчет.html"_utf8, damaged);
  EXPECT_THROW(EditFinRepFile(bad, [](TFinRepEditorModel&) { return true; }), EFinTableDescError);
  EXPECT_EQ(test::ReadFile(bad), damaged);
  const std::string unclosed = "<HTML></HTML>\r\n<!--VELKTABLEDESC=434E543D30\r\n";
  test::WriteFile(bad, unclosed);
  EXPECT_THROW(EditFinRepFile(bad, [](TFinRepEditorModel&) { return true; }), EFinTableDescError);
  EXPECT_EQ(test::ReadFile(bad), unclosed);
  // A template without a table keeps its text; only the comment is added.
  const std::string plain = Template("Финансовый отчет.HTML"_utf8, "<HTML>no table</HTML>");
  ASSERT_TRUE(EditFinRepFile(plain, [](TFinRepEditorModel&) { return true; }));
  const std::string written = test::ReadFile(plain);
  EXPECT_EQ(written.substr(0, 23), "<HTML>no table</HTML>\r\n");
  EXPECT_EQ(ReadFinTableDesc(written, "x")->Groups.size(), test::HostPayTypes().size());
  EXPECT_EQ(fs::directory_iterator(root.path() + "/FORMS/WEBREP") != fs::directory_iterator(), true);
  for (const auto& e : fs::directory_iterator(root.path() + "/FORMS/WEBREP"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);  // no temporary left
}

// The template is replaced through the output rules: a link planted at the
// part file's name (another account's, aimed at a 0600 file) is never
// written through, the template keeps its 0600 mode, and a template that is
// itself a link, or has other hard links, is refused before the form opens.
TEST_F(FinRepEditor, ALinkPlantedBesideOrAtTheTemplateIsNeverWrittenThrough) {
  const std::string path = Template("Финансовый отчет.html"_utf8, BuiltIn());
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const std::string victim = root.path() + "/victim";
  test::WriteFile(victim, "root's own");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  // The names a writer of this process might take beside the template.
  const std::string part = path + ".part" + std::to_string(::getpid());
  fs::create_symlink(victim, part);
  fs::create_symlink(victim, root.path() + "/FORMS/WEBREP/." + "Финансовый отчет.html"_utf8 + ".tmp" +
                                 std::to_string(::getpid()));
  ASSERT_TRUE(EditFinRepFile(path, [](TFinRepEditorModel& m) {
    m.Totals.ShowItogNal = false;
    return true;
  }));
  EXPECT_EQ(test::ReadFile(victim), "root's own");
  EXPECT_TRUE(fs::is_symlink(part));
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(ReadFinTableDesc(test::ReadFile(path), "x")->ShowItogNal);

  // A template that is a link to another file, or one with a second hard
  // link: refused with the reason, before the form, and both stay.
  const std::string linked = root.path() + "/FORMS/WEBREP/" + "Финансовый отчет2.html"_utf8;
  fs::create_symlink(victim, linked);
  const std::string hard = Template("Финансовый отчет3.html"_utf8, "<HTML>&lt;#Group&gt;</HTML>");
  fs::create_hard_link(hard, root.path() + "/other-name.html");
  struct TCase {
    std::string file, why;
  } cases[] = {{linked, "it is a link"}, {hard, "the file has other hard links"}};
  for (const TCase& c : cases) {
    bool shown = false;
    try {
      EditFinRepFile(c.file, [&](TFinRepEditorModel&) { return shown = true; });
      ADD_FAILURE() << c.file;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().rfind("Не удалось записать файл: "_cp + Utf8ToCp1251(c.file), 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(shown) << c.file;
  }
  EXPECT_EQ(test::ReadFile(victim), "root's own");
  EXPECT_EQ(test::ReadFile(hard), "<HTML>&lt;#Group&gt;</HTML>");
}

}  // namespace
}  // namespace koru
