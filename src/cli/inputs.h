// The paths of a run, in order: each PATH as given, a folder walked as the folder scan walks
// it, and the lines of each list; then the shard's share of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "platform/platform.h"

namespace tess::cli {

class Inputs {
 public:
  /// Opens every list at once, so that one that cannot be opened stops the run before it
  /// starts. Check error() before use.
  explicit Inputs(const Options& options);
  ~Inputs();
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;

  /// Why a list cannot be opened; empty when all could.
  const std::string& error() const { return error_; }

  /// How many paths the shard takes, when that is known before the walk (no folders, no
  /// lists); otherwise -1.
  std::int64_t knownTotal(const Platform& p) const;

  /// Hands each path of the shard to \p take in order; \p take returns false to stop.
  /// Folders are walked through the window's folder walk on \p p.
  void ForEach(const Platform& p, const std::function<bool(std::string path)>& take);

 private:
  bool IsFolderPath(const Platform& p, const std::string& path) const;
  /// Passes a path through the shard: true to go on.
  bool Offer(std::string path, const std::function<bool(std::string)>& take);
  bool Path(const Platform& p, std::string path, const std::function<bool(std::string)>& take);

  const Options& options_;
  std::vector<std::FILE*> lists_;  // one per list source, in order
  std::string error_;
  std::int64_t seen_ = 0;  // paths met so far, for the shard
};

}  // namespace tess::cli
