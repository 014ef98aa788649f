// The one small interface through which the report window uses an HTML
// display, so that the light text browser and a full browser engine can
// stand in each other's place. Report pages never run scripts, never load
// anything from outside, and after the first load every navigation is
// cancelled and handed to the navigation handler.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "ReportsSRC/Reports/client/PrintSetup.h"

class QMimeData;
class QPrinter;
class QWidget;

namespace koru {

class IHtmlView {
 public:
  virtual ~IHtmlView() = default;
  virtual QWidget* Widget() = 0;
  // Shows the local file (UTF-8 HTML); done is called once it is shown.
  virtual void LoadFile(const QString& path) = 0;
  // Zoom of the document, 1.0 = 100 %.
  virtual void SetZoom(double factor) = 0;
  // Text size step 0 (smallest) .. 4 (largest), 2 is the document's own.
  virtual void SetTextSizeIndex(int index) = 0;
  // Finds the next occurrence of text; false when there is none.
  virtual bool Find(const QString& text) = 0;
  // Scrolls the document vertically by pixels.
  virtual void ScrollBy(int pixels) = 0;
  // The whole document as clipboard data (HTML and plain text).
  virtual std::unique_ptr<QMimeData> CopyAll() = 0;
  // Prints the document on a ready printer (orientation set per job).
  virtual void Print(QPrinter& printer) = 0;
  // What the last print did to fit the tables to the page.
  virtual TPrintFit LastPrintFit() const { return {}; }
  // Links followed by the user, as text; cancelled whatever the handler does.
  virtual void SetNavigationHandler(std::function<void(const std::string&)> handler) = 0;
  // True for the full browser, false for the light viewer.
  virtual bool IsFullBrowser() const { return false; }
  // Whether printing draws the page backgrounds (the per-user setting).
  virtual void SetPrintBackground(bool) {}
  // Ctrl+F and Ctrl+P inside the display go to the window; Ctrl+O, Ctrl+L,
  // Ctrl+S and Ctrl+N are swallowed. Displays whose keys reach the window
  // anyway ignore this.
  virtual void SetAcceleratorHandlers(std::function<void()> ctrlF, std::function<void()> ctrlP) {
    (void)ctrlF;
    (void)ctrlP;
  }
};

// The light HTML viewer over QTextBrowser.
std::unique_ptr<IHtmlView> MakeTextBrowserView(QWidget* parent);

// True when this build has the browser engine and the display it runs on
// can show it (a real window system; the offscreen and minimal platforms
// have no surface for it).
bool BrowserEngineAvailable();
// The full browser over the browser engine; only when BrowserEngineAvailable().
std::unique_ptr<IHtmlView> MakeWebEngineView(QWidget* parent);
// The web browser display of the report window: the full browser when it is
// available, else the light viewer stands in.
std::unique_ptr<IHtmlView> MakeBrowserView(QWidget* parent);

}  // namespace koru
