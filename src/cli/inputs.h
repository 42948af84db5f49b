// The paths of a run, in order: each PATH as given, a folder walked as the folder scan walks
// it, and the entries of each list; then the shard's share of them.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/folder_walk.h"
#include "cli/messages.h"
#include "cli/options.h"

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
  std::int64_t knownTotal() const;

  /// Hands each path of the shard to \p take in order, with the reason it cannot be read when
  /// that is known before reading (empty otherwise); \p take returns false to stop. What the
  /// walk cannot walk and a list that cannot be read to its end are said through \p messages.
  void ForEach(Messages& messages,
               const std::function<bool(std::string path, FileOrigin origin, std::string error)>& take);

  /// Called (from ForEach) each time a path or folder on a network file system is met.
  void OnNetwork(std::function<void()> met) { onNetwork_ = std::move(met); }

  /// Folders that could not be walked (whole or in part) in ForEach.
  int folderFailures() const { return folderFailures_; }
  /// A list could not be read to its end (a read error, a line too long, a NUL in a line).
  bool listFailed() const { return listFailed_; }

 private:
  using Take = std::function<bool(std::string, FileOrigin, std::string)>;
  /// Passes a path through the shard: true to go on.
  bool Offer(std::string path, FileOrigin origin, std::string error, const Take& take);
  bool Path(Messages& messages, std::string path, const Take& take);
  bool List(Messages& messages, std::FILE* list, const std::string& name, const Take& take);

  const Options& options_;
  std::vector<std::FILE*> lists_;  // one per list source, in order
  std::string error_;
  std::int64_t seen_ = 0;  // paths met so far, for the shard
  int folderFailures_ = 0;
  std::function<void()> onNetwork_;
  bool listFailed_ = false;
};

}  // namespace tess::cli
