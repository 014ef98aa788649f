// Shared pieces of the dialogs' offscreen tests: the one QApplication, small
// client datasets built row by row, a way to act on a modal window once it
// shows, and the PNG of a window under the build tree's screenshots folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "ReportsSRC/Reports/client/qt/QtTestApp.h"
#include "platform/db/ClientDataSet.h"
#include "support/TestEnv.h"

namespace koru::test {

inline std::unique_ptr<TClientDataSet> Rows(const std::vector<TFieldDef>& defs,
                                            const std::vector<std::vector<TDbValue>>& rows) {
  auto ds = std::make_unique<TClientDataSet>();
  ds->FieldDefs = defs;
  ds->CreateDataSet();
  for (const auto& row : rows) {
    ds->Append();
    for (std::size_t i = 0; i < row.size(); ++i) ds->Fields(static_cast<int>(i)).SetValue(row[i]);
    ds->Post();
  }
  ds->First();
  return ds;
}

// Shift log rows: number, opening, closing.
inline std::unique_ptr<TClientDataSet> ShiftLog(const std::vector<std::tuple<int, double, double>>& shifts) {
  std::vector<std::vector<TDbValue>> rows;
  for (const auto& [n, b, e] : shifts) rows.push_back({TDbValue(n), TDbValue::DateTime(b), TDbValue::DateTime(e)});
  return Rows({{"SmNum", TFieldType::ftInteger}, {"BegTime", TFieldType::ftDateTime}, {"EndTime", TFieldType::ftDateTime}},
              rows);
}

// Runs act on the first visible modal window whose object name is given,
// once the event loop shows it.
inline void WhenShown(const char* objectName, std::function<void(QWidget&)> act) {
  auto* timer = new QTimer();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, objectName, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->objectName() == objectName) {
        timer->stop();
        timer->deleteLater();
        act(*w);
        return;
      }
    }
  });
  timer->start();
}

// Writes the window's PNG and checks that it has a size.
inline void Screenshot(QWidget& w, const std::string& name) {
  const std::string dir = BinaryDir() + "/screenshots";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/" + name + ".png";
  // Written under a name of this process and then moved into place: runs of
  // the same program side by side (the clock check's moments) each read back
  // their own picture.
  const std::string own = file + "." + std::to_string(::getpid()) + ".tmp";
  w.show();
  QApplication::processEvents();
  ASSERT_TRUE(w.grab().toImage().save(QString::fromStdString(own), "PNG"));
  const QImage back(QString::fromStdString(own));
  EXPECT_GT(back.width(), 100) << name;
  EXPECT_GT(back.height(), 50) << name;
  std::error_code ec;
  std::filesystem::rename(own, file, ec);
  EXPECT_FALSE(ec) << file << ": " << ec.message();
}

}  // namespace koru::test
