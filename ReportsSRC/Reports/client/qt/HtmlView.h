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
  // Links followed by the user, as text; cancelled whatever the handler does.
  virtual void SetNavigationHandler(std::function<void(const std::string&)> handler) = 0;
};

// The light HTML viewer over QTextBrowser.
std::unique_ptr<IHtmlView> MakeTextBrowserView(QWidget* parent);

}  // namespace koru
