// dBase tables through shapelib's DBF functions (see DbfTable.h).
#include "ReportsSRC/Reports/forms/DbfTable.h"

#include <fcntl.h>
#include <shapefil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ReportsSRC/Reports/forms/OrgRecords.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace fs = std::filesystem;

namespace {

// The last message shapelib gave on this thread.
thread_local std::string t_lastError;
void KeepError(const char* message) { t_lastError = message ? message : ""; }

SAHooks Hooks() {
  SAHooks h;
  SASetupDefaultHooks(&h);
  h.Error = &KeepError;
  return h;
}

struct TDbfCloser {
  DBFHandle h = nullptr;
  ~TDbfCloser() {
    if (h) DBFClose(h);
  }
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw EDbfError(Format("Файл %s: %s"_cp, {path, what}));
}

std::string SystemText(int err) { return std::strerror(err); }

std::string DateText(double dt) {
  int y = 0, m = 0, d = 0;
  DecodeDate(dt, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m, d);
  return buf;
}

TDbValue DateValue(const std::string& text) {
  if (text.size() != 8) return {};
  int y = 0, m = 0, d = 0;
  if (!TryStrToInt(text.substr(0, 4), y) || !TryStrToInt(text.substr(4, 2), m) || !TryStrToInt(text.substr(6, 2), d))
    return {};
  TDateTime dt = 0;
  if (!TryEncodeDate(y, m, d, dt)) return {};
  return TDbValue::DateTime(dt);
}

}  // namespace

int TDbfData::Find(const std::string& name) const {
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (SameText(Fields[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void WriteDbf(const std::string& path, const TDbfData& data, const std::string& replaceFailed) {
  std::error_code ec;
  const fs::path target(path);
  if (fs::exists(fs::symlink_status(target, ec)) && !fs::is_regular_file(fs::symlink_status(target, ec)))
    throw EDbfError(Format(replaceFailed, {path, SystemText(EISDIR)}));
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string base = ".";
  base += target.stem().string();
  base += "-XXXXXX.dbf";
  std::string tmpl = (dir / base).string();
  const int fd = mkstemps(tmpl.data(), 4);
  if (fd < 0) {
    const int err = errno;
    if (fs::exists(target, ec)) throw EDbfError(Format(replaceFailed, {path, SystemText(err)}));
    Fail(path, SystemText(err));
  }
  ::close(fd);
  const std::string tmp = tmpl;
  auto drop = [&] { std::remove(tmp.c_str()); };
  try {
    SAHooks hooks = Hooks();
    TDbfCloser dbf;
    dbf.h = DBFCreateLL(tmp.c_str(), "LDID/201", &hooks);
    if (!dbf.h) Fail(path, t_lastError);
    for (const TDbfField& f : data.Fields) {
      const std::string name = UpperCase(f.Name.substr(0, XBASE_FLDNAME_LEN_WRITE));
      int r = -1;
      switch (f.Kind) {
        case TDbfField::TKind::Text: r = DBFAddNativeFieldType(dbf.h, name.c_str(), 'C', f.Width, 0); break;
        case TDbfField::TKind::Integer: r = DBFAddNativeFieldType(dbf.h, name.c_str(), 'N', f.Width, 0); break;
        case TDbfField::TKind::Date: r = DBFAddNativeFieldType(dbf.h, name.c_str(), 'D', 8, 0); break;
      }
      if (r < 0) Fail(path, Format("поле %s не добавлено"_cp, {name}));
    }
    for (std::size_t row = 0; row < data.Rows.size(); ++row) {
      const auto& values = data.Rows[row];
      const int n = static_cast<int>(row);
      for (std::size_t i = 0; i < data.Fields.size(); ++i) {
        const TDbfField& f = data.Fields[i];
        const TDbValue v = i < values.size() ? values[i] : TDbValue();
        const int col = static_cast<int>(i);
        int ok = 1;
        if (v.IsNull()) {
          ok = DBFWriteNULLAttribute(dbf.h, n, col);
        } else if (f.Kind == TDbfField::TKind::Integer) {
          ok = DBFWriteIntegerAttribute(dbf.h, n, col, static_cast<int>(DbInt(v)));
        } else if (f.Kind == TDbfField::TKind::Date) {
          const double dt = std::holds_alternative<TDbDateTime>(v.Get()) ? std::get<TDbDateTime>(v.Get()).Value : 0;
          // A date is written as its eight digits; shapelib's text writer
          // would take them for a number.
          std::string text = DateText(dt);
          ok = dt >= 1.0 ? DBFWriteAttributeDirectly(dbf.h, n, col, text.data()) : DBFWriteNULLAttribute(dbf.h, n, col);
        } else {
          std::string text = DbText(v);
          if (static_cast<int>(text.size()) > f.Width) text.resize(static_cast<std::size_t>(f.Width));
          // shapelib reports a cut text as a failure; it was cut above.
          ok = DBFWriteStringAttribute(dbf.h, n, col, text.c_str());
        }
        if (!ok) Fail(path, t_lastError.empty() ? std::string("запись не удалась"_cp) : t_lastError);
      }
    }
    DBFClose(dbf.h);
    dbf.h = nullptr;
    const int sync = ::open(tmp.c_str(), O_RDONLY);
    if (sync < 0 || ::fsync(sync) != 0) {
      const int err = errno;
      if (sync >= 0) ::close(sync);
      Fail(path, SystemText(err));
    }
    ::close(sync);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(tmp.c_str(), 0666 & ~mask);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      if (fs::exists(target, ec)) throw EDbfError(Format(replaceFailed, {path, SystemText(err)}));
      Fail(path, SystemText(err));
    }
  } catch (...) {
    drop();
    throw;
  }
}

TDbfData ReadDbf(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) Fail(path, ec.message());
  SAHooks hooks = Hooks();
  t_lastError.clear();
  TDbfCloser dbf;
  dbf.h = DBFOpenLL(path.c_str(), "rb", &hooks);
  if (!dbf.h) Fail(path, "файл не является таблицей dBase"_cp + (t_lastError.empty() ? "" : " (" + t_lastError + ")"));
  const int fields = DBFGetFieldCount(dbf.h), records = DBFGetRecordCount(dbf.h);
  if (fields <= 0 || records < 0 || dbf.h->nRecordLength <= 1 || dbf.h->nHeaderLength < 32 * (fields + 1))
    Fail(path, "повреждён заголовок таблицы"_cp);
  const std::uintmax_t need = static_cast<std::uintmax_t>(dbf.h->nHeaderLength) +
                              static_cast<std::uintmax_t>(records) * static_cast<std::uintmax_t>(dbf.h->nRecordLength);
  if (size < need) Fail(path, Format("файл обрезан: %d байт из %d"_cp, {static_cast<long long>(size), static_cast<long long>(need)}));
  TDbfData data;
  std::vector<char> types;
  std::vector<int> decimals;
  for (int i = 0; i < fields; ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, dec = 0;
    DBFGetFieldInfo(dbf.h, i, name, &width, &dec);
    const char type = DBFGetNativeFieldType(dbf.h, i);
    TDbfField f;
    f.Name = name;
    f.Width = width;
    f.Kind = type == 'D' ? TDbfField::TKind::Date
             : (type == 'N' || type == 'F') && dec == 0 ? TDbfField::TKind::Integer
                                                        : TDbfField::TKind::Text;
    data.Fields.push_back(f);
    types.push_back(type);
    decimals.push_back(dec);
  }
  data.Rows.reserve(static_cast<std::size_t>(records));
  for (int r = 0; r < records; ++r) {
    if (DBFIsRecordDeleted(dbf.h, r)) continue;
    std::vector<TDbValue> row(static_cast<std::size_t>(fields));
    for (int i = 0; i < fields; ++i) {
      const char* raw = DBFReadStringAttribute(dbf.h, r, i);
      if (!raw) Fail(path, Format("запись %d не читается"_cp, {r + 1}));
      const std::string text = Trim(raw);
      if (text.empty()) continue;
      const TDbfField& f = data.Fields[static_cast<std::size_t>(i)];
      if (f.Kind == TDbfField::TKind::Date) {
        row[static_cast<std::size_t>(i)] = DateValue(text);
      } else if (f.Kind == TDbfField::TKind::Integer) {
        std::int64_t n = 0;
        if (TryStrToInt64(text, n)) row[static_cast<std::size_t>(i)] = TDbValue(static_cast<long long>(n));
      } else if (types[static_cast<std::size_t>(i)] == 'N' || types[static_cast<std::size_t>(i)] == 'F') {
        row[static_cast<std::size_t>(i)] = TDbValue(StrToFloatDef(text, 0));
      } else {
        row[static_cast<std::size_t>(i)] = TDbValue(text);
      }
    }
    data.Rows.push_back(std::move(row));
  }
  return data;
}

}  // namespace koru
