// What the movement reports share: read-only datasets, the template file
// names, HTML escaping and the temporary report file.
#include <cstdio>

#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru::movement {

std::unique_ptr<TIBDataSet> ReadQuery(TIBDatabase& db, const std::string& sql) {
  auto q = std::make_unique<TIBDataSet>();
  q->SetDatabase(&db);
  q->SetTransaction(db.DefaultTransaction());
  q->SetSQL(sql);
  return q;
}

TIBDatabase& StationDb(TReportCreator& creator) {
  if (!creator.DB) throw EReportFrameError("нет базы данных станции"_cp);
  return *creator.DB;
}

std::string TemplateFile(const std::string& name) {
  std::string file;
  GetWebRepFileName(name, file);
  return file;
}

TRepTempFile::TRepTempFile() { GetRepTempFileName(Name); }

TRepTempFile::~TRepTempFile() {
  if (!Name.empty()) std::remove(MapPath(Name).c_str());
}

}  // namespace koru::movement
