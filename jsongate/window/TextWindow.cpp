// The text window for console output.
#include "jsongate/window/TextWindow.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "jsongate/window/WindowTools.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

// Builds a dialog around a read-only text pane; the text is given once at construction, and the
// class offers no method to change it afterwards.
TTextWindow::TTextWindow(QWidget* parent, const QString& caption, const QString& text) : QDialog(parent) {
  setWindowTitle(caption);
  auto* l = new QVBoxLayout(this);
  auto* edit = new QPlainTextEdit(text, this);
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono("Monospace");
  // Where no font named Monospace is installed, the hint steers font matching to another
  // typewriter face.
  mono.setStyleHint(QFont::TypeWriter);
  edit->setFont(mono);
  l->addWidget(edit);
  auto* close = new QPushButton(Q("Закрыть"_cp), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* h = new QHBoxLayout;
  h->addStretch();
  h->addWidget(close);
  l->addLayout(h);
  resize(760, 440);
}

}  // namespace koru
