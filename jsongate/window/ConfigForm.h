// The JSON service's configuration window: HTTP server, record limit, mode,
// logging and escaping settings, and the users and field-profile windows.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <string>

#include "jsongate/Users.h"
#include "jsongate/window/ConfigLogic.h"
#include "jsongate/window/ServiceConfigBaseForm.h"

namespace koru {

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

}  // namespace koru
