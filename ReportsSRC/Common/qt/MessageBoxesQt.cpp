// Message boxes as Qt dialogs, carried to the GUI thread when asked elsewhere.
#include "ReportsSRC/Common/qt/MessageBoxesQt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include "ReportsSRC/Common/qt/QtText.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

const char* const kResult = "koruModalResult";

// The box: an OK button (btnOK) and a Cancel button (btnCancel), either of
// them hidden by the button set; Esc presses Cancel when it is shown and OK
// otherwise, F4 presses a shown OK, and closing the window answers Cancel.
class TMessageBoxDialog final : public QMessageBox {
 public:
  TMessageBoxDialog(QWidget* parent, std::int32_t iconFlags, std::int32_t buttons) : QMessageBox(parent) {
    setTextFormat(Qt::PlainText);  // the text comes from data: never markup
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    switch (iconFlags) {
      case MB_ICONERROR: {
        setIcon(QMessageBox::Critical);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, QColor(255, 0, 0));
        p.setColor(QPalette::Text, QColor(255, 0, 0));
        setPalette(p);
        break;
      }
      case MB_ICONQUESTION: setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: setIcon(QMessageBox::Information); break;
      default: setIcon(QMessageBox::NoIcon); break;
    }
    const bool yesNo = buttons == MB_YESNO;
    const std::string okText = yesNo ? "Да"_utf8 : buttons == MB_RETRYCANCEL ? "Повторить"_utf8 : "OK";
    ok_ = addButton(QString::fromStdString(okText), yesNo ? QMessageBox::YesRole : QMessageBox::AcceptRole);
    ok_->setObjectName("btnOK");
    ok_->setProperty(kResult, yesNo ? IDYES : IDOK);
    cancel_ = addButton(QString::fromStdString(yesNo ? "Нет"_utf8 : "Отмена"_utf8),
                        yesNo ? QMessageBox::NoRole : QMessageBox::RejectRole);
    cancel_->setObjectName("btnCancel");
    cancel_->setProperty(kResult, yesNo ? IDNO : IDCANCEL);
    okShown_ = buttons == MB_OK || buttons == MB_OKCANCEL || yesNo || buttons == MB_RETRYCANCEL;
    cancelShown_ = buttons == MB_OKCANCEL || yesNo || buttons == MB_RETRYCANCEL;
    setDefaultButton(okShown_ ? ok_ : nullptr);
    setEscapeButton(cancelShown_ ? cancel_ : ok_);
    ok_->setVisible(okShown_);
    cancel_->setVisible(cancelShown_);
  }

  std::int32_t Result() const {
    QAbstractButton* b = clickedButton();
    return b && b->property(kResult).isValid() ? b->property(kResult).toInt() : IDCANCEL;
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->modifiers() == Qt::NoModifier && e->key() == Qt::Key_Escape) {
      (cancelShown_ ? cancel_ : ok_)->click();  // a hidden OK still answers
      return;
    }
    if (e->modifiers() == Qt::NoModifier && e->key() == Qt::Key_F4) {
      if (okShown_ && ok_->isEnabled()) ok_->click();
      return;
    }
    QMessageBox::keyPressEvent(e);
  }

  void closeEvent(QCloseEvent* e) override {
    // QMessageBox would press the escape button, or refuse to close when it
    // has none shown; the window's own close rejects with no button pressed,
    // which answers Cancel.
    QDialog::closeEvent(e);
  }

 private:
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool okShown_ = false, cancelShown_ = false;
};

}  // namespace

std::int32_t ShowQtMessageBox(const std::string& text, const std::string& caption, std::int32_t iconFlags,
                              std::int32_t buttons) {
  // Parented to the active window so that the box stays above it.
  return ShowQtMessageBox(QApplication::activeWindow(), text, caption, iconFlags, buttons);
}

std::int32_t ShowQtMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                              std::int32_t iconFlags, std::int32_t buttons) {
  QPointer<TMessageBoxDialog> box = new TMessageBoxDialog(parent, iconFlags, buttons);
  box->setWindowTitle(Q(caption));
  box->setText(Q(text));
  box->exec();
  if (!box) return IDCANCEL;  // its parent window went away meanwhile
  const std::int32_t result = box->Result();
  delete box.data();
  return result;
}

std::int32_t TQtMessageBoxSink::Show(const std::string& text, const std::string& caption, std::int32_t iconFlags,
                                     std::int32_t buttons) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QCoreApplication::closingDown()) return SafeDefaultResult(buttons);
  if (QThread::currentThread() == app->thread()) return ShowQtMessageBox(text, caption, iconFlags, buttons);
  // A call dropped unrun (the application went away) leaves the safe answer.
  std::int32_t result = SafeDefaultResult(buttons);
  QMetaObject::invokeMethod(
      app, [&] { result = ShowQtMessageBox(text, caption, iconFlags, buttons); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace koru
