// The one-line name dialog of the profile editor.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <functional>
#include <string>

namespace koru {

// Asks for one line of text and stays open until the caller's validator accepts it or the user
// cancels; ShowInputDialog wraps the whole exchange.
class TInputForm : public QDialog {
 public:
  using TValidator = std::function<bool(const std::string& name, std::string& msg, const std::string& excluded)>;
  TInputForm(QWidget* parent, const QString& caption, const QString& prompt, const std::string& value,
             bool excludeCurrent, TValidator validator);
  void done(int r) override;
  std::string Value() const;
  QLabel* PromptLabel;
  QLineEdit* Edit;
  QPushButton *OkButton, *CancelButton;

 private:
  // Reaches the validator as the excluded name when excludeCurrent_ is set; otherwise that
  // argument is empty.
  std::string initial_;
  bool excludeCurrent_;
  TValidator validator_;
};

bool ShowInputDialog(QWidget* parent, const QString& caption, const QString& prompt, bool excludeCurrent,
                     const TInputForm::TValidator& validator, std::string& value);

}  // namespace koru
