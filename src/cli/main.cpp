// tessarine-cli: the document properties of workbook files as JSON Lines, for scripts and batches.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json_lines.h"
#include "tessarine/workbook.h"

namespace {

constexpr char kUsage[] =
    "Usage: tessarine-cli [--format jsonl] [--files-from LIST] [--] FILE...\n"
    "\n"
    "Prints the document properties of each workbook file as one JSON object per line,\n"
    "in the order the files are given.\n"
    "\n"
    "Options:\n"
    "  --format jsonl      JSON Lines, the only format (the default)\n"
    "  --files-from LIST   also read file paths from LIST, one per line (empty lines are\n"
    "                      skipped); LIST may be '-' for the standard input\n"
    "  -                   the same as --files-from -\n"
    "  --                  every later argument is a file, even if it begins with '-'\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "\n"
    "Each object has the keys \"Filename\" (the path as given), \"Title\", \"Subject\",\n"
    "\"Author\", \"Manager\", \"Company\", \"Category\", \"Keywords\", \"Comments\",\n"
    "\"Hyperlink Base\", \"Template\", \"Created\", \"Modified\", \"Accessed\", \"Printed\",\n"
    "\"Last Saved By\", \"Revision Number\", \"Total Editing Time\" and \"Sheets\", in this order.\n"
    "Every value is a string: \"\" when the workbook has no such property; dates in ISO 8601\n"
    "UTC (2021-08-31T10:15:00Z); \"Modified\" and \"Accessed\" both give the last save time;\n"
    "\"Total Editing Time\" in whole minutes; \"Sheets\" the number of worksheets.\n"
    "When a file cannot be read (not a workbook, damaged, password-protected, a folder,\n"
    "missing, ...) its object has all the keys above with \"\" and a last key \"Error\" with\n"
    "the reason. Bytes of a path or value that are not UTF-8 are shown as U+FFFD.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when some could not be (or the output\n"
    "could not be written), 2 for a usage error or a LIST that cannot be opened.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessarine-cli: %s\nTry 'tessarine-cli --help'.\n", message.c_str());
  return 2;
}

/// One source of paths, in argument order: a path itself, or a list file ("-" = stdin).
struct Source {
  const char* text;
  bool isList;
};

/// Writes records as they are made, in blocks, so memory stays flat however many files.
class Output {
 public:
  void add(std::string_view filename, const tess::workbook::ReadResult& result) {
    tess::cli::AppendRecord(buffer_, filename, result);
    if (buffer_.size() >= kBlock) flush();
  }
  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
      failed_ = true;
    buffer_.clear();
  }
  bool finish() {
    flush();
    if (std::fflush(stdout) != 0) failed_ = true;
    return !failed_;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Source> sources;
  bool filesOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (filesOnly || a.empty() || a[0] != '-') {
      sources.push_back({argv[i], false});
    } else if (a == "-") {
      sources.push_back({"-", true});
    } else if (a == "--") {
      filesOnly = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("tessarine-cli %s\n", TESSARINE_VERSION);
      return 0;
    } else if (a == "--format" || a.starts_with("--format=")) {
      std::string_view format;
      if (a == "--format") {
        if (i + 1 >= argc) return UsageError("--format needs a value");
        format = argv[++i];
      } else {
        format = a.substr(9);
      }
      if (format != "jsonl") return UsageError("unknown format '" + std::string(format) + "' (only jsonl)");
    } else if (a == "--files-from" || a.starts_with("--files-from=")) {
      if (a == "--files-from") {
        if (i + 1 >= argc) return UsageError("--files-from needs a file");
        sources.push_back({argv[++i], true});
      } else {
        sources.push_back({argv[i] + 13, true});
      }
    } else {
      return UsageError("unknown option '" + std::string(a) + "'");
    }
  }
  if (sources.empty()) return UsageError("no files given");

  Output out;
  bool allRead = true;
  const auto process = [&](const char* path, std::size_t length) {
    const tess::workbook::ReadResult result = tess::workbook::ReadWorkbook(std::string(path, length));
    if (!result.ok()) allRead = false;
    out.add(std::string_view(path, length), result);
  };

  char* line = nullptr;
  std::size_t capacity = 0;
  for (const Source& s : sources) {
    if (!s.isList) {
      process(s.text, std::strlen(s.text));
      continue;
    }
    const bool fromStdin = std::strcmp(s.text, "-") == 0;
    std::FILE* list = fromStdin ? stdin : std::fopen(s.text, "re");
    if (list == nullptr) {
      out.finish();
      std::fprintf(stderr, "tessarine-cli: cannot open the list %s: %s\n", s.text, std::strerror(errno));
      std::free(line);
      return 2;
    }
    ssize_t n;
    while ((n = ::getline(&line, &capacity, list)) >= 0) {
      if (n > 0 && line[n - 1] == '\n') --n;
      if (n > 0) process(line, static_cast<std::size_t>(n));
    }
    if (!fromStdin) std::fclose(list);
  }
  std::free(line);

  if (!out.finish()) {
    std::fprintf(stderr, "tessarine-cli: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return allRead ? 0 : 1;
}
