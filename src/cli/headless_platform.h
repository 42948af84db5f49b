// The platform services tessarine-cli gives the window's logic (the text report writer, the
// workbook export): no windows and no settings; a message or error report
// becomes a line on standard error; the text file a writer creates is the run's output.
#pragma once

#include "cli/messages.h"
#include "cli/output.h"
#include "platform/platform.h"

namespace tess::cli {

class HeadlessPlatform {
 public:
  HeadlessPlatform(Messages& messages, Output* output);
  HeadlessPlatform(const HeadlessPlatform&) = delete;
  HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;
  ~HeadlessPlatform();

  const Platform& platform() const { return platform_; }
  /// How many error reports and messages of failures were given (each one is a line on
  /// standard error; informations are said but not counted).
  int reports() const;

 private:
  struct Services;
  std::unique_ptr<Services> services_;
  Platform platform_;
};

}  // namespace tess::cli
