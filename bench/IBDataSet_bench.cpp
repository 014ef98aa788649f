// Fetch speed of the dataset layer: 200,000 LOGTRAN rows read through
// TIBDataSet fields against a bare Firebird client loop over the same query
// that reads the same values from the message buffer. Prints both times and
// their ratio; exits 1 when the layer takes more than 1.25 times the bare loop.
//   IBDataSet_bench [rows] [database path]
// The database is built once (seeded) and kept for later runs.
#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Library/DataStoreUtils.h"
#include "bench/BenchQuery.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/mkdb/FixtureDb.h"

using namespace koru;

namespace {

// Layer and Bare read the columns by position, 0 for INDEXSALE to 13 for TRKNUM, so a column added
// or moved here means new indexes in both; Reader goes by name.
const char* kSql =
    "SELECT INDEXSALE, SMNUM, DATA, POKUPATEL, VIDOPL, GSMNAME, KODGSM, LITER, GSMPRICE, SUMMA, PLOTN, MASSA,"
    " IDCNT, TRKNUM FROM LOGTRAN";

// Totals of what a loop read, one per kind of value: comparing them shows that the loops did the
// same work.
struct TSum {
  long long ints = 0;
  double floats = 0;
  long long money = 0;
  std::size_t textBytes = 0;
  bool operator==(const TSum& o) const {
    // Integers, money and text lengths must match exactly. The floating total gets an absolute
    // tolerance of 0.001, since the loops may convert and round a value differently.
    return ints == o.ints && money == o.money && textBytes == o.textBytes && std::abs(floats - o.floats) < 1e-3;
  }
};

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// The loop starts straight at Eof(), so TBenchQuery has to hand over a query already open on its
// first row. Opening and closing fall within the caller's timing.
TSum Layer(const std::string& path, bool uniDirectional, int& rows) {
  bench::TBenchQuery bq(path, kSql, uniDirectional);
  TIBDataSet& q = bq.q;
  TField* f[14];
  // The fields are looked up once, so the loop measures reading values and not finding fields; the
  // pointers must stay valid across Next().
  for (int i = 0; i < 14; ++i) f[i] = &q.Fields(i);
  TSum s;
  rows = 0;
  for (; !q.Eof(); q.Next()) {
    ++rows;
    s.ints += f[0]->AsInteger() + f[1]->AsInteger() + f[4]->AsInteger() + f[6]->AsInteger() + f[13]->AsInteger();
    s.floats += f[2]->AsDateTime() + f[7]->AsFloat() + f[10]->AsFloat() + f[11]->AsFloat();
    s.money += f[8]->AsCurrency() + f[9]->AsCurrency();
    s.textBytes += f[3]->AsString().size() + f[5]->AsString().size() + f[12]->AsString().size();
  }
  return s;
}

// Looks every value up by field name on each row, on the same buffered kind of query as Layer with
// false, so the difference between the two is the cost of the names.
TSum Reader(const std::string& path, int& rows) {
  bench::TBenchQuery bq(path, kSql, false);
  TIBDataSet& q = bq.q;
  TSmartDataSetReader r;
  r.SetDataSet(&q);
  TSum s;
  rows = 0;
  for (; !q.Eof(); q.Next()) {
    ++rows;
    s.ints += r.ReadInteger("IndexSale") + r.ReadInteger("SmNum") + r.ReadInteger("VidOpl") +
              r.ReadInteger("KodGsm") + r.ReadInteger("TrkNum");
    s.floats += r.ReadDateTime("Data") + r.ReadFloat("Liter") + r.ReadFloat("Plotn") + r.ReadFloat("Massa");
    s.money += r.ReadCurrency("GsmPrice") + r.ReadCurrency("Summa");
    s.textBytes += r.ReadString("Pokupatel").size() + r.ReadString("GsmName").size() + r.ReadString("IdCnt").size();
  }
  return s;
}

// The same work straight on the client interface.
TSum Bare(const std::string& path, int& rows) {
  using namespace Firebird;
  IMaster* master = fb_get_master_interface();
  // This wrapper throws when a call reports an error, which is why no call below checks the
  // status.
  ThrowStatusWrapper st(master->getStatus());
  IProvider* prov = master->getDispatcher();
  IUtil* util = master->getUtilInterface();
  IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
  // Text arrives in WIN1251; the byte counts agree with the layer's only if both count the same
  // encoding.
  dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1251");
  IAttachment* att = prov->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
  dpb->dispose();
  // A read-only transaction that sees the latest committed record versions and does not wait on
  // locks.
  const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait,
                               isc_tpb_read};
  ITransaction* tra = att->startTransaction(&st, sizeof tpb, tpb);
  IStatement* stmt = att->prepare(&st, tra, 0, kSql, 3, IStatement::PREPARE_PREFETCH_METADATA);
  IMessageMetadata* meta = stmt->getOutputMetadata(&st);
  unsigned off[14], nul[14];
  int scale[14];
  // Layout is fetched once per column, as it is the same for every row of the cursor.
  for (unsigned i = 0; i < 14; ++i) {
    off[i] = meta->getOffset(&st, i);
    nul[i] = meta->getNullOffset(&st, i);
    scale[i] = meta->getScale(&st, i);
  }
  // Every fetch overwrites this one buffer. It must not be resized later, because the lambdas read
  // through b.
  std::vector<unsigned char> buf(meta->getMessageLength(&st));
  IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
  const unsigned char* b = buf.data();
  auto isNull = [&](int i) { ISC_SHORT n; std::memcpy(&n, b + nul[i], 2); return n != 0; };
  // A null counts as zero here and in the lambdas below, so the layer must also give zero for a
  // null if the sums are to agree. The column has to be a 4-byte integer.
  auto i32 = [&](int i) { ISC_LONG v = 0; if (!isNull(i)) std::memcpy(&v, b + off[i], 4); return v; };
  auto f64 = [&](int i) { double v = 0; if (!isNull(i)) std::memcpy(&v, b + off[i], 8); return v; };
  // Brings a scaled integer to four decimals: 123.45 stored as 12345 with scale -2 is multiplied
  // by ten twice and becomes 1234500. A scale of -4 stays as it is.
  auto money = [&](int i) {
    ISC_INT64 v = 0;
    if (!isNull(i)) std::memcpy(&v, b + off[i], 8);
    for (int k = -scale[i]; k < 4; ++k) v *= 10;
    return v;
  };
  // A VARCHAR in the message is a two-byte length followed by its characters.
  auto text = [&](int i) {
    if (isNull(i)) return std::string();
    ISC_USHORT n;
    std::memcpy(&n, b + off[i], 2);
    return std::string(reinterpret_cast<const char*>(b + off[i] + 2), n);
  };
  // Converts to days since 30 December 1899, which is day 15018 of Firebird's calendar; time
  // counts in ten-thousandths of a second. Day 15019 at noon gives 1 + 432000000 / 864000000 =
  // 1.5.
  auto stamp = [&](int i) {
    if (isNull(i)) return 0.0;
    ISC_TIMESTAMP t;
    std::memcpy(&t, b + off[i], sizeof t);
    return (t.timestamp_date - 15018) + t.timestamp_time / 864000000.0;
  };
  TSum s;
  rows = 0;
  while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
    ++rows;
    s.ints += i32(0) + i32(1) + i32(4) + i32(6) + i32(13);
    s.floats += stamp(2) + f64(7) + f64(10) + f64(11);
    s.money += money(8) + money(9);
    s.textBytes += text(3).size() + text(5).size() + text(12).size();
  }
  rs->close(&st);
  meta->release();
  stmt->free(&st);
  tra->commit(&st);
  att->detach(&st);
  prov->release();
  st.dispose();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
  std::string path = argc > 2 ? argv[2]
                              : (std::filesystem::temp_directory_path() /
                                 ("koru-bench-logtran-" + std::to_string(rows) + ".fdb"))
                                    .string();
  // An existing file is used whatever row count it holds; the count printed at the end comes from
  // the rows read. Building under another name and renaming keeps an interrupted build from being
  // taken for a finished one.
  if (!std::filesystem::exists(path)) {
    std::printf("building %s (%d LOGTRAN rows)...\n", path.c_str(), rows);
    auto t = std::chrono::steady_clock::now();
    fixture::TFixtureOptions o;
    o.LogTranRows = rows;
    o.Shifts = 200;
    fixture::CreateFixtureDb(path + ".tmp", o);
    std::filesystem::rename(path + ".tmp", path);
    std::printf("built in %.1f s\n", Seconds(t));
  }
  int n = 0;
  Bare(path, n);  // warm the page cache
  std::vector<double> bare, layer, uni, reader;
  TSum sb, sl, su, sr;
  // The four loops take turns in each round, so a slow spell of the machine touches all of them
  // and not just one.
  for (int i = 0; i < 7; ++i) {
    auto t = std::chrono::steady_clock::now();
    sb = Bare(path, n);
    bare.push_back(Seconds(t));
    t = std::chrono::steady_clock::now();
    sl = Layer(path, false, n);
    layer.push_back(Seconds(t));
    t = std::chrono::steady_clock::now();
    su = Layer(path, true, n);
    uni.push_back(Seconds(t));
    t = std::chrono::steady_clock::now();
    sr = Reader(path, n);
    reader.push_back(Seconds(t));
  }
  if (!(sb == sl) || !(sb == su) || !(sb == sr)) {
    std::printf("the loops read different values\n");
    return 2;
  }
  // Works on its own copy, leaving the measurements in order; of seven times it takes the fourth
  // smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double b = median(bare), l = median(layer), u = median(uni), r = median(reader);
  std::printf("rows: %d\n", n);
  std::printf("bare client loop:            %.3f s\n", b);
  std::printf("dataset layer (buffered):    %.3f s  ratio %.3f\n", l, l / b);
  std::printf("dataset layer (forward-only): %.3f s  ratio %.3f\n", u, u / b);
  std::printf("reader by field name:        %.3f s  ratio %.3f\n", r, r / b);
  // Only the buffered layer decides the exit code: 0.48 s against 0.40 s is 1.2 and passes, 0.52 s
  // is 1.3 and fails.
  if (l / b > 1.25) {
    std::printf("FAIL: the dataset layer takes more than 1.25 times the bare loop\n");
    return 1;
  }
  return 0;
}
