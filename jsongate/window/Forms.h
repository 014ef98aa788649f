// The windows of the JSON service's configuration face (Qt Widgets): the
// service configuration base window and the configuration window, the API
// users list and user dialog, the field-profile editor with its name dialog,
// the dependency window and a text window for service console output. The
// decisions they take live in ConfigLogic; only the window library and its
// tests include this header.
#pragma once

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Common/qt/QtText.h"
#include "jsongate/window/ConfigLogic.h"
#include "jsongate/window/ConfigWindow.h"

namespace koru {

// Shows a box (or asks the hook); true for Yes / OK.
bool ShowBox(QWidget* parent, TBoxKind kind, const std::string& caption, const std::string& text);
// The check images of the lists: 1 ticked ("SEL"), 0 empty ("NOTSEL").
QPixmap CheckImage(bool ticked);

// A text window for console output (service status, journal, log file).
class TTextWindow : public QDialog {
 public:
  TTextWindow(QWidget* parent, const QString& caption, const QString& text);
};

class TServiceConfigBaseForm : public QDialog {
 public:
  explicit TServiceConfigBaseForm(QWidget* parent = nullptr);
  ~TServiceConfigBaseForm() override;

  virtual bool StartServiceDenied(std::string& msg, bool& isError);
  virtual std::string GetSettingsText() = 0;
  virtual void EnableServiceControls(bool enable);
  virtual void SaveSettings() = 0;
  virtual void DoServiceAfterInstall() {}
  virtual void DoServiceAfterUninstall() {}
  // The port the window shows as the one to open in the firewall.
  virtual int FirewallPort() const { return 0; }

  void UpdateServiceStatus(int state);
  bool SettingsChanged() { return GetSettingsText() != SettingsSnapshot; }
  void TimerTick();
  void Raise();

  void InstallClick();
  void UninstallClick();
  void RunClick();
  void StopClick();
  void ShowDependencies();

  QLabel *ServiceNameTitleLabel, *ServiceNameLabel, *ServiceDisplayNameTitleLabel, *ServiceDisplayNameLabel;
  QToolButton* ServiceInfoButton;
  QLabel *ServiceStatusTitleLabel, *ServiceStatusLabel;
  QPushButton *InstallServiceButton, *UninstallServiceButton, *RunServiceButton, *StopServiceButton;
  QCheckBox* ServiceAutoRunCheckBox;
  QToolButton *ServicesButton, *EventsButton, *LogButton;
  QLabel* FirewallLabel;
  QPushButton *OkButton, *CancelButton;
  QTimer* ServiceStatusTimer;
  QWidget* SettingsArea;  // the descendant's controls
  bool ControlsEnabled = true;
  bool ClosingWithOk = false;
  std::string SettingsSnapshot;
  std::string PlacementKey = "VELK MOVRA/BaseService";

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  bool CloseQuery();
  void SavePlacement();
  void RestorePlacement();

 private:
  bool autoRunAttached_ = true;
  bool pendingRemoval_ = false;
};

class TConfigForm : public TServiceConfigBaseForm {
 public:
  // Reads the settings file; raises EConfigError when it cannot be used.
  explicit TConfigForm(const std::string& setFile, QWidget* parent = nullptr);
  ~TConfigForm() override;

  bool StartServiceDenied(std::string& msg, bool& isError) override;
  std::string GetSettingsText() override;
  void SaveSettings() override;
  int FirewallPort() const override { return ServerPortEdit->value(); }

  TConfigValues Values() const;
  void OkClick();
  void UsersClick();
  void ProfilesClick();
  void CertFileClick();
  void CancelClick();

  QSpinBox* ServerPortEdit;
  QCheckBox* ServerSSLCheckBox;
  QLineEdit* CertFileEdit;
  QPushButton* CertFileButton;
  QSpinBox* MaxRecordsEdit;
  QComboBox* ModeComboBox;
  QCheckBox* DetailLogCheckBox;
  QComboBox* JsonEscapeComboBox;
  QPushButton *UsersButton, *ProfilesButton;

  std::string SetFile;
  TUsers Users;
  std::string ProfilesText;
  std::string CertificatSavePath;
};

class TUsersModel : public QAbstractTableModel {
 public:
  explicit TUsersModel(TUsers& users) : users_(users) {}
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(users_.Count()); }
  int columnCount(const QModelIndex& = {}) const override { return 3; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TUsers& users_;
};

class TUserForm : public QDialog {
 public:
  TUserForm(QWidget* parent, const QString& caption, TUsers& users, bool isEdit,
            const std::vector<std::string>& profileNames);
  void done(int r) override;
  QCheckBox* EnabledCheckBox;
  QLineEdit *LoginEdit, *PasswordEdit;
  QComboBox* ProfileComboBox;
  QPushButton *OkButton, *CancelButton;
  TUsers& Users;
  bool IsEdit;
  std::string OldLogin;

 protected:
  void showEvent(QShowEvent* e) override;
};

class TUsersForm : public QDialog {
 public:
  TUsersForm(QWidget* parent, const std::string& profilesText, const std::string& usersJson);
  ~TUsersForm() override;
  std::string GetUsersJson() const { return Users.SaveToJson(); }

  // Fills a user dialog for adding (row -1) or changing row Row; Setup runs
  // before it is shown (tests type into it there).
  std::function<void(TUserForm&)> DialogHook;
  void AddClick();
  void EditClick();
  void DeleteClick();
  int SelectedRow() const;

  QPushButton *AddUserButton, *EditUserButton, *DeleteUserButton;
  QTreeView* UsersListView;
  QPushButton *OkButton, *CancelButton;
  TUsers Users;
  std::vector<std::string> ProfileNames;
  std::string InitialJson;

 protected:
  void done(int r) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void UpdateButtons();
  bool RunUserDialog(TUserForm& f);
  std::unique_ptr<TUsersModel> model_;
};

class TFieldsModel : public QAbstractTableModel {
 public:
  TFieldsModel(TFieldsEditor& editor, int groupIndex) : editor_(editor), GroupIndex(groupIndex) {}
  int rowCount(const QModelIndex& = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 4; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void Refresh() {
    beginResetModel();
    endResetModel();
  }
  const TProfileField* Field(int row) const;

 private:
  TFieldsEditor& editor_;

 public:
  int GroupIndex;
};

class TUFieldsForm;

class TFieldsGrid : public QTableView {
 public:
  TFieldsGrid(TUFieldsForm& form, int groupIndex);
  TFieldsModel* Model() { return model_.get(); }
  int GroupIndex;
  // The context menu's actions for a row (-1: not on a data row).
  void MenuAction(int action, int row);  // 0 select all, 1 clear all, 2 select group, 3 clear group

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  TUFieldsForm& form_;
  std::unique_ptr<TFieldsModel> model_;
};

class TUFieldsForm : public QDialog {
 public:
  TUFieldsForm(QWidget* parent, const std::string& structureText, const std::string& storedText,
               const std::string& profilesInUse);
  ~TUFieldsForm() override;

  // The text of a name dialog (tests set it in place of typing): when set,
  // it is called with the dialog and returns the answer.
  std::function<bool(std::string& value)> InputHook;
  void AddClick();
  void EditClick();
  void DeleteClick();
  void SelectionChanged();
  void RefreshGrids();
  TFieldsGrid* Grid(int i) { return grids_.at(i); }
  int Selected() const { return ProfilesComboBox->currentIndex(); }

  QLabel* ProfileTitleLabel;
  QComboBox* ProfilesComboBox;
  QPushButton *AddProfileButton, *EditProfileButton, *DeleteProfileButton;
  QTabWidget* PageControl;
  QLabel* ProfileCountLabel;
  QPushButton *OkButton, *CancelButton;
  TFieldsEditor Editor;
  std::string ResultText;

 protected:
  void done(int r) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool AskName(const QString& caption, const QString& prompt, bool excludeCurrent, std::string& value);
  void FillCombo();
  std::vector<TFieldsGrid*> grids_;
  bool loading_ = true;
};

// The one-line name dialog of the profile editor.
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
  std::string initial_;
  bool excludeCurrent_;
  TValidator validator_;
};

bool ShowInputDialog(QWidget* parent, const QString& caption, const QString& prompt, bool excludeCurrent,
                     const TInputForm::TValidator& validator, std::string& value);

// Shows the editor modally; on OK ResultText gets the new stored text.
int EditFieldProfiles(QWidget* owner, const std::string& structureText, const std::string& storedText,
                      std::string& resultText, const std::string& profilesInUse);

// The dependency window of the service.
class TDependensesForm : public QDialog {
 public:
  explicit TDependensesForm(QWidget* parent);
  QTreeView* Tree;
};

}  // namespace koru
