// Trade (shop) department reference requests: the departments (type 5), the
// goods with their extra barcodes (6), the shop pay kinds (7), the suppliers
// (8) and the storehouses (9). Every department keeps its own database; the
// handlers build the SQL once and let the department walk call the readers.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>
#include <memory>

#include "jsongate/Api.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiInternal.h"
#include "jsongate/ApiRequests.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

// A null flag counts as not set.
bool IsOne(TField& f) { return !f.IsNull() && f.AsInteger() == 1; }

}  // namespace

// The frame every department reader shares: a department without a database
// file writes no rows and its row says so (the same for every reader, as a
// missing station database); otherwise FSQL runs with the rows left under the limit, and the
// whole department is checked against the limit before its first row.
void ReadDepartment(TAPI& api, const char* reader, const TDeptRowWriter& writeRows) {
  TElapsedTimer timer;
  TJsonWriter* info = api.NewQueryInfo(timer);
  const std::string file = api.DepDBFile();
  // As for a station, anything but a regular file (a folder left in its
  // place) is no database.
  if (file.empty() || !IsRegularFile(MapPath(file))) {
    // The problem is recorded and no exception is thrown from here, so the missing file alone does
    // not end the request.
    api.Log(Format("%s: нет БД отдела: %s"_cp, {std::string(reader), file}));
    api.NoteDepartmentProblem(Format("ProcessAllDepartments: ОШИБКА!!! Отсутствует файл БД отдела: %s"_cp, {file}));
  } else {
    TWalkDatabase db = ConnectWalkDatabase(file);
    {
      // The query lives in its own block, so it is gone before the response time is written and
      // while the database is still held.
      TIBDataSet q;
      q.SetDatabase(db.get());
      q.SetTransaction(db->DefaultTransaction());
      q.SetSQL(api.FSQL);
      BindRequestParams(api, q);
      // Asks for one row more than the request may still return: a limit of 100 with 40 rows
      // already written gives 61, and 61 fetched rows make 101, which shows the excess. Once the
      // limit is passed the value stays at 0, because FIRST does not accept a negative number.
      const int limit = std::max(0, api.DataLimit() + 1 - api.DataCount());
      // Long lists are tested here on each row fetched (TAPI::ListCondition),
      // so the database's own row limit must not count the rows they drop.
      const auto& filters = api.RowFilters();
      q.ParamByName("Limit").SetAsInteger(filters.empty() ? limit : std::numeric_limits<int>::max());
      if (!filters.empty()) {
        // Prepared ahead of Open because the filter needs the field objects before the first row
        // is fetched.
        q.Prepare();
        std::vector<std::pair<TField*, const TRowListFilter*>> tests;
        for (const TRowListFilter& f : filters) tests.emplace_back(&q.FieldByName(f.Column), &f);
        // Holds its own copy of the pairs, which point to fields of q and to filters kept by api.
        // A row must satisfy every filter, and a null value drops it.
        q.SetRowFilter([tests] {
          for (const auto& [field, filter] : tests)
            if (field->IsNull() || !filter->Holds(field->AsLargeInt())) return false;
          return true;
        });
      }
      q.Open();
      // RecordCount covers only rows already fetched, so everything is read before it is used.
      q.FetchAll();
      // With row filters the query itself has no effective limit, so the count is capped here to
      // what the request asked for.
      const int rows = std::min(q.RecordCount(), limit);
      api.AddQueryInfo(info, rows, file, timer);
      api.CheckLimit(static_cast<std::int64_t>(rows) + api.DataCount(), 416);
      // Fetching left the cursor at the end; the writers start from the current row.
      q.First();
      writeRows(api, q);
    }
  }
  // Written after the rows so that the time includes them; info can be null.
  if (info) info->Str("ResponceTime", timer.ElapsedText(false));
}

namespace {

// --- type 6 ---------------------------------------------------------------------------

void WriteGoods(TAPI& api, TIBDataSet& q) {
  // The fields are looked up once, before the loop, and each then shows the value of the current
  // row.
  TField& main = q.FieldByName("ISMAINKOD");
  TField& id = q.FieldByName("ID_GOODS");
  TField& name = q.FieldByName("NAME");
  TField& del = q.FieldByName("ISDELETE");
  TField& kod = q.FieldByName("KOD");
  TField& cat = q.FieldByName("CATEGORY");
  TField& zprice = q.FieldByName("ZPRICE");
  TField& rprice = q.FieldByName("RPRICE");
  TField& nds = q.FieldByName("NDS");
  TField& quota = q.FieldByName("QUOTA");
  TField& country = q.FieldByName("COUNTRY");
  TField& unit = q.FieldByName("UNIT");
  TField& codeDel = q.FieldByName("CODEISDELETE");
  // When neither field is requested, the barcode rows are still checked against their goods but
  // nothing is written for them.
  const bool withCodes = api.AnyFieldEnabled({"Code", "IsDeleted"});
  // A goods' row stays open while its barcode rows follow it.
  bool open = false, codesOpen = false;
  int current = -1;
  // Ends the CODES array before the row that contains it, then clears both flags so that a second
  // call does not end them again.
  auto close = [&] {
    TJsonWriter& row = api.Current();
    if (codesOpen) row.EndArray();
    if (open) api.EndRow();
    open = codesOpen = false;
  };
  for (; !q.Eof(); q.Next()) {
    const int goods = id.AsInteger();
    // The query puts the goods' own row, with IsMainKod 1, ahead of its barcode rows, so this row
    // always starts a new JSON row and finishes the previous one.
    if (main.AsInteger() == 1) {
      close();
      current = goods;
      TJsonWriter& row = api.BeginRow();
      open = true;
      api.WriteIntField("ID", row, goods);
      api.WriteBoolField("IsService", row, goods < 0);
      api.WriteStrField("Name", row, name.AsString());
      api.WriteBoolField("Deleted", row, IsOne(del));
      api.WriteStrField("Code", row, kod.AsString());
      api.WriteStrField("Category", row, cat.AsString());
      api.WriteFloatField("ZPrice", row, Money(zprice));
      api.WriteFloatField("RPrice", row, Money(rprice));
      api.WriteFloatField("NDS", row, Money(nds));
      api.WriteFloatField("Quota", row, quota.AsFloat());
      api.WriteStrField("Country", row, country.AsString());
      api.WriteStrField("Unit", row, unit.AsString());
      // Only goods are counted here; their barcode rows are not.
      api.AddDataCount();
      continue;
    }
    // A barcode row must directly follow its own goods: with 12 open, a barcode of 15 is an error.
    // The open row is closed first so that the JSON written so far stays balanced.
    if (!open || goods != current) {
      close();
      throw EJsonAPIError(
          Format("GetGoods: Неправильный идентификатор товара: %d (должен быть: %d)"_cp, {goods, current}), 500);
    }
    if (!withCodes) continue;
    TJsonWriter& row = api.Current();
    // Opened at the first barcode, so goods without extra codes get no CODES array at all.
    if (!codesOpen) {
      row.BeginArray("CODES");
      codesOpen = true;
    }
    row.BeginObject();
    api.WriteStrField("Code", row, kod.AsString());
    api.WriteBoolField("IsDeleted", row, IsOne(codeDel));
    row.EndObject();
  }
  // No later row closes the last goods, so it is done here.
  close();
}

// --- types 7, 8, 9 --------------------------------------------------------------------

void WriteShopPayments(TAPI& api, TIBDataSet& q) {
  // Each entry pairs a column of the query with its JSON name and kind: ID goes out as Num, the
  // name by which the request filters too.
  static const std::vector<TColumn> kColumns = {
      {"ID", "Num", TColumnKind::Int},         {"NAME", "Name", TColumnKind::Str},
      {"TYPE", "Type", TColumnKind::Int},      {"CHECK", "Check", TColumnKind::Int},
      {"GSMVO", "GSMVO", TColumnKind::Int},    {"ISDELETE", "Deleted", TColumnKind::Bool},
  };
  WriteColumnRows(api, q, kColumns);
}

void WriteSuppliers(TAPI& api, TIBDataSet& q) {
  // The query selects s.*, so these names must match the SUPPLIER table itself.
  static const std::vector<TColumn> kColumns = {
      {"ID", "ID", TColumnKind::Int},
      {"INN", "ИНН"_cp, TColumnKind::Str},
      {"NAME", "Name", TColumnKind::Str},
      {"FULLNAME", "FullName", TColumnKind::Str},
      {"ISDELETE", "Deleted", TColumnKind::Bool},
      {"ISSUPPLIER", "IsSupplier", TColumnKind::Bool},
      {"ISMANUFACTURER", "IsManufacturer", TColumnKind::Bool},
      {"ADDRESS", "Address", TColumnKind::Str},
      {"PHONES", "Phones", TColumnKind::Str},
      {"CONTACTINFO", "Info", TColumnKind::Str},
  };
  WriteColumnRows(api, q, kColumns);
}

void WriteStorehouses(TAPI& api, TIBDataSet& q) {
  // Here too the names are columns of the table, STOREHOUSE, since its query selects s.*.
  static const std::vector<TColumn> kColumns = {
      {"ID", "ID", TColumnKind::Int},
      {"KOD", "Kod", TColumnKind::Str},
      {"NAME", "Name", TColumnKind::Str},
      {"ISDELETE", "Deleted", TColumnKind::Bool},
      {"INTERNAL", "Internal", TColumnKind::Bool},
      {"INN", "ИНН"_cp, TColumnKind::Str},
      {"KPP", "KPP", TColumnKind::Str},
  };
  WriteColumnRows(api, q, kColumns);
}

// These adapters have the shape the department walk expects; the string is the reader's name in
// the log.
void GetGoods(TAPI& api) { ReadDepartment(api, "GetGoods", WriteGoods); }
void GetShopPayments(TAPI& api) { ReadDepartment(api, "GetShopPayments", WriteShopPayments); }
void GetSuppliers(TAPI& api) { ReadDepartment(api, "GetSuppliers", WriteSuppliers); }
void GetStorehouses(TAPI& api) { ReadDepartment(api, "GetStorehouses", WriteStorehouses); }

// Puts the keyword in front of a condition, or returns nothing for an empty one, so the SQL never
// ends in a bare WHERE or AND.
std::string Where(const std::string& filter, const char* lead) {
  return filter.empty() ? std::string() : lead + filter;
}

}  // namespace

// No SQL is set and no reader is passed: the output is what the department walk itself produces.
void GetDepList(TAPI& api) {
  CheckType(api, 5, "GetDepList");
  api.ProcessAll(TAPI::ProcessAllDepartments, nullptr);
}

void GetGoodsList(TAPI& api) {
  CheckType(api, 6, "GetGoodsList");
  // The condition goes into both halves of the union, so a barcode row cannot arrive without its
  // goods. The last argument names the result column, on which ReadDepartment can test rows when
  // the list is too long for the SQL.
  const std::string filter = api.ListCondition("ID", "g.ID_Goods", "ID_GOODS");
  // The first half gives one row per goods, the second one row per extra barcode. The second
  // already has a WHERE, hence the different keywords. WriteGoods depends on the final order,
  // which groups by goods and puts the main row first; changing it makes the reader throw.
  api.FSQL =
      "SELECT FIRST :Limit DISTINCT * FROM (SELECT g.IsDelete, c.Name AS Category, g.Kod, g.Name, g.Name2,\r\n"
      "g.Ostatok AS CurrentOst, g.Unit, g.Country, g.ZPrice, g.Markup,\r\n"
      "g.RPrice, g.NDS, g.Quota, g.MinValue, 1 AS IsMainKod, g.ID_Goods, 0 AS CODEISDELETE\r\n"
      "FROM Goods g\r\n"
      "LEFT JOIN Category c ON (g.ID_Category = c.ID_Category)\r\n" +
      Where(filter, "WHERE ") + (filter.empty() ? "" : "\r\n") +
      "UNION ALL\r\n"
      "SELECT g.IsDelete, c.Name AS Category, b.BarCode AS Kod,\r\n"
      "g.Name, g.Name2, 0 AS CurrentOst, g.Unit, g.Country,\r\n"
      "g.ZPrice, g.Markup, g.RPrice, g.NDS, g.Quota, g.MinValue,\r\n"
      "0 AS IsMainKod, g.ID_Goods, b.ISDELETE AS CODEISDELETE\r\n"
      "FROM Goods g\r\n"
      "LEFT JOIN Category c ON (g.ID_Category = c.ID_Category)\r\n"
      "LEFT JOIN BarCodes b ON (b.ID_Goods = g.ID_Goods)\r\n"
      "WHERE (b.BARCODE is not null)\r\n" +
      Where(filter, "AND ") + (filter.empty() ? "" : "\r\n") + ") x ORDER BY x.ID_GOODS, x.IsMainKod DESC";
  api.ProcessAll(TAPI::ProcessAllDepartments, GetGoods);
}

void GetShopVOList(TAPI& api) {
  CheckType(api, 7, "GetShopVOList");
  const std::string filter = api.MakeListFilter("NUM", "p.ID", nullptr);
  // CHECK is a reserved word in SQL, so the column needs its quotes. The text must be in FSQL
  // before the walk starts, because ReadDepartment reads it from there for each department.
  api.FSQL =
      "SELECT FIRST :Limit p.ID, p.NAME, p.\"TYPE\", p.\"CHECK\", p.DISCOUNT, p.ENABLED, p.ISDELETE, "
      "p.CHECKITOGPREC, p.CHECKPRECLIMIT,\r\n"
      "p.GSMVO, p.CUSTOMCHECK, p.PRINTCUSTOMCHECK, p.PRINTDSCTEXT, p.ACTIONAREA, p.TERMNUMBER, p.TERMCALCTYPE,\r\n"
      "p.TERMFIXBONUS, p.TERMKOSHEL, p.MINCHECKITOG, p.SHOWINSALEREP, p.USEGSMDSC, p.USEDSCCARDVALUE, "
      "p.PRINTSUMMA,\r\n"
      "p.FIXBONUSONGSMTERM\r\n"
      "FROM PAYMENT p\r\n" +
      Where(filter, "WHERE ");
  api.ProcessAll(TAPI::ProcessAllDepartments, GetShopPayments);
}

void GetSupplierList(TAPI& api) {
  CheckType(api, 8, "GetSupplierList");
  const std::string filter = api.MakeListFilter("ID", "s.ID", nullptr);
  // The fixed SUPTYPE condition already supplies the WHERE, so the filter is joined with AND.
  api.FSQL = "SELECT FIRST :Limit DISTINCT s.* FROM SUPPLIER s\r\nWHERE SUPTYPE = 0\r\n" + Where(filter, " AND ");
  api.ProcessAll(TAPI::ProcessAllDepartments, GetSuppliers);
}

void GetStoreHouseList(TAPI& api) {
  CheckType(api, 9, "GetStoreHouseList");
  const std::string filter = api.MakeListFilter("ID", "s.ID", nullptr);
  // The condition that is always true gives the optional filter a WHERE to follow with AND.
  api.FSQL = "SELECT FIRST :Limit DISTINCT s.* FROM STOREHOUSE s\r\nWHERE 0 = 0\r\n" + Where(filter, " AND ");
  api.ProcessAll(TAPI::ProcessAllDepartments, GetStorehouses);
}

}  // namespace koru
