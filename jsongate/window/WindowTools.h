// What the configuration windows share: their message boxes (with a hook
// that answers them in tests), the check images of their lists, and the
// user's settings file that keeps their placement and control values.
#pragma once

#include <QPixmap>
#include <QSettings>
#include <QWidget>

#include <memory>
#include <string>

#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Common/qt/WindowPlacement.h"
#include "jsongate/window/ConfigWindow.h"

namespace koru {

// Shows a box (or asks the hook); true for Yes / OK.
bool ShowBox(QWidget* parent, TBoxKind kind, const std::string& caption, const std::string& text);
// The check images of the lists: 1 ticked ("SEL"), 0 empty ("NOTSEL").
QPixmap CheckImage(bool ticked);

// The user's settings of an application's windows (column widths, the
// chosen profile).
std::unique_ptr<QSettings> WindowSettings(const std::string& app);
// A window's placement in the user's settings of the application.
TWindowPlacement UserPlacement(const std::string& app, const char* section);

}  // namespace koru
