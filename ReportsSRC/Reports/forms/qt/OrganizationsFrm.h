// The counterparty directory window "Контрагенты", the counterparty card
// "Информация о контрагенте" and the one way into them, SelectOrganization.
// The decisions are TOrganizationsLogic's (Organizations.h); these windows
// show its state and run its steps, and show a step's failure in the error
// box with the window left as it was.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReportsSRC/Reports/forms/Organizations.h"
#include "platform/com/Variant.h"

class QAbstractTableModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;

namespace koru {

class TIBDataSet;
class TIBDatabase;
class TServerConnection;
class TOrgTableModel;

class TOrganizationsForm : public QDialog {
 public:
  // server: the station server (null in the dataset mode).
  TOrganizationsForm(IOrgServer* server, std::vector<TPayTypeEntry> payTypes);
  ~TOrganizationsForm() override;

  TOrganizationsLogic& Logic() { return *logic_; }

  QGroupBox *gbSelectOrgType = nullptr, *gbSearch = nullptr;
  QComboBox *cbCTypes = nullptr, *cbFieldName = nullptr;
  QLineEdit* edSearchText = nullptr;
  QRadioButton *rbFilter = nullptr, *rbSearch = nullptr;
  QPushButton* btnDoSearch = nullptr;
  QCheckBox* cbApplyFilterToContracts = nullptr;
  QTableView* DBGrid1 = nullptr;
  QPushButton *btnAdd = nullptr, *btnEdit = nullptr, *btnDelete = nullptr, *btnImport = nullptr, *btnExport = nullptr,
              *btnSelectAll = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  QLabel *labSortHint = nullptr, *labErrorHint = nullptr, *labHintSelectOrg = nullptr;
  QTimer* Timer1 = nullptr;
  // The contracts panel (dataset mode with contracts only).
  QWidget* panContracts = nullptr;
  QTableView* ContractsGrid = nullptr;
  QLineEdit* edContractsFilter = nullptr;
  QPushButton *btnSelectAllContracts = nullptr, *btnCopyFromMainFilter = nullptr;
  QLabel* labContractsFilterText = nullptr;
  QSplitter* SplitterContracts = nullptr;

  // Where the exchange file goes or comes from ('' when cancelled); a file
  // dialog unless a test sets it.
  std::function<std::string(bool save)> AskFileName;
  // The card of the add and edit sequence; ExecuteOrganizationCard unless set.
  TOrganizationsLogic::TCard Card;

  // The selection modes, set before the window shows.
  ISelectOrgSink* SelectSink = nullptr;
  bool ShowContracts = false;
  TIBDatabase* Database = nullptr;
  // Whether the contracts grid had the focus last.
  bool ContractsActive() const { return contractsActive_; }
  TRecordSet& Contracts() { return contracts_; }

  // Handlers (the window's controls call them too).
  void FormShow();
  void cbCTypesSelect();
  void btnDoSearchClick();
  void btnAddClick();
  void btnEditClick();
  void btnDeleteClick();
  void btnExportClick();
  void btnImportClick();
  void btnOKClick();
  void btnSelectAllClick();
  void btnSelectAllContractsClick();
  void ToggleSelection(bool addOnly);
  void DBGrid1DblClick();
  void UpdateCaption();
  // Shows the logic's list again after it changed underneath.
  void Refresh();
  // Puts the grid's cursor on the list's current row, and the list on the grid's.
  void SyncFromList();
  void LoadContracts();
  // A further grid column of a caller's list.
  void AddGridColumn(const std::string& field, const std::string& caption, int width);

 protected:
  void keyPressEvent(class QKeyEvent* e) override;
  bool eventFilter(QObject* o, class QEvent* e) override;
  void showEvent(class QShowEvent* e) override;
  void resizeEvent(class QResizeEvent* e) override;
  void done(int result) override;

 private:
  void Guard(const std::function<void()>& step);
  void ListRowChanged();
  std::unique_ptr<TOrganizationsLogic> logic_;
  std::unique_ptr<TOrgTableModel> model_, contractsModel_;
  TRecordSet contracts_{"Contracts"};
  bool contractsActive_ = false;
  bool shown_ = false;
};

class TAddEditOrganizationForm : public QDialog {
 public:
  TAddEditOrganizationForm();
  QTabWidget* PageControl = nullptr;
  QLineEdit *edShortName = nullptr, *edFullName = nullptr, *edAddress = nullptr, *edPhones = nullptr, *edFax = nullptr,
            *edContactInfo = nullptr, *edCountryCode = nullptr, *edCntID = nullptr, *edINN = nullptr, *edOKPO = nullptr,
            *edKPP = nullptr, *edRSchet = nullptr, *edKSchet = nullptr, *edBankName = nullptr, *edBIK = nullptr,
            *edLicenceNum = nullptr, *edLicenceOrg = nullptr;
  QDateEdit* dtpLicenceDate = nullptr;
  QLabel *labEmptyLicDate = nullptr, *labIsControlledByCommonOrg = nullptr;
  QPlainTextEdit* memOther = nullptr;
  QComboBox* cbAgentAttrib = nullptr;
  QCheckBox *cbGSMSupplier = nullptr, *cbGSMAddressee = nullptr, *cbGSMTransporter = nullptr, *cbGSMPay = nullptr,
            *cbGSMKeeper = nullptr, *cbUsedInORTEN = nullptr, *cbManufacturer = nullptr,
            *cbRegionalManufacturer = nullptr, *cbTovarSupplier = nullptr, *cbTovarBuyer = nullptr;
  QListWidget* clbVOList = nullptr;
  QPushButton *OkBtn = nullptr, *BitBtn2 = nullptr;
  QTimer* tmWarning = nullptr;
  int WarningTag = 0;

  // The boxes in bit order 2..11.
  std::vector<QCheckBox*> Boxes() const;
  double LicDate() const;
  void SetLicDate(double dt);
  void OkBtnClick();
  void tmWarningTimer();

  bool IsEdit = false, IsCommonOrg = false;
  int ContrId = 0;
  const TRecordSet* OrgList = nullptr;
};

// The card: true when closed with OK, the values then written back.
bool ExecuteOrganizationCard(bool isEdit, TOrgValues& values, std::vector<TPayTypeEntry>& payTypeNames,
                             bool isCommonOrg, int contrId, const TRecordSet& orgList);

// The directory as a modal window: the chosen counterparty in res (20
// values, or 4 when the list was empty), true only when chosen with OK, with
// no sink, and the row has a CONTR_ID above 0. dataSet: a caller's list
// (the dataset mode: choose only, contracts from its database).
bool SelectOrganization(TServerConnection* connection, int requiredType, int currentId, Variant& res,
                        TIBDataSet* dataSet = nullptr, TIBDataSet* dataSet2 = nullptr,
                        ISelectOrgSink* selectSink = nullptr, bool showContracts = false);

// The window of SelectOrganization while it is open (tests), else null.
TOrganizationsForm* OpenOrganizationsForm();

}  // namespace koru
