// tessarine-cli: the document properties of many workbooks, for scripts and batches, in the
// formats of the desktop program (aligned text, workbook) and as JSON Lines or CSV.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "cli/changes_writer.h"
#include "cli/headless_platform.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/ordered_reader.h"
#include "cli/output.h"
#include "cli/store.h"
#include "cli/writers.h"
#include "platform/local_file_system.h"
#include "tessarine/workbook.h"

#ifndef TESSARINE_VERSION
#define TESSARINE_VERSION "unknown"
#endif

namespace {

using namespace tess::cli;

constexpr int kAllRead = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;
/// Files read at a time on a network file system: enough to hide round trips of a few
/// milliseconds.
constexpr int kNetworkJobs = 64;

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "tessarine-cli: %s (see tessarine-cli --help)\n", reason.c_str());
  return kUsage;
}

/// The processors this process may run on.
int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return 1;
}

/// The PATH or LIST given that is the output file, or null: writing the output would lose it.
const Source* SourceThatIsOutput(const Options& options, const Output& output) {
  if (!output.existed()) return nullptr;
  for (const Source& s : options.sources) {
    struct stat st {};
    const bool found =
        s.isList && s.text == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(s.text.c_str(), &st) == 0;
    if (found && output.Is(st)) return &s;
  }
  return nullptr;
}

/// Holds back SIGINT, SIGTERM and SIGHUP while it lives; one that came meanwhile is then
/// delivered.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, s);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
  }
  ~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

/// Which stored files a run looks at, so that one it did not find can be marked removed:
/// the folders walked (files matching the pattern) and the files named. None when the run
/// cannot tell (a shard sees only part of each folder; a list's paths are its own).
std::optional<Store::Scope> RemovalScope(const Options& options) {
  if (options.shardCount > 1) return std::nullopt;
  Store::Scope scope;
  for (const Source& s : options.sources) {
    if (s.isList) return std::nullopt;
    struct stat st {};
    if (::stat(s.text.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      scope.folders.push_back(FolderPrefix(s.text));
    else
      scope.files.push_back(s.text);
  }
  const QString pattern = QStringLiteral("*.") + QString::fromStdString(options.extension);
  scope.nameMatches = [pattern](const std::string& name) {
    return tess::MatchesWildcard(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                 pattern);
  };
  return scope;
}

/// Opens the store of --db; null after saying why (\p status: the exit status then).
std::unique_ptr<Store> OpenStore(const Options& options, int& status) {
  std::string error;
  bool busy = false;
  // Reading a store back never makes one.
  const bool create = !options.fromDb && !options.changes;
  std::unique_ptr<Store> store = Store::Open(options.db, create, options.dbWaitSeconds, error, busy);
  if (!store) {
    std::fprintf(stderr, "tessarine-cli: %s\n", error.c_str());
    status = kUsage;
  }
  return store;
}

/// --changes: the differences a run found, read from the store.
int RunChanges(const Options& options) {
  int status = kAllRead;
  const std::unique_ptr<Store> store = OpenStore(options, status);
  if (!store) return status;
  std::string error;
  const std::unique_ptr<Output> output = Output::Open(options.output, false, error);
  if (!output) return UsageError(error);
  RemoveTemporaryFileOnInterrupt(*output);
  ChangesWriter writer(options.format, options.csvRaw, options.bom, *output);
  std::int64_t run = 0;
  const bool read = store->ForEachChange(
      options.changesRun > 0 ? std::optional<std::int64_t>(options.changesRun) : std::nullopt,
      [&](const StoredChange& c) {
        writer.Write(c);
        return !output->failed() && !output->readerGone();
      },
      run, error);
  if (!read) {
    std::fprintf(stderr, "tessarine-cli: %s\n", error.c_str());
    output->Discard();
    return kSomeFailed;
  }
  if (output->readerGone()) return kAllRead;
  writer.Finish();
  if (output->failed() || !output->Commit()) {
    if (output->failed()) std::fprintf(stderr, "tessarine-cli: %s\n", output->error().c_str());
    output->Discard();
    return kSomeFailed;
  }
  return kAllRead;
}

// Finishes the rows and puts the output in place; false (said, and the output discarded) when
// either failed. The workbook is written by the window's export, whose report (always said) is
// the only word of a failure to write it; other formats fail through the output, said here. A
// writer that reported a failure has left an output that cannot be trusted.
bool FinishOutput(RowWriter& writer, Output& output, const HeadlessPlatform& headless, Messages& messages) {
  std::string why;
  const bool written = !output.failed() && writer.Finish(why);
  if (!why.empty()) messages.fatal(why);
  if (!written || headless.reports() > 0 || !output.Commit()) {
    if (output.failed()) messages.fatal(output.error());
    output.Discard();
    return false;
  }
  return true;
}

int Run(const Options& options) {
  if (options.changes) return RunChanges(options);
  Messages messages(options.quiet, options.format != Format::Text);
  Inputs inputs(options);
  if (!inputs.error().empty()) return UsageError(inputs.error());
  std::string error;
  // The store is opened (and held by no other writer) before anything is read or written.
  std::unique_ptr<Store> store;
  if (!options.db.empty()) {
    int status = kAllRead;
    store = OpenStore(options, status);
    if (!store) return status;
    bool busy = false;
    if (!options.fromDb &&
        !store->BeginRun({options.arguments, options.shardIndex, options.shardCount}, error, busy)) {
      messages.fatal(busy ? "the store " + store->shown() + " is held by another writer; gave up after " +
                                std::to_string(options.dbWaitSeconds) + " s (--db-wait)"
                          : "the store " + store->shown() + ": " + error);
      return kUsage;
    }
  }
  // With a store, rows go to standard output only when a format or an output file is asked for.
  const bool rowsWanted = !store || options.fromDb || options.formatGiven || !options.output.empty();
  // An interrupt between the making of the temporary file and the handler that removes it
  // waits until the handler is there.
  std::optional<InterruptsHeld> held(std::in_place);
  const std::unique_ptr<Output> output = Output::Open(options.output, options.format == Format::Xlsx, error);
  if (!output) return UsageError(error);
  if (const Source* s = SourceThatIsOutput(options, *output))
    return UsageError("the output " + options.output + " is the " + (s->isList ? "list " : "file ") +
                      (s->text == "-" ? "on standard input" : s->text) + " to read; it would be overwritten");
  RemoveTemporaryFileOnInterrupt(*output);
  held.reset();

  HeadlessPlatform headless(messages, output.get());
  const tess::Platform& platform = headless.platform();
  const std::unique_ptr<RowWriter> writer =
      rowsWanted ? MakeRowWriter(options, *output, platform) : MakeNullRowWriter();

  if (options.fromDb) {
    std::int64_t done = 0;
    const bool read = store->ForEachFile(
        options.custom.any(),
        [&](StoredFile& f) {
          FileRow row;
          row.path = std::move(f.path);
          if (!f.info) row.SetError(f.error, f.errorKind);
          writer->Fill(row, f.info ? &*f.info : nullptr);
          writer->Take(row);
          messages.progress(++done, -1, row.path);
          return !output->readerGone() && !output->failed();
        },
        error);
    messages.endProgress();
    if (!read) {
      messages.fatal(error);
      output->Discard();
      return kSomeFailed;
    }
    if (output->readerGone()) return kAllRead;
    return FinishOutput(*writer, *output, headless, messages) ? kAllRead : kSomeFailed;
  }
  const bool wantCustom = options.custom.any();
  RunCounts counts;

  const std::int64_t total = inputs.knownTotal();
  std::int64_t done = 0;
  bool anyFailed = false;
  std::string outputMet;  // the path by which a walk or a list met the output file
  OrderedReader reader(
      options.jobs,
      [&writer, &output, &store, wantCustom, rescan = options.rescan, rowsWanted](FileRow& row) {
        using tess::workbook::ErrorKind;
        // A walked file is opened relative to its folder; others by their path.
        const int folder = row.origin.folder ? row.origin.folder->fd : AT_FDCWD;
        const char* name = row.path.c_str() + row.origin.nameAt;
        // A file of a walked folder or a list may be the output file itself.
        if (output->IsFileAt(folder, name)) {
          row.isOutput = true;
          return;
        }
        // With a store, one stat decides before the file is opened: stored with this size and
        // time, it is not read again.
        if (store && row.error.empty()) {
          // On a network file system the lookup of the name has just brought the file's
          // attributes: they are taken as they came, without a request of their own.
          struct statx st {};
          const int sync = row.origin.hints.remote ? AT_STATX_DONT_SYNC : AT_STATX_SYNC_AS_STAT;
          if (::statx(folder, name, sync, STATX_TYPE | STATX_SIZE | STATX_MTIME, &st) == 0 &&
              S_ISREG(st.stx_mode)) {
            row.size = static_cast<std::int64_t>(st.stx_size);
            row.mtimeNs = static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec;
            if (!rescan && store->Unchanged(row.path, row.size, row.mtimeNs, wantCustom)) {
              row.unchanged = true;
              if (!rowsWanted) return;
              // The output's row comes from the store.
              StoredFile stored;
              std::string why;
              if (!store->Load(row.path, wantCustom, stored, why))
                row.SetError("cannot read its row from the store: " + why, ErrorKind::Unreadable);
              else if (!stored.info)
                row.SetError(stored.error, stored.errorKind);
              writer->Fill(row, stored.info ? &*stored.info : nullptr);
              return;
            }
          }
        }
        try {
          // A file the walk knows cannot be read (its path is too long) is not tried.
          if (!row.error.empty()) {
            row.SetError(row.error, ErrorKind::Unreadable);
            writer->Fill(row, nullptr);
            return;
          }
          tess::workbook::FileHints hints = row.origin.hints;
          hints.customProperties = wantCustom;
          const tess::workbook::ReadResult result = tess::workbook::ReadWorkbookAt(folder, name, hints);
          if (!result.ok()) row.SetError(result.error, result.errorKind);
          writer->Fill(row, result.ok() ? &*result.info : nullptr);
          if (store && result.ok()) row.info = std::move(result.info);
          return;
        } catch (const std::bad_alloc&) {
          row.SetError("out of memory", ErrorKind::OutOfMemory);
        } catch (const std::exception& e) {
          row.SetError(e.what(), ErrorKind::Damaged);
        }
        // What the writer had made is dropped: the row says why the file has no values.
        row.record.clear();
        row.cells.clear();
        row.values.clear();
        try {
          writer->Fill(row, nullptr);
        } catch (const std::exception&) {
        }
      },
      [&](FileRow& row) {
        if (row.isOutput) {
          outputMet = row.path;
          return false;
        }
        ++done;
        if (!row.error.empty()) {
          anyFailed = true;
          messages.fileFailed(row.path, row.error);
        }
        if (store) {
          ++counts.seen;
          if (row.unchanged) {
            ++counts.unchanged;
            store->AddUnchanged(row.path);
          } else {
            ++counts.read;
            if (!row.error.empty()) ++counts.failed;
            StoredFile f;
            f.path = row.path;
            f.size = row.size;
            f.mtimeNs = row.mtimeNs;
            f.info = std::move(row.info);
            f.error = row.error;
            f.errorKind = row.errorKind;
            f.customRead = wantCustom;
            store->Add(std::move(f));
          }
        }
        writer->Take(row);
        messages.progress(done, total, row.path);
        return !output->readerGone() && !output->failed() && !(store && store->failed());
      });
  // On a network share reading waits for the network, not for the processors: many files are
  // read at once there, unless the command line says how many.
  if (!options.jobsGiven) inputs.OnNetwork([&reader] { reader.Widen(kNetworkJobs); });
  // A re-scan into a store with no rows to write decides here, on the local disk, whether a
  // stored file is unchanged: one stat, no hand-over to the readers. A network file system's
  // stats wait for the network, and are left to the readers, many at a time.
  const bool decideHere = store && !options.rescan && !rowsWanted;
  inputs.ForEach(messages, [&](std::string path, FileOrigin origin, std::string error) {
    const Store::Stamp* stamp =
        decideHere && error.empty() && !origin.hints.remote ? store->Find(path) : nullptr;
    if (stamp != nullptr) {
      const int folder = origin.folder ? origin.folder->fd : AT_FDCWD;
      struct statx st {};
      if (::statx(folder, path.c_str() + origin.nameAt, AT_STATX_SYNC_AS_STAT,
                  STATX_TYPE | STATX_SIZE | STATX_MTIME, &st) == 0 &&
          S_ISREG(st.stx_mode) &&
          Store::Unchanged(stamp, static_cast<std::int64_t>(st.stx_size),
                           static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec,
                           wantCustom)) {
        ++done;
        ++counts.seen;
        ++counts.unchanged;
        store->AddUnchanged(*stamp);
        messages.progress(done, total, path);
        return !store->failed();
      }
    }
    return reader.Add(std::move(path), std::move(origin), std::move(error));
  });
  const bool finished = reader.Finish();
  messages.endProgress();
  // A folder that could not be walked holds files that were not read.
  if (inputs.folderFailures() > 0) anyFailed = true;
  int status = inputs.listFailed() ? kUsage : anyFailed ? kSomeFailed : kAllRead;
  if (store) {
    // Files not found are marked removed only after a whole walk of every folder.
    const bool completed = finished && outputMet.empty() && !store->failed() &&
                           inputs.folderFailures() == 0 && !inputs.listFailed() && !output->readerGone();
    const std::optional<Store::Scope> scope = RemovalScope(options);
    if (!store->EndRun(scope ? &*scope : nullptr, completed, counts, error)) {
      messages.fatal(error);
      status = kSomeFailed;
    }
  }

  if (!outputMet.empty()) {
    messages.fatal(outputMet + " is the output " + options.output +
                   ": the run stopped and left it as it was");
    output->Discard();
    return kSomeFailed;
  }

  // The reader of standard output has gone (`| head`): nothing more to say.
  if (output->readerGone()) return status;

  if (!FinishOutput(*writer, *output, headless, messages)) return inputs.listFailed() ? kUsage : kSomeFailed;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output is noticed as a failed write and ends the run quietly.
  ::signal(SIGPIPE, SIG_IGN);
  // Each folder whose files are being read stays open: as many descriptors as allowed.
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  const ParsedOptions parsed = ParseOptions(argc, argv, Processors());
  if (!parsed.usageError.empty()) return UsageError(parsed.usageError);
  if (parsed.options.help) {
    std::fputs(UsageText(), stdout);
    return std::fflush(stdout) == 0 ? kAllRead : kSomeFailed;
  }
  if (parsed.options.version) {
    std::fputs("tessarine-cli " TESSARINE_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? kAllRead : kSomeFailed;
  }
  return Run(parsed.options);
}
