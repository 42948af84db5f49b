// The command line of tessarine-cli.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/records.h"
#include "properties/catalogue.h"

namespace tess::cli {

enum class Format { Text, Csv, JsonLines, Xlsx, Html };

/// One source of paths, in argument order: a PATH, or a list of paths (LIST, "-" = stdin).
struct Source {
  std::string text;
  bool isList = false;
};

struct Options {
  std::vector<Source> sources;
  /// The arguments after the program's name, as given (the html report shows them).
  std::vector<std::string> arguments;
  Format format = Format::JsonLines;
  /// The selected catalogue entries, in catalogue order.
  std::vector<const PropertyEntry*> properties;
  /// The custom properties and label asked for, after those columns.
  CustomSelection custom;
  /// What follows "*." in the pattern a folder's files are matched with.
  std::string extension = "xl*";
  std::string output;  ///< empty: standard output
  int jobs = 1;
  bool jobsGiven = false;  ///< --jobs was given: no more files at a time on a network share
  int shardIndex = 1;  ///< K of --shard K/N, from 1
  int shardCount = 1;  ///< N of --shard K/N
  bool bom = false;
  bool nullSeparated = false;  ///< the paths of a list end with NUL, not with a line end
  bool csvRaw = false;  ///< csv: texts that begin like a formula are written without a ' before them
  bool quiet = false;
  /// The results store (--db): a file path (SQLite) or a postgresql:// URL; empty: none.
  std::string db;
  int dbWaitSeconds = 10;       ///< --db-wait: how long to wait for another writer or the server
  bool rescan = false;          ///< --rescan: read every file, also those stored unchanged
  bool fromDb = false;          ///< --from-db: write the stored rows, read no file
  bool changes = false;         ///< --changes: write what a run found changed
  std::int64_t changesRun = 0;  ///< the run of --changes RUN_ID; 0: the last run
  bool formatGiven = false;     ///< -f was given
  bool help = false;
  bool version = false;
};

/// What the command line asks for, or the one-line reason it cannot be run.
struct ParsedOptions {
  Options options;
  std::string usageError;  ///< empty when the command line is good
};

/// Parses argv. \p processors is the default of --jobs.
ParsedOptions ParseOptions(int argc, char** argv, int processors);

/// The catalogue entries named by \p list (column headers, comma-separated, letter case
/// ignored, or "all"), in catalogue order; an unknown or empty name sets \p error to a text
/// that lists the valid names.
std::vector<const PropertyEntry*> SelectProperties(const std::string& list, std::string& error);

/// Takes the names `custom:NAME`, `custom` and `label` (letter case ignored) out of a
/// --properties list into \p custom, and returns the rest of the list ("" when nothing is
/// left). An empty NAME sets \p error.
std::string TakeCustomNames(const std::string& list, CustomSelection& custom, std::string& error);

/// The text of --help.
const char* UsageText();

}  // namespace tess::cli
