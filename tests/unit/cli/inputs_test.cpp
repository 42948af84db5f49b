// The paths of a run: how many a shard takes, known before the walk, is what the walk then gives it.
#include "cli/inputs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tess::cli::FileOrigin;
using tess::cli::Inputs;
using tess::cli::Messages;
using tess::cli::Options;

// Every count of plain paths from 0 to 9, every shard of 1 to 4: the progress line's total is the
// number of paths the shard then reads, whatever the remainder of count by shards.
TEST(CliInputs, KnownTotalIsWhatTheShardTakes) {
  for (int count = 0; count <= 9; ++count) {
    for (int shards = 1; shards <= 4; ++shards) {
      for (int shard = 1; shard <= shards; ++shard) {
        Options options;
        for (int i = 0; i < count; ++i)
          options.sources.push_back({"/nonexistent/file" + std::to_string(i) + ".xlsx"});
        options.shardIndex = shard;
        options.shardCount = shards;
        Inputs inputs(options);
        ASSERT_EQ(inputs.error(), "");
        Messages messages(true, true);
        std::int64_t taken = 0;
        inputs.ForEach(messages, [&](std::string, FileOrigin, std::string) { return ++taken, true; });
        EXPECT_EQ(inputs.knownTotal(), taken) << count << " paths, shard " << shard << "/" << shards;
      }
    }
  }
}

// A folder or a list among the sources: the total is not known before the walk.
TEST(CliInputs, NoTotalWithAFolderOrAList) {
  Options folder;
  folder.sources = {{"/nonexistent/a.xlsx"}, {"/"}};
  EXPECT_EQ(Inputs(folder).knownTotal(), -1);
  Options list;
  list.sources = {{"/dev/null", true}};
  EXPECT_EQ(Inputs(list).knownTotal(), -1);
}

}  // namespace
