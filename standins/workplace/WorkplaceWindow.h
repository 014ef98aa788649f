// The workplace stand-in window: a main window with the host's menus that
// loads the report client and the report generator, answers host values from
// the host-values settings file, registers the office pool profile, and lets
// the report client build its menus into the menu bar. This is how the report
// side is seen without the real workplace program.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "ReportsSRC/Reports/client/MenuTree.h"

class QPlainTextEdit;

namespace koru {

class THostStandIn;
class TReportGenerator;
class TReportLibrary;

// Loads Qt's own Russian translations (qtbase_ru from Qt's translations
// folder) into the application, so that the standard dialogs (files, fonts,
// colours, printing) speak the system's language; false when they are not
// installed (the dialogs stay in English).
bool InstallQtTranslations();

class TWorkplaceWindow : public QMainWindow {
 public:
  // Reads the host values (native path), loads both libraries and builds
  // the menus; raises when a library or the file cannot be loaded.
  explicit TWorkplaceWindow(const std::string& hostValuesFile);
  ~TWorkplaceWindow() override;
  const TMenuNode& MenuTree() const { return menu_; }
  // Writes a PNG of the window with the journals menu opened beside it.
  bool SaveScreenshot(const std::string& pngFile);
  // The menu item "Настройка/Справочник контрагентов".
  void OpenCounterparties();

 private:
  void Note(const std::string& cp1251Line);
  std::unique_ptr<THostStandIn> host_;
  std::unique_ptr<TReportGenerator> generator_;
  std::unique_ptr<TReportLibrary> desk_;
  TMenuNode menu_;
  QPlainTextEdit* journal_ = nullptr;
};

}  // namespace koru
