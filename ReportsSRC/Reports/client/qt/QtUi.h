// Puts the client's Qt faces in place when the host runs a Qt GUI: the wait
// window of the report thread and the message boxes as dialogs. Without a
// QApplication nothing changes (plain wait, boxes to the log).
#pragma once

namespace koru {
void InstallQtUi();
void RemoveQtUi();
}  // namespace koru
