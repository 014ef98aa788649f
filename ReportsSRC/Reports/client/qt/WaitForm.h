// The wait window of the report thread: a modal dialog with the elapsed
// time that cannot be closed until the request's worker has finished, and
// an optional stop button that only sets the caller's cancel flag.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include "ReportsSRC/Reports/client/ReportThread.h"

class QLabel;
class QPushButton;
class QTimer;

namespace koru {

class TWaitForm : public QDialog {
 public:
  explicit TWaitForm(TReportJob& job, QWidget* parent = nullptr);
  // Called (queued) on the GUI thread once the worker has finished.
  void Finish();
  bool Finished() const { return finished_; }
  bool WasShown() const { return shown_; }
  QLabel* TimeLabel() const { return lbTime_; }
  QPushButton* StopButton() const { return btnStop_; }
  // Refreshes the elapsed time (the timer calls it every 200 ms).
  void Tick();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;  // Escape

 private:
  void StopClick();
  TReportJob& job_;
  QLabel* lbTime_;
  QPushButton* btnStop_;
  QTimer* timer_;
  QElapsedTimer started_;
  bool shown_ = false, finished_ = false;
};

// Shows TWaitForm modally while the job runs; must be used on the GUI thread.
class TQtWaitPresenter : public TWaitPresenter {
 public:
  void Wait(TReportJob& job) override;
};

}  // namespace koru
