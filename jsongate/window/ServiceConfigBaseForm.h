// The service configuration base window: the service's name and state, the
// install, remove, start and stop buttons, the automatic start switch, the
// system windows (services, journal, program log) and OK/Cancel around the
// settings area its heir fills.
#pragma once

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

#include <string>

namespace koru {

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

}  // namespace koru
