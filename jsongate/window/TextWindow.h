// A text window for console output (service status, journal, log file).
#pragma once

#include <QDialog>
#include <QString>

namespace koru {

class TTextWindow : public QDialog {
 public:
  TTextWindow(QWidget* parent, const QString& caption, const QString& text);
};

}  // namespace koru
