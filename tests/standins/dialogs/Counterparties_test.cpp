// The counterparty directory's decisions against the station-server
// stand-in on a real station database: category lists and their
// statements, search and filter, sorting, soft deletion, the add and edit
// sequence with the new number from the server and the category rows
// rewritten, the card's checks, and the failures of each step.
#include <gtest/gtest.h>

#include "Library/Tools.h"
#include "OrgKit.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/rtl/DateTime.h"

namespace koru::test {
namespace {

const std::string N1 = "ООО \"Ромашка\""_cp, N2 = "ИП Кузнецов"_cp, N3 = "АО «Транс-Ойл»"_cp;

// Message boxes answered with a given result; their texts are kept.
class Boxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    Texts.push_back(text);
    return Answer;
  }
  std::vector<std::string> Texts;
  std::int32_t Answer = IDOK;
};

class Counterparties : public OrgTest {
 protected:
  void SetUp() override {
    OrgTest::SetUp();
    SetMessageBoxSink(&boxes);
  }
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    OrgTest::TearDown();
  }
  Boxes boxes;
};

TEST_F(Counterparties, CategoryItemsAndTheirStatements) {
  auto d = Directory();
  std::vector<std::string> texts;
  for (const TCategoryItem& i : d->Items) texts.push_back(i.Text + "=" + std::to_string(i.Code));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Все контрагенты=0"_cp, "Поставщики ГСМ=2"_cp, "Получатели ГСМ=3"_cp, "Перевозчики ГСМ=4"_cp,
                       "Плательщики за перевозку ГСМ=5"_cp, "Хранители ГСМ=6"_cp, "Используется в ОРТЕН=7"_cp,
                       "Производители товара=101"_cp, "Поставщики товара=102"_cp, "Покупатели товара=103"_cp,
                       "Для видов оплаты:=1"_cp, "  [4] Ведомость=1"_cp, "  [104] Ведомость АЗС=1"_cp,
                       "  [204] Ведомость ТК=1"_cp}));
  EXPECT_EQ(CategoryStatement(d->Items[0]),
            "SELECT DISTINCT c.* FROM CONTRAGENT c\r\nWHERE COALESCE(c.ISDELETE, 0)=0\r\nORDER BY c.NAME\r\n");
  EXPECT_EQ(CategoryStatement(d->Items[1]),
            "SELECT DISTINCT c.* FROM CONTRAGENT c\r\nLEFT JOIN CONTRAGENTTYPE ct ON ct.CONTR_ID = c.CONTR_ID\r\n"
            "WHERE ct.CTYPE = 2 AND COALESCE(c.ISDELETE, 0)=0\r\nORDER BY c.NAME\r\n");
  EXPECT_EQ(CategoryStatement(d->Items[12]),
            "SELECT DISTINCT c.* FROM CONTRAGENT c\r\nLEFT JOIN CONTRAGENTTYPE ct ON ct.CONTR_ID = c.CONTR_ID\r\n"
            "WHERE ct.CTYPE = 1 AND COALESCE(c.ISDELETE, 0)=0\r\n AND PARAM1=104\r\nORDER BY c.NAME\r\n");
  // A pay-type item whose code is no number never reaches the statement.
  EXPECT_NE(ErrorOf([] { CategoryStatement({"  [1 OR 1=1] x", 1}); }).find("Неверный код"_cp), std::string::npos);

  // What each list shows from the database (deleted counterparty 4 never).
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {0, {N3, N2, N1}}, {1, {N2}}, {7, {N1}}, {10, {N3, N1}}, {12, {N1}}, {13, {N1}}, {11, {}}, {4, {}}};
  for (const auto& [item, names] : cases) {
    d->cbCTypesSelect(item);
    EXPECT_EQ(Names(d->OrgList), names) << item;
    EXPECT_EQ(d->OrgList.IndexFieldName(), "NAME");
  }
  // A required category disables OK while another is shown.
  d->RequiredType = 4;
  d->cbCTypesSelect(0);
  EXPECT_FALSE(d->OkEnabled());
  EXPECT_TRUE(d->ErrorHintVisible());
  d->cbCTypesSelect(d->ItemOfCode(4));
  EXPECT_EQ(d->ItemIndex, 3);
  EXPECT_TRUE(d->OkEnabled());
  EXPECT_EQ(d->Caption(), "Контрагенты (0 из 0)"_cp);
  d->cbCTypesSelect(0);
  EXPECT_EQ(d->Caption(), "Контрагенты (1 из 3)"_cp);
}

TEST_F(Counterparties, SearchFilterAndSort) {
  EXPECT_EQ(SearchFilterText("Name", "ab"), "(Name LIKE '%ab%') OR (Name LIKE 'ab%')");
  EXPECT_EQ(SearchFilterText("Name", "O'Neil"), "(Name LIKE '%O''Neil%') OR (Name LIKE 'O''Neil%')");
  const std::vector<std::tuple<std::string, std::string, bool>> likes = {
      {"ИП Кузнецов"_cp, "%кузн%"_cp, true}, {"abc", "a_c", true}, {"abc", "a_", false}, {"abc", "%", true},
      {"abc", "b%", false},                  {"O'Neil", "%'n%", true}, {"", "%", true}};
  for (const auto& [text, pattern, match] : likes) EXPECT_EQ(LikeMatch(text, pattern), match) << text << " " << pattern;

  auto d = Directory();
  d->cbCTypesSelect(0);
  d->SearchText = "кузн"_cp;
  d->btnDoSearchClick();
  EXPECT_EQ(d->FilterText(), "(Name LIKE '%кузн%') OR (Name LIKE 'кузн%')"_cp);
  EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{N2}));
  d->SearchText = "O'";
  d->btnDoSearchClick();
  EXPECT_EQ(d->FilterText(), "(Name LIKE '%O''%') OR (Name LIKE 'O''%')");
  EXPECT_TRUE(d->OrgList.IsEmpty());
  d->FieldCaption = "ИНН"_cp;
  d->SearchText = "3893";
  d->btnDoSearchClick();
  EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{N1}));

  // Cleared, the filter still hides a row deleted afterwards.
  d->SearchText.clear();
  d->btnDoSearchClick();
  EXPECT_EQ(d->FilterText(), "");
  d->OrgList.Locate("CONTR_ID", 3);
  d->btnDeleteClick([] { return true; });
  EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{N2, N1}));

  // Search mode: the cursor goes to the first row that starts with the text.
  d->FilterMode = false;
  d->FieldCaption = "Наименование"_cp;
  d->SearchText = "оОо"_cp;
  d->btnDoSearchClick();
  EXPECT_EQ(d->OrgList.Text("NAME"), N1);
  d->SearchText = "нет такого"_cp;
  d->btnDoSearchClick();
  EXPECT_EQ(d->OrgList.Text("NAME"), N1);
  d->FieldCaption = "Почта"_cp;
  EXPECT_EQ(ErrorOf([&] { d->btnDoSearchClick(); }), "Не удалось определить наименование поля для поиска"_cp);

  // Sorting by a title; "Общ.спр." and a second click change nothing.
  d->cbCTypesSelect(0);
  EXPECT_FALSE(d->TitleClick("ISCOMMORG"));
  EXPECT_EQ(d->OrgList.IndexFieldName(), "NAME");
  EXPECT_TRUE(d->TitleClick("INN"));
  EXPECT_FALSE(d->TitleClick("INN"));
  EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{N1, N2}));
}

TEST_F(Counterparties, DeleteIsSoftAndAsksFirst) {
  auto d = Directory();
  d->cbCTypesSelect(d->ItemOfCode(4));  // no carriers: an empty list
  bool asked = false;
  EXPECT_EQ(ErrorOf([&] { d->btnDeleteClick([&] { return asked = true; }); }), "Запись не выбрана"_cp);
  EXPECT_FALSE(asked);
  d->cbCTypesSelect(0);
  ASSERT_TRUE(d->OrgList.Locate("CONTR_ID", 2));
  d->btnDeleteClick([] { return false; });
  EXPECT_EQ(d->OrgList.RecordCount(), 3);
  d->btnDeleteClick([] { return true; });
  EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{N3, N1}));
  EXPECT_EQ(Db("SELECT ISDELETE FROM CONTRAGENT WHERE CONTR_ID = 2"), (std::vector<std::vector<TDbValue>>{{TDbValue(1)}}));
  EXPECT_EQ(Types(2), (std::vector<std::string>{"2/null"}));
  EXPECT_EQ(d->OrgList.ChangeCount(), 0);
}

// The card of the tests: checks what it was given, then types into it.
struct TTypist {
  std::function<void(TOrgValues&)> Type;
  bool Ok = true;
  int Calls = 0;
  bool IsEdit = false, IsCommon = false;
  int ContrId = -1;
  TOrgValues Seen;
  TOrganizationsLogic::TCard Card() {
    return [this](bool isEdit, TOrgValues& v, bool isCommon, int contrId) {
      ++Calls;
      IsEdit = isEdit;
      IsCommon = isCommon;
      ContrId = contrId;
      Seen = v;
      if (Type) Type(v);
      return Ok;
    };
  }
};

TEST_F(Counterparties, AddTakesANumberFromTheServerAndWritesItsCategories) {
  auto d = Directory();
  d->RequiredType = 4;
  d->cbCTypesSelect(d->ItemOfCode(2));
  TTypist card;
  card.Type = [&](TOrgValues& v) {
    // The list is that of the category while the card is open.
    EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{N2}));
    v.Name = "ООО Перевозчик"_cp;
    v.INN = "1234567890";
    v.Other = "заметка"_cp;
    v.LicDate = EncodeDate(2024, 3, 1) + 0.75;
    v.PayTypes = {104, 204};
  };
  std::vector<std::string> captions;
  d->AddEditOrganization(false, card.Card(), [&](const std::string& c) { captions.push_back(c); });
  EXPECT_FALSE(card.IsEdit);
  EXPECT_EQ(card.ContrId, 0);
  EXPECT_EQ(card.Seen.Flags, 16);  // the carrier box ticked for a required carrier
  EXPECT_EQ(card.Seen.CountryCode, 643);
  EXPECT_EQ(card.Seen.AgentAttrib, -1);
  EXPECT_EQ(captions, (std::vector<std::string>{"Контрагенты - выполняется сохранение записи..."_cp,
                                                "Контрагенты - запись сохранена..."_cp, "Контрагенты"_cp}));
  const auto rows = Db("SELECT CONTR_ID, NAME, COUNTRYCODE, ISDELETE, OTHER, LICDATE, AGENT_ATTRIB FROM CONTRAGENT WHERE CONTR_ID > 4");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], TDbValue(5));  // the number the stand-in gave
  EXPECT_EQ(rows[0][1], TDbValue("ООО Перевозчик"_cp));
  EXPECT_EQ(rows[0][2], TDbValue(643));
  EXPECT_EQ(rows[0][3], TDbValue(0));
  EXPECT_EQ(rows[0][4], TDbValue("заметка"_cp));
  EXPECT_EQ(rows[0][5], TDbValue::DateTime(EncodeDate(2024, 3, 1)));
  EXPECT_EQ(rows[0][6], TDbValue(-1));
  EXPECT_EQ(Types(5), (std::vector<std::string>{"1/104", "1/204", "4/0"}));
  // Back on the category chosen before, the new carrier is not among the suppliers.
  EXPECT_EQ(d->ItemIndex, 1);
  EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{N2}));

  // A second add: the next number; the cancelled card writes nothing.
  card.Ok = false;
  d->AddEditOrganization(false, card.Card(), nullptr);
  EXPECT_EQ(Db("SELECT COUNT(*) FROM CONTRAGENT")[0][0], TDbValue(5));
}

TEST_F(Counterparties, EditRewritesOnlyTheChangedCategoryRows) {
  auto d = Directory();
  d->cbCTypesSelect(0);
  ASSERT_TRUE(d->OrgList.Locate("CONTR_ID", 1));
  TTypist card;
  card.Type = [](TOrgValues& v) {
    v.Flags = static_cast<TContragentTypeFlags>((v.Flags & ~(1u << 9)) | (1u << 2));  // not regional; a supplier
    v.PayTypes = {204, 4};
    v.LicDate = 1.0;  // the picker's empty day
  };
  d->AddEditOrganization(true, card.Card(), nullptr);
  EXPECT_TRUE(card.IsEdit);
  EXPECT_EQ(card.ContrId, 1);
  EXPECT_EQ(card.Seen.Name, N1);
  EXPECT_EQ(card.Seen.Other, "x");
  EXPECT_EQ(card.Seen.Flags, (1u << 7) | (1u << 8) | (1u << 9));
  EXPECT_EQ(card.Seen.PayTypes, (std::vector<int>{104, 204}));
  EXPECT_EQ(Types(1), (std::vector<std::string>{"1/4", "1/204", "2/0", "7/0", "101/0"}));
  // The notes are written as they were typed: no line break comes or goes.
  EXPECT_EQ(Db("SELECT OTHER, LICDATE FROM CONTRAGENT WHERE CONTR_ID = 1"),
            (std::vector<std::vector<TDbValue>>{{TDbValue("x"), TDbValue()}}));
  EXPECT_EQ(d->OrgList.Text("NAME"), N1);

  // Unticking the manufacturer removes its row; two rows of one category
  // that are identical go together.
  Exec("INSERT INTO CONTRAGENTTYPE (CONTR_ID, CTYPE, PARAM1) VALUES (1, 101, 0)");
  card.Type = [](TOrgValues& v) { v.Flags = static_cast<TContragentTypeFlags>(v.Flags & ~(1u << 8)); };
  d->AddEditOrganization(true, card.Card(), nullptr);
  EXPECT_EQ(Types(1), (std::vector<std::string>{"1/4", "1/204", "2/0", "7/0"}));
}

TEST_F(Counterparties, FailuresOfTheSequenceLeaveTheDatabaseAndListAsTheyWere) {
  auto d = Directory();
  d->cbCTypesSelect(d->ItemOfCode(4));
  TTypist card;
  EXPECT_EQ(ErrorOf([&] { d->AddEditOrganization(true, card.Card(), nullptr); }), "Запись не выбрана"_cp);
  EXPECT_EQ(card.Calls, 0);

  // The row vanished while the card was open (another workplace deleted it).
  d->cbCTypesSelect(d->ItemOfCode(2));
  card.Type = [&](TOrgValues&) { Exec("UPDATE CONTRAGENT SET ISDELETE = 1 WHERE CONTR_ID = 2"); };
  EXPECT_EQ(ErrorOf([&] { d->AddEditOrganization(true, card.Card(), nullptr); }),
            "Исчезла запись контрагента с CONTR_ID=2!"_cp);
  EXPECT_EQ(d->ItemIndex, 1);

  // The server gives no number.
  d->cbCTypesSelect(0);
  server->Providers().SetContragentNumbers(nullptr);
  card.Type = [](TOrgValues& v) { v.Name = "Новый"_cp; };
  EXPECT_NE(ErrorOf([&] { d->AddEditOrganization(false, card.Card(), nullptr); }).find("Сервер не выдает номера контрагентов"_cp),
            std::string::npos);
  EXPECT_EQ(Db("SELECT COUNT(*) FROM CONTRAGENT")[0][0], TDbValue(4));
  EXPECT_EQ(d->OrgList.ChangeCount(), 0);

  // The database refuses the row: nothing is written, nothing stays pending.
  server->Providers().SetContragentNumbers([this] { return orgs->NewContragentNumber(); });
  card.Type = [](TOrgValues& v) { v.Name = std::string(101, 'N'); };
  const std::string e = ErrorOf([&] { d->AddEditOrganization(false, card.Card(), nullptr); });
  EXPECT_NE(e.find("ВставкаЗаписиИзПровайдера"_cp), std::string::npos) << e;
  EXPECT_EQ(Db("SELECT COUNT(*) FROM CONTRAGENT")[0][0], TDbValue(4));
  EXPECT_EQ(d->OrgList.ChangeCount(), 0);
  EXPECT_EQ(Names(d->OrgList), (std::vector<std::string>{N3, N1}));
  EXPECT_EQ(d->BaseCaption, "Контрагенты"_cp);
}

TEST_F(Counterparties, CommonDirectoryRowsWarnBeforeEditAndAdd) {
  Exec("UPDATE CONTRAGENT SET COMMON_ID = 9 WHERE CONTR_ID = 3");
  auto d = Directory();
  d->cbCTypesSelect(0);
  EXPECT_TRUE(d->HasCommonOrgs());
  ASSERT_TRUE(d->OrgList.Locate("CONTR_ID", 3));
  EXPECT_TRUE(TOrganizationsLogic::IsCommonOrg(d->OrgList));
  TTypist card;
  card.Ok = false;
  d->AddEditOrganization(true, card.Card(), nullptr);
  EXPECT_TRUE(card.IsCommon);
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0].rfind("Данный контрагент должен редактироваться"_cp, 0), 0u);
  boxes.Answer = IDCANCEL;
  d->AddEditOrganization(false, card.Card(), nullptr);
  EXPECT_EQ(card.Calls, 1);  // the add stopped at the question
  ASSERT_EQ(boxes.Texts.size(), 2u);
  EXPECT_EQ(boxes.Texts[1].rfind("В списке присутствуют контрагенты"_cp, 0), 0u);
}

TEST_F(Counterparties, CardChecksAndConversions) {
  auto d = Directory();
  d->cbCTypesSelect(0);
  d->SearchText = "кузн"_cp;
  d->btnDoSearchClick();  // only N2 is shown; the test sees every row
  const std::vector<std::tuple<bool, int, std::string, std::string, std::string, std::string>> cases = {
      {false, 0, "", "", "", "Необходимо указать наименование организации!"_cp},
      {false, 0, "  ", "", "", "no error"},
      {false, 0, "ооо \"ромашка\""_cp, "", "", "В базе уже есть контрагент с коротким именем \"ооо \"ромашка\"\""_cp},
      {false, 0, "Новый"_cp, "полное наименование 3"_cp, "", "В базе уже есть контрагент с полным именем \"полное наименование 3\""_cp},
      {false, 0, "Новый"_cp, "", kInn1, "В базе уже есть контрагент с ИНН \""_cp + kInn1 + "\""},
      {true, 1, N1, "Полное наименование 1"_cp, kInn1, "no error"},
      {true, 2, N1, "", "", "В базе уже есть контрагент с коротким именем \""_cp + N1 + "\""},
      {false, 0, "Частное лицо"_cp, "", "", "no error"},  // deleted rows are not in the list
  };
  for (const auto& [edit, id, name, full, inn, message] : cases)
    EXPECT_EQ(ErrorOf([&] { card::CheckCard(d->OrgList, edit, id, name, full, inn); }), message) << name;

  EXPECT_EQ(card::CountryCode(""), 643);
  EXPECT_EQ(card::CountryCode("abc"), 643);
  EXPECT_EQ(card::CountryCode("000"), 0);
  EXPECT_EQ(card::CountryCode("398"), 398);
  std::vector<TPayTypeEntry> names = {{"Ведомость"_cp, 4}, {"Ведомость АЗС"_cp, 104}};
  const auto items = card::PayTypeItems(names, {104, 7});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Text, "4   - Ведомость"_cp);
  EXPECT_FALSE(items[0].Checked);
  EXPECT_EQ(items[1].Text, "104 - Ведомость АЗС"_cp);
  EXPECT_TRUE(items[1].Checked);
  EXPECT_EQ(items[2].Text, "7   - вид оплаты №7"_cp);
  EXPECT_TRUE(items[2].Checked);
  EXPECT_EQ(names.size(), 3u);  // the directory's list keeps the added entry
  // Regional counts only with the manufacturer.
  std::vector<bool> boxes(10, false);
  boxes[9 - 2] = true;
  EXPECT_EQ(card::FlagsFromBoxes(boxes), 0);
  boxes[8 - 2] = true;
  boxes[0] = true;
  EXPECT_EQ(card::FlagsFromBoxes(boxes), (1u << 2) | (1u << 8) | (1u << 9));
  EXPECT_EQ(card::AgentItemIndex(-1), 0);
  EXPECT_EQ(card::AgentItemIndex(6), 7);
  EXPECT_EQ(card::AgentItemIndex(7), 0);
  EXPECT_EQ(card::FullNameAfterShortName(" ", " ООО "_cp), "ООО"_cp);
  EXPECT_EQ(card::FullNameAfterShortName("Полное"_cp, "ООО"_cp), "Полное"_cp);
  EXPECT_EQ(DefaultTypeFlags(101), 256);
  EXPECT_EQ(DefaultTypeFlags(1), 0);
  EXPECT_EQ(DefaultTypeFlags(103), 2048);
}

}  // namespace
}  // namespace koru::test
