// The receipt template editor (see RepDocCheckCnfForm.h).
#include "ReportsSRC/Reports/forms/qt/RepDocCheckCnfForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSyntaxHighlighter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>

#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/CheckTemplates.h"
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// A label that acts on a click.
class TClickLabel : public QLabel {
 public:
  // The action is kept for the label's whole life, so whatever it captures must live as long; the
  // callers capture the form, which owns the labels, and a copy of the tag.
  TClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
      : QLabel(text, parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("color: blue; font-weight: bold;");
  }

 protected:
  // Acts on the press, not the release, and for whichever mouse button was used.
  void mousePressEvent(QMouseEvent*) override {
    if (onClick_) onClick_();
  }

 private:
  std::function<void()> onClick_;
};

// Tags blue and bold; a line beginning with "@" bold and at 14 points.
class TTemplateHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  // Qt calls this for one line at a time. The "@" format is laid over the whole line first, then
  // each tag is coloured on top of it. These formats affect display only, so toPlainText() does
  // not see them.
  void highlightBlock(const QString& text) override {
    if (text.startsWith('@')) {
      QTextCharFormat f;
      f.setFontWeight(QFont::Bold);
      f.setFontPointSize(14);
      setFormat(0, static_cast<int>(text.size()), f);
    }
    // A "<#" without a later ">" on its line is not a tag.
    for (qsizetype from = 0;;) {
      const qsizetype open = text.indexOf("<#", from);
      if (open < 0) break;
      // In "<#GSM(5)> x" open is 0 and close is 8, so 9 characters are coloured and the search
      // goes on from 9.
      const qsizetype close = text.indexOf('>', open + 2);
      if (close < 0) break;
      // Starting from the format already set here keeps the 14 point size for a tag inside an "@"
      // line; a fresh format would drop it.
      QTextCharFormat f = format(static_cast<int>(open));
      f.setForeground(Qt::blue);
      f.setFontWeight(QFont::Bold);
      setFormat(static_cast<int>(open), static_cast<int>(close - open + 1), f);
      from = close + 1;
    }
  }
};

// Turns CR LF and a lone CR into LF, the line break the editor works with, and drops one final
// break. "A CR LF CR LF B CR LF" becomes A, an empty line and B. Only one break is dropped, so an
// empty last line that was really in the template survives.
QString EditorText(const std::string& cp1251) {
  std::string lf;
  for (std::size_t i = 0; i < cp1251.size(); ++i) {
    if (cp1251[i] == '\r') {
      if (i + 1 < cp1251.size() && cp1251[i + 1] == '\n') ++i;
      lf += '\n';
    } else {
      lf += cp1251[i];
    }
  }
  // The editor's lines: a final break ends the last line, it opens no new one.
  if (!lf.empty() && lf.back() == '\n') lf.pop_back();
  return Q(lf);
}

}  // namespace

TDocCnfForm::TDocCnfForm(std::int32_t vidOpl, const std::string& text) : VidOpl(vidOpl) {
  setObjectName("DocCnfForm");
  setWindowTitle(Q("Настройка вида произвольного документа для ККМ"_cp));
  KeepTitleWhole(*this);
  auto* outer = new QVBoxLayout(this);
  auto* title = new QLabel(Q("Внесите строки, которые будет выводиться \r\nна ККМ в виде произвольного документа"_cp), this);
  title->setObjectName("Label1");
  title->setAlignment(Qt::AlignCenter);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  outer->addWidget(title);

  auto* body = new QHBoxLayout();
  memo1 = new QTextEdit(this);
  memo1->setObjectName("memo1");
  // Pasted text loses its own fonts and colours, leaving the highlighter as the source of
  // formatting.
  memo1->setAcceptRichText(false);
  memo1->setLineWrapMode(QTextEdit::NoWrap);
  memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono("Courier New", 10);
  mono.setStyleHint(QFont::Monospace);
  memo1->setFont(mono);
  memo1->setMinimumSize(420, 360);
  // The document is the highlighter's parent and deletes it, so no pointer is kept.
  new TTemplateHighlighter(memo1->document());
  // The editor has the focus while typing and gets Escape before the dialog does; the filter lets
  // eventFilter decide first.
  memo1->installEventFilter(this);
  body->addWidget(memo1, 1);

  auto* side = new QVBoxLayout();
  auto* label2 = new QLabel(Q("Перечень допустимых переменных:"_cp), this);
  side->addWidget(label2);
  auto* scroll = new QScrollArea(this);
  panVars = new QWidget(scroll);
  panVars->setObjectName("panVars");
  auto* grid = new QGridLayout(panVars);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(1);
  int row = 0;
  for (const TCheckVar& v : CheckVarsFor(vidOpl)) {
    // The tag is copied into the action because the click comes long after the loop variable is
    // gone.
    auto* tag = new TClickLabel(Q(v.Tag), panVars, [this, t = v.Tag] { InsertTag(t); });
    grid->addWidget(tag, row, 0);
    grid->addWidget(new QLabel(Q("- "_cp + v.Description), panVars), row, 1);
    TagLabels.push_back(tag);
    ++row;
  }
  // The empty row after the last tag takes the spare height, which keeps the tags packed at the
  // top.
  grid->setRowStretch(row, 1);
  scroll->setWidget(panVars);
  scroll->setWidgetResizable(true);
  scroll->setMinimumWidth(420);
  side->addWidget(scroll, 1);

  auto note = [&](const std::string& head, const std::string& textOf) {
    auto* line = new QHBoxLayout();
    auto* h = new QLabel(Q(head), this);
    h->setStyleSheet("color: red; font-weight: bold;");
    line->addWidget(h);
    line->addWidget(new QLabel(Q(textOf), this), 1);
    side->addLayout(line);
  };
  note("Внимание!"_cp, "Для добавления к чеку щелкните мышкой на имени переменной"_cp);
  auto* boldLine = new QHBoxLayout();
  lbBoldLine = new TClickLabel(Q("    @    "), this, [this] { ToggleBold(); });
  lbBoldLine->setObjectName("lbBoldLine");
  boldLine->addWidget(lbBoldLine);
  boldLine->addWidget(new QLabel(Q("- выделяет стоку чека жирным шрифтом"_cp), this), 1);
  side->addLayout(boldLine);
  note("Внимание!"_cp, "При печати текста и чисел вы можете управлять форматированием."_cp);
  side->addWidget(new QLabel(Q("Примеры:"_cp), this));
  // The label is passed by reference to the pointer, so the member named by the caller is filled
  // in. The tag text doubles as what a click inserts.
  auto example = [&](QLabel*& label, const char* tag, const std::string& explain) {
    auto* line = new QHBoxLayout();
    label = new TClickLabel(Q(tag), this, [this, t = std::string(tag)] { InsertTag(t); });
    line->addWidget(label);
    line->addWidget(new QLabel(Q(explain), this), 1);
    side->addLayout(line);
  };
  example(Label38, "<#GSM(5)>", "- наименование ГСМ будет обрезано до 5 символов"_cp);
  example(Label40, "<#Summa(10.2)>", "- поле \"Сумма\" будет занимать 10 знакомест"_cp);
  example(Label9, "<#CurDateTime(dd.mm.yy)>", "- выведет дату печати (без времени)"_cp);
  body->addLayout(side);
  outer->addLayout(body, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnOK = new QPushButton(Q("Применить"_cp), this);
  btnOK->setObjectName("btnOK");
  btnOK->setToolTip(Q("Шаблон товарного чека будет сохранен в файле"_cp));
  btnCancel = new QPushButton(Q("Отменить"_cp), this);
  btnCancel->setObjectName("btnCancel");
  // Without auto-default neither button becomes the dialog's default, so Enter does not close the
  // window by way of one.
  btnOK->setAutoDefault(false);
  btnCancel->setAutoDefault(false);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  outer->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });

  memo1->setPlainText(EditorText(text.empty() ? InitialCheckTemplate() : text));
  // The baseline is read back through EditedText(), not taken from the argument, so line ends
  // normalised on loading do not count as an edit.
  ShownText = EditedText();
}

// The reverse of EditorText: each LF becomes CR LF, and the final break removed on loading is put
// back. Lines A and B give "A CR LF B CR LF"; an empty editor gives a single CR LF, not an empty
// string.
std::string TDocCnfForm::EditedText() const {
  std::string out = S(memo1->toPlainText());
  std::string crlf;
  for (char c : out) {
    if (c == '\n') crlf += "\r\n";
    else crlf += c;
  }
  return crlf + "\r\n";
}

void TDocCnfForm::InsertTag(const std::string& tag) {
  // Inserting at the caret replaces a selection if there is one. The focus then returns to the
  // editor so that typing can go on after the tag.
  memo1->textCursor().insertText(Q(tag));
  memo1->setFocus();
}

void TDocCnfForm::ToggleBold() {
  // A cursor at the line's start; the editor's own caret moves with the text.
  QTextCursor line(memo1->textCursor().block());
  // One "@" is added or removed per click, so a line starting with "@@" still counts as bold after
  // the first click.
  if (line.block().text().startsWith('@')) line.deleteChar();
  else line.insertText("@");
  memo1->setFocus();
}

// Only the editor's Escape is caught. Returning true keeps it from the dialog, which would
// otherwise close and lose the edits. Once the focus has moved to btnCancel, a second Escape is no
// longer filtered and closes the window in the usual way.
bool TDocCnfForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memo1 && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    if (EditedText() == ShownText) reject();
    else btnCancel->setFocus();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TDocCnfForm::showEvent(QShowEvent* event) {
  // The baseline is taken again on showing, so text put into memo1 between construction and
  // display counts as unchanged.
  ShownText = EditedText();
  QDialog::showEvent(event);
}

// text is both input and output, and it stays untouched unless the window is accepted.
bool EditDocTemplate(std::int32_t vidOpl, std::string& text) {
  TDocCnfForm form(vidOpl, text);
  if (form.exec() != QDialog::Accepted) return false;
  text = form.EditedText();
  return true;
}

}  // namespace koru
