// The ordered reader: rows come back in input order, and when the window of rows in flight is
// full, adding waits for the row at its head instead of reusing a slot that is still in use.
#include "cli/ordered_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tess::cli::FileOrigin;
using tess::cli::FileRow;
using tess::cli::OrderedReader;

// A gate the first row's work waits at until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(CliOrderedReader, AFullWindowWaitsForItsHeadRow) {
  Gate gate;
  std::atomic<bool> gateOpened{false};
  std::vector<std::string> delivered;
  OrderedReader reader(
      2,
      [&](FileRow& row) {
        if (row.path == "0") gate.Wait();
        row.record = "read " + row.path;
      },
      [&](FileRow& row) {
        EXPECT_EQ(row.record, "read " + row.path);
        delivered.push_back(row.path);
        return true;
      });
  const std::size_t window = reader.window();
  ASSERT_GT(window, 1u);
  // The window fills: every row but the head is read, none can be delivered.
  for (std::size_t i = 0; i < window; ++i) ASSERT_TRUE(reader.Add(std::to_string(i), FileOrigin{}, {}));
  EXPECT_TRUE(delivered.empty());
  // One more row must wait until the head row is done: its slot is the head's.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gateOpened = true;
    gate.Open();
  });
  ASSERT_TRUE(reader.Add(std::to_string(window), FileOrigin{}, {}));
  EXPECT_TRUE(gateOpened) << "a row was added to a full window without waiting for its head";
  opener.join();
  ASSERT_TRUE(reader.Finish());
  ASSERT_EQ(delivered.size(), window + 1);
  for (std::size_t i = 0; i <= window; ++i) EXPECT_EQ(delivered[i], std::to_string(i));
}

// Many more rows than the window holds, on several threads, come back once each and in order.
TEST(CliOrderedReader, RowsComeBackInInputOrder) {
  for (const int jobs : {1, 2, 5}) {
    std::vector<std::string> delivered;
    OrderedReader reader(
        jobs, [](FileRow& row) { row.record = row.path + "!"; },
        [&](FileRow& row) {
          delivered.push_back(row.record);
          return true;
        });
    const std::size_t count = 3 * std::max<std::size_t>(reader.window(), 1) + 7;
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(reader.Add(std::to_string(i), FileOrigin{}, {}));
    ASSERT_TRUE(reader.Finish());
    ASSERT_EQ(delivered.size(), count) << jobs;
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(delivered[i], std::to_string(i) + "!") << jobs;
  }
}

}  // namespace
