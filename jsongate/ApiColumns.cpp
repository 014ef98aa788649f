// The reader of the lists whose rows are their query's columns, one field each.
#include <charconv>
#include <string>
#include <vector>

#include "jsongate/Api.h"
#include "jsongate/ApiRequests.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

void WriteColumn(TAPI& api, TJsonWriter& row, const TColumn& c, TField& f) {
  switch (c.Kind) {
    case TColumnKind::Int: api.WriteIntField(c.Name, row, f.AsInteger()); break;
    case TColumnKind::IntWhenSet:
      if (!f.IsNull()) api.WriteIntField(c.Name, row, f.AsInteger());
      break;
    case TColumnKind::Str: api.WriteStrField(c.Name, row, f.AsString()); break;
    case TColumnKind::StrWhenSet:
      if (!f.IsNull()) api.WriteStrField(c.Name, row, f.AsString());
      break;
    case TColumnKind::Bool: api.WriteBoolField(c.Name, row, !f.IsNull() && f.AsInteger() == 1); break;
    case TColumnKind::Float: api.WriteFloatField(c.Name, row, f.AsFloat()); break;
    case TColumnKind::FloatWhenSet:
      if (!f.IsNull()) api.WriteFloatField(c.Name, row, f.AsFloat());
      break;
    case TColumnKind::Money: api.WriteFloatField(c.Name, row, static_cast<double>(f.AsCurrency()) / 10000.0); break;
    case TColumnKind::Date:
      if (!f.IsNull()) api.WriteStrField(c.Name, row, api.DateTimeToJson(f.AsDateTime()));
      break;
    case TColumnKind::Code: {
      if (f.IsNull()) break;
      const std::string text = Trim(f.AsString());
      int value = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && p == text.data() + text.size() && !text.empty())
        api.WriteIntField(c.Name, row, value);
      else
        api.WriteStrField(c.Name, row, text);
      break;
    }
  }
}

}  // namespace

void WriteColumnRows(TAPI& api, TIBDataSet& q, const std::vector<TColumn>& columns) {
  std::vector<TField*> fields;
  fields.reserve(columns.size());
  for (const auto& c : columns) fields.push_back(&q.FieldByName(c.Field));
  for (; !q.Eof(); q.Next()) {
    TJsonWriter& row = api.BeginRow();
    for (std::size_t i = 0; i < columns.size(); ++i) WriteColumn(api, row, columns[i], *fields[i]);
    api.EndRow();
    api.AddDataCount();
  }
}

}  // namespace koru
