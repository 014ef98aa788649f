// The row pipe between a query's reader thread and the answer's writer:
// order, the bound on rows read ahead, a reader's failure and an early stop.
#include "jsongate/RowPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace koru;

namespace {

TEST(RowPipe, EveryRowArrivesInOrderAndTheReaderStaysFewBatchesAhead) {
  struct Case {
    int rows;
    std::size_t batchRows, maxBatches;
  };
  const Case cases[] = {{0, 4, 2}, {1, 4, 2}, {8, 4, 2}, {1001, 16, 3}, {50, 1, 1}, {300, 7, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rows " + std::to_string(c.rows) + ", batch " + std::to_string(c.batchRows));
    std::atomic<int> read{0};
    TRowPipe<std::string> pipe(
        [&](std::vector<std::string>& batch, std::size_t batchRows) {
          while (read < c.rows && batch.size() < batchRows) batch.push_back("row " + std::to_string(read++));
          return read < c.rows;
        },
        c.batchRows, c.maxBatches);
    std::vector<std::string> batch;
    int written = 0;
    while (pipe.Next(batch)) {
      EXPECT_FALSE(batch.empty());
      for (const std::string& row : batch) {
        EXPECT_EQ(row, "row " + std::to_string(written));
        ++written;
        // The batches waiting, the one being read and the one in hand.
        EXPECT_LE(read - written, static_cast<int>((c.maxBatches + 2) * c.batchRows));
      }
    }
    EXPECT_EQ(written, c.rows);
    EXPECT_FALSE(pipe.Next(batch));
  }
}

TEST(RowPipe, AReadersFailureComesAfterTheRowsReadBeforeIt) {
  int calls = 0;
  TRowPipe<int> pipe(
      [&](std::vector<int>& batch, std::size_t) {
        if (++calls == 3) throw std::runtime_error("fetch failed: connection lost");
        batch.push_back(calls);
        return true;
      },
      1, 2);
  std::vector<int> batch, seen;
  try {
    while (pipe.Next(batch)) seen.insert(seen.end(), batch.begin(), batch.end());
    FAIL() << "the reader's failure was not passed on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "fetch failed: connection lost");
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(RowPipe, AWriterThatStopsEarlyStopsTheReader) {
  // A writer that fails (the record limit) leaves a reader of endless rows.
  std::atomic<int> batches{0};
  {
    TRowPipe<int> pipe(
        [&](std::vector<int>& batch, std::size_t batchRows) {
          ++batches;
          batch.assign(batchRows, 7);
          return true;
        },
        8, 2);
    std::vector<int> batch;
    ASSERT_TRUE(pipe.Next(batch));
  }
  const int afterStop = batches;
  EXPECT_LE(afterStop, 5);
}

}  // namespace
