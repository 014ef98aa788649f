// The editor of one receipt template: the text (tags shown blue and bold,
// bold lines bold and larger, the text itself unchanged by the colouring)
// beside the catalogue of tags offered for the pay type being edited; a
// click on a tag puts it at the caret, "    @    " switches the caret line's
// bold mark. Escape closes an unchanged template and otherwise only moves
// the focus to "Отменить". Storing the text is the caller's.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;

namespace koru {

class TDocCnfForm : public QDialog {
 public:
  // text empty: the editor's initial lines.
  TDocCnfForm(std::int32_t vidOpl, const std::string& text);

  QTextEdit* memo1 = nullptr;
  QWidget* panVars = nullptr;
  QLabel* lbBoldLine = nullptr;
  std::vector<QLabel*> TagLabels;  // the panel's tag labels, in catalogue order
  QLabel *Label38 = nullptr, *Label40 = nullptr, *Label9 = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

  std::int32_t VidOpl;
  std::string ShownText;

  // The editor's text as Windows-1251 with CR LF line ends.
  std::string EditedText() const;
  // What a click on a tag label does.
  void InsertTag(const std::string& tag);
  void ToggleBold();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

// Shows the editor modally; on "Применить" text becomes the edited text
// (lines joined by CR LF, with a final CR LF) and the answer is true.
bool EditDocTemplate(std::int32_t vidOpl, std::string& text);

}  // namespace koru
