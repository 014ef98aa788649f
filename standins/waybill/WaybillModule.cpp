// The waybill module of the stand-in stations. The report menu loads it from
// the install root and calls its four entry points: CreateLibrary and
// InitReportMenuTTN in the office workplace (the host's value getter, then
// the four values the host gave the menu), ShowTTNList and
// ShowProductionForm. Each window is modal and closed before its entry
// returns. The station's (or, in the office, the office's) database is
// borrowed from the utility library's pool under the profile the report
// client registered.
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdint>
#include <string>
#include <vector>

#include "Library/HostCallbacks.h"
#include "Library/ibxBasekit.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

TGetValueProc g_getValue = nullptr;  // given by CreateLibrary (office workplace)

bool OfficeWorkplace() {
  if (!g_getValue) return false;
  Variant v;
  g_getValue(v, HostValue::WorkMode, 0);
  return !VarIsClear(v) && v.AsInteger() == 3;
}

struct TColumn {
  const char* Field;
  std::string Caption;
};

// The rows of a statement on the pooled database, as texts.
std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::vector<TColumn>& columns) {
  if (!BasekitUtils) IbxBasekitUnitInit();
  TIBDatabase* db = BasekitUtils->Pool->GetConnectionByProfile(OfficeWorkplace() ? "OfficeDB" : "GSMDBProfile",
                                                               nullptr, 0, 2, 3);
  struct TReturn {
    TIBDatabase* db;
    ~TReturn() { BasekitUtils->Pool->ReturnConnection(db); }
  } back{db};
  TIBDataSet q;
  q.SetDatabase(db);
  q.SetTransaction(db->DefaultTransaction());
  q.SetSQL(sql);
  q.Open();
  std::vector<std::vector<std::string>> rows;
  for (; !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (const TColumn& c : columns) {
      TField& f = q.FieldByName(c.Field);
      row.push_back(f.IsNull() ? std::string() : f.AsString());
    }
    rows.push_back(std::move(row));
  }
  q.Close();
  return rows;
}

void ShowList(const char* name, const std::string& title, const std::vector<TColumn>& columns,
              const std::vector<std::vector<std::string>>& rows, const std::string& emptyText) {
  QDialog dialog;
  dialog.setObjectName(name);
  dialog.setWindowTitle(Q(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* grid = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(columns.size()), &dialog);
  grid->setObjectName("Grid");
  QStringList heads;
  for (const TColumn& c : columns) heads << Q(c.Caption);
  grid->setHorizontalHeaderLabels(heads);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < columns.size(); ++c)
      grid->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(Q(rows[r][c])));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->resizeColumnsToContents();
  grid->horizontalHeader()->setStretchLastSection(true);
  if (rows.empty()) layout->addWidget(new QLabel(Q(emptyText), &dialog));
  layout->addWidget(grid);
  auto* close = new QPushButton(Q("Закрыть"_cp), &dialog);
  close->setObjectName("CloseBtn");
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
  layout->addWidget(close);
  dialog.resize(760, 420);
  dialog.exec();
}

const std::vector<TColumn>& WaybillColumns() {
  static const std::vector<TColumn> c = {{"TTN_ID", "№"_cp},          {"TTNSER", "Серия"_cp},
                                         {"TTNNUMBER", "Номер"_cp},  {"TTNDATE", "Дата"_cp},
                                         {"DRIVERFIO", "Водитель"_cp}, {"CARNUM", "Автомобиль"_cp},
                                         {"ALLSUMMANUM", "Сумма"_cp}};
  return c;
}

}  // namespace
}  // namespace koru

using namespace koru;

extern "C" {

__attribute__((visibility("default"))) void CreateLibrary(TGetValueProc getValue, std::intptr_t, std::intptr_t) {
  g_getValue = getValue;
}

// The module adds no menu items of its own.
__attribute__((visibility("default"))) void InitReportMenuTTN(void*, void*, void*, void*) {}

__attribute__((visibility("default"))) void ShowTTNList(const std::string&) {
  const auto rows = Rows(
      "SELECT TTN_ID, TTNSER, TTNNUMBER, TTNDATE, DRIVERFIO, CARNUM, ALLSUMMANUM FROM TTN "
      "WHERE COALESCE(ISDELETE, 0) = 0 ORDER BY TTNDATE DESC, TTN_ID DESC",
      WaybillColumns());
  ShowList("TTNListForm", "Товарно-транспортные накладные"_cp, WaybillColumns(), rows, "Накладных нет"_cp);
}

// The station's production runs, newest first: each one's fuel taken into
// production (its requirement note) and product put back (its transfer
// note), in litres.
__attribute__((visibility("default"))) void ShowProductionForm() {
  const std::vector<TColumn> columns = {{"PRODUCTION_ID", "Накладная"_cp},
                                               {"BEGTIME", "Дата"_cp},
                                               {"TAKEN", "Передано в производство, л"_cp},
                                               {"MADE", "Выпущено продукции, л"_cp}};
  // The office keeps no production runs of its stations.
  const auto rows = OfficeWorkplace() ? std::vector<std::vector<std::string>>() : Rows(
      "SELECT pp.PRODUCTION_ID, MIN(p.BEGTIME) AS BEGTIME, SUM(IIF(pp.STAGE = 2, 0, p.FACT1)) AS TAKEN,"
      " SUM(IIF(pp.STAGE = 2, p.FACT1, 0)) AS MADE FROM PRODUCTIONPRX pp JOIN PRX p ON p.OPNUM = pp.OPNUM"
      " GROUP BY pp.PRODUCTION_ID ORDER BY 2 DESC, 1 DESC",
      columns);
  ShowList("ProductionForm", "Накладные производства топлива"_cp, columns, rows,
           "Накладных производства топлива нет"_cp);
}

}  // extern "C"
