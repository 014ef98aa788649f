// Goods receipts of fuel sales on the station server: the sales list with
// either counterparty join and with or without the dispenser density, the
// printer receipt (35/8, then 55), and the tape receipt: the pay type's
// template from 35/9, discount lines, the 24 tags, the preview (cancel
// prints nothing), print function A before B, copies, and the refusals.
#include "ReportsSRC/Reports/forms/qt/TovarCheckForm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextEdit>
#include <QTextBlock>

#include <sys/stat.h>

#include <mutex>

#include "Library/RemoteProviders.h"
#include "Library/Tools.h"
#include "Library/VariantStream.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/ReportViewer.h"
#include "ReportsSRC/Reports/forms/CheckTemplates.h"
#include "StationKit.h"
#include "standins/ProtectedTargets.h"
#include "platform/db/DataPacket.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

// What the station was asked and answers.
struct TTovarSeen {
  // The reports handler set in SetUp holds this while it records a request and reads
  // TemplateAnswer and Marker, so a request sees one consistent state.
  std::mutex m;
  std::vector<Variant> Reports;  // the parameter arrays of GetReportEx
  // The leading @ marks the line bold. The numbers after a tag are its width and decimals:
  // Summa(8.2) turns 950 into two spaces and 950,00. GSM(4) is exactly four characters, cut or
  // padded. No test changes this text, so SetUp does not restore it as it does the other fields.
  std::string TemplateAnswer = "@ИТОГО: <#Summa(8.2)>\r\n<#GSM(4)>|<#Dsc>|<#DscSum>|<#DscFullInfo>|<#TRKDens>"_cp;
  std::vector<std::string> Viewer;
  std::vector<std::string> Boxes;
  std::int32_t BoxAnswer = IDCANCEL;
  bool Marker = true;  // the template answer carries "#!OK!#"
} g_tovarSeen;

// The SQL arrives as element 1 of the request, and its rows go back as the hex text of a data
// packet. The integer argument is ignored, so every report number gets this same treatment.
void TovarHostReport(std::string& answer, std::int32_t, Variant request) {
  // 35/2: the rows of a statement on the station database, read through the
  // station server's query provider.
  const std::string sql = request[1].AsString();
  TRemoteProviders providers(ClientDataModule().GetServerConnection());
  answer = StrToHex(WriteDataPacket(providers.GetRecords("DSPRepCustomSQL", sql)));
}
// The three texts are joined with bars so that a test can compare a whole viewer call as one
// string. The navigation callback is dropped.
void TovarViewer(const std::string& text, const std::string& html, const std::string& caption, const TNavigateProc&) {
  g_tovarSeen.Viewer.push_back(caption + "|" + text + "|" + html);
}
class TovarBoxes : public TMessageBoxSink {
 public:
  // Answers at once with the scripted BoxAnswer, so no real box waits for a user. The title and
  // flags are not kept, hence tests can tell boxes apart by their text alone.
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    g_tovarSeen.Boxes.push_back(text);
    return g_tovarSeen.BoxAnswer;
  }
} g_tovarBoxes;

// One entry stands for one call of a print function, so the number of entries is the number of
// copies. Args keeps the integers in call order with the lines left out: four for A, two for B.
struct TPrinted {
  char Function;
  std::vector<int> Args;
  std::vector<std::string> Lines;
};
std::vector<TPrinted> g_printed;
void PrintA(std::int32_t a, std::int32_t b, const std::vector<std::string>& lines, std::int32_t c, std::int32_t d) {
  g_printed.push_back({'A', {a, b, c, d}, lines});
}
void PrintB(std::int32_t a, const std::vector<std::string>& lines, std::int32_t c) {
  g_printed.push_back({'B', {a, c}, lines});
}

// Two sales of the last hours: 901 on statement (pay type 104) with two
// discounts (its base sum 20.123456 l x 50 = 1006.1728) and the dispenser's density, 902 cash without any; an old one
// outside ten days.
const std::string kSales[] = {
    "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, POKUPATEL, VIDOPL, GSMNAME, LITER, GSMPRICE, BASEPRICE, SUMMA, "_cp +
    "PLOTN, IDCNT, IDDRV, IDCAR, PLISTNUM, INN) VALUES (901, 1, DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), 'K-77', 104, "_cp +
    "'АИ-95-К5', 20.123456, 50, 50, 950, 0.75, '1', 1, 1, 'PL-9', '7701')"_cp,
    "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, POKUPATEL, VIDOPL, GSMNAME, LITER, GSMPRICE, BASEPRICE, SUMMA, "_cp +
    "PLOTN) VALUES (902, 1, DATEADD(-2 HOUR TO CURRENT_TIMESTAMP), '', 0, 'ДТ', 10, 60, 60, 600, 0.84)"_cp,
    "INSERT INTO LOGTRAN (INDEXSALE, SMNUM, DATA, VIDOPL, GSMNAME, LITER, SUMMA) VALUES (903, 1, "_cp +
    "DATEADD(-20 DAY TO CURRENT_TIMESTAMP), 0, 'ДТ', 1, 60)"_cp,
    "UPDATE LOGTRAN SET TRKDENSITY = 0.7512 WHERE INDEXSALE = 901"_cp,
    "INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME, DSCVAL, DSCVALTYPE, DSCPARAM) VALUES (901, 'Карта', 5, 1, 'N12')"_cp,
    "INSERT INTO LOGTRANDSC (INDEXSALE, DSCNAME, DSCVAL, DSCVALTYPE, DSCPARAM) VALUES (901, 'Акция', 10, 2, 'май')"_cp,
};

class GoodsReceipts : public test::StationTest {
 protected:
  // The order matters. The database changes and the report handler are in place before the base
  // SetUp runs, and the extra statements come after kSales so that they can alter what those have
  // inserted. The host values follow, and after them the calls that read them.
  void SetUp() override {
    for (const auto& s : kSales) changes.push_back(s);
    for (const auto& s : extra) changes.push_back(s);
    // Element 2 of the request is the parameter array, whose first element selects the answer: 9
    // gets the tape template, anything else gets a finished receipt. In the receipt the delimiter
    // parts the plain text from the HTML, which the viewer then receives as two arguments.
    reports = [](std::int32_t, const Variant& request) {
      std::lock_guard g(g_tovarSeen.m);
      const Variant params = request[2];
      g_tovarSeen.Reports.push_back(params);
      if (params[0].AsInteger() == 9) return g_tovarSeen.TemplateAnswer + (g_tovarSeen.Marker ? "#!OK!#" : "");
      return std::string("receipt text#RepDelimiter#<html>receipt</html>");
    };
    StationTest::SetUp();
    // Values 23 and 57 are matched by position: the first name goes with code 0 and the second
    // with code 104. That is why sale 901, stored with VIDOPL 104, is shown as the second name.
    // Value 2 is the name expected later as the worker on the printer receipt.
    Host("46=i:1\n7=s:127.0.0.1\n102=b:1\n2=s:Иванов И.И.\n13=s:АЗС №5\n35=s:ООО Ромашка\n56=i:0\n"_cp
         "23=a:s:Наличные|s:Ведомость\n57=a:[i:0|i:0|b:1]|[i:104|i:0|b:1]\n"_cp);
    InitRepProps(nullptr, nullptr);
    // Builds the pay-type list from values 23 and 57, so it has to follow Host. Without it the
    // codes in the sales would have no names.
    UpdateVidOpl();
    SetReportCallback(&TovarHostReport);
    SetReportViewer(&TovarViewer);
    SetMessageBoxSink(&g_tovarBoxes);
    // The recorders are globals and outlive a test, so they are emptied here. Otherwise the counts
    // checked below would include calls made by the test before.
    g_tovarSeen.Reports.clear();
    g_tovarSeen.Viewer.clear();
    g_tovarSeen.Boxes.clear();
    g_tovarSeen.BoxAnswer = IDCANCEL;
    g_tovarSeen.Marker = true;
    g_printed.clear();
  }
  // The viewer and the message sink are process-wide, so they are detached here; a later test
  // would otherwise still write into these recorders.
  void TearDown() override {
    SetReportViewer(nullptr);
    SetMessageBoxSink(nullptr);
    StationTest::TearDown();
  }
  // Opens the form as the menu does and acts on it.
  void Open(std::function<void(TTovarCheckForm&)> act) {
    // The action is registered first because ShowTovarCheckForm returns after the form has closed.
    // Whatever act stores is therefore ready for the checks that follow Open.
    test::WhenShown("TovarCheckForm", [act](QWidget& w) {
      auto& f = static_cast<TTovarCheckForm&>(w);
      act(f);
      // An action may have closed the form already. If it has not, this ends the form so that the
      // call below can return.
      if (f.isVisible()) f.reject();
    });
    ShowTovarCheckForm(-1);
  }
  // Reads column 0 in the order shown, so the result checks both which sales are listed and how
  // they are sorted.
  static std::vector<int> SaleNumbers(TTovarCheckForm& f) {
    std::vector<int> out;
    for (int r = 0; r < f.DocGrid->model()->rowCount(); ++r) out.push_back(f.DocGrid->model()->index(r, 0).data().toInt());
    return out;
  }
  // Statements a derived fixture wants run after kSales. They must be filled in before
  // GoodsReceipts::SetUp, which copies them into the changes.
  std::vector<std::string> extra;
};

TEST_F(GoodsReceipts, TheSalesListJoinsTheStatementCounterparties) {
  std::vector<int> sales;
  std::string cname, payType, sql;
  bool useContragent = false;
  Open([&](TTovarCheckForm& f) {
    useContragent = f.UseContragent;
    sales = SaleNumbers(f);
    // Row 1 is sale 901, which has the counterparty number '1' and pay type 104. Column 8 shows
    // the counterparty's name and column 6 the pay type's name. Sale 903 is 20 days old and is
    // outside the period the form opens with.
    cname = S(f.DocGrid->model()->index(1, 8).data().toString());
    payType = S(f.DocGrid->model()->index(1, 6).data().toString());
    sql = ClientDataModule().DataSet("dsAllLogTran").Def().CommandText;
    test::Screenshot(f, "TovarCheckForm");
    f.seDayCount->setValue(0);
    f.btnUpdateList->click();
    // The row count after the refresh is appended to the sale numbers, so the third element of the
    // expected list is a count and not a sale.
    sales.push_back(static_cast<int>(SaleNumbers(f).size()));
  });
  EXPECT_TRUE(useContragent) << "the first counterparty buys on statement pay type 104";
  EXPECT_EQ(sales, (std::vector<int>{902, 901, 0})) << "newest sale first; 0 days list nothing";
  // The sale holds the counterparty number as text ('1' for sale 901), so this join casts the
  // numeric key to text before comparing.
  EXPECT_NE(sql.find("LEFT JOIN CONTRAGENT c ON lt.IDCNT = CAST(c.CONTR_ID AS VARCHAR(10))"), std::string::npos);
  EXPECT_NE(sql.find(", lt.TRKDENSITY AS TRKDENS"), std::string::npos) << "the station has the dispenser density";
  EXPECT_FALSE(cname.empty());
  EXPECT_EQ(payType, "Ведомость"_cp);
  // The form's connection and its data set last as long as the form does. Both must be closed once
  // the call has returned.
  EXPECT_FALSE(ClientDataModule().Connected());
  EXPECT_FALSE(ClientDataModule().DataSet("dsAllLogTran").Data().Active());
}

class WithoutStatementCounterparties : public GoodsReceipts {
 protected:
  void SetUp() override {
    // Emptying CONTRAGENTTYPE makes the form choose the other join, and dropping the column takes
    // the density away. The drop works because kSales, which still writes TRKDENSITY, has run by
    // then. The new name exists in VDCONTRACTOR, so seeing it in the grid proves which table was
    // joined.
    extra = {"DELETE FROM CONTRAGENTTYPE", "ALTER TABLE LOGTRAN DROP TRKDENSITY",
             "UPDATE VDCONTRACTOR SET NAME = 'Дальний' WHERE ID = 1"_cp};
    GoodsReceipts::SetUp();
  }
};

TEST_F(WithoutStatementCounterparties, TheListJoinsVdContractorAndHasNoDensity) {
  std::string sql, cname;
  Open([&](TTovarCheckForm& f) {
    sql = ClientDataModule().DataSet("dsAllLogTran").Def().CommandText;
    cname = S(f.DocGrid->model()->index(1, 8).data().toString());
    f.rbPrintOnKassa->setChecked(true);
    // With the preview off, no Preview function has to be supplied and printing goes straight to
    // the print function.
    f.cbPreview->setChecked(false);
    f.Printers = {&PrintA, nullptr};
    // Row 0 is the cash sale 902, which has no rows in LOGTRANDSC.
    f.DocGrid->selectRow(0);
    f.btnPrint->click();
  });
  EXPECT_NE(sql.find("LEFT JOIN VDCONTRACTOR c ON lt.IDCNT = c.ID"), std::string::npos);
  EXPECT_NE(sql.find(", 0.0000 AS TRKDENS"), std::string::npos);
  EXPECT_EQ(cname, "Дальний"_cp);
  ASSERT_EQ(g_printed.size(), 1u);
  // The two-letter fuel name is padded to four characters. The base sum is 10 l x 60 = 600, equal
  // to the sum paid, so the percentage and the discount are both zero. The density tag is empty
  // although the sale has PLOTN 0.84: that column does not stand in for the dispenser's density.
  EXPECT_EQ(g_printed[0].Lines.back(), "ДТ  |0,00|0,00||"_cp) << "no discount rows, no density";
}

TEST_F(GoodsReceipts, ThePrinterReceiptAsksTheReportServerThenItsHtml) {
  Open([&](TTovarCheckForm& f) {
    f.DocGrid->selectRow(1);
    f.edPost->setText(Q("Кассир"_cp));
    f.memComment->setPlainText(Q("строка <1>\nстрока 2"_cp));
    f.btnPrint->click();
    f.BitBtn3->click();  // the empty form
  });
  ASSERT_EQ(g_tovarSeen.Reports.size(), 2u);
  const Variant& p = g_tovarSeen.Reports[0];
  EXPECT_EQ(p[0].AsInteger(), 8);
  EXPECT_EQ(p[1].AsInteger(), 901);
  EXPECT_EQ(p[2].AsString(), "Иванов И.И."_cp);
  EXPECT_EQ(p[3].AsString(), "Кассир"_cp);
  // The text opens with one break, each line ends with one, and one more closes it: two lines give
  // four breaks. The angle brackets are escaped, so a comment cannot add markup to the receipt.
  EXPECT_EQ(p[4].AsString(), "<br />строка &lt;1&gt;<br />строка 2<br /><br />"_cp);
  // The empty form goes through the same request, with -1 in place of a sale number.
  EXPECT_EQ(g_tovarSeen.Reports[1][1].AsInteger(), -1);
  ASSERT_EQ(g_tovarSeen.Viewer.size(), 2u);
  EXPECT_EQ(g_tovarSeen.Viewer[0], "РЕАЛИЗАЦИЯ ГСМ: ТОВАРНЫЙ ЧЕК|receipt text|<html>receipt</html>"_cp);
  // The comment and the post are kept for the next time.
  std::string post, comment;
  Open([&](TTovarCheckForm& f) {
    post = S(f.edPost->text());
    comment = S(f.memComment->toPlainText());
  });
  EXPECT_EQ(post, "Кассир"_cp);
  EXPECT_EQ(comment, "строка <1>\nстрока 2"_cp);
  // A comment of nothing but spaces and line ends gives an empty string, without even the opening
  // and closing breaks.
  EXPECT_EQ(CommentHtml("  \r\n "), "");
}

TEST_F(GoodsReceipts, TheTapeReceiptFillsThePayTypesTemplateAndPrintsItsCopies) {
  std::vector<std::string> previewed;
  Open([&](TTovarCheckForm& f) {
    f.DocGrid->selectRow(1);
    f.rbPrintOnKassa->setChecked(true);
    f.seCopyCount->setValue(3);
    f.Printers = {&PrintA, &PrintB};
    // Stands in for the preview window: it records the filled text, and returning true lets the
    // printing go on.
    f.Preview = [&](const std::string& text) {
      previewed.push_back(text);
      return true;
    };
    g_tovarSeen.BoxAnswer = IDOK;
    f.btnPrint->click();
  });
  ASSERT_EQ(g_tovarSeen.Reports.size(), 1u);
  EXPECT_EQ(g_tovarSeen.Reports[0][0].AsInteger(), 9);
  EXPECT_EQ(g_tovarSeen.Reports[0][1].AsInteger(), 104);
  ASSERT_EQ(previewed.size(), 1u);
  // The base sum is 20.123456 x 50 = 1006.1728. Less the 950 paid that leaves 56.1728, shown as
  // 56,17, and 56.1728 / 1006.1728 is 5,58 percent. Value type 1 is written as a percentage and
  // type 2 as roubles, each followed by its parameter. The fuel name is cut to its first four
  // characters.
  const std::string expected =
      "@ИТОГО:   950,00\r\nАИ-9|5,58|56,17|Карта: 5,0% N12\r\nАкция: 10,0р. май|0,7512"_cp;
  EXPECT_EQ(previewed[0], expected);
  ASSERT_EQ(g_printed.size(), 3u) << "three copies";
  for (const auto& p : g_printed) {
    EXPECT_EQ(p.Function, 'A') << "A is preferred";
    // Copies are made by calling the function again with the same arguments; the number of copies
    // is not passed to it.
    EXPECT_EQ(p.Args, (std::vector<int>{0, 2, 1, 1}));
    // The discount tag brings its own line break, so two template lines become three printed ones
    // and the density lands on the last.
    EXPECT_EQ(p.Lines, (std::vector<std::string>{"@ИТОГО:   950,00"_cp, "АИ-9|5,58|56,17|Карта: 5,0% N12"_cp,
                                                 "Акция: 10,0р. май|0,7512"_cp}));
  }
  ASSERT_EQ(g_tovarSeen.Boxes.size(), 1u);
  EXPECT_EQ(g_tovarSeen.Boxes[0], GoodsReceiptDoneText());
}

TEST_F(GoodsReceipts, EveryTagOfTheCatalogueIsFilled) {
  TSaleValues s;
  s.IndexSale = 1;
  s.VidOpl = 104;
  s.TideDate = EncodeDateTime(2026, 3, 1, 10, 5, 0, 0);
  s.Liter = 20.123456;
  s.Massa = 15.1;
  // Money, price and density are whole numbers of ten-thousandths: 9500000 is 950,00 and 7512 is
  // 0,7512. The base sum of 1000,00 against 950,00 gives a discount of 50,00, or 5,00 percent.
  s.Summa = 9500000;
  s.BaseSumma = 10000000;
  s.Price = 500000;
  s.TrkDens = 7512;
  s.Gsm = "ДТ"_cp;
  s.Pokupatel = "K-77";
  s.CName = "ООО"_cp;
  s.Inn = "7701";
  s.Driver = "Петров"_cp;
  s.CarNumber = "A001";
  s.PutList = "PL-9";
  TReceiptContext ctx{"Иванов"_cp, "АЗС"_cp, "Орг"_cp, "скидка"_cp, EncodeDateTime(2026, 3, 2, 11, 0, 0, 0)};
  std::string templ;
  // The template is built from the catalogue itself, so a tag added there without a matching value
  // changes the result and fails the comparison. The semicolons keep tags with an empty value
  // visible.
  for (const auto& v : CheckVarList()) templ += v.Tag + ";";
  EXPECT_EQ(FillGoodsReceipt(templ, s, ctx),
            "01.03.2026 10:05:00;02.03.2026 11:00:00;Иванов;АЗС;Орг;20,12;15,10;50,00;950,00;ДТ;5,00;50,00;Ведомость;"_cp +
            "0,7512;K-77;K-77;;скидка;ООО;7701;Петров;A001;PL-9;;K-77;7701;K-77;;"_cp);
  // No discount: zero percent and sum; a sale of 0 or less has no percentage;
  // without density the tag goes.
  s.BaseSumma = s.Summa;
  s.TrkDens = 0;
  EXPECT_EQ(FillGoodsReceipt("<#Dsc>|<#DscSum>|<#TRKDens>|<#DscFullInfo>", s, TReceiptContext{}), "0,00|0,00||");
  s.Summa = 0;
  s.BaseSumma = 1000000;
  EXPECT_EQ(FillGoodsReceipt("<#Dsc>|<#DscSum>", s, TReceiptContext{}), "0,00|100,00");
  s.Summa = 10000;
  s.BaseSumma = 0;
  EXPECT_EQ(FillGoodsReceipt("<#Dsc>", s, TReceiptContext{}), "0,00") << "a base sum of 0 has no percentage";
  // The host gave names for codes 0 and 104, so 77 gets the fallback name.
  EXPECT_EQ(GetVidOplName(77), "неизвестно"_cp);
  // CR LF counts as one line end, and a lone CR or LF also ends a line. Taking CR LF as two would
  // put an empty line on the tape.
  EXPECT_EQ(ReceiptLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(GoodsReceipts, RefusalsPrintNothing) {
  // The usual setup comes first and tune after it, so each case replaces just what it is about.
  // Left alone, the case has function B and a preview that agrees.
  auto kassa = [&](std::function<void(TTovarCheckForm&)> tune) {
    Open([&](TTovarCheckForm& f) {
      f.rbPrintOnKassa->setChecked(true);
      f.Printers = {nullptr, &PrintB};
      f.Preview = [](const std::string&) { return true; };
      tune(f);
      f.btnPrint->click();
    });
  };
  // The preview cancelled: nothing printed, no message.
  kassa([](TTovarCheckForm& f) { f.Preview = [](const std::string&) { return false; }; });
  EXPECT_TRUE(g_printed.empty());
  EXPECT_TRUE(g_tovarSeen.Boxes.empty());
  // No print function: the message after the preview.
  kassa([](TTovarCheckForm& f) { f.Printers = {}; });
  ASSERT_EQ(g_tovarSeen.Boxes.size(), 1u);
  EXPECT_EQ(g_tovarSeen.Boxes[0], "Ошибка при запросе адреса функции печати произвольного чека!"_cp);
  // B alone prints with its own arguments.
  g_tovarSeen.Boxes.clear();
  kassa([](TTovarCheckForm&) {});
  ASSERT_EQ(g_printed.size(), 1u);
  EXPECT_EQ(g_printed[0].Function, 'B');
  EXPECT_EQ(g_printed[0].Args, (std::vector<int>{2, 1}));
  // An answer without the marker: a report library too old; no preview.
  g_printed.clear();
  g_tovarSeen.Boxes.clear();
  g_tovarSeen.Marker = false;
  bool previewed = false;
  kassa([&](TTovarCheckForm& f) {
    // A print function is present here, so the refusal can come from the absent marker alone.
    f.Printers = {&PrintA, nullptr};
    f.Preview = [&](const std::string&) { return previewed = true; };
  });
  EXPECT_TRUE(g_printed.empty());
  EXPECT_FALSE(previewed);
  ASSERT_EQ(g_tovarSeen.Boxes.size(), 1u);
  EXPECT_EQ(g_tovarSeen.Boxes[0],
            "Установлена слишком старая библиотека Sheetmill.dll\r\nОбновите библиотеку и повторите попытку печати!"_cp);
}

// The comment saved to a file ("Сохранить"): a plain new file is written
// with CR LF line ends; the installation's databases, keys, settings and
// places, by every name, are refused in a box that gives the reason, and
// nothing is written or made.
TEST_F(GoodsReceipts, TheCommentIsNeverSavedOverTheInstallation) {
  const test::TInstallDatabases dbs(root.path(), root / "out");
  std::string chosen;
  // Returns the text of the first box, or an empty string when the file was saved without one. The
  // box text is converted to UTF-8 because the checks below search it for UTF-8 text and paths.
  auto save = [&](const std::string& path) {
    chosen = path;
    g_tovarSeen.Boxes.clear();
    Open([&](TTovarCheckForm& f) {
      f.ChooseCommentFile = [&](bool) { return chosen; };
      f.memComment->setPlainText(Q("строка 1\nстрока 2"_cp));
      f.Button2->click();
    });
    return g_tovarSeen.Boxes.empty() ? std::string() : Cp1251ToUtf8(g_tovarSeen.Boxes.front());
  };
  EXPECT_EQ(save(root / "out/comment.txt"), "");
  // The editor's single line feeds become CR LF, and the last line gets one too although the
  // comment did not end with a line break.
  EXPECT_EQ(test::ReadFile(root / "out/comment.txt"), "строка 1\r\nстрока 2\r\n"_cp);
  test::ExpectEveryTargetRefused(dbs, "the comment save", [&](const test::TProtectedTarget& t) {
    const std::string box = save(t.Path);
    EXPECT_NE(box.find("Не удалось записать файл "_utf8 + t.Path), std::string::npos) << box;
    return box;
  });
}

// "Открыть файл (Ctrl + O)" reads a regular file of a comment's size into
// the comment; a FIFO (which would hold the workplace for ever), a folder
// or a file past the bound is refused naming it, the comment left as it was.
TEST_F(GoodsReceipts, TheCommentFileIsARegularFileOfBoundedSize) {
  test::TempDir dir;
  test::WriteFile(dir / "comment.txt", "первая\r\nвторая"_cp);
  // 2^20 + 1 = 1048577 bytes, one more than the bound of 1048576 named in the refusal.
  test::WriteFile(dir / "huge.txt", std::string((1u << 20) + 1, 'x'));
  // Opening a FIFO for reading blocks until a writer appears, and none does here. The type of the
  // file therefore has to be checked before any blocking open, or the test would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct TCase {
    std::string File;
    std::string Comment;  // what the comment holds after
    std::string Box;      // the refusal shown, or none
  } cases[] = {
      {dir / "comment.txt", "первая\nвторая"_cp, ""},
      {dir / "pipe", "kept", "Не удалось прочитать файл "_cp + dir / "pipe" + " (это не обычный файл)"_cp},
      {dir.path(), "kept", "Не удалось прочитать файл "_cp + dir.path() + " (это папка)"_cp},
      {dir / "huge.txt", "kept", "Не удалось прочитать файл "_cp + dir / "huge.txt" + " (он больше 1048576 байт)"_cp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    g_tovarSeen.Boxes.clear();
    std::string comment;
    Open([&](TTovarCheckForm& f) {
      // A known text is set first, so a refused file that still cleared or partly replaced the
      // comment would be noticed.
      f.memComment->setPlainText("kept");
      f.ChooseCommentFile = [&](bool) { return c.File; };
      f.Button1->click();
      comment = S(f.memComment->toPlainText());
    });
    EXPECT_EQ(comment, c.Comment);
    if (c.Box.empty()) {
      EXPECT_TRUE(g_tovarSeen.Boxes.empty());
    } else {
      ASSERT_EQ(g_tovarSeen.Boxes.size(), 1u);
      EXPECT_EQ(g_tovarSeen.Boxes[0], c.Box);
    }
  }
}

TEST(GoodsReceiptParts, TheTemplateAnswerWithoutItsMarkerIsRefused) {
  TGoodsReceiptJob job;
  job.AskReport = [](const Variant&) { return std::string("<#Summa>"); };
  try {
    BuildGoodsReceipt(job, {&PrintA, nullptr});
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Установлена слишком старая библиотека Sheetmill.dll\r\nОбновите библиотеку и повторите попытку печати!"_cp);
  }
  // The marker before the template (as older descriptions of the answer
  // have it) is taken away too; no template loses its first characters.
  job.AskReport = [](const Variant&) { return std::string("#!OK!#Итог <#Summa(4.0)>"_cp); };
  // An opened but empty discount set: the job gets its rows without a station, and there are no
  // discounts to print.
  job.StationRows = [](const std::string&) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs = {{"DSCNAME", TFieldType::ftString, 20}, {"DSCVAL", TFieldType::ftFloat, 0}};
    ds->CreateDataSet();
    return ds;
  };
  job.Sale.Summa = 120000;
  // Zero copies is not a failure: the call still returns true, but the print function is not
  // called.
  job.Copies = 0;
  g_printed.clear();
  EXPECT_TRUE(BuildGoodsReceipt(job, {&PrintA, nullptr}));
  EXPECT_TRUE(g_printed.empty()) << "no copies";
  job.Copies = 1;
  BuildGoodsReceipt(job, {&PrintA, nullptr});
  ASSERT_EQ(g_printed.size(), 1u);
  // 120000 ten-thousandths are 12. Width 4 without decimals adds two spaces, which with the one in
  // the template makes three.
  EXPECT_EQ(g_printed[0].Lines, (std::vector<std::string>{"Итог   12"_cp}));
}

TEST(GoodsReceiptParts, ThePreviewShowsBoldLinesWithoutTheirMark) {
  // Qt needs its application object before any widget is created, and this test has no fixture to
  // provide it.
  App();
  const std::string text = "a @ b\r\n@ИТОГО:    950,00р.\r\nend"_cp;
  TCheckPreviewForm f(text);
  const QTextDocument* d = f.reCheck->document();
  ASSERT_EQ(d->blockCount(), 3);
  EXPECT_EQ(S(d->findBlockByNumber(1).text()), "ИТОГО:    950,00р."_cp);
  EXPECT_EQ(S(d->findBlockByNumber(0).text()), "a @ b") << "an @ inside a line stays";
  // The format is read from the first run of text in the block. After the mark is removed that run
  // is the bold text itself.
  const QTextCharFormat bold = d->findBlockByNumber(1).begin().fragment().charFormat();
  EXPECT_GE(bold.fontWeight(), QFont::Bold);
  EXPECT_EQ(bold.fontPointSize(), 14);
  EXPECT_LT(d->findBlockByNumber(0).begin().fragment().charFormat().fontWeight(), QFont::Bold);
  test::Screenshot(f, "CheckPreviewForm");
}

}  // namespace
}  // namespace koru
