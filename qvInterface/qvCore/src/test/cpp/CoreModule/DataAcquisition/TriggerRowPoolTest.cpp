/*
 * Checks how the pool hands out rows and takes them back from finished jobs. A test starts a
 * cycle, takes rows, puts them into a job, drops its own pointers and recycles the job, after
 * which the pool may hand the same storage out again. Buffer addresses show whether a row was
 * really reused, and size() shows how many are kept.
 */
#include "CoreModule/DataAcquisition/TriggerRowPool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace {

// A row as a job leaves it: written and with a spectrum request.
void markUsed(NodeTrigMetaData& row) {
  std::fill(row.timestamps.begin(), row.timestamps.end(), tickType{5});
  for (auto& values : row.values) {
    std::fill(values.begin(), values.end(), 2.5);
  }
  // The added signal, both flags and the count all differ from a new row, so anything left over
  // shows up after the next take.
  row.signals["x"].fftLength = 8;
  row.onGrid = false;
  row.preview = true;
  row.sampleCount = 9;
}

// The job shares ownership of the rows, so callers have to let go of their own pointers before
// recycling it.
TriggerMetaData jobOf(const std::vector<std::shared_ptr<NodeTrigMetaData>>& rows) {
  TriggerMetaData job;
  for (size_t i = 0; i < rows.size(); ++i) {
    job.nodes["/dev8/demods/" + std::to_string(i) + "/sample"] = rows[i];
  }
  return job;
}

TEST(TriggerRowPool, NewRowsAreEmptyAndKeptRowsComeBackWithTheirStorage) {
  TriggerRowPool pool;
  pool.startCycle();
  std::shared_ptr<NodeTrigMetaData> row = pool.take(2, 8);
  EXPECT_EQ(row->timestamps, std::vector<tickType>(8, 0));
  ASSERT_EQ(row->values.size(), 2u);
  EXPECT_TRUE(std::isnan(row->values[1][7]));
  markUsed(*row);
  // Only the address is kept, to compare later. It does not keep the row alive.
  const double* storage = row->values[1].data();
  TriggerMetaData job = jobOf({row});
  row.reset();
  pool.recycle(job);
  ASSERT_EQ(pool.size(), 1u);

  struct Shape {
    size_t signals, cols;
  };
  // As many columns, fewer and more, and more signals.
  for (const Shape& shape : {Shape{2, 8}, Shape{2, 3}, Shape{2, 8}, Shape{4, 16}}) {
    SCOPED_TRACE(std::to_string(shape.signals) + " x " + std::to_string(shape.cols));
    std::shared_ptr<NodeTrigMetaData> again = pool.take(shape.signals, shape.cols);
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(again->timestamps.size(), shape.cols);
    ASSERT_EQ(again->values.size(), shape.signals);
    for (const auto& values : again->values) {
      EXPECT_EQ(values.size(), shape.cols);
    }
    // Up to 8 columns fit into the first allocation, so the buffer has to stay the same, even when
    // 8 columns follow 3. 16 columns need a larger one, so the address is not checked then.
    if (shape.cols <= 8) {
      EXPECT_EQ(again->values[1].data(), storage);
    }
    EXPECT_TRUE(again->signals.empty());
    EXPECT_TRUE(again->onGrid);
    EXPECT_FALSE(again->preview);
    EXPECT_EQ(again->sampleCount, 0u);
    markUsed(*again);
    TriggerMetaData next = jobOf({again});
    again.reset();
    pool.recycle(next);
  }
}

TEST(TriggerRowPool, ARowOfAsManySignalsIsTakenFirst) {
  TriggerRowPool pool;
  pool.startCycle();
  std::vector<std::shared_ptr<NodeTrigMetaData>> rows{pool.take(1, 4), pool.take(3, 4), pool.take(2, 4)};
  const std::vector<const tickType*> storage{rows[0]->timestamps.data(), rows[1]->timestamps.data(),
                                             rows[2]->timestamps.data()};
  // This second job is another owner of the same rows besides `rows` itself.
  TriggerMetaData held = jobOf(rows);
  pool.recycle(held);
  EXPECT_EQ(pool.size(), 0u) << "rows still held elsewhere are not kept";
  TriggerMetaData job = jobOf(rows);
  // Both other owners are released first, which leaves `job` as the only one and lets the pool
  // keep all three rows.
  held.nodes.clear();
  rows.clear();
  pool.recycle(job);
  ASSERT_EQ(pool.size(), 3u);
  // The rows went in with 1, 3 and 2 signals, so storage[1] is the one with three. The match goes
  // by signal count and not by position.
  EXPECT_EQ(pool.take(3, 4)->timestamps.data(), storage[1]);
  EXPECT_EQ(pool.take(1, 4)->timestamps.data(), storage[0]);
}

TEST(TriggerRowPool, KeepsNoMoreRowsThanTheLastCyclesTook) {
  TriggerRowPool pool;
  pool.startCycle();
  std::vector<std::shared_ptr<NodeTrigMetaData>> rows;
  for (int i = 0; i < 4; ++i) {
    rows.push_back(pool.take(1, 4));
  }
  // Rows made elsewhere count as taken by nobody.
  rows.push_back(std::make_shared<NodeTrigMetaData>(1, 4));
  TriggerMetaData job = jobOf(rows);
  rows.clear();
  pool.recycle(job);
  EXPECT_EQ(pool.size(), 4u);
  // A cycle that takes one keeps the four the cycle before took.
  pool.startCycle();
  EXPECT_EQ(pool.size(), 4u);
  // The row returned here is dropped at once and never recycled, so three remain. The next cycle
  // start then cuts them down to the one that this cycle took.
  EXPECT_TRUE(pool.take(1, 4));
  pool.startCycle();
  EXPECT_EQ(pool.size(), 1u);
  pool.clear();
  EXPECT_EQ(pool.size(), 0u);
}

} // namespace
} // namespace vextro
