// A read-only query opened on one fixture database: the fetch loops of the
// benchmarks read their rows through it.
#pragma once

#include <string>

#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"

namespace koru::bench {

struct TBenchQuery {
  TIBDatabase db;
  TIBTransaction tr;
  TIBDataSet q;

  TBenchQuery(const std::string& path, const std::string& sql, bool uniDirectional) {
    db.DatabaseName = path;
    db.Params.SetValue("user_name", "SYSDBA");
    db.Params.SetValue("lc_ctype", "WIN1251");
    db.Open();
    tr.SetDefaultDatabase(&db);
    tr.Params = {"read", "read_committed", "rec_version", "nowait"};
    q.SetDatabase(&db);
    q.SetTransaction(&tr);
    q.UniDirectional = uniDirectional;
    q.SetSQL(sql);
    q.Open();
  }
};

}  // namespace koru::bench
