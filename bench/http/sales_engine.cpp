// The database engine's own time for the statements of a sales answer
// (type 101): the shift list, the logins, the run of the period's sale
// numbers, the receipts of that run and the sales, prepared, run and fetched
// to the last row straight through the client interface, with no field
// converted or written anywhere. This is the floor the service's
// whole-period answer is set against in bench/http/sales.sh.
//   sales_engine DATABASE BEGIN END [RUNS] [SLICES] [THREADS]
// With SLICES 1 (the default) everything runs on one attachment in one pass.
// With SLICES K > 1 the sales are read as the service reads a large period:
// the shift list and the logins on one attachment, then K slices of time at
// once, each on an attachment of its own, cut at shift begin times so that
// each holds about the same number of sales by the shifts' sale numbers;
// each slice reads its sales and the receipts of its sale numbers in runs of
// 8,192, as the service does for a large part.
// With THREADS T > 0 the answer's statements (the run of sale numbers, the
// receipts, the sales; no shift list or logins) are read on T threads at
// once, each on an attachment of its own and RUNS times over, and the rate
// of answers is printed: set beside T processes of one thread each, this
// shows what one process can take of the database at most, whatever the
// service does with the rows.
// DATABASE is a file (embedded) or host/port:file; BEGIN and END are the
// period as yyyy-mm-ddThh:nn:ss[.zzz]. The user and password come from
// KORU_FB_USER and KORU_FB_PASSWORD (default SYSDBA, none). Prints the median
// of RUNS runs (default 3) after one to warm the page cache, and the sales.
#include <firebird/Interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Firebird;

struct TStamp {
  unsigned Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Ms = 0;
};

bool ParseStamp(const char* text, TStamp& t) {
  int n = std::sscanf(text, "%4u-%2u-%2uT%2u:%2u:%2u.%3u", &t.Year, &t.Month, &t.Day, &t.Hour, &t.Minute, &t.Second,
                      &t.Ms);
  return n >= 6;
}

// The period condition as the service writes it: typed literals.
std::string Literal(const TStamp& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "TIMESTAMP '%04u/%02u/%02u %02u:%02u:%02u.%03u'", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second, t.Ms);
  return buf;
}

struct TRun {
  IAttachment* Att;
  ITransaction* Tra;
  IUtil* Util;
  ThrowStatusWrapper& St;

  using TRowFn = std::function<void(const unsigned char* row, IMessageMetadata* meta)>;

  // Runs a statement whose parameters (the service's named ones, here
  // placeholders) are all timestamps or integers (taken in order from the
  // lists) and fetches every row, handing each to row when given.
  long long Fetch(const std::string& sql, const std::vector<ISC_TIMESTAMP>& stamps,
                  const std::vector<long long>& ints = {}, const TRowFn& row = nullptr) {
    IStatement* stmt = Att->prepare(&St, Tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* in = stmt->getInputMetadata(&St);
    std::vector<unsigned char> inBuf(in->getMessageLength(&St));
    std::size_t si = 0, ii = 0;
    for (unsigned i = 0; i < in->getCount(&St); ++i) {
      unsigned char* at = inBuf.data() + in->getOffset(&St, i);
      const ISC_SHORT notNull = 0;
      std::memcpy(inBuf.data() + in->getNullOffset(&St, i), &notNull, sizeof notNull);
      switch (in->getType(&St, i) & ~1u) {
        case SQL_TIMESTAMP: {
          const ISC_TIMESTAMP v = stamps.at(si++);
          std::memcpy(at, &v, sizeof v);
          break;
        }
        case SQL_LONG: {
          const ISC_LONG v = static_cast<ISC_LONG>(ints.at(ii++));
          std::memcpy(at, &v, sizeof v);
          break;
        }
        case SQL_INT64: {
          const ISC_INT64 v = ints.at(ii++);
          std::memcpy(at, &v, sizeof v);
          break;
        }
        default: throw std::runtime_error("unexpected parameter type in: " + sql);
      }
    }
    IMessageMetadata* out = stmt->getOutputMetadata(&St);
    std::vector<unsigned char> buf(out->getMessageLength(&St));
    IResultSet* rs = stmt->openCursor(&St, Tra, in, inBuf.data(), out, 0);
    long long rows = 0;
    while (rs->fetchNext(&St, buf.data()) == IStatus::RESULT_OK) {
      if (row) row(buf.data(), out);
      ++rows;
    }
    rs->close(&St);
    out->release();
    in->release();
    stmt->free(&St);
    return rows;
  }
};

// A column of a fetched row.
template <typename T>
bool Column(const unsigned char* row, IMessageMetadata* meta, ThrowStatusWrapper& st, unsigned i, T& v) {
  ISC_SHORT isNull;
  std::memcpy(&isNull, row + meta->getNullOffset(&st, i), sizeof isNull);
  if (isNull) return false;
  std::memcpy(&v, row + meta->getOffset(&st, i), sizeof v);
  return true;
}

std::string SalesSQL(const std::string& where) {
  return "SELECT FIRST ?\r\n"
         "lt.Data, lt.Pokupatel, lt.VidOpl, lt.GSMName, lt.Liter, lt.GsmPrice, lt.INDEXSALE, lt.TRKNUM, "
         "lt.BasePrice\r\n"
         ", lt.Summa, lt.BasePrice * lt.Liter AS BaseSumma, lt.plotn, lt.massa, lt.SILONUM\r\n"
         ", IIF((lt.VIDOPL - lt.VIDOPL / 100 * 100 = 4) AND (CHAR_LENGTH(lt.IDCNT) > 0), IDCNT, NULL) AS CNT\r\n"
         ", lt.SUBVIDOPL\r\n"
         "FROM LOGTRAN lt\r\n" +
         where + "\r\nORDER BY lt.DATA";
}

const char* const kReceipts =
    "SELECT b.INDEXSALE, b.CLIENT FROM BCHECK b\r\nWHERE b.INDEXSALE BETWEEN ? AND ?\r\n"
    "ORDER BY b.INDEXSALE, b.DATA";
constexpr long long kLimit = 1000001;

// The period in one pass: the run of its sale numbers, their receipts, the
// sales. The sales read.
long long ReadOnePass(TRun& run, const std::string& condition) {
  std::vector<long long> range;
  run.Fetch("SELECT MIN(lt.INDEXSALE) AS LO, MAX(lt.INDEXSALE) AS HI FROM LOGTRAN lt\r\nWHERE " + condition, {}, {},
            [&](const unsigned char* row, IMessageMetadata* meta) {
              ISC_LONG lo, hi;
              if (Column(row, meta, run.St, 0, lo) && Column(row, meta, run.St, 1, hi)) range = {lo, hi};
            });
  if (range.size() == 2) run.Fetch(kReceipts, {}, range);
  return run.Fetch(SalesSQL("WHERE " + condition), {}, {kLimit});
}

struct TShiftRow {
  ISC_TIMESTAMP Beg;
  int IndexBeg, IndexEnd;
};

// A slice of the period: its time bounds (either may be open) and the run
// of its shifts' sale numbers.
struct TSlice {
  bool HasFrom = false, HasTo = false;
  ISC_TIMESTAMP From{}, To{};
  int Lo = 0, Hi = -1;
};

const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait,
                              isc_tpb_read};

IAttachment* Attach(IMaster* master, ThrowStatusWrapper& st, const char* database) {
  const char* user = std::getenv("KORU_FB_USER");
  const char* password = std::getenv("KORU_FB_PASSWORD");
  IProvider* prov = master->getDispatcher();
  IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&st, isc_dpb_user_name, user && *user ? user : "SYSDBA");
  if (password && *password) dpb->insertString(&st, isc_dpb_password, password);
  dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1251");
  IAttachment* att = prov->attachDatabase(&st, database, dpb->getBufferLength(&st), dpb->getBuffer(&st));
  dpb->dispose();
  prov->release();
  return att;
}

// One slice on an attachment of its own: the sales, then the receipts of
// its sale numbers in runs. The sales it read, or -1 on a failure.
long long ReadSlice(IMaster* master, const char* database, const std::string& condition, const TSlice& slice) {
  ThrowStatusWrapper st(master->getStatus());
  long long rows = -1;
  try {
    IAttachment* att = Attach(master, st, database);
    ITransaction* tra = att->startTransaction(&st, sizeof kTpb, kTpb);
    TRun run{att, tra, master->getUtilInterface(), st};
    std::string where = "WHERE (" + condition + ")";
    std::vector<ISC_TIMESTAMP> bounds;
    if (slice.HasFrom) {
      where += "\r\nAND lt.DATA >= ?";
      bounds.push_back(slice.From);
    }
    if (slice.HasTo) {
      where += "\r\nAND lt.DATA < ?";
      bounds.push_back(slice.To);
    }
    rows = run.Fetch(SalesSQL(where), bounds, {kLimit});
    for (long long lo = slice.Lo; lo <= slice.Hi; lo += 8192)
      run.Fetch(kReceipts, {}, {lo, std::min<long long>(lo + 8191, slice.Hi)});
    tra->commit(&st);
    att->detach(&st);
  } catch (const FbException& ex) {
    char text[1024];
    master->getUtilInterface()->formatStatus(text, sizeof text, ex.getStatus());
    std::fprintf(stderr, "sales_engine: slice: %s\n", text);
    rows = -1;
  }
  st.dispose();
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  TStamp b, e;
  if (argc < 4 || !ParseStamp(argv[2], b) || !ParseStamp(argv[3], e)) {
    std::fprintf(stderr, "usage: sales_engine DATABASE BEGIN END [RUNS] [SLICES] [THREADS]\n");
    return 2;
  }
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const int k = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
  const int threads = argc > 6 ? std::max(0, std::atoi(argv[6])) : 0;
  IMaster* master = fb_get_master_interface();
  ThrowStatusWrapper st(master->getStatus());
  try {
    IUtil* util = master->getUtilInterface();
    auto encode = [util](const TStamp& t) {
      ISC_TIMESTAMP v;
      v.timestamp_date = util->encodeDate(t.Year, t.Month, t.Day);
      v.timestamp_time = util->encodeTime(t.Hour, t.Minute, t.Second, t.Ms * 10);
      return v;
    };
    const ISC_TIMESTAMP bt = encode(b), et = encode(e);
    IAttachment* att = Attach(master, st, argv[1]);
    const std::string condition =
        "(lt.Liter > 0 OR lt.Summa > 0) \r\nAND lt.DATA BETWEEN " + Literal(b) + " AND " + Literal(e);
    if (threads > 0) {
      // Answers at once: THREADS threads of this process, each on an
      // attachment of its own, each reading RUNS one-pass answers.
      const int n = threads;
      std::atomic<long long> answers{0};
      const auto t0 = std::chrono::steady_clock::now();
      {
        std::vector<std::jthread> threads;
        for (int i = 0; i < n; ++i)
          threads.emplace_back([&] {
            ThrowStatusWrapper ts(master->getStatus());
            IAttachment* a = Attach(master, ts, argv[1]);
            for (int r = 0; r < runs; ++r) {
              ITransaction* tra = a->startTransaction(&ts, sizeof kTpb, kTpb);
              TRun run{a, tra, util, ts};
              ReadOnePass(run, condition);
              tra->commit(&ts);
              ++answers;
            }
            a->detach(&ts);
            ts.dispose();
          });
      }
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("%.1f answers/s on %d threads\n", answers / s, n);
      return 0;
    }
    std::vector<double> times;
    long long sales = 0;
    for (int r = 0; r <= runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      ITransaction* tra = att->startTransaction(&st, sizeof kTpb, kTpb);
      TRun run{att, tra, util, st};
      std::vector<TShiftRow> shifts;
      run.Fetch(
          "SELECT * FROM SMLOG sm WHERE SMNUM > 0\r\nAND (ENDTIME >= ? AND BEGTIME <= ?)\r\n"
          "ORDER BY BEGTIME",
          {bt, et}, {}, [&](const unsigned char* row, IMessageMetadata* meta) {
            TShiftRow s{};
            for (unsigned i = 0; i < meta->getCount(&st); ++i) {
              const std::string name = meta->getField(&st, i);
              if (name == "BEGTIME") Column(row, meta, st, i, s.Beg);
              if (name == "INDEXSALE_BEG") Column(row, meta, st, i, s.IndexBeg);
              if (name == "INDEXSALE_END") Column(row, meta, st, i, s.IndexEnd);
            }
            shifts.push_back(s);
          });
      run.Fetch(
          "SELECT h.USRNAME AS USERNAME, h.CLIENT, h.DATA, h.COMPNAME\r\n"
          "FROM HISTAUTENF h\r\n"
          "WHERE h.ISOK = 0 AND h.CLIENT IS NOT NULL AND h.DATA >= ? AND h.DATA <= ?\r\n"
          "UNION ALL\r\n"
          "SELECT h.USRNAME, h.CLIENT, h.DATA, h.COMPNAME\r\n"
          "FROM (SELECT b.CLIENT, MAX(b.DATA) AS LAST_DATA FROM HISTAUTENF b\r\n"
          "      WHERE b.ISOK = 0 AND b.DATA < ? GROUP BY b.CLIENT) l\r\n"
          "JOIN HISTAUTENF h ON h.CLIENT = l.CLIENT AND h.DATA = l.LAST_DATA AND h.ISOK = 0\r\n"
          "WHERE l.LAST_DATA <= ?\r\n"
          "ORDER BY 2, 3",
          {bt, et, bt, et});
      if (k < 2 || shifts.size() < 2) {
        sales = ReadOnePass(run, condition);
        tra->commit(&st);
      } else {
        tra->commit(&st);
        // The service's cut: at a shift's begin once the sales before it
        // reach the next share; the first slice bounded below as well.
        long long total = 0;
        for (const TShiftRow& s : shifts) total += std::max(0, s.IndexEnd - s.IndexBeg + 1);
        std::vector<TSlice> slices(1);
        slices[0].HasFrom = true;
        slices[0].From = encode(TStamp{1, 1, 1, 0, 0, 0, 0});
        slices[0].Lo = shifts[0].IndexBeg;
        long long before = 0;
        for (std::size_t i = 0; i < shifts.size(); ++i) {
          const long long share = total * static_cast<long long>(slices.size()) / k;
          if (i > 0 && before >= share && static_cast<int>(slices.size()) < k) {
            slices.back().HasTo = true;
            slices.back().To = shifts[i].Beg;
            TSlice next;
            next.HasFrom = true;
            next.From = shifts[i].Beg;
            next.Lo = shifts[i].IndexBeg;
            slices.push_back(next);
          }
          slices.back().Hi = shifts[i].IndexEnd;
          before += std::max(0, shifts[i].IndexEnd - shifts[i].IndexBeg + 1);
        }
        std::vector<long long> counts(slices.size(), 0);
        {
          std::vector<std::jthread> threads;
          for (std::size_t i = 0; i < slices.size(); ++i)
            threads.emplace_back([&, i] { counts[i] = ReadSlice(master, argv[1], condition, slices[i]); });
        }
        sales = 0;
        for (long long c : counts) {
          if (c < 0) return 1;
          sales += c;
        }
      }
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (r > 0) times.push_back(s);  // the first run warms the page cache
    }
    att->detach(&st);
    std::sort(times.begin(), times.end());
    std::printf("%.3f s median of %d runs, %lld sales%s\n", times[times.size() / 2], runs, sales,
                k > 1 ? (" in " + std::to_string(k) + " slices at once").c_str() : ", one pass");
  } catch (const FbException& ex) {
    char text[1024];
    master->getUtilInterface()->formatStatus(text, sizeof text, ex.getStatus());
    std::fprintf(stderr, "sales_engine: %s\n", text);
    return 1;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "sales_engine: %s\n", ex.what());
    return 1;
  }
  st.dispose();
  return 0;
}
