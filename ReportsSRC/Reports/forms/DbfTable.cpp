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
#include "platform/rtl/OutputFiles.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace fs = std::filesystem;

namespace {

// The last message shapelib gave on this thread.
thread_local std::string t_lastError;
void KeepError(const char* message) { t_lastError = message ? message : ""; }

// shapelib opens files by name: here only regular files, never a FIFO left
// waiting (O_NONBLOCK while opening); a file written is never reached
// through a link (O_NOFOLLOW) and never made new (writes go to the part
// file made beforehand).
SAFile OpenRegular(const char* name, const char* access) {
  const std::string a = access ? access : "";
  const bool plus = a.find('+') != std::string::npos, write = a.find('w') != std::string::npos;
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (write) flags |= (plus ? O_RDWR : O_WRONLY) | O_TRUNC | O_NOFOLLOW;
  else if (a.find('r') != std::string::npos) flags |= plus ? O_RDWR | O_NOFOLLOW : O_RDONLY;
  else return nullptr;
  const int fd = ::open(name, flags);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, write ? (plus ? "wb+" : "wb") : plus ? "rb+" : "rb");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  return reinterpret_cast<SAFile>(f);
}

// shapelib removes a code page file beside a table it creates; nothing of
// ours is removed by it.
int RemoveNothing(const char*) { return 0; }

SAHooks Hooks() {
  SAHooks h;
  SASetupDefaultHooks(&h);
  h.FOpen = &OpenRegular;
  h.Remove = &RemoveNothing;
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
  // The output rules: a part file made exclusively beside the target, which
  // takes the old file's mode and is renamed over it when complete; a
  // target that is a link, a folder, a device or a file with other hard
  // links is refused with the reason, and the old file stays as it was.
  // A target the rules refuse: nothing was deleted or written.
  // The native name is UTF-8; the message is Windows-1251 text.
  auto refused = [&](const Exception& e) {
    const std::string shown = Utf8ToCp1251(path);
    if (dynamic_cast<const EOutputReplaceError*>(&e)) return EDbfError(Format(replaceFailed, {shown, e.Message()}));
    return EDbfError(Format("Невозможно записать файл %s: %s"_cp, {shown, e.Message()}));
  };
  std::string tmp;
  try {
    tmp = NewOutputPartFile(path, ".dbf");
  } catch (const Exception& e) {
    throw refused(e);
  }
  auto drop = [&] { ::unlink(tmp.c_str()); };
  try {
    SAHooks hooks = Hooks();
    TDbfCloser dbf;
    dbf.h = DBFCreateLL(tmp.c_str(), "LDID/201", &hooks);
    if (!dbf.h) Fail(path, t_lastError);
    {
      // The header's date of last change is today's (shapelib writes a fixed one).
      int y = 0, m = 0, d = 0;
      DecodeDate(Now(), y, m, d);
      DBFSetLastModifiedDate(dbf.h, y - 1900, m, d);
    }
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
  } catch (...) {
    drop();
    throw;
  }
  try {
    PlaceOutputFile(tmp, path);  // removes the part file on failure
  } catch (const Exception& e) {
    throw refused(e);
  }
}

TDbfData ReadDbf(const std::string& path, int maxRecords) {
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
  TDbfData data;
  std::vector<char> types;
  std::vector<int> decimals;
  long long widths = 1;  // the deletion mark
  for (int i = 0; i < fields; ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, dec = 0;
    DBFGetFieldInfo(dbf.h, i, name, &width, &dec);
    widths += dbf.h->panFieldSize[i];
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
  // A table's record is its fields side by side; a header whose fields do
  // not make up its record length is no table's (random bytes give one).
  if (widths != dbf.h->nRecordLength)
    Fail(path, "файл не является таблицей dBase (поля заголовка не составляют его запись)"_cp);
  if (size < need)
    Fail(path, Format("файл обрезан: %d байт, а его заголовок описывает %d"_cp,
                      {static_cast<long long>(size), static_cast<long long>(need)}));
  if (records > maxRecords)
    Fail(path, Format("в таблице %d записей, больше допустимых %d"_cp, {records, maxRecords}));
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
