// tessarine-cli: the document properties of many workbooks, for scripts and batches, in the
// formats of the desktop program (aligned text, workbook) and as JSON Lines or CSV.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "cli/headless_platform.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/ordered_reader.h"
#include "cli/output.h"
#include "cli/writers.h"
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

int Run(const Options& options) {
  Messages messages(options.quiet, options.format != Format::Text);
  Inputs inputs(options);
  if (!inputs.error().empty()) return UsageError(inputs.error());
  std::string error;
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
  const std::unique_ptr<RowWriter> writer = MakeRowWriter(options, *output, platform);

  const std::int64_t total = inputs.knownTotal();
  std::int64_t done = 0;
  bool anyFailed = false;
  std::string outputMet;  // the path by which a walk or a list met the output file
  OrderedReader reader(
      options.jobs,
      [&writer, &output, wantCustom = options.custom.any()](FileRow& row) {
        using tess::workbook::ErrorKind;
        // A walked file is opened relative to its folder; others by their path.
        const int folder = row.origin.folder ? row.origin.folder->fd : AT_FDCWD;
        const char* name = row.path.c_str() + row.origin.nameAt;
        // A file of a walked folder or a list may be the output file itself.
        if (output->IsFileAt(folder, name)) {
          row.isOutput = true;
          return;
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
        writer->Take(row);
        messages.progress(done, total, row.path);
        return !output->readerGone() && !output->failed();
      });
  // On a network share reading waits for the network, not for the processors: many files are
  // read at once there, unless the command line says how many.
  if (!options.jobsGiven) inputs.OnNetwork([&reader] { reader.Widen(kNetworkJobs); });
  inputs.ForEach(messages, [&reader](std::string path, FileOrigin origin, std::string error) {
    return reader.Add(std::move(path), std::move(origin), std::move(error));
  });
  reader.Finish();
  messages.endProgress();
  // A folder that could not be walked holds files that were not read.
  if (inputs.folderFailures() > 0) anyFailed = true;
  const int status = inputs.listFailed() ? kUsage : anyFailed ? kSomeFailed : kAllRead;

  if (!outputMet.empty()) {
    messages.fatal(outputMet + " is the output " + options.output +
                   ": the run stopped and left it as it was");
    output->Discard();
    return kSomeFailed;
  }

  // The reader of standard output has gone (`| head`): nothing more to say.
  if (output->readerGone()) return status;

  std::string why;
  // The workbook is written by the window's export, whose report (always said) is the only
  // word of a failure to write it; other formats fail through the output, said below.
  const bool written = !output->failed() && writer->Finish(why);
  if (!why.empty()) messages.fatal(why);
  // A writer that reported a failure has left an output that cannot be trusted.
  if (!written || headless.reports() > 0 || !output->Commit()) {
    if (output->failed()) messages.fatal(output->error());
    output->Discard();
    return inputs.listFailed() ? kUsage : kSomeFailed;
  }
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
