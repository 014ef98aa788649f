// The base of the report libraries' modal dialogs: a bottom bar with OK
// (default button, result 1) and Cancel (Esc, result 2), F4 as a second OK
// key, a panel for the heir's own controls, an optional window placement
// store, and a window that stays above the window that was active when the
// dialog was made. Closing the window by its title bar answers Cancel.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QAction;
class QFrame;
class QPushButton;
class QWidget;

namespace koru {

class TBaseDialogForm : public QDialog {
 public:
  // The owner is the window active at this moment (none when none is).
  TBaseDialogForm();
  ~TBaseDialogForm() override;

  QFrame* BottomPanel = nullptr;
  QWidget* panModalButtons = nullptr;
  QPushButton* btnOK = nullptr;
  QWidget* panButtonsSeparator = nullptr;
  QPushButton* btnCancel = nullptr;
  QWidget* panBasePanel = nullptr;  // the heir's controls go here
  QAction* acOK = nullptr;

  // The placement store's settings file (a native path of an ini file); an
  // heir sets it before FormCreate. Empty: nothing is stored.
  QString FormStorageFile;
  bool FormStorageActive() const { return storageActive_; }

  // Switches the placement store on when it has a file name; restores the
  // window's position and size from it. An heir calls it where it wants.
  void FormCreate();
  // A click on OK when it is shown and enabled.
  void acOKExecute();
  // Value scaled from 96 pixels per inch to the screen's density, at least minValue.
  static std::int32_t ScaleValue(std::int32_t value, std::int32_t minValue);

  void reject() override;  // Esc and the title bar's close: result 2
  // Ends the dialog with a result, saving the placement when the store is on.
  void done(int result) override;

 private:
  QString StorageKey() const;
  bool storageActive_ = false;
};

}  // namespace koru
