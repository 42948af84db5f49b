// tessarine-cli: the document properties of many workbooks, for scripts and batches, in the
// formats of the desktop program (aligned text, workbook) and as JSON Lines or CSV.
#include <sched.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <new>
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

int Run(const Options& options) {
  Messages messages(options.quiet);
  Inputs inputs(options);
  if (!inputs.error().empty()) return UsageError(inputs.error());
  std::string error;
  const std::unique_ptr<Output> output = Output::Open(options.output, error);
  if (!output) return UsageError(error);
  RemoveTemporaryFileOnInterrupt(*output);

  HeadlessPlatform headless(messages, output.get());
  const tess::Platform& platform = headless.platform();
  const std::unique_ptr<RowWriter> writer = MakeRowWriter(options, *output, platform);

  const std::int64_t total = inputs.knownTotal(platform);
  std::int64_t done = 0;
  bool anyFailed = false;
  OrderedReader reader(
      options.jobs,
      [&writer](FileRow& row) {
        using tess::workbook::ErrorKind;
        try {
          const tess::workbook::ReadResult result = tess::workbook::ReadWorkbook(row.path);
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
        ++done;
        if (!row.error.empty()) {
          anyFailed = true;
          messages.fileFailed(row.path, row.error);
        }
        writer->Take(row);
        messages.progress(done, total, row.path);
        return !output->readerGone() && !output->failed();
      });
  inputs.ForEach(platform, [&reader](std::string path) { return reader.Add(std::move(path)); });
  reader.Finish();
  messages.endProgress();

  // The reader of standard output has gone (`| head`): nothing more to say.
  if (output->readerGone()) return anyFailed ? kSomeFailed : kAllRead;

  // Reports of the walk (a folder that could not be examined) count as files not read.
  const int walkReports = headless.reports();
  if (walkReports > 0) anyFailed = true;

  std::string why;
  // The workbook is written by the window's export, whose report is the only word of a
  // failure to write it (other formats fail through the output, said below).
  if (options.format == Format::Xlsx) headless.SayFailuresEvenWhenQuiet();
  const bool written = !output->failed() && writer->Finish(why);
  if (!why.empty()) messages.fatal(why);
  // A writer that reported a failure has left an output that cannot be trusted.
  if (!written || headless.reports() > walkReports || !output->Commit()) {
    if (output->failed()) messages.fatal(output->error());
    output->Discard();
    return kSomeFailed;
  }
  return anyFailed ? kSomeFailed : kAllRead;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output is noticed as a failed write and ends the run quietly.
  ::signal(SIGPIPE, SIG_IGN);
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
