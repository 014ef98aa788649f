// The wait window of the report thread.
#include "ReportsSRC/Reports/client/qt/WaitForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/FormPlacement.h"
#include "platform/rtl/Cp1251.h"
#include "ReportsSRC/Common/MessageBoxes.h"

namespace koru {

// Keeps the user waiting in a modal dialog while a report job works on, with the GUI's event loop
// still running. Wait builds the form, starts the job and enters exec; the job's completion
// callback queues Finish, which sets finished_ and ends that loop. Until finished_ is set,
// closeEvent and reject turn down each attempt to close. StopClick only raises the job's cancel
// flag, so after a cancel the window stays up until the job reports its end.
TWaitForm::TWaitForm(TReportJob& job, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), job_(job) {
  setWindowTitle(Q("Выполняется длительная операция"_cp));
  KeepTitleWhole(*this);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* label1 = new QLabel(Q("Выполняется длительная операция"_cp), this);
  QFont bold = label1->font();
  bold.setBold(true);
  label1->setFont(bold);
  auto* label2 = new QLabel(Q("Производится подготовка отчета"_cp), this);
  auto* label3 = new QLabel(Q("Ждите..."_cp), this);
  label3->setFont(bold);
  label3->setStyleSheet("color: blue");
  auto* timeRow = new QHBoxLayout;
  auto* label4 = new QLabel(Q("Прошло времени:"_cp), this);
  lbTime_ = new QLabel("00:00", this);
  lbTime_->setObjectName("lbTime");
  timeRow->addWidget(label4);
  timeRow->addWidget(lbTime_);
  timeRow->addStretch();
  btnStop_ = new QPushButton(Q("Отмена"_cp), this);
  btnStop_->setObjectName("btnStop");
  // With no cancel flag StopClick would have nothing to set, so the button is hidden.
  btnStop_->setVisible(job.CancelFlag() != nullptr);
  layout->addWidget(label1);
  layout->addWidget(label2);
  layout->addWidget(label3);
  layout->addLayout(timeRow);
  layout->addWidget(btnStop_);
  connect(btnStop_, &QPushButton::clicked, this, [this] { StopClick(); });
  timer_ = new QTimer(this);
  timer_->setInterval(200);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  // Started here too, so that a Tick before the first show reads a valid clock.
  started_.start();
}

void TWaitForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only the first show restarts the clock; a later show event must not set the count back to
  // zero.
  if (!shown_) {
    started_.restart();
    shown_ = true;
    timer_->start();
  }
}

void TWaitForm::Tick() { lbTime_->setText(QString::fromStdString(FormatElapsed(started_.elapsed()))); }

void TWaitForm::closeEvent(QCloseEvent* e) {
  if (finished_)
    QDialog::closeEvent(e);
  else
    e->ignore();
}

// Escape reaches a dialog through reject without a close event, so closeEvent alone would not hold
// it.
void TWaitForm::reject() {
  if (finished_) QDialog::reject();
}

void TWaitForm::Finish() {
  // Set before accept, since the guards and Wait's closing loop read it.
  finished_ = true;
  timer_->stop();
  accept();
}

void TWaitForm::StopClick() {
  std::atomic<bool>* flag = job_.CancelFlag();
  if (!flag) return;
  // The job goes on while the question is open.
  if (ShowMessageBox("Вы действительно хотите отменить выполняемую операцию?"_cp, "ВЫПОЛНЯЕТСЯ ДЛИТЕЛЬНАЯ ОПЕРАЦИЯ"_cp,
                     MB_ICONQUESTION, MB_OKCANCEL) == IDOK)
    flag->store(true);
}

void TQtWaitPresenter::Wait(TReportJob& job) {
  TWaitForm form(job, QApplication::activeWindow());
  TWaitForm* target = &form;
  // The queued call reaches the form inside its modal loop, after it is
  // shown; the form is the call's context, so a call still queued when the
  // form is gone is dropped.
  job.Start([target] { QMetaObject::invokeMethod(target, [target] { target->Finish(); }, Qt::QueuedConnection); });
  form.exec();
  // exec can end only through Finish; should it end otherwise, wait here.
  while (!form.Finished() && !job.IsFinished()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace koru
