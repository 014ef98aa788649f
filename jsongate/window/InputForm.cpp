// The one-line name dialog of the profile editor.
#include "jsongate/window/InputForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "jsongate/window/WindowTools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

// Builds a fixed-width dialog with a prompt, an edit line and two buttons. Both buttons end in
// done(), which lets the validator veto an accepted close. ShowInputDialog runs the dialog modally
// and hands back the trimmed text.
TInputForm::TInputForm(QWidget* parent, const QString& caption, const QString& prompt, const std::string& value,
                       bool excludeCurrent, TValidator validator)
    : QDialog(parent), initial_(value), excludeCurrent_(excludeCurrent), validator_(std::move(validator)) {
  setWindowTitle(caption);
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
  int w = QFontMetrics(f).horizontalAdvance('w');
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(w, w, w, w);
  l->setSpacing(w / 5);
  PromptLabel = new QLabel(prompt, this);
  Edit = new QLineEdit(Q(value), this);
  l->addWidget(PromptLabel);
  l->addWidget(Edit);
  auto* h = new QHBoxLayout;
  h->addStretch();
  OkButton = new QPushButton("Ok", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  for (auto* b : {OkButton, CancelButton}) {
    b->setFixedWidth(2 * QFontMetrics(f).horizontalAdvance(b->text()) + 10);
    h->addWidget(b);
  }
  OkButton->setDefault(true);
  l->addSpacing(w / 2);
  l->addLayout(h);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // The wider of two sizes wins: with w = 8 and a 320-pixel prompt, 38 * 8 = 304 loses to 320 + 16
  // = 336.
  setFixedWidth(std::max(38 * w, PromptLabel->sizeHint().width() + 2 * w));
}

std::string TInputForm::Value() const { return Trim(S(Edit->text())); }

// Returning without QDialog::done() keeps the dialog open, so the user can correct the text. A
// rejected close skips the validator.
void TInputForm::done(int r) {
  if (r == QDialog::Accepted && validator_) {
    std::string msg;
    // A refusal with an empty msg shows no box and only returns the focus to the edit line.
    if (!validator_(S(Edit->text()), msg, excludeCurrent_ ? initial_ : std::string())) {
      if (!msg.empty()) ShowBox(this, TBoxKind::Error, S(windowTitle()), msg);
      Edit->setFocus();
      return;
    }
  }
  QDialog::done(r);
}

// value is both the starting text and the result; on cancel it keeps what the caller passed.
bool ShowInputDialog(QWidget* parent, const QString& caption, const QString& prompt, bool excludeCurrent,
                     const TInputForm::TValidator& validator, std::string& value) {
  TInputForm f(parent, caption, prompt, value, excludeCurrent, validator);
  if (f.exec() != QDialog::Accepted) return false;
  value = f.Value();
  return true;
}

}  // namespace koru
