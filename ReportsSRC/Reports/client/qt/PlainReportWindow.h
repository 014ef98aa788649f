// The client's report window until the full viewer lands: the text form in a
// fixed-pitch read-only editor and, when the report has one, the HTML form in
// a plain HTML view (no scripts, no outside loads), as two tabs.
#pragma once

#include <QDialog>
#include <string>

class QTabWidget;

namespace koru {

class TPlainReportWindow : public QDialog {
 public:
  TPlainReportWindow(const std::string& text, const std::string& html, const std::string& caption,
                     QWidget* parent = nullptr);
  QTabWidget* Tabs() const { return tabs_; }

 private:
  QTabWidget* tabs_;
};

// TShowReportProc over TPlainReportWindow (GUI thread).
void ShowPlainReportWindow(const std::string& text, const std::string& html, const std::string& caption);

}  // namespace koru
